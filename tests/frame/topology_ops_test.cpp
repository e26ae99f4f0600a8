#include "frame/topology_ops.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/host.h"
#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

using namespace tarvex;

namespace {

BitArray Bits(int size, std::initializer_list<int> on) {
    BitArray b(size);
    for (int i : on) b.Set(i);
    return b;
}

int Edge(const MNMesh& m, int a, int b) {
    int e = m.FindEdgeFromVertToVert(a, b);
    EXPECT_GE(e, 0) << "no edge " << a << "-" << b;
    return e;
}

// A 3 x 3 grid with one vertex (number 16) that no face uses.
MNMesh GridWithIsolatedVertex() {
    MNMeshInput in = fixtures::GridInput(3, 3, 1.0f, false);
    in.verts.emplace_back(10.0f, 10.0f, 0.0f);
    return MNMesh::FromInput(in);
}

// A 4 x 2 grid whose two middle faces of the top row are merged into a hexagon, so the
// mesh has n-gon inner edges next to quads. Vertex numbering as the 4 x 2 grid.
MNMesh GridWithHexagon() {
    MNMeshInput in;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 4; ++i) in.verts.emplace_back(float(i), float(j), 0.0f);
    auto v = [](int i, int j) { return fixtures::GridVert(4, i, j); };
    for (int i = 0; i < 4; ++i) in.AddFace({v(i, 0), v(i + 1, 0), v(i + 1, 1), v(i, 1)});
    in.AddFace({v(0, 1), v(1, 1), v(1, 2), v(0, 2)});
    in.AddFace({v(1, 1), v(2, 1), v(3, 1), v(3, 2), v(2, 2), v(1, 2)});
    in.AddFace({v(3, 1), v(4, 1), v(4, 2), v(3, 2)});
    return MNMesh::FromInput(in);
}

}  // namespace

// ---- adjacency conversions -----------------------------------------------------------------

TEST(TopologyConversions, SetConversionsFollowTheAdjacency) {
    const MNMesh m = fixtures::MakeGrid(2, 2);  // vertices 0..8, faces 0..3
    const int e01 = Edge(m, 0, 1), e14 = Edge(m, 1, 4), e45 = Edge(m, 4, 5);

    EXPECT_EQ(EdgesToVertices(m, Bits(m.nume, {e01, e45})), Bits(9, {0, 1, 4, 5}));
    EXPECT_EQ(FacesToVertices(m, Bits(4, {3})), Bits(9, {4, 5, 7, 8}));
    EXPECT_EQ(FaceVertices(m, 0), Bits(9, {0, 1, 3, 4}));
    EXPECT_EQ(EdgeVertices(m, e14), Bits(9, {1, 4}));

    // The centre vertex has four edges and four faces.
    BitArray centreEdges = VerticesToEdges(m, Bits(9, {4}));
    EXPECT_EQ(centreEdges.GetSize(), m.nume);
    EXPECT_EQ(centreEdges.NumberSet(), 4);
    EXPECT_EQ(VertexEdges(m, 4), centreEdges);
    EXPECT_EQ(VerticesToFaces(m, Bits(9, {4})), Bits(4, {0, 1, 2, 3}));
    EXPECT_EQ(VertexFaces(m, 0), Bits(4, {0}));

    EXPECT_EQ(FacesToEdges(m, Bits(4, {0})), FaceEdges(m, 0));
    EXPECT_EQ(FaceEdges(m, 0).NumberSet(), 4);
    EXPECT_TRUE(FaceEdges(m, 0)[e14]);

    // A border edge has only f1; an inner edge both faces.
    EXPECT_EQ(EdgesToFaces(m, Bits(m.nume, {e01})), Bits(4, {0}));
    EXPECT_EQ(EdgesToFaces(m, Bits(m.nume, {e14})), Bits(4, {0, 1}));
    EXPECT_EQ(EdgeFaces(m, e14), Bits(4, {0, 1}));
}

