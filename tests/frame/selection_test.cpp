// TarvGetSel, TarvSetSel and CommitSelection on both paths, with undo.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frame/commit_undo.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace {

using namespace tarvex::testing;

// Checks how selection flags are read and written by level (1 vertices, 2 edges, 3 faces) and how
// such a change enters the undo history. Many tests run their body through ForBothPaths, once on
// an editable poly and once on a modifier; the PathCase hands over the live mesh and completes the
// argument list for Call. Results are then read from the mesh itself, so a returned value alone
// cannot satisfy a test. Undo tests make their change inside an open hold, because a change made
// outside one leaves no history, and then step the hold back and forward. Later tests do the same
// for vertex positions and repeat the calls from scripts.
class SelectionTest : public HostFixture {};

// A 2 x 2 grid: 9 vertices, 12 edges, 4 faces.
MNMesh Grid() {
    return fixtures::MakeGrid(2, 2);
}

// Sets flags on all three levels so that a wrong level shows.
void SelectSome(MNMesh& m) {
    // The mesh needs at least 5 vertices, 3 edges and 4 faces for these indices to exist, which
    // Grid() provides.
    m.VertexSelect(Bits(m.numv, {0, 4}));
    m.EdgeSelect(Bits(m.nume, {1, 2}));
    m.FaceSelect(Bits(m.numf, {3}));
}

TEST_F(SelectionTest, GetSelReadsTheLevelAndFallsBackToVertices) {
    // Levels 0, 4 and -1 name no element level, and the vertex set {0, 4} is expected for them,
    // just as for level 1.
    const struct {
        int level;
        std::vector<int> expected;
    } cases[] = {{1, {0, 4}}, {2, {1, 2}}, {3, {3}}, {0, {0, 4}}, {4, {0, 4}}, {-1, {0, 4}}};
    ForBothPaths(Grid(), [&](PathCase& c) {
        SelectSome(*c.mesh);
        for (const auto& tc : cases) {
            Value v = Call("TarvGetSel", c.Args({Value::Integer(tc.level)}));
            ASSERT_TRUE(v.IsBitArray());
            EXPECT_EQ(v.AsBitArray().ToIndices(), tc.expected) << "level " << tc.level;
        }
        // Reading must leave nothing to undo.
        EXPECT_FALSE(Hold().CanUndo());
    });
}

TEST_F(SelectionTest, GetSelReturnsACopy) {
    ForBothPaths(Grid(), [&](PathCase& c) {
        Value v = Call("TarvGetSel", c.Args({Value::Integer(3)}));
        // Sets bit 0 in the returned value only. The new grid has no face selected, so a shared
        // set would show up as face 0 in the mesh.
        v.MutableBitArray().Set(0);
        EXPECT_TRUE(Selected(*c.mesh, 3).empty());
    });
}

TEST_F(SelectionTest, SetSelFitsTheSetToTheLevel) {
    ForBothPaths(Grid(), [&](PathCase& c) {
        // Starting from a selection makes the clearing visible: edges 1 and 2 must go off although
        // the 4-bit set passed below does not reach all 12 edges, while vertices 0 and 4 must
        // survive both calls.
        SelectSome(*c.mesh);
        // Shorter than the edge count: the given edges selected, all others cleared.
        Call("TarvSetSel", c.Args({Value::Integer(2), BitsValue(4, {3})}));
        EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{3}));
        // Longer than the face count: the bits beyond are ignored.
        Call("TarvSetSel", c.Args({Value::Integer(3), BitsValue(40, {0, 2, 4, 39})}));
        EXPECT_EQ(Selected(*c.mesh, 3), (std::vector<int>{0, 2}));
        // The other levels keep their flags.
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{0, 4}));
        EXPECT_MESH_VALID(*c.mesh);
    });
}

TEST_F(SelectionTest, SetSelReturnsOkAndDoesNotRefresh) {
    ForBothPaths(Grid(), [&](PathCase& c) {
        Value v = Call("TarvSetSel", c.Args({Value::Integer(1), BitsValue(9, {8})}));
        EXPECT_TRUE(v.IsOk());
        // The flags change at once, but no refresh is signalled by the call.
        EXPECT_EQ(c.RefreshSignals(), 0);
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{8}));
    });
}

