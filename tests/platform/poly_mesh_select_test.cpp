#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

using namespace fixtures;

namespace {

BitArray EdgeSet(const MNMesh& m, std::initializer_list<int> edges) {
    BitArray b(m.nume);
    for (int e : edges) b.Set(e);
    return b;
}

int Edge(const MNMesh& m, int a, int b) {
    int e = m.FindEdgeFromVertToVert(a, b);
    EXPECT_GE(e, 0) << a << "-" << b;
    return e;
}

// The edges joining the given consecutive vertex pairs.
std::set<int> EdgesOf(const MNMesh& m, const std::vector<std::pair<int, int>>& pairs) {
    std::set<int> out;
    for (auto [a, b] : pairs) out.insert(Edge(m, a, b));
    return out;
}

std::set<int> Bits(const BitArray& b) {
    auto v = b.ToIndices();
    return {v.begin(), v.end()};
}

std::set<int> Loop(const MNMesh& m, int e) {
    BitArray s = EdgeSet(m, {e});
    m.SelectEdgeLoop(s);
    return Bits(s);
}

std::set<int> Ring(const MNMesh& m, int e) {
    BitArray s = EdgeSet(m, {e});
    m.SelectEdgeRing(s);
    return Bits(s);
}

std::vector<std::pair<int, int>> GridRow(int nx, int j) {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < nx; ++i) p.push_back({GridVert(nx, i, j), GridVert(nx, i + 1, j)});
    return p;
}

std::vector<std::pair<int, int>> GridColumn(int nx, int ny, int i) {
    std::vector<std::pair<int, int>> p;
    for (int j = 0; j < ny; ++j) p.push_back({GridVert(nx, i, j), GridVert(nx, i, j + 1)});
    return p;
}

TEST(SelectEdgeLoop, CrossesTheWholeGrid) {
    const int nx = 5, ny = 3;
    MNMesh m = MakeGrid(nx, ny);
    // An interior row: straight through the valence-4 vertices, stopping at the border.
    EXPECT_EQ(Loop(m, Edge(m, GridVert(nx, 2, 1), GridVert(nx, 3, 1))), EdgesOf(m, GridRow(nx, 1)));
    // An interior column.
    EXPECT_EQ(Loop(m, Edge(m, GridVert(nx, 2, 1), GridVert(nx, 2, 2))),
              EdgesOf(m, GridColumn(nx, ny, 2)));
    // A border edge follows the border through the valence-3 border vertices to the corners.
    EXPECT_EQ(Loop(m, Edge(m, GridVert(nx, 1, 0), GridVert(nx, 2, 0))), EdgesOf(m, GridRow(nx, 0)));
    EXPECT_EQ(Loop(m, Edge(m, GridVert(nx, 0, 1), GridVert(nx, 0, 2))),
              EdgesOf(m, GridColumn(nx, ny, 0)));
    // The edge entering a border vertex from inside stops there.
    EXPECT_EQ(Loop(m, Edge(m, GridVert(nx, 0, 1), GridVert(nx, 1, 1))).size(), size_t(nx));
}

TEST(SelectEdgeLoop, ClosedLoopsTerminate) {
    // Ring edges of a cylinder: interior rings are closed loops of `sides` edges.
    const int sides = 6;
    MNMesh capped = MakeCylinder(sides, 2, true);
    std::vector<std::pair<int, int>> ring1;
    for (int s = 0; s < sides; ++s)
        ring1.push_back({CylVert(sides, 1, s), CylVert(sides, 1, s + 1)});
    EXPECT_EQ(Loop(capped, Edge(capped, CylVert(sides, 1, 0), CylVert(sides, 1, 1))),
              EdgesOf(capped, ring1));
    // Vertical edges run from cap to cap and stop at the valence-3 cap rims.
    EXPECT_EQ(Loop(capped, Edge(capped, CylVert(sides, 0, 2), CylVert(sides, 1, 2))),
              EdgesOf(capped, {{CylVert(sides, 0, 2), CylVert(sides, 1, 2)},
                               {CylVert(sides, 1, 2), CylVert(sides, 2, 2)}}));
    // A rim edge of the capped cylinder meets interior valence-3 vertices: nothing is added.
    int rim = Edge(capped, CylVert(sides, 0, 0), CylVert(sides, 0, 1));
    EXPECT_EQ(Loop(capped, rim), std::set<int>{rim});

    // Uncapped, the rims are open borders: a closed border loop.
    MNMesh open = MakeCylinder(sides, 2, false);
    std::vector<std::pair<int, int>> ring0;
    for (int s = 0; s < sides; ++s)
        ring0.push_back({CylVert(sides, 0, s), CylVert(sides, 0, s + 1)});
    EXPECT_EQ(Loop(open, Edge(open, CylVert(sides, 0, 3), CylVert(sides, 0, 4))),
              EdgesOf(open, ring0));
}

