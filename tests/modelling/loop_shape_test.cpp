// TarvSpaceLoop, TarvCurveLoop and TarvStraightLoop on both paths.
#include <algorithm>
#include <cmath>
#include <limits>

#include "loop_tools_support.h"
#include "modelling/bezier_curve.h"
#include "modelling/loop_frame.h"

namespace tarvex::testing {
namespace {

using fixtures::CylVert;
using fixtures::GridVert;

// {node, extendedLoop, selectLoops, [evenSpacing,] useModifier, modifier}
Value Space(const PathCase& c, bool selectLoops = false) {
    // extendedLoop is fixed at false in this helper and the two below, so a test that needs it
    // true has to build the call itself, as the rim test does.
    return Call("TarvSpaceLoop", c.Args({Value::Bool(false), Value::Bool(selectLoops)}));
}
Value CurveLoop(const PathCase& c, bool evenSpacing, bool selectLoops = false) {
    // The helper takes evenSpacing before selectLoops, but the tool expects them the other way
    // round. Both are plain booleans, so a swap would compile and silently run another case.
    return Call("TarvCurveLoop",
                c.Args({Value::Bool(false), Value::Bool(selectLoops), Value::Bool(evenSpacing)}));
}
Value Straight(const PathCase& c, bool evenSpacing, bool selectLoops = false) {
    return Call("TarvStraightLoop",
                c.Args({Value::Bool(false), Value::Bool(selectLoops), Value::Bool(evenSpacing)}));
}

std::vector<int> GridRow(int nx, int j) {
    // The bound is inclusive because nx quads in a row have nx + 1 vertices: GridRow(6, 1) gives
    // seven, from i = 0 to i = 6.
    std::vector<int> row;
    for (int i = 0; i <= nx; ++i) row.push_back(GridVert(nx, i, j));
    return row;
}

// A 6 x 2 grid whose middle row (selected) wanders in z and x.
MNMesh WavyRow() {
    MNMesh grid = fixtures::MakeGrid(6, 2);
    // Both offset tables are zero at the first and last entry, so the row still runs from (0, 1,
    // 0) to (6, 1, 0). The straightening tests rely on that line when they expect whole-number x
    // values.
    const float dz[] = {0, 0.4f, -0.3f, 0.8f, 0.1f, -0.5f, 0};
    const float dx[] = {0, 0.3f, -0.2f, 0.1f, 0.35f, -0.1f, 0};
    for (int i = 0; i <= 6; ++i) {
        grid.P(GridVert(6, i, 1)).z += dz[i];
        grid.P(GridVert(6, i, 1)).x += dx[i];
    }
    SelectEdges(grid, PathEdges(grid, GridRow(6, 1)));
    return grid;
}

class LoopShape : public LoopToolTest {};

TEST_F(LoopShape, OpenLoopsKeepBothEnds) {
    // One table serves all five calls because they must keep the same rules: both ends stay
    // exactly where they were, the middle vertex moves, and no vertex outside the row changes.
    const std::vector<std::pair<const char*, std::function<Value(const PathCase&)>>> tools = {
        {"space", [](const PathCase& c) { return Space(c); }},
        {"curve, even", [](const PathCase& c) { return CurveLoop(c, true); }},
        {"curve, by lengths", [](const PathCase& c) { return CurveLoop(c, false); }},
        {"straight, even", [](const PathCase& c) { return Straight(c, true); }},
        {"straight, by lengths", [](const PathCase& c) { return Straight(c, false); }},
    };
    for (const auto& [name, tool] : tools) {
        SCOPED_TRACE(name);
        ForBothPaths(WavyRow(), [&](PathCase& c) {
            const std::vector<Point3> before = Positions(*c.mesh);
            EXPECT_EQ(tool(c), Value::Ok());
            EXPECT_EQ(c.mesh->P(GridVert(6, 0, 1)), before[size_t(GridVert(6, 0, 1))]);
            EXPECT_EQ(c.mesh->P(GridVert(6, 6, 1)), before[size_t(GridVert(6, 6, 1))]);
            EXPECT_NE(c.mesh->P(GridVert(6, 3, 1)), before[size_t(GridVert(6, 3, 1))]);
            EXPECT_TRUE(UnchangedExcept(*c.mesh, before, GridRow(6, 1)));
        });
    }
}

TEST_F(LoopShape, StraightLoopEvenlyOrKeepingRelativeSpacing) {
    ForBothPaths(WavyRow(), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        ASSERT_EQ(Straight(c, true), Value::Ok());
        for (int i = 0; i <= 6; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(6, i, 1)), Point3(float(i), 1, 0)));

