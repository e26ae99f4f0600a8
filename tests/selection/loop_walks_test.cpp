// Loop walks on both paths: TarvStepLoop, TarvDotLoop, TarvCenterLoop.
#include <gtest/gtest.h>

#include <map>

#include "selection_cases.h"

namespace seltest {
namespace {

using Cases = std::vector<SelectionCase>;

const Value kFalse = Value::False();
const Value kTrue = Value::True();

// Adds nothing to its base; it keeps the setup of SelectionToolTest and gives these tests a suite
// name of their own.
class LoopWalkTest : public SelectionToolTest {};

// Each row holds a name, a mesh, the level (1 vertex, 2 edge, 3 face), the starting selection, the
// call arguments, the expected selection at that level and, in some rows, the expected return
// value. The second argument picks the long way round a closed loop.
TEST_F(LoopWalkTest, StepLoop) {
    const Grid g(5, 5);
    const MNMesh tube = fixtures::MakeCylinder(10, 2, false);
    auto ringVert = [](int s) { return fixtures::CylVert(10, 1, s); };
    std::vector<int> longWay{ringVert(0)};
    // Starts at 3 because the long arc from 0 to 3 runs 0, 9, 8, ..., 3. It passes everything but
    // 1 and 2, so eight vertices are expected where the short way gives four.
    for (int s = 3; s < 10; ++s) longWay.push_back(ringVert(s));
    const MNMesh band = fixtures::MakeCylinder(10, 1, false);  // faces 0..9 around
    const MNMesh pole = MakePole5();
    // The two edges share vertex 1, so the path between them is just the pair itself. The walk
    // that leaves the spoke at vertex 0 has to give up without spoiling the one that leaves at
    // vertex 1.
    const int spoke = Edge(pole, 0, 1), outerSpoke = Edge(pole, 1, 11);
    // A failed vertex or face walk returns undefined, while an edge walk that finds no path still
    // returns ok; in both cases the selection must stay as it was. In the border case H(4,0) lies
    // between H(3,0) and the corner where Up(5,0) starts, yet it must not be picked up, since the
    // loop does not turn the corner.
    CheckAll("TarvStepLoop",
             Cases{
                 {"vertex: the short way round a closed loop of 10",
                  tube,
                  1,
                  {{1, {ringVert(0), ringVert(3)}}},
                  {kFalse, kFalse},
                  {1, {ringVert(0), ringVert(1), ringVert(2), ringVert(3)}},
                  Value::Ok()},
                 {"vertex: the long way round",
                  tube,
                  1,
                  {{1, {ringVert(0), ringVert(3)}}},
                  {kFalse, kTrue},
                  {1, longWay},
                  Value::Ok()},
                 {"vertex: no common loop gives undefined and changes nothing",
                  g.mesh,
                  1,
                  {{1, {g.V(1, 1), g.V(2, 3)}}},
                  {kFalse, kFalse},
                  {1, {g.V(1, 1), g.V(2, 3)}},
                  Value::Undefined()},
                 {"vertex: three selected vertices give undefined",
                  g.mesh,
                  1,
                  {{1, {g.V(1, 2), g.V(2, 2), g.V(4, 2)}}},
                  {kFalse, kFalse},
                  {1, {g.V(1, 2), g.V(2, 2), g.V(4, 2)}},
                  Value::Undefined()},
                 {"edge: the edges between two edges of a row",
                  g.mesh,
                  2,
                  {{2, {g.H(1, 2), g.H(3, 2)}}},
                  {kFalse, kFalse},
                  {2, {g.H(1, 2), g.H(2, 2), g.H(3, 2)}},
                  Value::Ok()},
                 {"edge: one side stops at a pole, the other side's path is taken",
                  pole,
                  2,
                  {{2, {spoke, outerSpoke}}},
                  {kFalse, kFalse},
                  {2, {spoke, outerSpoke}},
                  Value::Ok()},
                 {"edge: edges on different loops stay as they are",
                  g.mesh,
                  2,
                  {{2, {g.H(1, 2), g.Up(4, 0)}}},
                  {kFalse, kFalse},
                  {2, {g.H(1, 2), g.Up(4, 0)}},
                  Value::Ok()},
                 {"edge: a walk ends where no edge goes on, even next to the target",
                  g.mesh,
                  2,
                  {{2, {g.H(3, 0), g.Up(5, 0)}}},
                  {kFalse, kTrue},
                  {2, {g.H(3, 0), g.Up(5, 0)}}},
                 {"face: the faces between two faces of a row",
                  g.mesh,
                  3,
                  {{3, {g.F(0, 2), g.F(3, 2)}}},
                  {kFalse, kFalse},
                  {3, {g.F(0, 2), g.F(1, 2), g.F(2, 2), g.F(3, 2)}},
                  Value::Ok()},
                 {"face: the short way round a closed band",
                  band,
                  3,
                  {{3, {0, 3}}},
                  {kFalse, kFalse},
                  {3, {0, 1, 2, 3}}},
                 {"face: the long way round",
                  band,
                  3,
                  {{3, {0, 3}}},
                  {kFalse, kTrue},
                  {3, {0, 3, 4, 5, 6, 7, 8, 9}}},
                 {"face: faces on no common ring give undefined",
                  g.mesh,
                  3,
                  {{3, {g.F(0, 0), g.F(2, 2)}}},
                  {kFalse, kFalse},
                  {3, {g.F(0, 0), g.F(2, 2)}},
                  Value::Undefined()},
             });
}

TEST_F(LoopWalkTest, DotLoop) {
    // Seven columns put H(3,1) in the middle of its row with three edges on each side, so dots can
    // be checked both ways from the anchor and the row ends are reached at the same distance.
    const Grid g(7, 3);
    const int e = g.H(3, 1);
    // Vertex level: the edge between the two selected vertices anchors at its v2, or with
    // flip at its v1; dots fall on every other vertex of row 1 from there.
    auto rowDotsFrom = [&](int anchor) {
        // Works by parity: the ids along a row must change between odd and even at each step. With
        // the anchor in column 4 this gives columns 0, 2, 4 and 6, with column 3 it gives 1, 3, 5
        // and 7. Ids below the anchor give a negative difference, which is harmless because only a
        // remainder of zero is tested.
        std::vector<int> out;
        for (int i = 0; i <= 7; ++i)
            if ((g.V(i, 1) - anchor) % 2 == 0) out.push_back(g.V(i, 1));
        return out;
    };
    // Read from the mesh instead of assuming that v1 is the left end, so the expected dots follow
    // whichever direction the edge is stored in.
    const int v1 = g.mesh.e[size_t(e)].v1, v2 = g.mesh.e[size_t(e)].v2;
    // Used only for its index helpers; the calls run on splitMesh. The case therefore relies on
    // both meshes numbering the faces it names alike.
    const Grid split(4, 3);
    const MNMesh splitMesh = MakeGridWithSplitCorner(4, 3);
    // Second face from the end of the list, used below as the triangle anchor. It depends on the
    // order in which the mesh builder stores its faces.
    const int t1 = splitMesh.numf - 2;
    const auto k = [](int spacing) { return Value::Integer(spacing); };
    // A spacing of n leaves n edges between dots, so the step is n + 1: from column 3, spacing 2
    // reaches columns 0 and 6. The largest int is there because adding 1 to it would overflow.
    // With two anchors, column 3 gives 1, 3, 5 and column 4 gives 0, 2, 4, 6, which together fill
    // the row. In the triangle case row 1 and column 2 are dotted, but F(1,2) drops out although
    // it was selected: dots replace the selection, and the pass has ended before that face gets
    // one.
    CheckAll("TarvDotLoop",
             Cases{
                 {"edge: spacing 0 dots every edge walked",
                  g.mesh,
                  2,
                  {{2, {e}}},
                  {k(0), kFalse, kFalse},
                  {2, {g.H(0, 1), g.H(1, 1), g.H(2, 1), e, g.H(4, 1), g.H(5, 1), g.H(6, 1)}},
                  Value::Ok()},
                 {"edge: spacing 1 dots every other edge both ways from the anchor",
                  g.mesh,
                  2,
                  {{2, {e}}},
                  {k(1), kFalse, kFalse},
                  {2, {g.H(1, 1), e, g.H(5, 1)}}},
                 {"edge: spacing 2",
                  g.mesh,
                  2,
                  {{2, {e}}},
                  {k(2), kFalse, kFalse},
                  {2, {g.H(0, 1), e, g.H(6, 1)}}},
                 {"edge: a negative spacing dots every edge",
                  g.mesh,
                  2,
                  {{2, {e}}},
                  {k(-4), kFalse, kFalse},
                  {2, {g.H(0, 1), g.H(1, 1), g.H(2, 1), e, g.H(4, 1), g.H(5, 1), g.H(6, 1)}}},
                 {"edge: the largest spacing keeps the anchor only",
                  g.mesh,
                  2,
                  {{2, {e}}},
                  {k(2147483647), kFalse, kFalse},
                  {2, {e}}},
                 {"edge: flip dots the ring",
                  g.mesh,
                  2,
                  {{2, {e}}},
                  {k(1), kTrue, kFalse},
                  {2, {e, g.H(3, 3)}}},
                 {"edge: two edges of one loop union their dots",
                  g.mesh,
                  2,
                  {{2, {e, g.H(4, 1)}}},
                  {k(1), kFalse, kFalse},
                  {2, {g.H(0, 1), g.H(1, 1), g.H(2, 1), e, g.H(4, 1), g.H(5, 1), g.H(6, 1)}}},
                 {"vertex: dots from the selected edge's second end",
                  g.mesh,
                  1,
                  {{1, {g.V(3, 1), g.V(4, 1)}}},
                  {k(1), kFalse, kFalse},
                  {1, rowDotsFrom(v2)}},
                 {"vertex: flip dots from its first end",
                  g.mesh,
                  1,
                  {{1, {g.V(3, 1), g.V(4, 1)}}},
                  {k(1), kTrue, kFalse},
                  {1, rowDotsFrom(v1)}},
                 {"face: spacing 1 along a row from the inner edge's first face",
                  g.mesh,
                  3,
                  {{3, {g.F(2, 1), g.F(3, 1)}}},
                  {k(1), kFalse, kFalse},
                  {3, {g.F(0, 1), g.F(2, 1), g.F(4, 1), g.F(6, 1)}}},
                 {"face: flip walks from its second face",
                  g.mesh,
                  3,
                  {{3, {g.F(2, 1), g.F(3, 1)}}},
                  {k(1), kTrue, kFalse},
                  {3, {g.F(1, 1), g.F(3, 1), g.F(5, 1)}}},
                 {"face: a triangle anchor ends the pass, earlier dots are kept",
                  splitMesh,
                  3,
                  {{3, {split.F(2, 1), split.F(3, 1), t1, split.F(1, 2), split.F(2, 2)}}},
                  {k(0), kTrue, kFalse},
                  {3,
                   {split.F(0, 1), split.F(1, 1), split.F(2, 1), split.F(3, 1), split.F(2, 0),
                    split.F(2, 2)}}},
             });
}

TEST_F(LoopWalkTest, CenterLoop) {
    const Grid g(4, 4);
    // Row 2 lifted off the middle between rows 1 and 3.
    MNMesh lifted = g.mesh;
    // Rows 1 and 3 stay at y = 1 and y = 3, so a centred row 2 lands on 2.0. Without the lift it
    // would already be there and a call that did nothing would pass.
    for (int i = 0; i <= 4; ++i) lifted.P(g.V(i, 2)).y = 2.4f;
    std::vector<int> row2Edges;
    for (int i = 0; i < 4; ++i) row2Edges.push_back(g.H(i, 2));
    struct Case {
        const char* name;
        std::vector<int> edges;
        bool wholeLoop;
        // Vertices left out of the map are expected to keep their old position, so the map must
        // name every vertex that moves.
        std::map<int, float> movedY;  // vertex -> new y
        std::vector<int> edgesAfter;
    };
    std::map<int, float> wholeRow;
    for (int i = 0; i <= 4; ++i) wholeRow[g.V(i, 2)] = 2.0f;  // the border ends too
    // The last case tells the orders apart. Row 1 goes to (0 + 2.4) / 2 = 1.2, then row 2 to 2.1;
    // had row 2 read the old row 1, it would end at (1 + 3) / 2 = 2.0.
    const std::vector<Case> cases{
        {"only the vertices of the selected edge move",
         {g.H(1, 2)},
         false,
         {{g.V(1, 2), 2.0f}, {g.V(2, 2), 2.0f}},
         {g.H(1, 2)}},
        {"the whole loop is selected and moved, its border ends between their border "
         "neighbours",
         {g.H(1, 2)},
         true,
         wholeRow,
         row2Edges},
        // V(1,1) is centred first and V(1,2) then reads its new place: (3 + 1.2) / 2.
        {"later vertices read the new places of earlier ones",
         {g.H(1, 1), g.H(1, 2)},
         false,
         {{g.V(1, 1), 1.2f}, {g.V(2, 1), 1.2f}, {g.V(1, 2), 2.1f}, {g.V(2, 2), 2.1f}},
         {g.H(1, 1), g.H(1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForBothPaths(lifted, [&](PathCase& path) {
            MNMesh& mesh = *path.mesh;
            Prepare(mesh, 2, {{2, c.edges}});
            // Both snapshots are taken after Prepare and before the hold begins, so they describe
            // exactly the state that Undo has to bring back.
            const std::vector<Point3> before = PositionsOf(mesh);
            const AllSelections selectedBefore = SelectionsOf(mesh);
            // Begin and Accept bracket the call so that its moves and its selection change form
            // one undo step, taken back by the single Undo below.
            Hold().Begin();
            const Value result =
                tarvex::testing::Call("TarvCenterLoop", CallArgs(path, {Value::Bool(c.wholeLoop)}));
            Hold().Accept("TarvCenterLoop");
            EXPECT_TRUE(result.IsOk());
            for (int v = 0; v < mesh.numv; ++v) {
                const auto moved = c.movedY.find(v);
                // Only y may change; x and z are compared with the snapshot for every vertex,
                // moved or not.
                const float y = moved != c.movedY.end() ? moved->second : before[size_t(v)].y;
                EXPECT_FLOAT_EQ(mesh.P(v).x, before[size_t(v)].x) << "vertex " << v;
                EXPECT_FLOAT_EQ(mesh.P(v).y, y) << "vertex " << v;
                EXPECT_FLOAT_EQ(mesh.P(v).z, before[size_t(v)].z) << "vertex " << v;
            }
            EXPECT_EQ(tarvex::testing::Selected(mesh, 2), Sorted(c.edgesAfter));
            EXPECT_MESH_VALID(mesh);
            // A failed assert leaves only this lambda, skipping the two comparisons that make no
            // sense without an undo.
            ASSERT_TRUE(Hold().Undo());
            EXPECT_TRUE(PositionsOf(mesh) == before) << "undo of positions";
            // The whole-loop case gives this check its weight, as there the call grows the
            // selection from one edge to four.
            EXPECT_EQ(SelectionsOf(mesh), selectedBefore) << "undo of the selection";
        });
    }
}

// Found by the soak: rows at the far end of the float range have no finite sum, yet their
// middle is finite and is where the vertices go.
TEST_F(LoopWalkTest, CenterLoopBetweenHugeCoordinatesStaysFinite) {
    // Two by two cells leave row 1 as the only inner row, with rows 0 and 2 as the neighbours it
    // is centred between.
    const Grid g(2, 2);
    MNMesh far = g.mesh;
    for (int i = 0; i <= 2; ++i) {
        // The largest float is about 3.4e38. Adding 3e38 and 3.2e38 first gives infinity, and
        // halving that stays infinite, whereas the true middle, 3.1e38, fits. The sum must
        // therefore not be formed in float.
        far.P(g.V(i, 0)).y = 3e38f;
        far.P(g.V(i, 2)).y = 3.2e38f;
    }
    ForBothPaths(far, [&](PathCase& path) {
        Prepare(*path.mesh, 2, {{2, {g.H(0, 1)}}});
        tarvex::testing::Call("TarvCenterLoop", CallArgs(path, {kFalse}));
        EXPECT_FLOAT_EQ(path.mesh->P(g.V(0, 1)).y, 3.1e38f);
        EXPECT_FLOAT_EQ(path.mesh->P(g.V(1, 1)).y, 3.1e38f);
    });
}

// The host edit mode is 4 while the modifier moves vertices and is restored afterwards; the
// undo system ends resumed.
TEST_F(LoopWalkTest, CenterLoopRestoresEditModeAndHold) {
    const Grid g(4, 4);
    // Only the modifier path is set up, since that is the one that switches the edit mode.
    PathCase path = SetupPath(tarvex::testing::Path::Modifier, g.mesh);
    Prepare(*path.mesh, 2, {{2, {g.H(1, 2)}}});
    // Has to differ from 4, or a mode that was never put back would go unnoticed.
    GetCOREInterface()->SetEditMode(1);
    Hold().Begin();
    tarvex::testing::Call("TarvCenterLoop", CallArgs(path, {kTrue}));
    EXPECT_EQ(GetCOREInterface()->GetEditMode(), 1);
    // Asked before Accept, while the hold opened above should still be open; after Accept the
    // answer would say nothing about whether the call resumed it.
    EXPECT_TRUE(Hold().Holding());
    Hold().Accept("TarvCenterLoop");
}

// Every loop, ring and walk function gives the same result on both paths on meshes with
// poles, n-gons and triangles, at every level, leaves the mesh valid and undoes.
TEST_F(LoopWalkTest, LoopsRingsAndWalksAgreeOnBothPaths) {
    // The expected values are pinned by the tests above for three of these functions; here the two
    // paths are only compared with each other, so an error common to both would pass.
    const MNMesh pole = MakePole5();
    const MNMesh capped = fixtures::MakeCylinder(8, 3, true);
    const MNMesh split = MakeGridWithSplitCorner(5, 4);
    const Value empty = Value::BitArray(BitArray());
    for (const MNMesh* mesh : {&pole, &capped, &split}) {
        // Plain indices, not tied to any shape, so that selections fall on irregular spots too.
        // They must exist in all three meshes, which matters when a smaller mesh is added. All
        // three levels are filled at once and the level argument says which one the call works on.
        const std::vector<Picked> picks{{1, {0, 1, 2, 5, 9}}, {2, {0, 3, 7, 12}}, {3, {0, 1, 3}}};
        // Exactly two elements for the step walk.
        const std::vector<Picked> pairs{{1, {1, 5}}, {2, {3, 12}}, {3, {0, 3}}};
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            for (bool flag : {false, true}) {
                // Functions with two switches get opposite values, so the loop covers true/false
                // and false/true but not both switches alike. Those without a switch simply run
                // twice on the same input.
                const Value on = Value::Bool(flag), off = Value::Bool(!flag);
                CheckPathsAgree("TarvLoop", *mesh, level, picks, {on});
                CheckPathsAgree("TarvRing", *mesh, level, picks, {});
                // The mode alternates between 2 and 1 with the flag, and the second argument is an
                // empty bit array in both rounds.
                CheckPathsAgree("TarvModeLoopRing", *mesh, level, picks,
                                {Value::Integer(flag ? 1 : 2), empty});
                CheckPathsAgree("TarvGrowLoop", *mesh, level, picks, {on});
                CheckPathsAgree("TarvShrinkLoop", *mesh, level, picks, {});
                CheckPathsAgree("TarvGrowShrinkRing", *mesh, level, picks, {on});
                CheckPathsAgree("TarvStepLoop", *mesh, level, pairs, {on, off});
                CheckPathsAgree("TarvDotLoop", *mesh, level, picks, {Value::Integer(1), on, off});
                CheckPathsAgree("TarvCenterLoop", *mesh, level, picks, {on});
            }
        }
    }
}

}  // namespace
}  // namespace seltest
