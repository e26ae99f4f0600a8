// The kernel's operations on small fixtures: exact counts, numbering and corner lists.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <functional>
#include <string>

#include "host/poly/poly_ops.h"
#include "kernel_support.h"
#include "support/mesh_fixtures.h"

using namespace tarvex::host::poly;
using kernel_test::AllCorners;
using kernel_test::Bits;
using kernel_test::Corners;
using kernel_test::MapCorners;
using kernel_test::Selected;
using V = std::vector<int>;
using Faces = std::vector<std::vector<int>>;

namespace {

struct Case {
    std::string name;
    std::function<MNMesh()> make;
    std::function<void(MNMesh&)> run;
    int numv, nume, numf;
    Faces corners;
};

MNMesh Grid2x1() {
    return fixtures::MakeGrid(2, 1);
}
MNMesh Grid2x2() {
    return fixtures::MakeGrid(2, 2);
}
MNMesh Quad() {
    return fixtures::MakeGrid(1, 1);
}

// Fixture numbering (see tests/support/mesh_fixtures.h):
//   Grid2x1: f0 = 0 1 4 3, f1 = 1 2 5 4; edges 0:0-1 1:1-4 2:4-3 3:3-0 4:1-2 5:2-5 6:5-4.
//   Grid2x2: f0 = 0 1 4 3, f1 = 1 2 5 4, f2 = 3 4 7 6, f3 = 4 5 8 7; the centre 4 has edges
//            1:1-4 2:4-3 6:5-4 7:4-7.
//   Quad:    f0 = 0 1 3 2; edges 0:0-1 1:1-3 2:3-2 3:2-0.
//   Strip3:  MakeGrid(3, 1): f0 = 0 1 5 4, f1 = 1 2 6 5, f2 = 2 3 7 6; vertical edges 3:4-0,
//            1:1-5, 5:2-6, 8:3-7.
//   Cyl4:    MakeCylinder(4, 1, false): face s = s, s+1, 5+s, 4+s; vertical edges 1 (faces
//            0|1), 3 (0|3), 5 (1|2), 8 (2|3).
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"DivideEdgeInner",
         Grid2x1,
         [](MNMesh& m) { DivideEdge(m, 1, 0.5f, true); },
         7,
         8,
         2,
         {{0, 1, 6, 4, 3}, {1, 2, 5, 4, 6}}},
        {"DivideEdgeClampsTheFraction",
         Grid2x1,
         [](MNMesh& m) { DivideEdge(m, 0, 7.0f, false); },
         7,
         8,
         2,
         {{0, 6, 1, 4, 3}, {1, 2, 5, 4}}},
        {"CreateVertex",
         Quad,
         [](MNMesh& m) {
             CreateVertex(m, {5, 5, 5}, false);
         },
         5,
         4,
         1,
         {{0, 1, 3, 2}}},
        {"CreateFaceReusesAnEdge",
         Quad,
         [](MNMesh& m) {
             const int v = CreateVertex(m, {2, 0.5f, 0}, false);
             const int c[] = {1, v, 3};
             EXPECT_EQ(CreateFace(m, c, 3, true), 1);
         },
         5,
         6,
         2,
         {{0, 1, 3, 2}, {1, 4, 3}}},
        {"ConnectVerticesOneFace",
         Grid2x1,
         [](MNMesh& m) {
             ConnectVertices(m, Bits(6, {0, 4}));
         },
         6,
         8,
         3,
         {{0, 4, 3}, {1, 2, 5, 4}, {0, 1, 4}}},
        {"ConnectVerticesAllCornersOfAQuad",
         Quad,
         [](MNMesh& m) {
             ConnectVertices(m, Bits(4, {0, 1, 2, 3}));
         },
         4,
         5,
         2,
         {{0, 3, 2}, {0, 1, 3}}},
        {"ConnectVerticesHexagonTriangle",
         [] {
             return MNMesh::FromPolygons({{1, 0, 0},
                                          {0.5, 0.8, 0},
                                          {-0.5, 0.8, 0},
                                          {-1, 0, 0},
                                          {-0.5, -0.8, 0},
                                          {0.5, -0.8, 0}},
                                         {{0, 1, 2, 3, 4, 5}});
         },
         [](MNMesh& m) {
             ConnectVertices(m, Bits(6, {0, 2, 4}));
         },
         6,
         9,
         4,
         {{0, 4, 5}, {0, 1, 2}, {2, 3, 4}, {0, 2, 4}}},
        // Four corners of an octagon: the four chords between them, and a diagonal that cuts
        // the quad they enclose into two triangles.
        {"ConnectVerticesFourCornersOfAnOctagon",
         [] {
             std::vector<Point3> ring;
             for (int k = 0; k < 8; ++k)
                 ring.emplace_back(std::cos(0.785398f * float(k)), std::sin(0.785398f * float(k)),
                                   0.0f);
             return MNMesh::FromPolygons(ring, {{0, 1, 2, 3, 4, 5, 6, 7}});
         },
         [](MNMesh& m) {
             ConnectVertices(m, Bits(8, {1, 3, 5, 7}));
         },
         8,
         13,
         6,
         {{0, 1, 7}, {1, 2, 3}, {3, 4, 5}, {5, 6, 7}, {1, 5, 7}, {1, 3, 5}}},
        {"ConnectVerticesNothingQualifies",
         [] { return fixtures::MakeTriangleFan(4); },
         [](MNMesh& m) {
             ConnectVertices(m, Bits(5, {1, 3}));
         },
         5,
         8,
         4,
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}},
        {"ConnectEdgesRing",
         [] { return fixtures::MakeGrid(3, 1); },
         [](MNMesh& m) {
             ConnectEdges(m, Bits(m.nume, {1, 3, 5}), {});
         },
         11,
         15,
         5,
         {{0, 1, 8, 9}, {1, 2, 10, 8}, {2, 3, 7, 6, 10}, {8, 5, 4, 9}, {10, 6, 5, 8}}},
        {"ConnectEdgesDiamond",
         Quad,
         [](MNMesh& m) {
             ConnectEdges(m, Bits(4, {0, 1, 2, 3}), {});
         },
         8,
         12,
         5,
         {{0, 4, 7}, {4, 1, 5}, {5, 3, 6}, {6, 2, 7}, {4, 5, 6, 7}}},
        {"ConnectEdgesTwoSegments",
         Grid2x1,
         [](MNMesh& m) {
             ConnectEdges(m, Bits(7, {1, 3}), {2, 0, 0});
         },
         10,
         13,
         4,
         {{0, 1, 6, 9}, {1, 2, 5, 4, 7, 6}, {6, 7, 8, 9}, {7, 4, 3, 8}}},
        {"RemoveEdgeJoinsTwoFaces",
         Grid2x1,
         [](MNMesh& m) { RemoveEdges(m, Bits(7, {1})); },
         6,
         6,
         1,
         {{0, 1, 2, 5, 4, 3}}},
        {"RemoveEdgesAroundAVertexDeletesIt",
         Grid2x2,
         [](MNMesh& m) {
             RemoveEdges(m, Bits(m.nume, {1, 2, 6, 7}));
         },
         8,
         8,
         1,
         {{0, 1, 2, 4, 7, 6, 5, 3}}},
        {"RemoveEdgesRefusesAHole",
         [] { return fixtures::MakeCylinder(4, 1, false); },
         [](MNMesh& m) {
             RemoveEdges(m, Bits(m.nume, {1, 3, 5, 8}));
         },
         8,
         10,
         2,
         {{0, 1, 2, 6, 5, 4, 7, 3}, {2, 3, 7, 6}}},
        {"RemoveEdgeOnABorderDoesNothing",
         Grid2x1,
         [](MNMesh& m) { RemoveEdges(m, Bits(7, {0})); },
         6,
         7,
         2,
         {{0, 1, 4, 3}, {1, 2, 5, 4}}},
        {"RemoveInteriorVertex",
         Grid2x2,
         [](MNMesh& m) { RemoveVertices(m, Bits(9, {4})); },
         8,
         8,
         1,
         {{0, 1, 2, 4, 7, 6, 5, 3}}},
        {"RemoveBorderVertexOfThreeEdges",
         Grid2x1,
         [](MNMesh& m) { RemoveVertices(m, Bits(6, {1})); },
         5,
         5,
         1,
         {{0, 1, 4, 3, 2}}},
        {"RemoveCornerVertex",
         Quad,
         [](MNMesh& m) { RemoveVertices(m, Bits(4, {0})); },
         3,
         3,
         1,
         {{0, 2, 1}}},
        {"RemoveTwoEdgeVertexOnAnEdge",
         Grid2x1,
         [](MNMesh& m) {
             DivideEdge(m, 1, 0.5f, false);
             RemoveVertices(m, Bits(m.numv, {6}));
         },
         6,
         7,
         2,
         {{0, 1, 4, 3}, {1, 2, 5, 4}}},
        {"CollapseInnerEdge",
         Grid2x1,
         [](MNMesh& m) { CollapseEdges(m, Bits(7, {1})); },
         5,
         6,
         2,
         {{0, 1, 3}, {1, 2, 4}}},
        {"CollapseFanSpokeDeletesTwoTriangles",
         [] { return fixtures::MakeTriangleFan(4); },
         [](MNMesh& m) { CollapseEdges(m, Bits(m.nume, {m.FindEdgeFromVertToVert(0, 1)})); },
         4,
         5,
         2,
         {{0, 1, 2}, {0, 2, 3}}},
        {"DeleteFaceAndIsolatedVertices",
         Grid2x1,
         [](MNMesh& m) { DeleteFaces(m, Bits(2, {0}), true); },
         4,
         4,
         1,
         {{0, 1, 3, 2}}},
        {"DeleteFaceKeepsIsolatedVertices",
         Grid2x1,
         [](MNMesh& m) { DeleteFaces(m, Bits(2, {0}), false); },
         6,
         4,
         1,
         {{1, 2, 5, 4}}},
        {"DeleteVertexTakesItsFaces",
         Grid2x2,
         [](MNMesh& m) { DeleteVertices(m, Bits(9, {0}), true); },
         8,
         10,
         3,
         {{0, 1, 4, 3}, {2, 3, 6, 5}, {3, 4, 7, 6}}},
        {"DeleteEdgeTakesItsFaces",
         Grid2x1,
         [](MNMesh& m) { DeleteEdges(m, Bits(7, {1}), false); },
         6,
         0,
         0,
         {}},
        {"RemoveIsolatedVertices",
         Grid2x1,
         [](MNMesh& m) {
             DeleteFaces(m, Bits(2, {0}), false);
             RemoveIsolatedVertices(m);
         },
         4,
         4,
         1,
         {{0, 1, 3, 2}}},
        {"TessellateByFace",
         Quad,
         [](MNMesh& m) { Tessellate(m, Bits(1, {0}), TessellateMode::ByFace); },
         5,
         8,
         4,
         {{0, 1, 4}, {1, 3, 4}, {3, 2, 4}, {2, 0, 4}}},
        {"TessellateByEdge",
         Grid2x1,
         [](MNMesh& m) { Tessellate(m, Bits(2, {0}), TessellateMode::ByEdge); },
         11,
         15,
         5,
         {{0, 6, 10, 9}, {1, 2, 5, 4, 7}, {1, 7, 10, 6}, {4, 8, 10, 7}, {3, 9, 10, 8}}},
        {"TessellateByEdgeOfACap",
         [] { return fixtures::MakeCylinder(3, 1, true); },
         [](MNMesh& m) { Tessellate(m, Bits(m.numf, {4}), TessellateMode::ByEdge); },
         10,
         15,
         7,
         {{0, 1, 4, 6, 3},
          {1, 2, 5, 7, 4},
          {2, 0, 3, 8, 5},
          {0, 2, 1},
          {3, 6, 9, 8},
          {4, 7, 9, 6},
          {5, 8, 9, 7}}},
    };
    return cases;
}

