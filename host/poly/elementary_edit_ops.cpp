// The elementary edits as standalone operations.
#include "host/poly/face_merger.h"
#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

int SplitEdgeAt(MNMesh& mesh, int edge, float t) {
    if (!CanSplitEdge(mesh, edge, t)) return -1;
    MeshEdit ed(mesh);
    const int v = SplitEdge(ed, edge, t);
    ed.Finish();
    return v;
}

int SplitFaceAt(MNMesh& mesh, int face, int i, int j) {
    // The check wants the lower corner first, so (4, 1) is turned into (1, 4) and cuts alike.
    if (i > j) std::swap(i, j);
    if (!CanSplitFace(mesh, face, i, j)) return -1;
    MeshEdit ed(mesh);
    const int g = SplitFace(ed, face, i, j);
    ed.Finish();
    return g;
}

bool JoinFacesAt(MNMesh& mesh, int edge) {
    MeshEdit ed(mesh);
    FaceMerger merger(ed);
    // Joins gather in the merger and reach the mesh in its Finish, so a refused join leaves
    // nothing written.
    if (!merger.Join(edge)) return false;
    merger.Finish();
    // Corners inside a cancelled run lose their last edge in the merger's Finish, so this must
    // follow it.
    ed.KillEdgelessTouched();
    ed.Finish();
    return true;
}

bool JoinEdgesAt(MNMesh& mesh, int vertex) {
    if (!CanJoinEdges(mesh, vertex)) return false;
    MeshEdit ed(mesh);
    if (!JoinEdges(ed, vertex)) return false;
    ed.Finish();
    return true;
}

}  // namespace tarvex::host::poly
