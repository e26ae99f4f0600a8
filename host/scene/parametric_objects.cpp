// Parametric objects and the numbering of their meshes.
//
// How each object numbers its vertices and faces (all indices zero-based here; scripts see
// them one-based). Every face lists its corners counter-clockwise seen from outside. Edges are
// numbered by the mesh in order of first appearance, walking the faces in order and each
// face's corners in order. Map channel 1 holds texture coordinates (u, v, 0); its map
// vertices are numbered in order of first use by the faces in the same walk, and a map vertex
// is shared by the faces that meet at it except across the seams named below. Segment and
// side counts below their minimum are raised to it (segments 1, sides 3, sphere segments 4).
//
// Plane (length along y, width along x; centred on the origin in z = 0, facing +z)
//   ws = widthsegs, ls = lengthsegs. Vertex (i, j), 0 <= i <= ws, 0 <= j <= ls, is number
//   j * (ws + 1) + i at x = -width/2 + width * i/ws, y = -length/2 + length * j/ls.
//   Face (i, j) is number j * ws + i with corners (i, j), (i+1, j), (i+1, j+1), (i, j+1).
//   Map: (i/ws, j/ls), one map vertex per vertex with the same number.
//
// Box (width along x, length along y, centred on the origin in x and y; height along +z
// from z = 0)
//   ws, ls, hs segments. The lattice point (i, j, k) lies at x = -width/2 + width * i/ws,
//   y = -length/2 + length * j/ls, z = height * k/hs; the vertices are the lattice points on
//   the surface, numbered in the order of increasing k, then j, then i (bottom to top, -y to
//   +y, -x to +x). A 1 x 1 x 1 box: 0..3 the bottom corners (-x-y, +x-y, -x+y, +x+y),
//   4..7 the same at the top.
//   Faces, side by side: bottom (-z; ws * ls, row j then column i, corners (i,j) (i,j+1)
//   (i+1,j+1) (i+1,j)), top (+z; same order, corners (i,j) (i+1,j) (i+1,j+1) (i,j+1)),
//   front (-y; row k then column i), right (+x; row k then column j), back (+y; row k then
//   column i from +x to -x), left (-x; row k then column j from +y to -y). Each side is one
//   smoothing group. Map: each side has its own grid (column/columns, row/rows), so every
//   box edge is a map seam.
//
// Cylinder (radius, height along +z from z = 0, n = sides, hs = heightsegs, cs = capsegs)
//   Angle step a_i = 2 pi i / n from +x, counter-clockwise seen from +z. Vertices: the bottom
//   cap rings m = 1..cs (radius * m/cs, z = 0; ring cs is the rim) with number (m-1)*n + i;
//   then the side rings l = 1..hs-1 (z = height * l/hs), number cs*n + (l-1)*n + i; then the
//   top cap rings m = 1..cs (z = height), number (cs + hs - 1)*n + (m-1)*n + i.
//   Faces: the bottom cap (its inner n-gon, corners ring 1 at i = 0, n-1, ..., 1, then the
//   quad rings from the inside out, each in angle order), the top cap (inner n-gon in angle
//   order, then the quad rings), then the sides band by band from the bottom, each band in
//   angle order with corners (l, i) (l, i+1) (l+1, i+1) (l+1, i). Caps and sides are separate
//   smoothing groups. Map: the sides (i/n, l/hs) with a seam at angle 0 (u = 0 and u = 1);
//   each cap a planar projection (0.5 + 0.5 x/radius, 0.5 + 0.5 y/radius), seamed to the sides.
//
// Sphere (radius, centred on the origin, s = segs around, b = segs/2 bands pole to pole)
//   Vertex 0 is the north pole (0, 0, radius); ring r = 1..b-1 at polar angle pi r/b has
//   numbers 1 + (r-1)*s + i at angle a_i = 2 pi i/s from +x; the last vertex is the south
//   pole. Faces: the north fan of triangles (pole, ring 1 at i, ring 1 at i+1), the quad bands
//   from north to south (corners (r, i) (r+1, i) (r+1, i+1) (r, i+1)), then the south fan
//   (ring b-1 at i, pole, ring b-1 at i+1); each group in angle order. One smoothing group.
//   Map: (i/s, 1 - r/b) with a seam at angle 0; each pole triangle has its own pole map
//   vertex at u = (i + 0.5)/s.
//
// Torus (radius1 from the centre to the tube's centre, radius2 the tube's radius, centred on
// the origin around z; S = segs around the centre, T = sides around the tube)
//   Vertex (i, j) is number i*T + j: major angle 2 pi i/S from +x (counter-clockwise seen
//   from +z), tube angle 2 pi j/T starting at the outer equator and rising towards +z.
//   Face (i, j) is number i*T + j with corners (i, j) (i+1, j) (i+1, j+1) (i, j+1), indices
//   wrapping. One smoothing group. Map: (i/S, j/T) with seams at i = 0 and j = 0.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "host/poly/array_growth.h"
#include "host/scene/scene.h"