// Sets large enough for the conversions and the grow steps to run in parallel: each result
// is the union over the set's elements of their neighbours, as one element after another
// gives it, whatever the number of threads.
TEST(TopologyConversions, LargeSetsConvertAsElementByElement) {
    const MNMesh m = fixtures::MakeGrid(250, 250);
    std::mt19937 random(5);
    auto randomSet = [&](int size) {
        BitArray set(size + 9);  // bits beyond the level name no element
        for (int i = 0; i < set.GetSize(); ++i)
            if (random() % 3 == 0) set.Set(i);
        return set;
    };
    const BitArray verts = randomSet(m.numv), edges = randomSet(m.nume), faces = randomSet(m.numf);
    ASSERT_GT(faces.NumberSet(), 1 << 14);
    auto spread = [](int size, const BitArray& from, int count, auto&& neighbours) {
        BitArray out(size);
        for (int i = 0; i < count; ++i)
            if (from[i])
                for (int j : neighbours(i)) out.Set(j);
        return out;
    };
    auto vertsOf = [&](int e) { return std::vector<int>{m.e[e].v1, m.e[e].v2}; };
    auto facesOf = [&](int e) {
        return m.e[e].f2 < 0 ? std::vector<int>{m.e[e].f1} : std::vector<int>{m.e[e].f1, m.e[e].f2};
    };
    auto list = [](const IntList& l) { return std::vector<int>(l.begin(), l.end()); };
    EXPECT_EQ(EdgesToVertices(m, edges), spread(m.numv, edges, m.nume, vertsOf));
    EXPECT_EQ(EdgesToFaces(m, edges), spread(m.numf, edges, m.nume, facesOf));
    EXPECT_EQ(FacesToVertices(m, faces),
              spread(m.numv, faces, m.numf, [&](int f) { return list(m.f[f].vtx); }));
    EXPECT_EQ(FacesToEdges(m, faces),
              spread(m.nume, faces, m.numf, [&](int f) { return list(m.f[f].edg); }));
    EXPECT_EQ(VerticesToEdges(m, verts),
              spread(m.nume, verts, m.numv, [&](int v) { return list(m.vedg[v]); }));
    EXPECT_EQ(VerticesToFaces(m, verts),
              spread(m.numf, verts, m.numv, [&](int v) { return list(m.vfac[v]); }));
    // Growing edges and faces: the set and every element touching one of its vertices.
    auto touching = [&](int size, const BitArray& from, const BitArray& ends, auto&& corners) {
        BitArray out(size);
        for (int i = 0; i < size; ++i) {
            bool in = from[i];
            for (int v : corners(i)) in = in || ends[v];
            if (in) out.Set(i);
        }
        return out;
    };
    EXPECT_EQ(GrowSelection(MNM_SL_EDGE, m, edges),
              touching(m.nume, edges, EdgesToVertices(m, edges), vertsOf));
    EXPECT_EQ(GrowSelection(MNM_SL_FACE, m, faces),
              touching(m.numf, faces, FacesToVertices(m, faces),
                       [&](int f) { return list(m.f[f].vtx); }));
}

TEST(TopologyConversions, SizesAndOutOfRangeInput) {
    const MNMesh m = fixtures::MakeGrid(2, 2);
    // Results always have the target level's size, whatever the input's size.
    EXPECT_EQ(EdgesToVertices(m, BitArray(3)).GetSize(), m.numv);
    EXPECT_EQ(FacesToEdges(m, BitArray(1000, true)).GetSize(), m.nume);
    EXPECT_EQ(FacesToEdges(m, BitArray(1000, true)), FacesToEdges(m, BitArray(4, true)));
    // A short input reads as clear beyond its size.
    EXPECT_EQ(FacesToVertices(m, Bits(1, {0})), FaceVertices(m, 0));
    // Single-element forms with an index out of range give an empty set of the right size.
    for (int bad : {-1, 4, 1 << 30}) {
        EXPECT_EQ(FaceVertices(m, bad), BitArray(m.numv)) << bad;
        EXPECT_EQ(FaceEdges(m, bad), BitArray(m.nume)) << bad;
    }
    for (int bad : {-1, 9}) {
        EXPECT_EQ(VertexEdges(m, bad), BitArray(m.nume)) << bad;
        EXPECT_EQ(VertexFaces(m, bad), BitArray(m.numf)) << bad;
    }
    EXPECT_EQ(EdgeVertices(m, m.nume), BitArray(m.numv));
    EXPECT_EQ(EdgeFaces(m, -1), BitArray(m.numf));
}

TEST(TopologyConversions, MissingVertexListsCountAsEmpty) {
    MNMesh m = fixtures::MakeGrid(2, 2);
    m.vedg.clear();
    m.vfac.clear();
    EXPECT_TRUE(VertexEdges(m, 4).IsEmpty());
    EXPECT_TRUE(VerticesToFaces(m, BitArray(9, true)).IsEmpty());
    // Every vertex then has no edges, so every vertex is covered by any edge set.
    EXPECT_EQ(ConvertSelection(2, 1, m, BitArray(m.nume)).NumberSet(), 9);
}

