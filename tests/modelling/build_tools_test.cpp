// The build tools on both paths: loop ends and corners closed into quads, the cases where they
// change nothing, and one undo step walking a whole build back.
#include <gtest/gtest.h>

#include "host/poly/poly_ops.h"
#include "modelling/edit_steps.h"
#include "modelling/edit_tools_support.h"

namespace {

using namespace tarvex::testing;
using fixtures::GridVert;
using tarvex::SetOf;
using tarvex::VerticesOfEdges;
using Strings = std::vector<std::string>;

class BuildTools : public BothPathsTest {
  protected:
    BuildTools() { Engine(); }  // the tools run script texts
};

// The vertical edges across faces (from, 2) .. (to - 1, 2) of a 6 x 6 grid.
std::vector<int> RowRing(const MNMesh& mesh, int from, int to) {
    std::vector<int> ring;
    for (int i = from; i <= to; ++i)
        ring.push_back(EdgeOf(mesh, GridVert(6, i, 2), GridVert(6, i, 3)));
    return ring;
}

// A 6 x 6 grid with a ring of vertical edges selected across faces (1,2)..(4,2): connected with
// two segments it makes two loops that end inside the grid at both ends.
MNMesh GridWithRing() {
    MNMesh mesh = fixtures::MakeGrid(6, 6);
    SelectEdges(mesh, RowRing(mesh, 1, 5));
    return mesh;
}

// The same grid after that connect: six-sided faces (0,2) and (5,2) end the two loops; the
// middle pieces of their inner sides (the edges between the loop ends) are selected.
MNMesh GridWithLoopEnds() {
    MNMesh mesh = fixtures::MakeGrid(6, 6);
    tarvex::host::poly::ConnectEdges(mesh, SetOf(mesh.nume, RowRing(mesh, 1, 5)), {2, 0, 0});
    std::vector<int> ends;
    for (int e = 0; e < mesh.nume; ++e) {
        const MNEdge& edge = mesh.e[size_t(e)];
        if (mesh.Valence(edge.v1) == 3 && mesh.Valence(edge.v2) == 3 && edge.v1 >= 49 &&
            edge.v2 >= 49)
            ends.push_back(e);
    }
    SelectEdges(mesh, ends);
    return mesh;
}

// A 6 x 6 grid with an L-shaped ring selected, border to border: the vertical edges across
// faces (0,2)..(2,2), then the horizontal ones across (3,3)..(3,5). Face (3,2) is the corner,
// entered on its left side and left through its top.
std::vector<int> CornerRing(const MNMesh& mesh) {
    std::vector<int> ring;
    for (int i = 0; i <= 3; ++i) ring.push_back(EdgeOf(mesh, GridVert(6, i, 2), GridVert(6, i, 3)));
    for (int j = 3; j <= 6; ++j) ring.push_back(EdgeOf(mesh, GridVert(6, 3, j), GridVert(6, 4, j)));
    return ring;
}

MNMesh GridWithCornerRing() {
    MNMesh mesh = fixtures::MakeGrid(6, 6);
    SelectEdges(mesh, CornerRing(mesh));
    return mesh;
}

// The corner ring cut through its middle already, the new loop selected.
MNMesh GridWithCornerLoop() {
    MNMesh mesh = fixtures::MakeGrid(6, 6);
    std::vector<int> cuts;
    for (int e : CornerRing(mesh))
        cuts.push_back(tarvex::host::poly::DivideEdge(mesh, e, 0.5f, false));
    tarvex::host::poly::ConnectVertices(mesh, SetOf(mesh.numv, cuts));  // selects the new edges
    return mesh;
}

// The faces the call made or changed that are not quads (none, for a build that worked).
Strings NonQuadsMade(const MNMesh& before, const MNMesh& after) {
    return NonQuads(after, MadeOrTouchedFaces(before, after));
}

TEST_P(BuildTools, EndLoopsCloseBothEndsOfTheCutIntoQuads) {
    PathCase c = Setup(GridWithRing());
    SetLevel(c, MNM_SL_EDGE);
    const MNMesh before = *c.mesh;
    EXPECT_TRUE(Call("TarvBuildEndLoops", c.Args()).IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    EXPECT_EQ(NonQuadsMade(before, *c.mesh), Strings{});
    // Four ring quads cut in three, two end faces turned into four quads each.
    EXPECT_EQ(c.mesh->numf, 36 + 4 * 2 + 2 * 3);
    EXPECT_TRUE(Selected(*c.mesh, MNM_SL_FACE).empty());
}

TEST_P(BuildTools, EndClosesSixSidedFacesAtEdgeAndAtVertexLevel) {
    for (int level : {MNM_SL_EDGE, MNM_SL_VERTEX}) {
        SCOPED_TRACE(level);
        MNMesh start = GridWithLoopEnds();
        if (level == MNM_SL_VERTEX)
            SelectVertices(start, VerticesOfEdges(start, Selected(start, MNM_SL_EDGE)));
        PathCase c = Setup(start);
        SetLevel(c, level);
        EXPECT_TRUE(Call("TarvBuildEnd", c.Args()).IsOk());
        ASSERT_MESH_VALID(*c.mesh);
        EXPECT_EQ(NonQuadsMade(start, *c.mesh), Strings{});
        EXPECT_EQ(c.mesh->numf, start.numf + 2 * 3);
        EXPECT_TRUE(Selected(*c.mesh, MNM_SL_FACE).empty());
        if (c.mod) {
            EXPECT_EQ(c.mod->GetEPolySelLevel(), tarvex::host::EPolyLevelOfMeshLevel(level));
        }
    }
}

TEST_P(BuildTools, CornerLoopTurnsTheCornerFaceIntoThreeQuads) {
    for (bool useSelectedLoop : {false, true}) {
        SCOPED_TRACE(useSelectedLoop);
        PathCase c = Setup(useSelectedLoop ? GridWithCornerLoop() : GridWithCornerRing());
        SetLevel(c, MNM_SL_EDGE);
        const MNMesh before = *c.mesh;
        EXPECT_TRUE(Call("TarvBuildCornerLoop", c.Args({Value::Bool(useSelectedLoop)})).IsOk());
        ASSERT_MESH_VALID(*c.mesh);
        EXPECT_EQ(NonQuadsMade(before, *c.mesh), Strings{});
        // Cut first: six ring quads in two and the corner in three; given the cut: the corner's
        // triangle and pentagon become three quads.
        EXPECT_EQ(c.mesh->numf, useSelectedLoop ? before.numf + 1 : 36 + 6 + 2);
        EXPECT_TRUE(Selected(*c.mesh, MNM_SL_FACE).empty());
    }
}

TEST_P(BuildTools, CornerAndEndLoopsAnswerUndefinedOffEdgeLevel) {
    PathCase c = Setup(GridWithCornerRing());
    SetLevel(c, MNM_SL_FACE);
    const MeshState before = MeshState::Of(*c.mesh);
    EXPECT_TRUE(Call("TarvBuildCornerLoop", c.Args({Value::False()})).IsUndefined());
    EXPECT_TRUE(Call("TarvBuildEndLoops", c.Args()).IsUndefined());
    EXPECT_TRUE(MeshState::Of(*c.mesh) == before);
}

TEST_P(BuildTools, EndLoopsWithoutLoopEndsSelectNothingAndBuildNothing) {
    // A ring right round a cylinder: both new loops are closed, no cut has three edges.
    MNMesh cylinder = fixtures::MakeCylinder(8, 2, false);
    std::vector<int> ring;
    for (int s = 0; s < 8; ++s)
        ring.push_back(EdgeOf(cylinder, fixtures::CylVert(8, 0, s), fixtures::CylVert(8, 1, s)));
    SelectEdges(cylinder, ring);
    PathCase c = Setup(cylinder);
    SetLevel(c, MNM_SL_EDGE);
    EXPECT_TRUE(Call("TarvBuildEndLoops", c.Args()).IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    EXPECT_EQ(c.mesh->numf, 16 + 16);  // only the connect: each ring quad in three
    EXPECT_TRUE(Selected(*c.mesh, MNM_SL_EDGE).empty());
}

// Calls of TarvBuildCorner and TarvBuildEnd that change nothing: the vertex count, or two
// vertices that share two faces or none; faces that are not six-sided; no selection.
TEST_P(BuildTools, CallsThatChangeNothing) {
    const MNMesh grid = fixtures::MakeGrid(3, 3);
    struct Case {
        const char* name;
        const char* function;
        std::vector<int> vertices;
        bool undefined;
    } cases[] = {
        {"one vertex", "TarvBuildCorner", {5}, false},
        {"three vertices", "TarvBuildCorner", {5, 6, 10}, false},
        {"an edge between them", "TarvBuildCorner", {5, 6}, true},
        {"no common face", "TarvBuildCorner", {0, 15}, true},
        {"only quads", "TarvBuildEnd", {5, 6, 9, 10}, false},
        {"no selection", "TarvBuildEnd", {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MNMesh start = grid;
        SelectVertices(start, k.vertices);
        PathCase c = Setup(start);
        SetLevel(c, MNM_SL_VERTEX);
        const MeshState before = MeshState::Of(*c.mesh);
        const Value result = Call(k.function, c.Args());
        EXPECT_EQ(result.IsUndefined(), k.undefined);
        EXPECT_EQ(result.IsOk(), !k.undefined);
        EXPECT_TRUE(MeshState::Of(*c.mesh) == before);
    }
}

// Where a step finds nothing to divide, the face's remaining steps are skipped: no edge
// elsewhere in the mesh is cut, and the face selection is still cleared.
TEST_P(BuildTools, NothingToDivideLeavesTheRestOfTheMeshAlone) {
    {
        SCOPED_TRACE("TarvBuildEnd: every side of the hexagon lies next to the loop end");
        MNMesh hexagon = MNMesh::FromPolygons({{0, 0, 0},
                                               {2, 0, 0},
                                               {3, 1, 0},
                                               {2, 2, 0},
                                               {0, 2, 0},
                                               {-1, 1, 0},
                                               {4, 1, 0},
                                               {4, 3, 0}},
                                              {{0, 1, 2, 3, 4, 5}, {2, 6, 7, 3}});
        SelectEdges(hexagon, {EdgeOf(hexagon, 0, 1), EdgeOf(hexagon, 3, 4)});
        PathCase c = Setup(hexagon);
        SetLevel(c, MNM_SL_EDGE);
        const MeshState before = MeshState::Of(*c.mesh);
        EXPECT_TRUE(Call("TarvBuildEnd", c.Args()).IsOk());
        const MeshState after = MeshState::Of(*c.mesh);
        EXPECT_EQ(after.positions, before.positions);
        EXPECT_EQ(after.corners, before.corners);
        EXPECT_TRUE(after.selected[2].empty());
    }
    {
        SCOPED_TRACE("TarvBuildCorner: opposite corners of one quad");
        MNMesh grid = fixtures::MakeGrid(3, 3);
        SelectVertices(grid, {GridVert(3, 1, 1), GridVert(3, 2, 2)});
        PathCase c = Setup(grid);
        SetLevel(c, MNM_SL_VERTEX);
        const MeshState before = MeshState::Of(*c.mesh);
        EXPECT_TRUE(Call("TarvBuildCorner", c.Args()).IsOk());
        ASSERT_MESH_VALID(*c.mesh);
        const MeshState after = MeshState::Of(*c.mesh);
        EXPECT_EQ(after.positions, before.positions);
        EXPECT_EQ(after.nume, before.nume);
        EXPECT_EQ(after.numf, before.numf);
        EXPECT_TRUE(after.selected[2].empty());
    }
}

// A corner face at the corner of an open grid: the grid's own corner vertex (two edges) is
// part of the shape and stays.
TEST_P(BuildTools, CornerNextToTheGridCornerKeepsIt) {
    MNMesh grid = fixtures::MakeGrid(3, 3);
    std::vector<int> ring;
    for (int i = 0; i <= 2; ++i) ring.push_back(EdgeOf(grid, GridVert(3, i, 2), GridVert(3, i, 3)));
    for (int j = 2; j >= 0; --j) ring.push_back(EdgeOf(grid, GridVert(3, 2, j), GridVert(3, 3, j)));
    SelectEdges(grid, ring);  // the ring turns round the corner face (2,2) of the grid
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_EDGE);
    const MNMesh before = *c.mesh;
    EXPECT_TRUE(Call("TarvBuildCornerLoop", c.Args({Value::False()})).IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    EXPECT_EQ(NonQuadsMade(before, *c.mesh), Strings{});
    bool cornerKept = false;
    for (int v = 0; v < c.mesh->numv; ++v) cornerKept |= c.mesh->P(v) == Point3(3, 3, 0);
    EXPECT_TRUE(cornerKept);
}

// Each build inside `undo on`: one `max undo` gives back exactly the mesh before the call.
TEST_P(BuildTools, OneUndoWalksTheBuildBack) {
    struct Case {
        const char* name;
        MNMesh (*mesh)();
        std::string text;
        int level;
    } cases[] = {
        {"end loops", GridWithRing, OnSelection("TarvBuildEndLoops"), MNM_SL_EDGE},
        {"end", GridWithLoopEnds, OnSelection("TarvBuildEnd"), MNM_SL_EDGE},
        {"corner loop", GridWithCornerRing, OnSelection("TarvBuildCornerLoop", "false"),
         MNM_SL_EDGE},
        {"selected corner loop", GridWithCornerLoop, OnSelection("TarvBuildCornerLoop", "true"),
         MNM_SL_EDGE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PathCase c = Setup(k.mesh());
        SetLevel(c, k.level);
        const MeshState before = MeshState::Of(*c.mesh);
        Run("undo on (" + k.text + ")");
        EXPECT_FALSE(MeshState::Of(*c.mesh) == before);
        Run("max undo");
        EXPECT_TRUE(MeshState::Of(*c.mesh) == before);
        EXPECT_MESH_VALID(*c.mesh);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BuildTools, AllPaths, PathTestName);

}  // namespace
