// The drawing walk-through (examples/drawing.ms) draws the mesh that docs/drawing.md shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/host_fixture.h"

namespace tarvex::testing {
namespace {

// Runs the drawing script with its output gathered in a string, then checks the run twice: by the
// six counts it prints after its steps, and by the mesh it leaves in the scene. The final mesh is
// compared by vertex positions, face sizes and the direction its faces look.
class DrawingExample : public HostFixture {};

TEST_F(DrawingExample, DrawsTheDocumentedMesh) {
    std::string printed;
    Engine().SetOutput([&](std::string_view text) { printed += text; });
    // A script error is recorded as a failure instead of leaving the test, so the output callback
    // is still taken off and the printed lines are still compared.
    try {
        Engine().RunFile(TARVEX_SOURCE_DIR "/examples/drawing.ms");
    } catch (const ScriptError& e) {
        ADD_FAILURE() << "the walk-through stopped: " << e.Describe();
    }
    // The callback holds a reference to the local string, so it must not outlive this test.
    Engine().SetOutput({});
    for (const char* line : {"1. nine points: 9 vertices, 0 edges, 0 faces\n",
                             "2. four quads: 9 vertices, 12 edges, 4 faces\n",
                             "3. two edges divided: 11 vertices, 14 edges, 4 faces\n",
                             "4. connected: 11 vertices, 15 edges, 5 faces\n",
                             "5. an edge and a vertex removed: 10 vertices, 13 edges, 4 faces\n",
                             "6. collapsed: 9 vertices, 12 edges, 4 faces\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "in:\n" << printed;

    SceneNode* node = TheScene().FindNode("Drawing");
    ASSERT_NE(node, nullptr);
    const MNMesh& mesh = *PolyOf(node);
    EXPECT_MESH_VALID(mesh);
    // The lattice of nine points 40 units apart, less the right-hand middle point, and the
    // collapsed edge's middle.
    const std::vector<Point3> expected{{-40, -40, 0}, {0, -40, 0}, {40, -40, 0},
                                       {-40, 0, 0},   {0, 0, 0},   {-40, 40, 0},
                                       {0, 40, 0},    {40, 40, 0}, {-20, -20, 0}};
    ASSERT_EQ(mesh.numv, int(expected.size()));
    for (int v = 0; v < mesh.numv; ++v)
        EXPECT_LT(Length(mesh.P(v) - expected[size_t(v)]), 1e-3f) << v;
    std::vector<int> degrees;
    for (int f = 0; f < mesh.numf; ++f) degrees.push_back(mesh.f[size_t(f)].deg);
    // The order of the faces is left open, so the degrees are sorted. They add up to 16 corners,
    // which fits 12 edges with 8 of them on the border: 2 x 12 - 8.
    std::sort(degrees.begin(), degrees.end());
    EXPECT_EQ(degrees, (std::vector<int>{3, 3, 5, 5}));
    for (int f = 0; f < mesh.numf; ++f) EXPECT_GT(mesh.GetFaceNormal(f, true).z, 0.99f) << f;
}

}  // namespace
}  // namespace tarvex::testing