namespace tarvex::host {

namespace {

// Builds the face list with map channel 1, giving map vertices numbers in order of first use.
class PrimitiveBuilder {
  public:
    using UVKey = std::tuple<int, int, int>;  // (patch, a, b): equal keys share a map vertex

    int AddVert(Point3 p) {
        in_.verts.push_back(p);
        return static_cast<int>(in_.verts.size()) - 1;
    }
    // Gives a map vertex its number now (before any face uses it).
    void AddUV(UVKey key, Point3 uv) {
        if (uvIndex_.try_emplace(key, static_cast<int>(uv_.verts.size())).second)
            uv_.verts.push_back(uv);
    }

    struct Corner {
        int vert;
        UVKey uvKey;
        Point3 uv;
    };
    void AddFace(const std::vector<Corner>& corners, DWORD smGroup) {
        in_.faceDegrees.push_back(static_cast<int>(corners.size()));
        for (const Corner& c : corners) {
            in_.corners.push_back(c.vert);
            auto [it, added] = uvIndex_.try_emplace(c.uvKey, static_cast<int>(uv_.verts.size()));
            if (added) uv_.verts.push_back(c.uv);
            uv_.corners.push_back(it->second);
        }
        in_.smGroups.push_back(smGroup);
    }
    MNMesh Finish() {
        uv_.channel = 1;
        in_.maps.push_back(std::move(uv_));
        return MNMesh::FromInput(in_);
    }

  private:
    MNMeshInput in_;
    MNMapInput uv_;
    std::map<UVKey, int> uvIndex_;
};

Point3 P(float x, float y, float z) {
    return Point3(x, y, z);
}
float Ratio(int a, int b) {
    return static_cast<float>(a) / static_cast<float>(b);
}
float Angle(int i, int n) {
    return 2.0f * PI * Ratio(i, n);
}

// The plane's mesh, written straight into the mesh arrays. Its numbering (above) fixes
// everything MNMesh::Build would derive from its faces, from (i, j) alone: face (i, j)
// brings in, in order, its bottom edge (row 0 only), its right and top edges and its left
// edge (column 0 only), each running from the corner it leaves in that face; the vertex
// lists are Build's walk around each vertex, over the at most four corners there. So every
// element is computed on its own and the passes run in parallel, with no corner lists to
// sort through and no scratch beyond the mesh itself. The result is the mesh Build makes
// from the same face list, bit for bit (the tests compare the two).
class PlaneLattice {
  public:
    PlaneLattice(int ws, int ls) : ws_(ws), ls_(ls) {}

