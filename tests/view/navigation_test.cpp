// The live window's picking and camera moves: what a click or a rectangle finds, and that
// orbit, pan and zoom move the camera as a modeller expects.
#include "host/view/navigation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/view/render.h"
#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

namespace tarvex::host::view {
namespace {

// A top view of the xy plane: `units` world units across 200 x 200 pixels, centred on (cx, cy).
Camera Top(float units, float cx, float cy) {
    Camera c;
    c.type = ViewType::Top;
    c.viewTM = LookAt(Point3(cx, cy, 100.0f), Point3(cx, cy, 0.0f), Point3::YAxis());
    c.orthoWidth = units;
    c.width = c.height = 200;
    return c;
}

FrameBuffer Picture(const Camera& c, const std::vector<RenderItem>& items) {
    FrameBuffer fb;
    Render(c, items, {}, fb);
    return fb;
}

IPoint2 Pixel(const Camera& c, Point3 world) {
    const ScreenPoint s = c.ProjectWorld(world);
    return {int(std::floor(s.x)), int(std::floor(s.y))};
}

int EdgeBetween(const MNMesh& m, int a, int b) {
    for (int e = 0; e < m.nume; ++e)
        if ((m.e[size_t(e)].v1 == a && m.e[size_t(e)].v2 == b) ||
            (m.e[size_t(e)].v1 == b && m.e[size_t(e)].v2 == a))
            return e;
    return -1;
}

TEST(Picking, FindsTheElementUnderTheCursor) {
    const MNMesh grid = fixtures::MakeGrid(4, 4);  // vertex j * 5 + i at (i, j)
    const Camera c = Top(8.0f, 2.0f, 2.0f);
    const FrameBuffer pic = Picture(c, {{&grid, Matrix3()}});
    const Matrix3 id;
    struct Case {
        int level;
        Point3 at;
        int expected;
    } cases[] = {
        {MNM_SL_VERTEX, {1.02f, 2.03f, 0}, 11},
        {MNM_SL_VERTEX, {1.5f, 2.5f, 0}, -1},  // far from every vertex
        {MNM_SL_EDGE, {1.5f, 2.02f, 0}, EdgeBetween(grid, 11, 12)},
        {MNM_SL_EDGE, {3.01f, 0.5f, 0}, EdgeBetween(grid, 3, 8)},
        {MNM_SL_FACE, {2.5f, 1.5f, 0}, 6},
        {MNM_SL_FACE, {5.0f, 1.5f, 0}, -1},  // beside the grid
    };
    for (const Case& k : cases)
        EXPECT_EQ(PickElement(c, pic, grid, id, k.level, Pixel(c, k.at)), k.expected)
            << "level " << k.level << " at " << k.at.x << "," << k.at.y;
}

TEST(Picking, CoveredElementsAreNotPicked) {
    // A box seen from above: its bottom face's edges lie under the top face.
    const MNMesh box = fixtures::MakeBox();
    Camera c;
    c.viewTM = LookAt(Point3(0.3f, 0.2f, 6.0f), Point3(0.0f, 0.0f, 0.0f), Point3::YAxis());
    c.width = c.height = 200;
    const FrameBuffer pic = Picture(c, {{&box, Matrix3()}});
    for (int v = 0; v < box.numv; ++v) {
        const int found =
            PickElement(c, pic, box, Matrix3(), MNM_SL_VERTEX, Pixel(c, box.v[size_t(v)].p));
        if (found >= 0) {
            EXPECT_GT(box.v[size_t(found)].p.z, 0.5f) << "vertex " << v << " found " << found;
        }
    }
}

TEST(Picking, RectangleTakesWhatLiesWhollyInside) {
    const MNMesh grid = fixtures::MakeGrid(4, 4);
    const Camera c = Top(8.0f, 2.0f, 2.0f);
    const Box2 rect(Pixel(c, {0.9f, 0.9f, 0}), Pixel(c, {2.1f, 2.1f, 0}));
    EXPECT_EQ(ElementsInside(c, grid, Matrix3(), MNM_SL_VERTEX, rect),
              (std::vector<int>{6, 7, 11, 12}));
    EXPECT_EQ(ElementsInside(c, grid, Matrix3(), MNM_SL_FACE, rect), (std::vector<int>{5}));
    EXPECT_EQ(ElementsInside(c, grid, Matrix3(), MNM_SL_EDGE, rect).size(), 4u);
}

TEST(Navigation, OrbitPanAndZoomKeepThePivotInView) {
    Viewport vp(3, ViewType::Perspective);
    vp.SetSize(200, 200);
    const Point3 pivot(10, 20, 5);
    vp.SetViewTM(LookAt(Point3(60, -40, 50), pivot, Point3::ZAxis()));
    auto distance = [&] { return Length(vp.camera().Eye() - pivot); };
    auto centre = [&] { return vp.camera().ProjectWorld(pivot); };
    const float d0 = distance();

    Orbit(vp, pivot, 40.0f, -25.0f);
    EXPECT_NEAR(distance(), d0, 1e-3f * d0) << "orbit keeps the distance";
    EXPECT_NEAR(centre().x, 100.0f, 0.05f);
    EXPECT_NEAR(centre().y, 100.0f, 0.05f);

    Pan(vp, pivot, 30.0f, -12.0f);  // the pivot follows the cursor
    EXPECT_NEAR(centre().x, 130.0f, 0.05f);
    EXPECT_NEAR(centre().y, 88.0f, 0.05f);

    const float before = distance();
    Zoom(vp, pivot, 3.0f);
    EXPECT_LT(distance(), before);
    Zoom(vp, pivot, 200.0f);  // never past the pivot
    EXPECT_GT(-(pivot * vp.camera().viewTM).z, 0.0f);

    Viewport top(0, ViewType::Top);
    Orbit(top, Point3(), 10.0f, 0.0f);
    EXPECT_EQ(top.camera().type, ViewType::User);
    const float width = top.camera().orthoWidth;
    Zoom(top, Point3(), 1.0f);
    EXPECT_LT(top.camera().orthoWidth, width);
}

}  // namespace
}  // namespace tarvex::host::view
