// The software renderer: coverage without cracks, depth, culling, hidden elements, the
// selection highlight, textures, clipping at the camera and determinism.
#include "host/view/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

namespace tarvex::host::view {
namespace {

constexpr Color kRed{1, 0, 0};
constexpr Color kBlue{0, 0, 1};

// Looks straight down at the xy plane: orthoWidth world units across `w` pixels, centred
// on (cx, cy).
Camera TopCamera(int w, int h, float orthoWidth, float cx = 0, float cy = 0) {
    Camera c;
    c.type = ViewType::Top;
    c.viewTM = LookAt(Point3(cx, cy, 100.0f), Point3(cx, cy, 0.0f), Point3::YAxis());
    c.orthoWidth = orthoWidth;
    c.width = w;
    c.height = h;
    return c;
}

FrameBuffer Draw(const Camera& camera, std::vector<RenderItem> items, RenderOptions options = {}) {
    FrameBuffer fb;
    Render(camera, items, options, fb);
    return fb;
}

bool Near(Color a, Color b, float tol = 0.02f) {
    return std::fabs(a.r - b.r) <= tol && std::fabs(a.g - b.g) <= tol &&
           std::fabs(a.b - b.b) <= tol;
}

const std::uint32_t kBackground = PackColor(colors::kBackground);

// Client pixel of a world point seen by a top camera.
IPoint2 PixelOf(const Camera& c, Point3 world) {
    const ScreenPoint s = c.ProjectWorld(world);
    return {int(std::floor(s.x)), int(std::floor(s.y))};
}

TEST(Render, SharedEdgesLeaveNoCracks) {
    // A fan of thin triangles and a grid of irregular quads: every pixel centre inside the
    // shape must be covered.
    MNMesh fan = fixtures::MakeTriangleFan(37);
    MNMesh grid = fixtures::MakeGrid(7, 5, 0.3f);
    for (int i = 0; i < grid.numv; ++i) {
        const int gi = i % 8, gj = i / 8;
        if (gi == 0 || gi == 7 || gj == 0 || gj == 5) continue;  // keep the rim straight
        grid.v[size_t(i)].p += Point3(0.11f * std::sin(i * 1.7f), 0.11f * std::cos(i * 2.3f), 0.0f);
    }
    RenderOptions plain;
    plain.edgedFaces = false;

    const Camera c = TopCamera(101, 101, 2.5f);
    FrameBuffer fb = Draw(c, {{&fan, Matrix3()}}, plain);
    const float inner = 0.98f * std::cos(PI / 37.0f);
    int cracks = 0;
    for (int y = 0; y < fb.height; ++y)
        for (int x = 0; x < fb.width; ++x) {
            const Ray r = c.ScreenRay(float(x) + 0.5f, float(y) + 0.5f);
            if (std::hypot(r.p.x, r.p.y) < inner && fb.At(x, y) == kBackground) ++cracks;
        }
    EXPECT_EQ(cracks, 0);

    const Camera g = TopCamera(160, 120, 2.6f, 1.05f, 0.75f);
    fb = Draw(g, {{&grid, Matrix3()}}, plain);
    cracks = 0;
    for (int y = 0; y < fb.height; ++y)
        for (int x = 0; x < fb.width; ++x) {
            const Ray r = g.ScreenRay(float(x) + 0.5f, float(y) + 0.5f);
            const bool inside = r.p.x > 0.01f && r.p.x < 2.09f && r.p.y > 0.01f && r.p.y < 1.49f;
            if (inside && fb.At(x, y) == kBackground) ++cracks;
        }
    EXPECT_EQ(cracks, 0);
}

// Found by the soak: vertices near the end of the float range project to no finite pixel; they
// are left out of the picture (the float-to-int traps of the test build would fire), and the
// rest is drawn.
TEST(Render, VerticesAtTheEndOfTheFloatRangeAreLeftOut) {
    MNMesh far = fixtures::MakeGrid(2, 1);
    far.v[2].p = Point3(3e38f, -3e38f, 3e38f);
    far.v[5].p = Point3(-3.4e38f, 3.4e38f, 0.0f);
    const Camera c = TopCamera(40, 20, 4.0f, 1.0f, 0.5f);
    for (RenderOptions options : {RenderOptions{}, [] {
                                      RenderOptions o;
                                      o.shaded = false;
                                      return o;
                                  }()}) {
        const FrameBuffer fb = Draw(c, {{&far, Matrix3()}}, options);
        EXPECT_NE(std::count(fb.color.begin(), fb.color.end(), kBackground), long(fb.color.size()));
    }
}

TEST(Render, NearerSurfaceWinsInEitherOrder) {
    MNMesh low = fixtures::MakeGrid(1, 1, 2.0f);
    MNMesh high = fixtures::MakeGrid(1, 1, 1.0f);
    const Camera c = TopCamera(40, 40, 4.0f, 1.0f, 1.0f);
    const RenderItem lowItem{&low, Matrix3(), nullptr, kBlue};
    const RenderItem highItem{&high, TransMatrix(Point3(0.5f, 0.5f, 1.0f)), nullptr, kRed};
    const IPoint2 mid = PixelOf(c, Point3(1.0f, 1.0f, 0.0f));
    const IPoint2 side = PixelOf(c, Point3(0.2f, 1.8f, 0.0f));
    for (bool highFirst : {false, true}) {
        SCOPED_TRACE(highFirst ? "near one first" : "far one first");
        FrameBuffer fb = Draw(c, highFirst ? std::vector<RenderItem>{highItem, lowItem}
                                           : std::vector<RenderItem>{lowItem, highItem});
        EXPECT_TRUE(Near(UnpackColor(fb.At(mid.x, mid.y)), kRed));
        EXPECT_TRUE(Near(UnpackColor(fb.At(side.x, side.y)), kBlue));
    }
}

TEST(Render, FacesTurnedAwayAreCulled) {
    MNMesh down =
        MNMesh::FromPolygons({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 1, 2, 3}});
    MNMesh up = fixtures::MakeGrid(1, 1);
    const Camera c = TopCamera(20, 20, 2.0f, 0.5f, 0.5f);
    FrameBuffer fb = Draw(c, {{&down, Matrix3()}});
    EXPECT_EQ(std::count(fb.color.begin(), fb.color.end(), kBackground), long(fb.color.size()));

