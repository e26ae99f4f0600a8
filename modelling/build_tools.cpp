// The build tools: TarvBuildEnd closes an edge loop that ends in a six-sided face, and
// TarvBuildCorner turns a loop through the corner face of two selected vertices, so that the
// faces around become quads again; TarvBuildCornerLoop and TarvBuildEndLoops prepare a whole
// run of such places from an edge selection and call the first two through the script engine.
//
// The tools change the mesh only through the scripted edits and selection commits, so every
// change is a host operation with its own undo record; between operations they only work out
// which elements to hand over next, from the live mesh. They rely on the host's operations as
// docs/modelling.md describes them: new faces and edges are appended, removals keep the
// relative order of the survivors, the pieces of a split face inherit its selection, and
// connecting four or more corners of a face also cuts the polygon they enclose into triangles
// (the diagonals that the steps below remove again).
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/scripted_edits.h"
#include "frame/target_mesh.h"
#include "modelling/edit_steps.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"

namespace tarvex {

namespace {

// Where TarvBuildEnd divides the edge across from the loop end: the single-precision value
// with the bits 0x3F2D82D7 (about 0.6777777).
float LoopEndFraction() {
    const std::uint32_t bits = 0x3F2D82D7u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void Run(const char* text) {
    ExecuteMAXScriptScript(text, true);
}

// The corners of the selected faces with two edges that this call made (index `firstMade` or
// above). Removing them straightens the outlines the steps left bent; a vertex that had two
// edges before the call (a corner of an open mesh) is part of the shape and stays.
IndexList MadeTwoEdgeCorners(const MNMesh& mesh, const IndexList& faces, int firstMade) {
    IndexList out;
    for (int f : faces)
        for (int c : mesh.f[size_t(f)].vtx)
            if (c >= firstMade && mesh.Valence(c) == 2) out.push_back(c);
    SortUnique(out);
    return out;
}

// The edges of a face that are not among `near`, lowest first.
int LowestEdgeOutside(const MNFace& face, const IndexList& near) {
    int lowest = -1;
    for (int e : face.edg)
        if (!Contains(near, e) && (lowest < 0 || e < lowest)) lowest = e;
    return lowest;
}

// Closes the loop end at six-sided face h: the two loop vertices U on one side turn into each
// other around a new quad, and the face across from them is left as it was.
void CloseLoopEnd(const TargetMesh& target, int h, const BitArray& seedVertices, int firstMade) {
    MNMesh& mesh = *target.mesh;
    SelectFaces(target, {h});
    IndexList corners(mesh.f[size_t(h)].vtx.begin(), mesh.f[size_t(h)].vtx.end());
    SortUnique(corners);
    const IndexList u = Within(corners, seedVertices);
    const IndexList nearU = EdgesAt(mesh, NeighboursOf(mesh, u));
    const int across = LowestEdgeOutside(mesh.f[size_t(h)], Union(nearU, EdgesAt(mesh, u)));
    // Nothing to divide (every edge lies near the loop end): this face is left alone rather
    // than cutting an edge elsewhere in the mesh.
    if (across >= 0) {
        // Two cuts across from the loop end, joined to the loop's two vertices.
        const int w = DivideEdgeOp(across, LoopEndFraction(), target);
        const int d = DivideEdgeOp(LongerOfFirstTwoEdges(mesh, w), 0.5f, target);
        const IndexList cuts = Union({w}, {d});
        const IndexList endAndCuts = Union(u, cuts);
        ConnectVerticesOp(SetOf(mesh.numv, endAndCuts), target);
        RemoveEdgesOp(SetOf(mesh.nume, InnerEdges(mesh, FacesCoveredByVertices(mesh, endAndCuts))),
                      target);

        // The two joins cut through their middles, the middles joined to the corners beside
        // the cuts; then the cuts are taken out again, so that the face across is as it was.
        const IndexList middles = ListOf(ConnectEdgesOp(
            SetOf(mesh.nume, InnerEdges(mesh, SelectedList(mesh, MNM_SL_FACE))), target));
        const IndexList besideCuts = Without(NeighboursOf(mesh, cuts), cuts);
        for (size_t k = 0; k < besideCuts.size() && k < 2; ++k)
            ConnectVerticesOp(SetOf(mesh.numv, Union(middles, {besideCuts[k]})), target);
        const IndexList region = Union(Union(besideCuts, middles), cuts);
        RemoveEdgesOp(SetOf(mesh.nume, InnerEdges(mesh, FacesCoveredByVertices(mesh, region))),
                      target);
        RemoveVerticesOp(
            SetOf(mesh.numv, MadeTwoEdgeCorners(mesh, SelectedList(mesh, MNM_SL_FACE), firstMade)),
            target);
    }
    SelectFaces(target, {});
}

// TarvBuildEnd(node, useModifier, modifier)
Value TarvBuildEnd(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const EditFrame frame(target);
    MNMesh& mesh = *target.mesh;
    const int firstMade = mesh.numv;
    BitArray seedVertices;
    IndexList seedEdges;
    if (mesh.selLevel == MNM_SL_EDGE) {
        seedEdges = SelectedList(mesh, MNM_SL_EDGE);
        seedVertices = SetOf(mesh.numv, VerticesOfEdges(mesh, seedEdges));
    } else {
        seedVertices = SelectedElements(mesh, MNM_SL_VERTEX);
        seedEdges = EdgesAmong(mesh, ListOf(seedVertices));
    }
    // The faces are listed once; the host appends new faces and keeps the relative order of
    // the old ones, so the listed indices still name the faces they named.
    for (int h : FacesOfEdges(mesh, seedEdges))
        if (h < mesh.numf && mesh.f[size_t(h)].deg == 6)
            CloseLoopEnd(target, h, seedVertices, firstMade);
    frame.End();
    return Value::Ok();
}

// TarvBuildCorner(node, useModifier, modifier): the face that the two selected vertices p and q
// share becomes three quads around a new vertex m, joined to p, q and the far corner.
Value TarvBuildCorner(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    MNMesh& mesh = *target.mesh;
    const IndexList v = SelectedList(mesh, MNM_SL_VERTEX);
    if (v.size() != 2) return Value::Ok();
    const EditFrame frame(target);
    const int firstMade = mesh.numv;
    const int p = v[0], q = v[1];
    IndexList shared;
    for (int f : mesh.vfac[size_t(q)])
        if (mesh.f[size_t(f)].VertIndex(p) >= 0) shared.push_back(f);
    SortUnique(shared);
    if (shared.size() != 1) return Value::Undefined();
    const int f = shared[0];
    SelectFaces(target, {f});

    const IndexList besidePQ = Union(NeighboursOf(mesh, v), v);
    IndexList far;
    for (int c : mesh.f[size_t(f)].vtx)
        if (!Contains(besidePQ, c)) far.push_back(c);
    SortUnique(far);
    IndexList cut;
    for (int e : mesh.f[size_t(f)].edg)
        if (!mesh.e[size_t(e)].Uses(p) && !mesh.e[size_t(e)].Uses(q)) cut.push_back(e);
    SortUnique(cut);

    // The sides away from p and q cut at their middles and joined to p and q; of the joins,
    // only the edges inside the polygon they enclose stay (the diagonals across it).
    IndexList made;
    for (int k : cut) made.push_back(DivideEdgeOp(k, 0.5f, target));
    ConnectVerticesOp(SetOf(mesh.numv, Union(made, v)), target);
    const IndexList inner = InnerEdges(mesh, SelectedList(mesh, MNM_SL_FACE));
    const IndexList middle = FacesCoveredByEdges(mesh, inner);
    SelectFaces(target, middle);
    RemoveEdgesOp(SetOf(mesh.nume, Without(inner, InnerEdges(mesh, middle))), target);

    const IndexList left = InnerEdges(mesh, SelectedList(mesh, MNM_SL_FACE));
    // No inner edge left to divide: the rest of the steps is skipped rather than cutting an
    // edge elsewhere in the mesh.
    if (!left.empty()) {
        // A new vertex m on the diagonal, joined to p, q and the far corner; its other edges
        // and the cuts left with two edges go again.
        const int m = DivideEdgeOp(left.front(), 0.5f, target);
        const IndexList nm = Union(NeighboursOf(mesh, {m}), {m});
        ConnectVerticesOp(SetOf(mesh.numv, Union(Without(v, nm), {m})), target);
        ConnectVerticesOp(SetOf(mesh.numv, Union(far, {m})), target);
        const IndexList r = Without(NeighboursOf(mesh, {m}), Union(Union(v, far), {m}));
        IndexList spokes;
        for (int e : mesh.vedg[size_t(m)])
            if (Contains(r, mesh.e[size_t(e)].OtherVert(m))) spokes.push_back(e);
        SortUnique(spokes);
        RemoveEdgesOp(SetOf(mesh.nume, spokes), target);
        IndexList aroundM(mesh.vfac[size_t(m)].begin(), mesh.vfac[size_t(m)].end());
        SortUnique(aroundM);
        RemoveVerticesOp(SetOf(mesh.numv, MadeTwoEdgeCorners(mesh, aroundM, firstMade)), target);
    }
    SelectFaces(target, {});
    frame.End();
    return Value::Ok();
}

// An edge between a triangle and a five-sided face: where a loop cut across a corner face.
bool CutsACorner(const MNMesh& mesh, int e) {
    const MNEdge& edge = mesh.e[size_t(e)];
    if (edge.f2 < 0) return false;
    const int a = mesh.f[size_t(edge.f1)].deg, b = mesh.f[size_t(edge.f2)].deg;
    return (a == 3 && b == 5) || (a == 5 && b == 3);
}

// TarvBuildCornerLoop(node, useSelectedLoop, useModifier, modifier)
Value TarvBuildCornerLoop(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const bool useSelectedLoop = args.Bool(1);
    MNMesh& mesh = *target.mesh;
    if (mesh.selLevel != MNM_SL_EDGE) return Value::Undefined();
    if (!useSelectedLoop) {
        const IndexList rungs = SelectedList(mesh, MNM_SL_EDGE);
        ClearSelection(target, MNM_SL_EDGE);
        IndexList middles;
        for (int e : rungs) middles.push_back(DivideEdgeOp(e, 0.5f, target));
        ConnectVerticesOp(SetOf(mesh.numv, middles), target);
    } else {
        // The removal below replaces the edge selection without a record of its own.
        HoldSelection(target, MNM_SL_EDGE);
    }
    IndexList corners;
    std::vector<std::pair<int, int>> pairs;
    for (int e : SelectedList(mesh, MNM_SL_EDGE))
        if (CutsACorner(mesh, e)) {
            corners.push_back(e);
            pairs.emplace_back(mesh.e[size_t(e)].v1, mesh.e[size_t(e)].v2);
        }
    RemoveEdgesOp(SetOf(mesh.nume, corners), target);
    for (auto [a, b] : pairs) {
        CommitTargetSelection(target, MNM_SL_VERTEX, SetOf(mesh.numv, Union({a}, {b})));
        Run("TarvBuildCorner $ (Tarvex.isEP()) (modpanel.getcurrentobject()))");
    }
    return Value::Ok();
}

// TarvBuildEndLoops(node, useModifier, modifier)
Value TarvBuildEndLoops(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    MNMesh& mesh = *target.mesh;
    if (mesh.selLevel != MNM_SL_EDGE) return Value::Undefined();
    if (target.useModifier) {
        Run("(modpanel.getcurrentobject()).connectEdgeSegments = 2");
        Run("try((modpanel.getcurrentobject()).connectEdgePinch = 0 ; "
            "(modpanel.getcurrentobject()).connectEdgeSlide = 0)catch()");
        target.mod->EpModButtonOp(EPM_OP_CONNECT_EDGES, nullptr);
    } else {
        Run("$.connectEdgeSegments = 2");
        Run("try($.connectEdgePinch = 0 ; $.connectEdgeSlide = 0)catch()");
        Run("$.EditablePoly.ConnectEdges ()");
    }
    IndexList ends;
    for (int v : VerticesOfEdges(mesh, SelectedList(mesh, MNM_SL_EDGE)))
        if (mesh.Valence(v) == 3) ends.push_back(v);
    const IndexList endEdges = EdgesAmong(mesh, ends);
    CommitTargetSelection(target, MNM_SL_EDGE, SetOf(mesh.nume, endEdges));
    if (!endEdges.empty()) Run("TarvBuildEnd $ (Tarvex.isEP()) (modpanel.getcurrentobject()))");
    return Value::Ok();
}

const Primitive tarvBuildEnd("TarvBuildEnd", TarvBuildEnd, 0);
const Primitive tarvBuildCorner("TarvBuildCorner", TarvBuildCorner, 0);
const Primitive tarvBuildCornerLoop("TarvBuildCornerLoop", TarvBuildCornerLoop, 0);
const Primitive tarvBuildEndLoops("TarvBuildEndLoops", TarvBuildEndLoops, 0);

}  // namespace

}  // namespace tarvex
