// Helpers of the canvas tests: a top view in which a 16 x 16 plane at the origin covers the
// pixels 320..480 x 80..240 (10 pixels per unit, so the pixel corner (x, y) lies over the
// world point ((x - 320) / 10, (240 - y) / 10)), image files written in the test's output
// folder, and reads of the canvas and of the viewport's screen.
#pragma once

#include <functional>
#include <string>

#include "canvas/canvas_state.h"
#include "host/image/bitmaps.h"
#include "host/view/input.h"
#include "host/view/viewport.h"
#include "support/mesh_fixtures.h"
#include "view/view_fixture.h"

namespace tarvex::testing {

struct Rgb8 {
    int r = 0, g = 0, b = 0;
};

class CanvasTest : public ViewFixture {
  protected:
    CanvasTest() { UseTopView(); }
    // The top view described above.
    static void UseTopView() {
        host::view::Viewport& view = host::view::Views().Active();
        view.SetType(host::view::ViewType::Top);
        view.SetSize(640, 480);
        view.SetOrthoWidth(64.0f);
    }
    ~CanvasTest() override { Canvas() = CanvasState{}; }

    // A 16 x 16 grid of unit quads from the origin, map channel 1 = world position / 16.
    SceneNode* MakePlane(bool withUV = true) {
        return MakePolyNode(fixtures::MakeGrid(16, 16, 1.0f, withUV), "Plane");
    }

    // An 8-bit PNG in the output folder; returns its path.
    std::string WriteImage(const std::string& name, int width, int height,
                           const std::function<Rgb8(int, int)>& colour) {
        std::filesystem::create_directories(OutDir());
        std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb8 c = colour(x, y);
                unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                p[0] = (unsigned char)c.r, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b,
                p[3] = 255;
            }
        const std::string path = (OutDir() / name).string();
        EXPECT_TRUE(host::image::WritePng8(path, width, height, rgba.data()));
        return path;
    }
    // A square brush of weight red / 255 everywhere.
    std::string Brush(int size, int red = 255) {
        return WriteImage("brush" + std::to_string(size) + "_" + std::to_string(red) + ".png", size,
                          size, [red](int, int) {
                              return Rgb8{red, 0, 0};
                          });
    }

    Value Open(SceneNode* node, int brushSize, int red = 255) {
        return Call("TarvVCSetup", {Value::String(Brush(brushSize, red)), Value::Integer(brushSize),
                                    NodeArg(node)});
    }

    static void CursorAt(int x, int y) { host::view::SetCursorClientPos(IPoint2{x, y}); }

    static BMM_Color_fl CanvasPixel(int x, int y) {
        BMM_Color_fl c;
        Canvas().screenImage->GetPixels(x, y, 1, &c);
        return c;
    }
    static BMM_Color_fl ReferencePixel(int x, int y) {
        BMM_Color_fl c;
        Canvas().originalImage->GetPixels(x, y, 1, &c);
        return c;
    }
    // The viewport's screen pixel, 8 bits per channel.
    Rgb8 ScreenPixel(int x, int y) {
        const std::uint32_t c = Active().image().At(x, y);
        return {int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)};
    }
    // The whole canvas, for before/after comparisons.
    static std::vector<BMM_Color_fl> CanvasPixels() {
        Bitmap& b = *Canvas().screenImage;
        std::vector<BMM_Color_fl> all(size_t(b.Width()) * size_t(b.Height()));
        for (int y = 0; y < b.Height(); ++y)
            b.GetPixels(0, y, b.Width(), &all[size_t(y) * size_t(b.Width())]);
        return all;
    }

    static Value Dab(Point3 colour, float strength, int mode = 1, int source = 1) {
        return Call("TarvVCDraw", {Value::Point3(colour), Value::Float(strength),
                                   Value::Integer(mode), Value::Integer(source), Value::False(),
                                   Value::Undefined(), Value::Undefined()});
    }
};

inline bool SameRgb(const BMM_Color_fl& a, const BMM_Color_fl& b, float tolerance = 0.0f) {
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance;
}

}  // namespace tarvex::testing
