// Validity checks of the mesh invariants, used by tests after every operation.
#pragma once

#include <string>

class MNMesh;
class Mesh;

// Empty when every invariant of the poly mesh holds (see platform/poly_mesh.h): counts
// match the arrays; face corner and edge lists have deg entries, valid indices, no
// repeated corner, and edge k joins corners k and k+1; each edge's v1/v2/f1/f2 agree with
// its faces (f1 a live face, v1->v2 in f1, f1 < f2, v2->v1 in f2); each vertex's vedg/vfac
// hold exactly its edges and faces, in rotational order; map channels in use have one map
// face per face with matching degree and map-vertex indices in range. Otherwise a
// description of the first broken invariant.
// With `allowDead` false (the default), any dead element is itself a fault (meshes are
// compacted after every operation); with it true, dead elements are skipped.
std::string CheckMesh(const MNMesh& mesh, bool allowDead = false);

// Empty when the triangle mesh is consistent: counts match, corners and map corners in
// range, map channels in use have one map face per face.
std::string CheckMesh(const Mesh& mesh);
