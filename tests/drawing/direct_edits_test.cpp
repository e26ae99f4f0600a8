// The direct edit functions and their queries, on both paths: where they put things (world
// against object space), what they return, the undo they leave, and the element numbers they
// refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/view/viewport.h"
#include "poly/kernel_support.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

using V = std::vector<int>;
using kernel_test::MeshDiff;

class DirectEdits : public BothPathsTest {
  protected:
    // The Editable Poly path runs script text: the engine must be up.
    DirectEdits() { Engine(); }
    static void TopView() { host::view::Views().Active().SetType(host::view::ViewType::Top); }
};

// A node with a transform that changes every coordinate.
void Transform(SceneNode* node) {
    node->pos = Point3(10, -4, 3);
    node->scale = Point3(2, 3, 0.5f);
    node->rotation = Quat(Point3(0, 0, 1), DegToRad(90.0f));
}

TEST_P(DirectEdits, CreateVertPutsAWorldPositionIntoObjectSpace) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));
    Transform(c.node);
    const Point3 world(12, 1, 4);
    const Value made = Call("TarvCreateVert", c.Args({Value::Point3(world)}));
    EXPECT_EQ(made.AsInteger(), c.mesh->numv);
    EXPECT_EQ(c.mesh->numv, 7);
    const Point3 local = world * Inverse(c.node->GetObjectTM(0));
    EXPECT_LT(Length(c.mesh->P(6) - local), 1e-4f);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(DirectEdits, SingleVertReadsWorldAndWritesObjectSpaceWithUndo) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));
    Transform(c.node);
    const MNMesh before = *c.mesh;
    const Point3 world = Call("TarvGetSingleVert", c.Args({Value::Integer(5)})).AsPoint3();
    EXPECT_LT(Length(world - before.P(4) * c.node->GetObjectTM(0)), 1e-4f);
    // Writing the read position back moves the vertex: the write is in object space.
    Undoable("Set", [&] {
        Call("TarvSetSingleVert", c.Args({Value::Integer(5), Value::Point3(world)}));
    });
    EXPECT_EQ(c.mesh->P(4), world);
    EXPECT_NE(c.mesh->P(4), before.P(4));
    EXPECT_EQ(c.node->scene().editMode, 0);  // the modifier path's edit mode is put back
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(MeshDiff(*c.mesh, before), "");
}

TEST_P(DirectEdits, QueriesGiveOneBasedVerticesAndZeroBasedElements) {
    // Two separate quads: the second element is faces 1 and 2 (a quad cut in two).
    PathCase c = Setup(MNMesh::FromPolygons(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}},
        {{0, 1, 2, 3}, {4, 5, 6}, {4, 6, 7}}));
    const MNMesh& m = *c.mesh;
    const int e = m.FindEdgeFromVertToVert(5, 6);
    const auto ends = Call("TarvGetEdgeVerts", c.Args({Value::Integer(e + 1)})).AsArray();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].AsInteger(), m.e[size_t(e)].v1 + 1);
    EXPECT_EQ(ends[1].AsInteger(), m.e[size_t(e)].v2 + 1);
    EXPECT_EQ(Call("TarvGetVE", c.Args({BitsValue(m.nume, {e})})).AsBitArray(),
              Bits(m.numv, {5, 6}));
    EXPECT_EQ(Call("TarvGetVF", c.Args({BitsValue(m.numf, {2})})).AsBitArray(),
              Bits(m.numv, {4, 6, 7}));
    EXPECT_EQ(Call("TarvGetElement", c.Args({Value::Integer(0)})).AsBitArray(), Bits(3, {0}));
    EXPECT_EQ(Call("TarvGetElement", c.Args({Value::Integer(2)})).AsBitArray(), Bits(3, {1, 2}));
}

