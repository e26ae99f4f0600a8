// TarvPolyToUV, TarvUVToPoly, TarvUpdateUV, TarvQuadrify, TarvGeoPoly and TarvSetSize.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/script_error.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

using fixtures::GridVert;

class UVShapeTest : public HostFixture {};

TEST_F(UVShapeTest, MapConversionsOnASeam) {
    ForBothPaths(fixtures::MakeSeamStrip(), [&](PathCase& c) {
        // Level 1 gets a set sized by vertices and other levels one sized by edges, so the level 3
        // call further down passes an edge-sized set too.
        auto toUV = [&](std::initializer_list<int> set, int level) {
            return Call(
                "TarvPolyToUV",
                c.Args({Value::Integer(1), BitsValue(level == 1 ? c.mesh->numv : c.mesh->nume, set),
                        Value::Integer(level)}));
        };
        // Vertex 1 lies on the seam (two map vertices), vertex 0 inside an island (one).
        EXPECT_EQ(toUV({1}, 1).AsBitArray().ToIndices(), (std::vector<int>{1, 4}));
        EXPECT_EQ(toUV({0}, 1).AsBitArray().ToIndices(), (std::vector<int>{0}));
        // The seam edge gives two different pairs, an open-border edge one.
        const int seam = c.mesh->FindEdgeFromVertToVert(1, 4);
        // Level 2 answers with an array of Point2 values, not a bit array. The size check is an
        // ASSERT because pairs[0] and pairs[1] are read right after it.
        const auto pairs = toUV({seam}, 2).AsArray();
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_NE(pairs[0].AsPoint2(), pairs[1].AsPoint2());
        EXPECT_EQ(toUV({c.mesh->FindEdgeFromVertToVert(0, 1)}, 2).AsArray().size(), 1u);
        // An unknown level gives undefined, while a missing channel or a wrong argument type
        // raises ScriptError.
        EXPECT_TRUE(toUV({0}, 3).IsUndefined());
        // All map vertices back to edges: every edge of the mapped faces.
        const Value edges = Call(
            "TarvUVToPoly",
            c.Args({Value::Integer(1), BitsValue(8, {0, 1, 2, 3, 4, 5, 6, 7}), Value::Integer(2)}));
        EXPECT_EQ(edges.AsBitArray().NumberSet(), c.mesh->nume);
        // The way back from the first check: vertex 1 gave map vertices 1 and 4, and map vertex 4
        // alone must lead to vertex 1.
        EXPECT_EQ(
            Call("TarvUVToPoly", c.Args({Value::Integer(1), BitsValue(8, {4}), Value::Integer(1)}))
                .AsBitArray()
                .ToIndices(),
            (std::vector<int>{1}));
        // A channel the mesh does not have, or elements that are not a bit array.
        EXPECT_THROW(
            Call("TarvPolyToUV", c.Args({Value::Integer(5), BitsValue(6, {0}), Value::Integer(1)})),
            ScriptError);
        EXPECT_THROW(
            Call("TarvUVToPoly", c.Args({Value::Integer(1), Value::Integer(3), Value::Integer(1)})),
            ScriptError);
    });
}

TEST_F(UVShapeTest, QuadrifyChoosesTheDiagonalsOfASplitGrid) {
    // Every square of a 4 x 3 grid split by one diagonal, alternating direction; the shape is
    // lifted so that the border triangles are not right-angled alike.
    MNMeshInput in = fixtures::GridInput(4, 3, 1.0f, false);
    // Takes over only the vertices of the grid input. The faces are rebuilt as triangles, so the
    // expected diagonal of each square is known.
    MNMeshInput split;
    split.verts = in.verts;
    std::vector<std::pair<int, int>> diagonals;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            // The corners run round the square from a, so both ways of splitting keep the same
            // winding. Square (0,0) has corners 0, 1, 6, 5 and is cut from 0 to 6; square (1,0)
            // has 1, 2, 7, 6 and is cut from 2 to 6.
            const int a = GridVert(4, i, j), b = GridVert(4, i + 1, j),
                      c = GridVert(4, i + 1, j + 1), d = GridVert(4, i, j + 1);
            if ((i + j) % 2 == 0) {
                split.AddFace({a, b, c});
                split.AddFace({a, c, d});
                diagonals.emplace_back(a, c);
            } else {
                split.AddFace({a, b, d});
                split.AddFace({b, c, d});
                diagonals.emplace_back(b, d);
            }
        }
    ForBothPaths(MNMesh::FromInput(split), [&](PathCase& c) {
        const BitArray chosen = Call("TarvQuadrify", c.Args({Value::Bool(false)})).AsBitArray();
        BitArray want(c.mesh->nume);
        // Edge numbers exist only once the mesh is built, so the vertex pairs are looked up here,
        // in the mesh of the current path.
        for (const auto& [a, b] : diagonals) want.Set(c.mesh->FindEdgeFromVertToVert(a, b));
        EXPECT_EQ(chosen.ToIndices(), want.ToIndices());
        // Selected-only at object level: nothing.
        c.mesh->selLevel = MNM_SL_OBJECT;
        EXPECT_EQ(Call("TarvQuadrify", c.Args({Value::Bool(true)})).AsBitArray().NumberSet(), 0);
    });
}