    // A mirroring transform flips the winding but not the side the surface shows.
    fb = Draw(c, {{&up, ScaleMatrix(Point3(-1, 1, 1)) * TransMatrix(Point3(1, 0, 0))}});
    const IPoint2 mid = PixelOf(c, Point3(0.5f, 0.5f, 0.0f));
    EXPECT_NE(fb.At(mid.x, mid.y), kBackground);
}

TEST(Render, HiddenFacesAndTheirEdgesAreNotDrawn) {
    MNMesh strip = fixtures::MakeGrid(2, 1);
    strip.f[1].SetFlag(MN_HIDDEN);
    const Camera c = TopCamera(64, 32, 2.2f, 1.0f, 0.5f);
    FrameBuffer fb = Draw(c, {{&strip, Matrix3()}});
    // Nothing of face 1 shows, not even its outer edges.
    for (int y = 0; y < fb.height; ++y)
        for (int x = 0; x < fb.width; ++x) {
            const Ray r = c.ScreenRay(float(x) + 0.5f, float(y) + 0.5f);
            if (r.p.x > 1.1f) {
                ASSERT_EQ(fb.At(x, y), kBackground) << x << "," << y;
            }
        }
    const IPoint2 visible = PixelOf(c, Point3(0.5f, 0.5f, 0.0f));
    EXPECT_NE(fb.At(visible.x, visible.y), kBackground);
}

TEST(Render, EdgesBehindASurfaceStayHidden) {
    MNMesh low = fixtures::MakeGrid(4, 4, 0.5f);  // many edges at z = 0
    MNMesh cover = fixtures::MakeGrid(1, 1, 3.0f);
    const Camera c = TopCamera(60, 60, 3.0f, 1.0f, 1.0f);
    RenderOptions noEdgesOnCover;
    FrameBuffer fb = Draw(c, {{&low, Matrix3()}, {&cover, TransMatrix(Point3(-0.5f, -0.5f, 0.5f))}},
                          noEdgesOnCover);
    // Inside the cover (away from its own border) every pixel is the cover's colour.
    const std::uint32_t coverColour = fb.At(30, 30);
    int dark = 0;
    for (int y = 5; y < 55; ++y)
        for (int x = 5; x < 55; ++x) dark += fb.At(x, y) != coverColour;
    EXPECT_EQ(dark, 0);
}

TEST(Render, SelectionShowsAtTheMeshLevel) {
    const Camera c = TopCamera(80, 80, 2.4f, 1.0f, 1.0f);
    const Color selected = UnpackColor(PackColor(colors::kSelectedFace));
    // Face level: the selected face is red, the others are not.
    MNMesh faces = fixtures::MakeGrid(2, 2);
    faces.selLevel = MNM_SL_FACE;
    faces.f[3].SetFlag(MN_SEL);
    FrameBuffer fb = Draw(c, {{&faces, Matrix3()}});
    IPoint2 in3 = PixelOf(c, Point3(1.5f, 1.5f, 0)), in0 = PixelOf(c, Point3(0.5f, 0.5f, 0));
    EXPECT_TRUE(Near(UnpackColor(fb.At(in3.x, in3.y)), selected));
    EXPECT_FALSE(Near(UnpackColor(fb.At(in0.x, in0.y)), selected, 0.2f));
    // Not at vertex level: there the vertices show instead.
    faces.selLevel = MNM_SL_VERTEX;
    faces.v[4].SetFlag(MN_SEL);
    fb = Draw(c, {{&faces, Matrix3()}});
    EXPECT_FALSE(Near(UnpackColor(fb.At(in3.x, in3.y)), selected, 0.2f));
    const IPoint2 v4 = PixelOf(c, faces.P(4)),
                  v0 = PixelOf(c, faces.P(0) + Point3(0.01f, 0.01f, 0));
    EXPECT_EQ(fb.At(v4.x, v4.y), PackColor(colors::kSelected));
    EXPECT_EQ(fb.At(v0.x, v0.y), PackColor(colors::kVertex));
    // Edge level: the selected edge is red along its length.
    MNMesh edges = fixtures::MakeGrid(2, 2);
    edges.selLevel = MNM_SL_EDGE;
    const int e = edges.FindEdgeFromVertToVert(1, 4);  // x = 1, y from 0 to 1
    edges.e[size_t(e)].SetFlag(MN_SEL);
    fb = Draw(c, {{&edges, Matrix3()}});
    const IPoint2 onEdge = PixelOf(c, Point3(1.0f, 0.5f, 0));
    EXPECT_EQ(fb.At(onEdge.x, onEdge.y), PackColor(colors::kSelected));
    const IPoint2 otherEdge = PixelOf(c, Point3(1.0f, 1.5f, 0));
    EXPECT_NE(fb.At(otherEdge.x, otherEdge.y), PackColor(colors::kSelected));
}

TEST(Render, TextureComesThroughMapChannelOne) {
    MNMesh quad = fixtures::MakeGrid(1, 1);  // UV = position
    TextureImage checker;
    checker.width = checker.height = 2;
    // Top row (v near 1): red, green; bottom row: blue, white.
    checker.texels = {PackColor(1, 0, 0), PackColor(0, 1, 0), PackColor(0, 0, 1),
                      PackColor(1, 1, 1)};
    const Camera c = TopCamera(40, 40, 1.2f, 0.5f, 0.5f);
    RenderOptions plain;
    plain.edgedFaces = false;
    FrameBuffer fb = Draw(c, {{&quad, Matrix3(), &checker}}, plain);
    auto at = [&](float u, float v) {
        const IPoint2 p = PixelOf(c, Point3(u, v, 0));
        return UnpackColor(fb.At(p.x, p.y));
    };
    EXPECT_TRUE(Near(at(0.25f, 0.75f), {1, 0, 0}));
    EXPECT_TRUE(Near(at(0.75f, 0.75f), {0, 1, 0}));
    EXPECT_TRUE(Near(at(0.25f, 0.25f), {0, 0, 1}));
    EXPECT_TRUE(Near(at(0.75f, 0.25f), {1, 1, 1}));
}

TEST(Render, CameraInsideARoomSeesEveryWall) {
    // An inward-facing box around a perspective camera: triangles cross the camera plane and
    // reach far outside the view, and still every pixel is covered.
    MNMesh room = fixtures::MakeBox();
    for (int f = 0; f < room.numf; ++f) {
        MNFace& face = room.f[size_t(f)];
        std::reverse(face.vtx.begin(), face.vtx.end());
    }
    Camera c;
    c.viewTM = LookAt(Point3(0.5f, 0.5f, 0.5f), Point3(0.9f, 0.8f, 0.6f), Point3::ZAxis());
    c.fovDegrees = 120.0f;
    c.width = 64;
    c.height = 48;
    FrameBuffer fb = Draw(c, {{&room, Matrix3()}});
    EXPECT_EQ(std::count(fb.color.begin(), fb.color.end(), kBackground), 0);
}

TEST(Render, ConcaveFacesStayInsideTheirOutline) {
    // An arrowhead quad (reflex corner 3 at (1, 0.6)) and a concave pentagon (notch at
    // (1, 1.2)): the notches stay empty, the arms are filled.
    MNMesh dart =
        MNMesh::FromPolygons({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {1, 0.6f, 0}}, {{0, 3, 2, 1}});
    MNMesh crown = MNMesh::FromPolygons({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1.2f, 0}, {0, 2, 0}},
                                        {{0, 1, 2, 3, 4}});
    for (MNMesh* m : {&dart, &crown}) {
        const bool isDart = m == &dart;
        SCOPED_TRACE(isDart ? "quad" : "pentagon");
        const Camera c = TopCamera(100, 100, 2.4f, 1.0f, 1.0f);
        FrameBuffer fb = Draw(c, {{m, Matrix3()}});
        auto at = [&](float x, float y) {
            const IPoint2 p = PixelOf(c, Point3(x, y, 0));
            return fb.At(p.x, p.y);
        };
        if (isDart) {
            EXPECT_EQ(at(1.0f, 0.3f), kBackground);  // the notch
            EXPECT_NE(at(0.5f, 0.5f), kBackground);
            EXPECT_NE(at(1.5f, 0.5f), kBackground);
            EXPECT_NE(at(1.0f, 1.2f), kBackground);
        } else {
            EXPECT_EQ(at(1.0f, 1.7f), kBackground);
            EXPECT_NE(at(0.3f, 1.7f), kBackground);
            EXPECT_NE(at(1.7f, 1.7f), kBackground);
            EXPECT_NE(at(1.0f, 0.6f), kBackground);
        }
    }
}