// ---- grow and shrink ----------------------------------------------------------------------

TEST(GrowSelection, EachLevelGrowsByOneStep) {
    const MNMesh m = fixtures::MakeGrid(3, 3);  // 16 vertices, 9 faces
    const int centreFace = fixtures::GridFace(3, 1, 1);

    // A face grows by its edge and corner neighbours: the whole 3 x 3 block.
    EXPECT_EQ(GrowSelection(3, m, Bits(9, {centreFace})), BitArray(9, true));
    // A corner face grows by the faces touching its corners.
    EXPECT_EQ(GrowSelection(3, m, Bits(9, {0})), Bits(9, {0, 1, 3, 4}));

    // A vertex grows by the vertices joined to it by an edge (not the diagonal ones).
    const int v = fixtures::GridVert(3, 1, 1);
    EXPECT_EQ(GrowSelection(1, m, Bits(16, {v})), Bits(16, {v, v - 1, v + 1, v - 4, v + 4}));

    // An edge grows by every edge sharing one of its ends.
    const int e = Edge(m, fixtures::GridVert(3, 1, 1), fixtures::GridVert(3, 2, 1));
    BitArray grown = GrowSelection(2, m, Bits(m.nume, {e}));
    EXPECT_EQ(grown.NumberSet(), 7);
    EXPECT_EQ(EdgesToVertices(m, grown).NumberSet(), 8);

    // Other levels leave the set as it is.
    const BitArray some = Bits(9, {2, 5});
    EXPECT_EQ(GrowSelection(0, m, some), some);
    EXPECT_EQ(GrowSelection(4, m, some), some);
    EXPECT_EQ(ShrinkSelection(-1, m, some), some);
}

TEST(ShrinkSelection, RemovesTheRimAtEachLevel) {
    const MNMesh grid = fixtures::MakeGrid(4, 4);  // 25 vertices, 16 faces
    // Every vertex of a closed mesh has only selected neighbours: nothing changes.
    const MNMesh box = fixtures::MakeBox();
    EXPECT_EQ(ShrinkSelection(1, box, BitArray(8, true)), BitArray(8, true));
    EXPECT_EQ(ShrinkSelection(3, box, BitArray(6, true)), BitArray(6, true));

    // A patch of 3 x 3 vertices loses its rim, keeping its centre.
    BitArray patch(25);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) patch.Set(fixtures::GridVert(4, i, j));
    EXPECT_EQ(ShrinkSelection(1, grid, patch), Bits(25, {fixtures::GridVert(4, 2, 2)}));
    // With every vertex selected no edge crosses the rim.
    EXPECT_EQ(ShrinkSelection(1, grid, BitArray(25, true)), BitArray(25, true));

    // Faces: a 3 x 3 block in the corner keeps the faces with no corner on an outside face.
    BitArray block(16);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) block.Set(fixtures::GridFace(4, i, j));
    EXPECT_EQ(ShrinkSelection(3, grid, block), Bits(16, {0, 1, 4, 5}));

    // Edges: all edges stay all; the edges around the patch keep those whose ends touch no
    // unselected edge, which are the edges inside the patch.
    EXPECT_EQ(ShrinkSelection(2, grid, BitArray(grid.nume, true)), BitArray(grid.nume, true));
    EXPECT_EQ(ShrinkSelection(2, grid, VerticesToEdges(grid, patch)),
              ConvertSelection(1, 2, grid, patch));
    // Away from the mesh border, growing then shrinking a face gives it back.
    const MNMesh big = fixtures::MakeGrid(5, 5);
    const int centre = fixtures::GridFace(5, 2, 2);
    EXPECT_EQ(ShrinkSelection(3, big, GrowSelection(3, big, Bits(25, {centre}))),
              Bits(25, {centre}));
}

