// Brick patterns: TarvTopoBrick (random pairs of faces), TarvTopoBrick2 (random 2 x 2
// blocks), TarvTopoBrick3 (the loop and ring neighbours of random edges), TarvTopoBrickTile
// (running-bond courses from one selected edge) and TarvTopoRemVerts (vertices with two edges).
#include <algorithm>

#include "frame/commit_undo.h"
#include "frame/scripted_edits.h"
#include "frame/topology_ops.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "topology/topology_frame.h"
#include "topology/topology_pieces.h"

namespace tarvex::topology {

// Two quads sharing one edge have seven edges; so has a triangle beside a pentagon.
constexpr int kPairEdgeCount = 7;
// Four quads around a vertex of four edges have twelve.
constexpr int kBlockEdgeCount = 12;

// A border edge has one face and never qualifies, whatever that face's degree: the removal
// would refuse it, and its two ends would then be taken for clean-up as corners of the border.
BitArray ChooseBrickEdges(const MNMesh& mesh, const BitArray& drawnEdges) {
    BitArray chosen(mesh.nume), visited(mesh.nume);
    ScratchSet around(mesh.nume);
    drawnEdges.ForEachSet([&](int edge) {
        if (edge >= mesh.nume || visited[edge] || mesh.e[size_t(edge)].f2 < 0) return;
        around.Clear();
        EdgesOfEdgeFaces(mesh, edge, around);
        if (around.Count() != kPairEdgeCount) return;
        chosen.Set(edge);
        for (int e : around.Items()) visited.Set(e);
    });
    return chosen;
}

BitArray ChooseBrickBlockCentres(const MNMesh& mesh, const BitArray& drawnVertices) {
    BitArray centres(mesh.numv), visited(mesh.numv);
    ScratchSet around(mesh.nume);
    drawnVertices.ForEachSet([&](int v) {
        if (v >= mesh.numv || visited[v]) return;
        around.Clear();
        for (int face : mesh.vfac[size_t(v)]) {
            const MNFace& f = mesh.f[size_t(face)];
            for (int k = 0; k < f.deg; ++k) around.Add(f.edg[k]);
        }
        if (around.Count() != kBlockEdgeCount) return;
        centres.Set(v);
        for (int e : around.Items()) {
            visited.Set(mesh.e[size_t(e)].v1);
            visited.Set(mesh.e[size_t(e)].v2);
        }
    });
    return centres;
}

BitArray ChooseBrickNeighbourEdges(const MNMesh& mesh, const BitArray& drawnEdges) {
    BitArray chosen(mesh.nume);
    VisitedFaces visitedFaces(mesh.numf);
    if (!drawnEdges.AnyBitSet()) return chosen;
    auto visited = [&](int edge) { return visitedFaces.Edge(mesh, edge); };
    EdgeComponents loops, rings;
    BothAtOnce(
        size_t(mesh.nume), [&] { loops = LoopComponents(mesh); },
        [&] { rings = RingComponents(mesh); });
    ScratchSet piece(mesh.nume), faceEdges(mesh.nume);
    std::vector<int> taken;
    drawnEdges.ForEachSet([&](int edge) {
        if (edge >= mesh.nume || visited(edge)) return;
        piece.Clear();
        const MNEdge& e = mesh.e[size_t(edge)];
        for (int end : {e.v1, e.v2})
            for (int other : mesh.vedg[size_t(end)])
                if (other != edge && loops.Same(other, edge)) piece.Add(other);
        faceEdges.Clear();
        EdgesOfEdgeFaces(mesh, edge, faceEdges);
        for (int other : faceEdges.Items())
            if (other != edge && rings.Same(other, edge)) piece.Add(other);
        taken.clear();
        for (int other : piece.Items())
            if (!visited(other)) taken.push_back(other);
        for (int other : taken) {
            chosen.Set(other);
            visitedFaces.VisitBeside(mesh.e[size_t(other)].f1, mesh.e[size_t(other)].f2);
        }
    });
    return chosen;
}

std::optional<BitArray> BrickCourseEdges(const MNMesh& mesh, int seed) {
    // The rings are needed only when the seed has a loop neighbour, which is nearly always.
    EdgeComponents loops, rings;
    BothAtOnce(
        size_t(mesh.nume), [&] { loops = LoopComponents(mesh); },
        [&] { rings = RingComponents(mesh); });
    int along = -1;  // the lowest-numbered neighbour of the seed along its loop
    const MNEdge& s = mesh.e[size_t(seed)];
    for (int end : {s.v1, s.v2})
        for (int other : mesh.vedg[size_t(end)])
            if (other != seed && loops.Same(other, seed) && (along < 0 || other < along))
                along = other;
    if (along < 0) return std::nullopt;

    ScratchSet beside(mesh.nume);
    EdgesOfEdgeFaces(mesh, along, beside);
    int across = -1;  // the lowest-numbered ring neighbour of that edge
    for (int other : beside.Items())
        if (other != along && rings.Same(other, along) && (across < 0 || other < across))
            across = other;

    BitArray starts(mesh.nume);
    starts.Set(seed);
    if (across >= 0) starts.Set(across);
    return AlternateEdges(mesh, AlternateEdges(mesh, starts, true, rings), false, loops);
}

namespace {

// The edges a brick tool draws with a fresh generator, limited to the selected ones when asked.
BitArray DrawnEdges(const MNMesh& mesh, bool selectedOnly) {
    Random random;
    BitArray drawn = RandomDraw(random, mesh.nume);
    if (selectedOnly) drawn &= CandidateSet(mesh, MNM_SL_EDGE, true, AtObjectLevel::Nothing);
    return drawn;
}

Value TarvTopoBrick(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE}});
    const MNMesh& mesh = *target.mesh;
    const BitArray chosen = ChooseBrickEdges(mesh, DrawnEdges(mesh, selectedOnly));
    TwoValentCleanup(target, RemoveEdgesTracking(target, chosen, EdgesToVertices(mesh, chosen)));
    return FinishTool(target, false);
}