TEST_F(UVShapeTest, GeoPolyMakesRegularFaces) {
    ForBothPaths(fixtures::MakeGrid(2, 1), [&](PathCase& c) {
        // A skewed quad becomes a square.
        c.mesh->P(GridVert(2, 1, 1)) = Point3(1.4f, 1.2f, 0.0f);
        Call("TarvSetSel", c.Args({Value::Integer(3), BitsValue(2, {0})}));
        // Taken after the skewing, which is outside the undo step, so the undo must bring back the
        // skewed quad and not the flat grid.
        const MNMesh before = *c.mesh;
        Undoable("geo", [&] { EXPECT_TRUE(Call("TarvGeoPoly", c.Args()).IsOk()); });
        const MNFace& f = *c.mesh->F(0);
        const Point3 p0 = c.mesh->P(f.vtx[0]), p1 = c.mesh->P(f.vtx[1]), p2 = c.mesh->P(f.vtx[2]),
                     p3 = c.mesh->P(f.vtx[3]);
        const float side = Length(p1 - p0);
        // Four equal sides would also fit a rhombus; the right angle at the first corner rules
        // that out.
        for (const Point3& d : {p2 - p1, p3 - p2, p0 - p3}) EXPECT_NEAR(Length(d), side, 1e-4f);
        EXPECT_NEAR(DotProd(p1 - p0, p3 - p0), 0.0f, 1e-4f);
        Hold().Undo();
        for (int v = 0; v < before.numv; ++v) EXPECT_EQ(c.mesh->P(v), before.P(v));
    });
    // Two adjacent faces: their shared vertices take the mean of the two placements.
    auto placed = [&](std::initializer_list<int> faces) {
        // Each call starts from a fresh grid with the same two displaced vertices, so the three
        // results differ only through the selected faces.
        PathCase c = SetupPath(Path::EditablePoly, fixtures::MakeGrid(2, 1));
        c.mesh->P(GridVert(2, 1, 1)) = Point3(1.4f, 1.2f, 0.3f);
        c.mesh->P(GridVert(2, 2, 0)) = Point3(2.5f, -0.2f, 0.0f);
        for (int f : faces) c.mesh->F(f)->SetFlag(MN_SEL);
        Call("TarvGeoPoly", c.Args());
        return *c.mesh;
    };
    const MNMesh left = placed({0}), right = placed({1}), both = placed({0, 1});
    // The exact mean requires both faces to be placed from the starting positions. If face 1 were
    // placed from vertices that face 0 had already moved, the result would depend on the order of
    // the faces.
    for (int v : {GridVert(2, 1, 0), GridVert(2, 1, 1)})
        EXPECT_EQ(both.P(v), (left.P(v) + right.P(v)) / 2.0f) << v;
    EXPECT_EQ(both.P(GridVert(2, 0, 0)), left.P(GridVert(2, 0, 0)));
    EXPECT_EQ(both.P(GridVert(2, 2, 1)), right.P(GridVert(2, 2, 1)));

    // A square keeps its place.
    PathCase c = SetupPath(Path::EditablePoly, fixtures::MakeGrid(1, 1));
    c.mesh->F(0)->SetFlag(MN_SEL);
    Call("TarvGeoPoly", c.Args());
    // Vertex 0 starts at x = 0 and vertex 2 at y = 1, so a shift along either axis or a change of
    // size about the centre would show.
    EXPECT_NEAR(c.mesh->P(0).x, 0.0f, 1e-5f);
    EXPECT_NEAR(c.mesh->P(2).y, 1.0f, 1e-5f);
}

TEST_F(UVShapeTest, SetSizeCopiesWorldPositions) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox(), "T");
    node->pos = Point3(3, 0, 0);
    node->scale = Point3(2, 2, 2);
    SceneNode* source = MakePolyNode(fixtures::MakeBox(), "S");
    source->pos = Point3(0, 5, 0);
    Undoable("size", [&] {
        EXPECT_TRUE(Call("TarvSetSize", {NodeArg(node), NodeArg(source)}).IsOk());
    });
    // Local positions must differ for the world positions to agree. Taking scale before position,
    // source vertex 7 at (1, 1, 1) lies at (1, 6, 1) in the world, so the target has to store (-1,
    // 3, 0.5): doubled and moved by 3 in x, that is (1, 6, 1) again.
    const Matrix3 tt = node->GetObjectTM(0), ts = source->GetObjectTM(0);
    for (int v = 0; v < 8; ++v) {
        const Point3 world = PolyOf(node)->P(v) * tt, want = PolyOf(source)->P(v) * ts;
        EXPECT_NEAR(Length(world - want), 0.0f, 1e-5f) << v;
    }
    Hold().Undo();
    EXPECT_EQ(PolyOf(node)->P(7), Point3(1, 1, 1));
    // A source with fewer vertices, or without a surface, changes nothing.
    SceneNode* small = MakePolyNode(fixtures::MakeTriangleFan(3), "F");
    EXPECT_THROW(Call("TarvSetSize", {NodeArg(node), NodeArg(small)}), ScriptError);
    SceneNode* empty = TheScene().CreateNode("Empty", nullptr);
    EXPECT_THROW(Call("TarvSetSize", {NodeArg(node), NodeArg(empty)}), ScriptError);
    EXPECT_EQ(PolyOf(node)->P(7), Point3(1, 1, 1));
    EXPECT_TRUE(Call("TarvUpdateUV", {NodeArg(node)}).IsOk());
    // The match is exact, so a signal that named further parts besides the display would fail.
    EXPECT_EQ(node->BasePoly()->signals.lastParts, PART_DISPLAY);
}

}  // namespace
}  // namespace tarvex::testing
