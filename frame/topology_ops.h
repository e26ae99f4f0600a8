// Conversions between vertex, edge and face sets and the small selection operations the tool
// families share. None changes the mesh; results are new sets sized to their level.
#pragma once

#include <vector>

#include "platform/bit_array.h"
#include "platform/host.h"
#include "platform/math.h"
#include "platform/poly_mesh.h"
#include "platform/tab.h"

namespace tarvex {

BitArray EdgesToVertices(const MNMesh& mesh, const BitArray& edges);
BitArray FacesToVertices(const MNMesh& mesh, const BitArray& faces);
BitArray FaceVertices(const MNMesh& mesh, int face);
BitArray VerticesToEdges(const MNMesh& mesh, const BitArray& vertices);
BitArray VertexEdges(const MNMesh& mesh, int vertex);
BitArray FacesToEdges(const MNMesh& mesh, const BitArray& faces);
BitArray FaceEdges(const MNMesh& mesh, int face);
BitArray VertexFaces(const MNMesh& mesh, int vertex);
BitArray EdgesToFaces(const MNMesh& mesh, const BitArray& edges);
BitArray VerticesToFaces(const MNMesh& mesh, const BitArray& vertices);
BitArray EdgeVertices(const MNMesh& mesh, int edge);
BitArray EdgeFaces(const MNMesh& mesh, int edge);

// level: 1 vertex, 2 edge, 3 face; other levels give the set unchanged.
BitArray GrowSelection(int level, const MNMesh& mesh, const BitArray& set);
BitArray ShrinkSelection(int level, const MNMesh& mesh, const BitArray& set);
// Elements of level `to` fully covered by the set of level `from`; empty (size 0) when the
// levels are equal or out of range.
BitArray ConvertSelection(int from, int to, const MNMesh& mesh, const BitArray& set);
BitArray BorderEdges(const MNMesh& mesh);
// Faces turned away from the viewer of the active viewport.
BitArray BackfacingFaces(const MNMesh& mesh, INode* node);
// The cursor in client pixels of the active viewport.
Point2 CursorPoint();
int MaxIndex(const Tab<float>& values);
// Extends the edge set to its loops, continuing around the inner edges of n-gons.
void ExtendedEdgeLoop(const MNMesh& mesh, BitArray& set);
// The chains of connected selected edges lying on one loop, by lowest seed edge, each as the
// list of its edge indices (the seed first, then the edges met walking from its v1 end and
// from its v2 end). Each chain costs its own length: nothing in the result is sized to the
// mesh.
std::vector<std::vector<int>> SplitIntoLoopEdges(const MNMesh& mesh, const BitArray& set,
                                                 bool extended);

}  // namespace tarvex