// On a mesh large enough for the passes to run in parallel, the face shrink and the border
// edges are those of the plain loops over every element.
TEST(ShrinkSelection, LargeFaceSetsAndBordersMatchThePlainLoops) {
    const MNMesh grid = fixtures::MakeGrid(190, 180, 1.0f, false);
    std::mt19937 rng(3);
    for (int percent : {97, 60}) {
        std::uniform_int_distribution<int> roll(0, 99);
        BitArray faces(grid.numf);
        for (int f = 0; f < grid.numf; ++f)
            if (roll(rng) < percent) faces.Set(f);
        BitArray outside(grid.numv), expected = faces;
        for (int f = 0; f < grid.numf; ++f)
            if (!faces[f])
                for (int v : grid.f[size_t(f)].vtx) outside.Set(v);
        for (int f = 0; f < grid.numf; ++f)
            for (int v : grid.f[size_t(f)].vtx)
                if (outside[v]) expected.Clear(f);
        EXPECT_EQ(ShrinkSelection(3, grid, faces).ToIndices(), expected.ToIndices()) << percent;
    }
    BitArray border(grid.nume);
    for (int e = 0; e < grid.nume; ++e)
        if (grid.e[size_t(e)].f2 < 0) border.Set(e);
    EXPECT_EQ(BorderEdges(grid).ToIndices(), border.ToIndices());
}

TEST(GrowShrink, ResultHasTheLevelSizeWhateverTheInput) {
    const MNMesh m = fixtures::MakeGrid(3, 3);
    // A set shorter than the level is read as clear beyond its size and still grows.
    BitArray shortSet = Bits(1, {0});
    BitArray grown = GrowSelection(3, m, shortSet);
    EXPECT_EQ(grown.GetSize(), 9);
    EXPECT_EQ(grown, Bits(9, {0, 1, 3, 4}));
    EXPECT_EQ(ShrinkSelection(1, m, Bits(100, {0, 99})).GetSize(), 16);
}

// ---- convert ---------------------------------------------------------------------------------

TEST(ConvertSelection, IncludesElementsFullyCoveredByTheSet) {
    const MNMesh m = fixtures::MakeGrid(2, 1);  // vertices 0..5, faces 0 (0,1,4,3) and 1
    const int e14 = Edge(m, 1, 4);
    BitArray face0Verts = Bits(6, {0, 1, 3, 4});

    // 1 -> 2 and 1 -> 3: both ends / all corners in the set.
    EXPECT_EQ(ConvertSelection(1, 2, m, face0Verts), FaceEdges(m, 0));
    EXPECT_EQ(ConvertSelection(1, 3, m, face0Verts), Bits(2, {0}));
    // 2 -> 3: all edges of the face; 2 -> 1: all edges of the vertex.
    EXPECT_EQ(ConvertSelection(2, 3, m, FaceEdges(m, 0)), Bits(2, {0}));
    EXPECT_EQ(ConvertSelection(2, 1, m, FaceEdges(m, 0)), Bits(6, {0, 3}));
    // 3 -> 1: all faces of the vertex; 3 -> 2: both faces, so only the shared edge.
    EXPECT_EQ(ConvertSelection(3, 1, m, Bits(2, {0})), Bits(6, {0, 3}));
    EXPECT_EQ(ConvertSelection(3, 2, m, BitArray(2, true)), Bits(m.nume, {e14}));
}

TEST(ConvertSelection, EdgeCases) {
    const MNMesh m = GridWithIsolatedVertex();  // vertex 16 has no edges or faces
    // An empty edge or face set still selects the vertex without edges or faces.
    EXPECT_EQ(ConvertSelection(2, 1, m, BitArray(m.nume)), Bits(17, {16}));
    EXPECT_EQ(ConvertSelection(3, 1, m, BitArray(m.numf)), Bits(17, {16}));
    // An open-border edge is never selected from faces, even when its one face is.
    const MNMesh strip = fixtures::MakeQuadStrip(1);
    EXPECT_TRUE(ConvertSelection(3, 2, strip, BitArray(1, true)).IsEmpty());
    EXPECT_EQ(ConvertSelection(3, 2, strip, BitArray(1, true)).GetSize(), strip.nume);
    // Equal or unknown levels give an empty set of size 0.
    for (auto [from, to] : {std::pair{1, 1}, {2, 2}, {0, 2}, {1, 4}, {-3, 3}})
        EXPECT_EQ(ConvertSelection(from, to, m, BitArray(17, true)).GetSize(), 0) << from << to;
}

// ---- borders and max index ----------------------------------------------------------------

