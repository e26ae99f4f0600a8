// Region selection on both paths: TarvSelectFill, TarvSelectFillHole, TarvOutline,
// TarvSelectTops, TarvConvexConcave and TarvGetHardEdges; and the flood fill against its
// pass-by-pass definition.
#include <gtest/gtest.h>

#include <random>

#include "frame/topology_ops.h"
#include "random_meshes.h"
#include "selection/loop_steps.h"
#include "selection_cases.h"

namespace seltest {
namespace {

using Cases = std::vector<SelectionCase>;
using tarvex::testing::Call;
using tarvex::testing::Selected;

// The vertices (i, j) of a grid with i0 <= i <= i1 and j0 <= j <= j1, and the faces likewise.
std::vector<int> VertBlock(const Grid& g, int i0, int j0, int i1, int j1) {
    // Both corners are included, so (2, 2) to (6, 6) gives 25 vertices. Going row by row keeps the
    // indices ascending.
    std::vector<int> out;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) out.push_back(g.V(i, j));
    return out;
}
std::vector<int> FaceBlock(const Grid& g, int i0, int j0, int i1, int j1) {
    // Faces run to nx - 1 and ny - 1, one less than vertices, so the whole 7 x 7 grid is (0, 0) to
    // (6, 6).
    std::vector<int> out;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) out.push_back(g.F(i, j));
    return out;
}
// The elements of a block at Chebyshev distance exactly r from its centre (cx, cy).
std::vector<int> VertSquare(const Grid& g, int cx, int cy, int r) {
    std::vector<int> out;
    // The square has to lie inside the grid. A column of -1 would not be rejected but would come
    // out as the index of the last vertex in the row below.
    for (int v : VertBlock(g, cx - r, cy - r, cx + r, cy + r)) {
        // Undoes the row-by-row numbering with nx + 1 vertices to a row; FaceSquare below divides
        // by nx instead, as a row has one face fewer.
        const int i = v % (g.nx + 1), j = v / (g.nx + 1);
        if (std::max(std::abs(i - cx), std::abs(j - cy)) == r) out.push_back(v);
    }
    return out;
}
std::vector<int> FaceSquare(const Grid& g, int cx, int cy, int r) {
    std::vector<int> out;
    for (int f : FaceBlock(g, cx - r, cy - r, cx + r, cy + r)) {
        const int i = f % g.nx, j = f / g.nx;
        if (std::max(std::abs(i - cx), std::abs(j - cy)) == r) out.push_back(f);
    }
    return out;
}
std::vector<int> EdgesOfFaces(const Grid& g, const std::vector<int>& faces) {
    // Goes through a bit set, so an edge shared by two of the faces appears once.
    return tarvex::FacesToEdges(g.mesh, SetOf(g.mesh.numf, faces)).ToIndices();
}
std::vector<int> Without(std::vector<int> a, int gone) {
    std::erase(a, gone);
    return a;
}
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    // Neither sorts nor removes duplicates, which is enough for the starting selections it builds
    // here.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RegionSelectTest : public SelectionToolTest {};

TEST_F(RegionSelectTest, SelectFill) {
    const Grid g(8, 8);
    // The tool acts on exactly two selected elements. For the faces, the loops through F(2,2) and
    // F(5,5) enclose columns and rows 3 to 4; growing those four faces by one gives 2 to 5, the 16
    // faces expected.
    CheckAll("TarvSelectFill",
             Cases{
                 {"two vertices at opposite corners of a 4 x 4 block: its 25 vertices",
                  g.mesh,
                  1,
                  {{1, {g.V(2, 2), g.V(6, 6)}}},
                  {},
                  {1, VertBlock(g, 2, 2, 6, 6)},
                  Value::Ok()},
                 {"two faces: the faces between their face loops, grown by one",
                  g.mesh,
                  3,
                  {{3, {g.F(2, 2), g.F(5, 5)}}},
                  {},
                  {3, FaceBlock(g, 2, 2, 5, 5)}},
                 {"one selected vertex changes nothing",
                  g.mesh,
                  1,
                  {{1, {g.V(2, 2)}}},
                  {},
                  {1, {g.V(2, 2)}}},
                 {"three selected faces change nothing",
                  g.mesh,
                  3,
                  {{3, {1, 2, 3}}},
                  {},
                  {3, {1, 2, 3}}},
                 {"edge level changes nothing", g.mesh, 2, {{2, {1, 2}}}, {}, {2, {1, 2}}},
             });
}

