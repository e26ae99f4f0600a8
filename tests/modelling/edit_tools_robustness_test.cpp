// Every build tool and edge edit on meshes with n-gons, triangles, borders and poles, with
// all kinds of selections, on both paths: the mesh is valid after every call.
#include <gtest/gtest.h>

#include <random>

#include "modelling/edit_tools_support.h"

namespace {

using namespace tarvex::testing;

struct Call_ {
    const char* name;
    std::vector<Value> own;
};

const Call_ kCalls[] = {
    {"TarvBuildEnd", {}},
    {"TarvBuildCorner", {}},
    {"TarvBuildCornerLoop", {Value::False()}},
    {"TarvBuildCornerLoop", {Value::True()}},
    {"TarvBuildEndLoops", {}},
    {"TarvDistanceConnect", {}},
    {"TarvRandomConnect", {Value::Float(0.3f), Value::True(), Value::False()}},
    {"TarvInsertVert", {Value::Integer(2)}},
    {"TarvSpinEdge", {Value::True()}},
    {"TarvSpinEdge", {Value::False()}},
    {"TarvRemoveLoop", {Value::False()}},
    {"TarvRemoveLoop", {Value::True()}},
};

// A grid with a hexagon and a triangle in it: n-gons next to quads.
MNMesh GridWithOddFaces() {
    std::vector<Point3> verts;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 3; ++i) verts.emplace_back(float(i), float(j), 0.0f);
    verts.emplace_back(1.5f, -0.5f, 0.0f);  // 12, below the bottom side of the hexagon
    // Vertex (i, j) = 4j + i. Bottom row: a hexagon over cells 0 and 1 with an extra corner at
    // the bottom, then a quad; top row: quads, the last cut into two triangles.
    return MNMesh::FromPolygons(verts, {{0, 12, 2, 6, 5, 4},
                                        {0, 1, 12},
                                        {2, 3, 7, 6},
                                        {4, 5, 9, 8},
                                        {5, 6, 10, 9},
                                        {6, 7, 11},
                                        {6, 11, 10}});
}

using MeshMaker = MNMesh (*)();
const MeshMaker kMeshes[] = {
    [] { return fixtures::MakeBox(); },
    [] { return fixtures::MakeCylinder(6, 2, true); },
    [] { return fixtures::MakeTriangleFan(7); },
    [] { return fixtures::MakeGrid(4, 4); },
    GridWithOddFaces,
};

// Selects about one element in `every` of each level, at random but repeatably.
void SelectSome(MNMesh& mesh, std::mt19937& random, int every) {
    auto pick = [&](int count) {
        BitArray set(count);
        for (int i = 0; i < count; ++i)
            if (random() % unsigned(every) == 0) set.Set(i);
        return set;
    };
    mesh.VertexSelect(pick(mesh.numv));
    mesh.EdgeSelect(pick(mesh.nume));
    mesh.FaceSelect(pick(mesh.numf));
}

class EditToolsRobustness : public BothPathsTest {
  protected:
    EditToolsRobustness() { Engine(); }
};

TEST_P(EditToolsRobustness, EveryCallLeavesAValidMesh) {
    std::mt19937 random(2024);
    for (size_t m = 0; m < std::size(kMeshes); ++m)
        for (int every : {1, 3})
            for (int level : {MNM_SL_VERTEX, MNM_SL_EDGE, MNM_SL_FACE})
                for (const Call_& call : kCalls) {
                    SCOPED_TRACE(std::string(call.name) + " on mesh " + std::to_string(m) +
                                 ", level " + std::to_string(level) + ", one in " +
                                 std::to_string(every));
                    MNMesh start = kMeshes[m]();
                    SelectSome(start, random, every);
                    PathCase c = Setup(start);
                    SetLevel(c, level);
                    std::vector<Value> args = c.Args();
                    args.insert(args.begin() + 1, call.own.begin(), call.own.end());
                    const Value result = Call(call.name, args);
                    EXPECT_TRUE(result.IsOk() || result.IsUndefined());
                    ASSERT_MESH_VALID(*c.mesh);
                }
}

INSTANTIATE_TEST_SUITE_P(Paths, EditToolsRobustness, AllPaths, PathTestName);

}  // namespace
