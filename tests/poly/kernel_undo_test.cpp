// The kernel's operations under the host's undo system, on the Editable Poly object and on
// the Edit Poly modifier: undo of a long random sequence gives back the original mesh bit for
// bit, and redo the final one.
#include <gtest/gtest.h>

#include "kernel_random.h"
#include "kernel_support.h"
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

TEST_F(KernelUndo, ManyEditsInOneHoldKeepOneSnapshot) {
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
