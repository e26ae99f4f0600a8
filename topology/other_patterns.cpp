// Other topology patterns: TarvTopoTwos, TarvTopoSkin and TarvTopoChaos (random pairs of faces
// merged, then relaxed and tessellated), TarvTopoHoles and TarvTopoSimplify (every edge around
// random vertices removed), TarvTopoTatter (random grown regions merged), TarvTopoEdgeDir
// (edge flow turned by tessellating and removing the old edges) and TarvTopoRelax.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <vector>

#include "frame/commit_undo.h"
#include "frame/module_state.h"
#include "frame/scripted_edits.h"
#include "frame/topology_ops.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"
#include "topology/topology_frame.h"
#include "topology/topology_pieces.h"

namespace tarvex::topology {

namespace {

// The edges of the faces TarvTopoSimplify merged last time, by their numbers then: the next
// call leaves them alone.
ModuleState<BitArray> simplifiedEdges;

}  // namespace

BitArray ChoosePairEdges(const MNMesh& mesh, const BitArray& innerCandidates, Random& random) {
    BitArray chosen(mesh.nume);
    VisitedFaces visitedFaces(mesh.numf);
    VisitAhead(
        RandomOrder(random, innerCandidates, mesh.nume),
        [&](int edge) {
            const MNEdge& e = mesh.e[size_t(edge)];
            if (visitedFaces.Edge(e.f1, e.f2)) return;
            chosen.Set(edge);
            visitedFaces.VisitBeside(e.f1, e.f2);
        },
        [&](int edge) { Prefetch(&mesh.e[size_t(edge)]); }, [](int) {});
    return chosen;
}

namespace {

// What a tatter region gives: the edges at its vertices, and the faces around it grown once
// with their corners, which become visited.
struct TatterPiece {
    std::vector<PieceEdge> edges;
    std::vector<int> grownFaces, corners;
};

struct TatterScratch {
    explicit TatterScratch(const MNMesh& mesh)
        : region(mesh.numv), faces(mesh.numf), corners(mesh.numv), grown(mesh.numf) {}
    ScratchSet region, faces, corners, grown;
    std::vector<int> edges;
};

}  // namespace

// The grown faces become visited, and with them their edges and corners.
BitArray ChooseTatterEdges(const MNMesh& mesh, const BitArray& candidateVertices, int baseSize,
                           int sizeSpread, Random& random) {
    BitArray chosen(mesh.nume), visitedVerts(mesh.numv);
    VisitedFaces visitedFaces(mesh.numf);
    // The spread counts up by one per visited candidate and starts again at 0 after
    // sizeSpread - 1; a spread of 0 or less never does.
    auto spreadAt = [&](size_t t) {
        return sizeSpread >= 1 ? static_cast<long long>(t % size_t(sizeSpread))
                               : static_cast<long long>(t);
    };
    VisitPieces<TatterPiece>(
        RandomOrder(random, candidateVertices, mesh.numv), [&] { return TatterScratch(mesh); },
        [&](TatterScratch& s, size_t t, int start, TatterPiece& piece) {
            s.region.Clear();
            s.region.Add(start);
            // Each growth adds the candidate neighbours of the vertices the one before added.
            const long long growths = static_cast<long long>(baseSize) - 1 + spreadAt(t);
            size_t from = 0;
            for (long long g = 0; g < growths; ++g) {
                const size_t to = s.region.Items().size();
                if (from == to) break;
                for (size_t k = from; k < to; ++k) {
                    const int v = s.region.Items()[k];
                    for (int edge : mesh.vedg[size_t(v)]) {
                        const int other = mesh.e[size_t(edge)].OtherVert(v);
                        if (candidateVertices[other]) s.region.Add(other);
                    }
                }
                from = to;
            }
            // The faces at the region, grown once.
            s.faces.Clear();
            s.corners.Clear();
            s.grown.Clear();
            for (int v : s.region.Items())
                for (int face : mesh.vfac[size_t(v)]) s.faces.Add(face);
            for (int face : s.faces.Items()) {
                const MNFace& f = mesh.f[size_t(face)];
                for (int k = 0; k < f.deg; ++k) s.corners.Add(f.vtx[k]);
            }
            for (int v : s.corners.Items())
                for (int face : mesh.vfac[size_t(v)]) s.grown.Add(face);
            s.edges.clear();
            for (int v : s.region.Items())
                for (int edge : mesh.vedg[size_t(v)]) s.edges.push_back(edge);
            ListPieceEdges(mesh, s.edges, piece.edges);
            piece.grownFaces = s.grown.Items();
            piece.corners.clear();
            for (int face : s.grown.Items()) {
                const MNFace& f = mesh.f[size_t(face)];
                piece.corners.insert(piece.corners.end(), f.vtx.data(), f.vtx.data() + f.deg);
            }
        },
        [&](int start) { return visitedVerts[start]; }, [](int) {},
        [&](int, const TatterPiece& piece) {
            for (const PieceEdge& e : piece.edges)
                if (!visitedFaces.Edge(e.f1, e.f2)) chosen.Set(e.edge);
            for (int face : piece.grownFaces) visitedFaces.VisitFace(face);
            for (int v : piece.corners) visitedVerts.Set(v);
        });
    return chosen;
}

namespace {

constexpr int kSkinPasses = 10;
constexpr int kChaosPasses = 4;
constexpr int kHolesPasses = 20;
// One random vertex per this many vertices.
constexpr int kVerticesPerHole = 14;
constexpr double kSimplifyShare = 0.07142857142857142;

void RelaxSelectedFaces(const TargetMesh& target, int passes) {
    RelaxVertices(target, SelectedFaceInnerVertices(*target.mesh), passes);
}

// The inner candidate edges of the pair tools: the edge candidates (every edge at object
// level) without the border.
BitArray PairCandidates(const MNMesh& mesh, bool selectedOnly) {
    return CandidateSet(mesh, MNM_SL_EDGE, selectedOnly, AtObjectLevel::Everything) -
           BorderEdges(mesh);
}

// Removes the chosen edges, then the vertices of theirs left with two edges.
void RemovePairs(const TargetMesh& target, const BitArray& chosen) {
    TwoValentCleanup(target,
                     RemoveEdgesTracking(target, chosen, EdgesToVertices(*target.mesh, chosen)));
}

Value TarvTopoTwos(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE, MNM_SL_VERTEX}});
    Random random;
    const MNMesh& mesh = *target.mesh;
    RemovePairs(target, ChoosePairEdges(mesh, PairCandidates(mesh, selectedOnly), random));
    return FinishTool(target, false);
}

