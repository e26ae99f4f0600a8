/*
 * Checks the geometry queries and editing of MNMesh on small meshes whose answers can be worked
 * out by hand. Edits come in two stages: KillFace and NewFace change the face list, then
 * FillInMesh rebuilds the adjacency, or CollapseDeadStructs drops what is dead and renumbers the
 * survivors. CheckMesh returns an empty string for a consistent mesh and is called between the
 * stages to pin down which states are valid. Indices held across a compaction may go stale,
 * because survivors move down to fill the gaps.
 */
#include <gtest/gtest.h>

#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

using namespace fixtures;

namespace {

// Copies the list, so the result can be compared with a std::vector and stays unchanged when the
// mesh is edited later.
std::vector<int> ToVec(const IntList& l) {
    return {l.begin(), l.end()};
}

// Relies on the unnormalized face normal being twice as long as the area, so passing true here
// would give 0.5 for a face of any size.
float PolygonArea(const MNMesh& m, int f) {
    return 0.5f * Length(m.GetFaceNormal(f, false));
}

TEST(FaceNormals, LengthIsTwiceTheArea) {
    MNMesh grid = MakeGrid(2, 2, 2.0f);
    // The cells have side 2 and so area 4, which makes the normal 8 long.
    EXPECT_EQ(grid.GetFaceNormal(3, false), Point3(0, 0, 8));
    EXPECT_EQ(grid.GetFaceNormal(3, true), Point3(0, 0, 1));
    // The order 0, 2, 1 runs clockwise seen from +z, so the area of 3 gives a normal of -6 in z.
    MNMesh tri = MNMesh::FromPolygons({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 2, 1}});
    EXPECT_EQ(tri.GetFaceNormal(0, false), Point3(0, 0, -6));
    MNMesh cyl = MakeCylinder(8, 1, true);
    // The regular octagon of radius 1 has area 2*sqrt(2).
    EXPECT_NEAR(PolygonArea(cyl, 8), 2.0f * std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(cyl.GetFaceNormal(8, true).z, -1.0f, 1e-6f) << "bottom cap faces down";
    MNMesh flat = MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
    EXPECT_EQ(flat.GetFaceNormal(0, true), Point3()) << "degenerate face: zero, never NaN";

    MNMesh box = MakeBox();
    // Three faces meet at this corner, facing -x, -y and -z; their sum (-1, -1, -1) has length
    // sqrt(3), hence c.
    Point3 n = box.GetVertexNormal(0);
    const float c = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(n.x, -c, 1e-6f);
    EXPECT_NEAR(n.y, -c, 1e-6f);
    EXPECT_NEAR(n.z, -c, 1e-6f);
    EXPECT_EQ(box.GetFaceCenter(1), Point3(0.5f, 0.5f, 1.0f));
}

TEST(FaceTriangles, FanAndConcaveFaces) {
    MNFace pent;
    pent.SetDeg(5);
    Tab<int> tri;
    pent.GetTriangles(tri);
    // A face without a mesh has no positions to go by, so it is split as a fan from corner 0: 5 -
    // 2 = 3 triangles, given as corner numbers.
    EXPECT_EQ(tri.Vector(), (std::vector<int>{0, 1, 2, 0, 2, 3, 0, 3, 4}));

    // An arrowhead with its reflex corner 3, turned to face each axis direction: every
    // triangle must face the same way as the polygon and the areas must add up.
    const Point3 flat[] = {{0, 0, 0}, {4, 2, 0}, {0, 4, 0}, {1, 2, 0}};
    const Matrix3 turns[] = {Matrix3(),
                             RotateXMatrix(PI),
                             RotateXMatrix(HALFPI),
                             RotateXMatrix(-HALFPI),
                             RotateYMatrix(HALFPI),
                             RotateYMatrix(-HALFPI),
                             RotateZMatrix(0.3f) * RotateXMatrix(1.0f)};
    for (const Matrix3& turn : turns) {
        std::vector<Point3> pts;
        for (const Point3& p : flat) pts.push_back(p * turn);
        MNMesh m = MNMesh::FromPolygons(pts, {{0, 1, 2, 3}});
        Point3 normal = m.GetFaceNormal(0, true);
        // Only the diagonal 1-3 is valid and gives two triangles of area 3. A fan from corner 0
        // would cut along 0-2, giving areas 8 and 2 with the second triangle turned over.
        m.GetFaceTriangles(0, tri);
        ASSERT_EQ(tri.Count(), 6);
        float area = 0.0f;
        for (int k = 0; k < 6; k += 3) {
            // The face lists its vertices as 0, 1, 2, 3, so corner numbers and vertex numbers
            // coincide and can index pts directly.
            Point3 a = pts[tri[k]], b = pts[tri[k + 1]], c = pts[tri[k + 2]];
            Point3 cross = CrossProd(b - a, c - a);
            EXPECT_GT(DotProd(cross, normal), 0.0f) << "triangle " << k / 3 << " is turned over";
            area += 0.5f * Length(cross);
        }
        EXPECT_NEAR(area, 6.0f, 1e-4f);
    }
}

TEST(Compaction, DeadFaceGoesAndSurvivorsKeepOrderAndFlags) {
    MNMesh m = MakeGrid(3, 3);
    const int centre = GridFace(3, 1, 1);
    const int marked =
        m.FindEdgeFromVertToVert(GridVert(3, 2, 1), GridVert(3, 2, 2));  // right side of the centre
    m.e[marked].SetFlag(MN_SEL | MN_EDGE_MAP_SEAM);
    m.f[5].SetFlag(MN_SEL);
    // Taken before the kill because face 5 changes its number during compaction; its map face has
    // to move with it.
    const std::vector<int> mapOf5 = ToVec(m.MF(1, 5)->tv);
    const MNEdge before = m.e[marked];
    m.KillFace(centre);
    EXPECT_NE(CheckMesh(m, true), "") << "live edges still name the dead face";
    m.FillInMesh();
    EXPECT_NE(CheckMesh(m), "") << "a dead face is a fault until compaction";
    EXPECT_EQ(CheckMesh(m, true), "") << "FillInMesh leaves the dead face out of the adjacency";
    // The edge lay between faces 4 and 5. With 4 dead only one face is left, and a border edge
    // holds -1 in f2.
    EXPECT_EQ(m.e[marked].f2, -1);
    m.CollapseDeadStructs();
    ASSERT_EQ(CheckMesh(m), "");
    EXPECT_EQ(m.numf, 8);
    EXPECT_EQ(m.numv, 16);
    EXPECT_EQ(m.nume, 24) << "the centre face's edges belong to its neighbours too";
    EXPECT_TRUE(m.f[4].GetFlag(MN_SEL)) << "old face 5 is face 4 now";
    EXPECT_EQ(ToVec(m.MF(1, 4)->tv), mapOf5);
    EXPECT_EQ(m.e[marked].flags, before.flags);
    EXPECT_EQ(m.e[marked].f2, -1) << "the edge lost its face inside the hole";
}

TEST(Compaction, DeadVertexTakesItsFacesAndEdges) {
    MNMesh m = MakeGrid(2, 2);
    const int keep = m.FindEdgeFromVertToVert(4, 5);
    m.e[keep].SetFlag(MN_SEL);
    // Vertex 0 is a corner of face 0 alone. Edges 0-1 and 0-3 go with it, while 1-4 and 3-4 stay
    // for the neighbouring faces, so 12 edges become 10.
    m.KillVert(0);
    m.CollapseDeadStructs();
    ASSERT_EQ(CheckMesh(m), "");
    EXPECT_EQ(m.numv, 8);
    EXPECT_EQ(m.numf, 3);
    EXPECT_EQ(m.nume, 10);
    EXPECT_EQ(m.P(0), Point3(1, 0, 0)) << "vertices move down by one";
    // Edge 4-5 is now 3-4 and keeps its flag; survivors keep their order.
    const int moved = m.FindEdgeFromVertToVert(3, 4);
    EXPECT_TRUE(m.e[moved].GetFlag(MN_SEL));
    for (int e = 0; e + 1 < m.nume; ++e) EXPECT_FALSE(m.e[e].GetFlag(MN_DEAD));

    // Killing every face leaves the vertices, without edges.
    MNMesh all = MakeBox();
    // KillFace only marks the face, so numf and the face numbers hold still until the compaction
    // below.
    for (int f = 0; f < all.numf; ++f) all.KillFace(f);
    all.CollapseDeadStructs();
    EXPECT_EQ(CheckMesh(all), "");
    EXPECT_EQ(all.numv, 8);
    EXPECT_EQ(all.nume, 0);
    EXPECT_TRUE(all.vedg[0].empty());
}

TEST(Editing, NewFaceAndFillInKeepOldEdgeNumbers) {
    MNMesh m = MakeGrid(1, 1);  // vertices 0 1 at the bottom, 2 3 at the top
    m.e[2].SetFlag(MN_SEL);     // top edge 3-2
    const int a = m.NewVert(Point3(1, 2, 0));
    const int b = m.NewVert(Point3(0, 2, 0));
    EXPECT_EQ(a, 4);
    // The new face runs 2 to 3 where face 0 runs 3 to 2; neighbours must cross a shared edge in
    // opposite directions. Reusing that edge adds only three new ones to the four, making 7.
    EXPECT_EQ(m.NewFace({2, 3, a, b}), 1);
    m.FillInMesh();
    ASSERT_EQ(CheckMesh(m), "");
    EXPECT_EQ(m.nume, 7);
    EXPECT_TRUE(m.e[2].GetFlag(MN_SEL));
    EXPECT_EQ(m.e[2].f1, 0);
    EXPECT_EQ(m.e[2].f2, 1);
    EXPECT_EQ(m.e[4].v1, 3) << "new edges follow in face order";
    EXPECT_EQ(m.e[4].v2, a);
    EXPECT_EQ(m.MF(1, 1)->deg, 4) << "map channels get a face for the new face";

    // A face that would make an edge of three faces is refused, with no crash.
    m.NewFace({3, 2, b});
    EXPECT_THROW(m.FillInMesh(), MeshBuildError);
    // The refused face is still in the mesh as face 2, so it must be killed and compacted away
    // before the mesh is consistent again.
    m.KillFace(2);
    m.CollapseDeadStructs();
    EXPECT_EQ(CheckMesh(m), "");
    EXPECT_EQ(m.numf, 2);
}

TEST(Editing, FlippedFaceIsReportedByFillIn) {
    MNMesh m = MakeGrid(2, 1);
    // Swapping corners 1 and 3 of a quad reverses its winding: 1, 2, 5, 4 becomes 1, 4, 5, 2,
    // which runs 1 to 4 just as face 0 does.
    std::swap(m.f[1].vtx[1],
              m.f[1].vtx[3]);  // face 1 reversed: shares edge 1-4 in the same direction
    try {
        m.FillInMesh();
        FAIL() << "accepted";
    } catch (const MeshBuildError& err) {
        EXPECT_EQ(err.Face(), 1);
        EXPECT_NE(std::string(err.what()).find("face 1"), std::string::npos);
    }
}

TEST(MapChannels, InitClearAndSeams) {
    MNMesh m = MakeGrid(2, 1);
    EXPECT_EQ(m.MNum(), 2);
    // Channels are numbered from 0, so opening channel 3 raises the count from 2 to 4 and leaves
    // channel 2 as an empty slot. The new channel starts out with the mesh's own vertices.
    MNMap& extra = m.InitMap(3);
    EXPECT_EQ(m.MNum(), 4);
    EXPECT_EQ(m.M(2), nullptr);
    EXPECT_EQ(extra.numv, m.numv);
    EXPECT_EQ(extra.V(4), m.P(4));
    EXPECT_EQ(CheckMesh(m), "");
    m.ClearMap(3);
    EXPECT_EQ(m.M(3), nullptr);
    m.SetMapNum(1);
    EXPECT_EQ(m.M(1), nullptr);
    EXPECT_EQ(CheckMesh(m), "");

    MNMesh seam = MakeSeamStrip();
    seam.SetMapSeamFlags();
    BitArray seams;
    seam.getEdgesByFlag(seams, MN_EDGE_MAP_SEAM);
    EXPECT_EQ(seams.ToIndices(), std::vector<int>{seam.FindEdgeFromVertToVert(1, 4)});
    // This call must also clear the flag that the previous one left on edge 1-4, or the set read
    // back would not be empty.
    seam.SetMapSeamFlags(0);  // a channel not in use: no seams at all
    seam.getEdgesByFlag(seams, MN_EDGE_MAP_SEAM);
    EXPECT_TRUE(seams.IsEmpty());

    MNMesh grid = MakeGrid(3, 3);
    grid.SetMapSeamFlags();
    grid.getEdgesByFlag(seams, MN_EDGE_MAP_SEAM);
    EXPECT_TRUE(seams.IsEmpty()) << "shared map vertices, and borders are never seams";
}

}  // namespace