TEST(SelectEdgeLoop, GoesThroughFourEdgeVerticesOfAnyFaces) {
    // The centre of a fan of four triangles has four edges: the loop goes straight through.
    MNMesh fan4 = MakeTriangleFan(4);
    EXPECT_EQ(Loop(fan4, Edge(fan4, 0, 1)), EdgesOf(fan4, {{0, 1}, {0, 3}}));
    // A pole of five edges stops the loop.
    MNMesh fan5 = MakeTriangleFan(5);
    EXPECT_EQ(Loop(fan5, Edge(fan5, 0, 1)), std::set<int>{Edge(fan5, 0, 1)});
    // A box corner has three edges and is not on a border: the loop stops.
    MNMesh box = MakeBox();
    EXPECT_EQ(Loop(box, Edge(box, 0, 1)), std::set<int>{Edge(box, 0, 1)});
}

TEST(SelectEdgeLoop, KeepsTheInputAndSizesTheSet) {
    const int nx = 4;
    MNMesh m = MakeGrid(nx, 4);
    // Two seeds on one loop and one on another; a short set and a bit beyond nume.
    BitArray s(3);
    s.Set(0);
    m.SelectEdgeLoop(s);
    EXPECT_EQ(s.GetSize(), m.nume);
    EXPECT_EQ(Bits(s), EdgesOf(m, GridRow(nx, 0)));

    BitArray many(m.nume + 10);
    int a = Edge(m, GridVert(nx, 0, 2), GridVert(nx, 1, 2)),
        b = Edge(m, GridVert(nx, 3, 2), GridVert(nx, 4, 2));
    int c = Edge(m, GridVert(nx, 1, 3), GridVert(nx, 1, 4));
    many.Set(a);
    many.Set(b);
    many.Set(c);
    many.Set(m.nume + 5);
    m.SelectEdgeLoop(many);
    std::set<int> expected = EdgesOf(m, GridRow(nx, 2));
    for (int e : EdgesOf(m, GridColumn(nx, 4, 1))) expected.insert(e);
    expected.insert(m.nume + 5);
    EXPECT_EQ(Bits(many), expected) << "bits beyond the edge count are kept";

    BitArray none(m.nume);
    m.SelectEdgeLoop(none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(SelectEdgeRing, CrossesQuadsAndStopsAtBordersAndOtherFaces) {
    const int nx = 4, ny = 3;
    MNMesh m = MakeGrid(nx, ny);
    // A horizontal interior edge: the ring runs up the column of quads to both borders.
    std::vector<std::pair<int, int>> column;
    for (int j = 0; j <= ny; ++j) column.push_back({GridVert(nx, 1, j), GridVert(nx, 2, j)});
    EXPECT_EQ(Ring(m, Edge(m, GridVert(nx, 1, 1), GridVert(nx, 2, 1))), EdgesOf(m, column));
    // A border edge has one quad to cross.
    EXPECT_EQ(Ring(m, Edge(m, GridVert(nx, 1, 0), GridVert(nx, 2, 0))), EdgesOf(m, column));

    // Cylinder: vertical edges of a band form a closed ring; ring edges stop at the n-gon caps.
    const int sides = 5;
    MNMesh cyl = MakeCylinder(sides, 2, true);
    std::vector<std::pair<int, int>> band;
    for (int s = 0; s < sides; ++s) band.push_back({CylVert(sides, 0, s), CylVert(sides, 1, s)});
    EXPECT_EQ(Ring(cyl, Edge(cyl, CylVert(sides, 0, 2), CylVert(sides, 1, 2))), EdgesOf(cyl, band));
    EXPECT_EQ(Ring(cyl, Edge(cyl, CylVert(sides, 1, 0), CylVert(sides, 1, 1))),
              EdgesOf(cyl, {{CylVert(sides, 0, 0), CylVert(sides, 0, 1)},
                            {CylVert(sides, 1, 0), CylVert(sides, 1, 1)},
                            {CylVert(sides, 2, 0), CylVert(sides, 2, 1)}}));

    // Triangles are never crossed.
    MNMesh fan = MakeTriangleFan(4);
    EXPECT_EQ(Ring(fan, Edge(fan, 0, 1)), std::set<int>{Edge(fan, 0, 1)});
}

// Loops and rings as the fixed point of their one-step rules, pass after pass over the whole
// set, written straight from the rules in platform/poly_mesh.h as a reference.
bool RefLive(const MNMesh& m, int e) {
    return e >= 0 && e < m.nume && !m.e[e].GetFlag(MN_DEAD);
}

int RefLoopStep(const MNMesh& m, int e, int v) {
    const IntList& ve = m.vedg[v];
    const IntList& vf = m.vfac[v];
    const int k = ve.IndexOf(e);
    if (k < 0) return -1;
    if (ve.size() == 4 && vf.size() == 4) {
        for (int j = 0; j < 4; ++j) {  // one closed fan: edge j lies between faces j-1 and j
            const MNEdge& x = m.e[ve[j]];
            const int before = vf[(j + 3) % 4], after = vf[j];
            if (!((x.f1 == before && x.f2 == after) || (x.f1 == after && x.f2 == before)))
                return -1;
        }
        return ve[(k + 2) % 4];
    }
    if (ve.size() == 3 && vf.size() == 2 && m.e[ve[0]].IsBorder() && m.e[ve[2]].IsBorder() &&
        k != 1)
        return ve[2 - k];
    return -1;
}

int RefRingStep(const MNMesh& m, int e, int f) {
    if (f < 0 || m.f[f].deg != 4 || m.f[f].GetFlag(MN_DEAD)) return -1;
    const int k = m.f[f].EdgeIndex(e);
    return k < 0 ? -1 : m.f[f].edg[(k + 2) % 4];
}

BitArray ReferenceClosure(const MNMesh& m, BitArray set, bool ring) {
    if (set.GetSize() < m.nume) set.SetSize(m.nume, 1);
    for (bool changed = true; changed;) {
        changed = false;
        for (int e = 0; e < m.nume; ++e) {
            if (!set[e] || !RefLive(m, e)) continue;
            const MNEdge& x = m.e[e];
            for (int side : {0, 1}) {
                const int next = ring ? RefRingStep(m, e, side ? x.f2 : x.f1)
                                      : RefLoopStep(m, e, side ? x.v2 : x.v1);
                if (RefLive(m, next) && !set[next]) {
                    set.Set(next);
                    changed = true;
                }
            }
        }
    }
    return set;
}

// Quads with holes and some triangles, a pole, a vertex where two fans touch, closed loops
// and rings: each relation's chains and cycles of many kinds in one mesh.
MNMesh MixedMesh() {
    MNMeshInput grid = GridInput(9, 8, 1.0f, false);
    MNMeshInput in;
    in.verts = grid.verts;
    for (int f = 0; f < 72; ++f) {
        const int* q = grid.corners.data() + 4 * f;
        if (f == 20 || f == 31 || f == 40) continue;  // holes; 31 and 40 meet at a corner
        if (f % 9 == 7) {
            in.AddFace({q[0], q[1], q[2]});
            in.AddFace({q[0], q[2], q[3]});
        } else {
            in.AddFace(std::span<const int>(q, 4));
        }
    }
    return MNMesh::FromInput(in);
}

TEST(SelectEdgeLoopAndRing, RandomSelectionsMatchTheReference) {
    std::vector<MNMesh> meshes;
    meshes.push_back(MakeGrid(7, 5));
    meshes.push_back(MakeCylinder(6, 3, true));
    meshes.push_back(MakeCylinder(5, 4, false));
    meshes.push_back(MakeTriangleFan(4));
    meshes.push_back(MakeBox());
    meshes.push_back(MixedMesh());
    for (size_t mi = 0; mi < meshes.size(); ++mi)
        ASSERT_EQ(CheckMesh(meshes[mi]), "") << "mesh " << mi;
    meshes.push_back(MixedMesh());
    meshes.back().e[10].SetFlag(MN_DEAD);  // dead edges are neither walked from nor onto
    meshes.back().e[40].SetFlag(MN_DEAD);
    std::uint32_t seed = 99;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(n));
    };
    for (size_t mi = 0; mi < meshes.size(); ++mi) {
        const MNMesh& m = meshes[mi];
        for (int round = 0; round < 60; ++round) {
            // From a single edge up to every edge; sometimes shorter than nume or with a bit
            // beyond.
            const int density = std::vector<int>{1, 3, 10, 50, 100}[size_t(round % 5)];
            BitArray set(round % 7 == 0 ? m.nume / 2 : m.nume + (round % 3 == 0 ? 3 : 0));
            for (int e = 0; e < set.GetSize(); ++e)
                if (next(100) < density) set.Set(e);
            if (set.IsEmpty() && set.GetSize() > 0) set.Set(next(set.GetSize()));
            for (bool ring : {false, true}) {
                BitArray got = set;
                ring ? m.SelectEdgeRing(got) : m.SelectEdgeLoop(got);
                EXPECT_EQ(got, ReferenceClosure(m, set, ring))
                    << (ring ? "ring" : "loop") << " of mesh " << mi << " round " << round
                    << " from " << set.ToString();
            }
        }
    }
}