TEST(KernelOps, TableOfOperationsOnFixtures) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        MNMesh m = c.make();
        c.run(m);
        EXPECT_EQ(CheckMesh(m), "");
        EXPECT_EQ(m.numv, c.numv);
        EXPECT_EQ(m.nume, c.nume);
        EXPECT_EQ(m.numf, c.numf);
        EXPECT_EQ(AllCorners(m), c.corners);
    }
}

TEST(KernelOps, DivideEdgeSelectsTheNewVertexWhenAsked) {
    MNMesh m = Grid2x1();
    EXPECT_EQ(DivideEdge(m, 1, 0.5f, true), 6);
    EXPECT_EQ(Selected(m, 1), (V{6}));
    EXPECT_EQ(DivideEdge(m, 1, 0.5f, false), 7);
    EXPECT_EQ(Selected(m, 1), (V{6}));
    EXPECT_EQ(DivideEdge(m, -1, 0.5f, true), -1);
    EXPECT_EQ(DivideEdge(m, m.nume, 0.5f, true), -1);
}

// A level brought back to an earlier count by two operations (a vertex removed from the end,
// then a selected one made) holds other elements than the count suggests: the selection read
// afterwards must be that of the flags.
TEST(KernelOps, SelectionReadsFollowALevelThatShrankAndGrewBack) {
    MNMesh m = Grid2x1();
    const int loose = CreateVertex(m, Point3(9, 9, 9), false);
    EXPECT_EQ(Selected(m, 1), V{});  // the read keeps a set for this count
    DeleteVertices(m, Bits(m.numv, {loose}), true);
    EXPECT_EQ(CreateVertex(m, Point3(8, 8, 8), true), loose);
    EXPECT_EQ(Selected(m, 1), (V{loose}));
}