        // By lengths: vertex i lands at its share of the chain's length along the line.
        for (int v = 0; v < c.mesh->numv; ++v) c.mesh->P(v) = before[size_t(v)];
        ASSERT_EQ(Straight(c, false), Value::Ok());
        // Both sums come from the snapshot, since the mesh already holds the straightened row. The
        // total has to be complete before any share can be taken from it.
        float walked = 0, total = 0;
        for (int i = 0; i < 6; ++i)
            total +=
                Distance(before[size_t(GridVert(6, i, 1))], before[size_t(GridVert(6, i + 1, 1))]);
        // The first chord runs from (0, 1, 0) to (1.3, 1, 0.4) and is about 1.36 long, out of
        // about 7.38 for the whole chain. Vertex 1 is therefore expected near x = 6 * 1.36 / 7.38,
        // about 1.11, and not at 1 as with even spacing.
        for (int i = 1; i < 6; ++i) {
            walked +=
                Distance(before[size_t(GridVert(6, i - 1, 1))], before[size_t(GridVert(6, i, 1))]);
            EXPECT_TRUE(Near(c.mesh->P(GridVert(6, i, 1)), Point3(6 * walked / total, 1, 0)));
        }
    });
}

TEST_F(LoopShape, CrossingLoopsMoveTheSharedVertexToTheMeanOfTheirTargets) {
    MNMesh grid = fixtures::MakeGrid(4, 4);
    grid.P(GridVert(4, 4, 2)).z = 2;  // the row's far end is raised
    // This height must not show up in the result: even straightening places a vertex from the ends
    // of its chain and its position in the order, so the 5 is discarded.
    grid.P(GridVert(4, 2, 2)).z = 5;  // the shared vertex
    std::vector<int> column;
    for (int j = 0; j <= 4; ++j) column.push_back(GridVert(4, 2, j));
    std::vector<int> edges = PathEdges(grid, GridRow(4, 2));
    // The row and the column share a vertex but no edge, so the joined list names eight different
    // edges.
    for (int e : PathEdges(grid, column)) edges.push_back(e);
    SelectEdges(grid, edges);
    ForBothPaths(grid, [&](PathCase& c) {
        ASSERT_EQ(Straight(c, true), Value::Ok());
        // The row puts it at (2, 2, 1), the column at (2, 2, 0).
        EXPECT_TRUE(Near(c.mesh->P(GridVert(4, 2, 2)), Point3(2, 2, 0.5f)));
        // This vertex lies on the row alone, so nothing is averaged: three quarters of the way
        // from z = 0 to z = 2 gives 1.5.
        EXPECT_TRUE(Near(c.mesh->P(GridVert(4, 3, 2)), Point3(3, 2, 1.5f)));
    });
}