TEST(Render, WireframeShowsEveryEdgeAndNoFaces) {
    MNMesh box = fixtures::MakeBox();
    box.selLevel = MNM_SL_FACE;
    box.f[0].SetFlag(MN_SEL);  // the bottom, out of sight when shaded
    Camera c;
    c.viewTM = LookAt(Point3(2.5f, -2.0f, 3.0f), Point3(0.5f, 0.5f, 0.5f), Point3::ZAxis());
    c.width = 120;
    c.height = 90;
    RenderOptions wire;
    wire.shaded = false;
    const FrameBuffer shaded = Draw(c, {{&box, Matrix3()}});
    const FrameBuffer lines = Draw(c, {{&box, Matrix3()}}, wire);
    const IPoint2 topCentre = PixelOf(c, Point3(0.5f, 0.5f, 1.0f));
    EXPECT_NE(shaded.At(topCentre.x, topCentre.y), kBackground);
    EXPECT_EQ(lines.At(topCentre.x, topCentre.y), kBackground);
    // The hidden corner (0, 1, 0) is only there in wireframe, on the selected bottom's edges.
    const ScreenPoint hidden = c.ProjectWorld(Point3(0.5f, 1.0f, 0.0f));
    EXPECT_EQ(lines.At(int(hidden.x), int(hidden.y)), PackColor(colors::kSelected));
    EXPECT_NE(shaded.At(int(hidden.x), int(hidden.y)), PackColor(colors::kSelected));
}