TEST_P(DirectEdits, NumbersOutsideTheMeshAreErrorsNamingTheRangeAndChangeNothing) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));  // 6 vertices, 7 edges, 2 faces
    const MNMesh before = *c.mesh;
    struct Case {
        const char* function;
        std::vector<Value> own;
        const char* range;
    };
    const Value i0 = Value::Integer(0), p = Value::Point3(1, 2, 3);
    const Case cases[] = {
        {"TarvGetSingleVert", {Value::Integer(7)}, "outside 1 to 6"},
        {"TarvSetSingleVert", {i0, p}, "outside 1 to 6"},
        {"TarvGetEdgeVerts", {Value::Integer(8)}, "outside 1 to 7"},
        {"TarvDivideEdge", {Value::Integer(-1), Value::Float(0.5f)}, "outside 1 to 7"},
        {"TarvDeleteFace", {Value::Integer(3), Value::True()}, "outside 1 to 2"},
        {"TarvGetElement", {Value::Integer(2)}, "outside 0 to 1"},
        {"TarvGetElement", {Value::Integer(-1)}, "outside 0 to 1"},
        {"TarvConnectDouble",
         {Value::Integer(0), Value::Integer(1), BitsValue(1, {})},
         "outside 1 to 7"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.function);
        std::vector<Value> args{NodeArg(c.node)};
        args.insert(args.end(), k.own.begin(), k.own.end());
        args.push_back(c.UseModifierArg());
        args.push_back(c.ModifierArg());
        if (std::string(k.function) == "TarvDeleteFace") args.push_back(Value::True());
        try {
            Call(k.function, args);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.Kind(), ScriptErrorKind::IndexOutOfRange);
            EXPECT_NE(e.Message().find(k.range), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(k.function), std::string::npos) << e.Message();
        }
        EXPECT_EQ(MeshDiff(*c.mesh, before), "");
    }
}

TEST_P(DirectEdits, DivideEdgeReturnsTheNewVertexNumber) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));
    const int e = c.mesh->FindEdgeFromVertToVert(0, 1);
    EXPECT_EQ(
        Call("TarvDivideEdge", c.Args({Value::Integer(e + 1), Value::Float(0.25f)})).AsInteger(),
        7);
    EXPECT_EQ(c.mesh->numv, 7);
    EXPECT_LT(Length(c.mesh->P(6) - Point3(0.25f, 0, 0)), 1e-5f);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(DirectEdits, ConnectAndRemoveHandTheSetsToTheHost) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));
    // Across the first quad.
    const Value edges = Call("TarvConnectVerts", c.Args({BitsValue(6, {0, 4})}));
    EXPECT_EQ(edges.AsBitArray().ToIndices(), (V{c.mesh->nume - 1}));
    EXPECT_EQ(c.mesh->numf, 3);
    // The new diagonal goes again.
    Call("TarvRemoveEdges", c.Args({Value::BitArray(edges.AsBitArray())}));
    EXPECT_EQ(c.mesh->numf, 2);
    // The two end edges of the strip, connected through their quads.
    const int left = c.mesh->FindEdgeFromVertToVert(0, 3),
              right = c.mesh->FindEdgeFromVertToVert(2, 5);
    const int middle = c.mesh->FindEdgeFromVertToVert(1, 4);
    const Value made =
        Call("TarvConnectEdges", c.Args({BitsValue(c.mesh->nume, {left, middle, right})}));
    EXPECT_EQ(made.AsBitArray().NumberSet(), 3);
    EXPECT_EQ(c.mesh->numv, 9);
    // Removing them joins the four quads around the middle one into one face.
    Call("TarvRemoveVerts", c.Args({Value::BitArray(made.AsBitArray())}));
    EXPECT_EQ(c.mesh->numv, 6);
    EXPECT_EQ(c.mesh->numf, 1);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(DirectEdits, RemoveLoopEdgesTakesTheWholeLoopAndItsTwoEdgedVerticesInOneUndo) {
    // Three bands of eight quads: removing one edge of the ring between bands 0 and 1 removes
    // the ring, and its vertices, left with one edge up and one down, go too.
    PathCase c = Setup(fixtures::MakeCylinder(8, 3, false));
    c.mesh->v[0].SetFlag(MN_SEL);  // a vertex selection to come back
    const MNMesh before = *c.mesh;
    const int ring =
        c.mesh->FindEdgeFromVertToVert(fixtures::CylVert(8, 1, 0), fixtures::CylVert(8, 1, 1));
    Undoable("Remove loop",
             [&] { Call("TarvRemoveLoopEdges", c.Args({BitsValue(c.mesh->nume, {ring})})); });
    EXPECT_EQ(c.mesh->numv, 24);
    EXPECT_EQ(c.mesh->numf, 16);
    for (int v = 0; v < c.mesh->numv; ++v) EXPECT_NE(c.mesh->P(v).z, 1.0f) << v;
    EXPECT_MESH_VALID(*c.mesh);
    ASSERT_TRUE(Hold().Undo());
    // The edge selection handed to the removal is not recorded (on the Editable Poly path the
    // loop's edges stay selected); everything else comes back, the vertex selection included.
    MNMesh undone = *c.mesh;
    for (MNEdge& edge : undone.e) edge.ClearFlag(MN_SEL);
    EXPECT_EQ(MeshDiff(undone, before), "");
    EXPECT_EQ(Selected(*c.mesh, MNM_SL_VERTEX), (V{0}));
}