TEST_F(LoopShape, SpaceLoopSpacesAClosedLoopByArcLengthFromItsLowestVertex) {
    const int sides = 8;
    MNMesh cyl = fixtures::MakeCylinder(sides, 2, false);
    std::vector<int> ring;
    // The gaps between neighbours run from 20 to 80 degrees, so the vertices have to slide along
    // the curve to become evenly spaced.
    const float angles[] = {0, 20, 100, 130, 200, 220, 250, 330};
    for (int s = 0; s < sides; ++s) {
        ring.push_back(CylVert(sides, 1, s));
        const float a = angles[s] * PI / 180;
        cyl.P(ring.back()) = Point3(std::cos(a), std::sin(a), 1);
    }
    SelectEdges(cyl, PathEdges(cyl, ring, true));

    // The expected result from the curve through the old positions, walked from the lowest
    // vertex in the loop's own direction.
    const OrderedLoop loop = OrderLoopVertices(cyl, PathEdges(cyl, ring, true));
    std::vector<BezierKnot> knots;
    for (int k = 0; k < sides; ++k) {
        const Point3 P = cyl.P(loop.vertices[size_t(k)]);
        // Adding sides before taking the remainder keeps the index from going negative: for k = 0
        // it gives (0 + 7) % 8 = 7, the last vertex of the closed loop.
        const Point3 A = cyl.P(loop.vertices[size_t((k + sides - 1) % sides)]);
        const Point3 B = cyl.P(loop.vertices[size_t((k + 1) % sides)]);
        // The tangent at a knot runs parallel to the line from its previous to its next neighbour.
        // Each handle then reaches a third of the distance to the neighbour on its own side, so
        // the two handles of a knot may differ in length.
        const Point3 D = Normalize(B - A);
        knots.push_back(
            {P, P - D * (Distance(P, A) * 0.33333334f), P + D * (Distance(P, B) * 0.33333334f)});
    }
    const BezierCurve curve(knots, true);

    ForBothPaths(cyl, [&](PathCase& c) {
        ASSERT_EQ(Space(c), Value::Ok());
        // The starting vertex is compared exactly because it must not move at all. The others are
        // compared within a tolerance with the curve point at k / 8, so loop vertex 2 belongs at
        // fraction 0.25.
        EXPECT_EQ(c.mesh->P(ring[0]), cyl.P(ring[0]));
        for (int k = 1; k < sides; ++k)
            EXPECT_TRUE(Near(c.mesh->P(loop.vertices[size_t(k)]),
                             curve.PointAtFraction(double(k) / sides), 1e-4f))
                << "loop vertex " << k;
    });
}

TEST_F(LoopShape, SpaceLoopMeasuresInWorldSpace) {
    // A circle, evenly spaced in object space, on a node stretched three times along y: in
    // the world it is an ellipse whose vertices are far from even until the tool spaces them.
    const int sides = 12;
    MNMesh cyl = fixtures::MakeCylinder(sides, 2, false);
    std::vector<int> ring;
    for (int s = 0; s < sides; ++s) ring.push_back(CylVert(sides, 1, s));
    SelectEdges(cyl, PathEdges(cyl, ring, true));
    ForBothPaths(cyl, [&](PathCase& c) {
        c.node->scale = Point3(1, 3, 1);
        c.node->pos = Point3(10, -5, 3);
        // The matrix is read after scale and position are set, so that the chords below are
        // measured with both applied.
        const Matrix3 tm = c.node->GetObjectTM(0);
        // Gives the longest world-space chord of the ring divided by the shortest; 1 means that
        // all chords are equal. The mesh is read afresh on each call, so the same lambda serves
        // before and after the tool runs.
        auto chordSpread = [&] {
            float lo = 1e30f, hi = 0;
            for (int s = 0; s < sides; ++s) {
                const float d = Distance(c.mesh->P(ring[size_t(s)]) * tm,
                                         c.mesh->P(ring[size_t((s + 1) % sides)]) * tm);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            return hi / lo;
        };
        // Stretching makes chords along y nearly three times as long and leaves those along x
        // almost alone. For twelve even sides the ratio is between about 2.35 and 3, whatever
        // angle the first vertex sits at.
        EXPECT_GT(chordSpread(), 2.0f);
        ASSERT_EQ(Space(c), Value::Ok());
        EXPECT_LT(chordSpread(), 1.1f);  // even arcs of an ellipse give nearly even chords
        // In the world the ring lies at z = 1 + 3 = 4. Finding 1 here shows that the results were
        // brought back into object space before being written.
        for (int v : ring) EXPECT_NEAR(c.mesh->P(v).z, 1.0f, 1e-5f);
    });
}

// A straight bottom row 0..5 of a 5 x 1 strip with uneven spacing; vertex 2 is selected.
MNMesh UnevenLine() {
    MNMesh strip = fixtures::MakeQuadStrip(5);
    const float xs[] = {0, 1, 1.5f, 4, 5, 6};
    for (int i = 0; i <= 5; ++i) strip.P(i).x = xs[i];
    SelectEdges(strip, PathEdges(strip, {0, 1, 2, 3, 4, 5}));
    // Vertex 2 sits at 1.5, off centre between its neighbours at 1 and 4, so equalising the spans
    // beside it has a visible effect.
    SelectVertices(strip, {2});
    return strip;
}

TEST_F(LoopShape, CurveLoopGivesASelectedVertexEqualParameterSpansOnBothSides) {
    ForBothPaths(UnevenLine(), [&](PathCase& c) {
        ASSERT_EQ(CurveLoop(c, false), Value::Ok());
        // The curve is the line itself; the segments beside vertex 2 each get half of the
        // chord 1-3 (1.5 of 6).
        const float want[] = {0, 1, 2.5f, 4, 5, 6};
        // The spans 1, 0.5, 2.5, 1 and 1 become 1, 1.5, 1.5, 1 and 1, and their running sums are
        // the wanted positions. Only the selected vertex moves, from 1.5 to 2.5.
        for (int i = 0; i <= 5; ++i)
            EXPECT_TRUE(Near(c.mesh->P(i), Point3(want[i], 0, 0), 2e-5f)) << i;
    });
    // With even spacing the selected vertex gets no special spans: five steps over a length of 6
    // are 1.2 each, which puts vertex 2 at 2.4.
    ForBothPaths(UnevenLine(), [&](PathCase& c) {
        ASSERT_EQ(CurveLoop(c, true), Value::Ok());
        for (int i = 0; i <= 5; ++i)
            EXPECT_TRUE(Near(c.mesh->P(i), Point3(1.2f * float(i), 0, 0), 2e-5f)) << i;
    });
}

TEST_F(LoopShape, CurveLoopPassesThroughSelectedVerticesAndIsStraightWithoutThem) {
    // No selected vertex on the loop: every vertex lands on the segment between the ends.
    ForBothPaths(WavyRow(), [&](PathCase& c) {
        ASSERT_EQ(CurveLoop(c, true), Value::Ok());
        for (int i = 0; i <= 6; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(6, i, 1)), Point3(float(i), 1, 0)));
    });
    // An arch through a selected raised middle vertex: the others leave the chord.
    MNMesh grid = fixtures::MakeGrid(6, 2);
    grid.P(GridVert(6, 3, 1)).z = 2;
    SelectEdges(grid, PathEdges(grid, GridRow(6, 1)));
    SelectVertices(grid, {GridVert(6, 3, 1)});
    ForBothPaths(grid, [&](PathCase& c) {
        ASSERT_EQ(CurveLoop(c, true), Value::Ok());
        // These two vertices start at z = 0, as does the chord between the row's ends, so a height
        // above 1 shows that they follow the raised vertex.
        EXPECT_GT(c.mesh->P(GridVert(6, 2, 1)).z, 1.0f);
        EXPECT_GT(c.mesh->P(GridVert(6, 4, 1)).z, 1.0f);
        EXPECT_NEAR(c.mesh->P(GridVert(6, 2, 1)).z, c.mesh->P(GridVert(6, 4, 1)).z,
                    1e-4f);  // symmetric
        // The arch is symmetric, so the middle vertex is also halfway along the curve; even
        // spacing puts it back on its own place.
        EXPECT_NEAR(c.mesh->P(GridVert(6, 3, 1)).z, 2.0f, 1e-4f);
    });
}