// The ring walks as they run one after another: from each given live edge in ascending
// order, across f1 and then f2, each up to the first edge already in the set. Exact on any
// mesh, damaged ones too, where the closure above need not be what the walks reach.
BitArray RingWalksInOrder(const MNMesh& m, BitArray set) {
    if (set.GetSize() < m.nume) set.SetSize(m.nume, 1);
    std::vector<int> seeds;
    for (int e = 0; e < m.nume; ++e)
        if (set[e] && RefLive(m, e)) seeds.push_back(e);
    for (int seed : seeds)
        for (int side : {m.e[seed].f1, m.e[seed].f2}) {
            int cur = seed, ff = side;
            while (ff >= 0) {
                const int next = ff < m.numf ? RefRingStep(m, cur, ff) : -1;
                if (!RefLive(m, next) || set[next]) break;
                set.Set(next);
                ff = m.e[next].OtherFace(ff);
                cur = next;
            }
        }
    return set;
}

// The same for loops, through the vertex at the far end of each edge.
BitArray LoopWalksInOrder(const MNMesh& m, BitArray set) {
    if (set.GetSize() < m.nume) set.SetSize(m.nume, 1);
    std::vector<int> seeds;
    for (int e = 0; e < m.nume; ++e)
        if (set[e] && RefLive(m, e)) seeds.push_back(e);
    for (int seed : seeds)
        for (int end : {m.e[seed].v1, m.e[seed].v2}) {
            int cur = seed, vv = end;
            while (true) {
                const int next = RefLoopStep(m, cur, vv);
                if (!RefLive(m, next) || set[next]) break;
                set.Set(next);
                vv = m.e[next].OtherVert(vv);
                cur = next;
            }
        }
    return set;
}

