// The shared steps of the map tools: the inside test and pixel rectangle of a face, the value
// interpolation, the grey mappings, dilation and face painting, and the parallel passes
// against the sequential order.
#include "maps/map_steps.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/maps/map_support.h"

namespace tarvex {
namespace {

using testing::MeshWithMap;
using testing::PaintedCount;

// The image as rows of '#' (painted) and '.' (not painted), top row first.
std::string PaintedMask(const MapImage& image) {
    std::string mask;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) mask += image.At(x, y).a == 1.0f ? '#' : '.';
        mask += '\n';
    }
    return mask;
}

// ---- Inside test and rectangle ---------------------------------------------------------------

TEST(PixelOverlapsFace, CountsAPixelWhenAnyOfItsCornersIsInside) {
    // The square [0.25, 0.75]^2 on a 4 x 4 image: lower bounds are inside, upper bounds not,
    // so the pixels left of and below it (whose corners lie on its left or lower side) count.
    const std::vector<float> u{0.25f, 0.75f, 0.75f, 0.25f}, v{0.25f, 0.25f, 0.75f, 0.75f};
    std::string mask;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) mask += PixelOverlapsFace(u, v, x, y, 4, 4) ? '#' : '.';
        mask += '\n';
    }
    EXPECT_EQ(mask, "....\n###.\n###.\n###.\n");
}

TEST(PixelOverlapsFace, MissesAFaceSmallerThanAPixelBetweenItsCorners) {
    const std::vector<float> u{0.3f, 0.4f, 0.35f}, v{0.6f, 0.6f, 0.7f};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_FALSE(PixelOverlapsFace(u, v, x, y, 4, 4)) << x << "," << y;
}

TEST(PixelOverlapsFace, FollowsTheEvenOddRuleInConcaveFaces) {
    // A U shape opening upwards: the notch between its arms is outside.
    const std::vector<float> u{0.0f, 1.0f, 1.0f, 0.75f, 0.75f, 0.25f, 0.25f, 0.0f};
    const std::vector<float> v{0.0f, 0.0f, 1.0f, 1.0f, 0.25f, 0.25f, 1.0f, 1.0f};
    // Pixel (1, 0) of 4 x 4 spans u 0.25..0.5, v 0.75..1: its corners are in the notch, on
    // the top (v = 1, excluded) or on the left arm's inner side (excluded too).
    EXPECT_FALSE(PixelOverlapsFace(u, v, 1, 0, 4, 4));
    EXPECT_TRUE(PixelOverlapsFace(u, v, 0, 0, 4, 4));
    EXPECT_TRUE(PixelOverlapsFace(u, v, 1, 3, 4, 4));
}

TEST(FacePixelRect, CoversTheMapBoundsCutToTheImage) {
    struct Case {
        std::vector<float> u, v;
        int x0, y0, x1, y1;
        bool empty;
    };
    const Case cases[] = {
        {{0.25f, 0.75f, 0.75f, 0.25f}, {0.25f, 0.25f, 0.75f, 0.75f}, 1, 1, 3, 3, false},
        // Partly outside the unit square: only the part inside the image.
        {{-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.5f}, 0, 0, 2, 2, false},
        // Wholly outside.
        {{1.5f, 2.0f, 2.0f}, {0.0f, 0.0f, 1.0f}, 0, 0, 0, 0, true},
        // Map coordinates that are not numbers paint nothing.
        {{NAN, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f}, 0, 0, 0, 0, true},
        // Far-away coordinates are cut without overflowing.
        {{-1e30f, 1e30f, 0.0f}, {-1e30f, -1e30f, 1e30f}, 0, 0, 3, 3, false},
    };
    for (const Case& c : cases) {
        const PixelRect r = FacePixelRect(c.u, c.v, 4, 4);
        EXPECT_EQ(r.Empty(), c.empty) << c.u[0];
        if (!c.empty) {
            EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}),
                      (std::vector<int>{c.x0, c.y0, c.x1, c.y1}));
        }
    }
}