TEST(KernelOps, CreateFaceRefusals) {
    MNMesh base = Grid2x1();
    struct Refusal {
        const char* why;
        V corners;
    } refusals[] = {
        {"two corners", {0, 1}},
        {"repeated corner", {0, 1, 0, 4}},
        {"out of range", {0, 1, 99}},
        {"edge already has two faces", {1, 4, 2}},
        {"edge used in the same direction", {0, 1, 5}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.why);
        MNMesh m = base;
        EXPECT_EQ(CreateFace(m, r.corners.data(), int(r.corners.size()), true), -1);
        EXPECT_EQ(kernel_test::MeshDiff(m, base), "");
    }
    // A corner given twice in a row counts once.
    MNMesh m = fixtures::MakeGrid(1, 1);
    const int v = CreateVertex(m, {0.5f, -1, 0}, false);
    const int c[] = {1, 0, 0, v};
    EXPECT_EQ(CreateFace(m, c, 4, false), 1);
    EXPECT_EQ(Corners(m, 1), (V{1, 0, v}));
}

TEST(KernelOps, CreateFaceTakesTheNeighboursMapVertices) {
    MNMesh m = fixtures::MakeGrid(1, 1);
    const int v = CreateVertex(m, {0.5f, -1, 0}, false);
    const int c[] = {1, 0, v};
    ASSERT_EQ(CreateFace(m, c, 3, true), 1);
    EXPECT_EQ(CheckMesh(m), "");
    EXPECT_EQ(MapCorners(m, 1, 1), (V{1, 0, 4}));
    EXPECT_EQ(m.M(1)->V(4), Point3());
    EXPECT_TRUE(m.f[1].GetFlag(MN_SEL));
    EXPECT_EQ(m.e[0].f2, 1);
}

