// The kernel's elementary edits and its rotational vertex lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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

void ExpectValid(const MNMesh& m) { EXPECT_EQ(CheckMesh(m), ""); }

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

// The rebuilt per-vertex lists must be the ones Build makes, whatever order the edges were in.
TEST(ElementaryEdits, VertexListsAreRebuiltInTheMeshOrder) {
    std::vector<MNMesh> meshes = {fixtures::MakeGrid(3, 2), fixtures::MakeCylinder(5, 2, true),
                                  fixtures::MakeCylinder(4, 1, false), fixtures::MakeTriangleFan(6),
                                  fixtures::MakeBox()};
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
