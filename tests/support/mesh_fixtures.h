// Small meshes built in code, with known numbering, for the tests of every layer.
//
// Every fixture is built through MNMesh::Build, so edges are numbered in order of first
// appearance while walking faces in order and their corners in order. Tests that need a
// particular edge should find it with FindEdgeFromVertToVert rather than rely on a number.
#pragma once

#include <cmath>
#include <vector>

#include "platform/math.h"
#include "platform/poly_mesh.h"

namespace fixtures {

// nx x ny quads in the z = 0 plane, each `cell` wide, normals +z.
// Vertex (i, j), 0 <= i <= nx, 0 <= j <= ny, is number j * (nx + 1) + i at (i, j, 0) * cell.
// Face (i, j), 0 <= i < nx, 0 <= j < ny, is number j * nx + i with corners
// (i, j), (i+1, j), (i+1, j+1), (i, j+1).
// Map channel 1 (UV): one map vertex per vertex, same numbering, at (i / nx, j / ny, 0);
// map faces equal the faces.
// Edges of face 0: 0 = (0,0)-(1,0), 1 = (1,0)-(1,1), 2 = (1,1)-(0,1), 3 = (0,1)-(0,0).
inline int GridVert(int nx, int i, int j) {
    return j * (nx + 1) + i;
}
inline int GridFace(int nx, int i, int j) {
    return j * nx + i;
}

inline MNMeshInput GridInput(int nx, int ny, float cell = 1.0f, bool withUV = true) {
    MNMeshInput in;
    in.verts.reserve(size_t(nx + 1) * size_t(ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) in.verts.emplace_back(float(i) * cell, float(j) * cell, 0.0f);
    in.faceDegrees.assign(size_t(nx) * size_t(ny), 4);
    in.corners.reserve(size_t(nx) * size_t(ny) * 4);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            in.corners.push_back(GridVert(nx, i, j));
            in.corners.push_back(GridVert(nx, i + 1, j));
            in.corners.push_back(GridVert(nx, i + 1, j + 1));
            in.corners.push_back(GridVert(nx, i, j + 1));
        }
    if (withUV) {
        MNMapInput uv;
        uv.channel = 1;
        uv.verts.reserve(in.verts.size());
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                uv.verts.emplace_back(float(i) / float(nx), float(j) / float(ny), 0.0f);
        uv.corners = in.corners;
        in.maps.push_back(std::move(uv));
    }
    return in;
}

inline MNMesh MakeGrid(int nx, int ny, float cell = 1.0f, bool withUV = true) {
    return MNMesh::FromInput(GridInput(nx, ny, cell, withUV));
}

// A row of n quads: the same mesh and numbering as MakeGrid(n, 1): bottom vertices
// 0..n at (i, 0, 0), top vertices n+1..2n+1 at (i, 1, 0); face i = (i, i+1, n+2+i, n+1+i).
inline MNMesh MakeQuadStrip(int n) {
    return MakeGrid(n, 1);
}

// The unit cube [0,1]^3, six quads facing outwards. Vertex number = x + 2y + 4z for the
// corner (x, y, z) with x, y, z in {0, 1}.
// Faces: 0 bottom (z=0) = 0,2,3,1; 1 top (z=1) = 4,5,7,6; 2 front (y=0) = 0,1,5,4;
//        3 back (y=1) = 2,6,7,3; 4 left (x=0) = 0,4,6,2; 5 right (x=1) = 1,3,7,5.
inline MNMesh MakeBox() {
    MNMeshInput in;
    for (int k = 0; k < 8; ++k)
        in.verts.emplace_back(float(k & 1), float((k >> 1) & 1), float(k >> 2));
    in.AddFace({0, 2, 3, 1});
    in.AddFace({4, 5, 7, 6});
    in.AddFace({0, 1, 5, 4});
    in.AddFace({2, 6, 7, 3});
    in.AddFace({0, 4, 6, 2});
    in.AddFace({1, 3, 7, 5});
    return MNMesh::FromInput(in);
}

// Cylinder of radius 1 around the z axis: `segs` bands of `sides` quads, height 1 each.
// Vertex s of ring r (0 <= r <= segs, 0 <= s < sides) is number r * sides + s at
// angle 2*pi*s/sides, height r. Side face (s, r) is number r * sides + s with corners
// (r, s), (r, s+1), (r+1, s+1), (r+1, s) (s+1 taken mod sides).
// When capped: face sides*segs is the bottom n-gon (ring 0 in the order 0, sides-1, ..., 1,
// facing -z) and face sides*segs + 1 the top n-gon (ring segs in order, facing +z).
// Rings around the sides are closed edge loops; uncapped, rings 0 and segs are borders.
inline int CylVert(int sides, int ring, int s) {
    return ring * sides + ((s % sides) + sides) % sides;
}

inline MNMesh MakeCylinder(int sides, int segs, bool capped) {
    MNMeshInput in;
    for (int r = 0; r <= segs; ++r)
        for (int s = 0; s < sides; ++s) {
            double a = 2.0 * 3.14159265358979323846 * s / sides;
            in.verts.emplace_back(std::cos(a), std::sin(a), double(r));
        }
    for (int r = 0; r < segs; ++r)
        for (int s = 0; s < sides; ++s)
            in.AddFace({CylVert(sides, r, s), CylVert(sides, r, s + 1),
                        CylVert(sides, r + 1, s + 1), CylVert(sides, r + 1, s)});
    if (capped) {
        std::vector<int> bottom, top;
        for (int s = 0; s < sides; ++s) bottom.push_back(CylVert(sides, 0, -s));
        for (int s = 0; s < sides; ++s) top.push_back(CylVert(sides, segs, s));
        in.AddFace(bottom);
        in.AddFace(top);
    }
    return MNMesh::FromInput(in);
}

// A closed fan of n triangles around vertex 0 at the origin (a disc, normals +z).
// Rim vertex k (1 <= k <= n) at angle 2*pi*(k-1)/n, radius 1. Face k-1 = (0, k, k % n + 1).
// Vertex 0 is an interior vertex of valence n; the rim is the open border.
inline MNMesh MakeTriangleFan(int n) {
    MNMeshInput in;
    in.verts.emplace_back(0.0f, 0.0f, 0.0f);
    for (int k = 1; k <= n; ++k) {
        double a = 2.0 * 3.14159265358979323846 * (k - 1) / n;
        in.verts.emplace_back(std::cos(a), std::sin(a), 0.0);
    }
    for (int k = 1; k <= n; ++k) in.AddFace({0, k, k % n + 1});
    return MNMesh::FromInput(in);
}

// Two quads side by side (the geometry and numbering of MakeGrid(2, 1)) whose map channel
// 1 is cut along the shared edge 1-4: face 0 uses map vertices 0,1,2,3 and face 1 uses map
// vertices 4,5,6,7 (its own copies), so edge 1-4 is a map seam and no other edge is.
// Map vertex positions: face 0 at (0,0) (0.4,0) (0.4,1) (0,1); face 1 at (0.6,0) (1,0)
// (1,1) (0.6,1).
inline MNMesh MakeSeamStrip() {
    MNMeshInput in = GridInput(2, 1, 1.0f, false);
    MNMapInput uv;
    uv.channel = 1;
    uv.verts = {{0.0f, 0.0f, 0.0f}, {0.4f, 0.0f, 0.0f}, {0.4f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                {0.6f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.6f, 1.0f, 0.0f}};
    uv.corners = {0, 1, 2, 3, 4, 5, 6, 7};
    in.maps.push_back(std::move(uv));
    return MNMesh::FromInput(in);
}

}  // namespace fixtures