TEST_F(SelectionTest, SetSelOfAnotherLevelChangesNoFlagButSignalsOnTheEditablePoly) {
    ForBothPaths(Grid(), [&](PathCase& c) {
        SelectSome(*c.mesh);
        const int signalsBefore = c.SelectSignals();
        // Unlike TarvGetSel, which falls back to vertices, setting an unknown level writes
        // nowhere. The set {1, 2, 3} differs from what each level holds, so a write to a wrong
        // level would be noticed.
        Call("TarvSetSel", c.Args({Value::Integer(5), BitsValue(9, {1, 2, 3})}));
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{0, 4}));
        EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{1, 2}));
        EXPECT_EQ(Selected(*c.mesh, 3), (std::vector<int>{3}));
        if (!c.OnModifier()) {
            // The signal is raised even though no flag changed, so it tells that a commit ran, not
            // that the selection differs.
            EXPECT_EQ(c.SelectSignals(), signalsBefore + 1);
        }
    });
}

TEST_F(SelectionTest, ModifierArgumentIsIgnoredOnTheEditablePolyPath) {
    SceneNode* node = MakePolyNode(Grid());
    // With useModifier 0 the modifier argument is not read, so values of a wrong type pass. It
    // comes last in both calls; TarvSetSel has its bit set between the level and useModifier.
    for (Value junk : {Value::Undefined(), Value::String("not a modifier"), Value::Integer(7)}) {
        Value v = Call("TarvGetSel", {NodeArg(node), Value::Integer(1), Value::Integer(0), junk});
        EXPECT_TRUE(v.IsBitArray());
        EXPECT_TRUE(Call("TarvSetSel", {NodeArg(node), Value::Integer(1), BitsValue(9, {2}),
                                        Value::Integer(0), junk})
                        .IsOk());
    }
    EXPECT_EQ(Selected(*PolyOf(node), 1), (std::vector<int>{2}));
}

TEST_F(SelectionTest, ModifierPathLeavesTheBaseObjectAlone) {
    PathCase c = SetupPath(Path::Modifier, Grid());
    Call("TarvSetSel", c.Args({Value::Integer(3), BitsValue(4, {1})}));
    // The modifier has an output mesh of its own. Face 1 is selected there, while the mesh of the
    // poly below it stays without a selection.
    EXPECT_EQ(Selected(c.mod->output(), 3), (std::vector<int>{1}));
    EXPECT_TRUE(Selected(c.poly->mesh(), 3).empty());
}

// ---- Commit and undo ------------------------------------------------------------------------

TEST_F(SelectionTest, CommitWithoutAHoldLeavesTheHistoryAlone) {
    ForBothPaths(Grid(), [&](PathCase& c) {
        Call("TarvSetSel", c.Args({Value::Integer(1), BitsValue(9, {3})}));
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{3}));
        // The commit takes effect without an open hold, but it leaves no undo step behind.
        EXPECT_FALSE(Hold().CanUndo());
        if (!c.OnModifier()) {
            // One call gives one select signal, with no extra signal for the missing hold.
            EXPECT_EQ(c.poly->signals.select, 1);
        }
    });
}

TEST_F(SelectionTest, CommitInsideAHoldUndoesExactlyAndRedoes) {
    ForBothPaths(Grid(), [&](PathCase& c) {
        SelectSome(*c.mesh);
        Undoable("Select", [&] {
            Call("TarvSetSel", c.Args({Value::Integer(2), BitsValue(12, {2, 7})}));
        });
        // Going from {1, 2} to {2, 7} turns edge 1 off and edge 7 on, while edge 2 keeps its flag.
        // Undo therefore has to set one flag and clear another.
        EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{2, 7}));
        ASSERT_TRUE(Hold().Undo());
        // Edge 1 was selected before and is not in the new set: it comes back too.
        EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{1, 2}));
        ASSERT_TRUE(Hold().Redo());
        EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{2, 7}));
        // A second undo after the redo shows that the record can be played back more than once.
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{1, 2}));
        // Undo and redo touched the edge level only.
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{0, 4}));
        EXPECT_EQ(Selected(*c.mesh, 3), (std::vector<int>{3}));
    });
}

