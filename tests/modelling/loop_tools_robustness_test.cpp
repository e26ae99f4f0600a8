// Every loop tool and set flow, on both paths: one undo puts back what the call changed, and
// degenerate or broken loops never produce a coordinate that is not finite.
#include <cmath>
#include <limits>

#include "loop_tools_support.h"

namespace tarvex::testing {
namespace {

using fixtures::CylVert;
using fixtures::GridVert;

struct Tool {
    const char* name;
    bool evenSpacingArgument;  // curve and straighten take evenSpacing after selectLoops
    bool setFlowOrder;         // set flow takes selectLoops before extendedLoop
};

const Tool kTools[] = {
    {"TarvSpaceLoop", false, false},   {"TarvCurveLoop", true, false},
    {"TarvStraightLoop", true, false}, {"TarvCircleLoop", false, false},
    {"TarvRelaxLoop", false, false},   {"TarvSmoothLoop", false, false},
    {"TarvSetFlow", false, true},
};

Value RunTool(const Tool& tool, const PathCase& c, bool selectLoops) {
    if (tool.setFlowOrder)
        return Call(tool.name, c.Args({Value::Bool(selectLoops), Value::Bool(false)}));
    if (tool.evenSpacingArgument)
        return Call(tool.name,
                    c.Args({Value::Bool(false), Value::Bool(selectLoops), Value::Bool(false)}));
    return Call(tool.name, c.Args({Value::Bool(false), Value::Bool(selectLoops)}));
}

std::vector<int> GridRow(int nx, int j) {
    std::vector<int> row;
    for (int i = 0; i <= nx; ++i) row.push_back(GridVert(nx, i, j));
    return row;
}

class LoopToolsRobustness : public LoopToolTest {};

TEST_F(LoopToolsRobustness, OneUndoRestoresPositionsAndSelectionBeforeTheCall) {
    // One selected edge on a wavy middle row: with selectLoops every tool selects the whole
    // row and moves it.
    MNMesh grid = fixtures::MakeGrid(6, 2);
    const float dz[] = {0, 0.4f, -0.3f, 0.8f, 0.1f, -0.5f, 0};
    for (int i = 0; i <= 6; ++i) {
        grid.P(GridVert(6, i, 1)).z = dz[i];
        grid.P(GridVert(6, i, 1)).x += 0.1f * float(i % 3);
    }
    SelectEdges(grid, {EdgeOf(grid, GridVert(6, 2, 1), GridVert(6, 3, 1))});
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        ForBothPaths(grid, [&](PathCase& c) {
            const std::vector<Point3> before = Positions(*c.mesh);
            const std::vector<int> selectionBefore = Selected(*c.mesh, 2);
            Undoable(tool.name, [&] { EXPECT_EQ(RunTool(tool, c, true), Value::Ok()); });
            const std::vector<Point3> after = Positions(*c.mesh);
            EXPECT_NE(after, before);
            EXPECT_EQ(Hold().History().size(), 1u);
            ASSERT_TRUE(Hold().Undo());
            EXPECT_EQ(Positions(*c.mesh), before);
            EXPECT_EQ(Selected(*c.mesh, 2), selectionBefore);
            ASSERT_TRUE(Hold().Redo());
            EXPECT_EQ(Positions(*c.mesh), after);
            EXPECT_FALSE(Hold().Suspended());
        });
    }
}

// Meshes whose selected loop is degenerate, and what the loop tools must do with them.
struct Degenerate {
    const char* name;
    MNMesh mesh;
    std::vector<int> loop;    // the selected loop's vertices
    bool loopStays;           // the six loop tools leave it where it is
    std::vector<int> broken;  // vertices that are not finite from the start
};

std::vector<Degenerate> DegenerateCases() {
    std::vector<Degenerate> cases;
    {  // every row vertex on one point
        MNMesh grid = fixtures::MakeGrid(4, 2);
        for (int v : GridRow(4, 1)) grid.P(v) = Point3(2, 1, 0);
        SelectEdges(grid, PathEdges(grid, GridRow(4, 1)));
        cases.push_back({"coincident row", std::move(grid), GridRow(4, 1), true, {}});
    }
    {  // a closed ring collapsed onto its centre
        MNMesh cyl = fixtures::MakeCylinder(5, 2, false);
        std::vector<int> ring;
        for (int s = 0; s < 5; ++s) ring.push_back(CylVert(5, 1, s));
        for (int v : ring) cyl.P(v) = Point3(0, 0, 1);
        SelectEdges(cyl, PathEdges(cyl, ring, true));
        cases.push_back({"coincident ring", std::move(cyl), ring, true, {}});
    }
    {  // a ring whose start is its own centroid: no radius for the circle
        MNMesh cyl = fixtures::MakeCylinder(4, 2, false);
        std::vector<int> ring;
        for (int s = 0; s < 4; ++s) ring.push_back(CylVert(4, 1, s));
        cyl.P(ring[0]) = Point3(0, 0, 1);
        cyl.P(ring[2]) = Point3(0, 0, 1);
        SelectEdges(cyl, PathEdges(cyl, ring, true));
        cases.push_back({"ring through its centre", std::move(cyl), ring, false, {}});
    }
    {  // a straight, evenly spaced row
        MNMesh grid = fixtures::MakeGrid(4, 2);
        SelectEdges(grid, PathEdges(grid, GridRow(4, 1)));
        cases.push_back({"collinear row", std::move(grid), GridRow(4, 1), true, {}});
    }
    {  // a vertex that is not a number, and one far out
        MNMesh grid = fixtures::MakeGrid(4, 2);
        grid.P(GridVert(4, 2, 1)).y = std::numeric_limits<float>::quiet_NaN();
        grid.P(GridVert(4, 3, 1)).z = 3e38f;
        SelectEdges(grid, PathEdges(grid, GridRow(4, 1)));
        cases.push_back(
            {"not a number", std::move(grid), GridRow(4, 1), false, {GridVert(4, 2, 1)}});
    }
    {  // a vertex at infinity
        MNMesh grid = fixtures::MakeGrid(4, 2);
        grid.P(GridVert(4, 1, 1)).x = std::numeric_limits<float>::infinity();
        SelectEdges(grid, PathEdges(grid, GridRow(4, 1)));
        cases.push_back({"infinite", std::move(grid), GridRow(4, 1), false, {GridVert(4, 1, 1)}});
    }
    return cases;
}

bool FiniteExcept(const MNMesh& mesh, const std::vector<int>& broken) {
    for (int v = 0; v < mesh.numv; ++v) {
        if (std::find(broken.begin(), broken.end(), v) != broken.end()) continue;
        const Point3& p = mesh.P(v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    }
    return true;
}

TEST_F(LoopToolsRobustness, DegenerateLoopsNeverProduceNonFiniteCoordinates) {
    for (const Degenerate& d : DegenerateCases()) {
        SCOPED_TRACE(d.name);
        for (const Tool& tool : kTools) {
            SCOPED_TRACE(tool.name);
            ForBothPaths(d.mesh, [&](PathCase& c) {
                const std::vector<Point3> before = Positions(*c.mesh);
                Undoable("tool", [&] { RunTool(tool, c, false); });
                EXPECT_TRUE(FiniteExcept(*c.mesh, d.broken));
                const bool loopTool = !tool.setFlowOrder;
                if (loopTool && d.loopStays) {
                    for (int v : d.loop)
                        EXPECT_TRUE(Near(c.mesh->P(v), before[size_t(v)], 1e-5f)) << v;
                }
                EXPECT_FALSE(Hold().Suspended());
            });
        }
    }
    // The circle on a ring through its own centre has no radius: it stays as it was.
    const Degenerate noRadius = std::move(DegenerateCases()[2]);
    ForBothPaths(noRadius.mesh, [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        EXPECT_EQ(RunTool(kTools[3], c, false), Value::Ok());
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before));
    });
}

