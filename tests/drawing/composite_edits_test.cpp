// The composite drawing edits: the winding and corner order of drawn faces, the undo step
// TarvCreateFace makes (or does not make), the double connect, and the border triangle
// clean-up.
#include <gtest/gtest.h>

#include <vector>

#include "host/view/viewport.h"
#include "poly/kernel_support.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

using V = std::vector<int>;
using kernel_test::Corners;
using kernel_test::MeshDiff;

// Loose vertices in the z = 0 plane, no faces.
MNMesh Points(std::initializer_list<Point3> points) {
    MNMesh mesh;
    for (const Point3& p : points) mesh.NewVert(p);
    mesh.FillInMesh();
    return mesh;
}

class CompositeEdits : public BothPathsTest {
  protected:
    // Seen from above (+z); the Editable Poly path runs script text through this engine.
    PathCase SetupTop(MNMesh mesh) {
        PathCase c = Setup(std::move(mesh));
        Engine();
        host::view::Views().Active().SetType(host::view::ViewType::Top);
        return c;
    }
    Value CreateFace(const PathCase& c, BitArray set) {
        return Call("TarvCreateFace", c.Args({Value::BitArray(std::move(set))}));
    }
};

TEST_P(CompositeEdits, CreateFaceWindsThreeCornersTowardsTheViewerInOneUndoStep) {
    // In index order the triangle faces down, away from the top view.
    PathCase c = SetupTop(Points({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}));
    const Value face = CreateFace(c, Bits(3, {0, 1, 2}));
    ASSERT_TRUE(face.IsInteger());
    EXPECT_EQ(face.AsInteger(), 1);
    EXPECT_EQ(Corners(*c.mesh, 0), (V{2, 1, 0}));
    EXPECT_GT(c.mesh->GetFaceNormal(0, true).z, 0.99f);
    EXPECT_EQ(Hold().History(), (std::vector<std::string>{"Create Face"}));
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(c.mesh->numf, 0);
    EXPECT_EQ(c.mesh->numv, 3);
}

