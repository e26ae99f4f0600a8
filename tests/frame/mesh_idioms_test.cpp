// The usual mesh-scripting idioms on a 2x2 grid of unit cells moved to x = 10, so that world
// and object positions differ: each script against the value the host gives.
#include <gtest/gtest.h>

#include <string>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex {
namespace {

using testing::HostFixture;

class MeshIdiomsTest : public HostFixture {
  protected:
    void SetUp() override {
        // Vertices 1..9 row by row from (0,0); faces 1..4; edges numbered by the fixture.
        host::SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2), "Grid");
        node->pos = Point3(10, 0, 0);
    }
    std::string Eval(const char* script) { return Run(script).ToString(); }
};

TEST_F(MeshIdiomsTest, EachIdiomGivesWhatTheHostDocuments) {
    // Edge numbers from the mesh itself, so that the table does not depend on the fixture's
    // edge order: the edges of face 1, and one border and one inner edge among them.
    Run("g = $Grid; fe = polyop.getFaceEdges g 1; "
        "inner = (for e in fe where (polyop.getEdgeFaces g e).count == 2 collect e)[1]; "
        "outer = (for e in fe where (polyop.getEdgeFaces g e).count == 1 collect e)[1]");
    struct Case {
        const char* script;
        const char* value;
    };
    const Case cases[] = {
        {"polyop.getEdgesUsingFace g 1 == (fe as bitarray)", "true"},
        {"(polyop.getEdgesUsingFace g #{1..4}).numberSet", "12"},
        {"polyop.getVertsUsingEdge g #{inner, outer} == polyop.getVertsUsingFace g 1", "false"},
        {"(polyop.getVertsUsingEdge g inner).numberSet", "2"},
        {"(polyop.getFacesUsingEdge g inner).numberSet", "2"},
        {"(polyop.getFacesUsingEdge g outer) as array", "#(1)"},
        {"polyop.getFaceCenter g 1", "[10.5,0.5,0]"},
        {"polyop.getFaceCenter g 4", "[11.5,1.5,0]"},
        {"polyop.getFaceNormal g 2", "[0,0,1]"},
        {"(polyop.getBorderFromEdge g outer).numberSet", "8"},
        {"(polyop.getBorderFromEdge g inner).numberSet", "0"},
        {"g.verts.count", "9"},
        {"g.faces.count", "4"},
        {"g.edges.count", "12"},
        {"g.verts[5].pos", "[11,1,0]"},
        {"g.verts[5].index", "5"},
        {"g.center", "[11,1,0]"},
        {"nodeGetBoundingBox g (matrix3 1)", "#([10,0,0], [12,2,0])"},
        {"nodeGetBoundingBox g (transMatrix [10,0,0])", "#([0,0,0], [2,2,0])"},
        {"polyop.setVertSelection g #{2, 4}; g.selectedVerts as bitarray", "#{2, 4}"},
        {"g.selectedVerts.count", "2"},
        {"for v in g.selectedVerts collect v.index", "#(2, 4)"},
        {"polyop.setFaceSelection g #{3}; (for f in g.selectedFaces collect f.index)", "#(3)"},
        {"polyop.setEdgeSelection g #{}; g.selectedEdges.count", "0"},
        {"g.verts[1].pos = [10,0,5]; polyop.getVert g 1", "[10,0,5]"},
        {"g.center", "[11,1,2.5]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.script), c.value) << c.script;
}

TEST_F(MeshIdiomsTest, BadElementsAndStaleCollectionsAreScriptErrors) {
    Run("g = $Grid; vs = g.verts; v9 = g.verts[9]");
    for (const char* script :
         {"polyop.getFaceCenter g 5", "polyop.getFaceNormal g 0", "polyop.getBorderFromEdge g 99",
          "g.verts[10]", "g.verts[0].pos", "v9.index = 3", "nodeGetBoundingBox g 1"})
        EXPECT_TRUE(RunFails(script)) << script;
    EXPECT_NE(RunError("g.verts[10]").find("Index out of range: 10 of 9 vertices"),
              std::string::npos);
    EXPECT_NE(RunError("g.selectedFaces[1]").find("Index out of range: 1 of 0 faces"),
              std::string::npos);
    Run("delete g");
    EXPECT_NE(RunError("vs.count").find("deleted"), std::string::npos);
    EXPECT_NE(RunError("v9.pos").find("deleted"), std::string::npos);
}

}  // namespace
}  // namespace tarvex