TEST_F(SelectionTest, CommitOfEdgesLeavesVertexAndFaceFlagsAlone) {
    SceneNode* node = MakePolyNode(Grid());
    MNMesh& m = *PolyOf(node);
    SelectSome(m);
    // A hidden vertex and a hidden face carry a flag besides the selection, so a commit that
    // rewrote flags of these levels would be caught.
    m.v[2].SetFlag(MN_HIDDEN);
    m.f[1].SetFlag(MN_HIDDEN);
    std::vector<DWORD> vflags, fflags;
    // Whole flag words are saved, not just the selected bit, so the comparison after the commit
    // covers every flag of each vertex and face.
    for (const MNVert& v : m.v) vflags.push_back(v.flags);
    for (const MNFace& f : m.f) fflags.push_back(f.flags);
    Undoable("Edges", [&] {
        tarvex::CommitSelection(node, node->BasePoly(), &m, 2, Bits(12, {0, 5, 11}));
    });
    EXPECT_EQ(Selected(m, 2), (std::vector<int>{0, 5, 11}));
    for (int i = 0; i < m.numv; ++i) EXPECT_EQ(m.v[size_t(i)].flags, vflags[size_t(i)]);
    for (int i = 0; i < m.numf; ++i) EXPECT_EQ(m.f[size_t(i)].flags, fflags[size_t(i)]);
}

TEST_F(SelectionTest, CommitTouchesOnlyTheSelectedFlagAndDeadElementsFollowTheBits) {
    SceneNode* node = MakePolyNode(Grid());
    MNMesh& m = *PolyOf(node);
    // The flags are set directly on the vertex. The commit below must select it although it is
    // dead, and must leave both marks standing.
    m.v[1].SetFlag(MN_DEAD);
    m.v[1].SetFlag(MN_HIDDEN);
    tarvex::CommitSelection(node, node->BasePoly(), &m, 1, Bits(9, {1}));
    EXPECT_TRUE(m.v[1].GetFlag(MN_SEL));
    EXPECT_TRUE(m.v[1].GetFlag(MN_DEAD));
    EXPECT_TRUE(m.v[1].GetFlag(MN_HIDDEN));
}

// A commit keeps only the flags it flips: two changed edges of a large grid make a record of a
// few bytes, undo and redo give back exactly the selections before and after, and a flag the
// commit did not flip is not the record's to write.
TEST_F(SelectionTest, CommitRecordsOnlyTheFlagsItFlips) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(100, 100));
    MNMesh& m = *PolyOf(node);
    // Selects edges 0, 3, 6 and so on. A 100 x 100 grid has 20200 edges, so a record holding a
    // full bit set would need about 2500 bytes.
    for (int e = 0; e < m.nume; e += 3) m.e[size_t(e)].SetFlag(MN_SEL);
    const std::vector<int> before = Selected(m, 2);
    BitArray after(m.nume);
    // Builds the new set as a copy of the old one with two differences: edge 0 goes off and edge 1
    // comes on.
    for (int e : before) after.Set(e);
    after.Clear(0);
    after.Set(1);
    Undoable("Edges", [&] { tarvex::CommitSelection(node, node->BasePoly(), &m, 2, after); });
    ASSERT_EQ(Hold().EntrySizes().size(), 1u);
    // The limit holds only if the record grows with the number of flipped flags and not with the
    // size of the mesh.
    EXPECT_LE(Hold().EntrySizes().back(), 16);
    EXPECT_EQ(Selected(m, 2), after.ToIndices());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(Selected(m, 2), before);
        ASSERT_TRUE(Hold().Redo());
        EXPECT_EQ(Selected(m, 2), after.ToIndices());
    }
    // Edge 50 is not a multiple of 3, so it was unselected before and after the commit. It is
    // selected here behind the record's back, and the undo must leave it on while it still puts
    // edges 0 and 1 back.
    m.e[50].SetFlag(MN_SEL);
    ASSERT_TRUE(Hold().Undo());
    EXPECT_TRUE(m.e[50].GetFlag(MN_SEL));
    EXPECT_TRUE(m.e[0].GetFlag(MN_SEL));
    EXPECT_FALSE(m.e[1].GetFlag(MN_SEL));
}

TEST_F(SelectionTest, SelectRestoreEndHoldClearsTheNodesHeldMark) {
    SceneNode* node = MakePolyNode(Grid());
    // The mark is set by hand. It has to last while the hold is open and be gone once Undoable has
    // closed it, which is when the record gets its EndHold call.
    node->SetAFlag(A_HELD);
    Undoable("Select", [&] {
        tarvex::CommitSelection(node, node->BasePoly(), PolyOf(node), 3, Bits(4, {0}));
        EXPECT_TRUE(node->TestAFlag(A_HELD));
    });
    EXPECT_FALSE(node->TestAFlag(A_HELD));
}

