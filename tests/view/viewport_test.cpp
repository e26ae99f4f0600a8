// Viewports: the projection of each view type and its screen ray, the graphics window's
// drawing and grab, and the script access to the viewport.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/image/image_file.h"
#include "platform/bitmap.h"
#include "support/mesh_fixtures.h"
#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

using host::view::Viewport;
using host::view::ViewType;

// Splits the vector from the ray's start to p into a part along the direction and a remainder, and
// returns the remainder's length. The direction is normalized first, so r.dir may have any nonzero
// length. The sign of the part along the ray is ignored, so a point behind the start counts as on
// the ray too.
float DistanceToRay(const Ray& r, const Point3& p) {
    const Point3 d = r.dir.Normalize();
    const Point3 v = p - r.p;
    return Length(v - d * DotProd(v, d));
}

class Viewports : public ViewFixture {};

TEST_F(Viewports, ScreenRayPassesThroughTheProjectedPoint) {
    // Beside the origin, the points have three different coordinates with mixed signs, so a
    // swapped or mirrored axis in a projection changes the result.
    const Point3 points[] = {{0, 0, 0}, {12.5f, -7.25f, 3}, {-20, 15, -8}};
    for (ViewType type :
         {ViewType::Perspective, ViewType::Top, ViewType::Front, ViewType::Left, ViewType::User}) {
        SCOPED_TRACE(std::string(host::view::ViewTypeName(type)));
        Viewport& vp = Active();
        vp.SetType(type);
        GraphicsWindow* gw = vp.getGW();
        // With the identity transform, wTransPoint takes the points as world coordinates, as
        // camera().ProjectWorld does, and the two can be compared.
        gw->setTransform(Matrix3());
        for (const Point3& p : points) {
            IPoint3 s;
            ASSERT_TRUE(gw->wTransPoint(p, s));
            const host::view::ScreenPoint exact = vp.camera().ProjectWorld(p);
            // The window's pixel is the floor of the exact position, not the truncated value: they
            // differ left of or above the view, where -0.5 belongs to pixel -1 and a plain cast
            // would give 0.
            EXPECT_EQ(s.x, int(std::floor(exact.x)));
            EXPECT_EQ(s.y, int(std::floor(exact.y)));
            // The ray is cast through the unrounded position. Going through the whole pixel could
            // shift it by almost a pixel, which in world units may be far more than the tolerance.
            EXPECT_LT(DistanceToRay(vp.MapScreenToWorldRay(exact.x, exact.y), p), 1e-3f);
        }
        // Perspective rays start at the camera; orthographic rays are parallel.
        const Ray a = vp.MapScreenToWorldRay(10, 20), b = vp.MapScreenToWorldRay(600, 400);
        if (type == ViewType::Perspective) {
            EXPECT_LT(Length(a.p - b.p), 1e-3f);
            EXPECT_TRUE(vp.IsPerspView());
        } else {
            EXPECT_LT(Length(a.dir - b.dir), 1e-5f);
            EXPECT_FALSE(vp.IsPerspView());
        }
    }
}