// ---- Values ----------------------------------------------------------------------------------

TEST(InterpolateFaceValue, TakesEdgeValuesOnEdgesAndBlendsInside) {
    const std::vector<Point3> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<float> values{0.0f, 1.0f, 1.0f, 0.0f};
    // A corner: its own value.
    EXPECT_EQ(InterpolateFaceValue(square, values, {1, 1, 0}), 1.0f);
    // On the bottom edge, a quarter of the way: the edge's value there, unweighted (the
    // weighted blend would give something else).
    EXPECT_EQ(InterpolateFaceValue(square, values, {0.25f, 0, 0}), 0.25f);
    // The centre: the four edge midpoints weigh alike.
    EXPECT_FLOAT_EQ(InterpolateFaceValue(square, values, {0.5f, 0.5f, 0}), 0.5f);
    // Nearer the right side, nearer its value.
    EXPECT_GT(InterpolateFaceValue(square, values, {0.8f, 0.5f, 0}), 0.7f);
}

TEST(GreyMapping, CavityContrastSpreadsGreysFromTheMiddleUnclamped) {
    struct Case {
        float r;
        int contrast;
        float grey;
    };
    const Case cases[] = {
        {0.0f, 5, 0.5f},                       // the middle stays
        {-0.5f, 0, 0.75f},                     // contrast 0: unchanged
        {-0.5f, 1, 1.0f},                      // contrast 1: twice as far from the middle
        {-0.5f, 3, 1.5f},                      // beyond white, not clamped
        {0.5f, 1, 0.0f},   {0.5f, 2, -0.25f},  // beyond black
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ((GreyMapping{true, c.contrast})(c.r), c.grey) << c.r << " " << c.contrast;
    EXPECT_FLOAT_EQ(GreyMapping{}(0.25f), 0.75f);
}

TEST(NormaliseValues, MapsToZeroOneAndAUniformFieldToMidGrey) {
    Tab<float> values{2.0f, 4.0f, 3.0f};
    NormaliseValues(values, 2.0f, 4.0f);
    EXPECT_EQ(values.Vector(), (std::vector<float>{0.0f, 1.0f, 0.5f}));
    Tab<float> uniform{3.0f, 3.0f};
    NormaliseValues(uniform, 3.0f, 3.0f);
    EXPECT_EQ(uniform.Vector(), (std::vector<float>{0.5f, 0.5f}));
}

// ---- Dilation --------------------------------------------------------------------------------

TEST(DilateMap, GrowsOnePixelPerPassFromTheImageBeforeThePass) {
    MapImage image(5, 5, kUnpaintedGrey);
    image.At(2, 2) = {0.2f, 0.3f, 0.4f, 1.0f};
    MapImage unchanged = image;
    DilateMap(unchanged, 0);
    DilateMap(unchanged, -2);
    EXPECT_EQ(unchanged.pixels, image.pixels);

    DilateMap(image, 1);
    EXPECT_EQ(PaintedMask(image), ".....\n.###.\n.###.\n.###.\n.....\n");
    EXPECT_EQ(image.At(1, 1), (BMM_Color_fl{0.2f, 0.3f, 0.4f, 1.0f}));
    EXPECT_EQ(image.At(0, 0), kUnpaintedGrey);
    DilateMap(image, 1);
    EXPECT_EQ(PaintedMask(image), "#####\n#####\n#####\n#####\n#####\n");

    // Any number of passes ends once the image is full, or at once with nothing painted.
    MapImage big(300, 200, kUnpaintedGrey);
    big.At(7, 9) = {0.2f, 0.3f, 0.4f, 1.0f};
    DilateMap(big, 2000000000);
    EXPECT_EQ(PaintedCount(big), 300 * 200);
    MapImage empty(300, 200, kUnpaintedGrey);
    DilateMap(empty, 2000000000);
    EXPECT_EQ(PaintedCount(empty), 0);
}

TEST(DilateMap, TakesTheFirstPaintedNeighbourInEachPositionsOrder) {
    const BMM_Color_fl a{1, 0, 0, 1}, b{0, 1, 0, 1};
    struct Case {
        const char* what;
        int width, height, x, y;
        int ax, ay, bx, by;  // two painted neighbours, a and b
        BMM_Color_fl expected;
    };
    const Case cases[] = {
        {"interior: upper left before lower right", 3, 3, 1, 1, 2, 2, 0, 0, b},
        {"interior: left before right", 3, 3, 1, 1, 2, 1, 0, 1, b},
        {"last column, other row: above before upper left", 3, 3, 2, 1, 1, 0, 2, 0, b},
        {"last column, first row: left before below", 3, 3, 2, 0, 2, 1, 1, 0, b},
        {"last column, last row: left before above", 3, 3, 2, 2, 2, 1, 1, 2, b},
        {"first column, other row: right before below", 3, 3, 0, 1, 0, 2, 1, 1, b},
        {"first column, first row: right before below", 3, 3, 0, 0, 0, 1, 1, 0, b},
        {"first column, last row: above before right", 3, 3, 0, 2, 1, 2, 0, 1, b},
        {"one pixel wide: the last column's lists", 1, 3, 0, 1, 0, 2, 0, 0, b},
    };
    for (const Case& c : cases) {
        MapImage image(c.width, c.height, kUnpaintedGrey);
        image.At(c.ax, c.ay) = a;
        image.At(c.bx, c.by) = b;
        DilateMap(image, 1);
        EXPECT_EQ(image.At(c.x, c.y), c.expected) << c.what;
    }
}

// ---- Painting --------------------------------------------------------------------------------

TEST(RasteriseFaces, PaintsOnlyOverlappedPixelsOfTheFacesRectangle) {
    // The square of the rectangle test: pixels in column 0 overlap it but lie left of its
    // rectangle, so they stay unpainted.
    const MNMesh mesh =
        MeshWithMap({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}},
                    {{0.25f, 0.25f, 0}, {0.75f, 0.25f, 0}, {0.75f, 0.75f, 0}, {0.25f, 0.75f, 0}},
                    {{0, 1, 2, 3}});
    MapImage image(4, 4, kUnpaintedGrey);
    const Tab<float> values{0.0f, 0.0f, 0.0f, 0.0f};
    RasteriseFaces(image, mesh, *mesh.M(1), values, GreyMapping{});
    EXPECT_EQ(PaintedMask(image), "....\n.##.\n.##.\n.##.\n");
    EXPECT_EQ(image.At(1, 1), (BMM_Color_fl{1, 1, 1, 1}));
    EXPECT_EQ(image.At(0, 1), kUnpaintedGrey);
}