TEST_F(SelectionTest, CancelledCommitIsPutBack) {
    SceneNode* node = MakePolyNode(Grid());
    PolyOf(node)->FaceSelect(Bits(4, {2}));
    // The hold is opened directly rather than through Undoable, because this one has to end in a
    // cancel.
    theHold.Begin();
    Call("TarvSetSel", {NodeArg(node), Value::Integer(3), BitsValue(4, {0, 1}), Value::Integer(0),
                        Value::Undefined()});
    // Cancelling plays the record back and drops it: the faces return from {0, 1} to {2}, and no
    // undo step remains.
    theHold.Cancel();
    EXPECT_EQ(Selected(*PolyOf(node), 3), (std::vector<int>{2}));
    EXPECT_FALSE(Hold().CanUndo());
}

TEST_F(SelectionTest, NestedHoldsMakeOneUndoStep) {
    ForBothPaths(Grid(), [&](PathCase& c) {
        Undoable("Outer", [&] {
            Call("TarvSetSel", c.Args({Value::Integer(1), BitsValue(9, {1})}));
            Undoable("Inner", [&] {
                Call("TarvSetSel", c.Args({Value::Integer(1), BitsValue(9, {2})}));
            });
        });
        EXPECT_EQ(Hold().History(), (std::vector<std::string>{"Outer"}));
        // The inner hold merges into the outer one, so a single undo passes both commits. The
        // later commit has to be undone first: it puts vertex 1 back on and vertex 2 off, and the
        // earlier one then clears vertex 1. The other order would end with vertex 1 selected. Redo
        // runs forward and ends at {2}.
        Hold().Undo();
        EXPECT_TRUE(Selected(*c.mesh, 1).empty());
        Hold().Redo();
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{2}));
    });
}

TEST_F(SelectionTest, SelectRestoreWritesOnlyIndicesPresentInBoth) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    MNMesh& m = *PolyOf(node);
    m.VertexSelect(Bits(4, {0, 3}));
    // The record takes the selection {0, 3} of the 4 vertices when it is constructed, so it has to
    // be made before the mesh changes.
    tarvex::TarvSelectRestore rec(node, node->BasePoly(), &m, 1);
    // The mesh grows behind the record's back; the new vertices keep their own flags.
    m = fixtures::MakeGrid(2, 1);
    m.VertexSelect(Bits(6, {1, 5}));
    // The argument 1 marks an undo, which also keeps the current selection {1, 5} for the redo.
    // Only vertices 0 to 3 are written: 0 and 3 come on, 1 goes off, and 5 stays on, giving {0, 3,
    // 5}.
    rec.Restore(1);
    EXPECT_EQ(Selected(m, 1), (std::vector<int>{0, 3, 5}));
    rec.Redo();
    EXPECT_EQ(Selected(m, 1), (std::vector<int>{1, 5}));
    // ... and shrinks: nothing out of range is written.
    m = fixtures::MakeQuadStrip(1);
    // The mesh is back to 4 vertices, so the saved set fits again and {0, 3} is written in full.
    rec.Restore(0);
    EXPECT_EQ(Selected(m, 1), (std::vector<int>{0, 3}));
    EXPECT_MESH_VALID(m);
}

// ---- Vertex positions -------------------------------------------------------------------------

TEST_F(SelectionTest, VertexEditUndoneAndRedoneTwiceEndsEdited) {
    SceneNode* node = MakePolyNode(Grid());
    MNMesh& m = *PolyOf(node);
    const Point3 original = m.P(4);
    Undoable("Move", [&] {
        // The positions must be held before the vertex moves, otherwise the record would save the
        // edited place and undo would change nothing.
        tarvex::HoldVertexPositions(node);
        m.P(4) = Point3(1, 1, 3);
        node->BasePoly()->LocalDataChanged(PART_GEOM);
    });
    // The second round fails if the first undo or redo spoils the positions that the record keeps
    // for the opposite direction.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(m.P(4), original);
        ASSERT_TRUE(Hold().Redo());
        EXPECT_EQ(m.P(4), Point3(1, 1, 3));
    }
}

