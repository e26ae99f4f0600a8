// The kernel's elementary edits and its rotational vertex lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "host/poly/face_merger.h"
#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"
#include "kernel_support.h"
#include "support/mesh_fixtures.h"

using namespace tarvex::host::poly;
using kernel_test::Corners;
using kernel_test::FaceEdges;
using kernel_test::MapCorners;
using V = std::vector<int>;

namespace {

void ExpectValid(const MNMesh& m) {
    EXPECT_EQ(CheckMesh(m), "");
}

// Grid 2x1: f0 = 0 1 4 3, f1 = 1 2 5 4; the shared edge 1 runs 1 -> 4 in f0.
TEST(ElementaryEdits, SplitEdgeSharesTheMapVertexOfASmoothEdge) {
    MNMesh m = fixtures::MakeGrid(2, 1);
    ASSERT_EQ(m.FindEdgeFromVertToVert(1, 4), 1);
    const int v = SplitEdgeAt(m, 1, 0.25f);
    ExpectValid(m);
    EXPECT_EQ(v, 6);
    EXPECT_EQ(m.nume, 8);
    EXPECT_EQ(Corners(m, 0), (V{0, 1, 6, 4, 3}));
    EXPECT_EQ(Corners(m, 1), (V{1, 2, 5, 4, 6}));
    EXPECT_EQ(FaceEdges(m, 0), (V{0, 1, 7, 2, 3}));
    EXPECT_EQ(FaceEdges(m, 1), (V{4, 5, 6, 7, 1}));
    EXPECT_EQ(m.e[1].v1, 1);
    EXPECT_EQ(m.e[1].v2, 6);
    EXPECT_EQ(m.e[7].v1, 6);
    EXPECT_EQ(m.e[7].v2, 4);
    EXPECT_EQ(m.P(6), Point3(1.0f, 0.25f, 0.0f));
    // One shared map vertex, interpolated.
    EXPECT_EQ(m.M(1)->numv, 7);
    EXPECT_EQ(MapCorners(m, 1, 0), (V{0, 1, 6, 4, 3}));
    EXPECT_EQ(MapCorners(m, 1, 1), (V{1, 2, 5, 4, 6}));
    EXPECT_EQ(m.M(1)->V(6), Point3(0.5f, 0.25f, 0.0f));
}

TEST(ElementaryEdits, SplitEdgeOnASeamMakesOneMapVertexPerSide) {
    MNMesh m = fixtures::MakeSeamStrip();
    SplitEdgeAt(m, 1, 0.5f);
    ExpectValid(m);
    EXPECT_EQ(m.M(1)->numv, 10);
    EXPECT_EQ(MapCorners(m, 1, 0), (V{0, 1, 8, 2, 3}));
    EXPECT_EQ(MapCorners(m, 1, 1), (V{4, 5, 6, 7, 9}));
    EXPECT_EQ(m.M(1)->V(8), Point3(0.4f, 0.5f, 0.0f));
    EXPECT_EQ(m.M(1)->V(9), Point3(0.6f, 0.5f, 0.0f));
}

TEST(ElementaryEdits, SplitEdgeOnABorderKeepsTheFlags) {
    MNMesh m = fixtures::MakeGrid(1, 1);
    m.e[0].SetFlag(MN_SEL);
    const int v = SplitEdgeAt(m, 0, 0.5f);
    ExpectValid(m);
    EXPECT_EQ(Corners(m, 0), (V{0, 4, 1, 3, 2}));
    EXPECT_TRUE(m.e[0].GetFlag(MN_SEL));
    EXPECT_TRUE(m.e[4].GetFlag(MN_SEL));
    EXPECT_EQ(m.e[4].f2, -1);
    // The new vertex's edge list holds the two halves.
    EXPECT_EQ(m.vedg[size_t(v)].size(), 2);
    EXPECT_EQ(SplitEdgeAt(m, 99, 0.5f), -1);
    EXPECT_EQ(SplitEdgeAt(m, 0, 1.5f), -1);
}

TEST(ElementaryEdits, SplitFaceKeepsTheFirstCornerInTheOldFace) {
    // Quad 0 1 3 2.
    MNMesh m = fixtures::MakeGrid(1, 1);
    m.f[0].SetFlag(MN_SEL);
    m.f[0].smGroup = 4;
    const int g = SplitFaceAt(m, 0, 0, 2);
    ExpectValid(m);
    EXPECT_EQ(g, 1);
    EXPECT_EQ(Corners(m, 0), (V{0, 3, 2}));
    EXPECT_EQ(Corners(m, 1), (V{0, 1, 3}));
    EXPECT_EQ(FaceEdges(m, 0), (V{4, 2, 3}));
    EXPECT_EQ(FaceEdges(m, 1), (V{0, 1, 4}));
    EXPECT_EQ(m.e[4].v1, 0);
    EXPECT_EQ(m.e[4].v2, 3);
    EXPECT_TRUE(m.f[1].GetFlag(MN_SEL));
    EXPECT_EQ(m.f[1].smGroup, 4u);
    EXPECT_EQ(MapCorners(m, 1, 0), (V{0, 3, 2}));
    EXPECT_EQ(MapCorners(m, 1, 1), (V{0, 1, 3}));
    // Neighbouring corners cannot be joined, nor corners already joined by an edge.
    EXPECT_EQ(SplitFaceAt(m, 0, 0, 1), -1);
    EXPECT_EQ(SplitFaceAt(m, 0, 0, 2), -1);
}

TEST(ElementaryEdits, JoinFacesMakesOneFaceFromTheLowerIndex) {
    MNMesh m = fixtures::MakeGrid(2, 1);
    m.f[1].SetFlag(MN_SEL);
    ASSERT_TRUE(JoinFacesAt(m, 1));
    ExpectValid(m);
    EXPECT_EQ(m.numf, 1);
    EXPECT_EQ(m.nume, 6);
    EXPECT_EQ(m.numv, 6);  // vertices 1 and 4 keep two edges
    EXPECT_EQ(Corners(m, 0), (V{0, 1, 2, 5, 4, 3}));
    EXPECT_EQ(MapCorners(m, 1, 0), (V{0, 1, 2, 5, 4, 3}));
    EXPECT_TRUE(m.f[0].GetFlag(MN_SEL));
    EXPECT_FALSE(JoinFacesAt(m, 0));  // open border
}

TEST(ElementaryEdits, JoinEdgesRemovesATwoEdgeVertex) {
    MNMesh m = fixtures::MakeGrid(2, 1);
    ASSERT_TRUE(JoinFacesAt(m, 1));
    // Vertex 1 now has the border edges 0-1 and 1-2.
    ASSERT_TRUE(JoinEdgesAt(m, 1));
    ExpectValid(m);
    EXPECT_EQ(m.numv, 5);
    EXPECT_EQ(m.nume, 5);
    EXPECT_EQ(Corners(m, 0), (V{0, 1, 4, 3, 2}));
    EXPECT_EQ(m.e[0].v1, 0);
    EXPECT_EQ(m.e[0].v2, 1);
    // A triangle cannot lose a corner; a vertex with three edges is not a two-edge vertex.
    MNMesh fan = fixtures::MakeTriangleFan(3);
    EXPECT_FALSE(JoinEdgesAt(fan, 1));
    EXPECT_FALSE(JoinEdgesAt(fan, 0));
    EXPECT_EQ(kernel_test::MeshDiff(fan, fixtures::MakeTriangleFan(3)), "");
}

// A quad 0 1 2 3 and a triangle 0 4 2 on its diagonal: the quad's corners 0 and 2 are
// already joined (by the triangle's edge), and its corners 1 and 3 have two edges each.
MNMesh DiagonalOutside() {
    return MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, -1, 0}},
                                {{0, 1, 2, 3}, {0, 4, 2}});
}

