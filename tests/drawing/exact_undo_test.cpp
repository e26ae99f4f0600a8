// Undo and redo of tools that set selections or the sub-object level on their way: one undo
// puts the mesh back bit for bit (selections at every level and the level included), and redo
// brings back exactly what the tool left. Each case is a change the undo walk-backs found
// unrecorded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drag_support.h"
#include "poly/kernel_support.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

using fixtures::GridVert;
using kernel_test::MeshDiff;

class ExactUndo : public DragToolTest {
  protected:
    // Runs `tool` in one hold on the path's mesh, then undoes and redoes it, comparing the
    // mesh (and, on the modifier path, the object's mesh below it) with what it was.
    void ExpectExactUndo(PathCase& c, const std::function<void()>& tool) {
        const MNMesh before = *c.mesh, baseBefore = c.poly->mesh();
        const size_t entries = Hold().History().size();
        Undoable("tool", tool);
        ASSERT_MESH_VALID(*c.mesh);
        ASSERT_EQ(Hold().History().size(), entries + 1) << "the tool changed nothing";
        const MNMesh after = *c.mesh, baseAfter = c.poly->mesh();
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(MeshDiff(*c.mesh, before), "") << "after undo";
        EXPECT_EQ(MeshDiff(c.poly->mesh(), baseBefore), "") << "the object's mesh after undo";
        ASSERT_TRUE(Hold().Redo());
        EXPECT_EQ(MeshDiff(*c.mesh, after), "") << "after redo";
        EXPECT_EQ(MeshDiff(c.poly->mesh(), baseAfter), "") << "the object's mesh after redo";
    }
};

// A 3 x 3 grid (at edge level on each path: the tests set it on the modifier's mesh too) with the
// middle horizontal edge of the second row selected, a vertex and a face selected too, so that
// every level has something undo must put back.
MNMesh SelectedGrid() {
    MNMesh grid = fixtures::MakeGrid(3, 3);
    SelectEdges(grid, {EdgeOf(grid, GridVert(3, 1, 1), GridVert(3, 2, 1))});
    grid.v[0].SetFlag(MN_SEL);
    grid.f[8].SetFlag(MN_SEL);
    grid.selLevel = MNM_SL_EDGE;
    return grid;
}

// The host's level change inside a hold is recorded (tools set the level their operation
// works on, or the one they leave); setting the level it has records nothing.
TEST_F(ExactUndo, ALevelChangeInsideAHoldIsUndone) {
    ForBothPaths(SelectedGrid(), [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        auto setLevel = [&](int level) {
            if (c.mod)
                c.mod->SetEPolySelLevel(level);
            else
                c.poly->SetEPolySelLevel(level);
        };
        const size_t entries = Hold().History().size();
        Undoable("same", [&] { setLevel(EP_SL_EDGE); });
        EXPECT_EQ(Hold().History().size(), entries);
        Undoable("border", [&] { setLevel(EP_SL_BORDER); });
        Undoable("face", [&] { setLevel(EP_SL_FACE); });
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(c.mesh->selLevel, MNM_SL_EDGE);
        EXPECT_EQ(c.mod ? c.mod->GetEPolySelLevel() : c.poly->GetEPolySelLevel(), EP_SL_BORDER);
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(c.mod ? c.mod->GetEPolySelLevel() : c.poly->GetEPolySelLevel(), EP_SL_EDGE);
        ASSERT_TRUE(Hold().Redo());
        ASSERT_TRUE(Hold().Redo());
        EXPECT_EQ(c.mesh->selLevel, MNM_SL_FACE);
    });
}