    int Vert(int i, int j) const { return j * (ws_ + 1) + i; }
    int Face(int i, int j) const { return j * ws_ + i; }
    int EdgeCount() const { return 3 * ws_ + 1 + (ls_ - 1) * (2 * ws_ + 1); }
    // Face (i, j)'s corners and edges, k = 0..3 from (i, j) counter-clockwise.
    int Corner(int i, int j, int k) const { return Vert(i + (k == 1 || k == 2), j + (k >= 2)); }
    int EdgeAt(int i, int j, int k) const {
        switch (k) {
            case 0:
                return j == 0 ? FirstEdge(i, 0) : Top(i, j - 1);
            case 1:
                return Right(i, j);
            case 2:
                return Top(i, j);
            default:
                return i == 0 ? FirstEdge(0, j) + (j == 0) + 2 : Right(i - 1, j);
        }
    }
    // The edges face (i, j) brings in, with the corner each leaves there.
    template <class Fn>
    void ForEachNewEdge(int i, int j, Fn&& fn) const {
        int e = FirstEdge(i, j);
        if (j == 0) fn(e++, 0);
        fn(e++, 1);
        fn(e++, 2);
        if (i == 0) fn(e, 3);
    }
    // The face across side k of face (i, j), or -1 at the border.
    int Across(int i, int j, int k) const {
        switch (k) {
            case 0:
                return j > 0 ? Face(i, j - 1) : -1;
            case 1:
                return i + 1 < ws_ ? Face(i + 1, j) : -1;
            case 2:
                return j + 1 < ls_ ? Face(i, j + 1) : -1;
            default:
                return i > 0 ? Face(i - 1, j) : -1;
        }
    }
    // vedg and vfac of vertex (i, j), as Build's walk makes them: half-edge 4 f + k leaves
    // corner k of face f; walks start at each corner whose leaving edge is a border, then at
    // the first corner not reached, corners taken in ascending half-edge order.
    void VertexLists(int i, int j, IntList& vedg, IntList& vfac) const {
        // Listed in ascending order: face (i-1, j-1) < (i, j-1) < (i-1, j) < (i, j), where
        // (i, j-1) and (i-1, j) both exist only for two or more columns.
        int corners[4], n = 0;
        if (i > 0 && j > 0) corners[n++] = 4 * Face(i - 1, j - 1) + 2;
        if (i < ws_ && j > 0) corners[n++] = 4 * Face(i, j - 1) + 3;
        if (i > 0 && j < ls_) corners[n++] = 4 * Face(i - 1, j) + 1;
        if (i < ws_ && j < ls_) corners[n++] = 4 * Face(i, j);
        bool visited[4] = {false, false, false, false};
        int edges[5], faces[4], ne = 0, nf = 0;
        auto walk = [&](int at) {
            const int start = corners[at];
            for (int c = start;;) {
                visited[at] = true;
                edges[ne++] = EdgeOfHalf(c);
                faces[nf++] = c >> 2;
                const int entering = (c & ~3) | ((c + 3) & 3);
                const int next = Twin(entering);
                if (next < 0) {
                    edges[ne++] = EdgeOfHalf(entering);
                    return;
                }
                if (next == start) return;
                at = int(std::find(corners, corners + n, next) - corners);
                if (visited[at]) return;
                c = next;
            }
        };
        for (int a = 0; a < n; ++a)
            if (Twin(corners[a]) < 0 && !visited[a]) walk(a);
        for (int a = 0; a < n; ++a)
            if (!visited[a]) walk(a);
        vedg.assign(edges, ne);
        vfac.assign(faces, nf);
    }

  private:
    int FirstEdge(int i, int j) const {
        const int row = j == 0 ? 0 : 3 * ws_ + 1 + (j - 1) * (2 * ws_ + 1);
        return row + (i == 0 ? 0 : i * (2 + (j == 0)) + 1);
    }
    int Right(int i, int j) const { return FirstEdge(i, j) + (j == 0); }
    int Top(int i, int j) const { return FirstEdge(i, j) + (j == 0) + 1; }
    int EdgeOfHalf(int h) const { return EdgeAt((h >> 2) % ws_, (h >> 2) / ws_, h & 3); }
    int Twin(int h) const {
        const int f = h >> 2, k = h & 3;
        const int across = Across(f % ws_, f / ws_, k);
        return across < 0 ? -1 : 4 * across + ((k + 2) & 3);
    }

