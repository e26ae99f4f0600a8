// The kernel's operations under the host's undo system, on the Editable Poly object and on
// the Edit Poly modifier: undo of a long random sequence gives back every state before bit for
// bit, and redo every state after; the kernel's records keep what an operation touched, not
// the mesh.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/poly/edit_record.h"
#include "host/script/host_records.h"
#include "kernel_random.h"
#include "kernel_support.h"
#include "platform/mesh_levels.h"
#include "support/host_fixture.h"

namespace {

using tarvex::testing::HostFixture;
using tarvex::testing::Path;
using tarvex::testing::SceneNode;

class KernelUndo : public HostFixture {};

// One random step through the path's own operations.
void StepOnPoly(kernel_test::RandomEditor& rnd, tarvex::host::PolyObject& poly) {
    MNMesh& m = poly.mesh();
    switch (rnd.Int(0, 3)) {
        case 0:
            if (m.nume > 0)
                poly.EpfnDivideEdge(rnd.Int(0, m.nume - 1), rnd.Real(0, 1), rnd.Chance(0.5));
            break;
        case 1: {
            const int level = rnd.Int(1, 3);
            const int count = level == 1 ? m.numv : level == 2 ? m.nume : m.numf;
            const BitArray set = rnd.RandomSet(count, 0.05);
            poly.HoldTopologyChange();  // the selection written below is part of the step
            if (level == 1) m.VertexSelect(set);
            if (level == 2) m.EdgeSelect(set);
            if (level == 3) m.FaceSelect(set);
            poly.EpfnDelete(level, MN_SEL, rnd.Chance(0.5));
            break;
        }
        default:
            // What the script methods do: one snapshot per hold, then the kernel operation.
            poly.HoldTopologyChange();
            rnd.ApplyRandom(m);
            poly.NotifyGeometryChanged();
    }
}

void StepOnModifier(kernel_test::RandomEditor& rnd, tarvex::host::EditPolyModifier& mod) {
    MNMesh& m = mod.output();
    const int ops[] = {EPM_OP_DELETE_FACES,     EPM_OP_COLLAPSE_EDGES,
                       EPM_OP_REMOVE_ISO_VERTS, EPM_OP_CONNECT_EDGES,
                       EPM_OP_CONNECT_VERTICES, EPM_OP_REMOVE_VERTICES,
                       EPM_OP_REMOVE_EDGES,     tarvex::host::EPM_OP_TESSELLATE};
    const int op = ops[rnd.Int(0, 7)];
    if (rnd.Chance(0.15) && m.nume > 0) {
        mod.EpModDivideEdge(rnd.Int(0, m.nume - 1), rnd.Real(0, 1), nullptr);
        return;
    }
    for (int level = 1; level <= 3; ++level) {
        const int count = level == 1 ? m.numv : level == 2 ? m.nume : m.numf;
        mod.EpModSetSelection(level, rnd.RandomSet(count, level == 3 ? 0.1 : rnd.Fraction()),
                              nullptr);
    }
    mod.connectEdgeSegments = rnd.Int(1, 2);
    mod.tessellateByFace = rnd.Chance(0.5);
    mod.EpModButtonOp(op, nullptr);
}

TEST_F(KernelUndo, RandomSequencesUndoToTheOriginalAndRedoToTheEnd) {
    Hold().SetLevelLimit(1000);
    for (int seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Path path = seed % 2 ? Path::EditablePoly : Path::Modifier;
        kernel_test::RandomEditor rnd{unsigned(seed)};
        auto c = SetupPath(path, rnd.RandomMesh());
        Hold().SetLevelLimit(1000);
        const MNMesh original = *c.mesh;
        const int steps = 30;
        for (int step = 0; step < steps; ++step) {
            Undoable("step", [&] {
                if (c.mod)
                    StepOnModifier(rnd, *c.mod);
                else
                    StepOnPoly(rnd, *c.poly);
            });
            ASSERT_EQ(kernel_test::Validity(*c.mesh), "") << "step " << step;
        }
        const MNMesh final = *c.mesh;
        while (Hold().Undo()) {
        }
        EXPECT_EQ(kernel_test::MeshDiff(*c.mesh, original), "");
        while (Hold().Redo()) {
        }
        EXPECT_EQ(kernel_test::MeshDiff(*c.mesh, final), "");
    }
}

// An edit made while nothing is holding is not recorded; undoing an earlier kernel record
// over it must leave a valid mesh (the record no longer fits and is passed over), on both
// paths.
TEST_F(KernelUndo, UndoOverAnUnrecordedEditLeavesAValidMesh) {
    for (const Path path : {Path::EditablePoly, Path::Modifier}) {
        kernel_test::RandomEditor rnd{7};
        auto c = SetupPath(path, rnd.RandomMesh());
        auto divide = [&] {
            if (c.mod)
                c.mod->EpModDivideEdge(0, 0.5f, nullptr);
            else
                c.poly->EpfnDivideEdge(0, 0.5f, false);
        };
        Undoable("recorded", divide);
        divide();  // not holding: no record
        const MNMesh edited = *c.mesh;
        Hold().Undo();
        EXPECT_EQ(kernel_test::Validity(*c.mesh), "");
        EXPECT_EQ(kernel_test::MeshDiff(*c.mesh, edited), "");
        Hold().Redo();
        EXPECT_EQ(kernel_test::Validity(*c.mesh), "");
    }
}

BitArray One(int size, int bit) {
    BitArray set(size);
    set.Set(bit);
    return set;
}

// A random step on the Editable Poly path with every change recorded the way the script
// surface records it: selections through the flag records, topology through the kernel's
// records. A step of several operations grows one kernel record between flag records.
void RecordedStepOnPoly(kernel_test::RandomEditor& rnd, tarvex::host::PolyObject& poly) {
    MNMesh& m = poly.mesh();
    for (int ops = rnd.Int(1, 3); ops > 0; --ops) {
        switch (rnd.Int(0, 3)) {
            case 0:
                if (m.nume > 0)
                    poly.EpfnDivideEdge(rnd.Int(0, m.nume - 1), rnd.Real(0, 1), rnd.Chance(0.5));
                break;
            case 1: {
                const int level = rnd.Int(1, 3);
                const int count = level == 1 ? m.numv : level == 2 ? m.nume : m.numf;
                tarvex::host::SetMeshFlags(&poly, level, MN_SEL, rnd.RandomSet(count, 0.05));
                poly.EpfnDelete(level, MN_SEL, rnd.Chance(0.5));
                break;
            }
            default:
                poly.RunTopologyChange([&](MNMesh& mesh) { rnd.ApplyRandom(mesh); });
                poly.NotifyGeometryChanged();
        }
    }
}

// Undo and redo in a random order through the states of the walk, each compared bit for bit,
// then all the way back and forward again.
TEST_F(KernelUndo, RecordedStepsUndoAndRedoThroughEveryState) {
    for (int seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Path path = seed % 2 ? Path::EditablePoly : Path::Modifier;
        kernel_test::RandomEditor rnd{unsigned(100 + seed)};
        auto c = SetupPath(path, rnd.RandomMesh());
        Hold().SetLevelLimit(1000);
        std::vector<MNMesh> states{*c.mesh};
        for (int step = 0; step < 25; ++step) {
            Undoable("step", [&] {
                if (c.mod)
                    StepOnModifier(rnd, *c.mod);
                else
                    RecordedStepOnPoly(rnd, *c.poly);
            });
            if (Hold().History().size() == states.size()) states.push_back(*c.mesh);
            ASSERT_EQ(kernel_test::MeshDiff(*c.mesh, states.back()), "") << "step " << step;
        }
        size_t at = states.size() - 1;
        for (int move = 0; move < 60; ++move) {
            if (rnd.Chance(0.55) && at > 0) {
                ASSERT_TRUE(Hold().Undo());
                --at;
            } else if (at + 1 < states.size()) {
                ASSERT_TRUE(Hold().Redo());
                ++at;
            }
            ASSERT_EQ(kernel_test::MeshDiff(*c.mesh, states[at]), "") << "move " << move;
            ASSERT_EQ(kernel_test::Validity(*c.mesh), "") << "move " << move;
        }
        while (Hold().Undo()) {
        }
        EXPECT_EQ(kernel_test::MeshDiff(*c.mesh, states.front()), "");
        while (Hold().Redo()) {
        }
        EXPECT_EQ(kernel_test::MeshDiff(*c.mesh, states.back()), "");
    }
}

// The same small edits on a grid and on one nine times its size record about the same, a few
// hundred bytes, although removing an edge near the start renumbers nearly the whole mesh.
TEST_F(KernelUndo, AStepKeepsWhatTheOperationTouchedNotTheMesh) {
    for (const Path path : {Path::EditablePoly, Path::Modifier}) {
        SCOPED_TRACE(tarvex::testing::PathName(path));
        auto recorded = [&](int side) {
            auto c = SetupPath(path, fixtures::MakeGrid(side, side));
            Undoable("Edit", [&] {
                if (c.mod) {
                    // The selection change records the flags it flips, not the level.
                    c.mod->EpModSetSelection(MNM_SL_EDGE, One(c.mesh->nume, 1), nullptr);
                    c.mod->EpModDivideEdge(side * side, 0.5f, nullptr);
                    c.mod->EpModButtonOp(EPM_OP_REMOVE_EDGES, nullptr);
                } else {
                    c.mesh->EdgeSelect(One(c.mesh->nume, 1));  // between faces 0 and 1
                    c.poly->EpfnDivideEdge(side * side, 0.5f, false);
                    c.poly->RunTopologyChange([](MNMesh& m) {
                        tarvex::host::poly::RemoveEdges(m,
                                                        tarvex::SelectedElements(m, MNM_SL_EDGE));
                    });
                }
            });
            EXPECT_EQ(c.mesh->numf, side * side - 1);
            EXPECT_EQ(Hold().EntrySizes(), std::vector<int>{c.mod ? 2 : 1});
            return Hold().EntryBytes().back();
        };
        const long long small = recorded(20), large = recorded(60);
        EXPECT_LT(large, 4096);
        EXPECT_LT(large, small + small / 4);
    }
}

// An operation that fails after some of its sessions finished leaves the mesh and the record
// as they were before it; a cancelled hold puts back every operation in it.
TEST_F(KernelUndo, FailedOperationsAndCancelledHoldsLeaveTheMeshAsItWas) {
    using namespace tarvex::host;
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(4, 4));
    auto* poly = PolyObjectOf(node);
    const MNMesh original = poly->mesh();
    Hold().Begin();
    poly->EpfnDivideEdge(3, 0.5f, false);
    const MNMesh divided = poly->mesh();
    EXPECT_THROW(poly->RunTopologyChange([](MNMesh& m) {
        poly::RemoveEdges(m, One(m.nume, 1));
        poly::DivideEdge(m, 0, 0.25f, true);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(kernel_test::MeshDiff(poly->mesh(), divided), "");
    EXPECT_EQ(Hold().OpenRecordCount(), 1);
    poly->RunTopologyChange([](MNMesh& m) { poly::DeleteFaces(m, One(m.numf, 5), true); });
    Hold().Cancel();
    EXPECT_EQ(kernel_test::MeshDiff(poly->mesh(), original), "");
    EXPECT_TRUE(Hold().History().empty());
}

// A snapshot taken in the hold covers the kernel operations after it, also around direct
// changes; the kernel record before it undoes on the state the snapshot puts back.
TEST_F(KernelUndo, KernelRecordsAndSnapshotsShareAHold) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(4, 3));
    auto* poly = PolyObjectOf(node);
    MNMesh& m = poly->mesh();
    const MNMesh original = m;
    Undoable("Mixed", [&] {
        poly->EpfnDivideEdge(2, 0.5f, true);
        poly->HoldTopologyChange();
        m.FaceSelect(One(m.numf, 0));
        poly->EpfnDelete(MNM_SL_FACE, MN_SEL, true);
        poly->EpfnDivideEdge(0, 0.5f, false);
    });
    EXPECT_EQ(Hold().EntrySizes(), std::vector<int>{2});
    const MNMesh final = m;
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(kernel_test::MeshDiff(m, original), "");
    ASSERT_TRUE(Hold().Redo());
    EXPECT_EQ(kernel_test::MeshDiff(m, final), "");
}

TEST(KernelEditRecord, StartsOnlyOnMeshesWhoseArraysMatchTheirCounts) {
    using tarvex::host::poly::EditRecord;
    const MNMesh grid = fixtures::MakeGrid(2, 2);
    EXPECT_TRUE(EditRecord::CanStartOn(grid));
    MNMesh longer = grid;
    longer.v.emplace_back();
    EXPECT_FALSE(EditRecord::CanStartOn(longer));
    MNMesh shortMap = grid;
    shortMap.M(1)->f.pop_back();
    EXPECT_FALSE(EditRecord::CanStartOn(shortMap));
}

TEST_F(KernelUndo, ManyEditsInOneHoldKeepOneRecord) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(20, 20));
    auto* poly = PolyObjectOf(node);
    const MNMesh original = poly->mesh();
    Hold().Begin();
    for (int k = 0; k < 200; ++k) poly->EpfnDivideEdge(k, 0.5f, false);
    EXPECT_EQ(Hold().OpenRecordCount(), 1);
    Hold().Accept("Divide");
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(kernel_test::MeshDiff(poly->mesh(), original), "");
}

}  // namespace
