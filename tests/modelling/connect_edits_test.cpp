// The connect and edge edits on both paths.
#include <gtest/gtest.h>

#include <set>

#include "host/poly/poly_ops.h"
#include "modelling/edit_steps.h"
#include "modelling/edit_tools_support.h"
#include "platform/random.h"

namespace {

using namespace tarvex::testing;
using fixtures::GridVert;
using V = std::vector<int>;

// Each test prepares a selection on a small plain mesh, passes the mesh to Setup, sets the level
// through SetLevel, makes the call and then reads the outcome from c.mesh. The suite is
// parameterised, so every test body runs once per path and branches on c.mod only where the
// modifier keeps state of its own. New vertices are looked up by number from the old vertex count
// upwards, which also pins the order in which an edit appends them. The undo test runs script text
// instead and compares MeshState snapshots.
class ConnectEdits : public BothPathsTest {
  protected:
    ConnectEdits() { Engine(); }  // the scripted edits run script texts
};

// The mesh's edges as vertex-position pairs: its topology, whatever the numbering.
std::set<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>> EdgeShapes(
    const MNMesh& mesh) {
    std::set<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>> out;
    for (const MNEdge& e : std::span(mesh.e.data(), size_t(mesh.nume))) {
        auto a = std::make_tuple(mesh.P(e.v1).x, mesh.P(e.v1).y, mesh.P(e.v1).z);
        auto b = std::make_tuple(mesh.P(e.v2).x, mesh.P(e.v2).y, mesh.P(e.v2).z);
        // minmax puts the smaller end first, so an edge stored the other way round gives the same
        // key. It returns references to a and b, and the set's own pair copies them before they go
        // out of scope. Two edges between the same positions would collapse into one entry.
        out.insert(std::minmax(a, b));
    }
    return out;
}

// Edge (i, j) - (i, j + 1) and (i, j) - (i + 1, j) of an nx-wide grid.
int Up(const MNMesh& m, int nx, int i, int j) {
    // The edge needs a row above it, so j stops one short of the top row while i may be nx itself.
    // Up(grid, 5, 0, 1) joins vertices 6 and 12, the left end of the middle row.
    return EdgeOf(m, GridVert(nx, i, j), GridVert(nx, i, j + 1));
}
int Right(const MNMesh& m, int nx, int i, int j) {
    // Here i stops at nx - 1, while j may be the top row.
    return EdgeOf(m, GridVert(nx, i, j), GridVert(nx, i + 1, j));
}

// ---- TarvDistanceConnect ------------------------------------------------------------------

// Both end edges of the middle row of a 5 x 3 grid and the four ring edges between them cut at
// their middles, one path through the cuts.
void ExpectPathAcross(const PathCase& c) {
    // Read after the call and compared with the modifier's own level below: the two must agree,
    // whichever level the edit ended on.
    const int level = c.mesh->selLevel;
    ASSERT_MESH_VALID(*c.mesh);
    // The grid starts with 6 * 4 = 24 vertices and 15 faces. Six cuts add one vertex each, and the
    // path splits each of the five middle quads in two.
    EXPECT_EQ(c.mesh->numv, 24 + 6);
    EXPECT_EQ(c.mesh->numf, 15 + 5);
    // The middle row lies between y = 1 and y = 2, so a cut at the middle of an upright edge is at
    // 1.5.
    for (int v = 24; v < 30; ++v) EXPECT_FLOAT_EQ(c.mesh->P(v).y, 1.5f);
    // A cut joins the two halves of its edge plus the path: one path edge at the border, which
    // makes 3, and two inside, which makes 4.
    for (int v = 24; v < 30; ++v)
        EXPECT_EQ(c.mesh->Valence(v), c.mesh->P(v).x == 0 || c.mesh->P(v).x == 5 ? 3 : 4);
    EXPECT_EQ(Selected(*c.mesh, MNM_SL_VERTEX),
              (V{24, 25, 26, 27, 28, 29}));  // handed to the connect
    if (c.mod) {
        EXPECT_EQ(c.mod->GetEPolySelLevel(), tarvex::host::EPolyLevelOfMeshLevel(level));  // kept
    }
}

TEST_P(ConnectEdits, DistanceConnectCutsStraightAcrossTheBand) {
    MNMesh grid = fixtures::MakeGrid(5, 3);
    // Only the two outer edges are selected. The four uprights between them have to be found by
    // the call itself.
    SelectEdges(grid, {Up(grid, 5, 0, 1), Up(grid, 5, 5, 1)});  // both ends of the middle row
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_EDGE);
    EXPECT_TRUE(Call("TarvDistanceConnect", c.Args()).IsOk());
    ExpectPathAcross(c);
}