TEST_F(SelectionTest, VertRestoreSurvivesAChangedVertexCount) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    MNMesh& m = *PolyOf(node);
    tarvex::TarvVertRestore rec(node->BasePoly());
    EXPECT_EQ(rec.undoPositions.Count(), 4);
    m = fixtures::MakeGrid(2, 1, 5.0f);
    // Saves the 6 current positions for the redo, then writes the 4 saved ones to the first
    // vertices. Vertex 1 goes from (5, 0, 0) back to (1, 0, 0).
    rec.Restore(1);
    EXPECT_EQ(m.P(1), Point3(1, 0, 0));   // restored by index
    EXPECT_EQ(m.P(5), Point3(10, 5, 0));  // beyond the saved count: left alone
    EXPECT_EQ(rec.redoPositions.Count(), 6);
    m = fixtures::MakeGrid(1, 1, 2.0f);
    rec.Redo();  // more saved positions than vertices: only the existing ones written
    EXPECT_EQ(m.numv, 4);
    // With a spacing of 2 this vertex stood at (2, 2, 0). The redo gives it saved position 3 of
    // the 2 x 1 grid with spacing 5, which is (0, 5, 0).
    EXPECT_EQ(m.P(3), Point3(0, 5, 0));
}

// The selection of a level read from the flags one element at a time, beside the set the
// mesh keeps.
std::vector<int> FlagPass(const MNMesh& m, int level) {
    std::vector<int> out;
    // A level other than 1 or 2 counts as faces here; the test below passes 1 to 3.
    const int n = level == 1 ? m.numv : level == 2 ? m.nume : m.numf;
    for (int i = 0; i < n; ++i) {
        const bool selected = level == 1   ? m.v[size_t(i)].GetFlag(MN_SEL)
                              : level == 2 ? m.e[size_t(i)].GetFlag(MN_SEL)
                                           : m.f[size_t(i)].GetFlag(MN_SEL);
        if (selected) out.push_back(i);
    }
    return out;
}

// The selection sets the mesh keeps stay those of its flags through the tools' commits, the
// host's own selection edits, kernel operations (which select what they make and renumber)
// and their undo and redo, on both paths.
TEST_F(SelectionTest, KeptSelectionsFollowCommitsHostOperationsUndoAndRedo) {
    ForBothPaths(fixtures::MakeGrid(6, 6), [&](PathCase& c) {
        // Compares all three levels after each step, since an operation on one level can select or
        // renumber elements of another.
        auto expectKeptSelections = [&](const char* after) {
            for (int level = 1; level <= 3; ++level)
                EXPECT_EQ(c.mesh->SelectedSet(level).ToIndices(), FlagPass(*c.mesh, level))
                    << "level " << level << " after " << after;
        };
        auto step = [&](const char* name, const std::function<void()>& fn) {
            Undoable(name, fn);
            expectKeptSelections(name);
        };
        c.mesh->selLevel = MNM_SL_EDGE;
        step("set", [&] {
            // The set is sized by the edge count at the moment of the call, because the steps
            // change the mesh.
            Call("TarvSetSel", c.Args({Value::Integer(2), BitsValue(c.mesh->nume, {3})}));
        });
        step("loop", [&] { Call("TarvLoop", c.Args({Value::False()})); });
        step("ring", [&] { Call("TarvRing", c.Args()); });
        step("divide", [&] {
            if (c.mod)
                c.mod->EpModDivideEdge(5, 0.5f);
            else
                c.poly->EpfnDivideEdge(5, 0.5f, true);
        });
        step("faces", [&] {
            c.mesh->selLevel = MNM_SL_FACE;
            Call("TarvSetSel", c.Args({Value::Integer(3), BitsValue(c.mesh->numf, {0, 7, 20})}));
        });
        step("delete", [&] {
            if (c.mod)
                c.mod->EpModButtonOp(EPM_OP_DELETE_FACES);
            else
                c.poly->EpfnDelete(MNM_SL_FACE);
        });
        step("grow", [&] { Call("TarvGrowLoop", c.Args({Value::False()})); });
        // Code that writes the flags itself: an element's setter and a copy of another's flags.
        step("direct writes", [&] {
            // Flips the flag of face 1, whichever state the earlier steps left it in.
            c.mesh->f[1].SetFlag(MN_SEL, !c.mesh->f[1].GetFlag(MN_SEL));
            // Assigns only the MNFlagged part, so edge 0 takes over the flags of the last edge but
            // keeps its own vertices and faces.
            static_cast<MNFlagged&>(c.mesh->e[0]) = c.mesh->e[size_t(c.mesh->nume - 1)];
        });
        step("ring again", [&] { Call("TarvRing", c.Args()); });
        if (!c.mod) step("script", [&] { Run("polyop.setEdgeSelection $ #{2, 5, 9}"); });
        // Walks the history back to its start and then forward to its end. After every step the
        // kept sets are compared with the flags of that moment, not with an earlier selection.
        while (Hold().CanUndo()) {
            ASSERT_TRUE(Hold().Undo());
            expectKeptSelections("undo");
        }
        while (Hold().CanRedo()) {
            ASSERT_TRUE(Hold().Redo());
            expectKeptSelections("redo");
        }
        EXPECT_MESH_VALID(*c.mesh);
    });
}