TEST(KernelOps, ConnectSelectsOnlyTheNewEdges) {
    MNMesh m = fixtures::MakeGrid(3, 1);
    for (int e : {0, 1, 3, 5}) m.e[size_t(e)].SetFlag(MN_SEL);
    ConnectEdges(m, Bits(m.nume, {1, 3, 5}), {});
    EXPECT_EQ(Selected(m, 2), (V{13, 14}));
    MNMesh q = Grid2x1();
    q.e[0].SetFlag(MN_SEL);
    ConnectVertices(q, Bits(6, {0, 4}));
    EXPECT_EQ(Selected(q, 2), (V{7}));
    // Nothing to connect: nothing changes, the selection included.
    MNMesh r = Grid2x1();
    r.e[0].SetFlag(MN_SEL);
    const MNMesh before = r;
    ConnectEdges(r, Bits(7, {1}), {});
    ConnectVertices(r, Bits(6, {0, 1}));
    EXPECT_EQ(kernel_test::MeshDiff(r, before), "");
}

TEST(KernelOps, ConnectEdgePinchAndSlideStayInsideTheEdge) {
    struct Setting {
        ConnectSettings s;
        std::vector<float> y;  // heights of the cuts on the left edge, from the bottom
    } settings[] = {
        {{1, 0, 0}, {0.5f}},           {{3, 0, 0}, {0.25f, 0.5f, 0.75f}},
        {{2, 100, 0}, {0.25f, 0.75f}}, {{2, -100, 0}, {0.5f, 0.5f}},
        {{1, 0, 100}, {0.75f}},        {{1, 0, -300}, {0.25f}},
    };
    for (const Setting& st : settings) {
        SCOPED_TRACE(testing::Message() << st.s.segments << " " << st.s.pinch << " " << st.s.slide);
        MNMesh m = Grid2x1();
        // Edge 3 runs 3 -> 0 (down) in f0, edge 5 runs 2 -> 5 (up) in f1: the slide still
        // mirrors across each face so the cuts run parallel.
        ConnectEdges(m, Bits(7, {1, 3, 5}), st.s);
        EXPECT_EQ(CheckMesh(m), "");
        const int n = int(st.y.size());
        for (int column = 0; column < 3; ++column) {
            std::vector<float> ys;
            for (int v = 6; v < m.numv; ++v)
                if (m.P(v).x == float(column)) ys.push_back(m.P(v).y);
            std::sort(ys.begin(), ys.end());
            ASSERT_EQ(int(ys.size()), n);
            for (int k = 0; k < n; ++k) EXPECT_NEAR(ys[size_t(k)], st.y[size_t(k)], 1e-6);
        }
        // Every new edge is level: the cuts are parallel.
        for (int e : Selected(m, 2))
            EXPECT_FLOAT_EQ(m.P(m.e[size_t(e)].v1).y, m.P(m.e[size_t(e)].v2).y);
    }
}

