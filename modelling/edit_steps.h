// Steps the build tools and the connect and edge edits share: small element sets read from the
// live mesh between host operations, and the frame around one call (the modifier's sub-object
// level kept across the call, the refresh at its end).
//
// The sets are sorted lists of indices, computed only from the elements around their input, so
// that each step costs what it touches; they become bit sets sized to the mesh only when they
// are handed to a host operation or committed.
#pragma once

#include <vector>

#include "frame/target_mesh.h"
#include "platform/bit_array.h"
#include "platform/poly_mesh.h"

namespace tarvex {

using IndexList = std::vector<int>;

// Sorts the list and drops repeats.
void SortUnique(IndexList& list);
// A bit set of `size` bits with the listed indices set (indices outside it are left out).
BitArray SetOf(int size, const IndexList& indices);
// The set bits of a set, ascending.
IndexList ListOf(const BitArray& set);
// The listed indices that are in `set`, or (Without) that are not.
IndexList Within(const IndexList& list, const BitArray& set);
IndexList Without(const IndexList& list, const IndexList& drop);
IndexList Union(IndexList a, const IndexList& b);
bool Contains(const IndexList& sorted, int index);

// The selected elements of a level (1 vertex, 2 edge, 3 face), ascending.
IndexList SelectedList(const MNMesh& mesh, int level);

// The edges at any of the vertices.
IndexList EdgesAt(const MNMesh& mesh, const IndexList& vertices);
// The vertices joined by an edge to any of the vertices (the vertices themselves only when
// they are joined to one another).
IndexList NeighboursOf(const MNMesh& mesh, const IndexList& vertices);
// The vertices the edges use.
IndexList VerticesOfEdges(const MNMesh& mesh, const IndexList& edges);
// The faces on either side of the edges.
IndexList FacesOfEdges(const MNMesh& mesh, const IndexList& edges);
// The faces all of whose corners are among the vertices.
IndexList FacesCoveredByVertices(const MNMesh& mesh, const IndexList& vertices);
// The faces all of whose edges are among the edges.
IndexList FacesCoveredByEdges(const MNMesh& mesh, const IndexList& edges);
// The edges whose two faces are both among the faces (an open-border edge never is): the
// inner edges of the region the faces make.
IndexList InnerEdges(const MNMesh& mesh, const IndexList& faces);
// The edges joining two of the vertices.
IndexList EdgesAmong(const MNMesh& mesh, const IndexList& vertices);

// Of the first two edges in the vertex's edge list, the second unless it is strictly shorter
// than the first (after a divide: the longer half of the divided edge); -1 when the vertex has
// fewer than two edges.
int LongerOfFirstTwoEdges(const MNMesh& mesh, int vertex);

// Commits the faces as the face selection through the target's path.
void SelectFaces(const TargetMesh& target, const IndexList& faces);
// Commits an empty selection of the level.
void ClearSelection(const TargetMesh& target, int level);
// Puts a selection record of the level on the Editable Poly path while the undo system is
// holding, for selection changes that the host operations make without one.
void HoldSelection(const TargetMesh& target, int level);

// The frame around one call: the modifier's sub-object level read at the start, and at the
// end either set back (Edit Poly path) or the object refreshed (Editable Poly path).
class EditFrame {
  public:
    explicit EditFrame(const TargetMesh& target);
    void End() const;

  private:
    const TargetMesh& target_;
    int modifierLevel_ = 0;
};

}  // namespace tarvex