TEST(Render, BrokenElementsAreSkipped) {
    MNMesh grid = fixtures::MakeGrid(3, 1);
    grid.f[0].vtx[1] = 999;  // a corner out of range
    grid.f[1].SetFlag(MN_DEAD);
    grid.e[0].v2 = -4;
    grid.numf = 5;  // more faces claimed than there are
    const Camera c = TopCamera(60, 20, 3.2f, 1.5f, 0.5f);
    FrameBuffer fb = Draw(c, {{&grid, Matrix3()}});
    EXPECT_EQ(fb.At(PixelOf(c, {0.5f, 0.5f, 0}).x, PixelOf(c, {0.5f, 0.5f, 0}).y), kBackground);
    EXPECT_EQ(fb.At(PixelOf(c, {1.5f, 0.5f, 0}).x, PixelOf(c, {1.5f, 0.5f, 0}).y), kBackground);
    EXPECT_NE(fb.At(PixelOf(c, {2.5f, 0.5f, 0}).x, PixelOf(c, {2.5f, 0.5f, 0}).y), kBackground);
}

TEST(Render, SameSceneSamePixels) {
    MNMesh cyl = fixtures::MakeCylinder(24, 6, true);
    cyl.selLevel = MNM_SL_EDGE;
    for (int e = 0; e < cyl.nume; e += 5) cyl.e[size_t(e)].SetFlag(MN_SEL);
    Camera c;
    c.viewTM = LookAt(Point3(4, -5, 6), Point3(0, 0, 3), Point3::ZAxis());
    c.width = 160;
    c.height = 120;
    const std::vector<RenderItem> items = {{&cyl, RotateZMatrix(0.3f)}};
    const FrameBuffer a = Draw(c, items), b = Draw(c, items);
    EXPECT_EQ(a.color, b.color);
    EXPECT_GT(std::count_if(a.color.begin(), a.color.end(),
                            [](std::uint32_t p) { return p != kBackground; }),
              1000);
}