TEST(RasteriseFaces, TheLowerNumberedFacePaintsWhereFacesOverlap) {
    // Two faces on the same map square, values 0 (white) and 1 (black).
    const MNMesh mesh = MeshWithMap(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}},
        {{0, 1, 2, 3}, {4, 5, 6, 7}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 1, 2, 3}, {4, 5, 6, 7}});
    const Tab<float> values{0, 0, 0, 0, 1, 1, 1, 1};
    MapImage image(4, 4, kUnpaintedGrey);
    RasteriseFaces(image, mesh, *mesh.M(1), values, GreyMapping{});
    for (const BMM_Color_fl& c : image.pixels) EXPECT_EQ(c, (BMM_Color_fl{1, 1, 1, 1}));
}

// The steps as a plain loop: faces in order, a pixel painted once kept.
void SequentialRasterise(MapImage& image, const MNMesh& mesh, const MNMap& map,
                         const Tab<float>& values, const GreyMapping& grey) {
    for (int f = 0; f < mesh.numf; ++f) {
        const MNMapFace& mf = *map.F(f);
        std::vector<float> u, v, a;
        std::vector<Point3> p;
        for (int t : mf.tv) {
            u.push_back(map.V(t).x);
            v.push_back(map.V(t).y);
            p.emplace_back(map.V(t).x, map.V(t).y, 0.0f);
            a.push_back(values[t]);
        }
        const PixelRect rect = FacePixelRect(u, v, image.width, image.height);
        for (int y = rect.y0; y <= rect.y1 && !rect.Empty(); ++y)
            for (int x = rect.x0; x <= rect.x1; ++x) {
                if (image.At(x, y).a == 1.0f ||
                    !PixelOverlapsFace(u, v, x, y, image.width, image.height))
                    continue;
                const Point3 q(float(x) / float(image.width), 1.0f - float(y) / float(image.height),
                               0.0f);
                const float g = grey(InterpolateFaceValue(p, a, q));
                image.At(x, y) = {g, g, g, 1.0f};
            }
    }
}

