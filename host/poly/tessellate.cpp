// Tessellate by face and by edge.
#include <algorithm>
#include <vector>

#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

// By face: each selected face becomes a fan of triangles about a new vertex at the average of
// its corners. By edge: every edge of the selected faces is split at its middle (so unselected
// neighbours gain that corner), then each selected n-gon becomes n quads about its centre,
// one per original corner. New vertices: edge middles in edge order, then centres in face
// order. Each face keeps its index for the piece at its first corner; all pieces are selected.
void Tessellate(MNMesh& mesh, const BitArray& faces, TessellateMode mode) {
    std::vector<int> chosen;
    faces.ForEachSet([&](int f) {
        if (FaceLive(mesh, f)) chosen.push_back(f);
    });
    if (chosen.empty()) return;
    MeshEdit ed(mesh);
    int corners = 0;
    for (int f : chosen) corners += mesh.f[size_t(f)].deg;
    const int faceCount = int(chosen.size());
    if (mode == TessellateMode::ByEdge) {
        std::vector<int> edges;
        edges.reserve(size_t(corners));
        for (int f : chosen)
            for (int e : mesh.f[size_t(f)].edg) edges.push_back(e);
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        const int splits = int(edges.size());
        ed.Reserve(splits + faceCount, splits + corners, corners - faceCount);
        for (int e : edges) SplitEdge(ed, e, 0.5f);
    } else {
        ed.Reserve(faceCount, corners, corners - faceCount);
    }
    for (int f : chosen) {
        ed.Face(f).SetFlag(MN_SEL);
        PokeFace(ed, f, mode == TessellateMode::ByEdge);
    }
    ed.Finish();
}

}  // namespace tarvex::host::poly