Value TarvTopoSkin(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE, MNM_SL_VERTEX}, true});
    Random random;
    const MNMesh& mesh = *target.mesh;
    const BitArray chosen = ChoosePairEdges(mesh, PairCandidates(mesh, selectedOnly), random);
    CommitFaceSelection(target, EdgesToFaces(mesh, chosen));
    RemovePairs(target, chosen);
    RelaxSelectedFaces(target, kSkinPasses);
    return FinishTool(target, true);
}

// Tessellates the selected faces by edge (byFace false) or by face, through the host's own
// operation in the modify panel.
void TessellateSelectedFaces(const TargetMesh& target, bool byFace) {
    if (target.useModifier) {
        target.mod->SetEPolySelLevel(EP_SL_FACE);
        ExecuteMAXScriptScript(
            byFace ? "cursel = modpanel.getcurrentobject(); cursel.SetOperation #Tessellate; "
                     "cursel.tessellateByFace = 1; cursel.Commit()"
                   : "cursel = modpanel.getcurrentobject(); cursel.SetOperation #Tessellate; "
                     "cursel.tessellateByFace = 0; cursel.Commit()",
            true);
    } else {
        ExecuteMAXScriptScript(byFace ? "$.tesselateBy = 1; $.EditablePoly.tessellate #Face"
                                      : "$.tesselateBy = 0; $.EditablePoly.tessellate #Face",
                               true);
    }
}

Value TarvTopoChaos(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_VERTEX, MNM_SL_EDGE}, true});
    Random random;
    const MNMesh& mesh = *target.mesh;
    const BitArray candidates = PairCandidates(mesh, selectedOnly);
    CommitFaceSelection(target, EdgesToFaces(mesh, candidates));
    RemovePairs(target, ChoosePairEdges(mesh, candidates, random));
    RelaxSelectedFaces(target, kChaosPasses);
    if (!target.useModifier) target.poly->LocalDataChanged(PART_GEOM);
    TessellateSelectedFaces(target, false);
    if (!target.useModifier) target.poly->RefreshScreen();
    return Value::Ok();
}