// Tools that end at another level: TarvInsertVert leaves vertex level, the modifier-path
// divide sets edge level, TarvOutline to edges leaves edge level.
TEST_F(ExactUndo, ToolsThatChangeTheLevel) {
    ForBothPaths(SelectedGrid(), [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        ExpectExactUndo(c, [&] { Call("TarvInsertVert", c.Args({Value::Integer(2)})); });
        ASSERT_TRUE(Hold().Undo());
        c.mesh->selLevel = MNM_SL_FACE;
        ExpectExactUndo(c, [&] { Call("TarvOutline", c.Args({Value::True()})); });
        ASSERT_TRUE(Hold().Undo());
        c.mesh->selLevel = MNM_SL_VERTEX;
        ExpectExactUndo(c, [&] {
            Call("TarvDivideEdge", c.Args({Value::Integer(1), Value::Float(0.25f)}));
        });
    });
}

// Selections the Editable Poly path wrote straight into the flags before a host operation.
TEST_F(ExactUndo, SelectionsHandedToHostOperations) {
    ForBothPaths(SelectedGrid(), [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        {
            SCOPED_TRACE("TarvPaintConnect");
            ExpectExactUndo(c, [&] {
                Call("TarvPaintConnect", c.Args({Value::True(), Value::BitArray(BitArray())}));
            });
            ASSERT_TRUE(Hold().Undo());
        }
        {
            SCOPED_TRACE("TarvPlaceLoop");
            const int e = c.mesh->FindEdgeFromVertToVert(GridVert(3, 1, 0), GridVert(3, 2, 0));
            ExpectExactUndo(c, [&] {
                Call("TarvPlaceLoop", c.Args({Value::Integer(e + 1), Value::Point3(1.4f, 0, 0)}));
            });
            ASSERT_TRUE(Hold().Undo());
        }
        {
            SCOPED_TRACE("TarvRemoveLoop");
            ExpectExactUndo(c, [&] { Call("TarvRemoveLoop", c.Args({Value::False()})); });
        }
    });
}

// TarvRemTris selects the border edges it collapses: redo must select them again before the
// collapse.
TEST_F(ExactUndo, RemTrisRedoesItsCollapseSelection) {
    MNMesh strip =
        MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                             {{0, 1, 4}, {0, 4, 3}, {1, 2, 5, 4}});
    strip.v[2].SetFlag(MN_SEL);
    strip.e[0].SetFlag(MN_SEL);
    strip.f[2].SetFlag(MN_SEL);
    PathCase c;
    c.node = MakePolyNode(strip);
    c.poly = PolyObjectOf(c.node);
    c.mesh = &c.poly->mesh();
    ExpectExactUndo(c, [&] { Call("TarvRemTris", {NodeArg(c.node)}); });
}

// TarvReraDedo deletes a face it made that turned out to face away from the viewer; on the
// Editable Poly path it selected that face alone for the delete, and undo kept the other
// faces deselected.
TEST_F(ExactUndo, SurfaceGrowthDeletesAFaceItMadeWithItsSelectionRecorded) {
    // A quad whose shortest corner order is an arrowhead: its first three corners turn
    // towards the viewer, the whole face away from it.
    const Point3 a(0, 0, 0), b(0, 1, 0);
    const MNMesh arrow = MNMesh::FromPolygons(
        {a, b, {-1, 0.5f, 0}, {0.3f, 0.5f, 0}, {1.2f, 0.5f, 0}, {0.75f, 1.2f, 0}},
        {{0, 1, 2}, {3, 4, 5}});
    ForBothPaths(arrow, [&](PathCase& c) {
        UseTopView();
        c.mesh->f[0].SetFlag(MN_SEL);
        c.mesh->f[1].SetFlag(MN_SEL);
        const int edge = EdgeOf(*c.mesh, 0, 1);
        // {node, edgeNumber, mode, connect, size, useModifier, modifier, surfaceNode}
        std::vector<Value> args = c.Args(
            {Value::Integer(edge + 1), Value::Integer(0), Value::Integer(0), Value::Float(1.0f)});
        args.push_back(Value::Undefined());
        ExpectExactUndo(c, [&] { Call("TarvReraDedo", args); });
    });
}

}  // namespace
}  // namespace tarvex::testing
