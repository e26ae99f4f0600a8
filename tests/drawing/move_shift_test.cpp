// The move and shift drags and TarvBorderDragVert, on both paths.
#include "drag_support.h"

namespace tarvex::testing {
namespace {

using fixtures::GridVert;

// {node, vertices, collect, useModifier, modifier, positions}
Value MoveSetup(const PathCase& c, const BitArray& vertices, bool collect,
                std::vector<Value> positions = {}) {
    std::vector<Value> args = c.Args({Value::BitArray(vertices), Value::Bool(collect)});
    args.push_back(Value::Array(std::move(positions)));
    return Call("TarvMoveSetup", args);
}
Value MoveApply(const PathCase& c) {
    return Call("TarvMoveApply", c.Args());
}

class MoveTools : public DragToolTest {};

TEST_F(MoveTools, PreviewsFollowThePositionsAndOneUndoRestoresTheCollect) {
    ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& c) {
        c.node->pos = Point3(10, 0, 0);  // world = object + (10, 0, 0)
        const std::vector<Point3> before = Positions(*c.mesh);
        const int n = c.mesh->numv;
        Undoable("move", [&] {
            ASSERT_EQ(MoveSetup(c, Bits(n, {5, 6, 9, 10}), true), Value::Ok());
            EXPECT_TRUE(SamePositions(*c.mesh, before));
            // 9 is not in this preview's set and takes no entry; 6 keeps its place by the
            // marker below -4900000 but uses up its entry.
            ASSERT_EQ(MoveSetup(c, Bits(n, {5, 6, 10}), false,
                                {Value::Point3(11, 1, 2), Value::Point3(-4900000, 0, 0),
                                 Value::Point3(12, 2, 3)}),
                      Value::Ok());
            EXPECT_EQ(c.mesh->P(5), Point3(1, 1, 2));
            EXPECT_EQ(c.mesh->P(6), before[6]);
            EXPECT_EQ(c.mesh->P(9), before[9]);
            EXPECT_EQ(c.mesh->P(10), Point3(2, 2, 3));
            ASSERT_EQ(MoveSetup(c, Bits(n, {6}), false, {Value::Point3(13, 1, 1)}), Value::Ok());
            ASSERT_EQ(MoveApply(c), Value::Ok());
        });
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before, {5, 6, 10}));
        EXPECT_EQ(c.mesh->P(5), Point3(1, 1, 2));
        EXPECT_EQ(c.mesh->P(6), Point3(3, 1, 1));
        ASSERT_EQ(Hold().History().size(), 1u);
        ASSERT_TRUE(Hold().Undo());
        EXPECT_TRUE(SamePositions(*c.mesh, before));
    });
}

TEST_F(MoveTools, NothingCollectedOrBadPositionsMoveNothing) {
    ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        const int n = c.mesh->numv;
        const BitArray set = Bits(n, {1, 2, 3});
        const std::vector<Value> three{Value::Point3(1, 1, 1), Value::Point3(2, 2, 2),
                                       Value::Point3(3, 3, 3)};
        EXPECT_EQ(MoveSetup(c, set, false, three), Value::Undefined());
        EXPECT_EQ(MoveApply(c), Value::Undefined());
        ASSERT_EQ(MoveSetup(c, set, true), Value::Ok());
        // Too few points, or one that is not a point: an error before anything moves.
        EXPECT_THROW(MoveSetup(c, set, false, {three[0], three[1]}), ScriptError);
        EXPECT_THROW(MoveSetup(c, set, false, {three[0], three[1], Value::Integer(3)}),
                     ScriptError);
        EXPECT_TRUE(SamePositions(*c.mesh, before));
        // An apply with no preview writes the start positions.
        EXPECT_EQ(MoveApply(c), Value::Ok());
        EXPECT_TRUE(SamePositions(*c.mesh, before));
        // The vertex count changed since the collect.
        if (c.mod)
            c.mod->EpModCreateVertex(Point3(9, 9, 9));
        else
            c.poly->EpfnCreateVertex(Point3(9, 9, 9));
        EXPECT_EQ(MoveSetup(c, set, false, three), Value::Undefined());
        EXPECT_EQ(MoveApply(c), Value::Undefined());
        EXPECT_TRUE(UnchangedExcept(*c.mesh, [&] {
            auto b = before;
            b.push_back(Point3(9, 9, 9));
            return b;
        }()));
    });
}