TEST_P(ConnectEdits, DistanceConnectFromTwoVerticesOnFiveSidedFaces) {
    // The two end edges cut beforehand: at vertex level the cuts are the path's ends.
    MNMesh grid = fixtures::MakeGrid(5, 3);
    // The two cuts made here already count among vertices 24 to 29. The call then adds only the
    // four inner ones, so the totals of the edge-level test hold here as well.
    const int a = tarvex::host::poly::DivideEdge(grid, Up(grid, 5, 0, 1), 0.5f, false);
    // Looked up after the first division, so that the edge number belongs to the mesh as it now
    // stands.
    const int b = tarvex::host::poly::DivideEdge(grid, Up(grid, 5, 5, 1), 0.5f, false);
    SelectVertices(grid, {a, b});
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_VERTEX);
    EXPECT_TRUE(Call("TarvDistanceConnect", c.Args()).IsOk());
    ExpectPathAcross(c);
}

TEST_P(ConnectEdits, DistanceConnectAnswersUndefined) {
    const MNMesh grid = fixtures::MakeGrid(5, 3);
    // Both selections are set whatever the level, and the level decides which one counts. The
    // face-level case selects the same two edges that succeed at edge level, so the level alone is
    // what makes it answer undefined.
    struct Case {
        const char* name;
        int level;
        V edges, vertices;
    } cases[] = {
        {"face level", MNM_SL_FACE, {Up(grid, 5, 0, 1), Up(grid, 5, 5, 1)}, {}},
        {"one edge", MNM_SL_EDGE, {Up(grid, 5, 0, 1)}, {}},
        {"three edges", MNM_SL_EDGE, {Up(grid, 5, 0, 1), Up(grid, 5, 3, 1), Up(grid, 5, 5, 1)}, {}},
        {"one vertex", MNM_SL_VERTEX, {}, {7}},
        {"three vertices", MNM_SL_VERTEX, {}, {7, 8, 9}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh copy for each case, so that no selection carries over from the one before.
        MNMesh start = grid;
        SelectEdges(start, k.edges);
        SelectVertices(start, k.vertices);
        PathCase c = Setup(start);
        SetLevel(c, k.level);
        EXPECT_TRUE(Call("TarvDistanceConnect", c.Args()).IsUndefined());
        // An undefined answer must also mean that nothing was cut on the way to it.
        EXPECT_EQ(c.mesh->numv, grid.numv);
        EXPECT_EQ(c.mesh->numf, grid.numf);
    }
}

// ---- TarvRandomConnect --------------------------------------------------------------------

TEST_P(ConnectEdits, RandomConnectWithoutSpreadCutsEveryEdgeAtItsMiddle) {
    MNMesh grid = fixtures::MakeGrid(4, 2);
    // This is the upright at x = 1 in the bottom row, one of the five in its ring.
    SelectEdges(grid, {Up(grid, 4, 1, 0)});
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_EDGE);
    // ring1 grows the edge into its ring: the five vertical edges of the bottom row.
    EXPECT_TRUE(
        Call("TarvRandomConnect", c.Args({Value::Float(0.0f), Value::True(), Value::False()}))
            .IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    ASSERT_EQ(c.mesh->numv, 15 + 5);
    // With a spread of 0 the range shrinks to the single fraction 0.5, so the result does not
    // depend on the numbers drawn and no seed is needed.
    for (int v = 15; v < 20; ++v) EXPECT_FLOAT_EQ(c.mesh->P(v).y, 0.5f);
    // The five cuts are connected across the four bottom cells, and each of those becomes two
    // faces.
    EXPECT_EQ(c.mesh->numf, 8 + 4);
}

TEST_P(ConnectEdits, RandomConnectDrawsFromTheHostSequence) {
    MNMesh grid = fixtures::MakeGrid(4, 1);
    // Three uprights that share no face, in ascending x. Without ring growth only these are cut,
    // so vertices 10, 11 and 12 belong to them in this order.
    const V edges = {Up(grid, 4, 0, 0), Up(grid, 4, 2, 0), Up(grid, 4, 4, 0)};
    SelectEdges(grid, edges);
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_EDGE);
    // Seeded after the setup and right before the call, so that the first number the edit draws is
    // also the first one of `expected` below.
    SetRandomSeedSequence(41);
    const float spread = 0.25f;
    EXPECT_TRUE(
        Call("TarvRandomConnect", c.Args({Value::Float(spread), Value::False(), Value::False()}))
            .IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    Random expected(41);
    // One number is drawn per cut, in the order of the new vertices. The loop has to run upwards
    // to stay in step with the sequence.
    for (int v = 10; v < 13; ++v) {
        const float r = float(double(expected.rand()) / (double(Random::kMax) + 1.0));
        // The range is walked from its upper end down: with spread 0.25, r = 0 gives 0.75, r = 0.5
        // gives 0.5, and r close to 1 comes near 0.25. That is why the checks below include the
        // upper bound but not the lower one.
        const float fraction = (0.5f + spread) + r * ((0.5f - spread) - (0.5f + spread));
        // Measured from the edge's first end, at y = 0 or y = 1.
        const bool fromBottom = grid.P(grid.e[size_t(edges[size_t(v - 10)])].v1).y == 0.0f;
        EXPECT_NEAR(c.mesh->P(v).y, fromBottom ? fraction : 1.0f - fraction, 1e-6f);
        EXPECT_GT(fraction, 0.5f - spread);
        EXPECT_LE(fraction, 0.5f + spread);
    }
}

// Unlike the distance connect, this edit answers Ok at the wrong level. The two edges are selected
// so that only the level can keep it from cutting.
TEST_P(ConnectEdits, RandomConnectOffEdgeLevelChangesNothing) {
    MNMesh grid = fixtures::MakeGrid(2, 2);
    SelectEdges(grid, {0, 1});
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_FACE);
    const MeshState before = MeshState::Of(*c.mesh);
    EXPECT_TRUE(
        Call("TarvRandomConnect", c.Args({Value::Float(0.1f), Value::False(), Value::False()}))
            .IsOk());
    EXPECT_TRUE(MeshState::Of(*c.mesh) == before);
}