// Overlapping random triangles and quads in map space, each corner with its own value.
MNMesh OverlappingFaces(int count, std::mt19937& rng) {
    std::uniform_real_distribution<float> coord(-0.1f, 1.1f);
    std::vector<Point3> verts, mapVerts;
    std::vector<std::vector<int>> faces;
    for (int f = 0; f < count; ++f) {
        const int deg = 3 + f % 2;
        const float cu = coord(rng), cv = coord(rng);
        std::vector<int> corners;
        for (int k = 0; k < deg; ++k) {
            const float angle = 6.2831853f * float(k) / float(deg);
            const float radius = 0.05f + 0.2f * std::fabs(coord(rng));
            corners.push_back(int(verts.size()));
            verts.emplace_back(float(verts.size()), 0.0f, 0.0f);
            mapVerts.emplace_back(cu + radius * std::cos(angle), cv + radius * std::sin(angle),
                                  0.0f);
        }
        faces.push_back(corners);
    }
    return MeshWithMap(verts, faces, mapVerts, faces);
}

TEST(RasteriseFaces, GivesTheSequentialImageOnOneAndManyThreads) {
    std::mt19937 rng(7);
    const MNMesh mesh = OverlappingFaces(400, rng);
    const MNMap& map = *mesh.M(1);
    Tab<float> values;
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int t = 0; t < map.numv; ++t) values.Append(value(rng));
    const GreyMapping grey{true, 2};

    MapImage expected(97, 61, kUnpaintedGrey);
    SequentialRasterise(expected, mesh, map, values, grey);
    ASSERT_GT(PaintedCount(expected), 1000);
    for (int threads : {1, 2, 8}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
        MapImage image(97, 61, kUnpaintedGrey);
        RasteriseFaces(image, mesh, map, values, grey);
        EXPECT_EQ(image.pixels, expected.pixels) << threads << " threads";
        DilateMap(image, 3);
        MapImage dilatedOnOne = expected;
        {
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            DilateMap(dilatedOnOne, 3);
        }
        EXPECT_EQ(image.pixels, dilatedOnOne.pixels) << threads << " threads";
    }
}

TEST(RasteriseFaces, LeavesPixelsAlreadyPaintedAndSkipsFacesWithBadMapCorners) {
    MNMesh mesh = fixtures::MakeGrid(2, 1);
    // Face 1 names a map vertex the channel does not have: it paints nothing.
    mesh.M(1)->F(1)->tv[2] = 99;
    MapImage image(8, 4, kUnpaintedGrey);
    const BMM_Color_fl mark{0.1f, 0.2f, 0.3f, 1.0f};
    image.At(1, 1) = mark;
    const Tab<float> values(std::vector<float>(size_t(mesh.M(1)->numv), 0.25f));
    RasteriseFaces(image, mesh, *mesh.M(1), values, GreyMapping{});
    EXPECT_EQ(image.At(1, 1), mark);
    EXPECT_EQ(image.At(2, 2), (BMM_Color_fl{0.75f, 0.75f, 0.75f, 1.0f}));
    EXPECT_EQ(image.At(6, 2), kUnpaintedGrey);
}

}  // namespace
}  // namespace tarvex