TEST_F(LoopShape, SelectLoopsGrowsASingleEdgeCommitsAndShapes) {
    MNMesh grid = WavyRow();
    // This replaces the full-row selection made by WavyRow, leaving one edge for selectLoops to
    // grow from.
    SelectEdges(grid, {EdgeOf(grid, GridVert(6, 2, 1), GridVert(6, 3, 1))});
    const std::vector<int> rowEdges = [&] {
        std::vector<int> e = PathEdges(grid, GridRow(6, 1));
        // PathEdges returns edges in walking order; sorting them allows a direct comparison with
        // the list of selected edges.
        std::sort(e.begin(), e.end());
        return e;
    }();
    ForBothPaths(grid, [&](PathCase& c) {
        ASSERT_EQ(Straight(c, true, true), Value::Ok());
        EXPECT_EQ(Selected(*c.mesh, 2), rowEdges);
        for (int i = 0; i <= 6; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(6, i, 1)), Point3(float(i), 1, 0)));
    });
}

TEST_F(LoopShape, ExtendedLoopsFollowTheRimOfAnNgon) {
    // The bottom rim of a capped cylinder borders the six-sided cap: one selected rim edge
    // grows into the whole rim only with extendedLoop.
    const int sides = 6;
    MNMesh cyl = fixtures::MakeCylinder(sides, 2, true);
    const int rimEdge = EdgeOf(cyl, CylVert(sides, 0, 0), CylVert(sides, 0, 1));
    SelectEdges(cyl, {rimEdge});
    ForBothPaths(cyl, [&](PathCase& c) {
        ASSERT_EQ(Call("TarvSpaceLoop", c.Args({Value::Bool(false), Value::Bool(true)})),
                  Value::Ok());
        // Without extendedLoop the selection must still be this one edge, which is also what the
        // second call needs as its starting point.
        EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{rimEdge}));
        ASSERT_EQ(Call("TarvSpaceLoop", c.Args({Value::Bool(true), Value::Bool(true)})),
                  Value::Ok());
        EXPECT_EQ(Selected(*c.mesh, 2).size(), size_t(sides));
    });
}

