#include <gtest/gtest.h>

#include <cmath>

#include "canvas/canvas_state.h"
#include "canvas/canvas_support.h"

namespace tarvex::testing {
namespace {

// ---- colour conversions and blend modes -----------------------------------------------------

TEST(BlendColour, EveryMode) {
    const Point3 a(0.0f, 1.0f, 0.25f);  // paint
    const Point3 b(0.8f, 0.4f, 0.4f);   // base: hue 0 (red), saturation 0.5, value 0.8
    struct Case {
        int mode;
        Point3 expected;
        float tolerance;
    };
    const Case cases[] = {
        {1, a, 0.0f},
        {2, {0.0f, 0.4f, 0.1f}, 1e-6f},
        {3, {0.8f, 1.0f, 0.55f}, 1e-6f},
        {4,
         {0.8f * (0.2f * 0.0f + 1.0f - 1.0f * 0.2f), 0.4f * (0.6f * 1.0f + 1.0f - 0.0f),
          0.4f * (0.6f * 0.25f + 1.0f - 0.75f * 0.6f)},
         1e-6f},
        {5, {0.0f, 1.0f, 0.1f}, 1e-6f},  // a >= 0.5 screens, below multiplies
        {6, {0.0f, 0.4f, 0.25f}, 0.0f},
        {7, {0.8f, 1.0f, 0.4f}, 0.0f},
        // The hue, saturation and value modes work in 8-bit steps: within two steps.
        {8, {0.4f, 0.8f, 0.5f}, 2.5f / 255},   // the paint's hue (2.25 sixths), the base's rest
        {9, {0.8f, 0.0f, 0.0f}, 2.5f / 255},   // full saturation of the paint
        {10, {0.0f, 0.8f, 0.2f}, 2.5f / 255},  // paint's hue and saturation at the base's value
        {11, {1.0f, 0.5f, 0.5f}, 2.5f / 255},  // paint's value
        {12, {1.0f, 0.52f, 0.52f}, 1e-6f},
        {13, {0.6f, 0.0f, 0.0f}, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        const Point3 got = BlendColour(c.mode, a, b);
        EXPECT_NEAR(got.x, c.expected.x, c.tolerance);
        EXPECT_NEAR(got.y, c.expected.y, c.tolerance);
        EXPECT_NEAR(got.z, c.expected.z, c.tolerance);
    }
    // Modes 12 and 13 ignore the paint, mode 1 the base.
    for (int mode : {12, 13})
        EXPECT_EQ(BlendColour(mode, Point3(0.1f, 0.2f, 0.3f), b),
                  BlendColour(mode, Point3(0.9f, 0.7f, 0.5f), b));
    EXPECT_EQ(BlendColour(1, a, Point3(0.3f, 0.3f, 0.3f)), BlendColour(1, a, b));
}

// ---- opening and closing ----------------------------------------------------------------------

TEST_F(CanvasTest, SetupGrabsTheViewportAndKeepsOnlyFrontFaces) {
    SceneNode* box = MakePolyNode(fixtures::MakeBox(), "Box");
    ASSERT_EQ(Open(box, 8).Kind(), ValueKind::Ok);
    const CanvasState& c = Canvas();
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(c.screenImage->Width(), 640);
    EXPECT_EQ(c.screenImage->Height(), 480);
    EXPECT_EQ(c.screenImage->Type(), BMM_TRUE_64);
    EXPECT_EQ(c.brushImage->Width(), 8);
    EXPECT_EQ(CanvasPixels().size(), size_t(640 * 480));
    // The grab is the screen, and the reference equals the canvas.
    const Rgb8 s = ScreenPixel(10, 10);
    EXPECT_NEAR(CanvasPixel(10, 10).r, s.r / 255.0f, 1e-6f);
    EXPECT_TRUE(SameRgb(CanvasPixel(300, 200), ReferencePixel(300, 200)));
    // Seen from the top only the two triangles of the top face stay, with the vertices and
    // map vertices they use.
    ASSERT_EQ(c.mesh.getNumFaces(), 2);
    EXPECT_EQ(c.mesh.getNumVerts(), 4);
    for (int f = 0; f < 2; ++f) EXPECT_GT(c.mesh.getFaceNormal(f).z, 0.99f);
    EXPECT_EQ(c.hitFaces.GetSize(), 2);
    EXPECT_EQ(c.paintBounds.minX, 1000000.0f);
    EXPECT_EQ(c.paintBounds.maxY, -1000000.0f);
}

TEST_F(CanvasTest, NoCanvasOpenChangesNothing) {
    SceneNode* plane = MakePlane();
    CursorAt(400, 160);
    const Value none = Value::Undefined();
    EXPECT_EQ(Dab(Point3(1, 0, 0), 100).Kind(), ValueKind::Undefined);
    EXPECT_EQ(Call("TarvVCClone", {Value::Float(100), Value::Point2(0, 0), Value::Point2(5, 5),
                                   Value::False(), none, none})
                  .Kind(),
              ValueKind::Undefined);
    EXPECT_EQ(Call("TarvVCErase", {Value::Float(100), Value::False(), none, none}).Kind(),
              ValueKind::Undefined);
    EXPECT_EQ(
        Call("TarvVCDrawGizmo", {Value::Integer(0), Value::Integer(8), Value::False(), none, none})
            .Kind(),
        ValueKind::Undefined);
    EXPECT_EQ(Call("TarvVCHitMesh", {NodeArg(plane)}).Kind(), ValueKind::Undefined);
    EXPECT_EQ(Call("TarvVCSetBrush", {Value::String(Brush(4)), Value::Integer(4)}).Kind(),
              ValueKind::Undefined);
    EXPECT_EQ(Call("TarvVCGetMap", {Value::String(Brush(4))}).Kind(), ValueKind::Undefined);
    EXPECT_EQ(Call("TarvVCGetPixelCol", {}).AsPoint3(), Point3(0, 0, 0));
    EXPECT_EQ(Call("TarvVCEnd", {}).Kind(), ValueKind::Ok);
    EXPECT_FALSE(Canvas().Open());
    EXPECT_FALSE(Canvas().brushImage);
}

TEST_F(CanvasTest, EndAndReplacementsGiveTheBitmapsBack) {
    SceneNode* plane = MakePlane();
    Open(plane, 8);
    auto serial = [](const BitmapHandle& b) {
        return dynamic_cast<host::image::HostBitmap&>(*b).Serial();
    };
    const int firstBrush = serial(Canvas().brushImage);
    Call("TarvVCSetBrush", {Value::String(Brush(16)), Value::Integer(16)});
    EXPECT_EQ(Canvas().brushImage->Width(), 16);
    EXPECT_EQ(host::image::FindBitmap(firstBrush), nullptr);

    const int firstReference = serial(Canvas().originalImage);
    const std::string reference = WriteImage("reference.png", 640, 480, [](int, int) {
        return Rgb8{10, 20, 30};
    });
    Call("TarvVCGetMap", {Value::String(reference)});
    EXPECT_EQ(host::image::FindBitmap(firstReference), nullptr);
    EXPECT_NEAR(ReferencePixel(5, 5).b, 30 / 255.0f, 1e-6f);

    const int screen = serial(Canvas().screenImage), original = serial(Canvas().originalImage),
              brush = serial(Canvas().brushImage);
    const int live = host::image::LiveBitmapCount();
    EXPECT_EQ(Call("TarvVCEnd", {}).Kind(), ValueKind::Ok);
    EXPECT_EQ(host::image::LiveBitmapCount(), live - 3);
    for (int s : {screen, original, brush}) EXPECT_EQ(host::image::FindBitmap(s), nullptr);
    EXPECT_FALSE(Canvas().Open());
    EXPECT_EQ(Canvas().mesh.getNumFaces(), 0);
}

TEST_F(CanvasTest, UnloadableFilesAndBadArgumentsLeaveTheCanvasAsItWas) {
    SceneNode* plane = MakePlane();
    const std::string missing = (OutDir() / "missing.png").string();
    // No canvas is half set up by a failed set-up.
    EXPECT_THROW(Call("TarvVCSetup", {Value::String(missing), Value::Integer(8), NodeArg(plane)}),
                 ScriptError);
    EXPECT_FALSE(Canvas().Open());

    Open(plane, 8);
    const Bitmap* brush = Canvas().brushImage.get();
    const Bitmap* reference = Canvas().originalImage.get();
    const Bitmap* screen = Canvas().screenImage.get();
    EXPECT_THROW(Call("TarvVCSetup", {Value::String(missing), Value::Integer(8), NodeArg(plane)}),
                 ScriptError);
    EXPECT_THROW(Call("TarvVCSetBrush", {Value::String(missing), Value::Integer(8)}), ScriptError);
    EXPECT_THROW(Call("TarvVCSetBrush", {Value::String(Brush(4)), Value::Integer(0)}), ScriptError);
    EXPECT_THROW(Call("TarvVCGetMap", {Value::String(missing)}), ScriptError);
    const std::string small = WriteImage("small.png", 320, 240, [](int, int) { return Rgb8{}; });
    EXPECT_THROW(Call("TarvVCGetMap", {Value::String(small)}), ScriptError);
    EXPECT_EQ(Canvas().brushImage.get(), brush);
    EXPECT_EQ(Canvas().originalImage.get(), reference);
    EXPECT_EQ(Canvas().screenImage.get(), screen);

    // Blend modes outside 1..13 and sources other than 1 and 2 are errors; nothing is painted.
    CursorAt(400, 160);
    const std::vector<BMM_Color_fl> before = CanvasPixels();
    for (int mode : {0, 14, -1})
        EXPECT_THROW(Dab(Point3(1, 0, 0), 100, mode, 1), ScriptError) << mode;
    for (int source : {0, 3})
        EXPECT_THROW(Dab(Point3(1, 0, 0), 100, 1, source), ScriptError) << source;
    EXPECT_EQ(CanvasPixels(), before);
    EXPECT_EQ(Canvas().paintBounds.maxX, -1000000.0f);
}

// ---- dabs -------------------------------------------------------------------------------------

TEST_F(CanvasTest, FullStrengthDabReplacesThePixelsUnderTheBrushAndShowsThem) {
    Open(MakePlane(), 8);
    CursorAt(400, 160);
    const BMM_Color_fl base = CanvasPixel(400, 160);
    ASSERT_EQ(Dab(Point3(0.2f, 0.6f, 1.0f), 100, 2).Kind(), ValueKind::Ok);
    // The brush covers 396..403 both ways.
    for (int y = 154; y <= 165; ++y)
        for (int x = 394; x <= 405; ++x) {
            const bool under = x >= 396 && x <= 403 && y >= 156 && y <= 163;
            const BMM_Color_fl now = CanvasPixel(x, y);
            if (!under) {
                EXPECT_TRUE(SameRgb(now, ReferencePixel(x, y))) << x << "," << y;
                continue;
            }
            const BMM_Color_fl o = ReferencePixel(x, y);
            EXPECT_NEAR(now.r, 0.2f * o.r, 1e-6f) << x << "," << y;  // mode 2 multiplies
            EXPECT_NEAR(now.g, 0.6f * o.g, 1e-6f);
            EXPECT_NEAR(now.b, 1.0f * o.b, 1e-6f);
            EXPECT_EQ(now.a, 0.0f);
        }
    // Drawn into the viewport window at once (inside the outline, which is white).
    const Rgb8 shown = ScreenPixel(400, 160);
    EXPECT_NEAR(shown.r, 0.2f * base.r * 255.0f, 1.0f);
    EXPECT_NEAR(shown.g, 0.6f * base.g * 255.0f, 1.0f);
    const PaintBounds& b = Canvas().paintBounds;
    EXPECT_EQ(b.minX, 396.0f);
    EXPECT_EQ(b.minY, 156.0f);
    EXPECT_EQ(b.maxX, 404.0f);
    EXPECT_EQ(b.maxY, 164.0f);

    // Strength 0 changes no pixel but still widens the bounds.
    const std::vector<BMM_Color_fl> before = CanvasPixels();
    CursorAt(200, 300);
    ASSERT_EQ(Dab(Point3(1, 0, 0), 0).Kind(), ValueKind::Ok);
    const std::vector<BMM_Color_fl> after = CanvasPixels();
    for (size_t i = 0; i < after.size(); ++i) ASSERT_TRUE(SameRgb(after[i], before[i])) << i;
    EXPECT_EQ(Canvas().paintBounds.minX, 196.0f);
    EXPECT_EQ(Canvas().paintBounds.maxY, 304.0f);
}

TEST_F(CanvasTest, ReferenceSourceMixesTowardsThePaint) {
    Open(MakePlane(), 6);
    CursorAt(400, 160);
    const Point3 first(0.9f, 0.1f, 0.1f), paint(0.1f, 0.3f, 0.9f);
    Dab(first, 100);  // the canvas now differs from the reference
    const BMM_Color_fl o = ReferencePixel(400, 160);
    Dab(paint, 100, 1, 2);
    EXPECT_NEAR(CanvasPixel(400, 160).b, 0.9f, 1e-6f);
    Dab(first, 100);
    const BMM_Color_fl base = CanvasPixel(400, 160);
    Dab(paint, 50, 1, 2);
    // Halfway between reference and paint, then mixed with the canvas by the brush weight,
    // which the strength scales too (0.5).
    EXPECT_NEAR(CanvasPixel(400, 160).r, 0.5f * (0.5f * o.r + 0.5f * paint.x) + 0.5f * base.r,
                1e-6f);
    EXPECT_NEAR(CanvasPixel(400, 160).b, 0.5f * (0.5f * o.b + 0.5f * paint.z) + 0.5f * base.b,
                1e-6f);

    // Half brush weight: the mix goes halfway over the canvas.
    Call("TarvVCSetBrush", {Value::String(Brush(6, 128)), Value::Integer(6)});
    const BMM_Color_fl canvas = CanvasPixel(400, 160);
    Dab(first, 100, 1, 2);
    const float w = 128.0f / 255.0f;
    EXPECT_NEAR(CanvasPixel(400, 160).r, first.x * w + canvas.r * (1 - w), 1e-5f);
}

TEST_F(CanvasTest, BrushAtTheEdgeStaysCentredOnTheCursor) {
    Open(MakePlane(), 8);
    // A brush whose weight grows along its columns: column k weighs 32 k / 255.
    const std::string ramp = WriteImage("ramp.png", 8, 8, [](int x, int) {
        return Rgb8{32 * x, 0, 0};
    });
    Call("TarvVCSetBrush", {Value::String(ramp), Value::Integer(8)});
    CursorAt(2, 3);  // the brush square starts at (-2, -1)
    const std::vector<BMM_Color_fl> before = CanvasPixels();
    ASSERT_EQ(Dab(Point3(1, 1, 1), 100).Kind(), ValueKind::Ok);
    for (int x = 0; x < 6; ++x) {
        const float k = float(32 * (x + 2)) / 255.0f;  // canvas column x under brush column x + 2
        const BMM_Color_fl b = before[size_t(x)];
        EXPECT_NEAR(CanvasPixel(x, 0).r, 1.0f * k + b.r * (1 - k), 1e-5f) << x;
        EXPECT_NEAR(CanvasPixel(x, 6).g, 1.0f * k + before[size_t(6 * 640 + x)].g * (1 - k), 1e-5f)
            << x;
    }
    EXPECT_TRUE(SameRgb(CanvasPixel(6, 0), before[6]));                    // right of the brush
    EXPECT_TRUE(SameRgb(CanvasPixel(3, 7), before[size_t(7 * 640 + 3)]));  // below it
    EXPECT_EQ(Canvas().paintBounds.minX, 0.0f);
    EXPECT_EQ(Canvas().paintBounds.maxX, 6.0f);
    EXPECT_EQ(Canvas().paintBounds.maxY, 7.0f);
}

TEST_F(CanvasTest, CursorLimitsOfTheDabs) {
    Open(MakePlane(), 8);
    const Value none = Value::Undefined();
    auto erase = [&] {
        return Call("TarvVCErase", {Value::Float(100), Value::False(), none, none}).Kind();
    };
    auto clone = [&] {
        return Call("TarvVCClone", {Value::Float(100), Value::Point2(0, 0), Value::Point2(0, 0),
                                    Value::False(), none, none})
            .Kind();
    };
    struct Case {
        IPoint2 at;
        ValueKind draw, erase, clone;
    };
    const ValueKind ok = ValueKind::Ok, no = ValueKind::Undefined;
    const Case cases[] = {
        {{0, 100}, no, ok, ok},  // erase and clone work on the part left on the canvas
        {{1, 100}, ok, ok, ok},
        {{638, 100}, ok, ok, ok},
        {{639, 100}, no, ok, ok},
        {{640, 100}, no, no, no},
        {{100, 0}, no, ok, no},  // the clone's source rows leave the
                                 // canvas
        {{100, 479}, no, ok, no},
        {{100, 200}, ok, ok, ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y);
        CursorAt(c.at.x, c.at.y);
        const PaintBounds bounds = Canvas().paintBounds;
        const Value drawn = Dab(Point3(1, 0, 0), 100);
        EXPECT_EQ(drawn.Kind(), c.draw);
        if (c.draw == no) {
            EXPECT_EQ(Canvas().paintBounds.maxX, bounds.maxX);
        }
        EXPECT_EQ(erase(), c.erase);
        EXPECT_EQ(clone(), c.clone);
    }
}

TEST_F(CanvasTest, EraseReturnsTowardsTheReference) {
    Open(MakePlane(), 8);
    const Value none = Value::Undefined();
    CursorAt(300, 300);
    // Never painted: nothing changes.
    const std::vector<BMM_Color_fl> before = CanvasPixels();
    Call("TarvVCErase", {Value::Float(100), Value::False(), none, none});
    const std::vector<BMM_Color_fl> after = CanvasPixels();
    for (size_t i = 0; i < after.size(); ++i) ASSERT_TRUE(SameRgb(after[i], before[i], 1e-6f)) << i;
    EXPECT_EQ(Canvas().paintBounds.maxX, -1000000.0f);  // erasing does not widen the bounds

    Dab(Point3(1, 0, 1), 100);
    Call("TarvVCErase", {Value::Float(50), Value::False(), none, none});
    const BMM_Color_fl o = ReferencePixel(300, 300);
    EXPECT_NEAR(CanvasPixel(300, 300).r, 0.5f * o.r + 0.5f, 1e-6f);
    Call("TarvVCErase", {Value::Float(100), Value::False(), none, none});
    EXPECT_TRUE(SameRgb(CanvasPixel(300, 300), o, 1e-6f));
}

TEST_F(CanvasTest, CloneCopiesRowByRow) {
    Open(MakePlane(), 8);
    const Value none = Value::Undefined();
    auto clone = [&](Point2 anchor, Point2 source) {
        return Call("TarvVCClone", {Value::Float(100), Value::Point2(anchor), Value::Point2(source),
                                    Value::False(), none, none});
    };
    // A patch of colour at 396..403 x 196..203, cloned 40 pixels to the right.
    CursorAt(400, 200);
    Dab(Point3(0.1f, 0.9f, 0.3f), 100);
    CursorAt(440, 200);
    ASSERT_EQ(clone(Point2(440, 200), Point2(400, 200)).Kind(), ValueKind::Ok);
    for (int y = 196; y < 204; ++y)
        for (int x = 436; x < 444; ++x)
            ASSERT_TRUE(SameRgb(CanvasPixel(x, y), CanvasPixel(x - 40, y), 1e-6f)) << x << "," << y;
    EXPECT_EQ(Canvas().paintBounds.maxX, 444.0f);

    // The source at the anchor itself: no visible change.
    const std::vector<BMM_Color_fl> before = CanvasPixels();
    CursorAt(420, 220);
    clone(Point2(3, 3), Point2(3, 3));
    const std::vector<BMM_Color_fl> after = CanvasPixels();
    for (size_t i = 0; i < after.size(); ++i) ASSERT_TRUE(SameRgb(after[i], before[i], 1e-6f)) << i;

    // A source one row above the destination reads the rows this dab already wrote: the row
    // above the brush runs down the whole square.
    CursorAt(200, 100);  // rows 96..103
    std::vector<BMM_Color_fl> above(8);
    Canvas().screenImage->GetPixels(196, 95, 8, above.data());
    clone(Point2(0, 1), Point2(0, 0));
    for (int y = 96; y < 104; ++y)
        for (int x = 196; x < 204; ++x)
            EXPECT_TRUE(SameRgb(CanvasPixel(x, y), above[size_t(x - 196)], 1e-6f)) << x << "," << y;

    // A source leaving the canvas: undefined, nothing copied.
    const std::vector<BMM_Color_fl> kept = CanvasPixels();
    EXPECT_EQ(clone(Point2(0, 0), Point2(0, -200)).Kind(), ValueKind::Undefined);
    EXPECT_EQ(clone(Point2(0, 0), Point2(500, 0)).Kind(), ValueKind::Undefined);
    EXPECT_EQ(CanvasPixels(), kept);
}

TEST_F(CanvasTest, PixelColourUnderTheCursor) {
    Open(MakePlane(), 8);
    CursorAt(400, 160);
    Dab(Point3(0.5f, 0.25f, 1.0f), 100);
    EXPECT_EQ(Call("TarvVCGetPixelCol", {}).AsPoint3(), Point3(127, 63, 255));
    CursorAt(-1, 5);
    EXPECT_EQ(Call("TarvVCGetPixelCol", {}).AsPoint3(), Point3(0, 0, 0));
    CursorAt(640, 5);
    EXPECT_EQ(Call("TarvVCGetPixelCol", {}).AsPoint3(), Point3(0, 0, 0));
}

// ---- gizmo, outline and hits --------------------------------------------------------------------

TEST_F(CanvasTest, OutlineIsDrawnAndTakenOffWithoutStaleColours) {
    Open(MakePlane(), 9);
    const Value none = Value::Undefined();
    auto gizmo = [&] {
        Call("TarvVCDrawGizmo", {Value::Integer(0), Value::Integer(0), Value::False(), none, none});
    };
    CursorAt(100, 100);
    gizmo();
    // Half-side 4: the square 96..104 in white, its inside untouched.
    EXPECT_EQ(Canvas().outlinePixels.size(), size_t(4 * 8));
    for (IPoint2 p : {IPoint2{96, 96}, IPoint2{104, 100}, IPoint2{100, 104}, IPoint2{96, 103}}) {
        const Rgb8 s = ScreenPixel(p.x, p.y);
        EXPECT_EQ(s.r + s.g + s.b, 3 * 255) << p.x << "," << p.y;
    }
    auto matchesCanvas = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const BMM_Color_fl c = CanvasPixel(x, y);
                const Rgb8 s = ScreenPixel(x, y);
                if (std::abs(s.r - c.r * 255.0f) > 1.0f || std::abs(s.g - c.g * 255.0f) > 1.0f)
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(matchesCanvas(97, 97, 103, 103));

    // Dabs moving under the outline, then the outline moved away: the screen shows the canvas.
    CursorAt(300, 300);
    Dab(Point3(1, 0, 0), 100);
    CursorAt(302, 301);
    Dab(Point3(0, 0, 1), 100);
    CursorAt(500, 400);
    gizmo();
    EXPECT_TRUE(matchesCanvas(290, 290, 310, 310));
    EXPECT_TRUE(matchesCanvas(92, 92, 108, 108));

    // With a size of its own, and nothing drawn near the canvas edge.
    Call("TarvVCDrawGizmo", {Value::Integer(1), Value::Integer(5), Value::False(), none, none});
    EXPECT_EQ(Canvas().outlinePixels.size(), size_t(4 * 4));
    CursorAt(639, 200);
    gizmo();
    EXPECT_TRUE(Canvas().outlinePixels.empty());
}

TEST_F(CanvasTest, WireOverlayOutlinesTheFacesUnderTheBrush) {
    SceneNode* plane = MakePlane();
    Open(plane, 8);
    CursorAt(405, 155);  // over the face of the quad (8..9, 8..9)
    Call("TarvVCDrawGizmo", {Value::Integer(0), Value::Integer(0), Value::True(), NodeArg(plane),
                             Value::Point3(255, 0, 0)});
    // The grid line x = 8 (pixel 400) is drawn in red near the brush, not far from it.
    const Rgb8 after = ScreenPixel(400, 150);
    EXPECT_EQ(after.r, 255);
    EXPECT_EQ(after.g, 0);
    const Rgb8 far = ScreenPixel(400, 100);
    EXPECT_FALSE(far.r == 255 && far.g == 0);
    // A node that is not an Editable Poly is an error before anything is drawn.
    EXPECT_THROW(Call("TarvVCDrawGizmo", {Value::Integer(0), Value::Integer(0), Value::True(),
                                          Value::Integer(3), Value::Point3(255, 0, 0)}),
                 ScriptError);
}

TEST_F(CanvasTest, HitMeshMarksTheNearestFaceUnderTheCursor) {
    SceneNode* node = MakePlane();
    Open(node, 8);
    const Mesh& mesh = Canvas().mesh;
    for (IPoint2 at : {IPoint2{405, 155}, IPoint2{321, 239}, IPoint2{479, 81}}) {
        Canvas().hitFaces.ClearAll();
        CursorAt(at.x, at.y);
        ASSERT_EQ(Call("TarvVCHitMesh", {NodeArg(node)}).Kind(), ValueKind::Ok);
        ASSERT_EQ(Canvas().hitFaces.NumberSet(), 1);
        // The plain scan of every face, nearest first, lowest on ties.
        const Ray ray = host::view::Views().Active().MapScreenToWorldRay(float(at.x), float(at.y));
        int best = -1;
        float nearest = 1000000.0f;
        for (int f = 0; f < mesh.getNumFaces(); ++f) {
            const Face& face = mesh.getFace(f);
            const auto t = CanvasRayTriangle(ray.p, ray.dir, mesh.getVert(face.v[0]),
                                             mesh.getVert(face.v[1]), mesh.getVert(face.v[2]));
            if (t && *t < nearest) nearest = *t, best = f;
        }
        ASSERT_GE(best, 0);
        EXPECT_TRUE(Canvas().hitFaces[best]) << at.x << "," << at.y;
    }
    // Off the mesh nothing is added.
    Canvas().hitFaces.ClearAll();
    CursorAt(100, 100);
    Call("TarvVCHitMesh", {NodeArg(node)});
    EXPECT_EQ(Canvas().hitFaces.NumberSet(), 0);
}

}  // namespace
}  // namespace tarvex::testing