TEST(BorderEdges, OpenEdgesOnlyAndNeverDead) {
    EXPECT_TRUE(BorderEdges(fixtures::MakeBox()).IsEmpty());
    MNMesh grid = fixtures::MakeGrid(2, 2);
    BitArray border = BorderEdges(grid);
    EXPECT_EQ(border.NumberSet(), 8);
    EXPECT_FALSE(border[Edge(grid, 1, 4)]);
    const int e01 = Edge(grid, 0, 1);
    grid.E(e01)->SetFlag(MN_DEAD);
    EXPECT_FALSE(BorderEdges(grid)[e01]);
    EXPECT_EQ(BorderEdges(grid).NumberSet(), 7);
}

TEST(MaxIndex, FirstStrictMaximumAboveTheFloor) {
    struct Case {
        std::vector<float> values;
        int expected;
    };
    const Case cases[] = {
        {{1.0f, 3.0f, 3.0f}, 1},
        {{}, 0},
        {{-200000.0f, -300000.0f}, 0},
        {{-100000.0f, -100000.0f}, 0},
        {{-200000.0f, -99999.0f}, 1},
        {{5.0f}, 0},
        {{0.0f, -1.0f, 7.0f, 7.5f, 2.0f}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(MaxIndex(Tab<float>(c.values)), c.expected);
}

// ---- extended loops --------------------------------------------------------------------------

namespace {

// The fixed point of ExtendedEdgeLoop computed pass by pass, as a reference.
BitArray ExtendedLoopByPasses(const MNMesh& m, const BitArray& given) {
    auto qualifies = [&](int e) {
        const MNEdge& edge = m.e[size_t(e)];
        return edge.f2 >= 0 && (m.f[size_t(edge.f1)].deg > 4 || m.f[size_t(edge.f2)].deg > 4);
    };
    BitArray loop = given;
    m.SelectEdgeLoop(loop);
    BitArray found(m.nume);
    for (int e = 0; e < m.nume; ++e)
        if (given[e] && qualifies(e)) found.Set(e);
    BitArray frontier = found;
    while (!frontier.IsEmpty()) {
        BitArray around = VerticesToEdges(m, EdgesToVertices(m, frontier));
        BitArray candidates(m.nume);
        for (int e = 0; e < m.nume; ++e)
            if (around[e] && qualifies(e)) candidates.Set(e);
        frontier = candidates - found;
        found |= candidates;
    }
    return loop | found;
}

}  // namespace

TEST(ExtendedEdgeLoop, ContinuesAroundAnNgon) {
    const int sides = 8;
    const MNMesh cyl = fixtures::MakeCylinder(sides, 2, true);
    // A rim edge of the top cap joins a side quad and the octagon: the plain loop stops at
    // the rim's three-edge vertices, the extended loop goes all around the cap.
    const int rim = Edge(cyl, fixtures::CylVert(sides, 2, 0), fixtures::CylVert(sides, 2, 1));
    BitArray set = Bits(cyl.nume, {rim});
    BitArray plain = set;
    cyl.SelectEdgeLoop(plain);
    ExtendedEdgeLoop(cyl, set);
    BitArray topRim(cyl.nume);
    for (int s = 0; s < sides; ++s)
        topRim.Set(Edge(cyl, fixtures::CylVert(sides, 2, s), fixtures::CylVert(sides, 2, s + 1)));
    EXPECT_EQ(set, plain | topRim);
    EXPECT_FALSE(set[Edge(cyl, fixtures::CylVert(sides, 0, 0), fixtures::CylVert(sides, 0, 1))]);

    // A side edge between quads meets no n-gon: the plain loop.
    const int side = Edge(cyl, fixtures::CylVert(sides, 0, 3), fixtures::CylVert(sides, 1, 3));
    BitArray sideSet = Bits(cyl.nume, {side});
    BitArray sidePlain = sideSet;
    cyl.SelectEdgeLoop(sidePlain);
    ExtendedEdgeLoop(cyl, sideSet);
    EXPECT_EQ(sideSet, sidePlain);
}

TEST(ExtendedEdgeLoop, MeshBorderEdgesNeverTakePart) {
    // A lone hexagon: all its edges are open borders, so only the plain loop is taken.
    MNMesh hex = MNMesh::FromPolygons(
        {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {0, 2, 0}, {-1, 1, 0}}, {{0, 1, 2, 3, 4, 5}});
    BitArray set = Bits(hex.nume, {0});
    BitArray plain = set;
    hex.SelectEdgeLoop(plain);
    ExtendedEdgeLoop(hex, set);
    EXPECT_EQ(set, plain);

    // Next to a hexagon in a grid: the border edges of the hexagon stay out.
    const MNMesh m = GridWithHexagon();
    const int inner = Edge(m, fixtures::GridVert(4, 1, 1), fixtures::GridVert(4, 2, 1));
    BitArray s2 = Bits(m.nume, {inner});
    ExtendedEdgeLoop(m, s2);
    EXPECT_EQ(s2, ExtendedLoopByPasses(m, Bits(m.nume, {inner})));
    EXPECT_FALSE(s2[Edge(m, fixtures::GridVert(4, 1, 2), fixtures::GridVert(4, 2, 2))]);
    EXPECT_TRUE(s2[Edge(m, fixtures::GridVert(4, 3, 1), fixtures::GridVert(4, 3, 2))]);
}

TEST(ExtendedEdgeLoop, MatchesThePassByPassFixedPoint) {
    const std::vector<MNMesh> meshes = {fixtures::MakeCylinder(7, 3, true), GridWithHexagon(),
                                        fixtures::MakeGrid(5, 4), fixtures::MakeTriangleFan(6)};
    std::mt19937 rng(7);
    for (const MNMesh& m : meshes)
        for (int round = 0; round < 40; ++round) {
            BitArray given(m.nume);
            for (int e = 0; e < m.nume; ++e)
                if (rng() % 6 == 0) given.Set(e);
            BitArray set = given;
            ExtendedEdgeLoop(m, set);
            ASSERT_EQ(set, ExtendedLoopByPasses(m, given)) << "given " << given.ToString();
        }
}

// ---- split into loops ------------------------------------------------------------------------

namespace {

// The chains of SplitIntoLoopEdges as edge sets, for comparing.
std::vector<BitArray> SplitIntoLoops(const MNMesh& m, const BitArray& set, bool extended) {
    std::vector<BitArray> out;
    for (const std::vector<int>& chain : SplitIntoLoopEdges(m, set, extended)) {
        out.emplace_back(m.nume);
        for (int e : chain) out.back().Set(e);
    }
    return out;
}

// The chains written out step by step with whole-size sets, as a reference.
std::vector<BitArray> SplitByReference(const MNMesh& m, const BitArray& set, bool extended) {
    std::vector<BitArray> out;
    BitArray done(m.nume);
    for (int j = 0; j < m.nume; ++j) {
        if (!set[j] || done[j]) continue;
        BitArray line = Bits(m.nume, {j});
        if (extended)
            ExtendedEdgeLoop(m, line);
        else
            m.SelectEdgeLoop(line);
        BitArray onLine = set & line;
        BitArray chain = Bits(m.nume, {j});
        for (int start : {m.e[size_t(j)].v1, m.e[size_t(j)].v2}) {
            int cur = start, prev = j;
            BitArray visited = Bits(m.nume, {j});
            while (true) {
                int next = -1;
                for (int e : m.vedg[size_t(cur)])
                    if (onLine[e] && e != prev && !visited[e]) {
                        next = e;
                        break;
                    }
                if (next < 0) break;
                chain.Set(next);
                visited.Set(next);
                prev = next;
                cur = m.e[size_t(next)].OtherVert(cur);
            }
        }
        done |= chain;
        out.push_back(chain);
    }
    return out;
}

BitArray LineEdges(const MNMesh& m, int nx, int j, int from, int to) {
    BitArray b(m.nume);
    for (int i = from; i < to; ++i)
        b.Set(m.FindEdgeFromVertToVert(fixtures::GridVert(nx, i, j),
                                       fixtures::GridVert(nx, i + 1, j)));
    return b;
}

}  // namespace

TEST(SplitIntoLoops, SeparateSegmentsAndLinesGiveTheirOwnChains) {
    const MNMesh m = fixtures::MakeGrid(6, 3);
    // Two segments of the line j = 1 and one of the line j = 2.
    const BitArray a = LineEdges(m, 6, 1, 0, 2), b = LineEdges(m, 6, 1, 3, 5),
                   c = LineEdges(m, 6, 2, 1, 4);
    std::vector<BitArray> chains = SplitIntoLoops(m, a | b | c, false);
    ASSERT_EQ(chains.size(), 3u);
    // Ordered by their lowest edge.
    std::vector<BitArray> expected = {a, b, c};
    std::sort(expected.begin(), expected.end(),
              [](const BitArray& x, const BitArray& y) { return x.FirstSet() < y.FirstSet(); });
    EXPECT_EQ(chains, expected);
    for (const BitArray& ch : chains) EXPECT_EQ(ch.GetSize(), m.nume);
    // Crossing selected edges on different loops never join a chain.
    const int up = Edge(m, fixtures::GridVert(6, 1, 1), fixtures::GridVert(6, 1, 2));
    EXPECT_EQ(SplitIntoLoops(m, a | Bits(m.nume, {up}), false).size(), 2u);
    EXPECT_TRUE(SplitIntoLoops(m, BitArray(m.nume), false).empty());
}

TEST(SplitIntoLoops, ClosedLoopIsOneChain) {
    const int sides = 6;
    const MNMesh cyl = fixtures::MakeCylinder(sides, 2, false);
    BitArray ring(cyl.nume);
    for (int s = 0; s < sides; ++s)
        ring.Set(Edge(cyl, fixtures::CylVert(sides, 1, s), fixtures::CylVert(sides, 1, s + 1)));
    std::vector<BitArray> chains = SplitIntoLoops(cyl, ring, false);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0], ring);
    // With a gap the ring is one open chain still.
    ring.Clear(ring.FirstSet());
    chains = SplitIntoLoops(cyl, ring, false);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0], ring);
}