// The drawn vertices a selection allows: those that survive one shrink of a vertex selection,
// or the vertices fully covered by an edge or face selection.
BitArray BlockCentreCandidates(const MNMesh& mesh) {
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX:
            return ShrinkSelection(MNM_SL_VERTEX, mesh, SelectedElements(mesh, MNM_SL_VERTEX));
        case MNM_SL_EDGE:
        case MNM_SL_FACE:
            return ConvertSelection(mesh.selLevel, MNM_SL_VERTEX, mesh,
                                    SelectedElements(mesh, mesh.selLevel));
        default:
            return BitArray(mesh.numv);
    }
}

Value TarvTopoBrick2(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE}});
    Random random;
    const MNMesh& mesh = *target.mesh;
    BitArray drawn = RandomDraw(random, mesh.numv);
    if (selectedOnly) drawn &= BlockCentreCandidates(mesh);
    const BitArray spokes = VerticesToEdges(mesh, ChooseBrickBlockCentres(mesh, drawn));
    // The centres lose every edge and go with the removal; the renumbered rim stays watched.
    TwoValentCleanup(target, RemoveEdgesTracking(target, spokes, EdgesToVertices(mesh, spokes)));
    return FinishTool(target, false);
}

Value TarvTopoBrick3(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE}});
    const MNMesh& mesh = *target.mesh;
    const BitArray chosen = ChooseBrickNeighbourEdges(mesh, DrawnEdges(mesh, selectedOnly));
    if (chosen.AnyBitSet()) RemoveEdgesOp(chosen, target);
    return FinishTool(target, false);
}

Value TarvTopoRemVerts(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_VERTEX}});
    TwoValentCleanup(target,
                     TouchedVertexCandidates(*target.mesh, selectedOnly, AtObjectLevel::Nothing));
    return FinishTool(target, false);
}

const Primitive tarvTopoBrick("TarvTopoBrick", TarvTopoBrick, 0);
const Primitive tarvTopoBrick2("TarvTopoBrick2", TarvTopoBrick2, 0);
const Primitive tarvTopoBrick3("TarvTopoBrick3", TarvTopoBrick3, 0);
const Primitive tarvTopoRemVerts("TarvTopoRemVerts", TarvTopoRemVerts, 0);

}  // namespace

// ---- TarvTopoBrickTile (shared with TarvTopoHive) -----------------------------------------

BrickTileOutcome LayBrickCourses(const TargetMesh& target, StartRecords records) {
    MNMesh& mesh = *target.mesh;
    const BitArray selected = SelectedElements(mesh, MNM_SL_EDGE);
    if (mesh.selLevel != MNM_SL_EDGE || !selected.ExactlyNSet(1))
        return BrickTileOutcome::NotOneEdge;
    PutStartRecords(target, records);
    const std::optional<BitArray> courses = BrickCourseEdges(mesh, selected.FirstSet());
    if (!courses) return BrickTileOutcome::NoLoopNeighbour;
    if (courses->AnyBitSet()) RemoveEdgesOp(*courses, target);
    if (target.useModifier) {
        target.mod->EpModSetSelection(MNM_SL_EDGE, BitArray(mesh.nume), nullptr);
    } else {
        CommitSelection(target.node, target.poly, target.mesh, MNM_SL_EDGE, BitArray(mesh.nume));
        target.poly->RefreshScreen();
    }
    return BrickTileOutcome::Laid;
}

namespace {

Value TarvTopoBrickTile(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    if (LayBrickCourses(target, {{MNM_SL_EDGE}}) != BrickTileOutcome::Laid)
        return Value::Undefined();
    return Value::Ok();
}

const Primitive tarvTopoBrickTile("TarvTopoBrickTile", TarvTopoBrickTile, 0);

}  // namespace

}  // namespace tarvex::topology
