// TarvReraDedo on both paths: the quad, border-vertex and new corners, the surface snap, the
// merges of triangle pairs, the closing of three-edge holes and the checks of its arguments.
#include <algorithm>
#include <cmath>
#include <limits>

#include "drag_support.h"

namespace tarvex::testing {
namespace {

// {node, edgeNumber, mode, connect, size, useModifier, modifier, surfaceNode}
Value Grow(const PathCase& c, int edge, int mode, bool connect, float size,
           Value surface = Value::Undefined()) {
    std::vector<Value> args = c.Args({Value::Integer(edge + 1), Value::Integer(mode),
                                      Value::Integer(connect ? 1 : 0), Value::Float(size)});
    args.push_back(std::move(surface));
    return Call("TarvReraDedo", args);
}

// Builds a mesh of polygons given by their corner positions; corners at the same position
// are one vertex.
MNMesh Polygons(const std::vector<std::vector<Point3>>& faces) {
    std::vector<Point3> verts;
    std::vector<std::vector<int>> corners;
    for (const auto& face : faces) {
        corners.emplace_back();
        for (const Point3& p : face) {
            auto it = std::find(verts.begin(), verts.end(), p);
            if (it == verts.end()) it = verts.insert(verts.end(), p);
            corners.back().push_back(int(it - verts.begin()));
        }
    }
    return MNMesh::FromPolygons(verts, corners);
}

int VertexAt(const MNMesh& mesh, const Point3& p) {
    for (int v = 0; v < mesh.numv; ++v)
        if (mesh.P(v) == p) return v;
    ADD_FAILURE() << "no vertex at " << p.x << " " << p.y << " " << p.z;
    return -1;
}

int EdgeAt(const MNMesh& mesh, const Point3& a, const Point3& b) {
    return EdgeOf(mesh, VertexAt(mesh, a), VertexAt(mesh, b));
}

std::vector<int> Corners(const MNMesh& mesh, int face) {
    std::vector<int> corners(mesh.f[size_t(face)].vtx.begin(), mesh.f[size_t(face)].vtx.end());
    std::sort(corners.begin(), corners.end());
    return corners;
}

const std::vector<Point3> kUnitSquare{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// The apex of a triangle of size 1 on the square's right edge, as the tool computes it.
const float kHeight = std::sqrt(1.0f * 1.0f - 0.5f * 0.5f);
const Point3 kApex(1.0f + kHeight, 0.5f, 0.0f);

class SurfaceGrowth : public DragToolTest {};

TEST_F(SurfaceGrowth, AFreeApexMakesATriangleFacingTheViewer) {
    const MNMesh square = Polygons({kUnitSquare});
    ForBothPaths(square, [&](PathCase& c) {
        UseTopView();
        ASSERT_EQ(Grow(c, EdgeAt(square, {1, 0, 0}, {1, 1, 0}), 0, false, 1.0f), Value::Ok());
        ASSERT_MESH_VALID(*c.mesh);
        ASSERT_EQ(c.mesh->numv, 5);
        ASSERT_EQ(c.mesh->numf, 2);
        EXPECT_TRUE(Near(c.mesh->P(4), kApex));
        EXPECT_EQ(Corners(*c.mesh, 1), (std::vector<int>{1, 2, 4}));
        EXPECT_GT(c.mesh->GetFaceNormal(1, true).z, 0.99f);
    });
}

// Found by the property fuzzer: a size near the end of the float range puts the apex at no
// finite place; nothing is made rather than a vertex at infinity.
TEST_F(SurfaceGrowth, AnApexBeyondTheFloatRangeMakesNothing) {
    const MNMesh square = Polygons({kUnitSquare});
    ForBothPaths(square, [&](PathCase& c) {
        UseTopView();
        EXPECT_EQ(Grow(c, EdgeAt(square, {1, 0, 0}, {1, 1, 0}), 0, false, 3e38f), Value::Ok());
        EXPECT_EQ(c.mesh->numv, square.numv);
        EXPECT_EQ(c.mesh->numf, square.numf);
        ASSERT_MESH_VALID(*c.mesh);
    });
}

TEST_F(SurfaceGrowth, AFaceThatCannotFaceTheViewerLeavesNothingBehind) {
    // The square is turned away from the top view: a triangle wound like it cannot face the
    // viewer, the host refuses the other winding, and the vertex made for it is removed again.
    const MNMesh away = Polygons({{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}});
    ForBothPaths(away, [&](PathCase& c) {
        UseTopView();
        ASSERT_EQ(Grow(c, EdgeAt(away, {1, 0, 0}, {1, 1, 0}), 0, false, 1.0f), Value::Ok());
        ASSERT_MESH_VALID(*c.mesh);
        EXPECT_EQ(c.mesh->numv, 4);
        EXPECT_EQ(c.mesh->numf, 1);
    });
    // A quad whose shortest corner order is an arrowhead pointing at its second corner: its
    // first three corners turn towards the viewer, the whole face away from it. It is made and
    // deleted again (on the modifier with its isolated vertices kept).
    const Point3 a(0, 0, 0), b(0, 1, 0), c3(0.3f, 0.5f, 0), d(1.2f, 0.5f, 0);
    const MNMesh arrow = Polygons({{a, b, {-1, 0.5f, 0}}, {c3, d, {0.75f, 1.2f, 0}}});
    ForBothPaths(arrow, [&](PathCase& c) {
        UseTopView();
        c.mesh->f[0].SetFlag(MN_SEL);
        ASSERT_EQ(Grow(c, EdgeAt(arrow, a, b), 0, false, 1.0f), Value::Ok());
        ASSERT_MESH_VALID(*c.mesh);
        EXPECT_EQ(c.mesh->numv, arrow.numv);
        EXPECT_EQ(c.mesh->numf, arrow.numf);
        EXPECT_TRUE(Selected(*c.mesh, 3).empty());  // the new face was selected for deleting
        EXPECT_TRUE(!c.mod || !c.mod->deleteIsolatedVerts);
    });
}

TEST_F(SurfaceGrowth, ANearBorderEdgeClosesAQuadOrACorner) {
    // Two squares across a gap of half the triangle's height: a quad joins their facing edges.
    const float gap = std::sqrt(3.0f) / 4.0f;
    std::vector<Point3> right;
    for (const Point3& p : kUnitSquare) right.push_back(p + Point3(1.0f + gap, 0, 0));
    const MNMesh apart = Polygons({kUnitSquare, right});
    // A triangle at corner b = (1, 1) whose border edge from b has its middle where the new
    // triangle's middle would be: the corner is closed with a triangle over its far end.
    const Point3 far(1.0f + kHeight, 0.0f, 0.0f);
    const MNMesh corner = Polygons({kUnitSquare, {{1, 1, 0}, far, {2.5f, 1.5f, 0}}});
    const struct {
        const MNMesh* mesh;
        std::vector<Point3> corners;
    } cases[] = {
        {&apart, {{1, 0, 0}, {1, 1, 0}, right[0], right[3]}},
        {&corner, {{1, 0, 0}, {1, 1, 0}, far}},
    };
    for (const auto& k : cases) {
        ForBothPaths(*k.mesh, [&](PathCase& c) {
            UseTopView();
            ASSERT_EQ(Grow(c, EdgeAt(*k.mesh, {1, 0, 0}, {1, 1, 0}), 0, false, 1.0f), Value::Ok());
            ASSERT_MESH_VALID(*c.mesh);
            EXPECT_EQ(c.mesh->numv, k.mesh->numv);
            ASSERT_EQ(c.mesh->numf, k.mesh->numf + 1);
            std::vector<int> want;
            for (const Point3& p : k.corners) want.push_back(VertexAt(*c.mesh, p));
            std::sort(want.begin(), want.end());
            EXPECT_EQ(Corners(*c.mesh, k.mesh->numf), want);
            EXPECT_GT(c.mesh->GetFaceNormal(k.mesh->numf, true).z, 0.99f);
        });
    }
}

TEST_F(SurfaceGrowth, ABorderVertexNearTheApexIsReused) {
    // A border vertex of a separate triangle straight above the apex, at a distance just under
    // 0.8333333 times the size, or exactly at it.
    for (float distance : {0.83f, 0.8333333f}) {
        const Point3 j = kApex + Point3(0, 0, distance);
        ASSERT_EQ(Length(j - kApex), distance);
        const MNMesh mesh = Polygons({kUnitSquare, {j, j + Point3(3, 0, 0), j + Point3(3, 1, 0)}});
        ForBothPaths(mesh, [&](PathCase& c) {
            SCOPED_TRACE(distance);
            UseTopView();
            ASSERT_EQ(Grow(c, EdgeAt(mesh, {1, 0, 0}, {1, 1, 0}), 0, false, 1.0f), Value::Ok());
            ASSERT_MESH_VALID(*c.mesh);
            const bool reused = distance < 0.8333333f;
            ASSERT_EQ(c.mesh->numv, mesh.numv + (reused ? 0 : 1));
            ASSERT_EQ(c.mesh->numf, mesh.numf + 1);
            EXPECT_EQ(Corners(*c.mesh, mesh.numf),
                      (std::vector<int>{1, 2, reused ? VertexAt(*c.mesh, j) : mesh.numv}));
        });
    }
}

// The square, a ring of three quads around a triangular hole and a ring of four around a
// square hole.
MNMesh SquareAndHoles() {
    const Point3 o[3] = {{10, 0, 0}, {14, 0, 0}, {12, 3.5f, 0}};
    const Point3 i[3] = {{11.5f, 1, 0}, {12.5f, 1, 0}, {12, 1.8f, 0}};
    const Point3 so[4] = {{20, 0, 0}, {24, 0, 0}, {24, 4, 0}, {20, 4, 0}};
    const Point3 si[4] = {{21, 1, 0}, {23, 1, 0}, {23, 3, 0}, {21, 3, 0}};
    std::vector<std::vector<Point3>> faces{kUnitSquare};
    for (int k = 0; k < 3; ++k) faces.push_back({o[k], o[(k + 1) % 3], i[(k + 1) % 3], i[k]});
    for (int k = 0; k < 4; ++k) faces.push_back({so[k], so[(k + 1) % 4], si[(k + 1) % 4], si[k]});
    return Polygons(faces);
}

// A patch of the plane x + z = 1.366 under the apex, facing up: the apex's perpendicular foot
// on that plane (x = 1.616) lies outside it, the point straight below the apex inside.
MNMesh TiltedPatch() {
    auto at = [](float x, float y) { return Point3(x, y, 1.0f + kHeight - 0.5f - x); };
    return Polygons({{at(1.75f, 0), at(2.1f, 0), at(2.1f, 1), at(1.75f, 1)}});
}

TEST_F(SurfaceGrowth, ThreeEdgeHolesCloseAnywhereAndTheSnapNeedsTheSurface) {
    const MNMesh mesh = SquareAndHoles();
    const int edge = EdgeAt(mesh, {1, 0, 0}, {1, 1, 0});
    const std::vector<int> hole{VertexAt(mesh, {11.5f, 1, 0}), VertexAt(mesh, {12, 1.8f, 0}),
                                VertexAt(mesh, {12.5f, 1, 0})};
    for (int mode : {0, 2}) {
        ForBothPaths(mesh, [&](PathCase& c) {
            SCOPED_TRACE(mode);
            UseTopView();
            SceneNode* surface = MakePolyNode(TiltedPatch(), "Surface");
            TheScene().selection = {c.node};
            CursorAt(-5.0f, -5.0f);  // over empty space: in mode 2 no corner is made
            ASSERT_EQ(Grow(c, edge, mode, false, 1.0f, NodeArg(surface)), Value::Ok());
            ASSERT_MESH_VALID(*c.mesh);
            const bool grown = mode == 0;
            ASSERT_EQ(c.mesh->numv, mesh.numv + (grown ? 1 : 0));
            // The triangular hole is closed (after the grown face, if any); the square one and
            // the outside of the triangle ring stay open.
            ASSERT_EQ(c.mesh->numf, mesh.numf + (grown ? 2 : 1));
            std::vector<int> sortedHole = hole;
            std::sort(sortedHole.begin(), sortedHole.end());
            EXPECT_EQ(Corners(*c.mesh, c.mesh->numf - 1), sortedHole);
            EXPECT_GT(c.mesh->GetFaceNormal(c.mesh->numf - 1, true).z, 0.99f);
        });
    }
}

TEST_F(SurfaceGrowth, TheSnapFallsBackToTheViewRayThroughTheApex) {
    const MNMesh square = Polygons({kUnitSquare});
    ForBothPaths(square, [&](PathCase& c) {
        UseTopView();
        SceneNode* surface = MakePolyNode(TiltedPatch(), "Surface");
        TheScene().selection = {c.node};
        CursorAt(kApex.x, kApex.y);  // the cursor over the patch gives its normal
        ASSERT_EQ(Grow(c, EdgeAt(square, {1, 0, 0}, {1, 1, 0}), 2, false, 1.0f, NodeArg(surface)),
                  Value::Ok());
        ASSERT_MESH_VALID(*c.mesh);
        ASSERT_EQ(c.mesh->numv, 5);
        ASSERT_EQ(c.mesh->numf, 2);
        // The view ray through the apex's pixel (x 338, so world x 1.8) meets the patch there.
        const Point3 p = c.mesh->P(4);
        EXPECT_NEAR(p.x, 1.8f, 1e-4f);
        EXPECT_NEAR(p.y, 0.5f, 1e-4f);
        EXPECT_NEAR(p.x + p.z, 1.0f + kHeight - 0.5f, 1e-4f);
        // A surface out of reach of the cursor: no corner.
        CursorAt(-5.0f, -5.0f);
        ASSERT_EQ(Grow(c, EdgeAt(*c.mesh, {1, 0, 0}, {0, 0, 0}), 2, false, 1.0f, NodeArg(surface)),
                  Value::Ok());
        EXPECT_EQ(c.mesh->numv, 5);
    });
}

TEST_F(SurfaceGrowth, ConnectMergesEachTriangleIntoOneNeighbourAtMost) {
    // A triangle grown on a triangle's edge merges with it into a quad.
    const MNMesh single = Polygons({{{1, 0, 0}, {1, 1, 0}, {0.2f, 0.5f, 0}}});
    ForBothPaths(single, [&](PathCase& c) {
        UseTopView();
        ASSERT_EQ(Grow(c, EdgeAt(single, {1, 0, 0}, {1, 1, 0}), 0, true, 1.0f), Value::Ok());
        ASSERT_MESH_VALID(*c.mesh);
        ASSERT_EQ(c.mesh->numf, 1);
        EXPECT_EQ(c.mesh->f[0].deg, 4);
    });
    // Closing a corner between two triangles: the new triangle merges with the one across the
    // lower-numbered edge; the edge to the other is kept.
    const Point3 a(1, 0, 0), b(1, 1, 0), far(1.0f + kHeight, 0.0f, 0.0f);
    const MNMesh corner = Polygons({{a, b, {0.2f, 0.5f, 0}}, {b, far, {2.5f, 1.5f, 0}}});
    ASSERT_LT(EdgeAt(corner, a, b), EdgeAt(corner, b, far));
    ForBothPaths(corner, [&](PathCase& c) {
        UseTopView();
        ASSERT_EQ(Grow(c, EdgeAt(corner, a, b), 0, true, 1.0f), Value::Ok());
        ASSERT_MESH_VALID(*c.mesh);
        ASSERT_EQ(c.mesh->numf, 2);
        EXPECT_EQ(c.mesh->FindEdgeFromVertToVert(VertexAt(*c.mesh, a), VertexAt(*c.mesh, b)), -1);
        EXPECT_GE(c.mesh->FindEdgeFromVertToVert(VertexAt(*c.mesh, b), VertexAt(*c.mesh, far)), 0);
        std::vector<int> degrees{c.mesh->f[0].deg, c.mesh->f[1].deg};
        std::sort(degrees.begin(), degrees.end());
        EXPECT_EQ(degrees, (std::vector<int>{3, 4}));
    });
}

TEST_F(SurfaceGrowth, BadArgumentsAreErrorsThatChangeNothing) {
    const MNMesh square = Polygons({kUnitSquare});
    const int edge = EdgeAt(square, {1, 0, 0}, {1, 1, 0});
    ForBothPaths(square, [&](PathCase& c) {
        UseTopView();
        SceneNode* empty = TheScene().CreateNode("Empty", nullptr);
        TheScene().selection = {c.node};
        const struct {
            int edge, mode;
            float size;
            Value surface;
        } cases[] = {
            {-1, 0, 1.0f, Value::Undefined()},
            {square.nume, 0, 1.0f, Value::Undefined()},
            {edge, 0, 0.0f, Value::Undefined()},
            {edge, 0, -2.0f, Value::Undefined()},
            {edge, 0, std::numeric_limits<float>::quiet_NaN(), Value::Undefined()},
            {edge, 0, std::numeric_limits<float>::infinity(), Value::Undefined()},
            {edge, 2, 1.0f, NodeArg(empty)},     // no triangle mesh
            {edge, 2, 1.0f, Value::Integer(3)},  // not a node
        };
        for (const auto& k : cases) {
            EXPECT_THROW(Grow(c, k.edge, k.mode, false, k.size, k.surface), ScriptError)
                << k.edge << " " << k.size;
            EXPECT_EQ(c.mesh->numv, square.numv);
            EXPECT_EQ(c.mesh->numf, square.numf);
        }
        EXPECT_TRUE(Hold().History().empty());
    });
}

}  // namespace
}  // namespace tarvex::testing