TEST(KernelOps, RemoveEdgesKeepsTheLowerFaceSelected) {
    MNMesh m = Grid2x2();
    m.f[3].SetFlag(MN_SEL);
    RemoveEdges(m, Bits(m.nume, {6}));  // between f1 and f3
    EXPECT_EQ(m.numf, 3);
    EXPECT_EQ(Selected(m, 3), (V{1}));
    EXPECT_EQ(Corners(m, 1), (V{1, 2, 5, 8, 7, 4}));
    EXPECT_EQ(MapCorners(m, 1, 1), (V{1, 2, 5, 8, 7, 4}));
}

TEST(KernelOps, CollapseAveragesPositionsAndMapVertices) {
    MNMesh m = Grid2x1();
    CollapseEdges(m, Bits(7, {1}));
    EXPECT_EQ(m.P(1), Point3(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(MapCorners(m, 1, 0), (V{0, 1, 3}));
    EXPECT_EQ(MapCorners(m, 1, 1), (V{1, 2, 4}));
    EXPECT_EQ(m.M(1)->numv, 5);
    EXPECT_EQ(m.M(1)->V(1), Point3(0.5f, 0.5f, 0.0f));
    // Collapsing a chain of edges: one vertex at the average of the chain.
    MNMesh c = fixtures::MakeGrid(3, 1);
    CollapseEdges(c, Bits(c.nume, {0, 4}));  // 0-1 and 1-2
    EXPECT_EQ(CheckMesh(c), "");
    EXPECT_EQ(c.numv, 6);
    EXPECT_EQ(c.P(0), Point3(1.0f, 0.0f, 0.0f));
}

TEST(KernelOps, CollapseThatWouldPinchAFaceIsLeftAlone) {
    // Grid 3x3: the centre face 5 6 10 9 would meet the group at 5 and at 10, which a path
    // of selected edges around the left and top joins: the group is left as it is.
    MNMesh g = fixtures::MakeGrid(3, 3);
    const MNMesh before = g;
    BitArray path(g.nume);
    const int chain[] = {5, 4, 8, 12, 13, 14, 10};
    for (int k = 0; k + 1 < 7; ++k) path.Set(g.FindEdgeFromVertToVert(chain[k], chain[k + 1]));
    CollapseEdges(g, path);
    EXPECT_EQ(kernel_test::MeshDiff(g, before), "");
    // Both opposite edges of a lone quad: two groups, each leaving a face of two corners.
    MNMesh q = Quad();
    CollapseEdges(q, Bits(4, {0, 2}));
    EXPECT_EQ(CheckMesh(q), "");
    EXPECT_EQ(q.numf, 0);
    EXPECT_EQ(q.numv, 0);
}

TEST(KernelOps, DeleteKeepsBorderEdgesOriented) {
    MNMesh m = Grid2x1();
    DeleteFaces(m, Bits(2, {0}), true);
    // The old shared edge 1-4 now borders only the survivor, in which it runs 4 -> 1.
    const int e = m.FindEdgeFromVertToVert(0, 2);
    ASSERT_GE(e, 0);
    EXPECT_EQ(m.e[size_t(e)].f2, -1);
    EXPECT_EQ(m.e[size_t(e)].v1, 2);
    EXPECT_EQ(m.M(1)->numv, 4);
}

TEST(KernelOps, TessellatedPiecesStaySelectedAndKeepTheMap) {
    MNMesh m = fixtures::MakeSeamStrip();
    Tessellate(m, Bits(2, {0, 1}), TessellateMode::ByEdge);
    EXPECT_EQ(CheckMesh(m), "");
    EXPECT_EQ(Selected(m, 3).size(), 8u);
    // Edge middles in edge order, then the two centres.
    EXPECT_EQ(m.numv, 6 + 7 + 2);
    EXPECT_EQ(m.P(13), Point3(0.5f, 0.5f, 0.0f));
    EXPECT_EQ(m.P(14), Point3(1.5f, 0.5f, 0.0f));
    // The seam edge's middle has one map vertex per side.
    m.SetMapSeamFlags();
    int seams = 0;
    for (const MNEdge& e : m.e) seams += e.GetFlag(MN_EDGE_MAP_SEAM);
    EXPECT_EQ(seams, 2);
}

}  // namespace

namespace {

BitArray InteriorEdges(const MNMesh& m) {
    BitArray e(m.nume);
    for (int i = 0; i < m.nume; ++i)
        if (m.e[size_t(i)].f2 >= 0) e.Set(i);
    return e;
}

// Long runs of joins in index order: a grid becomes one face around its border, and a closed
// surface keeps two faces (one face cannot cover a closed surface).
TEST(KernelOps, RemovingEveryInnerEdgeLeavesOneFacePerDisc) {
    for (int n : {2, 5, 12}) {
        SCOPED_TRACE(n);
        MNMesh m = fixtures::MakeGrid(n, n);
        RemoveEdges(m, InteriorEdges(m));
        EXPECT_EQ(CheckMesh(m), "");
        EXPECT_EQ(m.numf, 1);
        EXPECT_EQ(m.numv, 4 * n);
        EXPECT_EQ(m.f[0].deg, 4 * n);
        EXPECT_EQ(m.f[0].vtx[0], 0);
    }
    MNMesh c = fixtures::MakeCylinder(6, 3, true);
    RemoveEdges(c, InteriorEdges(c));
    EXPECT_EQ(CheckMesh(c), "");
    EXPECT_EQ(c.numf, 2);
    EXPECT_EQ(c.numv, 6);
    MNMesh g = fixtures::MakeGrid(5, 5);
    BitArray inner(g.numv);
    for (int j = 1; j < 5; ++j)
        for (int i = 1; i < 5; ++i) inner.Set(fixtures::GridVert(5, i, j));
    RemoveVertices(g, inner);
    EXPECT_EQ(CheckMesh(g), "");
    EXPECT_EQ(g.numf, 1);
    EXPECT_EQ(g.numv, 20);
}

// Enough joins for the parallel passes of the merger (finding the regions, writing them) and of
// the session (cutting the joined edges from their ends' lists, numbering and moving the
// survivors in chunks): every other vertical edge of a 256 x 136 grid makes 17408 six-cornered
// faces, each the lower face of its pair starting at its own first corner, with its map
// corners alongside (the grid's map numbering is its vertex numbering), and the same mesh on
// one thread.
TEST(KernelOps, ManyJoinsAtOnceWriteEveryRegionAsOnOneThread) {
    const int nx = 256, ny = 136;
    const MNMesh grid = fixtures::MakeGrid(nx, ny);
    BitArray every(grid.nume);
    for (int j = 0; j < ny; ++j)
        for (int i = 1; i < nx; i += 2)
            every.Set(grid.FindEdgeFromVertToVert(fixtures::GridVert(nx, i, j),
                                                  fixtures::GridVert(nx, i, j + 1)));
    MNMesh m = grid, alone = grid;
    RemoveEdges(m, every);
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        RemoveEdges(alone, every);
    }
    EXPECT_EQ(kernel_test::MeshDiff(m, alone), "");
    ASSERT_EQ(CheckMesh(m), "");
    ASSERT_EQ(m.numf, nx * ny / 2);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; i += 2) {
            auto at = [&](int x, int y) { return fixtures::GridVert(nx, x, y); };
            const V expected{at(i, j),         at(i + 1, j),     at(i + 2, j),
                             at(i + 2, j + 1), at(i + 1, j + 1), at(i, j + 1)};
            const int f = (j * nx + i) / 2;
            ASSERT_EQ(Corners(m, f), expected) << "face " << f;
            ASSERT_EQ(MapCorners(m, 1, f), expected) << "face " << f;
        }
}