// Many seeds on a mesh large enough for the walks to be taken ahead in parallel: the same
// set as the walks in order, also where a damaged face leads a walk round a cycle that
// misses its seed (the walks then run over their budget and the call walks in order).
TEST(SelectEdgeRing, ManySeedsOnALargeMeshMatchTheWalksInOrder) {
    const int n = 520;  // over half a million edges
    MNMesh grid = MakeGrid(n, n, 1.0f, false);
    auto row = [&](int i, int j) { return Edge(grid, GridVert(n, i, j), GridVert(n, i + 1, j)); };
    std::uint32_t seed = 7;
    auto next = [&](int k) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(k));
    };
    BitArray set(grid.nume);
    for (int k = 0; k < 3000; ++k) set.Set(next(grid.nume));
    for (int j = 0; j <= n; j += 3) set.Set(row(17, j));  // a ring given whole, nearly
    BitArray got = set;
    grid.SelectEdgeRing(got);
    EXPECT_EQ(got, RingWalksInOrder(grid, set));
    // Loops from the same seeds, and from whole rows given (many seeds whose walks end at
    // once); a dead edge stops the walks that reach it.
    MNMesh cut = grid;
    cut.e[row(3, 9)].SetFlag(MN_DEAD);
    BitArray rows(grid.nume);
    for (int j = 0; j <= n; j += 2)
        for (int i = 0; i < n; ++i) rows.Set(row(i, j));
    for (const BitArray& seeds : {set, rows}) {
        BitArray loops = seeds;
        cut.SelectEdgeLoop(loops);
        EXPECT_EQ(loops, LoopWalksInOrder(cut, seeds));
    }

    // Face (i, 5) names the row edge (i, 8) as its bottom: a walk down from the top edge of
    // column i goes round rows 6 to 8 for ever unless it stops at the edges it took.
    MNMesh damaged = grid;
    const int i = 40, face = GridFace(n, i, 5);
    IntList& edges = damaged.f[face].edg;
    edges[edges.IndexOf(row(i, 5))] = row(i, 8);
    BitArray seeds(damaged.nume);
    for (int k = 0; k < 200; ++k) seeds.Set(row(next(n), n));  // top edges
    seeds.Set(row(i, n));
    BitArray walked = seeds;
    damaged.SelectEdgeRing(walked);
    EXPECT_EQ(walked, RingWalksInOrder(damaged, seeds));
    EXPECT_TRUE(walked[row(i, 6)]);
    EXPECT_FALSE(walked[row(i, 4)]);
}

