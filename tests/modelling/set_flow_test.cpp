// TarvSetFlow, TarvSetFlowVertex, the spinner tools and TarvAdjustUndo on both paths.
#include <cmath>

#include "loop_tools_support.h"

namespace tarvex::testing {
namespace {

using fixtures::GridVert;

std::vector<int> GridRow(int nx, int j) {
    std::vector<int> row;
    for (int i = 0; i <= nx; ++i) row.push_back(GridVert(nx, i, j));
    return row;
}

// {node, selectLoops, extendedLoop, useModifier, modifier}
Value SetFlow(const PathCase& c, bool selectLoops = false) {
    return Call("TarvSetFlow", c.Args({Value::Bool(selectLoops), Value::Bool(false)}));
}
// {node, selectLoops, spinnerValue, amount or divisor, collect, useModifier, modifier}
Value Spinner(const char* name, const PathCase& c, float value, float amountOrDivisor, bool collect,
              bool selectLoops = false) {
    const Value third = std::string_view(name) == "TarvSetFlowSpinner"
                            ? Value::Integer(int(amountOrDivisor))
                            : Value::Float(amountOrDivisor);
    return Call(name, c.Args({Value::Bool(selectLoops), Value::Float(value), third,
                              Value::Integer(collect ? 1 : 0)}));
}
Value Collect(const char* name, const PathCase& c, bool selectLoops = false) {
    return Spinner(name, c, 0, 0, true, selectLoops);
}
Value AdjustUndo(const PathCase& c) {
    return Call("TarvAdjustUndo", c.Args());
}

// A 4 x 4 grid bent across its rows, z = (j - 2)^2, with the middle row selected.
MNMesh BentGrid() {
    MNMesh grid = fixtures::MakeGrid(4, 4);
    for (int v = 0; v < grid.numv; ++v) grid.P(v).z = (grid.P(v).y - 2) * (grid.P(v).y - 2);
    SelectEdges(grid, PathEdges(grid, GridRow(4, 2)));
    return grid;
}

// The height the middle row gets on BentGrid: each far vertex continues its cross-section
// from the vertex beyond it, (0, +-1, -3)/sqrt(10) from the far vertex; the middle row moves
// 35 percent of the way from the chord (z = 1) to the mean continuation.
const float kBentTarget = 1.0f - 0.35f * 3.0f / std::sqrt(10.0f);

class SetFlowTools : public LoopToolTest {};

TEST_F(SetFlowTools, StraightEvenCrossSectionsPutLoopVerticesAtTheMidpoint) {
    MNMesh grid = fixtures::MakeGrid(4, 4);
    const float dz[] = {0.3f, -0.2f, 0.5f, 0.1f, -0.4f};
    for (int i = 0; i <= 4; ++i) {
        grid.P(GridVert(4, i, 2)).z = dz[i];
        grid.P(GridVert(4, i, 2)).y += 0.2f;
    }
    SelectEdges(grid, PathEdges(grid, GridRow(4, 2)));
    ForBothPaths(grid, [&](PathCase& c) {
        ASSERT_EQ(SetFlow(c), Value::Ok());
        for (int i = 0; i <= 4; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(4, i, 2)), Point3(float(i), 2, 0))) << i;
    });
    // selectLoops commits the whole loop through one selected edge and moves all of it.
    SelectEdges(grid, {EdgeOf(grid, GridVert(4, 1, 2), GridVert(4, 2, 2))});
    ForBothPaths(grid, [&](PathCase& c) {
        ASSERT_EQ(SetFlow(c, true), Value::Ok());
        EXPECT_EQ(Selected(*c.mesh, 2).size(), 4u);
        for (int i = 0; i <= 4; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(4, i, 2)), Point3(float(i), 2, 0))) << i;
    });
}

TEST_F(SetFlowTools, CurvedCrossSectionsMoveOffTheChord) {
    ForBothPaths(BentGrid(), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        ASSERT_EQ(SetFlow(c), Value::Ok());
        for (int i = 0; i <= 4; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(4, i, 2)), Point3(float(i), 2, kBentTarget))) << i;
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before, GridRow(4, 2)));
    });
}

