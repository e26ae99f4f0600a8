// The connect and edge edits: TarvDistanceConnect joins two points across a band of quads with
// a new edge path, TarvRandomConnect cuts the selected edges at randomised places and joins the
// cuts, TarvInsertVert spaces vertices evenly along the selected edges, TarvSpinEdge turns edges
// inside the face pair they separate, and TarvRemoveLoop removes whole loops and the vertices
// they leave behind. Like the build tools they change the mesh only through the scripted edits
// and selection commits, reading the live mesh between host operations.
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "frame/scripted_edits.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "modelling/edit_steps.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "platform/random.h"

namespace tarvex {

namespace {

// The edges of the five-sided faces at a vertex.
BitArray EdgesOfFiveSidedFacesAt(const MNMesh& mesh, int v) {
    BitArray edges(mesh.nume);
    for (int f : mesh.vfac[size_t(v)])
        if (mesh.f[size_t(f)].deg == 5)
            for (int e : mesh.f[size_t(f)].edg) edges.Set(e);
    return edges;
}

// TarvDistanceConnect(node, useModifier, modifier)
Value TarvDistanceConnect(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const EditFrame frame(target);
    MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level == MNM_SL_EDGE) {
        ClearSelection(target, MNM_SL_VERTEX);
        const IndexList ends = SelectedList(mesh, MNM_SL_EDGE);
        if (ends.size() != 2) {
            frame.End();
            return Value::Undefined();
        }
        for (int e : ends) DivideEdgeOp(e, 0.5f, target);
    } else if (level != MNM_SL_VERTEX) {
        return Value::Undefined();
    }
    const IndexList v = SelectedList(mesh, MNM_SL_VERTEX);
    if (v.size() != 2) {
        frame.End();
        return Value::Undefined();
    }
    const int a = v[0], b = v[1];

    const BitArray near = GrowSelection(MNM_SL_EDGE, mesh, SetOf(mesh.nume, EdgesAt(mesh, v)));
    BitArray ringsA = EdgesOfFiveSidedFacesAt(mesh, a);
    ringsA -= near;
    mesh.SelectEdgeRing(ringsA);
    BitArray ringsB = EdgesOfFiveSidedFacesAt(mesh, b);
    mesh.SelectEdgeRing(ringsB);
    ringsA &= ringsB;