TEST(MeshQueries, ElementFromFaceFollowsSharedVertices) {
    // Two boxes in one mesh, plus a triangle touching the second box at one corner only.
    MNMeshInput in;
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 8; ++k)
            in.verts.emplace_back(float(k & 1) + 3.0f * b, float((k >> 1) & 1), float(k >> 2));
    in.verts.emplace_back(5.0f, 0.0f, 0.0f);
    in.verts.emplace_back(5.0f, -1.0f, 0.0f);
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int b = 0; b < 2; ++b)
        for (const auto& q : quads)
            in.AddFace({q[0] + 8 * b, q[1] + 8 * b, q[2] + 8 * b, q[3] + 8 * b});
    in.AddFace({9, 16, 17});  // shares only vertex 9 with the second box
    MNMesh m = MNMesh::FromInput(in);
    ASSERT_EQ(CheckMesh(m), "");

    BitArray first;
    m.ElementFromFace(3, first);
    EXPECT_EQ(first.GetSize(), m.numf);
    EXPECT_EQ(Bits(first), (std::set<int>{0, 1, 2, 3, 4, 5}));
    BitArray second(m.numf);
    second.Set(0);  // bits already set stay set
    m.ElementFromFace(12, second);
    EXPECT_EQ(Bits(second), (std::set<int>{0, 6, 7, 8, 9, 10, 11, 12}));
    BitArray none(m.numf);
    m.ElementFromFace(99, none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(MeshQueries, BorderFromEdgeFollowsOneBorder) {
    // A 3x3 grid without its centre face has an outer border of 12 edges and a hole of 4.
    MNMeshInput in = GridInput(3, 3, 1.0f, false);
    MNMeshInput holed;
    holed.verts = in.verts;
    for (int f = 0; f < 9; ++f)
        if (f != 4) holed.AddFace(std::span<const int>(in.corners.data() + 4 * f, 4));
    MNMesh m = MNMesh::FromInput(holed);
    ASSERT_EQ(CheckMesh(m), "");

    BitArray outer;
    m.BorderFromEdge(Edge(m, GridVert(3, 1, 0), GridVert(3, 2, 0)), outer);
    EXPECT_EQ(outer.NumberSet(), 12);
    for (int e : outer.SetBits()) EXPECT_LT(m.e[e].f2, 0);
    BitArray hole;
    m.BorderFromEdge(Edge(m, GridVert(3, 1, 1), GridVert(3, 2, 1)), hole);
    EXPECT_EQ(Bits(hole), EdgesOf(m, {{GridVert(3, 1, 1), GridVert(3, 2, 1)},
                                      {GridVert(3, 2, 1), GridVert(3, 2, 2)},
                                      {GridVert(3, 2, 2), GridVert(3, 1, 2)},
                                      {GridVert(3, 1, 2), GridVert(3, 1, 1)}}));
    BitArray inner;
    m.BorderFromEdge(Edge(m, GridVert(3, 1, 0), GridVert(3, 1, 1)), inner);
    EXPECT_TRUE(inner.IsEmpty()) << "an edge with two faces is on no border";
    MNMesh box = MakeBox();
    BitArray closed;
    box.BorderFromEdge(0, closed);
    EXPECT_TRUE(closed.IsEmpty());

    // Where two triangles touch at one vertex, each keeps its own border.
    MNMesh bowtie = MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
                                         {{0, 1, 2}, {0, 3, 4}});
    BitArray one;
    bowtie.BorderFromEdge(Edge(bowtie, 0, 1), one);
    EXPECT_EQ(Bits(one), EdgesOf(bowtie, {{0, 1}, {1, 2}, {2, 0}}));
}