TEST_F(Viewports, OrthographicViewsShowTheirPlanes) {
    // Screen x grows to the right, y downwards. Which world axis goes right and which up.
    struct Case {
        ViewType type;
        Point3 right, up;
    };
    // Right is the viewing direction crossed with up. The left view looks along +x with z up, so
    // world -y goes to the right.
    const Case cases[] = {{ViewType::Top, {1, 0, 0}, {0, 1, 0}},
                          {ViewType::Front, {1, 0, 0}, {0, 0, 1}},
                          {ViewType::Left, {0, -1, 0}, {0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(host::view::ViewTypeName(c.type)));
        Active().SetType(c.type);
        const auto centre = Active().camera().ProjectWorld({});
        const auto right = Active().camera().ProjectWorld(c.right * 10.0f);
        const auto up = Active().camera().ProjectWorld(c.up * 10.0f);
        // A whole pixel of movement is asked for along the tested axis, while the other coordinate
        // must stay put. Together they rule out a rolled view as well as a mirrored one.
        EXPECT_GT(right.x, centre.x + 1);
        EXPECT_NEAR(right.y, centre.y, 1e-3f);
        EXPECT_LT(up.y, centre.y - 1);
        EXPECT_NEAR(up.x, centre.x, 1e-3f);
    }
}

TEST_F(Viewports, PointsBehindThePerspectiveCameraAreReported) {
    Viewport& vp = Active();
    const Point3 eye = vp.camera().Eye();
    // The camera looks along its own negative z axis. viewTM maps world to camera, so row 2 of its
    // inverse is the camera's z axis in the world, and the negated row points into the scene.
    const Point3 forward = -Inverse(vp.camera().viewTM).GetRow(2);
    IPoint3 s;
    // The return value alone tells front from behind; the coordinates written to s are not
    // examined here.
    EXPECT_TRUE(vp.getGW()->wTransPoint(eye + forward * 10.0f, s));
    EXPECT_FALSE(vp.getGW()->wTransPoint(eye - forward * 10.0f, s));
}

TEST_F(Viewports, DrawingStaysUntilTheNextRedraw) {
    MakePolyNode(fixtures::MakeBox());
    Viewport& vp = Active();
    GraphicsWindow* gw = vp.getGW();
    gw->setColor(FILL_COLOR, 1.0f, 0.0f, 1.0f);
    gw->setColor(LINE_COLOR, 0.0f, 1.0f, 0.0f);
    // A corner followed by a width and a height: this covers x 10 to 12 and y 20 to 21. The checks
    // below therefore find (12, 21) painted and (13, 21) untouched.
    gw->fillRect(10, 20, 3, 2);
    // Integer points are window pixels and go to the screen as they are, unlike the Point3
    // polyline, which passes through the window's transform.
    const IPoint3 line[] = {{100, 50, 0}, {140, 50, 0}};
    gw->polyline(2, line, false);
    // The numbers are the corner of the fill and the end of the line, so the rectangle takes in
    // both drawings.
    gw->enlargeUpdateRect(10, 20, 140, 50);
    gw->updateScreen();
    const std::uint32_t magenta = host::view::PackColor(1, 0, 1),
                        green = host::view::PackColor(0, 1, 0);
    // This is a reference to the viewport's own image, not a copy. The comparison with the grab
    // has to come before the redraw below, which replaces the contents.
    const host::view::FrameBuffer& shown = vp.Image();
    EXPECT_EQ(shown.At(10, 20), magenta);
    EXPECT_EQ(shown.At(12, 21), magenta);
    EXPECT_NE(shown.At(13, 21), magenta);
    EXPECT_EQ(shown.At(120, 50), green);
    EXPECT_EQ(vp.window().screenUpdates(), 1);

    // The grab shows the drawing too, as a device-independent bitmap.
    int size = 0;
    // The first call, with a null buffer, just reports the size in bytes; the second fills the
    // buffer allocated from that size.
    ASSERT_TRUE(gw->getDIB(nullptr, &size));
    std::vector<std::uint8_t> buffer(size_t(size) + alignof(BITMAPINFO));
    auto* dib = reinterpret_cast<BITMAPINFO*>(buffer.data());
    ASSERT_TRUE(gw->getDIB(dib, &size));
    EXPECT_EQ(dib->bmiHeader.biWidth, 640);
    EXPECT_EQ(dib->bmiHeader.biHeight, 480);
    BitmapInfo bi;
    bi.SetWidth(640);
    bi.SetHeight(480);
    bi.SetType(BMM_TRUE_64);
    Bitmap* bm = TheManager->Create(&bi);
    ASSERT_EQ(bm->FromDib(dib), 1);
    BMM_Color_fl px;
    // Pixel (11, 20) lies within the small fill. A DIB of positive height stores its rows bottom
    // up, so a missed flip would put the fill at row 479 - 20 = 459 and this read would find
    // something else.
    bm->GetPixels(11, 20, 1, &px);
    EXPECT_EQ(px, BMM_Color_fl(1, 0, 1, 1));
    std::vector<BMM_Color_fl> row(640);
    // A full row away from the drawing is compared without tolerance, so swapped channels or a
    // shifted row show up wherever the picture is not uniform.
    bm->GetPixels(0, 300, 640, row.data());
    for (int x = 0; x < 640; ++x) {
        const Color c = host::view::UnpackColor(shown.At(x, 300));
        ASSERT_EQ(row[size_t(x)], BMM_Color_fl(c.r, c.g, c.b, 1.0f)) << x;
    }
    // The bitmap from the manager is released through its own DeleteThis, not with delete.
    bm->DeleteThis();

    Run("redrawViews()");
    EXPECT_NE(vp.Image().At(10, 20), magenta);
    EXPECT_NE(vp.Image().At(120, 50), green);
}

TEST_F(Viewports, WorldPolylineFollowsTheTransform) {
    Active().SetType(ViewType::Top);
    GraphicsWindow* gw = Active().getGW();
    // The line's local points (0, 0, 0) and (0, 20, 0) land at world x = 20.
    gw->setTransform(TransMatrix(Point3(20, 0, 0)));
    gw->setColor(LINE_COLOR, 1, 1, 0);
    const Point3 pts[] = {{0, 0, 0}, {0, 20, 0}};
    gw->polyline(2, pts, false);
    IPoint3 mid;
    // The transform is still set, so the local midpoint (0, 10, 0) is projected from world (20,
    // 10, 0), in the middle of the drawn line.
    gw->wTransPoint(Point3(0, 10, 0), mid);
    EXPECT_EQ(Active().Image().At(mid.x, mid.y), host::view::PackColor(1, 1, 0));
    // Back at the identity, the same local point means world (0, 10, 0), 20 units beside the line.
    // A polyline that ignored the transform would have coloured that pixel.
    gw->setTransform(Matrix3());
    IPoint3 origin;
    gw->wTransPoint(Point3(0, 10, 0), origin);
    EXPECT_NE(Active().Image().At(origin.x, origin.y), host::view::PackColor(1, 1, 0));
}

TEST_F(Viewports, ScriptAccess) {
    EXPECT_EQ(Run("getViewSize()").AsPoint2(), Point2(640.0f, 480.0f));
    // Scripts number the viewports from 1, while Views().At() counts from 0: viewport 1 below is
    // At(0).
    EXPECT_EQ(Run("viewport.activeViewport").AsInteger(), 4);
    EXPECT_EQ(Run("viewport.getType()").AsName(), "perspective");
    Run("viewport.setType #top");
    EXPECT_EQ(Run("viewport.getType()").AsName(), "top");
    EXPECT_FALSE(Active().IsPerspView());

    Run("viewport.setType #perspective; viewport.setFOV 60");
    EXPECT_FLOAT_EQ(Run("viewport.getFOV()").AsFloat(), 60.0f);
    const Matrix3 tm = host::view::LookAt(Point3(10, 20, 30), Point3(0, 0, 0), Point3::ZAxis());
    // The matrix reaches the script as a global value rather than as text, so no digits are lost
    // in formatting.
    engine_.SetGlobal("m", Value::Matrix3(tm));
    Run("viewport.setTM m");
    EXPECT_TRUE(Run("viewport.getTM()").AsMatrix3().Equals(tm));
    Matrix3 affine;
    // GetAffineTM gives the world-to-camera matrix itself, the same one that setTM took, not its
    // inverse.
    Active().GetAffineTM(affine);
    EXPECT_TRUE(affine.Equals(tm));

    Run("viewport.setSize [320, 200]");
    EXPECT_EQ(Run("getViewSize()").AsPoint2(), Point2(320.0f, 200.0f));
    EXPECT_EQ(Active().getGW()->getWinSizeX(), 320);
    // The type belongs to each viewport: number 4 was left in perspective, and number 1 still
    // reports top.
    Run("viewport.activeViewport = 1");
    EXPECT_EQ(Run("viewport.getType()").AsName(), "top");
    EXPECT_EQ(&Active(), &host::view::Views().At(0));

    // Bad input is a script error, not a crash.
    for (const char* bad : {"viewport.setType #sideways", "viewport.activeViewport = 5",
                            "viewport.setTM (matrix3 [0,0,0] [0,0,0] [0,0,0] [0,0,0])",
                            "viewport.setSize [0, 10]", "viewport.setFOV \"wide\""}) {
        SCOPED_TRACE(bad);
        // The engine is called directly, because the fixture's Run catches ScriptError, records a
        // failure and returns undefined, so the exception would never get here.
        EXPECT_THROW(engine_.Run(bad), ScriptError);
    }
}

TEST_F(Viewports, ZoomExtentsFramesTheScene) {
    SceneNode* node = MakePolyNode(fixtures::MakeCylinder(12, 3, true));
    node->pos = Point3(200, 50, 0);
    for (const char* type : {"#perspective", "#front"}) {
        SCOPED_TRACE(type);
        Run(std::string("viewport.setType ") + type + "; viewport.zoomExtents()");
        const auto& cam = Active().camera();
        // The points reach one unit from the axis at (200, 50) and from z = 0 to z = 3.
        for (const Point3 p : {Point3(199, 50, 0), Point3(201, 50, 3), Point3(200, 51, 1.5f)}) {
            const auto s = cam.ProjectWorld(p);
            // Checked along with the coordinates, since a point behind a perspective camera can
            // still project to numbers within the window.
            EXPECT_TRUE(s.inFront);
            EXPECT_GT(s.x, 0.0f);
            EXPECT_LT(s.x, 640.0f);
            EXPECT_GT(s.y, 0.0f);
            EXPECT_LT(s.y, 480.0f);
        }
    }
}

// The projections of `points` after framing: all inside the view, and the outermost ones at
// the fill on one axis (on both sides), within a pixel.
void ExpectFramedTightly(const host::view::Camera& cam, const std::vector<Point3>& points) {
    // The bounds start inside out so that the first point sets both. With an empty list they stay
    // that way: the margin checks pass, but nothing counts as filled and the last check fails.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const Point3& p : points) {
        const auto s = cam.ProjectWorld(p);
        // A failed ASSERT leaves this helper alone, not the test that called it, and it compiles
        // here because the helper returns void.
        ASSERT_TRUE(s.inFront);
        lo[0] = std::min(lo[0], s.x), hi[0] = std::max(hi[0], s.x);
        lo[1] = std::min(lo[1], s.y), hi[1] = std::max(hi[1], s.y);
    }
    const float size[2] = {float(cam.width), float(cam.height)};
    // The part of the view not filled is shared equally by the two sides. With a fill of 0.9, for
    // example, the margin is 0.05, and on 640 pixels the points would span 32 to 608.
    const float margin = (1.0f - Viewport::kFrameFill) / 2;
    bool filled = false;
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_GE(lo[axis], margin * size[axis] - 1.0f) << axis;
        EXPECT_LE(hi[axis], (1.0f - margin) * size[axis] + 1.0f) << axis;
        // Both sides of the same axis must meet the margin. One side alone would also be met by an
        // off-centre picture, and the other axis usually has room to spare because the shape of
        // the view differs from that of the object.
        filled |= std::abs(lo[axis] - margin * size[axis]) < 1.0f &&
                  std::abs(hi[axis] - (1.0f - margin) * size[axis]) < 1.0f;
    }
    EXPECT_TRUE(filled) << "x " << lo[0] << ".." << hi[0] << ", y " << lo[1] << ".." << hi[1];
}

