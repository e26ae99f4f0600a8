/*
 * Gathers small index lists from the mesh's adjacency tables and hands them on as bit sets to the
 * selection commits. Most queries push every hit, repeats included, and let SortUnique put the
 * result in order, so one query's output can feed the next. Membership is tested by binary search,
 * so a list used as a set must already be ascending. EditFrame brackets a call: it reads the
 * modifier's level when built, and End, which has to be called explicitly, puts it back or
 * refreshes the object.
 */
#include "modelling/edit_steps.h"

#include <algorithm>
#include <memory>

#include "frame/commit_undo.h"
#include "platform/mesh_levels.h"

namespace tarvex {

void SortUnique(IndexList& list) {
    std::sort(list.begin(), list.end());
    // std::unique drops only adjacent repeats, so the sort has to come first: {5, 2, 5} becomes
    // {2, 5, 5} and then {2, 5}.
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

BitArray SetOf(int size, const IndexList& indices) {
    BitArray set(size);
    for (int i : indices)
        if (i >= 0 && i < size) set.Set(i);
    return set;
}

IndexList ListOf(const BitArray& set) {
    return set.ToIndices();
}

// Keeps the order and repeats of the list. Unlike SetOf it makes no range test, so the indices
// must fit the set.
IndexList Within(const IndexList& list, const BitArray& set) {
    IndexList out;
    for (int i : list)
        if (set[i]) out.push_back(i);
    return out;
}

// Only `drop` has to be ascending, for the binary search; `list` may be in any order and keeps it.
IndexList Without(const IndexList& list, const IndexList& drop) {
    IndexList out;
    for (int i : list)
        if (!std::binary_search(drop.begin(), drop.end(), i)) out.push_back(i);
    return out;
}

// Takes `a` by value, so the caller's list is untouched. Neither input needs to be sorted: {4, 1}
// and {1, 3} give {1, 3, 4}.
IndexList Union(IndexList a, const IndexList& b) {
    a.insert(a.end(), b.begin(), b.end());
    SortUnique(a);
    return a;
}

bool Contains(const IndexList& sorted, int index) {
    return std::binary_search(sorted.begin(), sorted.end(), index);
}

IndexList SelectedList(const MNMesh& mesh, int level) {
    return SelectedElements(mesh, level).ToIndices();
}

IndexList EdgesAt(const MNMesh& mesh, const IndexList& vertices) {
    IndexList out;
    for (int v : vertices)
        if (v >= 0 && v < mesh.numv)
            for (int e : mesh.vedg[size_t(v)]) out.push_back(e);
    SortUnique(out);
    return out;
}

IndexList NeighboursOf(const MNMesh& mesh, const IndexList& vertices) {
    IndexList out;
    for (int v : vertices)
        if (v >= 0 && v < mesh.numv)
            for (int e : mesh.vedg[size_t(v)]) out.push_back(mesh.e[size_t(e)].OtherVert(v));
    SortUnique(out);
    return out;
}

// Edge indices are used unchecked here and in FacesOfEdges, while the vertex queries skip indices
// outside the mesh.
IndexList VerticesOfEdges(const MNMesh& mesh, const IndexList& edges) {
    IndexList out;
    for (int e : edges) {
        out.push_back(mesh.e[size_t(e)].v1);
        out.push_back(mesh.e[size_t(e)].v2);
    }
    SortUnique(out);
    return out;
}

IndexList FacesOfEdges(const MNMesh& mesh, const IndexList& edges) {
    IndexList out;
    for (int e : edges) {
        const MNEdge& edge = mesh.e[size_t(e)];
        // A negative face index marks an open side of the edge and must not get into the list.
        if (edge.f1 >= 0) out.push_back(edge.f1);
        if (edge.f2 >= 0) out.push_back(edge.f2);
    }
    SortUnique(out);
    return out;
}

// A covered face has to touch a listed vertex, so only the faces around the vertices are tested.
// The list must be ascending for Contains. A quad with corners 0, 1, 2, 3 is left out for {0, 1,
// 2} and taken for {0, 1, 2, 3}.
IndexList FacesCoveredByVertices(const MNMesh& mesh, const IndexList& vertices) {
    IndexList around;
    for (int v : vertices)
        if (v >= 0 && v < mesh.numv)
            for (int f : mesh.vfac[size_t(v)]) around.push_back(f);
    SortUnique(around);
    IndexList out;
    for (int f : around) {
        const MNFace& face = mesh.f[size_t(f)];
        if (std::all_of(face.vtx.begin(), face.vtx.end(),
                        [&](int c) { return Contains(vertices, c); }))
            out.push_back(f);
    }
    return out;
}

IndexList FacesCoveredByEdges(const MNMesh& mesh, const IndexList& edges) {
    IndexList out;
    for (int f : FacesOfEdges(mesh, edges)) {
        const MNFace& face = mesh.f[size_t(f)];
        if (std::all_of(face.edg.begin(), face.edg.end(),
                        [&](int e) { return Contains(edges, e); }))
            out.push_back(f);
    }
    return out;
}

IndexList InnerEdges(const MNMesh& mesh, const IndexList& faces) {
    IndexList out;
    for (int f : faces) {
        if (f < 0 || f >= mesh.numf) continue;
        for (int e : mesh.f[size_t(f)].edg) {
            const MNEdge& edge = mesh.e[size_t(e)];
            // The list may hold negative entries, which the loop skips; without the test on f2
            // such an entry could match the open side of a border edge.
            if (edge.f2 >= 0 && Contains(faces, edge.f1) && Contains(faces, edge.f2))
                out.push_back(e);
        }
    }
    // An inner edge is met twice, once from each of its faces.
    SortUnique(out);
    return out;
}

IndexList EdgesAmong(const MNMesh& mesh, const IndexList& vertices) {
    IndexList out;
    // EdgesAt is already ascending without repeats, so the filtered list needs no further sort.
    for (int e : EdgesAt(mesh, vertices)) {
        const MNEdge& edge = mesh.e[size_t(e)];
        if (Contains(vertices, edge.v1) && Contains(vertices, edge.v2)) out.push_back(e);
    }
    return out;
}

int LongerOfFirstTwoEdges(const MNMesh& mesh, int vertex) {
    if (vertex < 0 || vertex >= mesh.numv) return -1;
    const IntList& around = mesh.vedg[size_t(vertex)];
    if (around.size() < 2) return -1;
    auto length = [&](int e) {
        const MNEdge& edge = mesh.e[size_t(e)];
        return Length(mesh.P(edge.v2) - mesh.P(edge.v1));
    };
    const int first = around[0], second = around[1];
    // With lengths 3 and 2 the first edge is returned; with 2 and 2 the strict comparison fails
    // and the second is.
    return length(second) < length(first) ? first : second;
}

void SelectFaces(const TargetMesh& target, const IndexList& faces) {
    CommitTargetSelection(target, MNM_SL_FACE, SetOf(target.mesh->numf, faces));
}

void ClearSelection(const TargetMesh& target, int level) {
    CommitTargetSelection(target, level, BitArray(LevelCount(*target.mesh, level)));
}

void HoldSelection(const TargetMesh& target, int level) {
    // A record is put only while a hold is open, and never on the modifier path or without a poly
    // object.
    if (target.useModifier || !target.poly || !theHold.Holding()) return;
    theHold.Put(std::make_unique<TarvSelectRestore>(target.node, target.poly, target.mesh, level));
}

EditFrame::EditFrame(const TargetMesh& target) : target_(target) {
    // The frame keeps a reference to the target, which must outlive it. Without a modifier the
    // level stays 0 and End does not read it.
    if (target_.mod) modifierLevel_ = target_.mod->GetEPolySelLevel();
}

void EditFrame::End() const {
    if (target_.mod)
        target_.mod->SetEPolySelLevel(modifierLevel_);
    else
        RefreshTarget(target_);
}

}  // namespace tarvex
