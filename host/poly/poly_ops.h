// The modelling kernel's operations over MNMesh, as the host's Editable Poly object and Edit
// Poly modifier run them. Each leaves the mesh valid and compacted (dead elements removed,
// survivors keep their relative order, new elements appended). Selections are read from and
// written to the mesh's MN_SEL flags, as the host's interactive operations do.
//
// Every operation over k elements costs O(k + the elements it touches), plus one O(n) pass
// when it deletes anything. Indices out of range and dead elements in the sets are ignored;
// operations that find nothing to do leave the mesh untouched. The behaviour of each is
// described where it is defined (host/poly/*.cpp) and in docs/modelling.md.
#pragma once

#include "platform/bit_array.h"
#include "platform/math.h"
#include "platform/poly_mesh.h"

namespace tarvex::host::poly {

// The most cuts connect edges makes per edge; larger counts are clamped.
inline constexpr int kMaxConnectSegments = 1000;

struct ConnectSettings {
    int segments = 1;
    int pinch = 0;
    int slide = 0;
};

// New vertex at (1 - f) * P(v1) + f * P(v2); returns its index (the last vertex), or -1.
int DivideEdge(MNMesh& mesh, int edge, float fraction, bool select);
// Appends a vertex; returns its index.
int CreateVertex(MNMesh& mesh, Point3 p, bool select);
// Appends a face over existing vertices; -1 (mesh unchanged) when it cannot be made.
int CreateFace(MNMesh& mesh, const int* corners, int count, bool select);
// Joins the selected corners of each face; the new edges become the edge selection.
void ConnectVertices(MNMesh& mesh, const BitArray& vertices);
// Connects selected edges pairwise through their faces; new edges become the selection.
void ConnectEdges(MNMesh& mesh, const BitArray& edges, const ConnectSettings& settings);
void RemoveEdges(MNMesh& mesh, const BitArray& edges);
void RemoveVertices(MNMesh& mesh, const BitArray& vertices);
void CollapseEdges(MNMesh& mesh, const BitArray& edges);
void DeleteFaces(MNMesh& mesh, const BitArray& faces, bool deleteIsolatedVerts);
// Deletes vertices (with their edges and faces) or edges (with their faces).
void DeleteVertices(MNMesh& mesh, const BitArray& vertices, bool deleteIsolatedVerts);
void DeleteEdges(MNMesh& mesh, const BitArray& edges, bool deleteIsolatedVerts);
void RemoveIsolatedVertices(MNMesh& mesh);
enum class TessellateMode { ByEdge, ByFace };
void Tessellate(MNMesh& mesh, const BitArray& faces, TessellateMode mode);

// The elementary edits on their own, each a complete operation (sketches and preconditions in
// host/poly/mesh_edit.h). Out-of-range arguments and refused edits give -1 / false and leave
// the mesh unchanged.
int SplitEdgeAt(MNMesh& mesh, int edge, float t);
// Splits face `face` between its corners at positions i and j (not neighbours).
int SplitFaceAt(MNMesh& mesh, int face, int i, int j);
bool JoinFacesAt(MNMesh& mesh, int edge);
bool JoinEdgesAt(MNMesh& mesh, int vertex);

}  // namespace tarvex::host::poly