// Appending to a full array of several megabytes takes the growth path that faults the new
// block in on several threads before the move: the content is that of an array that had
// room already (a copy of a large mesh keeps room to grow, so `full` gives its room up).
TEST(KernelOps, GrowingLargeArraysKeepsTheirContent) {
    const MNMesh grid = fixtures::MakeGrid(400, 400);
    MNMesh full = grid, roomy = grid;
    full.v.shrink_to_fit();
    full.vedg.shrink_to_fit();
    full.vfac.shrink_to_fit();
    full.e.shrink_to_fit();
    full.f.shrink_to_fit();
    full.M(1)->v.shrink_to_fit();
    full.M(1)->f.shrink_to_fit();
    ASSERT_EQ(full.f.capacity(), full.f.size());
    ASSERT_GT(roomy.f.capacity(), roomy.f.size() + 16);
    BitArray ring(grid.nume);
    for (int i = 0; i < 3; ++i)
        ring.Set(grid.FindEdgeFromVertToVert(fixtures::GridVert(400, i, 200),
                                             fixtures::GridVert(400, i, 201)));
    const MNFace* roomyFaces = roomy.f.data();
    for (MNMesh* m : {&full, &roomy}) ConnectEdges(*m, ring, {});
    EXPECT_GT(full.f.capacity(), grid.f.size() + 16);  // it did grow
    EXPECT_EQ(roomy.f.data(), roomyFaces);             // it had room: nothing moved
    EXPECT_EQ(kernel_test::MeshDiff(full, roomy), "");
    EXPECT_EQ(CheckMesh(full), "");
}

}  // namespace