TEST_F(SetFlowTools, VerticesWithoutExactlyTwoCrossEdgesStay) {
    // Along a border each loop vertex has one edge off the loop.
    MNMesh border = fixtures::MakeGrid(3, 2);
    for (int i = 0; i <= 3; ++i) border.P(GridVert(3, i, 0)).z = 0.5f;
    SelectEdges(border, PathEdges(border, GridRow(3, 0)));
    // A 2 x 2 grid whose top-right quad is split from the centre: the centre (valence 5),
    // on a selected row, has three edges off it.
    std::vector<Point3> verts;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) verts.emplace_back(float(i), float(j), 0.0f);
    verts[4].z = 1;
    MNMesh split = MNMesh::FromPolygons(
        verts, {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8}, {4, 8, 7}});
    SelectEdges(split, {EdgeOf(split, 3, 4), EdgeOf(split, 4, 5)});
    for (const MNMesh* mesh : {&border, &split}) {
        ForBothPaths(*mesh, [&](PathCase& c) {
            const std::vector<Point3> before = Positions(*c.mesh);
            ASSERT_EQ(SetFlow(c), Value::Ok());
            if (mesh == &border) {
                EXPECT_TRUE(UnchangedExcept(*c.mesh, before));
            } else {
                EXPECT_EQ(c.mesh->P(4), before[4]);
            }
        });
    }
}

TEST_F(SetFlowTools, AFarVertexAtABorderContinuesToTheMidpoint) {
    // One row of two quads, bent: the far vertices have no continuing edge and no face
    // outside the cross-section, so the middle goes exactly onto the chord's midpoint.
    MNMesh column = fixtures::MakeGrid(1, 2);
    for (int v : {GridVert(1, 0, 0), GridVert(1, 1, 0), GridVert(1, 0, 2), GridVert(1, 1, 2)})
        column.P(v).z = 1;
    SelectEdges(column, {EdgeOf(column, GridVert(1, 0, 1), GridVert(1, 1, 1))});
    ForBothPaths(column, [&](PathCase& c) {
        ASSERT_EQ(SetFlow(c), Value::Ok());
        EXPECT_TRUE(Near(c.mesh->P(GridVert(1, 0, 1)), Point3(0, 1, 1)));
        EXPECT_TRUE(Near(c.mesh->P(GridVert(1, 1, 1)), Point3(1, 1, 1)));
    });
}

TEST_F(SetFlowTools, SetFlowVertexFollowsTheOneRing) {
    std::vector<Point3> verts;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) verts.emplace_back(float(i), float(j), 0.0f);
    std::vector<std::vector<int>> faces;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            faces.push_back({GridVert(4, i, j), GridVert(4, i + 1, j), GridVert(4, i + 1, j + 1),
                             GridVert(4, i, j + 1)});
    verts[size_t(GridVert(4, 2, 2))].z = 1;
    verts.emplace_back(9.0f, 9.0f, 9.0f);  // a loose vertex: no faces, no target
    MNMesh grid = MNMesh::FromPolygons(verts, faces);
    SelectVertices(grid, {GridVert(4, 2, 2), 25});
    ForBothPaths(grid, [&](PathCase& c) {
        ASSERT_EQ(Call("TarvSetFlowVertex", c.Args()), Value::Ok());
        EXPECT_TRUE(Near(c.mesh->P(GridVert(4, 2, 2)), Point3(2, 2, 0)));
        EXPECT_EQ(c.mesh->P(25), Point3(9, 9, 9));
    });
}

TEST_F(SetFlowTools, SpinnerStepsAtEdgeAndVertexLevelWithoutUndo) {
    const float step = 0.1f * (kBentTarget - 1.0f);  // 0.1 (T - M) along z
    ForBothPaths(BentGrid(), [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        const std::vector<Point3> before = Positions(*c.mesh);
        ASSERT_EQ(Collect("TarvSetFlowSpinner", c), Value::Ok());
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before));
        Undoable("drag", [&] {
            Spinner("TarvSetFlowSpinner", c, 1, 4, false);  // rising: +0.25 * 4 steps
            // (At the two border vertices the far vertices have three edges, and with every
            // quad of the mesh counted none of them continues: they take the tangent rule.)
            for (int i = 1; i <= 3; ++i)
                EXPECT_NEAR(c.mesh->P(GridVert(4, i, 2)).z, step, 1e-6f) << i;
            Spinner("TarvSetFlowSpinner", c, 1, 4, false);  // the same value moves back
        });
        for (int i = 0; i <= 4; ++i) EXPECT_NEAR(c.mesh->P(GridVert(4, i, 2)).z, 0.0f, 1e-6f) << i;
        EXPECT_TRUE(Hold().History().empty());
    });
    ForBothPaths(fixtures::MakeGrid(4, 4), [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_VERTEX;
        SelectVertices(*c.mesh, {GridVert(4, 2, 2)});
        Collect("TarvSetFlowSpinner", c);
        Spinner("TarvSetFlowSpinner", c, 2, 5, false);  // 0.02 * 5 along the normal (+z)
        EXPECT_TRUE(Near(c.mesh->P(GridVert(4, 2, 2)), Point3(2, 2, 0.1f)));
        Spinner("TarvSetFlowSpinner", c, 2, 5, false);
        Spinner("TarvSetFlowSpinner", c, 1, 5, false);
        EXPECT_TRUE(Near(c.mesh->P(GridVert(4, 2, 2)), Point3(2, 2, -0.1f)));
        // The last value survives a new collect: 0.5 is below the drag's last 1, so it steps back.
        Collect("TarvSetFlowSpinner", c);
        Spinner("TarvSetFlowSpinner", c, 0.5f, 5, false);
        EXPECT_TRUE(Near(c.mesh->P(GridVert(4, 2, 2)), Point3(2, 2, -0.2f)));
    });
}