    int ws_, ls_;
};

// Runs body(j) for every row j in [0, rows), in parallel: each row writes only its own
// elements.
template <class Body>
void ForEachRow(int rows, Body&& body) {
    tbb::parallel_for(tbb::blocked_range<int>(0, rows, 8), [&](const tbb::blocked_range<int>& r) {
        for (int j = r.begin(); j < r.end(); ++j) body(j);
    });
}

// Sizes a mesh array that is about to be filled, with a large array's room to grow beyond it
// (see platform/mesh_array.h); the pages to be filled are faulted in on several threads
// first, the room is left untouched.
template <class T>
void Size(std::vector<T>& items, size_t n) {
    items.reserve(CapacityWithRoom<T>(n));
    if (n * sizeof(T) >= poly::kLargeArrayBytes) poly::PrefaultPages(items.data(), n * sizeof(T));
    items.resize(n);
}

MNMesh BuildPlane(const ParametricParams& p) {
    const int ws = std::max(1, p.widthSegs), ls = std::max(1, p.lengthSegs);
    const PlaneLattice lattice(ws, ls);
    MNMesh m;
    MNMap& map = m.InitMap(1);  // empty yet: in use, filled below
    m.numv = map.numv = (ws + 1) * (ls + 1);
    m.numf = map.numf = ws * ls;
    m.nume = lattice.EdgeCount();
    Size(m.v, size_t(m.numv));
    Size(m.vedg, size_t(m.numv));
    Size(m.vfac, size_t(m.numv));
    Size(m.f, size_t(m.numf));
    Size(m.e, size_t(m.nume));
    Size(map.v, size_t(m.numv));
    Size(map.f, size_t(m.numf));
    ForEachRow(ls + 1, [&](int j) {
        for (int i = 0; i <= ws; ++i) {
            const int v = lattice.Vert(i, j);
            m.v[size_t(v)].p = P(-p.width / 2 + p.width * Ratio(i, ws),
                                 -p.length / 2 + p.length * Ratio(j, ls), 0);
            map.v[size_t(v)] = P(Ratio(i, ws), Ratio(j, ls), 0);
            lattice.VertexLists(i, j, m.vedg[size_t(v)], m.vfac[size_t(v)]);
        }
    });
    ForEachRow(ls, [&](int j) {
        for (int i = 0; i < ws; ++i) {
            const int f = lattice.Face(i, j);
            int corners[4], edges[4];
            for (int k = 0; k < 4; ++k) {
                corners[k] = lattice.Corner(i, j, k);
                edges[k] = lattice.EdgeAt(i, j, k);
            }
            MNFace& face = m.f[size_t(f)];
            face.deg = 4;
            face.smGroup = 1;
            face.vtx.assign(corners, 4);
            face.edg.assign(edges, 4);
            map.f[size_t(f)].MakePoly(4, corners);
            lattice.ForEachNewEdge(i, j, [&](int e, int k) {
                MNEdge& edge = m.e[size_t(e)];
                edge.v1 = corners[k];
                edge.v2 = corners[(k + 1) & 3];
                edge.f1 = f;
                edge.f2 = lattice.Across(i, j, k);
            });
        }
    });
    return m;
}

MNMesh BuildBox(const ParametricParams& p) {
    const int ws = std::max(1, p.widthSegs), ls = std::max(1, p.lengthSegs),
              hs = std::max(1, p.heightSegs);
    PrimitiveBuilder b;
    // Surface lattice points numbered by (k, j, i).
    std::vector<int> index(static_cast<size_t>(ws + 1) * (ls + 1) * (hs + 1), -1);
    auto at = [&](int i, int j, int k) -> int& {
        return index[(static_cast<size_t>(k) * (ls + 1) + j) * (ws + 1) + i];
    };
    for (int k = 0; k <= hs; ++k)
        for (int j = 0; j <= ls; ++j)
            for (int i = 0; i <= ws; ++i) {
                bool surface = i == 0 || i == ws || j == 0 || j == ls || k == 0 || k == hs;
                if (!surface) continue;
                at(i, j, k) =
                    b.AddVert(P(-p.width / 2 + p.width * Ratio(i, ws),
                                -p.length / 2 + p.length * Ratio(j, ls), p.height * Ratio(k, hs)));
            }
    // One side: `point(c, r)` gives the lattice point of column c, row r of that side.
    int side = 0;
    auto addSide = [&](int cols, int rows, auto point, bool flip) {
        const DWORD group = 1u << side;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                auto corner = [&](int cc, int rr) {
                    auto [i, j, k] = point(cc, rr);
                    return PrimitiveBuilder::Corner{
                        at(i, j, k), {side, cc, rr}, P(Ratio(cc, cols), Ratio(rr, rows), 0)};
                };
                if (flip)
                    b.AddFace(
                        {corner(c, r), corner(c, r + 1), corner(c + 1, r + 1), corner(c + 1, r)},
                        group);
                else
                    b.AddFace(
                        {corner(c, r), corner(c + 1, r), corner(c + 1, r + 1), corner(c, r + 1)},
                        group);
            }
        ++side;
    };
    using P3 = std::tuple<int, int, int>;
    addSide(
        ws, ls,
        [&](int c, int r) {
            return P3{c, r, 0};
        },
        true);  // bottom
    addSide(
        ws, ls,
        [&](int c, int r) {
            return P3{c, r, hs};
        },
        false);  // top
    addSide(
        ws, hs,
        [&](int c, int r) {
            return P3{c, 0, r};
        },
        false);  // front
    addSide(
        ls, hs,
        [&](int c, int r) {
            return P3{ws, c, r};
        },
        false);  // right
    addSide(
        ws, hs,
        [&](int c, int r) {
            return P3{ws - c, ls, r};
        },
        false);  // back
    addSide(
        ls, hs,
        [&](int c, int r) {
            return P3{0, ls - c, r};
        },
        false);  // left
    return b.Finish();
}

MNMesh BuildCylinder(const ParametricParams& p) {
    const int n = std::max(3, p.sides), hs = std::max(1, p.heightSegs), cs = std::max(1, p.capSegs);
    PrimitiveBuilder b;
    auto ringPoint = [&](float radius, int i, float z) {
        float a = Angle(i, n);
        return Point3(radius * std::cos(a), radius * std::sin(a), z);
    };
    for (int m = 1; m <= cs; ++m)
        for (int i = 0; i < n; ++i) b.AddVert(ringPoint(p.radius * Ratio(m, cs), i, 0));
    for (int l = 1; l < hs; ++l)
        for (int i = 0; i < n; ++i) b.AddVert(ringPoint(p.radius, i, p.height * Ratio(l, hs)));
    for (int m = 1; m <= cs; ++m)
        for (int i = 0; i < n; ++i) b.AddVert(ringPoint(p.radius * Ratio(m, cs), i, p.height));

    auto wrap = [&](int i) { return ((i % n) + n) % n; };
    auto bottomVert = [&](int m, int i) { return (m - 1) * n + wrap(i); };
    auto topVert = [&](int m, int i) { return (cs + hs - 1) * n + (m - 1) * n + wrap(i); };
    auto sideVert = [&](int l, int i) {
        if (l == 0) return bottomVert(cs, i);
        if (l == hs) return topVert(cs, i);
        return cs * n + (l - 1) * n + wrap(i);
    };
    // Caps: patch 1 bottom, 2 top; planar map coordinates.
    auto capCorner = [&](int patch, int m, int i) {
        int v = patch == 1 ? bottomVert(m, i) : topVert(m, i);
        float r = Ratio(m, cs), a = Angle(wrap(i), n);
        return PrimitiveBuilder::Corner{
            v,
            {patch, m, wrap(i)},
            P(0.5f + 0.5f * r * std::cos(a), 0.5f + 0.5f * r * std::sin(a), 0)};
    };
    for (int patch = 1; patch <= 2; ++patch) {
        const bool bottom = patch == 1;
        std::vector<PrimitiveBuilder::Corner> inner;
        for (int c = 0; c < n; ++c) inner.push_back(capCorner(patch, 1, bottom ? -c : c));
        b.AddFace(inner, 2);
        for (int m = 1; m < cs; ++m)
            for (int i = 0; i < n; ++i) {
                if (bottom)
                    b.AddFace({capCorner(patch, m, i), capCorner(patch, m, i + 1),
                               capCorner(patch, m + 1, i + 1), capCorner(patch, m + 1, i)},
                              2);
                else
                    b.AddFace({capCorner(patch, m, i), capCorner(patch, m + 1, i),
                               capCorner(patch, m + 1, i + 1), capCorner(patch, m, i + 1)},
                              2);
            }
    }
    auto sideCorner = [&](int l, int i) {
        return PrimitiveBuilder::Corner{sideVert(l, i), {0, i, l}, P(Ratio(i, n), Ratio(l, hs), 0)};
    };
    for (int l = 0; l < hs; ++l)
        for (int i = 0; i < n; ++i)
            b.AddFace({sideCorner(l, i), sideCorner(l, i + 1), sideCorner(l + 1, i + 1),
                       sideCorner(l + 1, i)},
                      1);
    return b.Finish();
}

MNMesh BuildSphere(const ParametricParams& p) {
    const int s = std::max(4, p.segs), bands = std::max(2, s / 2);
    PrimitiveBuilder b;
    b.AddVert(P(0, 0, p.radius));
    for (int r = 1; r < bands; ++r) {
        float polar = PI * Ratio(r, bands);
        for (int i = 0; i < s; ++i) {
            float a = Angle(i, s);
            b.AddVert(P(p.radius * std::sin(polar) * std::cos(a),
                        p.radius * std::sin(polar) * std::sin(a), p.radius * std::cos(polar)));
        }
    }
    const int south = b.AddVert(P(0, 0, -p.radius));
    auto ring = [&](int r, int i) {
        return PrimitiveBuilder::Corner{
            1 + (r - 1) * s + (i % s), {0, i, r}, P(Ratio(i, s), 1 - Ratio(r, bands), 0)};
    };
    auto pole = [&](int vert, int i, float v) {
        return PrimitiveBuilder::Corner{
            vert,
            {vert == 0 ? 1 : 2, i, 0},
            P((static_cast<float>(i) + 0.5f) / static_cast<float>(s), v, 0)};
    };
    for (int i = 0; i < s; ++i) b.AddFace({pole(0, i, 1), ring(1, i), ring(1, i + 1)}, 1);
    for (int r = 1; r < bands - 1; ++r)
        for (int i = 0; i < s; ++i)
            b.AddFace({ring(r, i), ring(r + 1, i), ring(r + 1, i + 1), ring(r, i + 1)}, 1);
    for (int i = 0; i < s; ++i)
        b.AddFace({ring(bands - 1, i), pole(south, i, 0), ring(bands - 1, i + 1)}, 1);
    return b.Finish();
}

MNMesh BuildTorus(const ParametricParams& p) {
    const int S = std::max(3, p.segs), T = std::max(3, p.sides);
    PrimitiveBuilder b;
    for (int i = 0; i < S; ++i) {
        float major = Angle(i, S);
        for (int j = 0; j < T; ++j) {
            float tube = Angle(j, T);
            float reach = p.radius1 + p.radius2 * std::cos(tube);
            b.AddVert(
                P(reach * std::cos(major), reach * std::sin(major), p.radius2 * std::sin(tube)));
        }
    }
    auto corner = [&](int i, int j) {
        return PrimitiveBuilder::Corner{
            (i % S) * T + (j % T), {0, i, j}, P(Ratio(i, S), Ratio(j, T), 0)};
    };
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < T; ++j)
            b.AddFace({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)}, 1);
    return b.Finish();
}

}  // namespace

