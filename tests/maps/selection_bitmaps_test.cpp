// TarvSelToBitmap, TarvBitmapToSel and TarvTextureWrap through their script functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/image/image_file.h"
#include "maps/map_steps.h"
#include "platform/mesh_levels.h"
#include "tests/maps/map_support.h"

namespace tarvex::testing {
namespace {

using fixtures::MakeGrid;
using fixtures::MakeSeamStrip;

Value I(int i) {
    return Value::Integer(i);
}

// Both colours carry alpha 0, so pixels drawn by TarvSelToBitmap do not count as painted for
// PaintedCount, which asks for alpha exactly 1. Compare against these constants instead.
constexpr BMM_Color_fl kWhite{1, 1, 1, 0};
constexpr BMM_Color_fl kBlack{0, 0, 0, 0};

// The pixels of the image that are not black, as "x,y" texts in row order.
std::vector<std::string> Drawn(const MapImage& image) {
    // Anything that is not black has to be exactly white, so a blended or tinted pixel fails here
    // as well as appearing in the list. The texts come out row by row from the top, and expected
    // lists must be written in that order because they are compared as vectors.
    std::vector<std::string> drawn;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!(image.At(x, y) == kBlack)) {
                EXPECT_EQ(image.At(x, y), kWhite) << x << "," << y;
                drawn.push_back(std::to_string(x) + "," + std::to_string(y));
            }
    return drawn;
}

class SelToBitmapTest : public MapFixture {};

// Vertices are drawn as one pixel per map point, edges as one pixel at the middle of each map
// edge. On the 10 x 10 image vertex 4 has map points (0.4, 1) and (0.6, 1), giving x = 4 and 6 in
// row 10 * (1 - 1) = 0. The seam edge's middles have v = 0.5, hence row 5. A border edge has one
// map side and gives one pixel.
TEST_F(SelToBitmapTest, DrawsEachLevelsMapPointsOnBothPaths) {
    // The seam strip's map: face 0 at u 0..0.4, face 1 at u 0.6..1; vertex 4 (top middle)
    // and edge 1-4 lie on the seam, so they are drawn on both sides of it.
    struct Case {
        const char* what;
        int level;
        std::vector<int> selected;
        std::vector<std::string> drawn;
    };
    const MNMesh strip = MakeSeamStrip();
    // Edge numbers are looked up from their end vertices, so the cases do not depend on how the
    // mesh numbers its edges.
    const int seamEdge = strip.FindEdgeFromVertToVert(1, 4);
    const int leftEdge = strip.FindEdgeFromVertToVert(0, 3);
    const Case cases[] = {
        {"a seam vertex", MNM_SL_VERTEX, {4}, {"4,0", "6,0"}},
        {"a seam edge", MNM_SL_EDGE, {seamEdge}, {"4,5", "6,5"}},
        {"a border edge", MNM_SL_EDGE, {leftEdge}, {"0,5"}},
        {"nothing at object level", MNM_SL_OBJECT, {}, {}},
    };
    for (const Case& c : cases) {
        ForBothPaths(strip, [&](PathCase& p) {
            SCOPED_TRACE(c.what);
            p.mesh->selLevel = c.level;
            // Keeps at least one bit in the array even if the level has no elements to count.
            BitArray sel(std::max(LevelCount(*p.mesh, c.level), 1));
            for (int i : c.selected) sel.Set(i);
            SelectElements(*p.mesh, c.level, sel);
            // Only the two sizes and the map channel are given here. The direct calls in the tests
            // below spell out the full list, with the node in front and two more values at the
            // end.
            EXPECT_TRUE(Call("TarvSelToBitmap", p.Args({I(10), I(10), I(1)})).IsOk());
            const Shown shown = LastShown();
            EXPECT_EQ(shown.title, "Selection To Bitmap");
            EXPECT_FALSE(shown.hasAlpha);
            EXPECT_EQ(Drawn(shown.image), c.drawn);
            // Drawing must leave the mesh's selection as it was.
            EXPECT_EQ(Selected(*p.mesh, c.level), c.selected);
        });
    }
}

TEST_F(SelToBitmapTest, FillsSelectedFacesOverTheirMapRectangle) {
    MNMesh strip = MakeSeamStrip();
    strip.selLevel = MNM_SL_FACE;
    strip.FaceSelect(Bits(2, {1}));
    SceneNode* node = MakePolyNode(strip);
    Call("TarvSelToBitmap", {NodeArg(node), I(10), I(10), I(1), I(0), Value::Undefined()});
    const MapImage image = LastShown().image;
    // Face 1 spans u 0.6..1 and the full height of the map, so columns 6 to 9 are white in every
    // row and face 0's columns stay black, as does the gap between the two.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(image.At(x, y), x >= 6 ? kWhite : kBlack) << x << "," << y;
}

// The three calls fail on a zero size, on a size of 20000 and on a map channel the grid does not
// have.
TEST_F(SelToBitmapTest, BadSizesAndChannelsAreScriptErrors) {
    SceneNode* node = MakePolyNode(MakeGrid(1, 1));
    EXPECT_THROW(
        Call("TarvSelToBitmap", {NodeArg(node), I(0), I(10), I(1), I(0), Value::Undefined()}),
        ScriptError);
    EXPECT_THROW(
        Call("TarvSelToBitmap", {NodeArg(node), I(10), I(20000), I(1), I(0), Value::Undefined()}),
        ScriptError);
    EXPECT_THROW(
        Call("TarvSelToBitmap", {NodeArg(node), I(10), I(10), I(4), I(0), Value::Undefined()}),
        ScriptError);
    // The fixture cleared the window list before the test, so zero means that each call failed
    // before it opened a window.
    EXPECT_EQ(WindowCount(), 0u);
}

// ---- TarvBitmapToSel ---------------------------------------------------------------------------

class BitmapToSelTest : public MapFixture {
  protected:
    // A 10 x 10 image file: black on the left half, white on the right.
    std::string HalfBlackFile() {
        std::vector<BMM_Color_fl> pixels(100);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                pixels[size_t(y * 10 + x)] =
                    x < 5 ? BMM_Color_fl{0, 0, 0, 1} : BMM_Color_fl{1, 1, 1, 1};
        // The fixture's constructor deletes this folder, so it has to exist again before the file
        // is written.
        std::filesystem::create_directories(OutDir());
        const std::string file = (OutDir() / "half.png").string();
        // A failed write is reported with EXPECT because gtest's fatal ASSERT macros cannot be
        // used in a function that returns a value.
        EXPECT_EQ(host::image::WriteImageFile(file, 10, 10, pixels.data(), false,
                                              BitmapFileFormat::UInt8),
                  BMMRES_SUCCESS);
        return file;
    }
};

TEST_F(BitmapToSelTest, SelectsWhatShowsTheColourAtEachLevelOnBothPaths) {
    // On the 2 x 1 grid's map (u 0..1, v 0..1) a map point samples pixel (10u, 10(1 - v)):
    // points on the bottom row (v = 0) or the right side (u = 1) fall outside the image.
    const MNMesh grid = MakeGrid(2, 1);
    const std::string file = HalfBlackFile();
    struct Case {
        const char* what;
        int level;
        Point3 colour;
        std::vector<int> selected;
    };
    // Face middles fall on pixels (2, 5), black, and (7, 5), white. Colours are given in 0..255
    // and compared as a distance in 0..1: 8 / 255 * sqrt(3) is about 0.054 and still matches, 9 /
    // 255 * sqrt(3) is about 0.061 and does not. Of the vertices, 3 samples (0, 0), black, while 4
    // samples (5, 0), already white; the others fall outside the image. Edge 0-3 samples (0, 5)
    // and edge 3-4 samples (2, 0).
    const Case cases[] = {
        {"faces by their middle", MNM_SL_FACE, {0, 0, 0}, {0}},
        {"white faces", MNM_SL_FACE, {255, 255, 255}, {1}},
        {"near black, 0.054 away", MNM_SL_FACE, {8, 8, 8}, {0}},
        {"0.061 away", MNM_SL_FACE, {9, 9, 9}, {}},
        {"vertices", MNM_SL_VERTEX, {0, 0, 0}, {3}},
        {"edges by their middle",
         MNM_SL_EDGE,
         {0, 0, 0},
         {grid.FindEdgeFromVertToVert(0, 3), grid.FindEdgeFromVertToVert(3, 4)}},
    };
    for (const Case& c : cases) {
        ForBothPaths(grid, [&](PathCase& p) {
            SCOPED_TRACE(c.what);
            p.mesh->selLevel = c.level;
            // Starts with everything selected, so the expected lists hold only if the call
            // replaces the old selection rather than adding to it.
            SelectElements(*p.mesh, c.level, BitArray(LevelCount(*p.mesh, c.level), true));
            EXPECT_TRUE(Call("TarvBitmapToSel",
                             p.Args({Value::String(file), I(1), Value::Point3(c.colour)}))
                            .IsOk());
            // The two edge numbers may come in either order from the lookup, so they are sorted
            // before being compared with the selection's list.
            std::vector<int> expected = c.selected;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Selected(*p.mesh, c.level), expected);
        });
    }
}