TEST_P(DirectEdits, DeleteFaceDeletesIsolatedVerticesAsAsked) {
    for (bool deleteIsolated : {true, false}) {
        SCOPED_TRACE(deleteIsolated);
        PathCase c = Setup(fixtures::MakeGrid(2, 1));
        if (c.mod) c.mod->deleteIsolatedVerts = !deleteIsolated;  // the caller knows the setting
        std::vector<Value> args = c.Args({Value::Integer(1), Value::Bool(deleteIsolated)});
        args.push_back(Value::Bool(!deleteIsolated));
        Call("TarvDeleteFace", args);
        EXPECT_EQ(c.mesh->numf, 1);
        EXPECT_EQ(c.mesh->numv, deleteIsolated ? 4 : 6);
        if (c.mod) {
            EXPECT_EQ(c.mod->deleteIsolatedVerts, !deleteIsolated);  // switched back afterwards
        }
        EXPECT_MESH_VALID(*c.mesh);
    }
}

// One path only.
class DirectEditsOnce : public HostFixture {
  protected:
    DirectEditsOnce() { Engine(); }
};

TEST_F(DirectEditsOnce, DeleteFaceOnTheModifierRunsNoSettingScriptWhenTheSettingMatches) {
    PathCase c = SetupPath(Path::Modifier, fixtures::MakeGrid(2, 1));
    // The caller claims the setting is off and asks for no deletion of isolated vertices: no
    // script runs, so the modifier's real setting (on) decides.
    c.mod->deleteIsolatedVerts = true;
    std::vector<Value> args = c.Args({Value::Integer(1), Value::False()});
    args.push_back(Value::False());
    Call("TarvDeleteFace", args);
    EXPECT_EQ(c.mesh->numv, 4);
}

TEST_P(DirectEdits, CollapseEdgesOptionallyTakesTheWholeRing) {
    for (bool wholeRing : {false, true}) {
        SCOPED_TRACE(wholeRing);
        PathCase c = Setup(fixtures::MakeGrid(3, 1));
        const int bottom = c.mesh->FindEdgeFromVertToVert(1, 2);
        Call("TarvCollapseEdges",
             c.Args({BitsValue(c.mesh->nume, {bottom}), Value::Bool(wholeRing)}));
        // One edge: one vertex fewer; its ring (the top edge of the same quad): the quad goes.
        EXPECT_EQ(c.mesh->numv, wholeRing ? 6 : 7);
        EXPECT_EQ(c.mesh->numf, wholeRing ? 2 : 3);
        EXPECT_MESH_VALID(*c.mesh);
    }
}

// Found by the property fuzzer: ends beyond half the float range, whose sum overflows.
TEST_P(DirectEdits, CollapsingFarOutEdgesKeepsPositionsFinite) {
    MNMesh grid = fixtures::MakeGrid(3, 1);
    for (int v = 0; v < grid.numv; ++v) grid.P(v) = Point3(3e38f - float(v) * 1e37f, 3e38f, 0);
    PathCase c = Setup(grid);
    Call("TarvCollapseEdges",
         c.Args({BitsValue(c.mesh->nume, {c.mesh->FindEdgeFromVertToVert(1, 2)}), Value::False()}));
    ASSERT_EQ(c.mesh->numv, 7);
    for (int v = 0; v < c.mesh->numv; ++v) EXPECT_TRUE(IsFinite(c.mesh->P(v))) << v;
}

TEST_P(DirectEdits, SelectedEdgesAroundAVertexSetFaceTheViewer) {
    PathCase c = Setup(fixtures::MakeGrid(3, 3));
    TopView();
    const MNMesh& m = *c.mesh;
    auto edge = [&](int a, int b) { return m.FindEdgeFromVertToVert(a, b); };
    auto ring = [&](int withoutExclude, std::initializer_list<int> exclude) {
        return Call("TarvGetKxo_selectedges", c.Args({Value::Integer(withoutExclude),
                                                      BitsValue(16, {5}), BitsValue(16, exclude)}))
            .AsBitArray()
            .ToIndices();
    };
    V outer{edge(0, 1),  edge(1, 2), edge(2, 6), edge(6, 10),
            edge(10, 9), edge(9, 8), edge(8, 4), edge(4, 0)};
    std::sort(outer.begin(), outer.end());
    EXPECT_EQ(ring(1, {6}), outer);
    // Without the faces around vertex 6.
    V left{edge(0, 1), edge(4, 0), edge(8, 4), edge(9, 8)};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ring(0, {6}), left);
    // Turned away from the viewer: nothing.
    c.node->rotation = Quat(Point3::XAxis(), PI);
    EXPECT_EQ(ring(1, {}), V{});
}

