// The kernel's script surface: Editable Poly methods and properties, the Edit Poly modifier's
// operations and settings, and polyop's topology functions, as scripts call them.
#include <gtest/gtest.h>

#include "kernel_support.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace {

using kernel_test::AllCorners;
using tarvex::testing::Bits;
using tarvex::testing::EditPolyModifier;
using tarvex::testing::HostFixture;
using tarvex::testing::SceneNode;
using tarvex::testing::Selected;
using V = std::vector<int>;

// Each test gets a fresh fixture; its scripts reach the node through $, while the checks read the
// same node's mesh directly in C++.
class KernelScript : public HostFixture {};

TEST_F(KernelScript, EditablePolyMethodsWorkOnTheSelection) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 1));
    MNMesh& m = *PolyOf(node);
    // Vertices 0 and 4 are opposite corners of the first quad. Joining them splits it, giving
    // three faces, and the new edge comes after the seven old ones as number 7, counted from 0.
    m.VertexSelect(Bits(6, {0, 4}));
    EXPECT_TRUE(Run("$.EditablePoly.ConnectVertices ()").IsTrue());
    EXPECT_EQ(m.numf, 3);
    EXPECT_EQ(Selected(m, 2), (V{7}));
    EXPECT_FALSE(Run("$.EditablePoly.ConnectVertices ()").IsTrue());  // 0 and 4 already joined

    // This relies on ConnectVertices having left just the diagonal selected; removing it merges
    // the two triangles into the quad again.
    Run("$.remove selLevel:#Edge");  // the new diagonal
    EXPECT_EQ(m.numf, 2);
    EXPECT_EQ(m.nume, 7);

    // The three edges lie across from one another in the two quads. With two segments each gets
    // two new vertices, 6 + 3 * 2 = 12, and each quad gets two new edges, the four left selected.
    m.EdgeSelect(Bits(7, {3, 1, 5}));
    Run("$.connectEdgeSegments = 2");
    EXPECT_EQ(Run("$.connectEdgeSegments").AsInteger(), 2);
    EXPECT_TRUE(Run("$.EditablePoly.ConnectEdges ()").IsTrue());
    EXPECT_EQ(m.numv, 12);
    EXPECT_EQ(Selected(m, 2).size(), 4u);
    EXPECT_MESH_VALID(m);
}

TEST_F(KernelScript, RemoveCollapseTessellateAndDelete) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2));
    MNMesh& m = *PolyOf(node);
    // Vertex 4 is the centre, so its four quads merge into one octagon. The vertices above it move
    // down by one: the outline 0, 1, 2, 5, 8, 7, 6, 3 reads 0, 1, 2, 4, 7, 6, 5, 3.
    m.VertexSelect(Bits(9, {4}));
    Run("$.remove selLevel:#Vertex");
    EXPECT_EQ(AllCorners(m), (std::vector<V>{{0, 1, 2, 4, 7, 6, 5, 3}}));

    PolyOf(node)->FaceSelect(Bits(1, {0}));
    Run("$.tesselateBy = 1; $.EditablePoly.tessellate #Face");
    EXPECT_EQ(m.numf, 8);
    EXPECT_EQ(Run("$.tesselateBy").AsInteger(), 1);

    // Tessellating by face put a centre vertex, number 8, into the octagon. Collapsing the spoke
    // from 0 to 8 takes out one vertex, 9 to 8, and the two triangles beside it, 8 to 6.
    m.EdgeSelect(Bits(m.nume, {m.FindEdgeFromVertToVert(0, 8)}));
    Run("$.EditablePoly.collapse #Edge");
    EXPECT_EQ(m.numv, 8);
    EXPECT_MESH_VALID(m);

    m.FaceSelect(Bits(m.numf, {0}));
    // With the setting off, the deletion takes one face, 6 to 5, and no vertex; isolated ones are
    // left to the explicit call below.
    Run("$.deleteIsolatedVerts = off");
    Run("$.EditablePoly.delete #Face");
    EXPECT_EQ(m.numf, 5);
    EXPECT_EQ(m.numv, 8);
    Run("$.EditablePoly.deleteIsoVerts ()");
    EXPECT_MESH_VALID(m);
    EXPECT_TRUE(RunFails("$.EditablePoly.collapse #Banana"));
    EXPECT_TRUE(RunFails("$.connectEdgeSegments = \"two\""));
}