ParametricObject::ParametricObject(ParametricKind kind, ParametricParams params)
    : kind_(kind), params_(params) {}

Class_ID ParametricObject::ClassID() const {
    // Our own class ids for the parametric primitives.
    return Class_ID{0x7a500000u + static_cast<std::uint32_t>(kind_), 0x7a5};
}

const char* ParametricKindName(ParametricKind kind) {
    switch (kind) {
        case ParametricKind::Plane:
            return "Plane";
        case ParametricKind::Box:
            return "Box";
        case ParametricKind::Cylinder:
            return "Cylinder";
        case ParametricKind::Sphere:
            return "Sphere";
        case ParametricKind::Torus:
            return "Torus";
    }
    return "Primitive";
}

std::string ParametricObject::ClassName() const {
    return ParametricKindName(kind_);
}

std::uint64_t ParametricObject::Revision() const {
    if (revision_ == 0 || !(params_ == revisedParams_)) {
        revisedParams_ = params_;
        revision_ = NewMeshRevision();
    }
    return revision_;
}

MNMesh ParametricObject::BuildMesh() const {
    switch (kind_) {
        case ParametricKind::Plane:
            return BuildPlane(params_);
        case ParametricKind::Box:
            return BuildBox(params_);
        case ParametricKind::Cylinder:
            return BuildCylinder(params_);
        case ParametricKind::Sphere:
            return BuildSphere(params_);
        case ParametricKind::Torus:
            return BuildTorus(params_);
    }
    return MNMesh();
}

}  // namespace tarvex::host