TEST_F(RegionSelectTest, SelectFillHole) {
    const Grid g(7, 7);
    // The 16 edges around the square from V(1,1) to V(5,5), four to a side. No edge of it is
    // alone, as each meets the next at a corner or along the side.
    const std::vector<int> edgeLoop = [&] {
        std::vector<int> out;
        for (int k = 1; k < 5; ++k)
            for (int e : {g.H(k, 1), g.H(k, 5), g.Up(1, k), g.Up(5, k)}) out.push_back(e);
        return out;
    }();
    // A selected element with no selected neighbour is the seed, and the connected rest is the
    // boundary. In the last case the ring's eight faces enclose F(3,3) while the seed F(6,6) lies
    // outside, so the fill covers 48 of the 49 faces and cannot reach the enclosed one.
    CheckAll("TarvSelectFillHole",
             Cases{
                 {"faces: a ring of faces and one inside fill the ring",
                  g.mesh,
                  3,
                  {{3, Join(FaceSquare(g, 3, 3, 2), {g.F(3, 3)})}},
                  {},
                  {3, FaceBlock(g, 1, 1, 5, 5)},
                  Value::Ok()},
                 {"vertices: a square of vertices and its centre fill the square",
                  g.mesh,
                  1,
                  {{1, Join(VertSquare(g, 3, 3, 2), {g.V(3, 3)})}},
                  {},
                  {1, VertBlock(g, 1, 1, 5, 5)}},
                 {"edges: a closed loop and one edge inside fill the loop",
                  g.mesh,
                  2,
                  {{2, Join(edgeLoop, {g.H(2, 3)})}},
                  {},
                  {2, EdgesOfFaces(g, FaceBlock(g, 1, 1, 4, 4))}},
                 {"no lone element: the selection stays",
                  g.mesh,
                  3,
                  {{3, FaceSquare(g, 3, 3, 2)}},
                  {},
                  {3, FaceSquare(g, 3, 3, 2)}},
                 {"a seed outside the boundary fills all the mesh around it",
                  g.mesh,
                  3,
                  {{3, Join(FaceSquare(g, 3, 3, 1), {g.F(6, 6)})}},
                  {},
                  {3, Without(FaceBlock(g, 0, 0, 6, 6), g.F(3, 3))}},
             });
}

TEST_F(RegionSelectTest, Outline) {
    const Grid g(5, 5);
    // The argument is toEdges, and it matters at face level: the second case passes it at vertex
    // level and still expects vertices. For the single edge H(2,2), the faces on its two sides
    // form a 1 x 2 block whose rim has six edges; H(2,2) lies between them and drops out.
    CheckAll("TarvOutline",
             Cases{
                 {"vertices: the rim of a block",
                  g.mesh,
                  1,
                  {{1, VertBlock(g, 1, 1, 3, 3)}},
                  {kFalse},
                  {1, VertSquare(g, 2, 2, 1)},
                  Value::Ok()},
                 {"vertices: the block's vertices on the open border stay",
                  g.mesh,
                  1,
                  {{1, VertBlock(g, 0, 0, 2, 2)}},
                  {kTrue},
                  {1, VertSquare(g, 1, 1, 1)}},
                 {"edges: the outline of the faces beside an edge",
                  g.mesh,
                  2,
                  {{2, {g.H(2, 2)}}},
                  {kFalse},
                  {2, {g.H(2, 1), g.H(2, 3), g.Up(2, 1), g.Up(2, 2), g.Up(3, 1), g.Up(3, 2)}}},
                 {"faces: the rim of a block",
                  g.mesh,
                  3,
                  {{3, FaceBlock(g, 1, 1, 3, 3)}},
                  {kFalse},
                  {3, FaceSquare(g, 2, 2, 1)}},
                 {"faces as edges: the block's outline",
                  g.mesh,
                  3,
                  {{3, FaceBlock(g, 1, 1, 2, 2)}},
                  {kTrue},
                  {2,
                   {g.H(1, 1), g.H(2, 1), g.H(1, 3), g.H(2, 3), g.Up(1, 1), g.Up(1, 2), g.Up(3, 1),
                    g.Up(3, 2)}}},
             });
    // With toEdges the object is left at edge level, on either path.
    ForBothPaths(g.mesh, [&](PathCase& path) {
        Prepare(*path.mesh, 3, {{3, {g.F(0, 0)}}});
        // The object keeps a selection level apart from the mesh's, so it is set to faces here
        // first; otherwise the check for edge level below might pass without any switch. path.mod
        // is null on the path that works on the poly object directly.
        if (path.mod)
            path.mod->SetEPolySelLevel(EP_SL_FACE);
        else
            path.poly->SetEPolySelLevel(EP_SL_FACE);
        Call("TarvOutline", path.Args({kTrue}));
        EXPECT_EQ(path.mod ? path.mod->GetEPolySelLevel() : path.poly->GetEPolySelLevel(),
                  EP_SL_EDGE);
        EXPECT_EQ(path.mesh->selLevel, MNM_SL_EDGE);
        EXPECT_EQ(Selected(*path.mesh, 2).size(), 4u);
    });
}