// Where a check says no, the standalone edit refuses and leaves the mesh as it was; where
// it says yes, the edit is made.
void ExpectAgreement(const MNMesh& before, const MNMesh& after, bool allowed, bool made) {
    EXPECT_EQ(made, allowed);
    if (made)
        ExpectValid(after);
    else
        EXPECT_EQ(kernel_test::MeshDiff(after, before), "");
}

TEST(ElementaryEdits, SplitChecksAgreeWithTheEdits) {
    const MNMesh m = DiagonalOutside();
    struct FaceCase {
        const char* name;
        int face, i, j;
        bool ok;
    };
    for (const FaceCase& c : std::vector<FaceCase>{{"across the quad", 0, 1, 3, true},
                                                   {"corners already joined", 0, 0, 2, false},
                                                   {"neighbours", 0, 1, 2, false},
                                                   {"first and last", 0, 0, 3, false},
                                                   {"past the end", 0, 1, 4, false},
                                                   {"before the start", 0, -1, 2, false},
                                                   {"a triangle", 1, 0, 2, false},
                                                   {"no such face", 2, 0, 2, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanSplitFace(m, c.face, c.i, c.j), c.ok);
        MNMesh x = m;
        ExpectAgreement(m, x, c.ok, SplitFaceAt(x, c.face, c.i, c.j) >= 0);
    }
    struct EdgeCase {
        const char* name;
        int edge;
        float t;
        bool ok;
    };
    for (const EdgeCase& c : std::vector<EdgeCase>{{"middle", 0, 0.5f, true},
                                                   {"at v1", 0, 0.0f, true},
                                                   {"at v2", 0, 1.0f, true},
                                                   {"before v1", 0, -0.01f, false},
                                                   {"past v2", 0, 1.01f, false},
                                                   {"not a number", 0, std::nanf(""), false},
                                                   {"no such edge", m.nume, 0.5f, false},
                                                   {"negative edge", -1, 0.5f, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanSplitEdge(m, c.edge, c.t), c.ok);
        MNMesh x = m;
        ExpectAgreement(m, x, c.ok, SplitEdgeAt(x, c.edge, c.t) >= 0);
    }
}

// PokeFace has no standalone operation: inside a session it throws against its check, and
// the session rolls back.
TEST(ElementaryEdits, PokeCheckAgreesWithTheEdit) {
    const MNMesh m = DiagonalOutside();
    struct Case {
        const char* name;
        int face;
        bool everyOther, ok;
    };
    for (const Case& c : std::vector<Case>{{"quad, by face", 0, false, true},
                                           {"quad, every other corner", 0, true, true},
                                           {"triangle, by face", 1, false, true},
                                           {"triangle, every other corner", 1, true, false},
                                           {"no such face", 2, false, false},
                                           {"negative face", -1, false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanPokeFace(m, c.face, c.everyOther), c.ok);
        MNMesh x = m;
        bool made = false;
        try {
            MeshEdit ed(x);
            PokeFace(ed, c.face, c.everyOther);
            ed.Finish();
            made = true;
        } catch (const std::logic_error&) {
        }
        ExpectAgreement(m, x, c.ok, made);
    }
}

TEST(ElementaryEdits, JoinEdgesCheckAgreesWithTheEdit) {
    const MNMesh diagonal = DiagonalOutside();
    const MNMesh quad =
        MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    struct Case {
        const char* name;
        const MNMesh* mesh;
        int vertex;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{"a quad's corner", &quad, 0, true},
                                           {"neighbours already joined", &diagonal, 1, false},
                                           {"a triangle's corner", &diagonal, 4, false},
                                           {"four edges", &diagonal, 0, false},
                                           {"no such vertex", &quad, 4, false},
                                           {"negative vertex", &quad, -1, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanJoinEdges(*c.mesh, c.vertex), c.ok);
        MNMesh x = *c.mesh;
        ExpectAgreement(*c.mesh, x, c.ok, JoinEdgesAt(x, c.vertex));
    }
}

// On a 2x2 grid: one join per edge on the whole mesh, then the four inner edges in a row in
// one merger, whose last join would close the region on itself.
TEST(ElementaryEdits, JoinFacesChecksAgreeWithTheJoins) {
    const MNMesh m = fixtures::MakeGrid(2, 2);
    std::vector<int> inner;
    for (int e = -1; e <= m.nume; ++e) {
        SCOPED_TRACE(testing::Message() << "edge " << e);
        const bool ok = CanJoinFaces(m, e);
        EXPECT_EQ(ok, e >= 0 && e < m.nume && m.e[size_t(e)].f2 >= 0);
        if (ok) inner.push_back(e);
        MNMesh x = m;
        ExpectAgreement(m, x, ok, JoinFacesAt(x, e));
    }
    ASSERT_EQ(inner.size(), 4u);
    MNMesh x = m;
    MeshEdit ed(x);
    FaceMerger merger(ed);
    for (size_t k = 0; k < inner.size(); ++k) {
        const bool ok = merger.CanJoin(inner[k]);
        EXPECT_EQ(ok, k < 3) << "join " << k;
        EXPECT_EQ(merger.Join(inner[k]), ok) << "join " << k;
    }
    merger.Finish();
    ed.KillEdgelessTouched();
    ed.Finish();
    ExpectValid(x);
    EXPECT_EQ(x.numf, 1);
}

// The rebuilt per-vertex lists must be the ones Build makes, whatever order the edges were in.
TEST(ElementaryEdits, VertexListsAreRebuiltInTheMeshOrder) {
    std::vector<MNMesh> meshes = {fixtures::MakeGrid(3, 2), fixtures::MakeCylinder(5, 2, true),
                                  fixtures::MakeCylinder(4, 1, false), fixtures::MakeTriangleFan(6),
                                  fixtures::MakeBox(),
                                  // more edges at its centre than the rebuild sorts on the stack
                                  fixtures::MakeTriangleFan(40)};
    // A bow-tie: two triangles meeting at vertex 0 only, so 0 has two open fans.
    meshes.push_back(MNMesh::FromPolygons(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}));
    std::mt19937 rng(7);
    for (const MNMesh& built : meshes) {
        MNMesh m = built;
        for (int v = 0; v < m.numv; ++v) {
            IntList& l = m.vedg[size_t(v)];
            std::shuffle(l.begin(), l.end(), rng);
            m.vfac[size_t(v)].clear();
            OrderVertexLists(m, v);
        }
        EXPECT_EQ(kernel_test::MeshDiff(m, built), "");
    }
}

}  // namespace