TEST_F(SetFlowTools, UpdatesBeforeAnyCollectMoveNothing) {
    ForBothPaths(BentGrid(), [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        const std::vector<Point3> before = Positions(*c.mesh);
        for (const char* name : {"TarvSetFlowSpinner", "TarvAdjustSpinner1", "TarvAdjustSpinner2"})
            EXPECT_EQ(Spinner(name, c, 3, 10, false), Value::Ok());
        EXPECT_EQ(AdjustUndo(c), Value::Ok());
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before));
    });
}

TEST_F(SetFlowTools, AdjustSpinnersMoveTowardsTheirStoredPoints) {
    // Two neighbouring rows: the rungs between them pull both rows together by 10 percent of
    // the remaining distance per rising step.
    MNMesh grid = fixtures::MakeGrid(4, 4);
    std::vector<int> rows = PathEdges(grid, GridRow(4, 1));
    for (int e : PathEdges(grid, GridRow(4, 2))) rows.push_back(e);
    SelectEdges(grid, rows);
    ForBothPaths(grid, [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        Collect("TarvAdjustSpinner1", c);
        Spinner("TarvAdjustSpinner1", c, 1, 10, false);
        Spinner("TarvAdjustSpinner1", c, 2, 10, false);
        for (int i = 0; i <= 4; ++i) {
            EXPECT_NEAR(c.mesh->P(GridVert(4, i, 1)).y, 1.095f, 1e-5f);
            EXPECT_NEAR(c.mesh->P(GridVert(4, i, 2)).y, 1.905f, 1e-5f);
        }
        std::vector<int> moved = GridRow(4, 1);
        for (int v : GridRow(4, 2)) moved.push_back(v);
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before, moved));
    });
    // The neighbours of one row move halfway towards the row vertex they hang from.
    MNMesh one = fixtures::MakeGrid(4, 4);
    SelectEdges(one, PathEdges(one, GridRow(4, 2)));
    ForBothPaths(one, [&](PathCase& c) {
        Collect("TarvAdjustSpinner2", c);
        Spinner("TarvAdjustSpinner2", c, 1, 50, false);
        for (int i = 0; i <= 4; ++i) {
            EXPECT_TRUE(Near(c.mesh->P(GridVert(4, i, 1)), Point3(float(i), 1.5f, 0)));
            EXPECT_TRUE(Near(c.mesh->P(GridVert(4, i, 3)), Point3(float(i), 2.5f, 0)));
            EXPECT_TRUE(Near(c.mesh->P(GridVert(4, i, 2)), Point3(float(i), 2, 0)));
        }
        EXPECT_TRUE(Near(c.mesh->P(GridVert(4, 2, 0)), Point3(2, 0, 0)));
    });
}

TEST_F(SetFlowTools, OneUndoAfterAdjustUndoRestoresTheCollectPositions) {
    ForBothPaths(BentGrid(), [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        const std::vector<Point3> start = Positions(*c.mesh);
        Undoable("spinner", [&] {
            Collect("TarvSetFlowSpinner", c, true);
            for (float value : {1.f, 2.f, 3.f}) Spinner("TarvSetFlowSpinner", c, value, 2, false);
            EXPECT_EQ(AdjustUndo(c), Value::Ok());
        });
        const std::vector<Point3> final = Positions(*c.mesh);
        EXPECT_NE(final, start);
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(Positions(*c.mesh), start);
        ASSERT_TRUE(Hold().Redo());
        EXPECT_EQ(Positions(*c.mesh), final);
    });
}

}  // namespace
}  // namespace tarvex::testing