TEST_F(BitmapToSelTest, AtObjectLevelOrWithoutAFileNothingChanges) {
    const std::string file = HalfBlackFile();
    ForBothPaths(MakeGrid(2, 1), [&](PathCase& p) {
        p.mesh->FaceSelect(Bits(2, {1}));
        p.mesh->selLevel = MNM_SL_OBJECT;
        EXPECT_TRUE(
            Call("TarvBitmapToSel", p.Args({Value::String(file), I(1), Value::Point3(0, 0, 0)}))
                .IsOk());
        // At object level the call still succeeds, but no selection change may be signalled.
        EXPECT_EQ(p.SelectSignals(), 0);
        p.mesh->selLevel = MNM_SL_FACE;
        // A file that cannot be found gives undefined, not a script error, and face 1 stays
        // selected. A missing map channel, tested last, does throw.
        EXPECT_TRUE(Call("TarvBitmapToSel",
                         p.Args({Value::String(file + ".missing"), I(1), Value::Point3(0, 0, 0)}))
                        .IsUndefined());
        EXPECT_EQ(Selected(*p.mesh, MNM_SL_FACE), (std::vector<int>{1}));
        EXPECT_THROW(
            Call("TarvBitmapToSel", p.Args({Value::String(file), I(2), Value::Point3(0, 0, 0)})),
            ScriptError);
    });
}