// ---- TarvInsertVert -----------------------------------------------------------------------

TEST_P(ConnectEdits, InsertVertSpacesTheVerticesEvenly) {
    MNMesh grid = fixtures::MakeGrid(2, 1);
    SelectEdges(grid, {Right(grid, 2, 0, 0), Up(grid, 2, 2, 0)});
    // An old vertex selection that the call must replace: vertex 0 may not appear in the final
    // selection.
    SelectVertices(grid, {0});
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_EDGE);
    EXPECT_TRUE(Call("TarvInsertVert", c.Args({Value::Integer(3)})).IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    ASSERT_EQ(c.mesh->numv, 6 + 6);
    std::vector<Point3> made;
    for (int v = 6; v < 12; ++v) made.push_back(c.mesh->P(v));
    // Three vertices divide an edge into four parts, so they sit at 1/4, 2/4 and 3/4. Those of the
    // bottom edge come first, then those of the right side.
    const std::vector<Point3> want = {{0.25f, 0, 0}, {0.5f, 0, 0}, {0.75f, 0, 0},
                                      {2, 0.25f, 0}, {2, 0.5f, 0}, {2, 0.75f, 0}};
    for (size_t k = 0; k < want.size(); ++k) EXPECT_TRUE(Near(made[k], want[k])) << k;
    EXPECT_EQ(Selected(*c.mesh, MNM_SL_VERTEX), (V{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(c.mesh->selLevel, MNM_SL_VERTEX);
}

TEST_P(ConnectEdits, InsertVertOfNoneClearsTheVerticesAndGoesToVertexLevel) {
    MNMesh grid = fixtures::MakeGrid(2, 1);
    SelectEdges(grid, {0});
    SelectVertices(grid, {0, 3});
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_EDGE);
    EXPECT_TRUE(Call("TarvInsertVert", c.Args({Value::Integer(0)})).IsOk());
    // A count of 0 adds nothing, yet the old vertex selection still goes and the level still
    // changes.
    EXPECT_EQ(c.mesh->numv, 6);
    EXPECT_TRUE(Selected(*c.mesh, MNM_SL_VERTEX).empty());
    EXPECT_EQ(c.mesh->selLevel, MNM_SL_VERTEX);
    // The level is also checked on the object that keeps it: the modifier where there is one,
    // otherwise the poly.
    EXPECT_EQ(c.mod ? c.mod->GetEPolySelLevel() : c.poly->GetEPolySelLevel(), EP_SL_VERTEX);
}

// ---- TarvSpinEdge -------------------------------------------------------------------------

TEST_P(ConnectEdits, SpinForwardThenBackRestoresTheStrip) {
    // The bottom row is 0 to 3 and the top row 4 to 7, so 1-5 and 2-6 are the inner uprights
    // between the three quads.
    const MNMesh strip = fixtures::MakeQuadStrip(3);
    MNMesh start = strip;
    SelectEdges(
        start, {EdgeOf(start, 1, 5), EdgeOf(start, 2, 6), EdgeOf(start, 0, 1)});  // 0-1 is a border
    PathCase c = Setup(start);
    SetLevel(c, MNM_SL_EDGE);
    EXPECT_TRUE(Call("TarvSpinEdge", c.Args({Value::True()})).IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    EXPECT_NE(EdgeShapes(*c.mesh), EdgeShapes(strip));
    EXPECT_EQ(c.mesh->numf, 3);
    EXPECT_EQ(c.mesh->FindEdgeFromVertToVert(1, 5), -1);
    EXPECT_GE(c.mesh->FindEdgeFromVertToVert(0, 1), 0);    // the border edge stays
    EXPECT_EQ(Selected(*c.mesh, MNM_SL_EDGE).size(), 2u);  // the two turned edges
    // Nothing is selected anew: the backward turn works on the two turned edges that the first
    // call left selected.
    EXPECT_TRUE(Call("TarvSpinEdge", c.Args({Value::False()})).IsOk());
    ASSERT_MESH_VALID(*c.mesh);
    EXPECT_EQ(EdgeShapes(*c.mesh), EdgeShapes(strip));
    // EdgeShapes knows nothing about faces, so their degrees are checked separately.
    for (int f = 0; f < c.mesh->numf; ++f) EXPECT_EQ(c.mesh->f[size_t(f)].deg, 4);
}

TEST_P(ConnectEdits, SpinLeavesAnEdgeWhoseTurnWouldDuplicateAnEdge) {
    // Triangles 0-1-2 and 1-0-3 share edge 0-1; its turn in either direction would join 2 and
    // 3, which triangle 2-3-4 joins already.
    const MNMesh mesh =
        MNMesh::FromPolygons({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}, {3, 0, 1}},
                             {{0, 1, 2}, {1, 0, 3}, {2, 3, 4}});
    for (bool forward : {true, false}) {
        MNMesh start = mesh;
        SelectEdges(start, {EdgeOf(start, 0, 1)});
        PathCase c = Setup(start);
        SetLevel(c, MNM_SL_EDGE);
        const MeshState before = MeshState::Of(*c.mesh);
        EXPECT_TRUE(Call("TarvSpinEdge", c.Args({Value::Bool(forward)})).IsOk());
        ASSERT_MESH_VALID(*c.mesh);
        // Only the corner lists are compared, because the selection does change: the edge that
        // could not turn is deselected.
        EXPECT_EQ(MeshState::Of(*c.mesh).corners, before.corners);
        EXPECT_TRUE(Selected(*c.mesh, MNM_SL_EDGE).empty());
    }
}

// ---- TarvRemoveLoop -----------------------------------------------------------------------

TEST_P(ConnectEdits, RemoveLoopAtEachLevel) {
    const MNMesh grid = fixtures::MakeGrid(4, 3);
    // The counts start from 5 * 4 = 20 vertices and 12 faces. In the face case two lines of five
    // vertices go, and three rows of four faces become one: 20 - 10 = 10 and 12 - 8 = 4.
    struct Case {
        const char* name;
        int level;
        bool selectedOnly;
        V edges, vertices, faces;
        int numv, numf;
    } cases[] = {
        // The whole vertical line x = 2: its two border vertices are left with two edges.
        {"edge, whole loop", MNM_SL_EDGE, false, {Up(grid, 4, 2, 1)}, {}, {}, 20 - 4, 12 - 3},
        // Only the selected edge: the faces beside it merge, its ends keep three edges.
        {"edge, selected only", MNM_SL_EDGE, true, {Up(grid, 4, 2, 1)}, {}, {}, 20, 12 - 1},
        {"vertex, whole loop",
         MNM_SL_VERTEX,
         false,
         {},
         {GridVert(4, 2, 1), GridVert(4, 2, 2)},
         {},
         20 - 4,
         12 - 3},
        // The middle row's faces: the two horizontal lines along it go.
        {"face, whole loops", MNM_SL_FACE, false, {}, {}, {4, 5, 6, 7}, 20 - 10, 12 - 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MNMesh start = grid;
        SelectEdges(start, k.edges);
        SelectVertices(start, k.vertices);
        start.FaceSelect(tarvex::SetOf(start.numf, k.faces));
        PathCase c = Setup(start);
        SetLevel(c, k.level);
        EXPECT_TRUE(Call("TarvRemoveLoop", c.Args({Value::Bool(k.selectedOnly)})).IsOk());
        ASSERT_MESH_VALID(*c.mesh);
        EXPECT_EQ(c.mesh->numv, k.numv);
        EXPECT_EQ(c.mesh->numf, k.numf);
        // Whole loops leave quads; a single removed edge leaves its two faces joined.
        int quads = 0;
        for (int f = 0; f < c.mesh->numf; ++f) quads += c.mesh->f[size_t(f)].deg == 4;
        // With a single edge removed, 11 faces remain: ten quads and one six-sided face made from
        // the two beside the edge.
        EXPECT_EQ(quads, k.selectedOnly ? k.numf - 1 : k.numf);
        if (k.level == MNM_SL_FACE) {
            EXPECT_TRUE(Selected(*c.mesh, MNM_SL_FACE).empty());
        }
    }
}

TEST_P(ConnectEdits, RemoveLoopAtObjectLevelDoesNothing) {
    MNMesh grid = fixtures::MakeGrid(2, 2);
    // An edge is selected, so that only the object level can be the reason nothing happens.
    SelectEdges(grid, {1});
    PathCase c = Setup(grid);
    SetLevel(c, MNM_SL_OBJECT);
    const MeshState before = MeshState::Of(*c.mesh);
    EXPECT_TRUE(Call("TarvRemoveLoop", c.Args({Value::False()})).IsOk());
    EXPECT_TRUE(MeshState::Of(*c.mesh) == before);
}

// ---- undo ---------------------------------------------------------------------------------

// Each edit inside `undo on`: one `max undo` gives back exactly the mesh before the call.
TEST_P(ConnectEdits, OneUndoWalksTheEditBack) {
    MNMesh band = fixtures::MakeGrid(5, 3);
    SelectEdges(band, {Up(band, 5, 0, 1), Up(band, 5, 5, 1)});
    // Gives the undo an earlier vertex selection to bring back after an edit has replaced it.
    SelectVertices(band, {3});
    MNMesh rows = fixtures::MakeGrid(4, 3);
    SelectEdges(rows, {Up(rows, 4, 2, 1)});
    // `rows` carries a selection at each of the three levels, so one mesh serves all three
    // remove-loop cases.
    rows.FaceSelect(tarvex::SetOf(rows.numf, {4, 5, 6, 7}));
    SelectVertices(rows, {GridVert(4, 2, 1), GridVert(4, 2, 2)});
    MNMesh strip = fixtures::MakeQuadStrip(3);
    SelectEdges(strip, {EdgeOf(strip, 1, 5), EdgeOf(strip, 2, 6)});
    struct Case {
        const char* name;
        // A reference, since several cases share a mesh. Setup must therefore leave the source
        // mesh as it is.
        const MNMesh& mesh;
        std::string text;
        int level;
    } cases[] = {
        {"distance connect", band, OnSelection("TarvDistanceConnect"), MNM_SL_EDGE},
        {"random connect", band, OnSelection("TarvRandomConnect", "0.2 true false"), MNM_SL_EDGE},
        {"insert vertices", band, OnSelection("TarvInsertVert", "2"), MNM_SL_EDGE},
        {"spin edges", strip, OnSelection("TarvSpinEdge", "true"), MNM_SL_EDGE},
        {"remove loops, edge level", rows, OnSelection("TarvRemoveLoop", "false"), MNM_SL_EDGE},
        {"remove loops, vertex level", rows, OnSelection("TarvRemoveLoop", "false"), MNM_SL_VERTEX},
        {"remove loops, face level", rows, OnSelection("TarvRemoveLoop", "false"), MNM_SL_FACE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PathCase c = Setup(k.mesh);
        SetLevel(c, k.level);
        const MeshState before = MeshState::Of(*c.mesh);
        Run("undo on (" + k.text + ")");
        // Without this check an edit that did nothing would pass the undo check too.
        EXPECT_FALSE(MeshState::Of(*c.mesh) == before);
        Run("max undo");
        // MeshState covers counts, positions, corner lists and the three selections. The selection
        // level is not part of it.
        EXPECT_TRUE(MeshState::Of(*c.mesh) == before);
        EXPECT_MESH_VALID(*c.mesh);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ConnectEdits, AllPaths, PathTestName);

}  // namespace
