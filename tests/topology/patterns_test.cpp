// The topology-pattern tools through their script functions on both paths: results against
// the reference choice removed by the host, the edge cases of each tool, a valid mesh after
// every tool and undo back to the exact mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "frame/topology_ops.h"
#include "host/poly/poly_ops.h"
#include "platform/mesh_levels.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"
#include "topology/topology_frame.h"
#include "topology_reference.h"

namespace tarvex::testing {
namespace {

namespace ref = reference;
using fixtures::GridVert;

// A grid whose heights vary smoothly, so that relaxing moves every inner vertex and no two
// vertices share a position.
MNMesh NoisyGrid(int n) {
    MNMesh m = fixtures::MakeGrid(n, n);
    for (int v = 0; v < m.numv; ++v)
        m.P(v).z = 0.3f * std::sin(1.7f * m.P(v).x + 0.6f) * std::cos(1.1f * m.P(v).y);
    return m;
}

// What undo must bring back: positions, corner lists and the three selections.
struct MeshState {
    std::vector<Point3> positions;
    std::vector<std::vector<int>> corners;
    std::vector<int> vertSel, edgeSel, faceSel;
    bool operator==(const MeshState&) const = default;
};

MeshState StateOf(const MNMesh& m) {
    MeshState s;
    for (int v = 0; v < m.numv; ++v) s.positions.push_back(m.P(v));
    for (int f = 0; f < m.numf; ++f)
        s.corners.emplace_back(m.f[size_t(f)].vtx.begin(), m.f[size_t(f)].vtx.end());
    s.vertSel = Selected(m, 1);
    s.edgeSel = Selected(m, 2);
    s.faceSel = Selected(m, 3);
    return s;
}

bool SameShape(const MNMesh& a, const MNMesh& b) {
    MeshState x = StateOf(a), y = StateOf(b);
    return x.positions == y.positions && x.corners == y.corners;
}

bool HadPosition(const MNMesh& before, const Point3& p) {
    for (int u = 0; u < before.numv; ++u)
        if (before.P(u) == p) return true;
    return false;
}

void SelectAt(MNMesh& m, int level, std::initializer_list<int> items) {
    m.selLevel = level;
    SelectElements(m, level, Bits(LevelCount(m, level), items));
}

class TopologyTools : public BothPathsTest {
  protected:
    TopologyTools() { Engine(); }  // the Editable Poly path runs script commands
    // The modifier shows its own sub-object level on its output: set it to the mesh's.
    PathCase Setup(MNMesh mesh) {
        const int level = mesh.selLevel;
        PathCase c = BothPathsTest::Setup(std::move(mesh));
        if (c.OnModifier()) c.mod->SetEPolySelLevel(host::EPolyLevelOfMeshLevel(level));
        return c;
    }
    static Value Ok() { return Value::Ok(); }
    static Value Flag(bool b) { return Value::Bool(b); }
};

// ---- every tool -----------------------------------------------------------------------------

struct ToolCall {
    const char* name;
    std::function<std::vector<Value>(const PathCase&)> args;
};

std::vector<ToolCall> EveryTool(bool selectedOnly) {
    auto plain = [selectedOnly](const char* name) {
        return ToolCall{name, [selectedOnly](const PathCase& c) {
                            return c.Args({Value::Bool(selectedOnly)});
                        }};
    };
    return {
        plain("TarvTopoBrick"),
        plain("TarvTopoBrick2"),
        plain("TarvTopoBrick3"),
        plain("TarvTopoRemVerts"),
        {"TarvTopoBrickTile", [](const PathCase& c) { return c.Args({}); }},
        {"TarvTopoHive", [](const PathCase& c) { return c.Args({}); }},
        plain("TarvTopoStar"),
        plain("TarvTopoCross"),
        plain("TarvTopoPlanks1"),
        plain("TarvTopoPlanks2"),
        plain("TarvTopoPlanks3"),
        plain("TarvTopoPlanks4"),
        plain("TarvTopoChaos"),
        {"TarvTopoTatter",
         [selectedOnly](const PathCase& c) {
             return c.Args({Value::Bool(selectedOnly), Value::Integer(2), Value::Integer(3),
                            Value::Integer(1)});
         }},
        plain("TarvTopoSkin"),
        plain("TarvTopoHoles"),
        plain("TarvTopoTwos"),
        plain("TarvTopoEdgeDir"),
        {"TarvTopoSimplify",
         [selectedOnly](const PathCase& c) {
             return c.Args({Value::Bool(selectedOnly), Value::True()});
         }},
        {"TarvTopoRelax",
         [](const PathCase& c) {
             return std::vector<Value>{NodeArg(c.node), Value::Integer(3), c.UseModifierArg()};
         }},
    };
}

// One edge selected at edge level (BrickTile and Hive start from it) and some vertices (for
// TarvTopoRelax) on a 9 x 9 grid.
MNMesh ToolMesh() {
    MNMesh m = NoisyGrid(9);
    SelectElements(m, MNM_SL_VERTEX,
                   Bits(m.numv, {GridVert(9, 3, 3), GridVert(9, 4, 3), GridVert(9, 0, 2)}));
    SelectAt(m, MNM_SL_EDGE, {m.FindEdgeFromVertToVert(GridVert(9, 4, 4), GridVert(9, 4, 5))});
    return m;
}

TEST_P(TopologyTools, EveryToolLeavesAValidMeshAndUndoesExactly) {
    for (const ToolCall& tool : EveryTool(false)) {
        SCOPED_TRACE(tool.name);
        PathCase c = Setup(ToolMesh());
        const MeshState before = StateOf(*c.mesh);
        Value result;
        Undoable(tool.name, [&] { result = Call(tool.name, tool.args(c)); });
        EXPECT_EQ(result, Ok());
        EXPECT_MESH_VALID(*c.mesh);
        EXPECT_FALSE(Hold().Suspended());
        EXPECT_NE(StateOf(*c.mesh), before) << "the tool changed nothing";
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(StateOf(*c.mesh), before);
    }
}

TEST_P(TopologyTools, RunsAgainAndAgainOnItsOwnResults) {
    // A tool's output (n-gons, triangles, two-edge corners) is the next tool's input.
    PathCase c = Setup(ToolMesh());
    for (const ToolCall& tool : EveryTool(false)) {
        SCOPED_TRACE(tool.name);
        Call(tool.name, tool.args(c));
        ASSERT_MESH_VALID(*c.mesh);
        for (int v = 0; v < c.mesh->numv; ++v)
            ASSERT_TRUE(IsFinite(c.mesh->P(v))) << "vertex " << v;
    }
}

// ---- the same result as the reference choice removed by the host ---------------------------

struct RemovalCase {
    const char* name;
    // The reference's edges to remove from `m` with the tool's random sequence.
    std::function<BitArray(const MNMesh& m, Random& random)> choose;
    // The vertices to clean up afterwards (none for the tools without clean-up).
    std::function<BitArray(const MNMesh& m, const BitArray& removed)> watch;
};

BitArray Draw(Random& random, int n) {
    BitArray drawn(n);
    for (int k = 0; k < n; ++k) drawn.Set(random.rand() % n);
    return drawn;
}

// Removes `edges` from `m` and then the vertices of `watch` left with two edges, finding them
// again by their positions (unique on a noisy grid).
void RemoveAndCleanUp(MNMesh& m, const BitArray& edges, const BitArray& watch) {
    std::vector<Point3> watched;
    for (int v : watch.SetBits()) watched.push_back(m.P(v));
    host::poly::RemoveEdges(m, edges);
    BitArray twoEdged(m.numv);
    for (int v = 0; v < m.numv; ++v)
        if (m.vedg[size_t(v)].size() == 2 &&
            std::find(watched.begin(), watched.end(), m.P(v)) != watched.end())
            twoEdged.Set(v);
    if (twoEdged.AnyBitSet()) host::poly::RemoveVertices(m, twoEdged);
}

TEST_P(TopologyTools, RemoveWhatTheReferenceChooses) {
    auto none = [](const MNMesh& m, const BitArray&) { return BitArray(m.numv); };
    auto ends = [](const MNMesh& m, const BitArray& t) { return EdgesToVertices(m, t); };
    auto innerEnds = [](const MNMesh& m, const BitArray& t) {
        return EdgesToVertices(m, t - BorderEdges(m));
    };
    auto allFaces = [](const MNMesh& m) { return BitArray(m.numf, true); };
    auto allEdges = [](const MNMesh& m) { return BitArray(m.nume, true); };
    const std::vector<RemovalCase> cases = {
        {"TarvTopoBrick", [](const MNMesh& m, Random& r) { return ref::Brick(m, Draw(r, m.nume)); },
         ends},
        {"TarvTopoBrick2",
         [](const MNMesh& m, Random& r) {
             return VerticesToEdges(m, ref::Brick2(m, Draw(r, m.numv)));
         },
         ends},
        {"TarvTopoBrick3",
         [](const MNMesh& m, Random& r) { return ref::Brick3(m, Draw(r, m.nume)); }, none},
        {"TarvTopoCross", [&](const MNMesh& m, Random& r) { return ref::Cross(m, allFaces(m), r); },
         none},
        {"TarvTopoPlanks1",
         [&](const MNMesh& m, Random& r) { return ref::Planks1(m, allEdges(m), r); }, innerEnds},
        {"TarvTopoPlanks2",
         [&](const MNMesh& m, Random& r) { return ref::Planks2(m, allEdges(m), r); }, none},
        {"TarvTopoPlanks3",
         [&](const MNMesh& m, Random& r) { return ref::Planks3(m, allFaces(m), r); }, none},
        {"TarvTopoPlanks4",
         [&](const MNMesh& m, Random& r) { return ref::Planks4(m, allEdges(m), r); }, innerEnds},
        {"TarvTopoTwos",
         [](const MNMesh& m, Random& r) {
             return ref::Pairs(m, BitArray(m.nume, true) - BorderEdges(m), r);
         },
         ends},
    };
    for (const RemovalCase& rc : cases)
        for (std::uint64_t seed : {3u, 40u}) {
            SCOPED_TRACE(std::string(rc.name) + ", seed " + std::to_string(seed));
            const MNMesh original = NoisyGrid(10);
            MNMesh expected = original;
            Random random(seed);
            const BitArray chosen = rc.choose(expected, random);
            ASSERT_TRUE(chosen.AnyBitSet());
            RemoveAndCleanUp(expected, chosen, rc.watch(expected, chosen));

            PathCase c = Setup(original);
            SetRandomSeedSequence(seed);
            EXPECT_EQ(Call(rc.name, c.Args({Value::False()})), Ok());
            EXPECT_TRUE(SameShape(*c.mesh, expected))
                << c.mesh->numf << " faces, expected " << expected.numf;
        }
}

// ---- the frame's edge cases -----------------------------------------------------------------

TEST_P(TopologyTools, RemovalKeepsTrackOfTheVerticesItWatches) {
    // On a 3 x 2 grid: the centre vertex (1, 1) loses all four edges and goes, so the watched
    // vertices after it close up by one; the border vertex (0, 1) is given all three of its
    // edges, but its two border edges cannot go, so it stays.
    const int n = 3;
    auto v = [&](int i, int j) { return GridVert(n, i, j); };
    const MNMesh m = fixtures::MakeGrid(n, 2);
    PathCase c = Setup(m);
    TargetMesh t;
    t.mesh = c.mesh;
    t.useModifier = c.OnModifier();
    t.mod = c.mod;
    t.poly = c.OnModifier() ? nullptr : c.poly;
    t.node = c.OnModifier() ? nullptr : c.node;
    BitArray edges(m.nume);
    for (int other : {v(0, 1), v(2, 1), v(1, 0), v(1, 2)})
        edges.Set(m.FindEdgeFromVertToVert(v(1, 1), other));
    for (int other : {v(0, 0), v(0, 2)}) edges.Set(m.FindEdgeFromVertToVert(v(0, 1), other));
    const Point3 atRight = m.P(v(2, 1)), atLeft = m.P(v(0, 1));
    const BitArray kept =
        topology::RemoveEdgesTracking(t, edges, Bits(m.numv, {v(0, 1), v(1, 1), v(2, 1)}));
    ASSERT_EQ(c.mesh->numv, m.numv - 1);
    ASSERT_EQ(kept.NumberSet(), 2);
    EXPECT_EQ(c.mesh->P(kept.FirstSet()), atLeft);
    EXPECT_EQ(c.mesh->P(kept.LastSet()), atRight);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(TopologyTools, BrickToolsChangeNothingAtObjectLevelWithSelectedOnly) {
    for (const char* name : {"TarvTopoBrick", "TarvTopoBrick2", "TarvTopoBrick3",
                             "TarvTopoRemVerts", "TarvTopoHoles"}) {
        SCOPED_TRACE(name);
        MNMesh m = NoisyGrid(6);
        m.selLevel = MNM_SL_OBJECT;
        PathCase c = Setup(std::move(m));
        const MeshState before = StateOf(*c.mesh);
        EXPECT_EQ(Call(name, c.Args({Value::True()})), Ok());
        EXPECT_EQ(StateOf(*c.mesh), before);
    }
}

TEST_P(TopologyTools, PatternToolsTakeTheWholeMeshAtObjectLevel) {
    for (const char* name :
         {"TarvTopoStar", "TarvTopoCross", "TarvTopoPlanks1", "TarvTopoPlanks2", "TarvTopoPlanks3",
          "TarvTopoPlanks4", "TarvTopoTwos", "TarvTopoSkin", "TarvTopoChaos", "TarvTopoEdgeDir"}) {
        SCOPED_TRACE(name);
        MNMesh m = NoisyGrid(6);
        m.selLevel = MNM_SL_OBJECT;
        PathCase c = Setup(std::move(m));
        EXPECT_EQ(Call(name, c.Args({Value::True()})), Ok());
        EXPECT_NE(c.mesh->numf, 36);
    }
}

TEST_P(TopologyTools, BrickNeedsSevenEdgesAroundTheEdge) {
    // Triangles only: no pair of faces has seven edges.
    PathCase fan = Setup(fixtures::MakeTriangleFan(6));
    Call("TarvTopoBrick", fan.Args({Value::False()}));
    EXPECT_EQ(fan.mesh->numf, 6);
    // A triangle beside a pentagon has seven: their shared edge is the only candidate.
    MNMesh pair =
        MNMesh::FromPolygons({{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {0, 2, 0}, {-1, 1, 0}},
                             {{0, 1, 3, 4, 5}, {1, 2, 3}});
    PathCase c = Setup(std::move(pair));
    for (int attempt = 0; attempt < 8 && c.mesh->numf == 2; ++attempt)
        Call("TarvTopoBrick", c.Args({Value::False()}));
    EXPECT_EQ(c.mesh->numf, 1) << "the shared edge is drawn within a few calls";
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(TopologyTools, BrickBlocksNeedASelectionThatSurvivesAShrink) {
    MNMesh m = NoisyGrid(6);
    SelectAt(m, MNM_SL_VERTEX, {GridVert(6, 3, 3)});
    PathCase one = Setup(std::move(m));
    Call("TarvTopoBrick2", one.Args({Value::True()}));
    EXPECT_EQ(one.mesh->numf, 36);

    // Without a selection the blocks merge four quads each and their centres go.
    PathCase all = Setup(NoisyGrid(6));
    Call("TarvTopoBrick2", all.Args({Value::False()}));
    EXPECT_MESH_VALID(*all.mesh);
    const int blocks = (36 - all.mesh->numf) / 3;
    EXPECT_GT(blocks, 0);
    EXPECT_LE(all.mesh->numv, 49 - blocks) << "the centre vertex of every block is deleted";
    for (int v = 0; v < all.mesh->numv; ++v) EXPECT_GT(all.mesh->Valence(v), 0);
}

TEST_P(TopologyTools, BrickTileNeedsOneSelectedEdgeWithALoopNeighbour) {
    struct Case {
        const char* what;
        int level;
        std::vector<std::pair<int, int>> edges;  // grid vertex pairs
    };
    const int n = 6;
    auto v = [&](int i, int j) { return GridVert(n, i, j); };
    const std::vector<Case> cases = {
        {"two edges", MNM_SL_EDGE, {{v(2, 2), v(2, 3)}, {v(3, 2), v(3, 3)}}},
        {"face level", MNM_SL_FACE, {{v(2, 2), v(2, 3)}}},
        {"no edge", MNM_SL_EDGE, {}},
    };
    for (const char* name : {"TarvTopoBrickTile", "TarvTopoHive"})
        for (const Case& cs : cases) {
            SCOPED_TRACE(std::string(name) + ", " + cs.what);
            MNMesh m = NoisyGrid(n);
            BitArray sel(m.nume);
            for (auto [a, b] : cs.edges) sel.Set(m.FindEdgeFromVertToVert(a, b));
            m.EdgeSelect(sel);
            m.selLevel = cs.level;
            PathCase c = Setup(std::move(m));
            const MeshState before = StateOf(*c.mesh);
            EXPECT_EQ(Call(name, c.Args({})), Value::Undefined());
            EXPECT_EQ(StateOf(*c.mesh), before);
        }
    // A lone quad: the seed's ends have two edges, so its loop stops at once.
    MNMesh quad = fixtures::MakeGrid(1, 1);
    SelectAt(quad, MNM_SL_EDGE, {0});
    PathCase c = Setup(std::move(quad));
    EXPECT_EQ(Call("TarvTopoBrickTile", c.Args({})), Value::Undefined());
    EXPECT_EQ(c.mesh->numf, 1);
}

TEST_P(TopologyTools, BrickTileLaysStaggeredCoursesAndHiveRelaxesThemIntoCells) {
    const int n = 8;
    auto seeded = [&] {
        MNMesh m = NoisyGrid(n);
        SelectAt(m, MNM_SL_EDGE, {m.FindEdgeFromVertToVert(GridVert(n, 3, 3), GridVert(n, 3, 4))});
        return m;
    };
    PathCase tile = Setup(seeded());
    EXPECT_EQ(Call("TarvTopoBrickTile", tile.Args({})), Ok());
    EXPECT_MESH_VALID(*tile.mesh);
    EXPECT_EQ(Selected(*tile.mesh, 2), std::vector<int>{}) << "the edge selection is cleared";
    // Every row of eight faces becomes four bricks of two (courses staggered, so a row
    // starting with a brick boundary at the border ends with a lone face at the other side).
    EXPECT_LT(tile.mesh->numf, n * n);
    EXPECT_GE(tile.mesh->numf, n * n / 2);
    int sixCorners = 0;
    for (int f = 0; f < tile.mesh->numf; ++f) sixCorners += tile.mesh->f[size_t(f)].deg == 6;
    EXPECT_GT(sixCorners, 0) << "bricks keep the middle vertices of their long sides";
    const MNMesh tiled = *tile.mesh;

    PathCase hive = Setup(seeded());
    EXPECT_EQ(Call("TarvTopoHive", hive.Args({})), Ok());
    EXPECT_EQ(hive.mesh->numf, tiled.numf);
    const BitArray border = EdgesToVertices(*hive.mesh, BorderEdges(*hive.mesh));
    int moved = 0;
    for (int v = 0; v < hive.mesh->numv; ++v) {
        if (border[v]) {
            EXPECT_EQ(hive.mesh->P(v), tiled.P(v)) << "border vertex " << v;
        } else {
            moved += hive.mesh->P(v) != tiled.P(v);
        }
    }
    EXPECT_EQ(moved, hive.mesh->numv - border.NumberSet()) << "every inner vertex is relaxed";
}

TEST_P(TopologyTools, CrossOnOneSelectedFaceMergesItWithItsNeighbours) {
    MNMesh m = NoisyGrid(5);
    SelectAt(m, MNM_SL_FACE, {fixtures::GridFace(5, 2, 2)});
    PathCase c = Setup(std::move(m));
    EXPECT_EQ(Call("TarvTopoCross", c.Args({Value::True()})), Ok());
    EXPECT_EQ(c.mesh->numf, 25 - 4);
    EXPECT_MESH_VALID(*c.mesh);
}

TEST_P(TopologyTools, StarRelaxesOnlyTheInnerVerticesOfTheMergedFaces) {
    MNMesh m = NoisyGrid(7);
    SelectAt(m, MNM_SL_FACE, {fixtures::GridFace(7, 3, 3)});
    PathCase c = Setup(std::move(m));
    const MNMesh before = *c.mesh;
    EXPECT_EQ(Call("TarvTopoStar", c.Args({Value::True()})), Ok());
    // Only the face's own edges are edges of the candidates: five faces merge into one,
    // which stays selected.
    EXPECT_EQ(c.mesh->numf, 49 - 4);
    ASSERT_EQ(Selected(*c.mesh, 3).size(), 1u);
    const int star = Selected(*c.mesh, 3)[0];
    const BitArray corners = FaceVertices(*c.mesh, star);
    for (int v = 0; v < c.mesh->numv; ++v) {
        if (!corners[v]) {
            EXPECT_TRUE(HadPosition(before, c.mesh->P(v)))
                << "vertex " << v << " is not on the merged face";
        }
    }
    int moved = 0;
    for (int v : corners.SetBits()) moved += !HadPosition(before, c.mesh->P(v));
    EXPECT_EQ(moved, corners.NumberSet())
        << "every corner of the merged face is inside the grid and moves";
}

TEST_P(TopologyTools, HolesNeedFourteenVertices) {
    PathCase small = Setup(fixtures::MakeGrid(2, 2));  // 9 vertices
    const MeshState before = StateOf(*small.mesh);
    EXPECT_EQ(Call("TarvTopoHoles", small.Args({Value::False()})), Ok());
    EXPECT_EQ(StateOf(*small.mesh).corners, before.corners);
}

TEST_P(TopologyTools, SimplifyLeavesTheEdgesOfItsLastMergeAlone) {
    // Two calls with the same random sequence draw the same vertices; the second must not
    // remove the edges numbered like those of the faces the first one merged.
    const MNMesh original = NoisyGrid(12);
    SetRandomSeedSequence(17);
    Random first(17);
    BitArray centres(original.numv);
    for (int k = 0; double(k) < double(original.numv) * 0.07142857142857142; ++k)
        centres.Set(first.rand() % original.numv);
    const BitArray firstSpokes = VerticesToEdges(original, centres);
    MNMesh expected = original;
    SelectElements(expected, MNM_SL_FACE,
                   VerticesToFaces(expected, EdgesToVertices(expected, firstSpokes)));
    host::poly::RemoveEdges(expected, firstSpokes);
    const BitArray merged = FacesToEdges(expected, SelectedElements(expected, MNM_SL_FACE));

    PathCase c = Setup(original);
    Call("TarvTopoSimplify", c.Args({Value::False(), Value::False()}));
    EXPECT_TRUE(SameShape(*c.mesh, expected));
    EXPECT_EQ(Selected(*c.mesh, 3), std::vector<int>{}) << "the face selection is emptied";

    SetRandomSeedSequence(17);
    Random second(17);
    BitArray again(expected.numv);
    for (int k = 0; double(k) < double(expected.numv) * 0.07142857142857142; ++k)
        again.Set(second.rand() % expected.numv);
    const BitArray secondSpokes = VerticesToEdges(expected, again) - merged;
    ASSERT_TRUE(VerticesToEdges(expected, again).Intersects(merged)) << "the case shows the rule";
    host::poly::RemoveEdges(expected, secondSpokes);
    Call("TarvTopoSimplify", c.Args({Value::False(), Value::False()}));
    EXPECT_TRUE(SameShape(*c.mesh, expected));
}

TEST_P(TopologyTools, TatterWithoutSmoothnessMovesNoVertex) {
    PathCase c = Setup(NoisyGrid(8));
    const MNMesh before = *c.mesh;
    Call("TarvTopoTatter",
         c.Args({Value::False(), Value::Integer(2), Value::Integer(2), Value::Integer(0)}));
    EXPECT_LT(c.mesh->numf, before.numf);
    for (int v = 0; v < c.mesh->numv; ++v)
        EXPECT_TRUE(HadPosition(before, c.mesh->P(v))) << "vertex " << v << " moved";
}

TEST_P(TopologyTools, RelaxMovesOnlySelectedInnerVertices) {
    MNMesh m = NoisyGrid(5);
    PathCase none = Setup(m);
    const int refreshes = none.RefreshSignals();
    EXPECT_EQ(Call("TarvTopoRelax", {NodeArg(none.node), Value::Integer(5), none.UseModifierArg()}),
              Ok());
    EXPECT_EQ(StateOf(*none.mesh), StateOf(m));
    if (!none.OnModifier()) {
        EXPECT_GT(none.RefreshSignals(), refreshes) << "still refreshes";
    }

    SelectElements(m, MNM_SL_VERTEX, Bits(m.numv, {GridVert(5, 2, 2), GridVert(5, 0, 2)}));
    PathCase c = Setup(m);
    Call("TarvTopoRelax", {NodeArg(c.node), Value::Integer(2), c.UseModifierArg()});
    EXPECT_NE(c.mesh->P(GridVert(5, 2, 2)), m.P(GridVert(5, 2, 2)));
    EXPECT_EQ(c.mesh->P(GridVert(5, 0, 2)), m.P(GridVert(5, 0, 2))) << "a border vertex stays";
}

TEST_P(TopologyTools, EdgeDirectionTurnsTheFlowAndKeepsTheModifierLevel) {
    MNMesh m = NoisyGrid(4);
    m.selLevel = MNM_SL_EDGE;
    PathCase c = Setup(std::move(m));
    EXPECT_EQ(Call("TarvTopoEdgeDir", c.Args({Value::False()})), Ok());
    // 16 quads, each split into four triangles, and every inner old edge gone: the 24 inner
    // edges each leave a quad of two triangles, the 16 border triangles stay.
    EXPECT_EQ(c.mesh->numf, 64 - 24);
    EXPECT_MESH_VALID(*c.mesh);
    if (c.OnModifier()) {
        EXPECT_EQ(c.mod->GetEPolySelLevel(), EP_SL_EDGE);
    }
}

// Found by the property fuzzer: corners beyond half the float range, whose plain sums overflow
// in the relaxation and in the face centres the tessellation adds.
TEST_P(TopologyTools, FarOutCornersKeepEveryPositionFinite) {
    MNMesh m = NoisyGrid(4);
    for (int v = 0; v < m.numv; ++v) m.P(v) = Point3(3e38f - float(v) * 1e37f, 3e38f, -3e38f);
    for (const char* name : {"TarvTopoChaos", "TarvTopoSkin"}) {
        SCOPED_TRACE(name);
        PathCase c = Setup(m);
        EXPECT_EQ(Call(name, c.Args({Value::False()})), Ok());
        EXPECT_MESH_VALID(*c.mesh);
        for (int v = 0; v < c.mesh->numv; ++v) EXPECT_TRUE(IsFinite(c.mesh->P(v))) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, TopologyTools, AllPaths, PathTestName);

class TopologyRelaxTarget : public HostFixture {};

TEST_F(TopologyRelaxTarget, TheModifierPathNeedsAnEditPolyModifierBeingEdited) {
    PathCase c = SetupPath(Path::Modifier, NoisyGrid(3));
    TheScene().modPanelCurrent = c.poly;  // the Editable Poly is shown, not the modifier
    EXPECT_THROW(Call("TarvTopoRelax", {NodeArg(c.node), Value::Integer(1), Value::Integer(1)}),
                 ScriptError);
}

}  // namespace
}  // namespace tarvex::testing
