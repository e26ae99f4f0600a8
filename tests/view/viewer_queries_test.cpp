// BackfacingFaces and CursorPoint on the host's real viewports: a rotated node seen in
// orthographic and perspective views, and the cursor converted into the active viewport.
#include <gtest/gtest.h>

#include "frame/topology_ops.h"
#include "support/mesh_fixtures.h"
#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

using host::view::ViewType;

class ViewerQueries : public ViewFixture {};

TEST_F(ViewerQueries, BackfacingFacesOfARotatedNode) {
    // A box turned 40 degrees about a slanted axis: every face points somewhere else in the
    // world than in its object space, and none lies edge-on to a view. Each view type looks from
    // its own side (top from +z, front from -y, left from -x), and the faces turned away are those
    // whose world normal points away from that side.
    SceneNode* node = MakePolyNode(fixtures::MakeBox(), "Box");
    node->pos = Point3(30, -40, 12);
    node->rotation = Quat(Point3(1, 2, 3).Normalize(), DegToRad(40.0f));
    const Matrix3 tm = node->GetObjectTM(0);
    const MNMesh& mesh = *PolyOf(node);
    struct Case {
        ViewType type;
        Point3 towardsViewer;
    };
    const Case cases[] = {
        {ViewType::Top, {0, 0, 1}}, {ViewType::Front, {0, -1, 0}}, {ViewType::Left, {-1, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(host::view::ViewTypeName(c.type)));
        Active().SetType(c.type);
        std::vector<int> expected;
        for (int f = 0; f < mesh.numf; ++f) {
            const float d =
                DotProd(VectorTransform(mesh.GetFaceNormal(f, true), tm), c.towardsViewer);
            ASSERT_GT(std::fabs(d), 0.05f);
            if (d < 0) expected.push_back(f);
        }
        ASSERT_EQ(expected.size(), 3u);  // a box shows three faces from any side here
        const BitArray back = BackfacingFaces(mesh, node);
        EXPECT_EQ(back.GetSize(), 6);
        EXPECT_EQ(back.ToIndices(), expected);
        EXPECT_EQ(host::view::Views().outstanding, 0);
    }
}

TEST_F(ViewerQueries, PerspectiveViewsUseOneDirectionForEveryFace) {
    // A camera straight above the origin. A quad far to the left leans slightly downwards:
    // the camera sees its front, yet against the view axis it turns away, and that is what
    // counts. A quad under the camera facing up is front-facing either way.
    MNMesh mesh = MNMesh::FromPolygons({{-61, -5, -5},
                                        {-61, 5, -5},
                                        {-60, 5, 5},
                                        {-60, -5, 5},  // normal ~ (+1, 0, -0.1)
                                        {-5, -5, 0},
                                        {5, -5, 0},
                                        {5, 5, 0},
                                        {-5, 5, 0}},
                                       {{0, 1, 2, 3}, {4, 5, 6, 7}});
    ASSERT_GT(mesh.GetFaceNormal(0, true).x, 0.9f);
    ASSERT_LT(mesh.GetFaceNormal(0, true).z, 0.0f);
    SceneNode* node = MakePolyNode(mesh);
    Active().SetType(ViewType::Perspective);
    Active().SetViewTM(host::view::LookAt(Point3(0, 0, 100), Point3(0, 0, 0), Point3::YAxis()));
    EXPECT_EQ(BackfacingFaces(*PolyOf(node), node).ToIndices(), (std::vector<int>{0}));
    // Turning the node half round makes the other face the one turned away.
    node->rotation = Quat(Point3::YAxis(), PI);
    EXPECT_EQ(BackfacingFaces(*PolyOf(node), node).ToIndices(), (std::vector<int>{1}));
}

TEST_F(ViewerQueries, CursorPointIsInTheActiveViewportsClientPixels) {
    Run("host.setCursor [123, 45]");
    EXPECT_EQ(CursorPoint(), Point2(123.0f, 45.0f));
    // The same screen position seen from another viewport of the layout.
    const IPoint2 screen = GetCOREInterface()->GetCursorPos();
    Run("viewport.activeViewport = 1");
    const IPoint2 origin1 = host::view::Views().At(0).ScreenOrigin();
    EXPECT_EQ(CursorPoint(), Point2(float(screen.x - origin1.x), float(screen.y - origin1.y)));
    EXPECT_NE(CursorPoint(), Point2(123.0f, 45.0f));
    // A fetched mouse message moves the cursor.
    Run("host.postMouse #move [7, 300]");
    MSG msg;
    ASSERT_TRUE(GetCOREInterface()->GetMessage(msg));
    EXPECT_EQ(CursorPoint(), Point2(7.0f, 300.0f));
    EXPECT_EQ(host::view::Views().outstanding, 0);
}

}  // namespace
}  // namespace tarvex::testing
