// Scene nodes, the modifier stack, the Edit Poly modifier's own undo and the core interface.
#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace {

using namespace tarvex::host;
using tarvex::testing::Bits;
using tarvex::testing::HostFixture;
using tarvex::testing::Selected;

// Nodes are built with the fixture's helpers, usually given an Edit Poly modifier, changed through
// interface calls and then read back from the base mesh, the modifier's output or the evaluated
// triangles. Edits that must be undoable run inside Undoable, and Hold() then steps back and
// forward over them. The scene, the hold and the core interface are reached through global
// accessors, so tests that count nodes, names or undo entries need a start without leftovers from
// an earlier test.
class SceneTest : public HostFixture {};

// Compares axis by axis with an absolute tolerance, because a rotation built from HALFPI in floats
// does not land on exact coordinates.
void ExpectNear(Point3 a, Point3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(SceneTest, ObjectTransformScalesThenRotatesThenTranslates) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    node->pos = Point3(1, 2, 3);
    // The uneven scale makes the order visible: rotating first would give (0,1,0), which a scale
    // along x leaves alone, and the result would be (1,3,3) instead of (1,4,3).
    node->scale = Point3(2, 1, 1);
    node->rotation = Quat(Point3(0, 0, 1), HALFPI);
    // (1,0,0) scaled to (2,0,0), turned a quarter about +z to (0,2,0), moved by pos.
    ExpectNear(Point3(1, 0, 0) * node->GetObjectTM(0), Point3(1, 4, 3));
    EXPECT_TRUE(node->GetObjectTM(0).Equals(node->GetNodeTM(0)));
}

TEST_F(SceneTest, NodesAreFoundCaseInsensitivelyAndDeletedOnesVanish) {
    SceneNode* a = MakePolyNode(fixtures::MakeBox(), "Box001");
    SceneNode* b = MakePolyNode(fixtures::MakeBox(), "Box002");
    EXPECT_EQ(TheScene().FindNode("box001"), a);
    // 001 and 002 are taken, so the next name is Box003. Once Box001 is deleted below, its number
    // is free again and is handed out before 003.
    EXPECT_EQ(TheScene().UniqueName("Box"), "Box003");
    TheScene().selection = {a, b};
    // The panel points at the object of the node about to go, so DeleteNode has to clear this
    // pointer as well as the selection entry. The node itself stays readable afterwards, with its
    // deleted flag set.
    TheScene().modPanelCurrent = a->BasePoly();
    TheScene().DeleteNode(a);
    EXPECT_TRUE(a->deleted);
    EXPECT_EQ(TheScene().FindNode("Box001"), nullptr);
    EXPECT_EQ(TheScene().Nodes(), (std::vector<SceneNode*>{b}));
    EXPECT_EQ(TheScene().selection, (std::vector<SceneNode*>{b}));
    EXPECT_EQ(TheScene().modPanelCurrent, nullptr);
    EXPECT_EQ(TheScene().UniqueName("Box"), "Box001");
}

TEST_F(SceneTest, EditPolyModifierCopiesItsInputAndIsTheTopOfTheStack) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2));
    EditPolyModifier* mod = AddEditPolyModifier(node);
    EXPECT_EQ(TheScene().modPanelCurrent, mod);
    EXPECT_EQ(mod->owner, node);
    // A 2 by 2 grid has 3 x 3 = 9 vertices. The modifier sits above the base object, which
    // BasePoly and the base object lookup must still reach through the derived object.
    EXPECT_EQ(mod->output().numv, 9);
    EXPECT_EQ(node->BasePoly(), PolyObjectOf(node));
    EXPECT_EQ(Get_Object_Or_XRef_BaseObject(node->GetObjectRef()), node->BasePoly());

    mod->output().P(4) = Point3(1, 1, 5);  // the output is the modifier's own copy
    EXPECT_EQ(PolyOf(node)->P(4).z, 0.0f);
    Mesh tri;
    // Evaluation runs through the whole stack, so it shows the vertex lifted in the modifier and
    // not the flat one in the base. The four quads become eight triangles.
    ASSERT_TRUE(node->EvalTriMesh(0, tri));
    EXPECT_EQ(tri.getNumFaces(), 8);
    EXPECT_EQ(tri.getVert(4).z, 5.0f);
}