TEST_F(RegionSelectTest, SelectTops) {
    // Valence 3: the five ring vertices between the spokes and the ten outer border vertices,
    // so the shrunk faces around them are all faces; the border takes the outer ring away.
    const MNMesh pole = MakePole5();
    std::vector<int> inner{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The first three cases start with nothing selected, so the result comes from the shape of the
    // mesh alone. With restrict, face 7 belongs to the outer ring and is lost, while face 2 is one
    // of the five inner faces.
    CheckAll("TarvSelectTops",
             Cases{
                 {"faces: those off the border",
                  pole,
                  3,
                  {},
                  {kFalse},
                  {3, {0, 1, 2, 3, 4}},
                  Value::Ok()},
                 {"vertices: those off the border", pole, 1, {}, {kFalse}, {1, inner}},
                 {"edges: the outline, here the border",
                  pole,
                  2,
                  {},
                  {kFalse},
                  {2, tarvex::BorderEdges(pole).ToIndices()}},
                 {"restrict keeps to the selection", pole, 3, {{3, {2, 7}}}, {kTrue}, {3, {2}}},
             });
}

// A grid with one interior vertex pushed down: a dent.
MNMesh DentedGrid(int& dent) {
    MNMesh m = fixtures::MakeGrid(4, 4);
    // The middle of the 5 x 5 vertices. Its index is handed back through the parameter so that the
    // test can name it.
    dent = fixtures::GridVert(4, 2, 2);
    m.P(dent).z = -1.0f;
    return m;
}

TEST_F(RegionSelectTest, ConvexConcave) {
    const MNMesh box = fixtures::MakeBox();
    int dent = 0;
    const MNMesh dented = DentedGrid(dent);
    std::vector<int> allEdges;
    for (int e = 0; e < box.nume; ++e) allEdges.push_back(e);
    // The arguments are the threshold and the mode. At each corner of a box face two edges lie in
    // the face and the third runs straight against its normal, a cosine of -1, so the mean over
    // the corners is -1 too. A threshold of 0.9 in mode 3 accepts that, while 1.1 lies beyond what
    // a cosine can reach.
    CheckAll("TarvConvexConcave",
             Cases{
                 {"a convex box: mode 2, threshold 0 selects every vertex",
                  box,
                  1,
                  {},
                  {F(0), I(2)},
                  {1, {0, 1, 2, 3, 4, 5, 6, 7}},
                  Value::Ok()},
                 {"mode 1, threshold 0 selects none", box, 1, {{1, {3}}}, {F(0), I(1)}, {1, {}}},
                 {"edges of the box are convex", box, 2, {}, {F(0), I(2)}, {2, allEdges}},
                 {"faces: every corner's own edge points straight in (mean -1)",
                  box,
                  3,
                  {},
                  {F(0.9f), I(3)},
                  {3, {0, 1, 2, 3, 4, 5}}},
                 {"faces: nothing below -1", box, 3, {}, {F(1.1f), I(3)}, {3, {}}},
                 {"a dent is concave", dented, 1, {}, {F(-0.1f), I(1)}, {1, {dent}}},
             });
}

TEST_F(RegionSelectTest, GetHardEdges) {
    MNMeshInput in;
    // The bits of k are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so vertex 5 is (1,
    // 0, 1).
    for (int k = 0; k < 8; ++k)
        in.verts.emplace_back(float(k & 1), float((k >> 1) & 1), float(k >> 2));
    // The corners are listed so that two sides run along their common edge in opposite directions,
    // as a consistently oriented closed mesh needs. Edge 0-1 is run from 1 to 0 by the first side
    // and from 0 to 1 by the third.
    const std::vector<std::vector<int>> sides{{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                              {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Copied while it holds just the vertices, so that the loop can give each mesh its own six
    // faces with different smoothing masks.
    MNMeshInput smooth = in;
    for (size_t k = 0; k < sides.size(); ++k) {
        // One bit per side, so no two sides share a group and all twelve edges are hard.
        in.AddFace(sides[k], 1u << k);
        smooth.AddFace(sides[k], k < 3 ? 1u : 3u);  // masks 1 and 3 share a group but differ
    }
    const MNMesh groups = MNMesh::FromInput(in), masks = MNMesh::FromInput(smooth);
    std::vector<int> all;
    for (int e = 0; e < groups.nume; ++e) all.push_back(e);
    const Grid g(2, 2);
    CheckAll(
        "TarvGetHardEdges",
        Cases{
            {"six groups: the twelve box edges, committed as edges at face level",
             groups,
             3,
             {{2, {}}},
             {kFalse},
             {2, all},
             Value::Ok()},
            {"restrict keeps to the selected edges",
             groups,
             2,
             {{2, {0, 5}}},
             {kTrue},
             {2, {0, 5}}},
            {"whole masks are compared",
             masks,
             2,
             {},
             {kFalse},
             {2,
              [&] {
                  std::vector<int> out;
                  for (int e = 0; e < masks.nume; ++e) {
                      const MNEdge& x = masks.e[size_t(e)];
                      // Faces 0 to 2 have mask 1 and faces 3 to 5 mask 3, so an edge counts when
                      // exactly one of its faces is among the first three. That holds for 8 of the
                      // 12 edges. A test for a shared group would find none, as bit 0 is set in
                      // both masks.
                      if ((x.f1 < 3) != (x.f2 < 3)) out.push_back(e);
                  }
                  return out;
              }()}},
            {"one group and open borders: no edge", g.mesh, 2, {{2, {0, 1}}}, {kFalse}, {2, {}}},
        });
}

// The flood fill walks the region once; the definition grows it pass by pass. The large
// mesh spans many of the walk's blocks, with few seeds, so that regions cross between them.
TEST_F(RegionSelectTest, FloodFillMatchesPassByPassGrowth) {
    // A mesh with the density of its random sets: one element in seedOneIn becomes a seed, and
    // barrierPercent of them form the barrier.
    struct Setup {
        MNMesh mesh;
        int seedOneIn, barrierPercent, trials;
    };
    // The small mesh has many seeds and a thick barrier, which gives many short, blocked regions.
    // The large one has 6300 grid cells and only a handful of seeds, so a region has to travel far
    // to be complete.
    const Setup setups[] = {{RandomGridMesh(8, 7, 5), 10, 30, 6},
                            {RandomGridMesh(90, 70, 5), 1500, 12, 2}};
    // One generator serves all setups, levels and trials in turn, so changing a count or the order
    // of the loops changes the sets of every later trial.
    std::mt19937 rng(9);
    for (const Setup& setup : setups)
        for (int level = 1; level <= 3; ++level)
            for (int trial = 0; trial < setup.trials; ++trial) {
                const MNMesh& mesh = setup.mesh;
                const int count = LevelCount(mesh, level);
                std::uniform_int_distribution<int> seedRoll(0, setup.seedOneIn - 1), roll(0, 99);
                BitArray seeds(count), barrier(count);
                for (int i = 0; i < count; ++i) {
                    const bool seed = seedRoll(rng) == 0;
                    if (seed) seeds.Set(i);
                    // The roll stands first so that it is drawn for every element; behind the seed
                    // test it would be skipped for some, and the later random numbers would shift.
                    if (roll(rng) < setup.barrierPercent || (trial == 0 && seed))
                        barrier.Set(i);  // trial 0: seeds on the barrier
                }
                BitArray expected = seeds;
                // Starting from -1 forces a first pass. It matters for seeds on the barrier: that
                // pass grows from them and then removes them, so their neighbours are in the
                // region and they are not.
                for (int before = -1; expected.NumberSet() != before;) {
                    before = expected.NumberSet();
                    expected = tarvex::GrowSelection(level, mesh, expected) - barrier;
                }
                SCOPED_TRACE("faces " + std::to_string(mesh.numf) + " level " +
                             std::to_string(level) + " trial " + std::to_string(trial));
                EXPECT_EQ(tarvex::FloodFill(mesh, level, seeds, barrier).ToIndices(),
                          expected.ToIndices());
            }
}

// The edge fill as defined: passes over the faces beside the region, each face once,
// handing its edges (but the barrier's) to the region.
std::vector<int> ReferenceEdgeFillHole(const MNMesh& m, const BitArray& selected) {
    BitArray seeds(m.nume);
    selected.ForEachSet([&](int e) {
        // The selected edges at either end of e, e among them, so a count of 1 means that no other
        // selected edge touches it.
        const BitArray near = tarvex::VerticesToEdges(m, tarvex::EdgeVertices(m, e)) & selected;
        if (near.NumberSet() == 1) seeds.Set(e);
    });
    // Seeds are taken out of the barrier; left in, they would be part of both the start of the
    // region and its limit.
    const BitArray barrier = selected - seeds;
    BitArray region = seeds, visited(m.numf);
    for (int before = -1; visited.NumberSet() != before;) {
        before = visited.NumberSet();
        // Taken once per pass, so a face reached through edges added during this pass waits for
        // the next one.
        const BitArray faces = tarvex::EdgesToFaces(m, region);
        faces.ForEachSet([&](int f) {
            if (visited[f] || !tarvex::FaceEdges(m, f).Intersects(region)) return;
            // Leaving out the barrier's edges is what stops the spread: the face beyond such an
            // edge is entered only if another of its edges is reached.
            region |= tarvex::FaceEdges(m, f) - barrier;
            visited.Set(f);
        });
    }
    // The barrier was kept out of the region and is joined in again here. For the closed loop in
    // SelectFillHole, 24 inner edges and the 16 of the loop make the 40 expected. Without seeds
    // the selection comes back unchanged.
    return (selected | region).ToIndices();
}

TEST_F(RegionSelectTest, EdgeFillHoleMatchesItsPasses) {
    const MNMesh start = RandomGridMesh(8, 7, 6);
    PathCase path = SetupPath(tarvex::testing::Path::EditablePoly, start);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> roll(0, 99);
    // The share of selected edges climbs from 8 to 36 percent over the trials, from mostly lone
    // edges to mostly connected ones that act as barrier.
    for (int trial = 0; trial < 8; ++trial) {
        std::vector<int> picked;
        for (int e = 0; e < path.mesh->nume; ++e)
            if (roll(rng) < 8 + 4 * trial) picked.push_back(e);
        Prepare(*path.mesh, 2, {{2, picked}});
        const std::vector<int> expected =
            ReferenceEdgeFillHole(*path.mesh, SetOf(path.mesh->nume, picked));
        Call("TarvSelectFillHole", path.Args());
        EXPECT_EQ(Selected(*path.mesh, 2), expected) << "trial " << trial;
    }
    // Across the walk's blocks: a few lone edges inside a loose fence of selected ones.
    PathCase large = SetupPath(tarvex::testing::Path::EditablePoly, RandomGridMesh(70, 50, 7));
    // Edges 5, 1002, 1999 and so on are always picked, and the edges numbered closely around them
    // are kept out of the random 6 percent, which makes it likely that they stay alone and serve
    // as seeds.
    for (int trial = 0; trial < 2; ++trial) {
        std::vector<int> picked;
        for (int e = 0; e < large.mesh->nume; ++e)
            if (e % 997 == 5 || (roll(rng) < 6 && e % 997 > 50)) picked.push_back(e);
        Prepare(*large.mesh, 2, {{2, picked}});
        const std::vector<int> expected =
            ReferenceEdgeFillHole(*large.mesh, SetOf(large.mesh->nume, picked));
        Call("TarvSelectFillHole", large.Args());
        EXPECT_EQ(Selected(*large.mesh, 2), expected) << "large trial " << trial;
        // Guards the test data itself: if the fence closed tightly around the seeds, the
        // comparison above would pass without the fill having gone anywhere.
        EXPECT_GT(expected.size(), picked.size() * 3) << "the fill reaches far";
    }
}

}  // namespace
}  // namespace seltest