// The rows are drawn in parallel bands: any number of bands gives the picture of one band,
// for every level of selection, texture, clipping at the camera, several items (a later item
// covering an earlier one's ticks) and wireframe.
TEST(Render, BandsDoNotChangeThePicture) {
    MNMesh cyl = fixtures::MakeCylinder(24, 6, true);
    MNMesh grid = fixtures::MakeGrid(12, 9, 0.5f);
    for (MNVert& v : grid.v) v.p.z = 0.3f * std::sin(v.p.x * 2.0f) * std::cos(v.p.y * 1.5f);
    for (int f = 0; f < grid.numf; f += 3) grid.f[size_t(f)].SetFlag(MN_SEL);
    for (int e = 0; e < cyl.nume; e += 4) cyl.e[size_t(e)].SetFlag(MN_SEL);
    for (int v = 0; v < cyl.numv; v += 3) cyl.v[size_t(v)].SetFlag(MN_SEL);
    TextureImage checker{4, 4, {}};
    for (int i = 0; i < 16; ++i)
        checker.texels.push_back(PackColor(((i + i / 4) % 2) ? kRed : kBlue));

    Camera outside;
    outside.viewTM = LookAt(Point3(5, -6, 7), Point3(1, 1, 2), Point3::ZAxis());
    Camera inside;  // the camera plane cuts the cylinder: clipped triangles
    inside.viewTM = LookAt(Point3(0.2f, -0.3f, 3), Point3(1, 1, 2.5f), Point3::ZAxis());
    Camera top = TopCamera(0, 0, 8.0f, 2.0f, 2.0f);
    for (Camera* c : {&outside, &inside, &top}) c->width = 173, c->height = 131;

    const std::vector<RenderItem> items = {{&grid, Matrix3(), &checker},
                                           {&cyl, RotateZMatrix(0.3f) * TransMatrix({1, 1, 0})}};
    for (const int level : {MNM_SL_OBJECT, MNM_SL_VERTEX, MNM_SL_EDGE, MNM_SL_FACE}) {
        cyl.selLevel = grid.selLevel = level;
        for (const Camera* c : {&outside, &inside, &top}) {
            for (const bool shaded : {true, false}) {
                RenderOptions one;
                one.shaded = shaded;
                one.bands = 1;
                const FrameBuffer reference = Draw(*c, items, one);
                for (const int bands : {2, 3, 7, 64, 131, 0}) {
                    RenderOptions many = one;
                    many.bands = bands;
                    const FrameBuffer fb = Draw(*c, items, many);
                    EXPECT_EQ(fb.color, reference.color)
                        << "level " << level << " bands " << bands << " shaded " << shaded;
                    EXPECT_EQ(fb.depth, reference.depth);
                }
            }
        }
    }
}