TEST(SplitIntoLoops, ExtendedLinesRunAroundNgons) {
    const int sides = 8;
    const MNMesh cyl = fixtures::MakeCylinder(sides, 1, true);
    // Three consecutive rim edges of the top cap: the plain loop of each stops at the rim's
    // three-edge vertices, so each is a chain; extended, they lie on one line.
    BitArray rim(cyl.nume);
    for (int s = 0; s < 3; ++s)
        rim.Set(Edge(cyl, fixtures::CylVert(sides, 1, s), fixtures::CylVert(sides, 1, s + 1)));
    EXPECT_EQ(SplitIntoLoops(cyl, rim, false).size(), 3u);
    std::vector<BitArray> extended = SplitIntoLoops(cyl, rim, true);
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(extended[0], rim);
}

TEST(SplitIntoLoops, MatchesTheStepByStepReference) {
    const std::vector<MNMesh> meshes = {fixtures::MakeGrid(7, 5),
                                        fixtures::MakeCylinder(9, 3, true), GridWithHexagon(),
                                        fixtures::MakeBox(), fixtures::MakeTriangleFan(5)};
    std::mt19937 rng(11);
    for (const MNMesh& m : meshes)
        for (int round = 0; round < 30; ++round) {
            BitArray set(m.nume);
            const unsigned density = 2 + rng() % 4;
            for (int e = 0; e < m.nume; ++e)
                if (rng() % density == 0) set.Set(e);
            for (bool extended : {false, true})
                ASSERT_EQ(SplitIntoLoops(m, set, extended), SplitByReference(m, set, extended))
                    << "extended " << extended << " set " << set.ToString();
        }
}