TEST_F(MoveTools, OnTheModifierOnlyTheFirstAndLastWriteOfLongerRunsAreRecorded) {
    for (int count : {2, 3, 5}) {
        SCOPED_TRACE(count);
        PathCase c = SetupRecording(fixtures::MakeGrid(3, 3));
        BitArray set(c.mesh->numv);
        std::vector<Value> positions;
        for (int v = 0; v < count; ++v) {
            set.Set(v);
            positions.push_back(Value::Point3(float(v), 5, 5));
        }
        ASSERT_EQ(MoveSetup(c, set, true), Value::Ok());
        ASSERT_EQ(MoveSetup(c, set, false, positions), Value::Ok());
        EXPECT_TRUE(Recorder(c).writes.empty());  // previews write straight into the mesh
        Undoable("move", [&] { MoveApply(c); });
        ASSERT_EQ(int(Recorder(c).writes.size()), count);
        for (int k = 0; k < count; ++k) {
            const bool ends = k == 0 || k == count - 1;
            EXPECT_EQ(Recorder(c).writes[size_t(k)].suspended, !ends) << k;
            EXPECT_EQ(Recorder(c).writes[size_t(k)].position, Point3(float(k), 5, 5));
        }
        EXPECT_EQ(Recorder(c).editModeAtCommit, 4);
        ASSERT_TRUE(Hold().Undo());
        EXPECT_TRUE(SamePositions(*c.mesh, Positions(fixtures::MakeGrid(3, 3))));
    }
}

// The drag state outlives the mesh it was collected from: a collect over a point that was not
// finite then, applied after the point was mended, keeps the mended vertex.
TEST_F(MoveTools, ApplyNeverWritesACollectedPositionThatIsNotFinite) {
    ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& c) {
        const Point3 kept = c.mesh->P(4);
        c.mesh->P(4) = Point3(std::numeric_limits<float>::quiet_NaN(), 0, 0);
        ASSERT_EQ(MoveSetup(c, Bits(c.mesh->numv, {3, 4}), true), Value::Ok());
        c.mesh->P(4) = kept;
        ASSERT_EQ(MoveSetup(c, Bits(c.mesh->numv, {3}), false, {Value::Point3(7, 7, 7)}),
                  Value::Ok());
        ASSERT_EQ(MoveApply(c), Value::Ok());
        EXPECT_EQ(c.mesh->P(4), kept);
        EXPECT_TRUE(IsFinite(c.mesh->P(3)));
    });
}

Value BorderDrag(const PathCase& c, int vertex, const Point3& p) {
    return Call("TarvBorderDragVert", c.Args({Value::Integer(vertex + 1), Value::Point3(p)}));
}

TEST_F(MoveTools, BorderDragPutsAQuadOverACorner) {
    const MNMesh grid = fixtures::MakeGrid(2, 2);
    ForBothPaths(grid, [&](PathCase& c) {
        const Value made = BorderDrag(c, 0, Point3(-1, -1, 0));
        ASSERT_MESH_VALID(*c.mesh);
        ASSERT_EQ(c.mesh->numv, grid.numv + 1);
        const int a = grid.numv;
        EXPECT_EQ(made, Value::BitArray(Bits(grid.numv + 1, {a})));
        EXPECT_EQ(c.mesh->P(a), Point3(-1, -1, 0));
        ASSERT_EQ(c.mesh->numf, grid.numf + 1);
        const IntList& corners = c.mesh->f[size_t(grid.numf)].vtx;
        EXPECT_EQ(std::vector<int>(corners.begin(), corners.end()), (std::vector<int>{a, 1, 0, 3}));
        // A vertex inside the surface has no border: nothing is made.
        EXPECT_EQ(BorderDrag(c, GridVert(2, 1, 1), Point3(5, 5, 0)), Value::Undefined());
        EXPECT_EQ(c.mesh->numv, grid.numv + 1);
        EXPECT_THROW(BorderDrag(c, c.mesh->numv, Point3()), ScriptError);
        // Found by the property fuzzer: the smallest integer as the vertex number, and a point
        // with no finite place, are script errors that make nothing.
        EXPECT_THROW(
            Call("TarvBorderDragVert", c.Args({Value::Integer(std::numeric_limits<int>::min()),
                                               Value::Point3(Point3())})),
            ScriptError);
        EXPECT_THROW(
            BorderDrag(c, GridVert(2, 2, 0), Point3(std::numeric_limits<float>::quiet_NaN(), 0, 0)),
            ScriptError);
        EXPECT_EQ(c.mesh->numv, grid.numv + 1);
    });
}

