// Random meshes for checking the selection tools against plain reference definitions.
//
// Positions are jittered in coarse steps, so that many lengths, areas and normals coincide
// exactly or fall just inside or outside the tools' tolerances, and some quads are cut into
// triangles, so that valences and degrees vary.
#pragma once

#include <random>
#include <vector>

#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

namespace seltest {

// An nx x ny grid (numbering of fixtures::MakeGrid for the vertices) with jittered corners
// and about one quad in four cut along a diagonal.
inline MNMesh RandomGridMesh(int nx, int ny, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-2, 2);
    std::uniform_int_distribution<int> quarter(0, 3);
    MNMeshInput in;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            in.verts.emplace_back(float(i) + 0.05f * float(step(rng)),
                                  float(j) + 0.05f * float(step(rng)), 0.1f * float(step(rng)));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = fixtures::GridVert(nx, i, j), b = fixtures::GridVert(nx, i + 1, j);
            const int c = fixtures::GridVert(nx, i + 1, j + 1),
                      d = fixtures::GridVert(nx, i, j + 1);
            switch (quarter(rng)) {
                case 0:
                    in.AddFace({a, b, c});
                    in.AddFace({a, c, d});
                    break;
                default:
                    in.AddFace({a, b, c, d});
                    break;
            }
        }
    return MNMesh::FromInput(in);
}

// A grid over x in [-n, n] mirrored about x = 0: vertex (i, j) and (-i, j) are mirror
// images, exactly, except for a few vertices pushed off by 0.0004 (still within the mirror
// tolerance of 0.001) or by 0.003 (beyond it). Some quad pairs are cut into triangles on
// both sides.
inline MNMesh RandomSymmetricMesh(int n, int ny, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-2, 2);
    std::uniform_int_distribution<int> tenth(0, 9);
    const int nx = 2 * n;
    std::vector<Point3> half(size_t(n + 1) * size_t(ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= n; ++i)
            half[size_t(j * (n + 1) + i)] = {i == 0 ? 0.0f : float(i) + 0.1f * float(step(rng)),
                                             float(j) + 0.1f * float(step(rng)),
                                             0.2f * float(step(rng))};
    MNMeshInput in;
    for (int j = 0; j <= ny; ++j)
        for (int i = -n; i <= n; ++i) {
            Point3 p = half[size_t(j * (n + 1) + (i < 0 ? -i : i))];
            if (i < 0) p.x = -p.x;
            const int roll = tenth(rng);
            if (roll == 0) p.y += 0.0004f;
            if (roll == 1) p.z += 0.003f;
            in.verts.push_back(p);
        }
    std::vector<bool> cut(size_t(n) * size_t(ny));
    for (size_t k = 0; k < cut.size(); ++k) cut[k] = tenth(rng) < 3;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = fixtures::GridVert(nx, i, j), b = fixtures::GridVert(nx, i + 1, j);
            const int c = fixtures::GridVert(nx, i + 1, j + 1),
                      d = fixtures::GridVert(nx, i, j + 1);
            // Cell i on the left mirrors cell nx - 1 - i on the right.
            const int mirrorCell = i < n ? n - 1 - i : i - n;
            if (!cut[size_t(j * n + mirrorCell)]) {
                in.AddFace({a, b, c, d});
            } else if (i < n) {
                in.AddFace({a, b, d});
                in.AddFace({b, c, d});
            } else {
                in.AddFace({a, b, c});
                in.AddFace({a, c, d});
            }
        }
    return MNMesh::FromInput(in);
}

}  // namespace seltest
