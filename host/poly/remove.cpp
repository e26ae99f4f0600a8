// Remove edges and remove vertices.
#include <algorithm>
#include <vector>

#include "host/poly/face_merger.h"
#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

// Each selected edge, in index order, joins its two faces (see FaceMerger for the joins that
// are refused: open borders and joins that would leave a face with a hole). Vertices left
// without edges go; a vertex left with two edges stays as a corner of the joined face.
void RemoveEdges(MNMesh& mesh, const BitArray& edges) {
    MeshEdit ed(mesh);
    FaceMerger merger(ed);
    merger.Reserve(edges.NumberSet());
    edges.ForEachSet([&](int e) {
        if (e < mesh.nume) merger.Join(e);
    });
    if (!merger.Finish()) return;
    ed.KillEdgelessTouched();
    ed.Finish();
}

// A vertex with more than two edges is removed with its edges: the faces around it are joined
// into one, in edge-index order as remove edges joins them. An interior vertex is left
// without edges and goes; a border vertex is left with its two border edges, and like every
// selected vertex with two edges it then leaves its face, its two edges becoming one (so the
// joined face's outline runs along the border from one neighbour to the other). A selected
// vertex without edges goes. Joins that remove edges would refuse leave their edges in place.
void RemoveVertices(MNMesh& mesh, const BitArray& vertices) {
    std::vector<int> chosen, spokes;
    vertices.ForEachSet([&](int v) {
        if (!VertLive(mesh, v)) return;
        chosen.push_back(v);
        const IntList& around = mesh.vedg[size_t(v)];
        if (around.size() <= 2) return;
        for (int e : around)
            if (mesh.e[size_t(e)].f2 >= 0) spokes.push_back(e);
    });
    if (chosen.empty()) return;
    std::sort(spokes.begin(), spokes.end());
    spokes.erase(std::unique(spokes.begin(), spokes.end()), spokes.end());

    MeshEdit ed(mesh);
    {
        FaceMerger merger(ed);
        for (int e : spokes) merger.Join(e);
        merger.Finish();
    }
    for (int v : chosen) {
        if (CanKillVert(mesh, v))
            ed.KillVert(v);
        else
            JoinEdges(ed, v);
    }
    ed.KillEdgelessTouched();
    ed.Finish();
}

}  // namespace tarvex::host::poly