// ---- shift --------------------------------------------------------------------------------

// {node, vertices, innerRadius, outerRadius, strength, brushFrame, useModifier, modifier}
Value ShiftCollect(const PathCase& c, const BitArray& vertices, float inner, float outer,
                   float strength, const Matrix3& frame = Matrix3()) {
    return Call("TarvShiftCollect",
                c.Args({Value::BitArray(vertices), Value::Float(inner), Value::Float(outer),
                        Value::Float(strength), Value::Matrix3(frame)}));
}
struct Locks {
    bool x = false, y = false, z = false, setX = false, setY = false, setZ = false;
};
Value ShiftMove(const PathCase& c, const Point3& offset, Locks l = {},
                const BitArray& lockSet = BitArray()) {
    return Call("TarvShiftMove", c.Args({Value::Point3(offset), Value::Bool(l.x), Value::Bool(l.y),
                                         Value::Bool(l.z), Value::Bool(l.setX), Value::Bool(l.setY),
                                         Value::Bool(l.setZ), Value::BitArray(lockSet)}));
}
Value ShiftApply(const PathCase& c) {
    return Call("TarvShiftApply", c.Args());
}

class ShiftTools : public DragToolTest {};

TEST_F(ShiftTools, WeightsFallOffBetweenTheRadii) {
    // The bottom row of a 6 x 1 grid lies at distances 0 .. 6 from the brush centre; the
    // height a unit offset in z gives each vertex is its weight.
    const MNMesh strip = fixtures::MakeGrid(6, 1);
    const struct {
        float inner, outer, strength;
        std::vector<float> weights;  // at distance 0, 1, ..., 6; 0 = not weighted
    } cases[] = {
        {1, 3, 1.0f, {1, 1, 0.5625f, 0, 0, 0, 0}},              // exactly at outer: not weighted
        {1, 3, 0.5f, {0.5f, 0.5625f, 0.2734375f, 0, 0, 0, 0}},  // exactly at inner: t = strength
        {2, 2, 0.8f, {0.8f, 0.8f, 0, 0, 0, 0, 0}},              // equal radii: no falloff band
    };
    for (const auto& k : cases) {
        ForBothPaths(strip, [&](PathCase& c) {
            BitArray row(c.mesh->numv);
            for (int i = 0; i <= 6; ++i) row.Set(i);
            ShiftCollect(c, row, k.inner, k.outer, k.strength);
            ASSERT_EQ(ShiftMove(c, Point3(0, 0, 1)), Value::Ok());
            for (int i = 0; i <= 6; ++i)
                EXPECT_NEAR(c.mesh->P(i).z, k.weights[size_t(i)], 1e-6f)
                    << k.inner << " " << k.strength << " " << i;
        });
    }
}

TEST_F(ShiftTools, TheNearestVertexIsReturnedInWorldSpace) {
    ForBothPaths(fixtures::MakeGrid(4, 4), [&](PathCase& c) {
        c.node->pos = Point3(100, 0, 0);
        BitArray all(c.mesh->numv, true);
        // The brush centre at world (102.2, 3.1): world points are taken into its frame.
        const Value nearest = ShiftCollect(c, all, 1, 2, 1, TransMatrix(Point3(-102.2f, -3.1f, 0)));
        EXPECT_EQ(nearest, Value::Point3(102, 3, 0));
        EXPECT_EQ(ShiftCollect(c, BitArray(c.mesh->numv), 1, 2, 1), Value::Point3(0, 0, 0));
    });
}