Value TarvTopoHoles(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE}, true});
    Random random;
    const MNMesh& mesh = *target.mesh;
    BitArray centres(mesh.numv);
    const int draws = mesh.numv / kVerticesPerHole;
    for (int k = 0; k < draws; ++k) centres.Set(random.rand() % mesh.numv);
    BitArray spokes = VerticesToEdges(mesh, centres);
    if (selectedOnly) spokes &= CandidateSet(mesh, MNM_SL_EDGE, true, AtObjectLevel::Nothing);
    CommitFaceSelection(target, EdgesToFaces(mesh, spokes));
    if (spokes.AnyBitSet()) RemoveEdgesOp(spokes, target);
    RelaxSelectedFaces(target, kHolesPasses);
    return FinishTool(target, true);
}

Value TarvTopoSimplify(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const bool cleanup = args.Bool(2);
    const TargetMesh target = StartTool(args, 0, 3, 4, {{MNM_SL_EDGE}});
    Random random;
    const MNMesh& mesh = *target.mesh;
    BitArray centres(mesh.numv);
    for (int k = 0; double(k) < double(mesh.numv) * kSimplifyShare; ++k)
        centres.Set(random.rand() % mesh.numv);
    if (selectedOnly) centres &= TouchedVertexCandidates(mesh, true, AtObjectLevel::Nothing);
    BitArray spokes = VerticesToEdges(mesh, centres);
    if (simplifiedEdges->AnyBitSet()) {
        spokes -= *simplifiedEdges;
        spokes.SetSize(mesh.nume, 1);
    }
    const BitArray ends = EdgesToVertices(mesh, spokes);
    CommitFaceSelection(target, VerticesToFaces(mesh, ends));
    const BitArray left = RemoveEdgesTracking(target, spokes, ends);
    *simplifiedEdges = FacesToEdges(mesh, SelectedElements(mesh, MNM_SL_FACE));
    CommitFaceSelection(target, BitArray(mesh.numf));
    if (cleanup) TwoValentCleanup(target, left);
    return FinishTool(target, false);
}

// Relaxation passes beyond this change nothing visible and a count typed as a huge number
// would stall the host for hours (found by the property fuzzer): larger counts are clamped.
constexpr int kMaxRelaxPasses = 1000;

int TatterPasses(int smoothness) {
    switch (smoothness) {
        case 1:
            return 2;
        case 2:
            return 6;
        case 3:
            return 12;
        case 4:
            return 24;
        default:
            return std::min(smoothness, kMaxRelaxPasses);
    }
}

Value TarvTopoTatter(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const int baseSize = args.Int(2);
    const int sizeSpread = args.Int(3);
    const int passes = TatterPasses(args.Int(4));
    const TargetMesh target = StartTool(args, 0, 5, 6, {{MNM_SL_EDGE, MNM_SL_VERTEX}, true});
    Random random;
    const MNMesh& mesh = *target.mesh;
    const BitArray candidates =
        TouchedVertexCandidates(mesh, selectedOnly, AtObjectLevel::Everything);
    const BitArray chosen = ChooseTatterEdges(mesh, candidates, baseSize, sizeSpread, random);
    CommitFaceSelection(target, EdgesToFaces(mesh, chosen));
    if (chosen.AnyBitSet()) RemoveEdgesOp(chosen, target);
    RelaxSelectedFaces(target, passes);
    return FinishTool(target, true);
}

// The edges of the faces at the vertices from `first` on that do not end at one of them
// (FacesToEdges of VerticesToFaces of those vertices, less VerticesToEdges of them): an edge
// of such a face has it as f1 or f2. Words of 64 edges at a time, in parallel.
BitArray EdgesBesideNewVertices(const MNMesh& mesh, int first) {
    BitArray edges(mesh.nume);
    if (mesh.numv <= first) return edges;
    auto hasNew = [&](int face) {
        if (face < 0) return false;
        for (int v : mesh.f[size_t(face)].vtx)
            if (v >= first) return true;
        return false;
    };
    BitArray::Word* words = edges.Words();
    tbb::parallel_for(
        tbb::blocked_range<int>(0, edges.NumWords(), 256), [&](const tbb::blocked_range<int>& r) {
            for (int w = r.begin(); w < r.end(); ++w) {
                BitArray::Word bits = 0;
                const int end = std::min(mesh.nume, (w + 1) * BitArray::kWordBits);
                for (int e = w * BitArray::kWordBits; e < end; ++e) {
                    const MNEdge& edge = mesh.e[size_t(e)];
                    if (edge.v1 < first && edge.v2 < first && (hasNew(edge.f1) || hasNew(edge.f2)))
                        bits |= BitArray::Word(1) << (e % BitArray::kWordBits);
                }
                words[w] = bits;
            }
        });
    return edges;
}