TEST_P(CompositeEdits, CreateFaceTakesTheShortestWayRoundFourCorners) {
    // Index order 0-1-2-3 would be a bow-tie.
    PathCase c = SetupTop(Points({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}));
    EXPECT_EQ(CreateFace(c, Bits(4, {0, 1, 2, 3})).AsInteger(), 1);
    EXPECT_EQ(Corners(*c.mesh, 0), (V{0, 2, 1, 3}));
    EXPECT_NEAR(c.mesh->GetFaceNormal(0, false).z, 200.0f, 1e-3f);  // twice the area, facing up
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(CompositeEdits, CreateFaceOrdersFiveCornersAroundTheirCentre) {
    // A pentagon listed out of order: A(0,0) C(14,8) B(10,0) E(-4,8) D(6,14). From A, the
    // nearest corner E comes next, then the others by their angle on E's side: D, C, B. That
    // runs clockwise seen from above, so the whole order is reversed.
    PathCase c = SetupTop(Points({{0, 0, 0}, {14, 8, 0}, {10, 0, 0}, {-4, 8, 0}, {6, 14, 0}}));
    EXPECT_EQ(CreateFace(c, Bits(5, {0, 1, 2, 3, 4})).AsInteger(), 1);
    EXPECT_EQ(Corners(*c.mesh, 0), (V{2, 1, 4, 3, 0}));
    EXPECT_GT(c.mesh->GetFaceNormal(0, true).z, 0.99f);
}

TEST_P(CompositeEdits, CreateFaceThatMakesNothingLeavesNoUndoStep) {
    struct Case {
        const char* what;
        MNMesh mesh;
        BitArray set;
    };
    const MNMesh quad = Points({{0, 0, 0}, {2, 2, 0}, {10, 0, 0}, {0, 10, 0}});
    Case cases[] = {
        // Fewer than three corners make no polygon.
        {"two vertices", Points({{0, 0, 0}, {1, 0, 0}}), Bits(2, {0, 1})},
        {"bits beyond the mesh", Points({{0, 0, 0}, {1, 0, 0}}), Bits(9, {0, 1, 7})},
        // Every edge of the grid's middle already has two faces: the host makes no face.
        {"edges already used twice", fixtures::MakeGrid(2, 2), Bits(9, {1, 4, 3})},
        // A concave quad whose first corner triangle winds the other way than the whole
        // polygon: the face made faces away and is deleted again.
        {"a face turned away", quad, Bits(4, {0, 1, 2, 3})},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        PathCase c = SetupTop(k.mesh);
        const MNMesh before = *c.mesh;
        EXPECT_TRUE(CreateFace(c, k.set).IsUndefined());
        EXPECT_EQ(MeshDiff(*c.mesh, before), "");
        EXPECT_TRUE(Hold().History().empty());
    }
}

TEST_P(CompositeEdits, ConnectDoubleWithoutConnectingAddsTwoVerticesAndSelectsThem) {
    PathCase c = SetupTop(fixtures::MakeGrid(3, 3));
    const MNMesh& m = *c.mesh;
    const int edge = m.FindEdgeFromVertToVert(5, 6);
    const int nume = m.nume, numf = m.numf;
    const Value result =
        Call("TarvConnectDouble",
             c.Args({Value::Integer(edge + 1), Value::Integer(0), BitsValue(1, {})}));
    ASSERT_EQ(m.numv, 18);
    EXPECT_EQ(m.nume, nume + 2);
    EXPECT_EQ(m.numf, numf);
    std::vector<float> xs{m.P(16).x, m.P(17).x};
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], 1.0f + 1.0f / 3, 1e-4f);
    EXPECT_NEAR(xs[1], 1.0f + 2.0f / 3, 1e-4f);
    EXPECT_EQ(Selected(m, MNM_SL_VERTEX), (V{16, 17}));
    // The edges of the two faces beside them that do not touch them.
    auto e = [&](int a, int b) { return m.FindEdgeFromVertToVert(a, b); };
    V around{e(1, 2), e(2, 6), e(5, 1), e(6, 10), e(10, 9), e(9, 5)};
    std::sort(around.begin(), around.end());
    EXPECT_EQ(result.AsBitArray().ToIndices(), around);
    EXPECT_MESH_VALID(m);
}

TEST_P(CompositeEdits, ConnectDoubleTiesThePairToThePreviousSelection) {
    PathCase c = SetupTop(fixtures::MakeGrid(3, 3));
    MNMesh& m = *c.mesh;
    m.v[1].SetFlag(MN_SEL);
    m.v[2].SetFlag(MN_SEL);
    const Value result =
        Call("TarvConnectDouble", c.Args({Value::Integer(m.FindEdgeFromVertToVert(5, 6) + 1),
                                          Value::Integer(1), BitsValue(1, {})}));
    ASSERT_TRUE(result.IsBitArray());
    EXPECT_MESH_VALID(m);
    EXPECT_EQ(m.numv, 18);
    EXPECT_GT(m.numf, 9);  // the pair is connected to the previous selection
    EXPECT_EQ(Selected(m, MNM_SL_VERTEX), (V{16, 17}));
    // The result lies on faces around the pair that keep clear of vertices 1 and 2, and none
    // of its edges touches the pair.
    for (int ee : result.AsBitArray().ToIndices()) {
        const MNEdge& edge = m.e[size_t(ee)];
        EXPECT_FALSE(edge.Uses(16) || edge.Uses(17)) << ee;
        bool besidePair = false;
        for (int f : {edge.f1, edge.f2}) {
            if (f < 0) continue;
            const IntList& vtx = m.f[size_t(f)].vtx;
            if (vtx.IndexOf(1) >= 0 || vtx.IndexOf(2) >= 0) continue;
            if (vtx.IndexOf(16) >= 0 || vtx.IndexOf(17) >= 0) besidePair = true;
        }
        EXPECT_TRUE(besidePair) << ee;
    }
    EXPECT_FALSE(result.AsBitArray().IsEmpty());
}