// A round trip through the image file. Each face of the 4 x 4 grid covers about 16 x 16 pixels of
// the 64 x 64 image and is read back at its middle, some 8 pixels from its border, so a pixel more
// or less along a border cannot change the result.
TEST_F(BitmapToSelTest, ReadsBackTheFacesTarvSelToBitmapDrew) {
    MNMesh grid = MakeGrid(4, 4);
    grid.selLevel = MNM_SL_FACE;
    const std::vector<int> picked{0, 5, 6, 9, 15};
    BitArray sel(grid.numf);
    for (int f : picked) sel.Set(f);
    grid.FaceSelect(sel);
    SceneNode* node = MakePolyNode(grid);
    Call("TarvSelToBitmap", {NodeArg(node), I(64), I(64), I(1), I(0), Value::Undefined()});
    const std::string file = host::image::DisplayedBitmaps().back().file;
    // Clears the selection first, so the faces found afterwards can only come from the bitmap.
    PolyOf(node)->FaceSelect(BitArray(grid.numf));
    Call("TarvBitmapToSel", {NodeArg(node), Value::String(file), I(1), Value::Point3(255, 255, 255),
                             I(0), Value::Undefined()});
    EXPECT_EQ(Selected(*PolyOf(node), MNM_SL_FACE), picked);
}

// ---- TarvTextureWrap ---------------------------------------------------------------------------

class TextureWrapTest : public MapFixture {
  protected:
    // A 4 x 4 texture whose texel (x, y) is (x / 4, y / 4, 0.5).
    std::string RampTexture() {
        // Red tells which column was sampled and green which row, so a result pixel can be traced
        // back to its texel. The steps of a quarter are exact in a float file.
        std::vector<BMM_Color_fl> pixels(16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                pixels[size_t(y * 4 + x)] = {float(x) / 4.0f, float(y) / 4.0f, 0.5f, 1.0f};
        std::filesystem::create_directories(OutDir());
        const std::string file = (OutDir() / "ramp.exr").string();
        EXPECT_EQ(
            host::image::WriteImageFile(file, 4, 4, pixels.data(), false, BitmapFileFormat::Float),
            BMMRES_SUCCESS);
        return file;
    }
    // Wraps onto an 8 x 8 image through map channel 1. The box's maximum corner comes before its
    // minimum, as in the script function, and the normals are taken from a node of their own,
    // which may be the wrapped node itself.
    static Value Wrap(SceneNode* node, SceneNode* normals, const std::string& file, Point3 boxMax,
                      Point3 boxMin, int dilation = 0) {
        return Call("TarvTextureWrap",
                    {NodeArg(node), I(8), I(8), I(1), Value::String(file), Value::Point3(boxMax),
                     Value::Point3(boxMin), Value::Float(1.0f), I(dilation), NodeArg(normals)});
    }
};

// A unit quad with its map square (0..1) at the corners given in map order.
MNMesh Quad(Point3 a, Point3 b, Point3 c, Point3 d) {
    // The corners' order fixes both the map and the facing: a gets map (0, 0), b (1, 0), c (1, 1)
    // and d (0, 1), and the face points to the side from which a, b, c, d run counterclockwise.
    return MeshWithMap({a, b, c, d}, {{0, 1, 2, 3}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                       {{0, 1, 2, 3}});
}

TEST_F(TextureWrapTest, ASurfaceFacingWorldXTakesOnlyTheSideSample) {
    // In the plane x = 0 facing +x, map (u, v) = world (y, z): pixel (x, y) shows texel
    // (4 * y_world, 4 * z_world) of the side projection.
    SceneNode* node = MakePolyNode(Quad({0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}));
    EXPECT_TRUE(Wrap(node, node, RampTexture(), {1, 1, 1}, {0, 0, 0}).IsOk());
    const Shown shown = LastShown();
    EXPECT_EQ(shown.title, "Texture Wrap");
    EXPECT_TRUE(shown.hasAlpha);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The sample is taken at the pixel's centre and the texel found by truncation, without
            // blending. Pixel (5, 6) has u = 0.6875 and v = 0.1875, so it reads column trunc(2.75)
            // = 2 and row trunc(0.75) = 0: red 0.5, green 0.
            const float u = (float(x) + 0.5f) / 8.0f, v = 1.0f - (float(y) + 0.5f) / 8.0f;
            const BMM_Color_fl expected{std::trunc(4.0f * u) / 4.0f, std::trunc(4.0f * v) / 4.0f,
                                        0.5f, 1.0f};
            const BMM_Color_fl& c = shown.image.At(x, y);
            EXPECT_NEAR(c.r, expected.r, 1e-5f) << x << "," << y;
            EXPECT_NEAR(c.g, expected.g, 1e-5f) << x << "," << y;
            EXPECT_EQ(c.a, 1.0f);
        }
}

// Dividing by the box's x size would divide by zero here, hence the fixed coordinate 0. Row 4 lies
// one past the 4-row texture and must come round to row 0, whose green is 0.
TEST_F(TextureWrapTest, AFlatBoxAxisUsesCoordinateZeroAndTheFarEdgeWrapsRound) {
    // Facing +z, the top projection samples (TW * py, TH - TH * px); the box has no depth in x,
    // so px is 0 and the row TH - 0 is the texture's first row again.
    SceneNode* node = MakePolyNode(Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}));
    Wrap(node, node, RampTexture(), {0, 1, 1}, {0, 0, 0});
    const MapImage image = LastShown().image;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Only the image row matters, since map v is world y. For y = 1, yWorld is 0.8125 and
            // the column trunc(3.25) = 3, so red is 0.75 across the whole row.
            const float yWorld = 1.0f - (float(y) + 0.5f) / 8.0f;
            EXPECT_NEAR(image.At(x, y).r, std::trunc(4.0f * yWorld) / 4.0f, 1e-5f) << x << "," << y;
            EXPECT_EQ(image.At(x, y).g, 0.0f) << x << "," << y;
        }
}