// ---- the viewer and the cursor ---------------------------------------------------------------

namespace {

HWND FakeWindow() {
    return reinterpret_cast<HWND>(std::uintptr_t(0x1234));
}

class FakeView : public ViewExp {
  public:
    Matrix3 affine;
    GraphicsWindow* getGW() override { return nullptr; }
    void GetAffineTM(Matrix3& tm) override { tm = affine; }
    HWND GetHWnd() override { return FakeWindow(); }
    Ray MapScreenToWorldRay(float, float) override { return {}; }
    bool IsPerspView() override { return true; }
};

class FakeCore : public Interface {
  public:
    FakeView view;
    bool hasView = true;
    int acquired = 0, released = 0;
    IPoint2 cursor{100, 50};
    IPoint2 windowOrigin{10, 20};
    HWND convertedIn = nullptr;

    TimeValue GetTime() override { return 160; }
    ViewExp* GetActiveViewExp() override {
        if (!hasView) return nullptr;
        ++acquired;
        return &view;
    }
    void ReleaseViewExp(ViewExp* vpt) override {
        EXPECT_EQ(vpt, &view);
        ++released;
    }
    ViewExp* GetViewExp(HWND) override { return &view; }
    void RedrawViews(TimeValue, DWORD) override {}
    void PushCommandMode(CommandMode*) override {}
    void DeleteMode(CommandMode*) override {}
    void PushPrompt(const std::string&) override {}
    void PopPrompt() override {}
    bool GetMessage(MSG&) override { return false; }
    void TranslateAndDispatch(const MSG&) override {}
    int PointEventGuard() override { return 0; }
    int GetEditMode() override { return 0; }
    void SetEditMode(int) override {}
    Animatable* GetCurEditObject() override { return nullptr; }
    std::unique_ptr<Modifier> CreateModifierInstance(SClass_ID, Class_ID) override {
        return nullptr;
    }
    IDerivedObject* CreateDerivedObject(Object*) override { return nullptr; }
    IPoint2 GetCursorPos() override { return cursor; }
    IPoint2 ScreenToClient(HWND hwnd, IPoint2 screen) override {
        convertedIn = hwnd;
        return screen - windowOrigin;
    }
    void SetCursor(int) override {}
};

class FakeNode : public INode {
  public:
    Matrix3 objectTM;
    TimeValue askedAt = -1;
    std::string GetName() const override { return "fake"; }
    Object* GetObjectRef() override { return nullptr; }
    void SetObjectRef(Object*) override {}
    Matrix3 GetObjectTM(TimeValue t) override {
        askedAt = t;
        return objectTM;
    }
    Matrix3 GetNodeTM(TimeValue) override { return objectTM; }
    ObjectState EvalWorldState(TimeValue) override { return {}; }
    bool EvalTriMesh(TimeValue, Mesh&) override { return false; }
    bool IsHidden() const override { return false; }
};

class WithFakeCore : public ::testing::Test {
  protected:
    void SetUp() override { SetCoreInterface(&core); }
    void TearDown() override { SetCoreInterface(nullptr); }
    FakeCore core;
    FakeNode node;
};

}  // namespace