// Returns the node's vertices in world space, in index order. `only` holds zero-based indices, and
// an empty list means no filter, so it yields the whole mesh rather than nothing.
std::vector<Point3> WorldVerts(SceneNode* node, const std::vector<int>& only = {}) {
    const MNMesh& m = node->BasePoly()->mesh();
    std::vector<Point3> out;
    for (int v = 0; v < m.numv; ++v)
        if (only.empty() || std::find(only.begin(), only.end(), v) != only.end())
            out.push_back(m.P(v) * node->GetObjectTM(0));
    return out;
}

TEST_F(Viewports, ZoomExtentsFramesTightlyInEveryKindOfView) {
    SceneNode* node = MakePolyNode(fixtures::MakeCylinder(12, 3, true));
    node->pos = Point3(200, 50, 0);
    // Unequal scaling makes the node's proportions differ between views, so the axis that limits
    // the framing can differ too.
    node->scale = Point3(30, 10, 60);
    for (const char* setup : {"viewport.setType #perspective", "viewport.setType #front",
                              "viewport.setType #top; viewport.setSize [200, 400]",
                              "viewport.setTM (inverse (matrix3 [0.8,0.6,0] [-0.36,0.48,0.8] "
                              "[0.48,-0.64,0.6] [0,0,0])); viewport.setFOV 30"}) {
        SCOPED_TRACE(setup);
        Run(std::string(setup) + "; viewport.zoomExtents()");
        ExpectFramedTightly(Active().camera(), WorldVerts(node));
        // The size goes back to 640 x 480 for the next setup; the view type and field of view are
        // not put back.
        Run("viewport.setSize [640, 480]");
    }
}