TEST(MeshFlags, ReadAndWriteSelections) {
    MNMesh m = MakeGrid(3, 2);
    BitArray faces(2);  // shorter than the face count: missing bits count as clear
    faces.Set(1);
    m.f[4].SetFlag(MN_SEL);
    m.FaceSelect(faces);
    BitArray back;
    EXPECT_TRUE(m.getFacesByFlag(back, MN_SEL));
    EXPECT_EQ(back.GetSize(), m.numf);
    EXPECT_EQ(Bits(back), std::set<int>{1});

    m.v[2].SetFlag(MN_SEL | MN_HIDDEN);
    m.v[3].SetFlag(MN_HIDDEN);
    BitArray verts;
    m.getVerticesByFlag(verts, MN_HIDDEN);
    EXPECT_EQ(Bits(verts), (std::set<int>{2, 3}));
    m.getVerticesByFlag(verts, MN_SEL, MN_SEL | MN_HIDDEN);  // selected and not hidden
    EXPECT_TRUE(verts.IsEmpty());
    m.getVerticesByFlag(verts, MN_HIDDEN, MN_SEL | MN_HIDDEN);  // hidden and not selected
    EXPECT_EQ(Bits(verts), std::set<int>{3});

    BitArray edges(m.nume + 5, true);  // bits beyond the edge count are ignored
    m.EdgeSelect(edges);
    EXPECT_FALSE(m.getEdgesByFlag(edges, MN_DEAD));
    m.getEdgesByFlag(edges, MN_SEL);
    EXPECT_EQ(edges.NumberSet(), m.nume);
    m.ClearEFlags(MN_SEL);
    m.getEdgesByFlag(edges, MN_SEL);
    EXPECT_TRUE(edges.IsEmpty());
}

