#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "canvas/canvas_state.h"
#include "canvas/canvas_support.h"

namespace tarvex::testing {
namespace {

class ProjectionTest : public CanvasTest {
  protected:
    Value SetMap(SceneNode* node, const std::string& texture, bool save = true,
                 const std::string& mask = "", const std::string& screen = "",
                 SceneNode* seams = nullptr) {
        return Call("TarvVCSetMap",
                    {NodeArg(node), Value::String(texture), Value::Bool(!mask.empty()),
                     Value::Bool(save), Value::String(mask), Value::Integer(screen.empty() ? 0 : 1),
                     Value::String(screen), NodeArg(seams ? seams : node)});
    }
    std::string Grey(const std::string& name, int w, int h, int level = 50) {
        return WriteImage(name, w, h, [level](int, int) { return Rgb8{level, level, level}; });
    }
    // A stroke of dabs along a row.
    static void Stroke(int x0, int x1, int y, Point3 colour, int step = 3) {
        for (int x = x0; x <= x1; x += step) {
            CursorAt(x, y);
            Dab(colour, 100);
        }
    }
    static std::vector<BMM_Color_fl> Pixels(Bitmap& b) {
        std::vector<BMM_Color_fl> all(size_t(b.Width()) * size_t(b.Height()));
        for (int y = 0; y < b.Height(); ++y)
            b.GetPixels(0, y, b.Width(), &all[size_t(y) * size_t(b.Width())]);
        return all;
    }
    static BitmapHandle Load(const std::string& file) {
        BitmapInfo info;
        info.SetName(file);
        return BitmapHandle(TheManager->Load(&info));
    }
    static std::string Bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool Painted(int x, int y) {
        BMM_Color_fl now, before;
        Canvas().screenImage->GetPixels(x, y, 1, &now);
        Canvas().originalImage->GetPixels(x, y, 1, &before);
        return !SameRgb(now, before);
    }
};

// A pixel of the plane covers exactly one texel of a 160 x 160 texture: the corner (x, y)
// lies over the map point ((x - 320) / 160, (240 - y) / 160), so pixel (x, y) fills texel
// (x - 320, y - 80) and nothing else.
TEST_F(ProjectionTest, StrokeLandsOnTheTexelsUnderIt) {
    SceneNode* plane = MakePlane();
    const MNMesh sceneMesh = *PolyOf(plane);
    const std::uint64_t revision = PolyOf(plane)->Revision();
    Open(plane, 6);
    const std::string texture = Grey("texture.png", 160, 160);
    Stroke(350, 400, 150, Point3(1, 0, 0));
    Stroke(470, 500, 100, Point3(0, 0, 1));  // runs off the plane at x = 480
    ASSERT_EQ(SetMap(plane, texture).Kind(), ValueKind::Ok);

    BitmapHandle written = Load(texture);
    ASSERT_TRUE(written);
    int paintedTexels = 0;
    for (int ty = 0; ty < 160; ++ty)
        for (int tx = 0; tx < 160; ++tx) {
            BMM_Color_fl t;
            written->GetPixels(tx, ty, 1, &t);
            const int x = tx + 320, y = ty + 80;
            if (Painted(x, y)) {
                ++paintedTexels;
                ASSERT_TRUE(SameRgb(t, CanvasPixel(x, y), 0.5f / 255)) << tx << "," << ty;
            } else {
                ASSERT_NEAR(t.r, 50 / 255.0f, 1e-6f) << tx << "," << ty;
            }
        }
    EXPECT_GT(paintedTexels, 6 * 50);
    // The bounds were finished: one more on the far sides, cut to the canvas.
    EXPECT_EQ(Canvas().paintBounds.maxX, 504.0f);
    // The progress bar of the calling script was set along the rows.
    EXPECT_GT(Run("VDmainroll.VDprog.value").AsFloat(), 0.0f);

    // The scene's mesh is untouched by the whole pass.
    const MNMesh& now = *PolyOf(plane);
    EXPECT_EQ(now.Revision(), revision);
    ASSERT_EQ(now.numv, sceneMesh.numv);
    for (int v = 0; v < now.numv; ++v) EXPECT_EQ(now.P(v), sceneMesh.P(v));
    for (int e = 0; e < now.nume; ++e)
        EXPECT_EQ(now.e[size_t(e)].flags, sceneMesh.e[size_t(e)].flags);
    Call("TarvVCEnd", {});
    EXPECT_EQ(PolyOf(plane)->Revision(), revision);
}

// A 16 x 16 texture under the plane: texel (8, 8) takes the pixels 395..403 x 155..163 whole,
// and the quad of pixel (404, 164), whose corners reach into the next texels, last of all. The
// texel keeps the colour of the last pixel that maps to it.
TEST_F(ProjectionTest, SmallTextureTakesTheLastPixelOfEachTexel) {
    struct Case {
        IPoint2 cursor;  // of a one-pixel blue dab, which paints the pixel up and left of it
        float blue;
    };
    for (const Case& k : {Case{{405, 165}, 1.0f}, Case{{396, 156}, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << k.cursor.x << "," << k.cursor.y);
        ResetHost();
        UseTopView();
        SceneNode* plane = MakePlane();
        Open(plane, 30);
        CursorAt(400, 160);
        Dab(Point3(1, 0, 0), 100);
        Call("TarvVCSetBrush", {Value::String(Brush(1)), Value::Integer(1)});
        CursorAt(k.cursor.x, k.cursor.y);
        Dab(Point3(0, 0, 1), 100);
        const std::string texture = Grey("small" + std::to_string(k.cursor.x) + ".png", 16, 16);
        ASSERT_EQ(SetMap(plane, texture).Kind(), ValueKind::Ok);
        BitmapHandle written = Load(texture);
        BMM_Color_fl t;
        written->GetPixels(8, 8, 1, &t);
        EXPECT_NEAR(t.b, k.blue, 1e-6f);
        EXPECT_NEAR(t.r, 1.0f - k.blue, 1e-6f);
    }
}

// ---- the reference: the per-pixel scan of every face --------------------------------------------

Matrix3 LookAt(const Point3& eye, const Point3& target) {
    const Point3 back = Normalize(eye - target);
    const Point3 right = Normalize(Point3(0, 0, 1) ^ back);
    const Point3 up = back ^ right;
    Matrix3 toWorld;
    toWorld.SetRow(0, right);
    toWorld.SetRow(1, up);
    toWorld.SetRow(2, back);
    toWorld.SetRow(3, eye);
    return Inverse(toWorld);
}

// The texture the ray pass gives, found by testing every face whose screen box is near, in
// order, for every corner ray (the cached face first).
std::vector<BMM_Color_fl> ReferenceProjection(const std::string& textureFile) {
    CanvasState& c = Canvas();
    ViewExp* view = GetCOREInterface()->GetActiveViewExp();
    GraphicsWindow& gw = *view->getGW();
    gw.setTransform(Matrix3::Identity());
    std::vector<ProjectionFace> faces;
    std::vector<Point3> world;
    SceneNode* node = host::TheScene().selection.front();
    BuildProjectionFaces(c.mesh, node->GetObjectTM(0), gw, faces, world);
    const Point3* mapVerts = c.mesh.mapVerts(1);
    const TVFace* mapFaces = c.mesh.mapFaces(1);

    BitmapInfo info;
    info.SetName(textureFile);
    BitmapHandle texture(TheManager->Load(&info));
    const int width = texture->Width(), height = texture->Height();
    auto nearest = [&](const Ray& ray, int x, int y, int& cached) -> std::optional<IPoint2> {
        int face = -1;
        float t = 0.0f;
        auto test = [&](int f) {
            const ProjectionFace& d = faces[size_t(f)];
            return CanvasRayTriangle(ray.p, ray.dir, d.p0, d.p1, d.p2);
        };
        if (cached >= 0) {
            if (auto hit = test(cached))
                face = cached, t = *hit;
            else
                cached = -1;
        }
        if (face < 0) {
            float best = 1000000.0f;
            for (int f = 0; f < int(faces.size()); ++f) {
                const ProjectionFace& d = faces[size_t(f)];
                if (!(d.minX <= x + 1 && d.maxX >= x - 1 && d.minY <= y + 1 && d.maxY >= y - 1))
                    continue;
                if (auto hit = test(f); hit && *hit < best) best = *hit, face = f;
            }
            if (face < 0) return std::nullopt;
            cached = face;
            t = best;
        }
        const ProjectionFace& d = faces[size_t(face)];
        const Point3 w = (ray.p + ray.dir * t) - d.p2;
        const float d20 = w % d.e0, d21 = w % d.e1;
        const float f0 = (d.d11 * d20 - d.d01 * d21) * d.invDen;
        const float f1 = (d.d00 * d21 - d.d01 * d20) * d.invDen;
        const TVFace& tv = mapFaces[face];
        const Point3 m2 = mapVerts[tv.t[2]];
        const Point3 m = m2 + (mapVerts[tv.t[1]] - m2) * f1 + (mapVerts[tv.t[0]] - m2) * f0;
        return IPoint2(int(std::floor(float(width) * m.x + 0.5f)),
                       int(std::floor((1.0f - m.y) * float(height) + 0.5f)));
    };

    const PaintBounds& b = c.paintBounds;
    int cached = -1;
    for (int y = int(b.minY); float(y) < b.maxY; ++y)
        for (int x = int(b.minX); float(x) < b.maxX; ++x) {
            BMM_Color_64 now, before;
            c.screenImage->GetPixels(x, y, 1, &now);
            c.originalImage->GetPixels(x, y, 1, &before);
            if (now.r == before.r && now.g == before.g && now.b == before.b) continue;
            const float cx[4] = {float(x), float(x + 1), float(x + 1), float(x)};
            const float cy[4] = {float(y), float(y), float(y + 1), float(y + 1)};
            std::array<IPoint2, 4> texels;
            int found = 0;
            for (int k = 0; k < 4; ++k)
                if (auto texel = nearest(view->MapScreenToWorldRay(cx[k], cy[k]), x, y, cached))
                    texels[size_t(found++)] = *texel;
            if (found < 4) continue;
            for (const IPoint2& t : QuadTexels(texels, width, height))
                texture->PutPixels(t.x, t.y, 1, &now);
        }
    GetCOREInterface()->ReleaseViewExp(view);
    std::vector<BMM_Color_fl> all(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        texture->GetPixels(0, y, width, &all[size_t(y) * size_t(width)]);
    return all;
}

// A bumpy grid with jittered map vertices (one per vertex: no seams) under a perspective
// camera, painted with random dabs: the projection equals the per-pixel scan.
TEST_F(ProjectionTest, TexelsEqualThePerPixelScanOnRandomMeshes) {
    struct Case {
        unsigned seed;
        int textureSize;
    };
    for (const Case& k : {Case{1, 96}, Case{2, 300}, Case{3, 40}}) {
        SCOPED_TRACE(::testing::Message() << "seed " << k.seed);
        ResetHost();
        std::mt19937 random(k.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        MNMeshInput in = fixtures::GridInput(20, 20, 0.8f, true);
        for (Point3& p : in.verts) p.z = (unit(random) - 0.5f) * 1.5f;
        for (Point3& uv : in.maps[0].verts) {
            uv.x += (unit(random) - 0.5f) * 0.02f;
            uv.y += (unit(random) - 0.5f) * 0.02f;
        }
        SceneNode* node = MakePolyNode(MNMesh::FromInput(in), "Bumps");
        host::view::Viewport& view = Active();
        view.SetType(host::view::ViewType::Perspective);
        view.SetSize(320, 240);
        view.SetFOV(60);
        view.SetViewTM(LookAt(Point3(8, -4, 12), Point3(8, 8, 0)));
        Open(node, 5 + int(k.seed) * 2);
        const std::string texture =
            Grey("bumps" + std::to_string(k.seed) + ".png", k.textureSize, k.textureSize);
        for (int d = 0; d < 25; ++d) {
            CursorAt(40 + int(unit(random) * 240), 30 + int(unit(random) * 180));
            if (d % 5 == 4) Call("TarvVCHitMesh", {NodeArg(node)});
            Dab(Point3(unit(random), unit(random), unit(random)), 100);
        }
        host::image::ClearDisplayedBitmaps();
        ASSERT_EQ(SetMap(node, texture, false).Kind(), ValueKind::Ok);
        ASSERT_EQ(host::image::DisplayedBitmaps().size(), 1u);
        Bitmap* shown = host::image::FindBitmap(host::image::DisplayedBitmaps()[0].bitmapSerial);
        ASSERT_TRUE(shown);
        const std::vector<BMM_Color_fl> expected = ReferenceProjection(texture);
        const std::vector<BMM_Color_fl> got = Pixels(*shown);
        int differing = 0, written = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            differing += !(got[i] == expected[i]);
            written += std::fabs(got[i].r - 50 / 255.0f) > 1e-6f;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(written, 0);
    }
}

// ---- quads
// -----------------------------------------------------------------------------------------

TEST(QuadTexels, FillsTheQuadWithoutItsLargestRowAndColumn) {
    using Q = std::array<IPoint2, 4>;
    auto sorted = [](std::vector<IPoint2> v) {
        std::sort(v.begin(), v.end(),
                  [](IPoint2 a, IPoint2 b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return v;
    };
    // One texel when all four agree.
    EXPECT_EQ(QuadTexels(Q{{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}, 10, 10).size(), 1u);
    // A 2 x 2 square in any corner order: its four texels less the last row and column.
    const std::vector<IPoint2> square = {{3, 3}, {4, 3}, {3, 4}, {4, 4}};
    for (const Q& q : {Q{{{3, 3}, {5, 3}, {5, 5}, {3, 5}}}, Q{{{3, 3}, {5, 3}, {3, 5}, {5, 5}}},
                       Q{{{3, 3}, {5, 5}, {5, 3}, {3, 5}}}})
        EXPECT_EQ(sorted(QuadTexels(q, 10, 10)), square);
    // Spans over 18 texels write nothing; 18 still fills.
    EXPECT_TRUE(QuadTexels(Q{{{0, 0}, {19, 0}, {19, 2}, {0, 2}}}, 100, 100).empty());
    EXPECT_EQ(QuadTexels(Q{{{0, 0}, {18, 0}, {18, 1}, {0, 1}}}, 100, 100).size(), 18u);
    // Clipped to the texture.
    EXPECT_EQ(sorted(QuadTexels(Q{{{-1, 0}, {1, 0}, {1, 1}, {-1, 1}}}, 10, 10)),
              (std::vector<IPoint2>{{0, 0}}));
}

// ---- files, masks and screens
// -----------------------------------------------------------------------

TEST_F(ProjectionTest, UnreadableFilesGiveUndefinedWithNoTexelWritten) {
    SceneNode* plane = MakePlane();
    const std::string texture = Grey("texture.png", 160, 160);
    const std::string missing = (OutDir() / "missing.png").string();
    EXPECT_EQ(SetMap(plane, texture).Kind(), ValueKind::Undefined);  // no canvas open
    Open(plane, 6);
    Stroke(350, 380, 150, Point3(1, 0, 0));
    const std::string bytes = Bytes(texture);
    EXPECT_EQ(SetMap(plane, missing).Kind(), ValueKind::Undefined);
    EXPECT_EQ(SetMap(plane, texture, true, "", missing).Kind(), ValueKind::Undefined);
    EXPECT_EQ(SetMap(plane, texture, true, missing).Kind(), ValueKind::Undefined);
    // A screen image of another size than the reference.
    const std::string small = Grey("small.png", 320, 240);
    EXPECT_EQ(SetMap(plane, texture, true, "", small).Kind(), ValueKind::Undefined);
    EXPECT_EQ(Bytes(texture), bytes);
    EXPECT_TRUE(host::image::DisplayedBitmaps().empty());
}

TEST_F(ProjectionTest, MeshWithoutMapChannelOneIsAnError) {
    SceneNode* plane = MakePlane(false);
    Open(plane, 6);
    Stroke(350, 380, 150, Point3(1, 0, 0));
    const std::string texture = Grey("texture.png", 160, 160);
    const std::string bytes = Bytes(texture);
    EXPECT_THROW(SetMap(plane, texture), ScriptError);
    EXPECT_EQ(Bytes(texture), bytes);
}

TEST_F(ProjectionTest, ShownInsteadOfSavedWithAMaskOfTheTexelsWritten) {
    SceneNode* plane = MakePlane();
    Open(plane, 6);
    Stroke(350, 380, 150, Point3(0, 1, 0));
    const std::string texture = Grey("texture.png", 160, 160);
    const std::string mask = Grey("mask.png", 160, 160, 0);
    const std::string bytes = Bytes(texture), maskBytes = Bytes(mask);
    ASSERT_EQ(SetMap(plane, texture, false, mask).Kind(), ValueKind::Ok);
    EXPECT_EQ(Bytes(texture), bytes);  // not saved: the files stay as they were
    EXPECT_EQ(Bytes(mask), maskBytes);
    const auto& shown = host::image::DisplayedBitmaps();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Viewport Canvas");
    EXPECT_EQ(shown[1].title, "Viewport Canvas - Mask");
    Bitmap* tex = host::image::FindBitmap(shown[0].bitmapSerial);
    Bitmap* msk = host::image::FindBitmap(shown[1].bitmapSerial);
    ASSERT_TRUE(tex && msk);
    for (int ty = 60; ty < 80; ++ty)
        for (int tx = 20; tx < 70; ++tx) {
            BMM_Color_fl t, m;
            tex->GetPixels(tx, ty, 1, &t);
            msk->GetPixels(tx, ty, 1, &m);
            const bool painted = Painted(tx + 320, ty + 80);
            EXPECT_EQ(m.r, painted ? 1.0f : 0.0f) << tx << "," << ty;
            if (painted) {
                EXPECT_EQ(m.a, 0.0f);
                EXPECT_NEAR(t.g, 1.0f, 1e-4f);
            }
        }

    // Saved with a mask: both files are written.
    ASSERT_EQ(SetMap(plane, texture, true, mask).Kind(), ValueKind::Ok);
    EXPECT_NE(Bytes(texture), bytes);
    EXPECT_NE(Bytes(mask), maskBytes);
}

TEST_F(ProjectionTest, ScreenFileReplacesTheCanvas) {
    SceneNode* plane = MakePlane();
    Open(plane, 6);
    // The reference with a red block at 400..409 x 150..159 is the painted screen.
    Bitmap& reference = *Canvas().originalImage;
    const std::string screen = WriteImage("screen.png", 640, 480, [&](int x, int y) {
        if (x >= 400 && x < 410 && y >= 150 && y < 160) return Rgb8{255, 0, 0};
        BMM_Color_fl c;
        reference.GetPixels(x, y, 1, &c);
        return Rgb8{int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                    int(std::lround(c.b * 255))};
    });
    const std::string texture = Grey("texture.png", 160, 160);
    ASSERT_EQ(SetMap(plane, texture, true, "", screen).Kind(), ValueKind::Ok);
    // The bounds are the screen box of the mesh, finished.
    EXPECT_EQ(Canvas().paintBounds.minX, 320.0f);
    EXPECT_EQ(Canvas().paintBounds.maxX, 481.0f);
    BitmapHandle written = Load(texture);
    for (int ty = 65; ty < 85; ++ty)
        for (int tx = 75; tx < 95; ++tx) {
            BMM_Color_fl t;
            written->GetPixels(tx, ty, 1, &t);
            const bool block = tx >= 80 && tx < 90 && ty >= 70 && ty < 80;
            EXPECT_NEAR(t.r, block ? 1.0f : 50 / 255.0f, 1e-6f) << tx << "," << ty;
        }
}

// Two quads whose map islands are apart (u 0..0.4 and 0.6..1) across their shared edge: the
// ray pass fills the islands only, the seam pass also the texels beside the seam lines.
TEST_F(ProjectionTest, SeamPassFillsBesideTheMapSeams) {
    MNMesh strip = fixtures::MakeSeamStrip();
    for (int v = 0; v < strip.numv; ++v) strip.P(v) = strip.P(v) * 8.0f;  // 16 x 8 units
    SceneNode* node = MakePolyNode(std::move(strip), "Strip");
    SceneNode* plain = MakePolyNode(fixtures::MakeGrid(2, 1, 8.0f), "Plain");  // the same, no seams
    host::TheScene().selection = {node};
    const std::string texture = Grey("strip.png", 100, 50);
    auto gapTexels = [&](SceneNode* seams) {
        host::view::Views().RedrawAll();  // the strokes of the round before off the screen
        Open(node, 12);
        for (int y = 166; y <= 234; y += 6) Stroke(326, 474, y, Point3(1, 1, 0), 6);
        EXPECT_EQ(SetMap(node, texture, false, "", "", seams).Kind(), ValueKind::Ok);
        Bitmap* shown =
            host::image::FindBitmap(host::image::DisplayedBitmaps().back().bitmapSerial);
        int filled = 0;
        for (int ty = 5; ty < 45; ++ty)
            for (int tx = 41; tx <= 42; ++tx) {  // right of u = 0.4, in no island
                BMM_Color_fl t;
                shown->GetPixels(tx, ty, 1, &t);
                filled += t.r > 0.9f;
            }
        return filled;
    };
    EXPECT_EQ(gapTexels(plain), 0);
    EXPECT_EQ(gapTexels(node), 2 * 40);
}

}  // namespace
}  // namespace tarvex::testing