// This order is the reverse of RasteriseFaces, where the lower-numbered face keeps the pixel.
TEST_F(TextureWrapTest, LaterTrianglesPaintOverEarlierOnes) {
    // Two quads facing +x on the same map square, the second one further along y.
    const MNMesh twoQuads =
        MeshWithMap({{0, 0, 0},
                     {0, 0.5f, 0},
                     {0, 0.5f, 1},
                     {0, 0, 1},
                     {0, 0.5f, 0},
                     {0, 1, 0},
                     {0, 1, 1},
                     {0, 0.5f, 1}},
                    {{0, 1, 2, 3}, {4, 5, 6, 7}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                    {{0, 1, 2, 3}, {0, 1, 2, 3}});
    SceneNode* node = MakePolyNode(twoQuads);
    Wrap(node, node, RampTexture(), {1, 1, 1}, {0, 0, 0});
    // The first quad covers world y 0..0.5 and can only give red 0 or 0.25, the second gives 0.5
    // or 0.75. Red of at least 0.5 everywhere shows that the second quad won each pixel.
    for (const BMM_Color_fl& c : LastShown().image.pixels) EXPECT_GE(c.r, 0.5f);
}

TEST_F(TextureWrapTest, FewerNormalsOrAnUnreadableTextureAreErrorsWithNothingShown) {
    SceneNode* node = MakePolyNode(MakeGrid(2, 2));
    // A 1 x 1 grid has 4 vertices, too few to supply normals for the 9 of the 2 x 2 grid.
    SceneNode* small = MakePolyNode(MakeGrid(1, 1), "Small");
    const std::string texture = RampTexture();
    EXPECT_THROW(Wrap(node, small, texture, {1, 1, 1}, {0, 0, 0}), ScriptError);
    EXPECT_THROW(Wrap(node, node, texture + ".missing", {1, 1, 1}, {0, 0, 0}), ScriptError);
    EXPECT_THROW(Call("TarvTextureWrap", {NodeArg(node), I(8), I(8), I(5), Value::String(texture),
                                          Value::Point3(1, 1, 1), Value::Point3(0, 0, 0),
                                          Value::Float(1.0f), I(0), NodeArg(node)}),
                 ScriptError);
    // Has to be checked before the last call, which succeeds and opens a window.
    EXPECT_EQ(WindowCount(), 0u);
    // The normals may come from a node with more vertices.
    EXPECT_TRUE(Wrap(small, node, texture, {1, 1, 1}, {0, 0, 0}, 2).IsOk());
}

}  // namespace
}  // namespace tarvex::testing
