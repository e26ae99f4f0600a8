// Random, numeric and index selection and rotate selection on both paths: TarvRandomGrowShrink,
// TarvRandomSelect, TarvEvenOdd, TarvNthselect, TarvNumericFaces, TarvNumericVerts,
// TarvNumericEdges and TarvRotateSel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frame/topology_ops.h"
#include "platform/random.h"
#include "selection_cases.h"

namespace seltest {
namespace {

using Cases = std::vector<SelectionCase>;
using tarvex::testing::Call;
using tarvex::testing::Selected;

// Checks the index-based, numeric and random selection tools against exact lists where the outcome
// is fixed, and against counts, subsets or a slow reference where it is random. ForBothPaths runs
// a body once per path: Prepare sets the level and starting selection, Call runs the tool and
// Selected reads the result back. As calls replace the selection, Prepare has to come before each
// one that is measured. Random results can be repeated because SetRandomSeedSequence restarts the
// seeds that later calls draw from. The rotation tests at the end compare vertex positions instead
// of selections.
std::vector<int> Range(int from, int to, int stride = 1) {
    std::vector<int> out;
    // The end is exclusive, so Range(0, 22, 3) stops at 21, and from >= to gives an empty list.
    // The stride has to be positive, as 0 would loop forever.
    for (int i = from; i < to; i += stride) out.push_back(i);
    return out;
}

bool IsSubset(const std::vector<int>& a, const std::vector<int>& b) {
    // std::includes needs both lists in ascending order; an unsorted list would give a meaningless
    // answer. An empty a is a subset of anything.
    return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

class RandomSelectTest : public SelectionToolTest {};

TEST_F(RandomSelectTest, EvenOddAndNth) {
    const MNMesh row = fixtures::MakeQuadStrip(10);
    // The arguments are the even flag, the step and restrict. The flag chooses the start, 0 for
    // even and 1 for odd, and the step is the number of elements skipped, so the stride is step +
    // 1: step 2 over the strip's 22 vertices gives 0, 3, up to 21. With step 2147483647 that sum
    // no longer fits an int, yet the start alone must be selected.
    CheckAll(
        "TarvEvenOdd",
        Cases{
            {"even, step 1: faces 0, 2, 4, 6, 8",
             row,
             3,
             {},
             {I(1), I(1), kFalse},
             {3, {0, 2, 4, 6, 8}},
             Value::Ok()},
            {"odd, step 1: faces 1, 3, 5, 7, 9",
             row,
             3,
             {},
             {I(0), I(1), kFalse},
             {3, {1, 3, 5, 7, 9}}},
            {"step 0 takes every index from the start",
             row,
             3,
             {},
             {I(0), I(0), kFalse},
             {3, Range(1, 10)}},
            {"a negative step acts as 0", row, 3, {}, {I(1), I(-5), kFalse}, {3, Range(0, 10)}},
            {"a huge step takes the start only",
             row,
             3,
             {},
             {I(1), I(2147483647), kFalse},
             {3, {0}}},
            {"restrict keeps to the selection",
             row,
             3,
             {{3, {2, 3, 4}}},
             {I(1), I(1), kTrue},
             {3, {2, 4}}},
            {"vertices, every third", row, 1, {}, {I(1), I(2), kFalse}, {1, Range(0, 22, 3)}},
            {"object level changes nothing", row, 0, {{3, {5}}}, {I(1), I(0), kFalse}, {3, {5}}},
        });
    // The arguments are n, backward and dropSelected. Each selected index is shifted by n and
    // added to the selection, or replaces it with dropSelected: 3 and 4 shifted by 3 give 6 and 7.
    // Shifts that leave the range are discarded one by one: from 1 and 5 with n = -3, -2 is lost
    // and 2 stays. In the case with 8 and 9, face 9 survives dropSelected because it is also the
    // target of 8.
    CheckAll("TarvNthselect",
             Cases{
                 {"n 1 forward: 3, 4 and 5",
                  row,
                  3,
                  {{3, {3, 4}}},
                  {I(1), kFalse, kFalse},
                  {3, {3, 4, 5}},
                  Value::Ok()},
                 {"n 1 backward: 2, 3 and 4",
                  row,
                  3,
                  {{3, {3, 4}}},
                  {I(1), kTrue, kFalse},
                  {3, {2, 3, 4}}},
                 {"dropSelected keeps only the others",
                  row,
                  3,
                  {{3, {3, 4}}},
                  {I(3), kFalse, kTrue},
                  {3, {6, 7}}},
                 {"no index past the end", row, 3, {{3, {8, 9}}}, {I(1), kFalse, kTrue}, {3, {9}}},
                 {"a negative n never goes below 0",
                  row,
                  3,
                  {{3, {1, 5}}},
                  {I(-3), kFalse, kTrue},
                  {3, {2}}},
                 {"a negative n backward never goes past the end",
                  row,
                  3,
                  {{3, {5, 8}}},
                  {I(-3), kTrue, kTrue},
                  {3, {8}}},
                 {"vertex level: nothing at all",
                  row,
                  1,
                  {{1, {1}}, {3, {3}}},
                  {I(1), kFalse, kFalse},
                  {3, {3}}},
             });
    // At vertex level TarvNthselect does not even refresh.
    ForBothPaths(row, [&](PathCase& path) {
        Prepare(*path.mesh, 1, {{3, {3}}});
        // Read after Prepare, so that signals raised while setting up are not counted against the
        // tool.
        const int refreshes = path.RefreshSignals();
        Call("TarvNthselect", path.Args({I(1), kFalse, kFalse}));
        EXPECT_EQ(path.RefreshSignals(), refreshes);
    });
}

TEST_F(RandomSelectTest, Numeric) {
    const Grid g(3, 3);
    const MNMesh split = MakeGridWithSplitCorner(3, 3);
    // The two triangles of the split corner come last in the face list, so the quads are the
    // indices below t1.
    const int t1 = split.numf - 2, t2 = split.numf - 1;
    const MNMesh capped = fixtures::MakeCylinder(6, 1, true);
    std::vector<int> quads = Range(0, split.numf - 2);
    // The arguments are the mode, the value and restrict. The first case works at vertex level but
    // expects faces, so the result is committed at level 3 whatever level was active. For the
    // border case, face 4 is the middle of the 3 x 3 grid and the single face with no open edge,
    // which is why it is missing from the list.
    CheckAll("TarvNumericFaces",
             Cases{
                 {"mode 4: the triangles and n-gons, whatever the value",
                  split,
                  1,
                  {},
                  {I(4), I(99), kFalse},
                  {3, {t1, t2}},
                  Value::Ok()},
                 {"mode 4 on a capped cylinder: its two caps",
                  capped,
                  3,
                  {},
                  {I(4), I(4), kFalse},
                  {3, {6, 7}}},
                 {"mode 1: degree equal", split, 3, {}, {I(1), I(3), kFalse}, {3, {t1, t2}}},
                 {"mode 2: degree below", split, 3, {}, {I(2), I(4), kFalse}, {3, {t1, t2}}},
                 {"mode 3: degree above", split, 3, {}, {I(3), I(3), kFalse}, {3, quads}},
                 {"other modes: the faces on the open border",
                  split,
                  3,
                  {},
                  {I(0), I(0), kFalse},
                  {3, {0, 1, 2, 3, 5, 6, 7, t1, t2}}},
                 {"restrict keeps to the selected faces",
                  split,
                  3,
                  {{3, {4, t1}}},
                  {I(4), I(0), kTrue},
                  {3, {t1}}},
             });
    // Valence counts edges, not faces: inner vertices have 4, border vertices 3 and corners 2.
    // "Below 3" therefore leaves just the corners, whereas a count of faces would bring in the
    // whole border. Mode 7 stands for any mode other than 1 and 2.
    CheckAll("TarvNumericVerts", Cases{
                                     {"mode 1: valence equal, committed at vertex level",
                                      g.mesh,
                                      3,
                                      {},
                                      {I(1), I(4), kFalse},
                                      {1, {g.V(1, 1), g.V(2, 1), g.V(1, 2), g.V(2, 2)}},
                                      Value::Ok()},
                                     {"mode 2: valence below",
                                      g.mesh,
                                      1,
                                      {},
                                      {I(2), I(3), kFalse},
                                      {1, {g.V(0, 0), g.V(3, 0), g.V(0, 3), g.V(3, 3)}}},
                                     {"other modes: valence above",
                                      g.mesh,
                                      1,
                                      {},
                                      {I(7), I(3), kFalse},
                                      {1, {g.V(1, 1), g.V(2, 1), g.V(1, 2), g.V(2, 2)}}},
                                     {"restrict",
                                      g.mesh,
                                      1,
                                      {{1, {g.V(1, 1), g.V(0, 0)}}},
                                      {I(1), I(4), kTrue},
                                      {1, {g.V(1, 1)}}},
                                 });
    // The single argument is restrict. Of the two edges in the second case, H(0,0) lies on the rim
    // and H(1,1) has a face on both sides, so one remains.
    CheckAll("TarvNumericEdges",
             Cases{
                 {"the open edges, committed at edge level",
                  g.mesh,
                  3,
                  {},
                  {kFalse},
                  {2, tarvex::BorderEdges(g.mesh).ToIndices()},
                  Value::Ok()},
                 {"restrict", g.mesh, 2, {{2, {g.H(0, 0), g.H(1, 1)}}}, {kTrue}, {2, {g.H(0, 0)}}},
             });
}

TEST_F(RandomSelectTest, RandomSelect) {
    const MNMesh three = fixtures::MakeQuadStrip(3);
    const MNMesh row = fixtures::MakeQuadStrip(10);
    // The arguments are percent, number, usePercent and restrict. These cases ask for everything,
    // nothing or no change, so the result is the same whatever is drawn and can be written as an
    // exact list.
    CheckAll("TarvRandomSelect", Cases{
                                     {"number 5 of 3 faces: all 3",
                                      three,
                                      3,
                                      {},
                                      {I(0), I(5), I(0), kFalse},
                                      {3, {0, 1, 2}},
                                      Value::Ok()},
                                     {"percent above 100 takes every face",
                                      three,
                                      3,
                                      {},
                                      {I(250), I(0), I(1), kFalse},
                                      {3, {0, 1, 2}}},
                                     {"restricted, percent above 100 takes the selection",
                                      row,
                                      3,
                                      {{3, {2, 7}}},
                                      {I(400), I(0), I(1), kTrue},
                                      {3, {2, 7}}},
                                     {"restricted, a number above the selection takes it all",
                                      row,
                                      3,
                                      {{3, {2, 7}}},
                                      {I(0), I(9), I(0), kTrue},
                                      {3, {2, 7}}},
                                     {"a number of 0 or less picks nothing",
                                      row,
                                      3,
                                      {{3, {2, 7}}},
                                      {I(0), I(-2), I(0), kTrue},
                                      {3, {}}},
                                     {"object level changes nothing",
                                      row,
                                      0,
                                      {{3, {2, 7}}},
                                      {I(50), I(0), I(1), kFalse},
                                      {3, {2, 7}}},
                                 });
    // Counts: a fractional target takes its next whole number; restricted picks stay inside.
    ForBothPaths(row, [&](PathCase& path) {
        // One call for which only the size of the result is known: its arguments, the faces
        // selected beforehand and the number of picks expected.
        struct Count {
            std::vector<Value> own;
            std::vector<int> selected;
            size_t picks;
        };
        const std::vector<int> some{1, 3, 4, 6, 8, 9};
        // 25 percent of 10 faces is 2.5 and becomes 3. With restrict the share is taken of the
        // selection, so 50 percent of the six faces in some is 3, not 5. In the last row
        // usePercent is 2 and the number 7 still applies: the percentage is used for 1, not for
        // every nonzero value.
        for (const Count& c : std::vector<Count>{{{I(25), I(0), I(1), kFalse}, {}, 3},
                                                 {{I(50), I(0), I(1), kFalse}, {}, 5},
                                                 {{I(50), I(0), I(1), kTrue}, some, 3},
                                                 {{I(0), I(4), I(0), kTrue}, some, 4},
                                                 {{I(0), I(7), I(2), kFalse}, {}, 7}}) {
            Prepare(*path.mesh, 3, {{3, c.selected}});
            Call("TarvRandomSelect", CallArgs(path, c.own));
            const std::vector<int> picked = Selected(*path.mesh, 3);
            EXPECT_EQ(picked.size(), c.picks);
            // The unrestricted rows start with nothing selected, and their picks could not be a
            // subset of that.
            if (!c.selected.empty()) {
                EXPECT_TRUE(IsSubset(picked, c.selected));
            }
        }
    });
}

// The picks repeat when the host's seed sequence starts again, and differ between calls of
// one run.
TEST_F(RandomSelectTest, DrawsFollowTheSeedSequence) {
    const MNMesh grid = fixtures::MakeGrid(10, 10);
    PathCase path = SetupPath(tarvex::testing::Path::EditablePoly, grid);
    // Clears the selection and draws 30 of the 100 faces, so that two results can differ through
    // the draws alone.
    auto pick = [&] {
        Prepare(*path.mesh, 3, {});
        Call("TarvRandomSelect", path.Args({I(30), I(0), I(1), kFalse}));
        return Selected(*path.mesh, 3);
    };
    // Each call moves on to the next seed of the sequence, so first and second belong to the first
    // and second call after this line. The checks below have to repeat that order.
    SetRandomSeedSequence(42);
    const std::vector<int> first = pick(), second = pick();
    SetRandomSeedSequence(42);
    EXPECT_EQ(pick(), first);
    EXPECT_EQ(pick(), second);
    // With a fixed sequence this outcome is the same on each run, so the check cannot fail now and
    // then by chance.
    EXPECT_NE(first, second);
}

// The draws as the tool defines them, one at a time: an index as rand() mod count, drawn
// again while it is taken or (restricted) not a candidate.
std::vector<int> LiteralDraws(std::uint64_t seed, int count, long long picks,
                              const std::vector<int>& candidates) {
    Random random(seed);
    // An empty candidate list means unrestricted, and every index is then open. Otherwise the line
    // below opens the candidates alone.
    std::vector<char> taken(size_t(count), 0), open(size_t(count), candidates.empty());
    for (int i : candidates) open[size_t(i)] = 1;
    for (long long k = 0; k < picks; ++k) {
        // The modulus is the whole element count even when restricted, and misses are drawn again.
        // Drawing from the candidate list directly would use up the random numbers differently and
        // give other picks. The loop ends only if picks is no larger than the number of open
        // indices.
        int i = random.rand() % count;
        while (taken[size_t(i)] || !open[size_t(i)]) i = random.rand() % count;
        taken[size_t(i)] = 1;
    }
    std::vector<int> out;
    // Reads the marks in index order, so the result is ascending whatever the order of the draws.
    for (int i = 0; i < count; ++i)
        if (taken[size_t(i)]) out.push_back(i);
    return out;
}

// The picks are those of the literal draws, at every level, by share and by number, with
// and without restriction, dense and sparse.
TEST_F(RandomSelectTest, PicksAreThoseOfTheLiteralDraws) {
    const MNMesh grid = fixtures::MakeGrid(40, 30);
    PathCase path = SetupPath(tarvex::testing::Path::EditablePoly, grid);
    // One setting of the tool, with the starting selection given as a stride instead of a list.
    struct Draw {
        int level;
        int percent, number, usePercent;
        int selectedStride;  // every k-th element selected (restricted to them); 0: none
    };
    // The grid has 1200 faces, 1271 vertices and 2470 edges. 100 percent of the faces is the dense
    // extreme, where the last draws hit taken indices nearly every time; 3 faces is the sparse
    // one. Stride 97 leaves 26 candidates among 2470 edges, so most draws miss although only 5
    // picks are wanted.
    for (const Draw& d : std::vector<Draw>{{3, 50, 0, 1, 0},
                                           {3, 100, 0, 1, 0},
                                           {3, 0, 3, 0, 0},
                                           {1, 90, 0, 1, 0},
                                           {2, 0, 1500, 0, 0},
                                           {3, 60, 0, 1, 3},
                                           {2, 0, 5, 0, 97}}) {
        const int count = LevelCount(*path.mesh, d.level);
        const std::vector<int> selected =
            d.selectedStride ? Range(1, count, d.selectedStride) : std::vector<int>{};
        const int candidates = d.selectedStride ? int(selected.size()) : count;
        // Adding 99 before dividing by 100 rounds up: 90 percent of 1271 vertices is 1143.9 and
        // gives 1144. A number is capped at the candidates, without which LiteralDraws would never
        // finish.
        const long long picks = d.usePercent
                                    ? (static_cast<long long>(candidates) * d.percent + 99) / 100
                                    : std::min(candidates, d.number);
        for (std::uint64_t seed : {0u, 7u, 123456u}) {
            Prepare(*path.mesh, d.level, {{d.level, selected}});
            // Restarted directly before the call, so that the tool draws with this very seed, the
            // one LiteralDraws is given below.
            SetRandomSeedSequence(seed);
            Call("TarvRandomSelect", path.Args({I(d.percent), I(d.number), I(d.usePercent),
                                                d.selectedStride != 0 ? kTrue : kFalse}));
            EXPECT_EQ(Selected(*path.mesh, d.level), LiteralDraws(seed, count, picks, selected))
                << "level " << d.level << ", seed " << seed;
        }
    }
}

TEST_F(RandomSelectTest, RandomGrowShrinkStaysOnItsSide) {
    const Grid g(12, 12);
    // A block of 6 x 6 faces with three rows of unselected faces on each side, so growing has room
    // in every direction.
    std::vector<int> block;
    for (int j = 3; j <= 8; ++j)
        for (int i = 3; i <= 8; ++i) block.push_back(g.F(i, j));
    ForBothPaths(g.mesh, [&](PathCase& path) {
        for (int level = 1; level <= 3; ++level)
            for (int call = 0; call < 4; ++call) {
                // The same block expressed at each level: 36 faces, their 49 vertices or their 84
                // edges.
                const std::vector<int> before =
                    level == 3 ? block
                    : level == 1
                        ? tarvex::FacesToVertices(g.mesh, SetOf(g.mesh.numf, block)).ToIndices()
                        : tarvex::FacesToEdges(g.mesh, SetOf(g.mesh.numf, block)).ToIndices();
                Prepare(*path.mesh, level, {{level, before}});
                Call("TarvRandomGrowShrink", path.Args({kFalse}));
                const std::vector<int> shrunk = Selected(*path.mesh, level);
                EXPECT_TRUE(IsSubset(shrunk, before)) << "shrink at level " << level;
                // Strict on purpose: a call that changed nothing would still pass the subset
                // check. The same holds for the grow check below.
                EXPECT_LT(shrunk.size(), before.size());
                Prepare(*path.mesh, level, {{level, before}});
                Call("TarvRandomGrowShrink", path.Args({kTrue}));
                const std::vector<int> grown = Selected(*path.mesh, level);
                EXPECT_TRUE(IsSubset(before, grown)) << "grow at level " << level;
                EXPECT_GT(grown.size(), before.size());
            }
    });
    // Undo restores the selection before the call.
    ForBothPaths(g.mesh, [&](PathCase& path) {
        Prepare(*path.mesh, 3, {{3, block}});
        // Begun after Prepare, so the undo takes back the tool's change and not the starting
        // selection.
        Hold().Begin();
        Call("TarvRandomGrowShrink", path.Args({kTrue}));
        Hold().Accept("grow");
        Hold().Undo();
        EXPECT_EQ(Selected(*path.mesh, 3), block);
    });
}

// ---- TarvRotateSel --------------------------------------------------------------------------

void ExpectNear(const Point3& a, const Point3& b) {
    // Quarter turns are computed in float, where the cosine of 90 degrees is not exactly 0, so
    // exact comparison would fail.
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

class RotateSelTest : public SelectionToolTest {};

TEST_F(RotateSelTest, RotatesAboutTheCentre) {
    const Grid g(2, 2);
    ForBothPaths(g.mesh, [&](PathCase& path) {
        // axisMode 1 with (0, 0, -1): the world Z axis, the angle negated: -90 degrees
        // takes (x, y) to (y, -x) about the centre (1, 0).
        Prepare(*path.mesh, 1, {{1, {g.V(0, 0), g.V(2, 0)}}});
        // The small x and y parts of the axis must have no effect: mode 1 snaps to a world axis,
        // and the expected points would be tilted out of the plane otherwise.
        EXPECT_TRUE(Call("TarvRotateSel", path.Args({F(90), I(1), P(0.1f, 0.2f, -1)})) ==
                    Value::Ok());
        // (0, 0) lies at (-1, 0) from the centre, which turns to (0, 1) and lands on (1, 1). That
        // is also where the unselected V(1,1) lies.
        ExpectNear(path.mesh->P(g.V(0, 0)), {1, 1, 0});
        ExpectNear(path.mesh->P(g.V(2, 0)), {1, -1, 0});
        ExpectNear(path.mesh->P(g.V(1, 1)), {1, 1, 0});  // unselected, unmoved
    });
    ForBothPaths(g.mesh, [&](PathCase& path) {
        // axisMode 2 about the selected faces' mean normal (+Z): +90 takes (x, y) to (-y, x)
        // about the face's centre (0.5, 0.5).
        Prepare(*path.mesh, 3, {{3, {g.F(0, 0)}}});
        // The axis argument points along X, but mode 2 takes its axis from the normals; a turn
        // about X would lift the face out of the plane.
        Call("TarvRotateSel", path.Args({F(90), I(2), P(1, 0, 0)}));
        ExpectNear(path.mesh->P(g.V(0, 0)), {1, 0, 0});
        ExpectNear(path.mesh->P(g.V(1, 1)), {0, 1, 0});
    });
    ForBothPaths(g.mesh, [&](PathCase& path) {
        // Any other mode: the world axis carried into object space. The node turned a
        // quarter about X maps object Y onto world Z, so world Z turns about object Y.
        path.node->rotation = Quat(Point3(1, 0, 0), 1.5707964f);
        Prepare(*path.mesh, 2, {{2, {g.H(0, 0)}}});
        // The axis has length 5, so the result also shows that its length does not scale the turn.
        Call("TarvRotateSel", path.Args({F(90), I(0), P(0, 0, 5)}));
        const Point3 axis =
            Normalize(VectorTransform(Point3(0, 0, 1), Inverse(path.node->GetObjectTM(0))));
        // Points multiply from the left, so the factors apply in reading order: move the edge's
        // centre (0.5, 0, 0) to the origin, turn, and move back.
        const Matrix3 turn = TransMatrix(-Point3(0.5f, 0, 0)) *
                             Quat(axis, 1.5707964f).MakeMatrix() * TransMatrix(Point3(0.5f, 0, 0));
        ExpectNear(path.mesh->P(g.V(0, 0)), Point3(0, 0, 0) * turn);
        ExpectNear(path.mesh->P(g.V(1, 0)), Point3(1, 0, 0) * turn);
    });
}

TEST_F(RotateSelTest, NothingToTurnReturnsUndefined) {
    const Grid g(2, 2);
    const MNMesh box = fixtures::MakeBox();
    struct Case {
        const char* name;
        MNMesh mesh;
        int level;
        std::vector<Picked> picks;
        std::vector<Value> own;
    };
    // The angle is 30 degrees throughout, so a turn that did take place would show in the
    // positions. In the box case the six outward normals add up to zero; the Z axis passed along
    // must not be used as a fallback.
    const std::vector<Case> cases{
        {"nothing selected", g.mesh, 1, {}, {F(30), I(0), P(0, 0, 1)}},
        {"object level", g.mesh, 0, {{1, {0, 1}}}, {F(30), I(0), P(0, 0, 1)}},
        {"a zero axis", g.mesh, 1, {{1, {0, 1}}}, {F(30), I(0), P(0, 0, 0)}},
        {"a zero axis in mode 1", g.mesh, 1, {{1, {0, 1}}}, {F(30), I(1), P(0, 0, 0)}},
        {"normals that cancel on a closed box",
         box,
         3,
         {{3, {0, 1, 2, 3, 4, 5}}},
         {F(30), I(2), P(0, 0, 1)}},
    };
    for (const Case& c : cases)
        ForBothPaths(c.mesh, [&](PathCase& path) {
            SCOPED_TRACE(c.name);
            Prepare(*path.mesh, c.level, c.picks);
            // Taken after Prepare and compared exactly, without a tolerance, because no vertex may
            // be touched at all.
            const std::vector<Point3> before = PositionsOf(*path.mesh);
            EXPECT_TRUE(Call("TarvRotateSel", CallArgs(path, c.own)) == Value::Undefined());
            EXPECT_TRUE(PositionsOf(*path.mesh) == before);
        });
}

// Both paths move the same vertices to the same places, and max undo puts them back.
TEST_F(RotateSelTest, PathsAgreeAndUndo) {
    const Grid g(4, 4);
    // The three faces form an L and share corners: 12 face corners but 8 vertices. The tilted axis
    // makes all three coordinates change.
    CheckPathsAgree("TarvRotateSel", g.mesh, 3, {{3, {g.F(1, 1), g.F(2, 1), g.F(2, 2)}}},
                    {F(33), I(0), P(1, 2, 3)});
    CheckPathsAgree("TarvRotateSel", g.mesh, 2, {{2, {g.H(1, 1), g.Up(3, 2)}}},
                    {F(-70), I(1), P(0, -2, 1)});
}

}  // namespace
}  // namespace seltest