TEST_F(Viewports, ZoomExtentsSelFramesTheSelection) {
    SceneNode* grid = MakePolyNode(fixtures::MakeGrid(10, 10), "Grid");
    // The grid becomes 100 x 100 units, with 11 vertices in a row and corners 10 units apart.
    grid->scale = Point3(10, 10, 10);
    SceneNode* other = MakePolyNode(fixtures::MakeBox(), "Other");
    // Far enough from the grid that framing one node, the other or both gives clearly different
    // views.
    other->pos = Point3(500, 0, 0);
    for (const char* type : {"#perspective", "#top"}) {
        SCOPED_TRACE(type);
        Run(std::string("viewport.setType ") + type);
        // Sub-object level: the selected vertices, the ends of the selected edges, the corners
        // of the selected faces.
        Run("select $Grid; subobjectLevel = 1; polyop.setVertSelection $Grid #{1, 13, 14}");
        Run("viewport.zoomExtents sel:true");
        // Script numbers 1, 13 and 14 are indices 0, 12 and 13 here: the world points (0, 0), (10,
        // 10) and (20, 10).
        ExpectFramedTightly(Active().camera(), WorldVerts(grid, {0, 12, 13}));
        // The opposite corner of the grid. The framed points span just 20 by 10 units, so it must
        // fall off the right or the top, where screen y is negative.
        const auto far = Active().camera().ProjectWorld(Point3(100, 100, 0));
        EXPECT_TRUE(far.x > 640 || far.y < 0) << "the rest is out of view";
        MNMesh& m = grid->BasePoly()->mesh();
        Run("subobjectLevel = 4; polyop.setFaceSelection $Grid #{45}");
        Run("viewport.zoomExtents sel:true");
        // Script face 45 is index 44, the cell in column 4 of row 4, which covers 40 to 50 on both
        // world axes.
        const MNFace& face = m.f[44];
        ExpectFramedTightly(Active().camera(),
                            WorldVerts(grid, std::vector<int>(face.vtx.begin(), face.vtx.end())));
        // Nothing selected at the level: the selected node whole; at object level too.
        Run("polyop.setFaceSelection $Grid #{}; viewport.zoomExtents sel:true");
        // The level is still 4 with no face selected, so the expected points are the entire grid.
        ExpectFramedTightly(Active().camera(), WorldVerts(grid));
        Run("subobjectLevel = 0; select $Other; viewport.zoomExtents sel:true");
        ExpectFramedTightly(Active().camera(), WorldVerts(other));
        // No node selected: everything, as without sel:.
        Run("clearSelection(); viewport.zoomExtents sel:true");
        // The expected points are those of both nodes together; the frame has to fit their union.
        std::vector<Point3> all = WorldVerts(grid);
        for (const Point3& p : WorldVerts(other)) all.push_back(p);
        ExpectFramedTightly(Active().camera(), all);
    }
    // sel: wants a Boolean; the integer 1 is refused, not converted to true.
    EXPECT_THROW(engine_.Run("viewport.zoomExtents sel:1"), ScriptError);
}