using BackfacingFaces_ = WithFakeCore;

TEST_F(BackfacingFaces_, FacesTurnedAwayFromTheViewer) {
    const MNMesh box = fixtures::MakeBox();  // 0 bottom, 1 top, 2 front, 3 back, 4 left, 5 right
    // View and object transforms both identity: the viewer looks down -z from +z.
    EXPECT_EQ(BackfacingFaces(box, &node), Bits(6, {0}));
    EXPECT_EQ(core.acquired, 1);
    EXPECT_EQ(core.released, 1);
    EXPECT_EQ(node.askedAt, 160);

    // The object turned upside down (and moved far away: translation plays no part).
    node.objectTM = Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, -1.0f, 0.0f),
                            Point3(0.0f, 0.0f, -1.0f), Point3(50.0f, -300.0f, 1000.0f));
    EXPECT_EQ(BackfacingFaces(box, &node), Bits(6, {1}));

    // A view turned so that its z axis is world +y (viewer in front, looking along -y)...
    node.objectTM = Matrix3();
    core.view.affine = Inverse(Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, -1.0f),
                                       Point3(0.0f, 1.0f, 0.0f), Point3(4.0f, 5.0f, 6.0f)));
    EXPECT_EQ(BackfacingFaces(box, &node), Bits(6, {2}));
    // ... with the object scaled: only the direction matters.
    node.objectTM = ScaleMatrix(Point3(3.0f, 0.5f, 2.0f));
    EXPECT_EQ(BackfacingFaces(box, &node), Bits(6, {2}));
}

TEST_F(BackfacingFaces_, WithoutViewportOrNodeNothingIsBackfacing) {
    const MNMesh box = fixtures::MakeBox();
    EXPECT_EQ(BackfacingFaces(box, nullptr), BitArray(6));
    core.hasView = false;
    EXPECT_EQ(BackfacingFaces(box, &node), BitArray(6));
    SetCoreInterface(nullptr);
    EXPECT_EQ(BackfacingFaces(box, &node), BitArray(6));
}

using CursorPoint_ = WithFakeCore;

TEST_F(CursorPoint_, ClientPixelsOfTheActiveViewport) {
    EXPECT_EQ(CursorPoint(), Point2(90.0f, 30.0f));
    EXPECT_EQ(core.convertedIn, FakeWindow());
    EXPECT_EQ(core.released, core.acquired);
    core.cursor = IPoint2{-5, 7};
    EXPECT_EQ(CursorPoint(), Point2(-15.0f, -13.0f));
    // Without a viewport there is no client area: the screen position.
    core.hasView = false;
    EXPECT_EQ(CursorPoint(), Point2(-5.0f, 7.0f));
    SetCoreInterface(nullptr);
    EXPECT_EQ(CursorPoint(), Point2(0.0f, 0.0f));
}
