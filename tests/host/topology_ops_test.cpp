// The topology operations of the Editable Poly and the Edit Poly modifier: argument checks,
// and undo through one mesh snapshot per object per hold. The operations themselves belong to
// the modelling kernel; while it raises "not available" the tests that need it are skipped.
#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace {

using namespace tarvex::testing;

class TopologyOpsTest : public HostFixture {};

// Runs fn; true when the kernel is there, false (the test skips) when it is not available.
template <class Fn>
bool KernelRuns(Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const ScriptError& e) {
        if (e.Message().find("not available") == std::string::npos) throw;
        return false;
    }
}

void ExpectSameMesh(const MNMesh& a, const MNMesh& b) {
    ASSERT_EQ(a.numv, b.numv);
    ASSERT_EQ(a.nume, b.nume);
    ASSERT_EQ(a.numf, b.numf);
    for (int v = 0; v < a.numv; ++v) EXPECT_EQ(a.P(v), b.P(v)) << v;
    for (int f = 0; f < a.numf; ++f)
        EXPECT_EQ(std::vector<int>(a.F(f)->vtx.begin(), a.F(f)->vtx.end()),
                  std::vector<int>(b.F(f)->vtx.begin(), b.F(f)->vtx.end()))
            << f;
}

TEST_F(TopologyOpsTest, OutOfRangeArgumentsChangeNothing) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    PolyObject* poly = node->BasePoly();
    EditPolyModifier* mod = AddEditPolyModifier(node);
    const int bad[] = {0, 1, 7};
    Tab<int> badTab{0, 1, 7};
    Undoable("Bad", [&] {
        EXPECT_EQ(poly->EpfnDivideEdge(-1, 0.5f, true), -1);
        EXPECT_EQ(poly->EpfnDivideEdge(4, 0.5f, true), -1);
        EXPECT_EQ(poly->EpfnCreateFace(bad, 3, true), -1);
        EXPECT_EQ(poly->EpfnCreateFace(nullptr, 3, true), -1);
        EXPECT_FALSE(poly->EpfnDelete(3, MN_SEL, true));  // nothing selected
        EXPECT_FALSE(poly->EpfnDelete(7, MN_SEL, true));
        EXPECT_EQ(mod->EpModDivideEdge(99, 0.5f), -1);
        EXPECT_EQ(mod->EpModCreateFace(&badTab), -1);
        EXPECT_EQ(mod->EpModCreateFace(nullptr), -1);
        mod->EpModButtonOp(12345);  // not an operation of this host
    });
    EXPECT_FALSE(Hold().CanUndo());
    EXPECT_EQ(poly->mesh().numv, 4);
    EXPECT_EQ(mod->output().numv, 4);
}

TEST_F(TopologyOpsTest, EditablePolyOperationsUndoInOneStep) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 1));
    PolyObject* poly = node->BasePoly();
    const MNMesh original = poly->mesh();
    MNMesh after;
    bool ran = KernelRuns([&] {
        Undoable("Edits", [&] {
            const int e = poly->mesh().FindEdgeFromVertToVert(0, 1);
            EXPECT_EQ(poly->EpfnDivideEdge(e, 0.5f, true), original.numv);
            poly->mesh().FaceSelect(Bits(poly->mesh().numf, {1}));
            EXPECT_TRUE(poly->EpfnDelete(3, MN_SEL, true));
        });
    });
    if (!ran) GTEST_SKIP() << "the modelling kernel is not available yet";
    ASSERT_MESH_VALID(poly->mesh());
    EXPECT_EQ(poly->mesh().numf, 1);
    EXPECT_EQ(Hold().EntrySizes(), (std::vector<int>{1}));  // one snapshot for both edits
    after = poly->mesh();
    ASSERT_TRUE(Hold().Undo());
    ExpectSameMesh(poly->mesh(), original);
    ASSERT_TRUE(Hold().Redo());
    ExpectSameMesh(poly->mesh(), after);
}

TEST_F(TopologyOpsTest, ModifierButtonOperationsWorkOnTheOutputOnly) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2));
    EditPolyModifier* mod = AddEditPolyModifier(node);
    const MNMesh original = mod->output();
    bool ran = KernelRuns([&] {
        Undoable("Delete", [&] {
            mod->EpModSetSelection(3, Bits(4, {0, 3}));
            mod->EpModButtonOp(EPM_OP_DELETE_FACES);
        });
    });
    if (!ran) GTEST_SKIP() << "the modelling kernel is not available yet";
    ASSERT_MESH_VALID(mod->output());
    EXPECT_EQ(mod->output().numf, 2);
    EXPECT_EQ(PolyOf(node)->numf, 4);  // the base object keeps its mesh
    ASSERT_TRUE(Hold().Undo());
    ExpectSameMesh(mod->output(), original);
    EXPECT_EQ(Selected(mod->output(), 3), std::vector<int>{});  // the selection came back too
}

TEST_F(TopologyOpsTest, CommitRunsTheOperationSetBeforeIt) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    EditPolyModifier* mod = AddEditPolyModifier(node);
    mod->EpModSetSelection(3, Bits(1, {0}));
    mod->EpModSetOperation(tarvex::host::EPM_OP_TESSELLATE);
    EXPECT_EQ(mod->PendingOperation(), tarvex::host::EPM_OP_TESSELLATE);
    bool ran = KernelRuns([&] { mod->EpModCommit(0); });
    EXPECT_EQ(mod->PendingOperation(), 0);  // consumed, also when it failed
    if (!ran) GTEST_SKIP() << "the modelling kernel is not available yet";
    EXPECT_GT(mod->output().numf, 1);
    ASSERT_MESH_VALID(mod->output());
    // With no operation set, commit changes nothing.
    const int faces = mod->output().numf;
    mod->EpModSetOperation(0);
    mod->EpModCommit(0);
    EXPECT_EQ(mod->output().numf, faces);
}

TEST_F(TopologyOpsTest, CreateVertexTakesAWorldPointOnTheEditablePoly) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(1, 1));
    node->pos = Point3(10, 0, 0);
    node->scale = Point3(2, 2, 2);
    PolyObject* poly = node->BasePoly();
    int v = -1;
    if (!KernelRuns([&] { v = poly->EpfnCreateVertex(Point3(12, 4, 0), true); }))
        GTEST_SKIP() << "the modelling kernel is not available yet";
    ASSERT_EQ(v, 4);
    EXPECT_EQ(poly->mesh().P(v), Point3(1, 2, 0));  // object space
}

}  // namespace
