// The loop-tool frame: ordering chains, segment lengths, and the write-back on both paths with
// its undo rules and guards.
#include "modelling/loop_frame.h"

#include "loop_tools_support.h"

namespace tarvex::testing {
namespace {

using fixtures::CylVert;
using fixtures::GridVert;

// The first tests call OrderLoopVertices and SegmentLengths directly on plain meshes and compare
// whole lists. The LoopWriteBack tests then send a bent strip through Straighten and watch how the
// moved vertices reach the mesh. On the modifier path a recorder logs each write, whether
// recording was suspended and the edit mode at commit, while HoldCounter counts suspends and
// resumes. On the editable poly path the undo history and the signals are read instead. A call
// that should be undoable has to run inside Undoable.
TEST(OrderLoopVertices, OpenChainStartsAtItsLowestEnd) {
    const MNMesh grid = fixtures::MakeGrid(4, 2);
    // The middle row from right to left, listed out of order.
    std::vector<int> path{GridVert(4, 4, 1), GridVert(4, 3, 1), GridVert(4, 2, 1),
                          GridVert(4, 1, 1), GridVert(4, 0, 1)};
    std::vector<int> edges = PathEdges(grid, path);
    std::swap(edges[0], edges[2]);
    const OrderedLoop loop = OrderLoopVertices(grid, edges);
    EXPECT_FALSE(loop.closed);
    // Row 1 of a grid four cells wide starts at 1 * 5 + 0 = 5. The chain's ends are 5 and 9, and
    // the lower one leads although the path was listed from 9.
    EXPECT_EQ(loop.vertices, (std::vector<int>{5, 6, 7, 8, 9}));

    // A bit set keeps no order of its edges, so the result may depend only on which edges are in
    // it.
    BitArray set(grid.nume);
    for (int e : edges) set.Set(e);
    EXPECT_EQ(OrderLoopVertices(grid, set).vertices, loop.vertices);
    EXPECT_EQ(OrderLoopVertices(grid, std::vector<int>{}).Count(), 0);
}

TEST(OrderLoopVertices, ClosedChainLeavesItsLowestVertexAlongTheHigherEdge) {
    const int sides = 6;
    const MNMesh cyl = fixtures::MakeCylinder(sides, 2, false);
    std::vector<int> ring;
    for (int s = 0; s < sides; ++s) ring.push_back(CylVert(sides, 1, s));
    const std::vector<int> edges = PathEdges(cyl, ring, true);
    const OrderedLoop loop = OrderLoopVertices(cyl, edges);
    EXPECT_TRUE(loop.closed);
    ASSERT_EQ(loop.Count(), sides);
    EXPECT_EQ(loop.vertices[0], ring[0]);
    // The direction round the ring hangs on these two edge numbers, which the fixture assigns. The
    // expected order is therefore derived from them instead of being written out.
    const int toNext = EdgeOf(cyl, ring[0], ring[1]),
              toPrev = EdgeOf(cyl, ring[0], ring[sides - 1]);
    std::vector<int> expected{ring[0]};
    if (toNext > toPrev)
        for (int s = 1; s < sides; ++s) expected.push_back(ring[size_t(s)]);
    else
        for (int s = sides - 1; s >= 1; --s) expected.push_back(ring[size_t(s)]);
    EXPECT_EQ(loop.vertices, expected);
}

TEST(SegmentLengths, PlainAndHalfSpan) {
    MNMesh strip = fixtures::MakeQuadStrip(3);
    const float xs[] = {0, 1, 3, 6};
    for (int i = 0; i < 4; ++i) strip.P(i) = Point3(xs[i], 0, 0);
    const OrderedLoop loop{{0, 1, 2, 3}, false};
    // One flag per loop vertex; only vertex 1 is marked.
    const std::vector<char> inS{0, 1, 0, 0};

    const SegmentLengthList plain = SegmentLengths(strip, loop, inS, false);
    EXPECT_EQ(plain.lengths, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(plain.total, 6.0f);
    // Both segments beside vertex 1 get half the chord 0-2.
    const SegmentLengthList half = SegmentLengths(strip, loop, inS, true);
    EXPECT_EQ(half.lengths, (std::vector<float>{1.5f, 1.5f, 3}));
    // The total stays at 6 because the vertices lie on one line: the chord 0-2 is 3 long, just as
    // 1 + 2 is. On a bent chain the chord would be shorter than its two segments.
    EXPECT_EQ(half.total, 6.0f);
    // The rule does not apply to the last vertex.
    EXPECT_EQ(SegmentLengths(strip, loop, std::vector<char>{0, 0, 0, 1}, true).lengths,
              (std::vector<float>{1, 2, 3}));
}

// A bottom row of a 4 x 1 strip bent upwards in the middle: straightening moves vertices 1-3.
MNMesh BentStrip() {
    MNMesh strip = fixtures::MakeQuadStrip(4);
    strip.P(1).z = 0.5f;
    strip.P(2).z = 1.0f;
    strip.P(3).z = 0.5f;
    SelectEdges(strip, PathEdges(strip, {0, 1, 2, 3, 4}));
    return strip;
}

Value Straighten(const PathCase& c) {
    return Call("TarvStraightLoop",
                c.Args({Value::Bool(false), Value::Bool(false), Value::Bool(true)}));
}

class LoopWriteBack : public LoopToolTest {};

TEST_F(LoopWriteBack, ModifierWritesOneVertexPerCallAscendingWithOnlyTheEndsRecorded) {
    PathCase c = SetupRecording(BentStrip());
    // Set to a known value so that the check after the call can tell that the mode was put back.
    GetCOREInterface()->SetEditMode(7);
    HoldCounter counter;
    Undoable("straighten", [&] { EXPECT_EQ(Straighten(c), Value::Ok()); });

    const auto& writes = Recorder(c).writes;
    // The two ends are written as well, although they already lie on the straight line and do not
    // move.
    ASSERT_EQ(writes.size(), 5u);
    std::vector<int> order;
    std::vector<bool> suspended;
    for (const auto& w : writes) {
        ASSERT_EQ(w.vertices.size(), 1u);
        order.push_back(w.vertices[0]);
        suspended.push_back(w.suspended);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // Only the first and the last write are recorded. The three between them share one suspended
    // stretch, hence a single suspend and a single resume.
    EXPECT_EQ(suspended, (std::vector<bool>{false, true, true, true, false}));
    EXPECT_EQ(counter.hold.suspends, 1);
    EXPECT_EQ(counter.hold.resumes, 1);
    EXPECT_EQ(Recorder(c).editModeAtCommit, kVertexEditMode);
    EXPECT_EQ(Recorder(c).commits, 1);
    EXPECT_EQ(GetCOREInterface()->GetEditMode(), 7);
    for (int v = 0; v <= 4; ++v) EXPECT_EQ(c.mesh->P(v).z, 0.0f);

    // The host continues its record while suspended: one undo puts every vertex back.
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(c.mesh->P(2).z, 1.0f);
    EXPECT_EQ(c.mesh->P(3).z, 0.5f);
}

TEST_F(LoopWriteBack, TwoVerticesOrFewerNeverSuspendRecording) {
    MNMesh strip = BentStrip();
    strip.P(1).z = 0.5f;
    // Narrows the loop to the one edge 0-1. Its two vertices are the first and the last write, so
    // there is nothing between them to suspend for.
    SelectEdges(strip, {EdgeOf(strip, 0, 1)});
    PathCase c = SetupRecording(std::move(strip));
    HoldCounter counter;
    Undoable("straighten", [&] { EXPECT_EQ(Straighten(c), Value::Ok()); });
    EXPECT_EQ(Recorder(c).writes.size(), 2u);
    EXPECT_EQ(counter.hold.suspends, 0);
    EXPECT_EQ(counter.hold.resumes, 0);
}

TEST_F(LoopWriteBack, ModifierFailurePrintsAndStillRestoresModeAndRecording) {
    PathCase c = SetupRecording(BentStrip());
    // The write of vertex 2 falls inside the suspended stretch, so recording has to be resumed on
    // the failure route too.
    Recorder(c).failAt = 2;
    GetCOREInterface()->SetEditMode(3);
    HoldCounter counter;
    // The tool still answers Ok; the failure shows only in the listener text.
    Undoable("straighten", [&] { EXPECT_EQ(Straighten(c), Value::Ok()); });
    EXPECT_EQ(listener, "Error in setvert\n");
    EXPECT_EQ(GetCOREInterface()->GetEditMode(), 3);
    EXPECT_EQ(counter.hold.suspends, counter.hold.resumes);
    EXPECT_FALSE(Hold().Suspended());
    // Vertices 0 and 1 were written; 2 and 3 keep their positions.
    EXPECT_EQ(c.mesh->P(1).z, 0.0f);
    EXPECT_EQ(c.mesh->P(2).z, 1.0f);
    EXPECT_EQ(c.mesh->P(3).z, 0.5f);
}

TEST_F(LoopWriteBack, EditablePolyRecordsPositionsOnlyWhileHolding) {
    PathCase c = SetupPath(Path::EditablePoly, BentStrip());
    EXPECT_EQ(Straighten(c), Value::Ok());
    EXPECT_EQ(c.mesh->P(2).z, 0.0f);
    // The call above ran outside Undoable: the vertices move, but no undo entry may appear.
    EXPECT_TRUE(Hold().History().empty());
    EXPECT_GE(c.poly->signals.geom, 1);
    EXPECT_GE(c.poly->signals.refresh, 1);

    // The strip is straight by now, so a freshly bent one is needed for the undo to have something
    // to restore.
    c = SetupPath(Path::EditablePoly, BentStrip());
    Undoable("straighten", [&] { Straighten(c); });
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(c.mesh->P(2).z, 1.0f);
    ASSERT_TRUE(Hold().Redo());
    EXPECT_EQ(c.mesh->P(2).z, 0.0f);
}

}  // namespace
}  // namespace tarvex::testing