TEST_F(ShiftTools, LocksKeepTheCollectCoordinates) {
    ForBothPaths(fixtures::MakeGrid(2, 2), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        BitArray all(c.mesh->numv, true);
        ShiftCollect(c, all, 100, 200, 1);
        ShiftMove(c, Point3(1, 2, 3), Locks{true, true, true, true, true, true}, all);
        EXPECT_TRUE(SamePositions(*c.mesh, before));
        // Only the set's own locks: vertex 4 keeps its z, the others follow in z too.
        ShiftMove(c, Point3(1, 2, 3), Locks{false, false, false, false, false, true},
                  Bits(c.mesh->numv, {4}));
        EXPECT_EQ(c.mesh->P(4), before[4] + Point3(1, 2, 0));
        EXPECT_EQ(c.mesh->P(0), before[0] + Point3(1, 2, 3));
        // The offset is the whole drag: a second move starts again from the collect.
        ShiftMove(c, Point3(0, 0, 1), Locks{true});
        EXPECT_EQ(c.mesh->P(0), before[0] + Point3(0, 0, 1));
    });
}

TEST_F(ShiftTools, OneUndoRestoresTheCollectAndNothingCollectedMovesNothing) {
    ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        BitArray all(c.mesh->numv, true);
        EXPECT_EQ(ShiftMove(c, Point3(1, 1, 1)), Value::Undefined());
        EXPECT_EQ(ShiftApply(c), Value::Undefined());
        Undoable("shift", [&] {
            ShiftCollect(c, all, 1, 2.5f, 1);
            for (float z : {0.5f, 2.0f, 1.0f}) ShiftMove(c, Point3(0, 0, z));
            ASSERT_EQ(ShiftApply(c), Value::Ok());
        });
        EXPECT_EQ(c.mesh->P(0).z, 1.0f);
        EXPECT_EQ(c.mesh->P(15).z, 0.0f);  // outside the outer radius
        ASSERT_TRUE(Hold().Undo());
        EXPECT_TRUE(SamePositions(*c.mesh, before));
        // An apply after a collect without a move keeps everything in place; after a reset
        // there is nothing to move or apply.
        ShiftCollect(c, all, 1, 2.5f, 1);
        EXPECT_EQ(ShiftApply(c), Value::Ok());
        EXPECT_TRUE(SamePositions(*c.mesh, before));
        EXPECT_EQ(Call("TarvShiftReset", {}), Value::Ok());
        EXPECT_EQ(ShiftMove(c, Point3(1, 1, 1)), Value::Undefined());
        EXPECT_EQ(ShiftApply(c), Value::Undefined());
        EXPECT_TRUE(SamePositions(*c.mesh, before));
    });
}

Value ShiftGetVerts(const PathCase& c, bool selectedOnly, bool frontOnly) {
    return Call("TarvShiftGetVerts", c.Args({Value::Bool(selectedOnly), Value::Bool(frontOnly)}));
}

TEST_F(ShiftTools, GetVertsDropsHiddenBackfacingAndFacelessVertices) {
    // A 2 x 2 grid facing +z and one vertex (9) without faces.
    std::vector<Point3> verts = Positions(fixtures::MakeGrid(2, 2));
    verts.emplace_back(5, 5, 0);
    std::vector<std::vector<int>> faces;
    const MNMesh grid = fixtures::MakeGrid(2, 2);
    for (int f = 0; f < grid.numf; ++f)
        faces.emplace_back(grid.f[size_t(f)].vtx.begin(), grid.f[size_t(f)].vtx.end());
    MNMesh mesh = MNMesh::FromPolygons(verts, faces);
    SelectVertices(mesh, {0, 4, 8, 9});
    mesh.v[8].SetFlag(MN_HIDDEN);
    ForBothPaths(mesh, [&](PathCase& c) {
        UseTopView();
        const int n = c.mesh->numv;
        EXPECT_EQ(ShiftGetVerts(c, true, false).AsBitArray(), Bits(n, {0, 4, 9}));
        EXPECT_EQ(ShiftGetVerts(c, true, true).AsBitArray(), Bits(n, {0, 4}));
        EXPECT_EQ(ShiftGetVerts(c, false, true).AsBitArray(), Bits(n, {0, 1, 2, 3, 4, 5, 6, 7}));
        // Turned over, every face looks away from the top view.
        c.node->rotation = Quat(Point3::XAxis(), PI);
        EXPECT_EQ(ShiftGetVerts(c, false, true).AsBitArray(), Bits(n, {}));
        EXPECT_EQ(ShiftGetVerts(c, false, false).AsBitArray(),
                  Bits(n, {0, 1, 2, 3, 4, 5, 6, 7, 9}));
    });
}

}  // namespace
}  // namespace tarvex::testing