TEST_P(DirectEdits, OneUndoPutsTheMeshBackAfterEachEdit) {
    // What each edit is given on a 3 x 3 grid. The selections handed to the host operations are
    // not part of what undo restores on every path, so selected flags are left out here.
    struct Case {
        const char* function;
        std::vector<Value> own;
    };
    const MNMesh grid = fixtures::MakeGrid(3, 3);
    const int rung = grid.FindEdgeFromVertToVert(5, 6), inner = grid.FindEdgeFromVertToVert(5, 9);
    const Case cases[] = {
        {"TarvCreateVert", {Value::Point3(1, 2, 3)}},
        {"TarvDivideEdge", {Value::Integer(rung + 1), Value::Float(0.3f)}},
        {"TarvConnectVerts", {BitsValue(16, {5, 10})}},
        {"TarvConnectEdges", {BitsValue(grid.nume, {rung, grid.FindEdgeFromVertToVert(9, 10)})}},
        {"TarvRemoveVerts", {BitsValue(16, {5})}},
        {"TarvRemoveEdges", {BitsValue(grid.nume, {inner})}},
        {"TarvRemoveLoopEdges", {BitsValue(grid.nume, {inner})}},
        {"TarvCollapseEdges", {BitsValue(grid.nume, {rung}), Value::True()}},
        {"TarvConnectDouble", {Value::Integer(rung + 1), Value::Integer(1), BitsValue(1, {})}},
    };
    auto withoutSelection = [](MNMesh m) {
        for (MNVert& v : m.v) v.ClearFlag(MN_SEL);
        for (MNEdge& e : m.e) e.ClearFlag(MN_SEL);
        for (MNFace& f : m.f) f.ClearFlag(MN_SEL);
        m.selLevel = 0;
        return m;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.function);
        PathCase c = Setup(grid);
        TopView();
        const MNMesh before = *c.mesh;
        std::vector<Value> args{NodeArg(c.node)};
        args.insert(args.end(), k.own.begin(), k.own.end());
        args.push_back(c.UseModifierArg());
        args.push_back(c.ModifierArg());
        Undoable(k.function, [&] { Call(k.function, args); });
        EXPECT_NE(MeshDiff(withoutSelection(*c.mesh), withoutSelection(before)), "");
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(MeshDiff(withoutSelection(*c.mesh), withoutSelection(before)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectEdits, AllPaths, PathTestName);

TEST_F(DirectEditsOnce, AddModWrapsTheObjectInANewStackShownInThePanelAndUndoes) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2));
    Object* base = node->GetObjectRef();
    Undoable("Add", [&] { EXPECT_TRUE(Call("TarvAddMod", {NodeArg(node)}).IsOk()); });
    auto* derived = dynamic_cast<IDerivedObject*>(node->GetObjectRef());
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->GetObjRef(), base);
    ASSERT_EQ(derived->NumModifiers(), 1);
    auto* mod = dynamic_cast<EditPolyModifier*>(derived->GetModifier(0));
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(GetCOREInterface()->GetCurEditObject(), mod);
    EXPECT_EQ(MeshDiff(mod->output(), *PolyOf(node)), "");
    // The modifier path works on it.
    Call("TarvCreateVert", {NodeArg(node), Value::Point3(5, 5, 5), Value::Integer(1), ModArg(mod)});
    EXPECT_EQ(mod->output().numv, 10);
    EXPECT_EQ(PolyOf(node)->numv, 9);
    // A second call wraps the first stack in another one.
    Call("TarvAddMod", {NodeArg(node)});
    auto* outer = dynamic_cast<IDerivedObject*>(node->GetObjectRef());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->GetObjRef(), derived);
    EXPECT_EQ(outer->NumModifiers(), 1);
    EXPECT_EQ(dynamic_cast<EditPolyModifier*>(outer->GetModifier(0))->output().numv, 10);
    // Undo of the first addition (the later changes were not held) takes the stack away.
    Hold().Undo();
    EXPECT_EQ(node->GetObjectRef(), base);
    EXPECT_EQ(GetCOREInterface()->GetCurEditObject(), nullptr);
}

}  // namespace
}  // namespace tarvex::testing