// The selection behind a surface shows in a picture with viewport.selectionOnTop or the
// snapshot's selectionOnTop:, and only then.
TEST_F(Viewports, SelectionOnTopFromScriptsAndSnapshots) {
    SceneNode* low = MakePolyNode(fixtures::MakeGrid(4, 4, 10.0f), "Low");
    SceneNode* cover = MakePolyNode(fixtures::MakeGrid(1, 1, 60.0f), "Cover");
    // The cover spans -10 to 50 on both axes at z = 5, so seen from above it hides the 40 x 40
    // grid at z = 0 with room on each side.
    cover->pos = Point3(-10, -10, 5);
    Run("select $Low; subobjectLevel = 2");
    MNMesh& m = low->BasePoly()->mesh();
    // The rows have 5 vertices, so column 2 is the chain 2, 7, 12, 17, 22: four edges along x =
    // 20.
    for (int row = 0; row < 4; ++row)
        m.e[size_t(m.FindEdgeFromVertToVert(2 + 5 * row, 2 + 5 * (row + 1)))].SetFlag(MN_SEL);
    Run("viewport.setType #top; viewport.zoomExtents()");
    const std::uint32_t red = host::view::PackColor(host::view::colors::kSelected);
    auto redPixels = [&](const std::vector<std::uint32_t>& colours) {
        return std::count(colours.begin(), colours.end(), red);
    };
    auto redInFile = [&](const std::string& path) {
        host::image::ImageData image;
        // An EXPECT, because the lambda returns a count and ASSERT needs a function returning
        // void.
        EXPECT_EQ(host::image::ReadImageFile(path, image), BMMRES_SUCCESS) << path;
        std::vector<std::uint32_t> colours;
        // File pixels are packed into the format of the frame buffer, so that one exact comparison
        // with red serves both the view and the files.
        for (const BMM_Color_fl& c : image.pixels)
            colours.push_back(host::view::PackColor(c.r, c.g, c.b));
        return redPixels(colours);
    };
    EXPECT_FALSE(Run("viewport.selectionOnTop").AsBool());
    EXPECT_EQ(redPixels(Active().Image().color), 0);
    // host.snapshot returns the path it wrote, which is handed straight to the reader.
    EXPECT_EQ(redInFile(Run("host.snapshot \"plain.png\"").AsString()), 0);
    const auto shown =
        redInFile(Run("host.snapshot \"on_top.png\" selectionOnTop:true").AsString());
    // The loop is 40 units long and the framed cover 60, so it takes up two thirds of the framed
    // height; 40 pixels is a loose lower bound.
    EXPECT_GT(shown, 40) << "the loop, its length across the view";
    // The snapshot's setting is for that picture only; the property sets it for every view.
    EXPECT_FALSE(Run("viewport.selectionOnTop").AsBool());
    EXPECT_EQ(redPixels(Active().Image().color), 0);
    Run("viewport.selectionOnTop = true");
    // The view and the snapshot must agree to the pixel count, not merely both show some red.
    EXPECT_EQ(redPixels(Active().Image().color), shown);
    // The property is on at this point, so an explicit false has to override it for this picture
    // and leave it on afterwards.
    EXPECT_EQ(redInFile(Run("host.snapshot \"off.png\" selectionOnTop:false").AsString()), 0);
    EXPECT_TRUE(Run("viewport.selectionOnTop").AsBool());
    for (const char* bad :
         {"viewport.selectionOnTop = 1", "host.snapshot \"x.png\" selectionOnTop:1"})
        EXPECT_THROW(engine_.Run(bad), ScriptError) << bad;
}

}  // namespace
}  // namespace tarvex::testing