TEST_F(SceneTest, WrappingAStackInANewDerivedObjectKeepsTheModifierBelow) {
    // The library's way of adding a modifier: a new derived object around the current object,
    // even when that is already a derived object.
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    EditPolyModifier* lower = AddEditPolyModifier(node);
    // The height 7 exists in the lower modifier's output and not in the base mesh, so finding it
    // in the upper modifier proves which of the two was its input.
    lower->output().P(0) = Point3(0, 0, 7);
    Interface* ip = GetCOREInterface();
    IDerivedObject* outer = ip->CreateDerivedObject(node->GetObjectRef());
    std::unique_ptr<Modifier> upper =
        ip->CreateModifierInstance(OSM_CLASS_ID, EDIT_POLY_MODIFIER_CLASS_ID);
    ASSERT_NE(upper, nullptr);
    // The raw pointer is taken before the move, since AddModifier receives ownership and leaves
    // `upper` empty.
    auto* upperMod = static_cast<EditPolyModifier*>(upper.get());
    outer->AddModifier(std::move(upper), std::make_unique<ModContext>(), 0);
    node->SetObjectRef(outer);
    EXPECT_EQ(upperMod->output().P(0).z, 7.0f);  // input = output of the modifier below
    EXPECT_EQ(upperMod->owner, node);
    EXPECT_EQ(Get_Object_Or_XRef_BaseObject(node->GetObjectRef()), node->BasePoly());
    EXPECT_EQ(TheScene().NodeOf(lower), node);
    // Both ids must fit: an unknown class id gives null, and so does the right class id under the
    // wrong superclass.
    EXPECT_EQ(ip->CreateModifierInstance(OSM_CLASS_ID, Class_ID{1, 2}), nullptr);
    EXPECT_EQ(ip->CreateModifierInstance(GEOMOBJECT_CLASS_ID, EDIT_POLY_MODIFIER_CLASS_ID),
              nullptr);
}

TEST_F(SceneTest, DeeplyWrappedStacksStillReachTheirBaseAndModifiers) {
    // Every wrap adds a derived object; scripts can wrap thousands of times, and derived
    // objects left without modifiers pass their input through.
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    node->BasePoly()->mesh().P(0) = Point3(0, 0, 3);
    Interface* ip = GetCOREInterface();
    Modifier* bottom = nullptr;
    // The first wrap carries the modifier and the other 4999 stay empty, so the lookups and the
    // evaluation below have to pass thousands of levels. The height 3 was set in the base before
    // the modifier was made, so it must travel through the modifier's copy and each empty layer.
    for (int wrap = 0; wrap < 5000; ++wrap) {
        IDerivedObject* outer = ip->CreateDerivedObject(node->GetObjectRef());
        if (wrap == 0) {
            auto mod = ip->CreateModifierInstance(OSM_CLASS_ID, EDIT_POLY_MODIFIER_CLASS_ID);
            bottom = mod.get();
            outer->AddModifier(std::move(mod), std::make_unique<ModContext>(), 0);
        }
        node->SetObjectRef(outer);
    }
    EXPECT_EQ(Get_Object_Or_XRef_BaseObject(node->GetObjectRef()), node->BasePoly());
    EXPECT_EQ(TheScene().NodeOf(bottom), node);
    Mesh tri;
    ASSERT_TRUE(node->EvalTriMesh(0, tri));
    EXPECT_EQ(tri.getVert(0).z, 3.0f);
}