int CountColour(const FrameBuffer& fb, std::uint32_t rgba) {
    int n = 0;
    for (std::uint32_t c : fb.color) n += c == rgba;
    return n;
}

// A selection behind a surface (another item's) or on faces turned away shows only with
// selectionOnTop, and then where it projects.
TEST(Render, SelectionOnTopShowsTheSelectionBehindTheSurface) {
    const Camera c = TopCamera(80, 80, 2.4f, 1.0f, 1.0f);
    const std::uint32_t red = PackColor(colors::kSelected);
    RenderOptions onTop;
    onTop.selectionOnTop = true;
    // A selected edge loop under a cover drawn after it.
    MNMesh low = fixtures::MakeGrid(4, 4, 0.5f);
    low.selLevel = MNM_SL_EDGE;
    for (int row = 0; row < 4; ++row)  // the loop x = 1, y from 0 to 2
        low.e[size_t(low.FindEdgeFromVertToVert(2 + 5 * row, 2 + 5 * (row + 1)))].SetFlag(MN_SEL);
    MNMesh cover = fixtures::MakeGrid(1, 1, 3.0f);
    const std::vector<RenderItem> scene = {{&low, Matrix3()},
                                           {&cover, TransMatrix(Point3(-0.5f, -0.5f, 0.5f))}};
    EXPECT_EQ(CountColour(Draw(c, scene), red), 0);
    FrameBuffer fb = Draw(c, scene, onTop);
    for (float y : {0.25f, 1.0f, 1.75f}) {
        const IPoint2 p = PixelOf(c, Point3(1.0f, y, 0));
        EXPECT_EQ(fb.At(p.x, p.y), red) << y;
    }
    const IPoint2 off = PixelOf(c, Point3(1.25f, 1.0f, 0));
    EXPECT_NE(fb.At(off.x, off.y), red);

    // Faces turned away (the grid turned over): a selected vertex and a selected face's
    // outline.
    const Matrix3 over = RotateXMatrix(PI) * TransMatrix(Point3(0, 2, 0));  // y -> 2 - y
    MNMesh turned = fixtures::MakeGrid(2, 2);
    turned.selLevel = MNM_SL_VERTEX;
    turned.v[4].SetFlag(MN_SEL);  // (1, 1)
    EXPECT_EQ(CountColour(Draw(c, {{&turned, over}}), red), 0);
    fb = Draw(c, {{&turned, over}}, onTop);
    const IPoint2 v4 = PixelOf(c, Point3(1, 1, 0));
    EXPECT_EQ(fb.At(v4.x, v4.y), red);
    EXPECT_EQ(CountColour(fb, red), 25) << "one tick, 5 x 5 pixels";
    turned.selLevel = MNM_SL_FACE;
    turned.f[0].SetFlag(MN_SEL);  // (0..1, 0..1), seen at y 1..2
    EXPECT_EQ(CountColour(Draw(c, {{&turned, over}}), red), 0);
    fb = Draw(c, {{&turned, over}}, onTop);
    for (const Point3 onOutline : {Point3(0.5f, 1.0f, 0), Point3(1.0f, 1.5f, 0)}) {
        const IPoint2 p = PixelOf(c, onOutline);
        EXPECT_EQ(fb.At(p.x, p.y), red) << onOutline.x << " " << onOutline.y;
    }
    const IPoint2 inside = PixelOf(c, Point3(0.5f, 1.5f, 0));
    EXPECT_NE(fb.At(inside.x, inside.y), red) << "outlined, not filled";
    // Hidden faces stay hidden.
    turned.f[0].SetFlag(MN_HIDDEN);
    EXPECT_EQ(CountColour(Draw(c, {{&turned, over}}, onTop), red), 0);
}

}  // namespace
}  // namespace tarvex::host::view
