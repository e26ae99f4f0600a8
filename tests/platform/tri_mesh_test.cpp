/*
 * Checks the conversion of a polygon mesh to triangles and the upkeep of the triangle mesh that
 * results. Fixture meshes go through OutToTri, and the tests then read the faces, selection and
 * map channels against known numbering. CheckMesh returns an empty string for a consistent mesh,
 * so it is asserted before indices are followed. Deletion runs in stages: faces first, then the
 * vertices and map vertices they leave unused.
 */
#include "platform/tri_mesh.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

using namespace fixtures;

namespace {

TEST(OutToTri, SplitsPolygonsAndCarriesMaps) {
    MNMesh poly = MakeCylinder(6, 2, true);
    poly.f[12].smGroup = 4;
    poly.f[3].SetFlag(MN_SEL);
    Mesh tri;
    std::vector<int> source;
    poly.OutToTri(tri, &source);
    ASSERT_EQ(CheckMesh(tri), "");
    EXPECT_EQ(tri.getNumVerts(), poly.numv);
    // The 12 side quads give two triangles each and the two six-cornered caps give four each, 32
    // in all.
    EXPECT_EQ(tri.getNumFaces(), 12 * 2 + 2 * 4);
    // Triangles follow polygon order, so quad 3 owns triangles 6 and 7, and the first cap, face
    // 12, starts at 24.
    EXPECT_EQ(source[6], 3);
    EXPECT_EQ(source[24], 12);
    EXPECT_EQ(tri.faces[24].smGroup, 4u);
    EXPECT_TRUE(tri.faceSel[6] && tri.faceSel[7]);
    EXPECT_FALSE(tri.faceSel[8]);
    // Every triangle faces the same way as its polygon.
    for (int t = 0; t < tri.numFaces; ++t)
        EXPECT_GT(DotProd(tri.getFaceNormal(t), poly.GetFaceNormal(source[t], true)), 0.99f) << t;

    MNMesh seam = MakeSeamStrip();
    // The target still holds the cylinder here, so this also shows that a second conversion
    // replaces the old content.
    seam.OutToTri(tri);
    ASSERT_TRUE(tri.mapSupport(1));
    EXPECT_FALSE(tri.mapSupport(0));
    EXPECT_EQ(tri.getNumMapVerts(1), 8);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(tri.mapFaces(1)[0].t[k], 4) << "face 0 uses its own map vertices";
        EXPECT_GE(tri.mapFaces(1)[2].t[k], 4) << "face 1 uses its own map vertices";
    }
}

TEST(TriMesh, DeleteFacesThenIsolatedVertices) {
    MNMesh poly = MakeGrid(2, 1);  // triangles 0,1 from face 0 and 2,3 from face 1
    Mesh tri;
    poly.OutToTri(tri);
    // Vertex 5 belongs only to face 1, so deleting triangles 2 and 3 isolates it.
    tri.vertSel.Set(5);
    BitArray gone(4);
    gone.Set(2);
    gone.Set(3);
    BitArray iso;
    tri.DeleteFaceSet(gone, &iso);
    ASSERT_EQ(CheckMesh(tri), "");
    EXPECT_EQ(tri.getNumFaces(), 2);
    EXPECT_EQ(iso.ToIndices(), (std::vector<int>{2, 5}));
    EXPECT_EQ(tri.getNumVerts(), 6) << "vertices stay until DeleteIsoVerts";
    tri.DeleteIsoVerts();
    ASSERT_EQ(CheckMesh(tri), "");
    EXPECT_EQ(tri.getNumVerts(), 4);
    EXPECT_EQ(tri.getVert(2), Point3(0, 1, 0)) << "old vertex 3 moved down";
    EXPECT_FALSE(tri.vertSel.AnyBitSet()) << "the selected vertex went";
    // DeleteIsoVerts leaves the map channel alone; its unused vertices need their own call.
    EXPECT_EQ(tri.getNumMapVerts(1), 6);
    tri.DeleteIsoMapVerts();
    ASSERT_EQ(CheckMesh(tri), "");
    EXPECT_EQ(tri.getNumMapVerts(1), 4);
    for (int t = 0; t < tri.numFaces; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(tri.mapVerts(1)[tri.mapFaces(1)[t].t[k]].x * 2.0f,
                      tri.getVert(tri.faces[t].v[k]).x)
                << "map corners still match their vertices";

    BitArray beyond(100, true);  // bits beyond the face count are ignored
    tri.DeleteFaceSet(beyond);
    EXPECT_EQ(tri.getNumFaces(), 0);
    EXPECT_EQ(CheckMesh(tri), "");
}

TEST(TriMesh, MapSupportAndCounts) {
    Mesh m;
    m.setNumVerts(3);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    EXPECT_EQ(m.mapVerts(2), nullptr);
    m.setMapSupport(2);
    // The count is the highest channel plus one, so it includes channels without support.
    EXPECT_EQ(m.getNumMaps(), 3);
    m.setNumMapVerts(2, 1);
    EXPECT_EQ(CheckMesh(m), "");
    // Growing the face count must resize the channel's face array too.
    m.setNumFaces(4);
    EXPECT_EQ(m.Map(2)->tf.size(), 4u);
    m.setMapSupport(2, false);
    EXPECT_FALSE(m.mapSupport(2));
    EXPECT_THROW(m.setNumMapVerts(2, 3), std::out_of_range);
}

}  // namespace

// Found by the soak: a bake with the largest integer as its map channel overflowed.
TEST(TriMeshMaps, ChannelNumbersOfAnyIntAreSafe) {
    Mesh mesh;
    for (int ch :
         {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), MAX_MESHMAPS}) {
        // Asking about an impossible channel is answered with false, while changing one throws.
        EXPECT_FALSE(mesh.mapSupport(ch)) << ch;
        EXPECT_THROW(mesh.setMapSupport(ch, true), std::out_of_range) << ch;
    }
}