// The selection of a level read from the flags one element at a time.
BitArray FlagPass(const MNMesh& m, int level) {
    const int n = level == MNM_SL_VERTEX ? m.numv : level == MNM_SL_EDGE ? m.nume : m.numf;
    BitArray out(n);
    for (int i = 0; i < n; ++i) {
        const MNFlagged& el = level == MNM_SL_VERTEX ? static_cast<const MNFlagged&>(m.v[size_t(i)])
                              : level == MNM_SL_EDGE
                                  ? static_cast<const MNFlagged&>(m.e[size_t(i)])
                                  : static_cast<const MNFlagged&>(m.f[size_t(i)]);
        if (el.GetFlag(MN_SEL)) out.Set(i);
    }
    return out;
}

MNFlagged& Element(MNMesh& m, int level, int i) {
    if (level == MNM_SL_VERTEX) return m.v[size_t(i)];
    if (level == MNM_SL_EDGE) return m.e[size_t(i)];
    return m.f[size_t(i)];
}

// The selection sets the mesh keeps agree with its flags whichever way the flags are written:
// through the mesh's selection operations, through the elements' own setters, by copying
// elements or meshes, and across topology changes. Random writes of every kind, each
// followed by a read of all three levels.
TEST(KeptSelection, FollowsEveryWayOfWritingTheFlags) {
    std::mt19937 rng(3);
    for (int round = 0; round < 12; ++round) {
        MNMesh m = round % 2 == 0 ? MakeGrid(9, 7) : MakeCylinder(8, 4, true);
        MNMesh other = m;
        for (int step = 0; step < 80; ++step) {
            const int level = 1 + int(rng() % 3);
            const int n = level == MNM_SL_VERTEX ? m.numv : level == MNM_SL_EDGE ? m.nume : m.numf;
            const int i = int(rng() % unsigned(n));
            BitArray random(n + int(rng() % 3) - 1);
            for (int k = 0; k < random.GetSize(); ++k)
                if (rng() % 4 == 0) random.Set(k);
            switch (rng() % 14) {
                case 0:
                    m.SetSelected(level, i, rng() % 2 == 0);
                    break;
                case 1:
                    m.ChangeSelection(level, random);
                    break;
                case 2:
                    if (level == MNM_SL_VERTEX) m.VertexSelect(random);
                    if (level == MNM_SL_EDGE) m.EdgeSelect(random);
                    if (level == MNM_SL_FACE) m.FaceSelect(random);
                    break;
                case 3:
                    Element(m, level, i).SetFlag(MN_SEL, rng() % 2 == 0);
                    break;
                case 4:
                    Element(m, level, i).ClearFlags();
                    break;
                case 5:
                    Element(m, level, i).CopyFlags(MN_SEL | MN_TARG);
                    break;
                case 6:
                    Element(m, level, i) = Element(m, level, int(rng() % unsigned(n)));
                    break;
                case 7: {
                    const DWORD flags = rng() % 2 == 0 ? MN_SEL : MN_SEL | MN_TARG;
                    if (level == MNM_SL_VERTEX) m.ClearVFlags(flags);
                    if (level == MNM_SL_EDGE) m.ClearEFlags(flags);
                    if (level == MNM_SL_FACE) m.ClearFFlags(flags);
                    break;
                }
                case 8:
                    std::swap(m, other);
                    break;
                case 9:
                    other = m;
                    break;
                case 10: {  // a new vertex and a new face on it, then the edges filled in
                    const int v = m.NewVert(Point3(0.5f, 0.5f, 1.0f));
                    const MNEdge& border = m.e[size_t(m.nume - 1)];
                    if (border.f2 < 0) {
                        m.NewFace({border.v2, border.v1, v});
                        m.FillInMesh();
                    }
                    break;
                }
                case 11:  // a face killed and the mesh compacted
                    if (m.numf > 4) {
                        m.KillFace(i % m.numf);
                        m.CollapseDeadStructs();
                    }
                    break;
                case 12: {  // the elements of a level replaced by a copy with other flags
                    if (level == MNM_SL_VERTEX) {
                        std::vector<MNVert> copy = m.v;
                        copy[size_t(i)].flags ^= MN_SEL;
                        m.v = copy;
                    }
                    break;
                }
                default: {
                    BitArray read;
                    m.getEdgesByFlag(read, MN_SEL);
                    EXPECT_EQ(read, FlagPass(m, MNM_SL_EDGE));
                    break;
                }
            }
            for (int l = MNM_SL_VERTEX; l <= MNM_SL_FACE; ++l) {
                ASSERT_EQ(m.SelectedSet(l), FlagPass(m, l))
                    << "round " << round << " step " << step;
                ASSERT_EQ(other.SelectedSet(l), FlagPass(other, l));
            }
        }
    }
}