TEST_F(LoopToolsRobustness, ManyLoopsAtOnceGiveWhatOneLoopAtATimeGives) {
    // Enough rows (and row vertices) that the chains and the flow targets are computed in
    // parallel. Every fourth row: no row reads a vertex that another one moves (set flow looks
    // two rows away), so each must end exactly as when shaped alone.
    const int n = 128;
    MNMesh grid = fixtures::MakeGrid(n, n);
    for (int v = 0; v < grid.numv; ++v)
        grid.P(v).z = 0.2f * std::sin(0.7f * grid.P(v).x) * std::cos(0.45f * grid.P(v).y) +
                      0.01f * float(v % 7);
    std::vector<int> rows;
    for (int j = 0; j <= n; j += 4)
        for (int e : PathEdges(grid, GridRow(n, j))) rows.push_back(e);
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        MNMesh all = grid;
        SelectEdges(all, rows);
        PathCase c = SetupPath(Path::EditablePoly, all);
        ASSERT_EQ(RunTool(tool, c, false), Value::Ok());
        const std::vector<Point3> together = Positions(*c.mesh);

        PathCase one = SetupPath(Path::EditablePoly, grid);
        for (int j = 0; j <= n; j += 4) {
            SelectEdges(*one.mesh, PathEdges(*one.mesh, GridRow(n, j)));
            RunTool(tool, one, false);
        }
        EXPECT_EQ(Positions(*one.mesh), together);
    }
    // One closed chain among many stops the curve tool before anything is written; every
    // failing curve is reported, in chain order.
    MNMesh cyl = fixtures::MakeCylinder(12, 12, false);
    std::vector<int> edges;
    for (int r = 0; r <= 12; ++r) {
        std::vector<int> ring;
        for (int s = 0; s < 12; ++s) ring.push_back(CylVert(12, r, s));
        for (int e : PathEdges(cyl, ring, true)) edges.push_back(e);
    }
    SelectEdges(cyl, edges);
    cyl.P(CylVert(12, 3, 4)).x = std::numeric_limits<float>::quiet_NaN();
    cyl.P(CylVert(12, 9, 4)).x = std::numeric_limits<float>::quiet_NaN();
    ForBothPaths(cyl, [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        EXPECT_TRUE(RunTool(kTools[1], c, false).IsUndefined());
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before));
        listener.clear();
        EXPECT_EQ(RunTool(kTools[0], c, false), Value::Ok());
        EXPECT_EQ(listener, "Error in splinestuff\nError in splinestuff\n");
        EXPECT_TRUE(FiniteExcept(*c.mesh, {CylVert(12, 3, 4), CylVert(12, 9, 4)}));
    });
}

TEST_F(LoopToolsRobustness, WrongArgumentsAreScriptErrors) {
    PathCase c = SetupPath(Path::EditablePoly, fixtures::MakeGrid(2, 2));
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        EXPECT_THROW(Call(tool.name, {NodeArg(c.node)}), ScriptError);
        EXPECT_THROW(Call(tool.name, {Value::Integer(3), Value::Bool(false), Value::Bool(false),
                                      Value::Bool(false), Value::Integer(0), Value::Undefined()}),
                     ScriptError);
        // The modifier path with something that is not an Edit Poly modifier.
        PathCase noModifier = c;
        noModifier.path = Path::Modifier;
        EXPECT_THROW(RunTool(tool, noModifier, false), ScriptError);
    }
    for (const char* name : {"TarvSetFlowVertex", "TarvAdjustUndo"})
        EXPECT_THROW(Call(name, {Value::Undefined(), Value::Integer(0), Value::Undefined()}),
                     ScriptError);
}

}  // namespace
}  // namespace tarvex::testing