TEST_F(SceneTest, CoreInterfaceAnswersFromTheScene) {
    Interface* ip = GetCOREInterface();
    ASSERT_EQ(ip, &TheCoreInterface());
    EXPECT_EQ(ip->GetTime(), 0);
    ip->SetEditMode(4);
    EXPECT_EQ(ip->GetEditMode(), 4);
    EXPECT_EQ(TheScene().editMode, 4);
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    EditPolyModifier* mod = AddEditPolyModifier(node);
    // AddEditPolyModifier makes the new modifier current in the modify panel, and that is what the
    // interface reports as the object being edited.
    EXPECT_EQ(ip->GetCurEditObject(), mod);
    ip->PushPrompt("one");
    ip->PushPrompt("two");
    ip->PopPrompt();
    EXPECT_EQ(TheCoreInterface().Prompts(), (std::vector<std::string>{"one"}));
    ip->PopPrompt();
    ip->PopPrompt();                        // popping an empty stack is harmless
    ViewExp* vpt = ip->GetActiveViewExp();  // the viewport layer's active viewport
    EXPECT_NE(vpt, nullptr);
    ip->ReleaseViewExp(vpt);
}

TEST_F(SceneTest, CommandModesEnterAndExit) {
    // Counts the calls so that a second exit would show. The mode is a local, so it has to be off
    // the command stack before the test returns.
    struct Mode : CommandMode {
        int entered = 0, exited = 0;
        int Class() override { return 0; }
        int ID() override { return 1; }
        MouseCallBack* MouseProc(int*) override { return nullptr; }
        void EnterMode() override { ++entered; }
        void ExitMode() override { ++exited; }
    } mode;
    Interface* ip = GetCOREInterface();
    ip->PushCommandMode(&mode);
    EXPECT_EQ(mode.entered, 1);
    ip->DeleteMode(&mode);
    ip->DeleteMode(&mode);  // not on the stack any more: nothing happens
    EXPECT_EQ(mode.exited, 1);
}

TEST_F(SceneTest, SubObjectLevelsMapOntoTheMeshLevel) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    PolyObject* poly = node->BasePoly();
    // Indexed by the EP_SL_ value. Edge and border share mesh level 2, face and element share 3,
    // so the mesh level alone cannot tell them apart and the object has to remember the finer
    // level itself.
    const int meshLevel[] = {0, 1, 2, 2, 3, 3};
    for (int ep = EP_SL_OBJECT; ep <= EP_SL_ELEMENT; ++ep) {
        poly->SetEPolySelLevel(ep);
        EXPECT_EQ(poly->mesh().selLevel, meshLevel[ep]) << ep;
        EXPECT_EQ(poly->GetEPolySelLevel(), ep);
    }
    // The loop ended on element, which belongs to mesh level 3. The mesh now says vertex, so the
    // remembered level no longer fits and the getter must follow the mesh.
    poly->mesh().selLevel = MNM_SL_VERTEX;  // changed behind the interface's back
    EXPECT_EQ(poly->GetEPolySelLevel(), EP_SL_VERTEX);
}

TEST_F(SceneTest, ModifierSetSelectionIsUndoable) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2));
    EditPolyModifier* mod = AddEditPolyModifier(node);
    // Made outside a hold, so it is the state that undo returns to and not a step of its own. The
    // next call replaces this selection instead of adding to it.
    mod->EpModSetSelection(MNM_SL_FACE, Bits(4, {0, 1}));
    Undoable("Select", [&] { mod->EpModSetSelection(MNM_SL_FACE, Bits(2, {1})); });  // padded
    EXPECT_EQ(Selected(mod->output(), 3), (std::vector<int>{1}));
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(Selected(mod->output(), 3), (std::vector<int>{0, 1}));
    ASSERT_TRUE(Hold().Redo());
    EXPECT_EQ(Selected(mod->output(), 3), (std::vector<int>{1}));
    // Level 4 is past the face level, 3, and is refused with false.
    EXPECT_FALSE(mod->EpModSetSelection(4, Bits(4, {0})));
    EXPECT_TRUE(Selected(*PolyOf(node), 3).empty());  // the base object is untouched
}

