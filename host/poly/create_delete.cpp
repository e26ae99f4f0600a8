// Divide edge, create vertex and face, delete faces / vertices / edges, remove isolated
// vertices.
#include <cmath>
#include <vector>

#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

namespace {

// The edge joining a and b, from a's edge list (valid inside a session), or -1.
int EdgeBetween(const MNMesh& m, int a, int b) {
    for (int e : m.vedg[size_t(a)])
        if (m.e[size_t(e)].OtherVert(a) == b) return e;
    return -1;
}

// A map vertex for corner v of a new face: the one the face across a reused edge has at v,
// else the one v's first face has, else a new one at the origin.
int MapVertexFor(MapEdit& me, const MNMesh& m, int v, int acrossIn, int acrossOut) {
    const MNMap& map = me.map;
    for (int g : {acrossOut, acrossIn}) {
        if (g < 0) continue;
        const int k = m.f[size_t(g)].VertIndex(v);
        if (k >= 0) return map.f[size_t(g)].tv[k];
    }
    for (int g : m.vfac[size_t(v)]) {
        const int k = m.f[size_t(g)].VertIndex(v);
        if (k >= 0) return map.f[size_t(g)].tv[k];
    }
    return me.NewVert(Point3());
}

void KillEdgelessIf(MeshEdit& ed, bool deleteIsolatedVerts) {
    if (deleteIsolatedVerts) ed.KillEdgelessTouched();
}

}  // namespace

int DivideEdge(MNMesh& mesh, int edge, float fraction, bool select) {
    // A point beyond the edge's ends would fold it back over its neighbours.
    if (std::isnan(fraction)) fraction = 0.5f;
    fraction = std::fmin(1.0f, std::fmax(0.0f, fraction));
    if (!CanSplitEdge(mesh, edge, fraction)) return -1;
    MeshEdit ed(mesh);
    ed.Reserve(1, 1, 0);
    const int v = SplitEdge(ed, edge, fraction);
    if (select) ed.Vert(v).SetFlag(MN_SEL);
    ed.Finish();
    return v;
}

int CreateVertex(MNMesh& mesh, Point3 p, bool select) {
    MeshEdit ed(mesh);
    const int v = ed.AddVert(p, select ? MN_SEL : 0);
    ed.Finish();
    return v;
}

int CreateFace(MNMesh& mesh, const int* corners, int count, bool select) {
    if (!corners || count < 3) return -1;
    // Repeated neighbours (a corner given twice in a row, or the last equal to the first)
    // count once; any other repeat cannot make a face.
    IntList vtx;
    for (int k = 0; k < count; ++k) {
        const int v = corners[k];
        if (!VertLive(mesh, v)) return -1;
        if (vtx.empty() || vtx.back() != v) vtx.push_back(v);
    }
    while (vtx.size() > 1 && vtx.back() == vtx[0]) vtx.pop_back();
    const int d = vtx.size();
    if (d < 3) return -1;
    for (int k = 0; k < d; ++k)
        for (int j = k + 1; j < d; ++j)
            if (vtx[k] == vtx[j]) return -1;

    // Each side either reuses an edge that has one face running it the other way, or is new.
    IntList edg;
    edg.resize(d);
    for (int k = 0; k < d; ++k) {
        const int a = vtx[k], b = vtx[(k + 1) % d];
        const int e = EdgeBetween(mesh, a, b);
        if (e >= 0) {
            const MNEdge& edge = mesh.e[size_t(e)];
            if (edge.f2 >= 0 || edge.v1 == a) return -1;
        }
        edg[k] = e;
    }

    MeshEdit ed(mesh);
    const int f = ed.AddFace(vtx, edg, -1);
    if (select) ed.Face(f).SetFlag(MN_SEL);
    ed.ForEachMapEdit([&](MapEdit& me) {
        for (int k = 0; k < d; ++k) {
            const int in = edg[(k + d - 1) % d], out = edg[k];
            const int t = MapVertexFor(me, mesh, vtx[k], in >= 0 ? mesh.e[size_t(in)].f1 : -1,
                                       out >= 0 ? mesh.e[size_t(out)].f1 : -1);
            me.F(f).tv[k] = t;
        }
    });
    for (int k = 0; k < d; ++k) {
        const int a = vtx[k], b = vtx[(k + 1) % d];
        if (edg[k] >= 0) {
            ed.Edge(edg[k]).f2 = f;
            ed.TouchVert(a);
            ed.TouchVert(b);
        } else {
            const int e = ed.AddEdge(a, b, f, -1);
            ed.Face(f).edg[k] = e;
        }
    }
    ed.Finish();
    return f;
}

void DeleteFaces(MNMesh& mesh, const BitArray& faces, bool deleteIsolatedVerts) {
    MeshEdit ed(mesh);
    faces.ForEachSet([&](int f) {
        if (FaceLive(mesh, f)) ed.KillFace(f);
    });
    KillEdgelessIf(ed, deleteIsolatedVerts);
    ed.Finish();
}

void DeleteVertices(MNMesh& mesh, const BitArray& vertices, bool deleteIsolatedVerts) {
    MeshEdit ed(mesh);
    std::vector<int> doomed;
    vertices.ForEachSet([&](int v) {
        if (!VertLive(mesh, v)) return;
        doomed.push_back(v);
        for (int f : ed.FacesAround(v))
            if (!mesh.f[size_t(f)].GetFlag(MN_DEAD)) ed.KillFace(f);
    });
    // Their faces gone, the vertices have no edges left.
    for (int v : doomed) ed.KillVert(v);
    KillEdgelessIf(ed, deleteIsolatedVerts);
    ed.Finish();
}

void DeleteEdges(MNMesh& mesh, const BitArray& edges, bool deleteIsolatedVerts) {
    MeshEdit ed(mesh);
    edges.ForEachSet([&](int e) {
        if (!EdgeLive(mesh, e)) return;
        const MNEdge edge = mesh.e[size_t(e)];
        for (int f : {edge.f1, edge.f2})
            if (f >= 0 && !mesh.f[size_t(f)].GetFlag(MN_DEAD)) ed.KillFace(f);
    });
    KillEdgelessIf(ed, deleteIsolatedVerts);
    ed.Finish();
}

void RemoveIsolatedVertices(MNMesh& mesh) {
    MeshEdit ed(mesh);
    for (int v = 0; v < mesh.numv; ++v)
        if (CanKillVert(mesh, v)) ed.KillVert(v);
    ed.Finish();
}

}  // namespace tarvex::host::poly
