// Loop and ring selection on both paths: TarvLoop, TarvRing, TarvModeLoopRing, TarvGrowLoop,
// TarvShrinkLoop, TarvGrowShrinkRing.
#include <gtest/gtest.h>

#include "selection/loop_steps.h"
#include "selection_cases.h"

namespace seltest {
namespace {

using Cases = std::vector<SelectionCase>;

const Value kFalse = Value::False();
const Value kTrue = Value::True();

// Vertices of row j / column i of a grid, and edges along row j / across column i.
std::vector<int> RowVerts(const Grid& g, int j) {
    std::vector<int> out;
    // The bound is inclusive because nx quads in a row have nx + 1 vertices: row 2 of a 5 by 5
    // grid has six.
    for (int i = 0; i <= g.nx; ++i) out.push_back(g.V(i, j));
    return out;
}
std::vector<int> ColumnVerts(const Grid& g, int i) {
    std::vector<int> out;
    for (int j = 0; j <= g.ny; ++j) out.push_back(g.V(i, j));
    return out;
}
// Both ends are inclusive, and a negative `to` means up to the last edge of the row. RowEdges(g,
// 2, 1, 3) gives H(1, 2), H(2, 2) and H(3, 2).
std::vector<int> RowEdges(const Grid& g, int j, int from = 0, int to = -1) {
    std::vector<int> out;
    for (int i = from; i <= (to < 0 ? g.nx - 1 : to); ++i) out.push_back(g.H(i, j));
    return out;
}
std::vector<int> ColumnEdges(const Grid& g, int i) {  // the vertical edges at x = i
    std::vector<int> out;
    // One edge fewer than the column has vertices, so the bound is exclusive here.
    for (int j = 0; j < g.ny; ++j) out.push_back(g.Up(i, j));
    return out;
}
// A ring takes in the border edge at both ends, hence ny + 1 edges: six on a 5 by 5 grid, where a
// row's loop has five.
std::vector<int> RingAcross(const Grid& g, int i) {  // the horizontal edges H(i, 0..ny)
    std::vector<int> out;
    for (int j = 0; j <= g.ny; ++j) out.push_back(g.H(i, j));
    return out;
}
std::vector<int> RowFaces(const Grid& g, int j) {
    std::vector<int> out;
    for (int i = 0; i < g.nx; ++i) out.push_back(g.F(i, j));
    return out;
}
std::vector<int> ColumnFaces(const Grid& g, int i) {
    std::vector<int> out;
    for (int j = 0; j < g.ny; ++j) out.push_back(g.F(i, j));
    return out;
}
// Duplicates stay in: joining row 2 and column 2 of the faces holds F(2, 2) twice. The joined
// lists are therefore to be read as sets.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LoopRingTest : public SelectionToolTest {};

TEST_F(LoopRingTest, Loop) {
    const Grid g(5, 5);
    // Supplies only the numbering for splitMesh, which has the same 4 by 3 size. The grid's own
    // mesh is not used.
    const Grid split(4, 3);
    const MNMesh splitMesh = MakeGridWithSplitCorner(4, 3);
    // The two triangles of the split corner are the last two faces, so this is the first of them.
    const int t1 = splitMesh.numf - 2;
    const MNMesh capped = fixtures::MakeCylinder(6, 2, true);
    const int rimEdge = Edge(capped, fixtures::CylVert(6, 2, 0), fixtures::CylVert(6, 2, 1));
    std::vector<int> rim;
    // Collects the six edges of the cylinder's rim. In the last pass s + 1 is 6, which has to
    // stand for vertex 0 again so that the rim closes.
    for (int s = 0; s < 6; ++s)
        rim.push_back(Edge(capped, fixtures::CylVert(6, 2, s), fixtures::CylVert(6, 2, s + 1)));
    // A case lists its name, the mesh, the level (1 vertex, 2 edge, 3 face), the selection before
    // the call, the function's own arguments, the expected level and selection, and in some cases
    // the expected return value. One vertex or face gives both loops crossing there: row 2 and
    // column 2 share V(2, 2), so 11 distinct vertices. Two adjacent items fix the direction and
    // give one loop, and two that share no edge clear the selection. The flag decides whether an
    // edge loop goes on around an n-gon: one rim edge becomes six.
    CheckAll("TarvLoop",
             Cases{
                 {"vertex: two vertices sharing no edge clear the selection",
                  g.mesh,
                  1,
                  {{1, {g.V(1, 1), g.V(3, 3)}}},
                  {kFalse},
                  {1, {}},
                  Value::Ok()},
                 {"vertex: one valence-4 vertex selects both loops through it",
                  g.mesh,
                  1,
                  {{1, {g.V(2, 2)}}},
                  {kFalse},
                  {1, Join(RowVerts(g, 2), ColumnVerts(g, 2))}},
                 {"vertex: two adjacent vertices select their loop",
                  g.mesh,
                  1,
                  {{1, {g.V(1, 2), g.V(2, 2)}}},
                  {kFalse},
                  {1, RowVerts(g, 2)}},
                 {"edge: the loop through an edge",
                  g.mesh,
                  2,
                  {{2, {g.H(1, 2)}}},
                  {kFalse},
                  {2, RowEdges(g, 2)}},
                 {"edge: an n-gon's rim edge alone",
                  capped,
                  2,
                  {{2, {rimEdge}}},
                  {kFalse},
                  {2, {rimEdge}}},
                 {"edge: extended goes on around the n-gon",
                  capped,
                  2,
                  {{2, {rimEdge}}},
                  {kTrue},
                  {2, rim}},
                 {"face: one quad selects the two face loops crossing at it",
                  g.mesh,
                  3,
                  {{3, {g.F(2, 2)}}},
                  {kFalse},
                  {3, Join(RowFaces(g, 2), ColumnFaces(g, 2))}},
                 {"face: two adjacent quads select their loop, a selected triangle drops out",
                  splitMesh,
                  3,
                  {{3, {split.F(1, 1), split.F(2, 1), t1}}},
                  {kFalse},
                  {3, RowFaces(split, 1)}},
                 {"face: two faces sharing no edge clear the selection",
                  g.mesh,
                  3,
                  {{3, {g.F(0, 0), g.F(3, 3)}}},
                  {kFalse},
                  {3, {}}},
             });
}

// Ring selection at each level. Two adjacent vertices stand for the edge between them: V(1, 2) and
// V(2, 2) mean H(1, 2), whose ring is H(1, 0) to H(1, 5), and the vertices of those edges are
// columns 1 and 2. Two faces side by side select the bands that run across their row, columns 1
// and 2. The triangle case starts in the corner at column 3, row 2: the only band leaving t1 runs
// down through F(3, 1) and F(3, 0), and t1 itself stays selected although it is no quad.
TEST_F(LoopRingTest, Ring) {
    const Grid g(5, 5);
    const Grid split(4, 3);
    const MNMesh splitMesh = MakeGridWithSplitCorner(4, 3);
    const int t1 = splitMesh.numf - 2;
    CheckAll("TarvRing", Cases{
                             {"vertex: a single vertex clears the selection",
                              g.mesh,
                              1,
                              {{1, {g.V(2, 2)}}},
                              {},
                              {1, {}},
                              Value::Ok()},
                             {"vertex: two adjacent vertices select the vertices of their ring",
                              g.mesh,
                              1,
                              {{1, {g.V(1, 2), g.V(2, 2)}}},
                              {},
                              {1, Join(ColumnVerts(g, 1), ColumnVerts(g, 2))}},
                             {"edge: the ring through an edge",
                              g.mesh,
                              2,
                              {{2, {g.H(1, 2)}}},
                              {},
                              {2, RingAcross(g, 1)}},
                             {"face: a single quad selects the two bands crossing at it",
                              g.mesh,
                              3,
                              {{3, {g.F(2, 2)}}},
                              {},
                              {3, Join(RowFaces(g, 2), ColumnFaces(g, 2))}},
                             {"face: a row of two selects the bands across it",
                              g.mesh,
                              3,
                              {{3, {g.F(1, 2), g.F(2, 2)}}},
                              {},
                              {3, Join(ColumnFaces(g, 1), ColumnFaces(g, 2))}},
                             {"face: selected faces stay, a triangle too",
                              splitMesh,
                              3,
                              {{3, {t1}}},
                              {},
                              {3, {split.F(3, 0), split.F(3, 1), t1}}},
                         });
}

TEST_F(LoopRingTest, ModeLoopRing) {
    const Grid g(5, 5);
    const int ne = g.mesh.nume;
    // Makes a bit array sized to the mesh's edge count, used both for the `previous` argument and
    // for the expected return value.
    auto bits = [&](const std::vector<int>& items) { return Value::BitArray(SetOf(ne, items)); };
    // An edge that lies neither on the loop nor on the ring of H(1, 2). It is in the previous
    // selection as well, so it must come through every edge case untouched, without its own loop
    // being added.
    const int lone = g.Up(0, 0);
    const std::vector<int> withLoop = Join({lone}, RowEdges(g, 2));
    std::vector<int> loopMinusOne = withLoop;
    // Takes out the one edge the user is taken to have deselected; the rest of the loop and the
    // lone edge stay in.
    std::erase(loopMinusOne, g.H(1, 2));
    const MNMesh fan = fixtures::MakeTriangleFan(6);
    // A bit array without bits stands for the first call, when there is no earlier selection and
    // every selected edge counts as new.
    const Value emptyPrevious = Value::BitArray(BitArray());
    // The own arguments are the mode, 1 for loop and 3 for ring, and the previous edge selection.
    // At edge level the function works on the difference between the two selections. With lone in
    // both and H(1, 2) only in the current one, the loop of H(1, 2) is added; with H(1, 2) only in
    // the previous one, its whole loop goes and lone is left. The returned bits are the new
    // selection, ready to be passed as `previous` next time. Bit ne + 3 names no edge and must not
    // be taken for a removed one.
    CheckAll("TarvModeLoopRing",
             Cases{
                 {"edge: adding an edge adds its loop",
                  g.mesh,
                  2,
                  {{2, {lone, g.H(1, 2)}}},
                  {Value::Integer(1), bits({lone})},
                  {2, withLoop},
                  bits(withLoop)},
                 {"edge: adding an edge in ring mode adds its ring",
                  g.mesh,
                  2,
                  {{2, {lone, g.H(1, 2)}}},
                  {Value::Integer(3), bits({lone})},
                  {2, Join({lone}, RingAcross(g, 1))},
                  bits(Join({lone}, RingAcross(g, 1)))},
                 {"edge: removing an edge removes its loop",
                  g.mesh,
                  2,
                  {{2, loopMinusOne}},
                  {Value::Integer(1), bits(withLoop)},
                  {2, {lone}},
                  bits({lone})},
                 {"edge: the first call adds the loops of every selected edge",
                  g.mesh,
                  2,
                  {{2, {g.H(1, 2), g.Up(3, 1)}}},
                  {Value::Integer(1), emptyPrevious},
                  {2, Join(RowEdges(g, 2), ColumnEdges(g, 3))},
                  bits(Join(RowEdges(g, 2), ColumnEdges(g, 3)))},
                 {"edge: no selected edge hands previous back",
                  g.mesh,
                  2,
                  {},
                  {Value::Integer(1), bits({lone})},
                  {2, {}},
                  bits({lone})},
                 {"edge: bits of previous beyond the edge count stand for no edge",
                  g.mesh,
                  2,
                  {{2, loopMinusOne}},
                  {Value::Integer(1), Value::BitArray(SetOf(ne + 70, Join(withLoop, {ne + 3})))},
                  {2, {lone}},
                  bits({lone})},
                 {"vertex: fewer than two selected change nothing",
                  g.mesh,
                  1,
                  {{1, {g.V(2, 2)}}},
                  {Value::Integer(1), bits({lone})},
                  {1, {g.V(2, 2)}},
                  bits({lone})},
                 {"vertex: two adjacent vertices select their loop",
                  g.mesh,
                  1,
                  {{1, {g.V(1, 2), g.V(2, 2)}}},
                  {Value::Integer(1), emptyPrevious},
                  {1, RowVerts(g, 2)}},
                 {"vertex: a result one vertex short is not committed",
                  fan,
                  1,
                  {{1, {1, 2, 4}}},
                  {Value::Integer(3), emptyPrevious},
                  {1, {1, 2, 4}}},
                 {"vertex: mode 2 commits a result one vertex short",
                  fan,
                  1,
                  {{1, {1, 2, 4}}},
                  {Value::Integer(2), emptyPrevious},
                  {1, {1, 2}}},
                 {"face: loop mode keeps a single face",
                  g.mesh,
                  3,
                  {{3, {g.F(2, 2)}}},
                  {Value::Integer(1), emptyPrevious},
                  {3, {g.F(2, 2)}}},
                 {"face: loop mode selects the loop through two faces",
                  g.mesh,
                  3,
                  {{3, {g.F(1, 2), g.F(2, 2)}}},
                  {Value::Integer(1), emptyPrevious},
                  {3, RowFaces(g, 2)}},
                 {"face: ring mode needs an inner edge",
                  g.mesh,
                  3,
                  {{3, {g.F(2, 2)}}},
                  {Value::Integer(3), emptyPrevious},
                  {3, {g.F(2, 2)}}},
                 {"face: ring mode selects the bands across a row",
                  g.mesh,
                  3,
                  {{3, {g.F(1, 2), g.F(2, 2)}}},
                  {Value::Integer(3), emptyPrevious},
                  {3, Join(ColumnFaces(g, 1), ColumnFaces(g, 2))}},
             });
}

TEST_F(LoopRingTest, GrowLoop) {
    const Grid g(5, 5);
    // In this mesh vertex 0 has five edges and vertex 2 has three, while vertex 1 between them has
    // four: to 0, 2, 10 and 11. Only vertex 1 can therefore carry a loop on.
    const MNMesh pole = MakePole5();
    // Each end of an edge adds the edge straight ahead, if there is one. From edge 0-1 vertex 1
    // leads on to 1-11, and from edge 1-2 it leads on to 1-10, while the poles at the other ends
    // add nothing. Border vertices have no fourth edge, so growth follows the border there: H(2,
    // 0) gains H(1, 0) and H(3, 0). H(0, 0) gains only H(1, 0), as the corner stops it. A row of
    // two faces grows only at its ends, but a single face has no direction and gains all four
    // neighbours.
    CheckAll("TarvGrowLoop", Cases{
                                 {"edge: a single edge grows to three in a line",
                                  g.mesh,
                                  2,
                                  {{2, {g.H(2, 2)}}},
                                  {kFalse},
                                  {2, RowEdges(g, 2, 1, 3)},
                                  Value::Ok()},
                                 {"edge: a border edge follows the border",
                                  g.mesh,
                                  2,
                                  {{2, {g.H(2, 0)}}},
                                  {kTrue},
                                  {2, RowEdges(g, 0, 1, 3)}},
                                 {"edge: a valence-2 corner adds nothing",
                                  g.mesh,
                                  2,
                                  {{2, {g.H(0, 0)}}},
                                  {kFalse},
                                  {2, RowEdges(g, 0, 0, 1)}},
                                 {"edge: a valence-5 pole adds nothing",
                                  pole,
                                  2,
                                  {{2, {Edge(pole, 0, 1)}}},
                                  {kFalse},
                                  {2, {Edge(pole, 0, 1), Edge(pole, 1, 11)}}},
                                 {"edge: a valence-3 interior pole adds nothing",
                                  pole,
                                  2,
                                  {{2, {Edge(pole, 1, 2)}}},
                                  {kFalse},
                                  {2, {Edge(pole, 1, 2), Edge(pole, 1, 10)}}},
                                 {"vertex: a single vertex clears the selection",
                                  g.mesh,
                                  1,
                                  {{1, {g.V(2, 2)}}},
                                  {kFalse},
                                  {1, {}}},
                                 {"vertex: two adjacent vertices grow along their loop",
                                  g.mesh,
                                  1,
                                  {{1, {g.V(2, 2), g.V(3, 2)}}},
                                  {kFalse},
                                  {1, {g.V(1, 2), g.V(2, 2), g.V(3, 2), g.V(4, 2)}}},
                                 {"face: a row of two grows by a face at each end",
                                  g.mesh,
                                  3,
                                  {{3, {g.F(1, 2), g.F(2, 2)}}},
                                  {kFalse},
                                  {3, {g.F(0, 2), g.F(1, 2), g.F(2, 2), g.F(3, 2)}}},
                                 {"face: a single face adds its quad neighbours",
                                  g.mesh,
                                  3,
                                  {{3, {g.F(2, 2)}}},
                                  {kFalse},
                                  {3, {g.F(2, 2), g.F(1, 2), g.F(3, 2), g.F(2, 1), g.F(2, 3)}}},
                             });
}

TEST_F(LoopRingTest, ShrinkLoop) {
    const Grid g(5, 5);
    const MNMesh tube = fixtures::MakeCylinder(6, 2, false);
    // The middle row of the open tube, a closed loop of six edges without ends.
    std::vector<int> ring;
    for (int s = 0; s < 6; ++s)
        ring.push_back(Edge(tube, fixtures::CylVert(6, 1, s), fixtures::CylVert(6, 1, s + 1)));
    // What goes in these cases is an item with exactly one selected neighbour, which is the end of
    // a chain. In the vertex case V(1, 2) and V(3, 2) have one each and go, V(2, 2) has two and
    // stays, and V(5, 5) has none and stays too. A closed loop has no ends, and in a block of four
    // faces each has two selected neighbours, so neither changes.
    CheckAll("TarvShrinkLoop",
             Cases{
                 {"edge: a closed loop changes nothing",
                  tube,
                  2,
                  {{2, ring}},
                  {},
                  {2, ring},
                  Value::Ok()},
                 {"edge: a lone edge stays", g.mesh, 2, {{2, {g.H(2, 2)}}}, {}, {2, {g.H(2, 2)}}},
                 {"edge: an open chain of three keeps its middle",
                  g.mesh,
                  2,
                  {{2, RowEdges(g, 2, 1, 3)}},
                  {},
                  {2, {g.H(2, 2)}}},
                 {"vertex: chain ends go, a lone vertex stays",
                  g.mesh,
                  1,
                  {{1, {g.V(1, 2), g.V(2, 2), g.V(3, 2), g.V(5, 5)}}},
                  {},
                  {1, {g.V(2, 2), g.V(5, 5)}}},
                 {"face: a row of three keeps its middle",
                  g.mesh,
                  3,
                  {{3, {g.F(1, 2), g.F(2, 2), g.F(3, 2)}}},
                  {},
                  {3, {g.F(2, 2)}}},
                 {"face: a block of four changes nothing",
                  g.mesh,
                  3,
                  {{3, {g.F(1, 1), g.F(2, 1), g.F(1, 2), g.F(2, 2)}}},
                  {},
                  {3, {g.F(1, 1), g.F(2, 1), g.F(1, 2), g.F(2, 2)}}},
             });
}

TEST_F(LoopRingTest, GrowShrinkRing) {
    const Grid g(5, 5);
    const MNMesh fan = fixtures::MakeTriangleFan(6);
    // This function works on the edge selection whatever the current level, so the cases start at
    // levels 3 and 1 and still expect edges. The flag is false to grow and true to shrink. Growing
    // steps across the quad on each side: H(2, 2) gains H(2, 1) and H(2, 3). A triangle has no
    // opposite edge to step to, so the fan's edge stays alone. When shrinking, H(2, 0) on the
    // border is an end of the ring like any other and goes together with H(2, 2).
    CheckAll("TarvGrowShrinkRing", Cases{
                                       {"grow at face level commits edges",
                                        g.mesh,
                                        3,
                                        {{2, {g.H(2, 2)}}},
                                        {kFalse},
                                        {2, {g.H(2, 1), g.H(2, 2), g.H(2, 3)}},
                                        Value::Ok()},
                                       {"shrink at vertex level takes the ends of a ring",
                                        g.mesh,
                                        1,
                                        {{2, {g.H(2, 1), g.H(2, 2), g.H(2, 3)}}},
                                        {kTrue},
                                        {2, {g.H(2, 2)}}},
                                       {"shrink removes a ring edge on the border",
                                        g.mesh,
                                        2,
                                        {{2, {g.H(2, 0), g.H(2, 1), g.H(2, 2)}}},
                                        {kTrue},
                                        {2, {g.H(2, 1)}}},
                                       {"grow: triangles add nothing",
                                        fan,
                                        2,
                                        {{2, {Edge(fan, 0, 1)}}},
                                        {kFalse},
                                        {2, {Edge(fan, 0, 1)}}},
                                   });
}

// At object level the level-bound functions change no selection, still refresh, and give
// their usual result.
TEST_F(LoopRingTest, ObjectLevelOnlyRefreshes) {
    const Grid g(4, 4);
    // Only TarvModeLoopRing takes this; at object level it has to hand the same bits back.
    const Value previous = Value::BitArray(SetOf(g.mesh.nume, {2}));
    // One call to make: the function's name, its arguments after those that CallArgs supplies for
    // the path, and the result it must give.
    struct Invocation {
        const char* function;
        std::vector<Value> own;
        Value returns;
    };
    // TarvGrowShrinkRing is not in the list, because it changes edges at any level it was tested
    // with and so is not bound to one.
    const std::vector<Invocation> calls{
        {"TarvLoop", {kFalse}, Value::Ok()},
        {"TarvRing", {}, Value::Ok()},
        {"TarvModeLoopRing", {Value::Integer(1), previous}, previous},
        {"TarvGrowLoop", {kFalse}, Value::Ok()},
        {"TarvShrinkLoop", {}, Value::Ok()},
        {"TarvStepLoop", {kFalse, kFalse}, Value::Ok()},
        {"TarvDotLoop", {Value::Integer(1), kFalse, kFalse}, Value::Ok()},
    };
    for (const Invocation& call : calls) {
        SCOPED_TRACE(call.function);
        ForBothPaths(g.mesh, [&](PathCase& path) {
            // Level 0 is object level. All three kinds of selection are filled, so a change to any
            // one of them would show up in the comparison below.
            Prepare(*path.mesh, 0, {{1, {1, 2}}, {2, {3, 4}}, {3, {5, 6}}});
            const AllSelections before = SelectionsOf(*path.mesh);
            // Counted after Prepare, like the snapshot above, so that only the call itself is
            // measured.
            const int refreshes = path.RefreshSignals();
            const Value result = tarvex::testing::Call(call.function, CallArgs(path, call.own));
            EXPECT_TRUE(result == call.returns) << result.ToString();
            EXPECT_EQ(SelectionsOf(*path.mesh), before);
            // Exactly one more: a missing refresh fails, and so does a second one.
            EXPECT_EQ(path.RefreshSignals(), refreshes + 1);
        });
    }
}

TEST_F(LoopRingTest, WrongArgumentsRaiseAndChangeNothing) {
    const Grid g(4, 4);
    ForBothPaths(g.mesh, [&](PathCase& path) {
        Prepare(*path.mesh, 2, {{2, {g.H(1, 1)}}});
        const AllSelections before = SelectionsOf(*path.mesh);
        using tarvex::testing::Call;
        // The second own argument has to be a bit array, so an integer in its place must raise.
        EXPECT_THROW(
            Call("TarvModeLoopRing", CallArgs(path, {Value::Integer(1), Value::Integer(3)})),
            ScriptError);
        EXPECT_THROW(Call("TarvLoop", CallArgs(path, {Value::String("yes")})), ScriptError);
        // Passes the node alone, without the other arguments the function needs.
        EXPECT_THROW(Call("TarvGrowShrinkRing", {tarvex::testing::NodeArg(path.node)}),
                     ScriptError);
        // One comparison after all three calls is enough, since none of them may alter the
        // selection, even partly, before it raises.
        EXPECT_EQ(SelectionsOf(*path.mesh), before);
    });
}

// The shared steps that the neighbouring tool families reuse, on their own.
TEST(LoopSteps, InnerEdgesKeepQuadsQuadFacesOfEdges) {
    const Grid g(4, 3);
    const MNMesh split = MakeGridWithSplitCorner(4, 3);
    // Both triangles of the split corner, the last two faces of the mesh.
    const int t1 = split.numf - 2, t2 = split.numf - 1;
    // The border edges of a corner face never count as inner.
    EXPECT_EQ(tarvex::InnerEdges(g.mesh, SetOf(g.mesh.numf, {g.F(0, 0), g.F(1, 0)})).ToIndices(),
              std::vector<int>{g.Up(1, 0)});
    // Face 0 is a plain quad and stays; both triangles drop out.
    EXPECT_EQ(tarvex::KeepQuads(split, SetOf(split.numf, {0, t1, t2})).ToIndices(),
              std::vector<int>{0});
    // The diagonal that splits the corner quad. The vertex numbers come from g, which fits because
    // both meshes are 4 by 3. Its two faces are the triangles, so no quad is found and the result
    // is empty.
    const int diagonal = Edge(split, g.V(3, 2), g.V(4, 3));
    EXPECT_TRUE(tarvex::QuadFacesOfEdges(split, SetOf(split.nume, {diagonal})).IsEmpty());
}

}  // namespace
}  // namespace seltest