TEST_F(SceneTest, ARunOfVertexEditsWithSuspendedRecordingUndoesWhole) {
    // The tools write one vertex per call and suspend recording between the first and the
    // last write of a run; undo must still bring every vertex of the run back.
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(3, 1));
    EditPolyModifier* mod = AddEditPolyModifier(node);
    const MNMesh before = mod->output();
    Undoable("Move", [&] {
        const int n = 4;
        for (int m = 1; m <= n; ++m) {
            // With n = 4, vertex 0 is written while recording, vertices 1 and 2 while suspended,
            // and vertex 3 after the resume. Undo therefore cannot rely on a record made at each
            // write. Each write also replaces x and y, so the comparison with `before` covers
            // whole positions.
            if (m == 2)
                theHold.Suspend();
            else if (m == n)
                theHold.Resume();
            mod->EpSetVertexPositions(Bits(8, {m - 1}), Point3(0, 0, float(m)));
        }
        mod->EpModCommit(0);
    });
    EXPECT_EQ(Hold().EntrySizes(), (std::vector<int>{1}));  // one record, proportional to the run
    ASSERT_TRUE(Hold().Undo());
    for (int v = 0; v < 8; ++v) EXPECT_EQ(mod->output().P(v), before.P(v)) << v;
    ASSERT_TRUE(Hold().Redo());
    for (int v = 0; v < 4; ++v) EXPECT_EQ(mod->output().P(v).z, float(v + 1)) << v;
    EXPECT_EQ(mod->output().P(4), before.P(4));
}

TEST_F(SceneTest, VertexEditsWithoutAHoldAreNotRecorded) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    EditPolyModifier* mod = AddEditPolyModifier(node);
    // The write takes effect at once, but there is no open hold to take a record of it.
    mod->EpSetVertexPositions(Bits(4, {0, 3}), Point3(9, 9, 9));
    EXPECT_EQ(mod->output().P(3), Point3(9, 9, 9));
    EXPECT_FALSE(Hold().CanUndo());
}

TEST_F(SceneTest, TopologySnapshotIsTakenOncePerObjectPerHold) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    PolyObject* poly = node->BasePoly();
    const MNMesh original = poly->mesh();
    MNMesh* live = &poly->mesh();
    Undoable("Rebuild", [&] {
        // Called before the mesh is replaced, while the old one can still be copied. The second
        // call in the same hold adds nothing, so undo goes from three faces straight back to the
        // original one face and not to the two in between.
        poly->HoldTopologyChange();
        poly->mesh() = fixtures::MakeGrid(2, 1);
        poly->HoldTopologyChange();
        poly->mesh() = fixtures::MakeGrid(3, 1);
    });
    EXPECT_EQ(Hold().EntrySizes(), (std::vector<int>{1}));
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(&poly->mesh(), live);  // restored in place: pointers stay valid
    EXPECT_EQ(poly->mesh().numf, original.numf);
    EXPECT_EQ(poly->mesh().numv, original.numv);
    ASSERT_TRUE(Hold().Redo());
    EXPECT_EQ(poly->mesh().numf, 3);
    EXPECT_MESH_VALID(poly->mesh());
}

TEST_F(SceneTest, SignalsAreCountedAndMarkTheNodeForRedraw) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    PolyObject* poly = node->BasePoly();
    // Cleared first, so that a true value at the end comes from the signals sent here. The two
    // data changes both carry PART_SELECT and one carries PART_GEOM, hence the counts 2 and 1.
    node->redrawPending = false;
    poly->LocalDataChanged(PART_SELECT);
    poly->LocalDataChanged(PART_GEOM | PART_SELECT);
    poly->RefreshScreen();
    EXPECT_EQ(poly->signals.select, 2);
    EXPECT_EQ(poly->signals.geom, 1);
    EXPECT_EQ(poly->signals.refresh, 1);
    EXPECT_TRUE(node->redrawPending);
}

TEST_F(SceneTest, ResetDropsEverything) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    AddEditPolyModifier(node);
    // Together with the node and its modifier, which the panel now points to, this gives Reset
    // something other than the defaults to clear.
    TheScene().editMode = 4;
    TheScene().Reset();
    EXPECT_TRUE(TheScene().Nodes().empty());
    EXPECT_TRUE(TheScene().selection.empty());
    EXPECT_EQ(TheScene().modPanelCurrent, nullptr);
    EXPECT_EQ(TheScene().editMode, 0);
}

}  // namespace