// Elements moved in wholesale with the same count are the one change the mesh cannot see;
// code doing that drops the kept set.
TEST(KeptSelection, ForgottenWhenElementsAreSwappedIn) {
    MNMesh m = MakeGrid(3, 3);
    m.SetSelected(MNM_SL_VERTEX, 4, true);
    EXPECT_EQ(m.SelectedSet(MNM_SL_VERTEX).ToIndices(), std::vector<int>{4});
    std::vector<MNVert> other = m.v;
    other[4].flags = 0;
    other[6].flags = MN_SEL;
    m.v.swap(other);
    m.ForgetSelection(MNM_SL_VERTEX);
    EXPECT_EQ(m.SelectedSet(MNM_SL_VERTEX), FlagPass(m, MNM_SL_VERTEX));
    EXPECT_EQ(m.SelectedSet(MNM_SL_VERTEX).ToIndices(), std::vector<int>{6});
}

TEST(KeptSelection, ChangeSelectionListsTheFlippedElements) {
    MNMesh m = MakeGrid(4, 4);
    m.SetSelected(MNM_SL_FACE, 2, true);
    m.SetSelected(MNM_SL_FACE, 9, true);
    BitArray want(m.numf);
    want.Set(9);
    want.Set(15);
    std::vector<int> flipped;
    m.ChangeSelection(MNM_SL_FACE, want, &flipped);
    EXPECT_EQ(flipped, (std::vector<int>{2, 15}));
    EXPECT_EQ(m.SelectedSet(MNM_SL_FACE), want);
    // Other levels have no set and take no writes.
    EXPECT_EQ(m.SelectedSet(MNM_SL_OBJECT).GetSize(), 0);
    m.ChangeSelection(MNM_SL_OBJECT, want, &flipped);
    m.SetSelected(7, 0, true);
    EXPECT_EQ(flipped.size(), 2u);
}

// Large changes (many words of flags, flipped a run of words per task) at every level: the
// flags, the kept set and the list of flipped elements are those of the change made one
// element at a time, for sets shorter and longer than the level too.
TEST(KeptSelection, LargeChangesFlipExactlyTheChangedElements) {
    MNMesh m = MakeGrid(220, 200);
    std::mt19937 rng(11);
    for (int level = MNM_SL_VERTEX; level <= MNM_SL_FACE; ++level) {
        const int n = level == MNM_SL_VERTEX ? m.numv : level == MNM_SL_EDGE ? m.nume : m.numf;
        for (int round = 0; round < 4; ++round) {
            const BitArray before = FlagPass(m, level);
            BitArray want(n + (round == 1 ? 70 : round == 2 ? -90 : 0));
            for (int k = 0; k < want.GetSize(); ++k)
                if (rng() % (round == 3 ? 50 : 2) == 0) want.Set(k);
            std::vector<int> expected;
            for (int i = 0; i < n; ++i)
                if (before[i] != want[i]) expected.push_back(i);
            std::vector<int> flipped;
            m.ChangeSelection(level, want, &flipped);
            EXPECT_EQ(flipped, expected) << "level " << level << " round " << round;
            BitArray cut = want;
            cut.SetSize(n, 1);
            EXPECT_EQ(FlagPass(m, level), cut);
            EXPECT_EQ(m.SelectedSet(level), cut);
        }
    }
}

}  // namespace