TEST_F(KernelScript, ModifierOperationsAndSettings) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 1));
    EditPolyModifier* mod = AddEditPolyModifier(node);
    // This is the modifier's own mesh, separate from the base object's.
    MNMesh& m = *ModMesh(mod);
    m.FaceSelect(Bits(2, {0}));
    Run("cursel = modpanel.getcurrentobject(); cursel.SetOperation #Tessellate; "
        "cursel.tessellateByFace = 0; cursel.Commit()");
    EXPECT_EQ(m.numf, 5);              // by edge: four quads and the neighbour
    EXPECT_EQ(PolyOf(node)->numf, 2);  // the base object is untouched

    // Splitting the shared edge gave face 1 a fifth corner, so by face it becomes five triangles:
    // 5 - 1 + 5 = 9.
    m.FaceSelect(Bits(m.numf, {1}));
    Run("cursel = modpanel.getcurrentobject(); cursel.SetOperation #Tessellate; "
        "cursel.tessellateByFace = 1; cursel.Commit()");
    EXPECT_EQ(m.numf, 9);

    Run("(modpanel.getcurrentobject()).deleteIsolatedverts = off");
    EXPECT_FALSE(mod->deleteIsolatedVerts);
    Run("(modpanel.getcurrentobject()).connectEdgeSegments = 3");
    EXPECT_EQ(mod->connectEdgeSegments, 3);
    // The catch() swallows script errors, so only the two checks below tell whether both
    // assignments took effect.
    Run("try((modpanel.getcurrentobject()).connectEdgePinch = 10 ; "
        "(modpanel.getcurrentobject()).connectEdgeSlide = -5)catch()");
    EXPECT_EQ(mod->connectEdgePinch, 10);
    EXPECT_EQ(mod->connectEdgeSlide, -5);
    EXPECT_TRUE(RunFails("(modpanel.getcurrentobject()).SetOperation #Juggle"));
    EXPECT_MESH_VALID(m);
}

TEST_F(KernelScript, PolyopTopologyFunctions) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 1));
    MNMesh& m = *PolyOf(node);
    // Script numbers count from 1 and Selected from 0: the vertex returned here as 7 is index 6,
    // and the one returned as 8 below is index 7.
    EXPECT_EQ(Run("polyop.divideEdge $ 2 0.5").AsInteger(), 7);
    EXPECT_TRUE(Selected(m, 1).empty());
    EXPECT_EQ(Run("polyop.divideEdge $ 1 0.5 select:true").AsInteger(), 8);
    EXPECT_EQ(Selected(m, 1), (V{7}));
    EXPECT_EQ(Run("polyop.createVert $ [3, 0, 0]").AsInteger(), 9);
    // Vertices 3 and 6 are the ends of the grid's right border edge, and 9 is the loose vertex
    // just made.
    EXPECT_EQ(Run("polyop.createPolygon $ #(3, 9, 6)").AsInteger(), 3);
    EXPECT_TRUE(Run("polyop.createPolygon $ #(3, 9, 6)").IsUndefined());  // edges taken
    Run("polyop.deleteFaces $ #{3}");
    EXPECT_EQ(m.numf, 2);
    EXPECT_EQ(m.numv, 8);  // the new vertex went with its face
    Run("polyop.collapseEdges $ #{1}");
    EXPECT_EQ(m.numv, 7);
    EXPECT_MESH_VALID(m);
    EXPECT_TRUE(RunFails("polyop.divideEdge $ 99 0.5"));
    EXPECT_TRUE(RunFails("polyop.createPolygon $ #(1, 2, 99)"));
    EXPECT_TRUE(RunFails("polyop.deleteFaces $ #{7}"));
}

TEST_F(KernelScript, ScriptedChangesAreUndoneAsOneStep) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(3, 3));
    MNMesh& m = *PolyOf(node);
    const MNMesh original = m;
    m.EdgeSelect(Bits(m.nume, {1, 5}));
    // The selection is made outside the hold, so undo has to return to this copy, with edges 1 and
    // 5 still selected.
    const MNMesh selected = m;
    // Both scripts run inside one hold, so a single Undo takes them back together. Removing the
    // two inner edges merges three faces into one, 9 to 7.
    Undoable("Remove", [&] {
        Run("$.remove selLevel:#Edge");
        Run("$.EditablePoly.deleteIsoVerts ()");
    });
    EXPECT_EQ(m.numf, 7);
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(kernel_test::MeshDiff(m, selected), "");
    ASSERT_TRUE(Hold().Redo());
    EXPECT_EQ(m.numf, 7);
    (void)original;
}

}  // namespace
