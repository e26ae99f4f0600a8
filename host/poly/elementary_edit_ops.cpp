// The elementary edits as standalone operations.
#include "host/poly/face_merger.h"
#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

int SplitEdgeAt(MNMesh& mesh, int edge, float t) {
    if (!EdgeLive(mesh, edge) || !(t >= 0.0f && t <= 1.0f)) return -1;
    MeshEdit ed(mesh);
    const int v = SplitEdge(ed, edge, t);
    ed.Finish();
    return v;
}

int SplitFaceAt(MNMesh& mesh, int face, int i, int j) {
    if (!FaceLive(mesh, face)) return -1;
    if (i > j) std::swap(i, j);
    const MNFace& f = mesh.f[size_t(face)];
    if (i < 0 || j >= f.deg || j - i < 2 || (i == 0 && j == f.deg - 1)) return -1;
    const int a = f.vtx[i], b = f.vtx[j];
    for (int e : mesh.vedg[size_t(a)])
        if (mesh.e[size_t(e)].OtherVert(a) == b) return -1;
    MeshEdit ed(mesh);
    const int g = SplitFace(ed, face, i, j);
    ed.Finish();
    return g;
}

bool JoinFacesAt(MNMesh& mesh, int edge) {
    MeshEdit ed(mesh);
    FaceMerger merger(ed);
    if (!merger.Join(edge)) return false;
    merger.Finish();
    ed.KillEdgelessTouched();
    ed.Finish();
    return true;
}

bool JoinEdgesAt(MNMesh& mesh, int vertex) {
    if (!VertLive(mesh, vertex)) return false;
    MeshEdit ed(mesh);
    if (!JoinEdges(ed, vertex)) return false;
    ed.Finish();
    return true;
}

}  // namespace tarvex::host::poly