TEST_F(LoopShape, NothingSelectedOrAClosedChainForTheOpenTools) {
    ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        Undoable("none", [&] {
            EXPECT_TRUE(Space(c).IsUndefined());
            EXPECT_TRUE(CurveLoop(c, true).IsUndefined());
            EXPECT_TRUE(Straight(c, false).IsUndefined());
        });
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before));
        // The calls ran inside an Undoable step, yet a call with nothing to shape must not leave
        // an entry in the undo history.
        EXPECT_TRUE(Hold().History().empty());
    });

    // A closed ring and an open column on a cylinder: the curve and straight tools refuse the
    // whole call, the space tool shapes both.
    const int sides = 6;
    MNMesh cyl = fixtures::MakeCylinder(sides, 2, false);
    std::vector<int> ring, column;
    for (int s = 0; s < sides; ++s) ring.push_back(CylVert(sides, 1, s));
    // The column crosses the ring at ring[3], which is also column[1], so shifting column[1] below
    // disturbs both chains.
    for (int r = 0; r <= 2; ++r) column.push_back(CylVert(sides, r, 3));
    cyl.P(ring[1]).z = 1.4f;
    cyl.P(column[1]).x += 0.3f;
    std::vector<int> edges = PathEdges(cyl, ring, true);
    for (int e : PathEdges(cyl, column)) edges.push_back(e);
    SelectEdges(cyl, edges);
    ForBothPaths(cyl, [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        // One closed chain is enough to refuse the call, so the open column must stay put as well.
        // These checks come before the space tool, which does change the mesh.
        EXPECT_TRUE(CurveLoop(c, false).IsUndefined());
        EXPECT_TRUE(Straight(c, true).IsUndefined());
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before));
        EXPECT_EQ(Space(c), Value::Ok());
        EXPECT_NE(c.mesh->P(ring[1]), before[size_t(ring[1])]);
    });
}

TEST_F(LoopShape, ACurveThatFailsLeavesItsChainAndReportsOnce) {
    MNMesh grid = fixtures::MakeGrid(4, 4);
    grid.P(GridVert(4, 2, 1)).z = std::numeric_limits<float>::quiet_NaN();
    // Row 3 is still straight but unevenly spaced, which gives the healthy chain a measurable
    // change: its vertex 1 has to go from x = 1.4 back to 1.
    grid.P(GridVert(4, 1, 3)).x = 1.4f;
    std::vector<int> edges = PathEdges(grid, GridRow(4, 1));
    for (int e : PathEdges(grid, GridRow(4, 3))) edges.push_back(e);
    SelectEdges(grid, edges);
    for (Path path : {Path::EditablePoly, Path::Modifier}) {
        SCOPED_TRACE(PathName(path));
        PathCase c = SetupPath(path, grid);
        // The listener collects text as it arrives, so it is emptied after the setup; the exact
        // comparison below then covers this call alone and would catch a repeated message.
        listener.clear();
        const std::vector<Point3> before = Positions(*c.mesh);
        // A chain whose curve fails does not fail the call, because the other chains are still
        // shaped.
        EXPECT_EQ(Space(c), Value::Ok());
        EXPECT_EQ(listener, "Error in splinestuff\n");
        std::vector<int> row1 = GridRow(4, 1);
        for (int v : row1) {
            // The broken vertex is skipped because a coordinate that is not a number compares
            // unequal even to itself.
            if (v == GridVert(4, 2, 1)) continue;
            EXPECT_EQ(c.mesh->P(v), before[size_t(v)]);
        }
        EXPECT_NEAR(c.mesh->P(GridVert(4, 1, 3)).x, 1.0f, 1e-4f);  // the other row is spaced
    }
}

}  // namespace
}  // namespace tarvex::testing
