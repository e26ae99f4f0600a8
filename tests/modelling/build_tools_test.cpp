// The build tools on both paths: loop ends and corners closed into quads.
#include <gtest/gtest.h>

#include "host/poly/poly_ops.h"
#include "modelling/edit_tools_support.h"

namespace {

using namespace tarvex::testing;
using fixtures::GridVert;
using V = std::vector<int>;

class BuildTools : public BothPathsTest {
protected:
    BuildTools() { Engine(); }
};

// A 6 x 6 grid with a ring of vertical edges selected across faces (1,2)..(4,2), at edge level.
MNMesh GridWithRing() {
    MNMesh mesh = fixtures::MakeGrid(6, 6);
    std::vector<int> ring;
    for (int i = 1; i <= 5; ++i) ring.push_back(EdgeOf(mesh, GridVert(6, i, 2), GridVert(6, i, 3)));
    SelectEdges(mesh, ring);
    mesh.selLevel = MNM_SL_EDGE;
    return mesh;
}

TEST_P(BuildTools, EndLoopsLeaveQuads) {
    PathCase c = Setup(GridWithRing());
    SetLevel(c, MNM_SL_EDGE);
    const MNMesh before = *c.mesh;
    EXPECT_TRUE(Call("TarvBuildEndLoops", c.Args()).IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    EXPECT_EQ(NonQuads(*c.mesh, MadeOrTouchedFaces(before, *c.mesh)), std::vector<std::string>{});
    for (int f = 0; f < c.mesh->numf; ++f) std::printf("%d ", c.mesh->f[size_t(f)].deg);
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, BuildTools, AllPaths, PathTestName);

}  // namespace