// Relies on the tessellation adding one vertex per selected face after the existing ones,
// joined to every corner of its face: the old edges of those faces are then the edges of the
// faces at the new vertices that do not end at one.
Value TarvTopoEdgeDir(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE}});
    const int keptLevel = target.useModifier ? target.mod->GetEPolySelLevel() : 0;
    const MNMesh& mesh = *target.mesh;
    const BitArray faces = CandidateSet(mesh, MNM_SL_FACE, selectedOnly, AtObjectLevel::Everything);
    const int first = mesh.numv;
    if (target.useModifier) {
        target.mod->SetEPolySelLevel(EP_SL_FACE);
        target.mod->EpModSetSelection(MNM_SL_FACE, faces, nullptr);
        TessellateSelectedFaces(target, true);
    } else {
        CommitSelection(target.node, target.poly, target.mesh, MNM_SL_FACE, faces);
        TessellateSelectedFaces(target, true);
    }
    const BitArray oldEdges = EdgesBesideNewVertices(mesh, first);
    if (oldEdges.AnyBitSet()) RemoveEdgesOp(oldEdges, target);
    if (target.useModifier)
        target.mod->SetEPolySelLevel(keptLevel);
    else
        target.poly->RefreshScreen();
    return Value::Ok();
}

// The modifier path takes the Edit Poly modifier the host reports as being edited.
TargetMesh RelaxTarget(const Args& args) {
    TargetMesh target;
    target.useModifier = args.Int(2) != 0;
    if (target.useModifier) {
        Interface* ip = GetCOREInterface();
        Animatable* edited = ip ? ip->GetCurEditObject() : nullptr;
        target.mod =
            edited ? dynamic_cast<EPolyMod*>(edited->GetInterface(EPOLY_MOD_INTERFACE)) : nullptr;
        if (!target.mod)
            ThrowRuntimeError(
                "TarvTopoRelax: the object being edited is not an Edit_Poly modifier");
        target.mesh = target.mod->EpModGetOutputMesh(nullptr);
        if (!target.mesh) ThrowRuntimeError("TarvTopoRelax: the Edit_Poly modifier has no mesh");
        return target;
    }
    target.node = args.Node(0);
    target.poly = EditablePolyOf(target.node);
    target.mesh = target.poly->GetMeshPtr();
    return target;
}

Value TarvTopoRelax(const Args& args) {
    const int passes = std::min(args.Int(1), kMaxRelaxPasses);
    const TargetMesh target = RelaxTarget(args);
    PutStartRecords(target, {{}, true});
    const MNMesh& mesh = *target.mesh;
    const BitArray verts =
        SelectedElements(mesh, MNM_SL_VERTEX) - EdgesToVertices(mesh, BorderEdges(mesh));
    RelaxVertices(target, verts, passes);
    return FinishTool(target, true);
}

const Primitive tarvTopoTwos("TarvTopoTwos", TarvTopoTwos, 0);
const Primitive tarvTopoSkin("TarvTopoSkin", TarvTopoSkin, 0);
const Primitive tarvTopoChaos("TarvTopoChaos", TarvTopoChaos, 0);
const Primitive tarvTopoHoles("TarvTopoHoles", TarvTopoHoles, 0);
const Primitive tarvTopoSimplify("TarvTopoSimplify", TarvTopoSimplify, 0);
const Primitive tarvTopoTatter("TarvTopoTatter", TarvTopoTatter, 0);
const Primitive tarvTopoEdgeDir("TarvTopoEdgeDir", TarvTopoEdgeDir, 0);
const Primitive tarvTopoRelax("TarvTopoRelax", TarvTopoRelax, 0);

}  // namespace

}  // namespace tarvex::topology