// A vertex edit of a few vertices keeps just those: undo and redo put back exactly them.
TEST_F(SelectionTest, VertexPositionsOfListedVerticesUndoAndRedo) {
    SceneNode* node = MakePolyNode(Grid());
    MNMesh& m = *PolyOf(node);
    const MNMesh before = m;
    const std::vector<int> moved = {2, 7};
    Undoable("Move", [&] {
        // This form takes the vertices that are about to move, so the list has to name every
        // vertex written below.
        tarvex::HoldVertexPositions(node, moved);
        for (int v : moved) m.P(v) = Point3(float(v), 9, 9);
    });
    const MNMesh after = m;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Hold().Undo());
        // Compares all vertices, so a record that wrote to one outside the list would fail as
        // well.
        for (int v = 0; v < m.numv; ++v) EXPECT_EQ(m.P(v), before.P(v)) << v;
        ASSERT_TRUE(Hold().Redo());
        for (int v = 0; v < m.numv; ++v) EXPECT_EQ(m.P(v), after.P(v)) << v;
    }
}

TEST_F(SelectionTest, VertexPositionsAreNotHeldWithoutAHold) {
    SceneNode* node = MakePolyNode(Grid());
    tarvex::HoldVertexPositions(node);
    // Without an open hold the call is allowed and simply adds no record.
    EXPECT_EQ(Hold().OpenRecordCount(), 0);
    EXPECT_FALSE(Hold().CanUndo());
}

}  // namespace

namespace {

using namespace tarvex::testing;

class SelectionScriptTest : public HostFixture {};

// The same calls as scripts make them, through the engine and the host's script surface.
TEST_F(SelectionScriptTest, ScriptCommitUndoAndRedo) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2), "Grid");
    PolyOf(node)->FaceSelect(Bits(4, {3}));
    // Bit arrays in scripts count from 1, so #{1, 2} means faces 0 and 1 of the mesh. The \"undo
    // on\" block opens the hold that makes the commit undoable.
    Run("n = getNodeByName \"Grid\"\n"
        "undo on ( TarvSetSel n 3 #{1, 2} 0 undefined )");
    EXPECT_EQ(Selected(*PolyOf(node), 3), (std::vector<int>{0, 1}));
    Run("max undo");
    EXPECT_EQ(Selected(*PolyOf(node), 3), (std::vector<int>{3}));
    Value sel = Run("max redo\nTarvGetSel (getNodeByName \"Grid\") 3 0 undefined");
    ASSERT_TRUE(sel.IsBitArray());
    EXPECT_EQ(sel.AsBitArray().ToIndices(), (std::vector<int>{0, 1}));
    // A call with arguments left out must reach the script as an error.
    EXPECT_NE(RunError("TarvGetSel n"), "");
    // `$` is the selected node, as the library's own script texts address it.
    EXPECT_EQ(Run("(TarvGetSel $ 3 0 undefined) as array").ToString(), "#(1, 2)");
}

}  // namespace

namespace {

using namespace tarvex::testing;

// The value-parameterised form of the two paths.
class SelectionPathTest : public BothPathsTest {};

TEST_P(SelectionPathTest, SetThenGetRoundTripsEveryLevel) {
    PathCase c = Setup(fixtures::MakeCylinder(4, 2, true));
    // Indexed by level, so slot 0 is only a filler.
    const int counts[] = {0, c.mesh->numv, c.mesh->nume, c.mesh->numf};
    for (int level = 1; level <= 3; ++level) {
        Call("TarvSetSel",
             c.Args({Value::Integer(level), BitsValue(counts[level], {0, counts[level] - 1})}));
        Value v = Call("TarvGetSel", c.Args({Value::Integer(level)}));
        // The first and last element of each level are used, so a set that is one element short or
        // shifted by one would fail.
        EXPECT_EQ(v.AsBitArray().ToIndices(), (std::vector<int>{0, counts[level] - 1})) << level;
        EXPECT_EQ(v.AsBitArray().GetSize(), counts[level]);
    }
    EXPECT_MESH_VALID(*c.mesh);
}

// A TEST_P body runs only for the parameters an instantiation supplies; this one runs it for the
// values in AllPaths.
INSTANTIATE_TEST_SUITE_P(Paths, SelectionPathTest, AllPaths, PathTestName);

}  // namespace