    IndexList cuts;
    for (int e : ListOf(ringsA)) cuts.push_back(DivideEdgeOp(e, 0.5f, target));
    cuts.push_back(a);
    cuts.push_back(b);
    ClearSelection(target, MNM_SL_EDGE);
    ClearSelection(target, MNM_SL_VERTEX);
    ConnectVerticesOp(SetOf(mesh.numv, cuts), target);
    frame.End();
    return Value::Ok();
}

// TarvRandomConnect(node, spread, ring1, ring2, useModifier, modifier): each edge is cut at a
// fraction drawn from (0.5 - spread, 0.5 + spread].
Value TarvRandomConnect(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const EditFrame frame(target);
    const float spread = args.Float(1);
    const bool rings = args.Bool(2) || args.Bool(3);
    MNMesh& mesh = *target.mesh;
    if (mesh.selLevel == MNM_SL_EDGE) {
        BitArray edges = SelectedElements(mesh, MNM_SL_EDGE);
        if (rings) mesh.SelectEdgeRing(edges);
        ClearSelection(target, MNM_SL_EDGE);
        Random random;
        const float high = 0.5f + spread, low = 0.5f - spread;
        IndexList cuts;
        for (int e : ListOf(edges)) {
            const float r = float(double(random.rand()) / (double(Random::kMax) + 1.0));
            cuts.push_back(DivideEdgeOp(e, high + r * (low - high), target));
        }
        ConnectVerticesOp(SetOf(mesh.numv, cuts), target);
    }
    frame.End();
    return Value::Ok();
}

// The most vertices TarvInsertVert puts on one edge, as many as the host's connect makes cuts;
// larger counts are clamped, so a mistyped count cannot stall the host.
constexpr int kMaxInsertedVertices = 1000;

// TarvInsertVert(node, count, useModifier, modifier)
Value TarvInsertVert(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const int count = std::min(args.Int(1), kMaxInsertedVertices);
    MNMesh& mesh = *target.mesh;
    if (mesh.selLevel != MNM_SL_EDGE) return Value::Ok();
    const IndexList edges = SelectedList(mesh, MNM_SL_EDGE);
    ClearSelection(target, MNM_SL_VERTEX);
    for (int n : edges) {
        // 1/(count+1), 1/count, ..., 1/2 of what is left: even spacing from the edge's v1,
        // where the divide measures from and where the remaining piece starts.
        int piece = n;
        for (int k = count + 1; k >= 2 && piece >= 0; --k) {
            const int w = DivideEdgeOp(piece, 1.0f / float(k), target);
            piece = LongerOfFirstTwoEdges(mesh, w);
        }
    }
    if (target.mod) {
        target.mod->SetEPolySelLevel(EP_SL_VERTEX);
    } else {
        target.poly->SetEPolySelLevel(EP_SL_VERTEX);
        target.poly->RefreshScreen();
    }
    return Value::Ok();
}

// Where an edge turns to: the corners next to its ends in the face its removal leaves, or
// nothing when the turn would not give a new edge of its own.
struct Turn {
    int a, b;    // the edge's ends, as stored in it
    int na, nb;  // the corners the new edge joins
};

// The outline of the face that removing edge e (between two faces) leaves, from e's v2.
std::vector<int> JoinedOutline(const MNMesh& mesh, const MNEdge& edge) {
    std::vector<int> outline;
    auto walk = [&](int f, int from, int to) {
        const MNFace& face = mesh.f[size_t(f)];
        const int at = face.VertIndex(from);
        for (int k = 0; k + 1 < face.deg; ++k) outline.push_back(face.vtx[(at + k) % face.deg]);
        (void)to;
    };
    walk(edge.f1, edge.v2, edge.v1);  // v2 ... up to v1 in f1, where the edge runs v1 -> v2
    walk(edge.f2, edge.v1, edge.v2);  // v1 ... up to v2 in f2
    return outline;
}

// The turn of edge e, when it is one: e has two faces that share no other corner (their join
// leaves one simple polygon), no other face has both ends as corners, and the new edge would
// join two distinct corners that no edge joins yet.
std::optional<Turn> TurnOf(const MNMesh& mesh, int e, bool forward) {
    const MNEdge& edge = mesh.e[size_t(e)];
    if (edge.f2 < 0) return std::nullopt;
    const std::vector<int> outline = JoinedOutline(mesh, edge);
    std::vector<int> sorted = outline;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
    for (int f : mesh.vfac[size_t(edge.v1)])
        if (f != edge.f1 && f != edge.f2 && mesh.f[size_t(f)].VertIndex(edge.v2) >= 0)
            return std::nullopt;
    const int n = int(outline.size());
    auto step = [&](int v) {
        const int at = int(std::find(outline.begin(), outline.end(), v) - outline.begin());
        return outline[size_t((at + (forward ? 1 : n - 1)) % n)];
    };
    const Turn turn{edge.v1, edge.v2, step(edge.v1), step(edge.v2)};
    if (turn.na == turn.nb || turn.na == turn.b || turn.nb == turn.a) return std::nullopt;
    if (mesh.FindEdgeFromVertToVert(turn.na, turn.nb) >= 0) return std::nullopt;
    return turn;
}

// The corner following (forward) or preceding v in the face.
int CornerBeside(const MNFace& face, int v, bool forward) {
    const int at = face.VertIndex(v);
    return face.vtx[(at + (forward ? 1 : face.deg - 1)) % face.deg];
}

// The lowest-numbered face with both vertices as corners, or -1.
int LowestFaceWith(const MNMesh& mesh, int a, int b) {
    int lowest = -1;
    for (int f : mesh.vfac[size_t(a)])
        if (mesh.f[size_t(f)].VertIndex(b) >= 0 && (lowest < 0 || f < lowest)) lowest = f;
    return lowest;
}

// TarvSpinEdge(node, forward, useModifier, modifier). Only edges whose turn gives a new edge
// of its own are turned (see TurnOf); the others are left as they are.
Value TarvSpinEdge(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const EditFrame frame(target);
    const bool forward = args.Bool(1);
    MNMesh& mesh = *target.mesh;
    if (mesh.selLevel == MNM_SL_EDGE) {
        HoldSelection(target, MNM_SL_EDGE);
        std::vector<std::pair<int, int>> pairs;
        for (int e : SelectedList(mesh, MNM_SL_EDGE))
            if (mesh.e[size_t(e)].f2 >= 0)
                pairs.emplace_back(mesh.e[size_t(e)].v1, mesh.e[size_t(e)].v2);
        std::vector<std::pair<int, int>> turned;
        for (auto [a, b] : pairs) {
            const int e = mesh.FindEdgeFromVertToVert(a, b);
            if (e < 0 || !TurnOf(mesh, e, forward)) continue;
            RemoveEdgesOp(SetOf(mesh.nume, {e}), target);
            const int f = LowestFaceWith(mesh, a, b);
            if (f < 0) continue;
            const int na = CornerBeside(mesh.f[size_t(f)], a, forward);
            const int nb = CornerBeside(mesh.f[size_t(f)], b, forward);
            ConnectVerticesOp(SetOf(mesh.numv, Union({na}, {nb})), target);
            turned.emplace_back(na, nb);
        }
        IndexList spun;
        for (auto [na, nb] : turned)
            if (const int e = mesh.FindEdgeFromVertToVert(na, nb); e >= 0) spun.push_back(e);
        SortUnique(spun);
        CommitTargetSelection(target, MNM_SL_EDGE, SetOf(mesh.nume, spun));
    }
    frame.End();
    return Value::Ok();
}

// The edges TarvRemoveLoop starts from at the mesh's level, with the selection records that
// the Editable Poly path needs first (the steps change those selections without records).
IndexList LoopSeeds(const TargetMesh& target, int level) {
    const MNMesh& mesh = *target.mesh;
    if (level == MNM_SL_VERTEX) {
        HoldSelection(target, MNM_SL_VERTEX);
        HoldSelection(target, MNM_SL_EDGE);
        return EdgesAmong(mesh, SelectedList(mesh, MNM_SL_VERTEX));
    }
    if (level == MNM_SL_EDGE) {
        HoldSelection(target, MNM_SL_VERTEX);
        // The removal hands the loops over as the edge selection, also without a record.
        HoldSelection(target, MNM_SL_EDGE);
        return SelectedList(mesh, MNM_SL_EDGE);
    }
    HoldSelection(target, MNM_SL_VERTEX);
    HoldSelection(target, MNM_SL_EDGE);
    HoldSelection(target, MNM_SL_FACE);
    const IndexList faces = SelectedList(mesh, MNM_SL_FACE);
    BitArray across = SetOf(mesh.nume, InnerEdges(mesh, faces));
    mesh.SelectEdgeRing(across);
    IndexList along;
    for (int f : faces)
        for (int e : mesh.f[size_t(f)].edg)
            if (!across[e]) along.push_back(e);
    SortUnique(along);
    return along;
}

// TarvRemoveLoop(node, selectedOnly, useModifier, modifier)
Value TarvRemoveLoop(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const EditFrame frame(target);
    const bool selectedOnly = args.Bool(1);
    MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level != MNM_SL_VERTEX && level != MNM_SL_EDGE && level != MNM_SL_FACE) return Value::Ok();
    BitArray loops = SetOf(mesh.nume, LoopSeeds(target, level));
    if (!selectedOnly) mesh.SelectEdgeLoop(loops);
    const BitArray ends = SetOf(mesh.numv, VerticesOfEdges(mesh, ListOf(loops)));
    CommitTargetSelection(target, MNM_SL_VERTEX, ends);
    RemoveEdgesOp(loops, target);
    IndexList bent;
    for (int v : SelectedList(mesh, MNM_SL_VERTEX))
        if (mesh.Valence(v) == 2) bent.push_back(v);
    RemoveVerticesOp(SetOf(mesh.numv, bent), target);
    if (level == MNM_SL_FACE) ClearSelection(target, MNM_SL_FACE);
    frame.End();
    return Value::Ok();
}

const Primitive tarvDistanceConnect("TarvDistanceConnect", TarvDistanceConnect, 0);
const Primitive tarvRandomConnect("TarvRandomConnect", TarvRandomConnect, 0);
const Primitive tarvInsertVert("TarvInsertVert", TarvInsertVert, 0);
const Primitive tarvSpinEdge("TarvSpinEdge", TarvSpinEdge, 0);
const Primitive tarvRemoveLoop("TarvRemoveLoop", TarvRemoveLoop, 0);

}  // namespace

}  // namespace tarvex