// The caps of a cylinder with many sides are faces with a thousand selected corners, which
// the connect step cuts into fans of triangles before the removal takes the edges out again.
TEST_P(CompositeEdits, ConnectDoubleOnFacesWithManySelectedCorners) {
    PathCase c = SetupTop(fixtures::MakeCylinder(1000, 1, true));
    MNMesh& m = *c.mesh;
    for (int v = 0; v < m.numv; ++v) m.v[size_t(v)].SetFlag(MN_SEL);
    const Value result =
        Call("TarvConnectDouble", c.Args({Value::Integer(2), Value::Integer(1), BitsValue(1, {})}));
    EXPECT_MESH_VALID(m);
    EXPECT_EQ(m.numv, 6);
    EXPECT_EQ(m.nume, 6);
    EXPECT_EQ(m.numf, 2);
    EXPECT_EQ(Selected(m, MNM_SL_VERTEX), (V{4, 5}));
    EXPECT_TRUE(result.IsBitArray());
}

INSTANTIATE_TEST_SUITE_P(Paths, CompositeEdits, AllPaths, PathTestName);

class RemTris : public HostFixture {
  protected:
    RemTris() { Engine(); }
};

TEST_F(RemTris, AClosedMeshIsLeftAloneButForTheEmptyEdgeSelection) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    MNMesh& mesh = *PolyOf(node);
    mesh.e[3].SetFlag(MN_SEL);
    MNMesh expected = mesh;
    expected.e[3].ClearFlag(MN_SEL);
    EXPECT_TRUE(Call("TarvRemTris", {NodeArg(node)}).IsOk());
    EXPECT_EQ(MeshDiff(mesh, expected), "");
}

TEST_F(RemTris, ATriangleBesideAQuadOnTheBorderGoesWithItsThreeEdgedCorner) {
    // A strip of two quads whose first quad is cut into the triangles 0-1-4 and 0-4-3. The
    // edge 1-4 between the triangle 0-1-4 and the quad goes, and vertex 1 with it; that
    // leaves the triangle 0-4-3, whose border edges are collapsed.
    SceneNode* node = MakePolyNode(
        MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                             {{0, 1, 4}, {0, 4, 3}, {1, 2, 5, 4}}));
    MNMesh& mesh = *PolyOf(node);
    mesh.v[2].SetFlag(MN_SEL);
    mesh.e[0].SetFlag(MN_SEL);
    const MNMesh before = mesh;
    Undoable("Tris", [&] { Call("TarvRemTris", {NodeArg(node)}); });
    EXPECT_MESH_VALID(mesh);
    EXPECT_EQ(mesh.numf, 1);
    EXPECT_EQ(mesh.f[0].deg, 3);
    EXPECT_EQ(mesh.numv, 3);
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(MeshDiff(mesh, before), "");
}

TEST_F(RemTris, TrianglesOnTheBorderBecomeQuads) {
    struct Case {
        const char* what;
        MNMesh mesh;
        int quads, vertices;
    };
    Case cases[] = {
        // One quad cut in two: the diagonal goes.
        {"two triangles",
         MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}),
         1, 4},
        // The middle quad of a strip of three cut in two. Edge 1-5 comes first: it parts the
        // triangle 1-6-5 from the quad before it, so it goes with vertex 5 (three edges);
        // edge 2-6 likewise with vertex 2. Two quads are left.
        {"triangles between quads",
         MNMesh::FromPolygons({{0, 0, 0},
                               {1, 0, 0},
                               {2, 0, 0},
                               {3, 0, 0},
                               {0, 1, 0},
                               {1, 1, 0},
                               {2, 1, 0},
                               {3, 1, 0}},
                              {{0, 1, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7, 6}}),
         2, 6},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        SceneNode* node = MakePolyNode(k.mesh);
        Call("TarvRemTris", {NodeArg(node)});
        const MNMesh& mesh = *PolyOf(node);
        EXPECT_MESH_VALID(mesh);
        EXPECT_EQ(mesh.numf, k.quads);
        EXPECT_EQ(mesh.numv, k.vertices);
        for (int f = 0; f < mesh.numf; ++f) EXPECT_EQ(mesh.f[size_t(f)].deg, 4);
    }
}

}  // namespace
}  // namespace tarvex::testing
