// The scripted edits on both paths.
#include "frame/scripted_edits.h"

#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace {

using tarvex::TargetMesh;
using tarvex::testing::Bits;
using tarvex::testing::BothPathsTest;
using tarvex::testing::PathCase;
using tarvex::testing::Selected;
using V = std::vector<int>;

// Runs each scripted edit on the Editable Poly path and on the modifier path, and expects the same
// mesh from both. Setup builds the mesh for the current path, Target wraps it for the operation,
// and the test then reads the result through the same mesh pointer, as the edits work in place.
// Vertices, edges and faces count from 0 here, unlike in scripts.
class ScriptedEdits : public BothPathsTest {
  protected:
    // The Editable Poly path runs script text: the engine must be up.
    ScriptedEdits() { Engine(); }

    // The mesh is set on both paths, but the modifier only on its own, and the poly object and
    // node only on the other, so an operation gets just the owner its path needs.
    static TargetMesh Target(const PathCase& c) {
        TargetMesh t;
        t.mesh = c.mesh;
        t.useModifier = c.OnModifier();
        if (c.OnModifier())
            t.mod = c.mod;
        else {
            t.poly = c.poly;
            t.node = c.node;
        }
        return t;
    }
};

TEST_P(ScriptedEdits, DivideEdgeReturnsTheLastVertex) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));
    // Edge 1 runs from (1,0) to (1,1), so a quarter along it is (1,0.25). The grid has vertices 0
    // to 5, which makes the new one 6.
    EXPECT_EQ(tarvex::DivideEdgeOp(1, 0.25f, Target(c)), 6);
    EXPECT_EQ(c.mesh->numv, 7);
    EXPECT_EQ(c.mesh->P(6), Point3(1.0f, 0.25f, 0.0f));
    EXPECT_EQ(Selected(*c.mesh, 1), (V{6}));  // both paths select the new vertex
    EXPECT_MESH_VALID(*c.mesh);
    // A refused divide still reports the last vertex.
    EXPECT_EQ(tarvex::DivideEdgeOp(99, 0.5f, Target(c)), 6);
    if (c.OnModifier()) {
        EXPECT_EQ(c.mod->GetEPolySelLevel(), EP_SL_EDGE);
    }
}

TEST_P(ScriptedEdits, ConnectVerticesReturnsTheNewEdges) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));
    // Vertices 0 and 4 are opposite corners of the first face. The cut adds edge 7 to edges 0 to
    // 6, and the returned set is sized for the new count of 8.
    const BitArray made = tarvex::ConnectVerticesOp(Bits(6, {0, 4}), Target(c));
    EXPECT_EQ(made, Bits(8, {7}));
    EXPECT_EQ(c.mesh->numf, 3);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(ScriptedEdits, ConnectVerticesThatCannotBeConnectedGiveAnEmptySet) {
    PathCase c = Setup(fixtures::MakeTriangleFan(4));
    // Vertices 1 and 3 share no face, so the set comes back empty but still as long as the 8
    // edges.
    const BitArray made = tarvex::ConnectVerticesOp(Bits(5, {1, 3}), Target(c));
    EXPECT_EQ(made, BitArray(8));
}

TEST_P(ScriptedEdits, ConnectEdgesOfThreeParallelEdgesGivesTheThreeMiddles) {
    PathCase c = Setup(fixtures::MakeGrid(3, 1));
    // The settings are forced to one segment, no pinch and no slide, and stay so.
    if (c.mod) {
        c.mod->connectEdgeSegments = 3;
        c.mod->connectEdgeSlide = 40;
    } else {
        c.poly->connectEdgeSegments = 3;
        c.poly->connectEdgePinch = 20;
    }
    const BitArray made = tarvex::ConnectEdgesOp(Bits(c.mesh->nume, {1, 3, 5}), Target(c));
    ASSERT_EQ(made, Bits(11, {8, 9, 10}));
    for (int v : {8, 9, 10}) EXPECT_FLOAT_EQ(c.mesh->P(v).y, 0.5f);
    EXPECT_EQ(c.mesh->numf, 5);
    // The 10 edges become 13 when three are split, so the two that join the middles are 13 and 14.
    EXPECT_EQ(Selected(*c.mesh, 2), (V{13, 14}));
    const int segments = c.mod ? c.mod->connectEdgeSegments : c.poly->connectEdgeSegments;
    const int pinch = c.mod ? c.mod->connectEdgePinch : c.poly->connectEdgePinch;
    const int slide = c.mod ? c.mod->connectEdgeSlide : c.poly->connectEdgeSlide;
    EXPECT_EQ(segments, 1);
    EXPECT_EQ(pinch, 0);
    EXPECT_EQ(slide, 0);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(ScriptedEdits, RemoveEdgesAndVertices) {
    PathCase c = Setup(fixtures::MakeGrid(2, 2));
    tarvex::RemoveEdgesOp(Bits(c.mesh->nume, {1}), Target(c));
    EXPECT_EQ(c.mesh->numf, 3);
    // Vertex 4 is the centre of the grid; removing it merges the three faces left around it into
    // one.
    tarvex::RemoveVerticesOp(Bits(c.mesh->numv, {4}), Target(c));
    EXPECT_EQ(c.mesh->numf, 1);
    EXPECT_EQ(c.mesh->numv, 8);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(ScriptedEdits, AShortSetDeselectsTheElementsBeyondIt) {
    PathCase c = Setup(fixtures::MakeGrid(2, 1));
    c.mesh->EdgeSelect(Bits(7, {1}));
    c.mesh->VertexSelect(Bits(6, {4}));
    // The set has one bit and it is clear, so edge 1, selected above, must lose its selection and
    // survive.
    tarvex::RemoveEdgesOp(BitArray(1), Target(c));
    EXPECT_EQ(c.mesh->numf, 2);
    EXPECT_TRUE(Selected(*c.mesh, 2).empty());
    // If vertex 4 stayed selected, it would be connected with 0 and the mesh would gain an edge;
    // instead the 7 edges remain.
    const BitArray made = tarvex::ConnectVerticesOp(Bits(1, {0}), Target(c));
    EXPECT_EQ(made, BitArray(7));
    EXPECT_EQ(Selected(*c.mesh, 1), (V{0}));
}

TEST_P(ScriptedEdits, UndoGivesBackTheMeshOfBeforeTheOperation) {
    PathCase c = Setup(fixtures::MakeGrid(3, 2));
    c.mesh->EdgeSelect(Bits(c.mesh->nume, {1}));
    // Two split edges add two vertices, 12 to 14, and a single undo takes back the whole
    // operation.
    Undoable("Connect", [&] { tarvex::ConnectEdgesOp(Bits(c.mesh->nume, {1, 3}), Target(c)); });
    EXPECT_EQ(c.mesh->numv, 14);
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(c.mesh->numv, 12);
    EXPECT_EQ(c.mesh->numf, 6);
    EXPECT_MESH_VALID(*c.mesh);
}

INSTANTIATE_TEST_SUITE_P(Paths, ScriptedEdits, tarvex::testing::AllPaths,
                         [](const auto& info) { return tarvex::testing::PathName(info.param); });

}  // namespace
