// The four bakers through their script functions: known maps of simple meshes pixel by pixel,
// the thickness against a plain loop over all vertex pairs, the progress bar, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/image/image_file.h"
#include "host/settings.h"
#include "maps/map_steps.h"
#include "tests/maps/map_support.h"

namespace tarvex::testing {
namespace {

using fixtures::MakeGrid;

class MapBakingTest : public MapFixture {};

Value I(int i) {
    return Value::Integer(i);
}

// A grey pixel's value; fails when the pixel is not a painted grey.
float GreyAt(const MapImage& image, int x, int y) {
    const BMM_Color_fl& c = image.At(x, y);
    EXPECT_EQ(c.a, 1.0f) << x << "," << y;
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
    return c.r;
}

TEST_F(MapBakingTest, AFlatPlanesCavityIsUniformMidGreyInAPaintedWindowWithAlpha) {
    SceneNode* node = MakePolyNode(MakeGrid(4, 4));
    EXPECT_TRUE(Call("TarvCavityMap", {NodeArg(node), I(16), I(12), I(1), I(3), I(0)}).IsOk());
    const Shown shown = LastShown();
    EXPECT_EQ(shown.title, "Cavity Map");
    EXPECT_TRUE(shown.hasAlpha);
    ASSERT_EQ(shown.image.width, 16);
    ASSERT_EQ(shown.image.height, 12);
    for (const BMM_Color_fl& c : shown.image.pixels)
        EXPECT_EQ(c, (BMM_Color_fl{0.5f, 0.5f, 0.5f, 1.0f}));
}

TEST_F(MapBakingTest, CavityOfARaisedCentreFollowsItsNeighboursAngleAndTheContrast) {
    // The centre of a 2 x 2 grid raised by 1: each neighbour lies 45 degrees below its
    // tangent plane, so its cavity is -cos 45 (a ridge, lighter than mid grey).
    MNMesh mesh = MakeGrid(2, 2);
    mesh.P(fixtures::GridVert(2, 1, 1)).z = 1.0f;
    SceneNode* node = MakePolyNode(mesh);
    const float r = -std::sqrt(0.5f);
    const float g = 1.0f - (r + 1.0f) * 0.5f;
    for (int contrast : {0, 1}) {
        Call("TarvCavityMap", {NodeArg(node), I(8), I(8), I(1), I(contrast), I(0)});
        // Pixel (4, 4) has its corner at the centre's map point (0.5, 0.5).
        EXPECT_NEAR(GreyAt(LastShown().image, 4, 4), g + (g - 0.5f) * float(contrast), 1e-5f)
            << contrast;
    }
    EXPECT_GT(GreyAt(LastShown().image, 4, 4), 1.0f);  // unclamped
}

TEST_F(MapBakingTest, TheExrDisplayFormatKeepsGreysBeyondWhite) {
    MNMesh mesh = MakeGrid(2, 2);
    mesh.P(fixtures::GridVert(2, 1, 1)).z = 1.0f;
    SceneNode* node = MakePolyNode(mesh);
    host::Settings().displayFormat = "exr";
    Call("TarvCavityMap", {NodeArg(node), I(8), I(8), I(1), I(1), I(0)});
    host::Settings().displayFormat = "png";
    const std::string file = host::image::DisplayedBitmaps().back().file;
    EXPECT_EQ(std::filesystem::path(file).filename(), "Cavity_Map.exr");
    host::image::ImageData data;
    ASSERT_EQ(host::image::ReadImageFile(file, data), BMMRES_SUCCESS);
    EXPECT_EQ(data.format, BitmapFileFormat::Float);
    EXPECT_EQ(data.pixels[4 * 8 + 4].r, LastShown().image.At(4, 4).r);
    EXPECT_GT(data.pixels[4 * 8 + 4].r, 1.0f);
}

TEST_F(MapBakingTest, DensityIsTheNormalisedMeanEdgeLengthAndUniformDensityMidGrey) {
    // Columns at x = 0, 1, 3: mean edge lengths 1, 4/3 and 3/2, normalised to 0, 2/3, 1.
    MNMesh mesh = MakeGrid(2, 1);
    for (int j = 0; j <= 1; ++j) mesh.P(fixtures::GridVert(2, 2, j)).x = 3.0f;
    SceneNode* node = MakePolyNode(mesh);
    Call("TarvDensityMap", {NodeArg(node), I(8), I(4), I(1), I(0)});
    const MapImage image = LastShown().image;
    EXPECT_EQ(LastShown().title, "Density Map");
    EXPECT_FLOAT_EQ(GreyAt(image, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(GreyAt(image, 4, 0), 1.0f - 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(GreyAt(image, 4, 2), 1.0f - 2.0f / 3.0f);

    // Every edge of the same length: mid grey (up to the rounding of the blend), not NaN.
    SceneNode* even = MakePolyNode(MakeGrid(3, 3), "Even");
    Call("TarvDensityMap", {NodeArg(even), I(8), I(8), I(1), I(0)});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_NEAR(GreyAt(LastShown().image, x, y), 0.5f, 1e-6f);
}

TEST_F(MapBakingTest, DustIsWhiteFacingWorldUpAndBlackSidewaysOrDown) {
    struct Case {
        const char* what;
        Quat rotation;
        Point3 scale;
        float grey;
    };
    const Case cases[] = {
        {"facing up", Quat(), {1, 1, 1}, 1.0f},
        {"on its side", Quat(AngAxis(Point3(1, 0, 0), 1.5707964f)), {1, 1, 1}, 0.0f},
        {"upside down", Quat(AngAxis(Point3(1, 0, 0), 3.1415927f)), {1, 1, 1}, 0.0f},
        // World up seen from a node stretched twice along z is half as long: not renormalised.
        {"stretched", Quat(), {1, 1, 2}, 0.5f},
    };
    for (const Case& c : cases) {
        SceneNode* node = MakePolyNode(MakeGrid(2, 2));
        node->rotation = c.rotation;
        node->scale = c.scale;
        Call("TarvDustMap", {NodeArg(node), I(4), I(4), I(1), I(0)});
        EXPECT_EQ(LastShown().title, "Dust Map");
        EXPECT_NEAR(GreyAt(LastShown().image, 1, 1), c.grey, 1e-5f) << c.what;
    }
}

TEST_F(MapBakingTest, ASpheresDustMapFollowsItsZNormal) {
    SceneNode* node = MakePolyNode(SphereMesh(32));
    constexpr int kSize = 64;
    Call("TarvDustMap", {NodeArg(node), I(kSize), I(kSize), I(1), I(0)});
    const MapImage image = LastShown().image;
    // Map v = 1 - polar angle / pi, so row y looks at polar angle pi * y / size.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (image.At(x, y).a != 1.0f) continue;
            const float z = std::cos(3.14159265f * float(y) / float(kSize));
            EXPECT_NEAR(image.At(x, y).r, std::max(z, 0.0f), 0.04f) << x << "," << y;
        }
    EXPECT_GT(PaintedCount(image), kSize * kSize * 85 / 100);
}

// ---- Thickness ---------------------------------------------------------------------------------

// The thickness as the plain loop over all vertex pairs: a list of `samples` best distances,
// each new distance replacing the largest entry (the first of equal ones) when it is smaller,
// then the entries below 1000000 summed in ascending order.
std::vector<float> ThicknessByPairs(const MNMesh& mesh, int samples) {
    std::vector<Point3> normals(static_cast<size_t>(mesh.numv));
    for (int v = 0; v < mesh.numv; ++v) normals[size_t(v)] = VertexNormal(mesh, v);
    std::vector<float> thickness(static_cast<size_t>(mesh.numv));
    for (int i = 0; i < mesh.numv; ++i) {
        std::vector<float> best(size_t(std::max(samples, 0)), 1000000.0f);
        for (int j = 0; j < mesh.numv; ++j) {
            if (!(normals[size_t(j)] % normals[size_t(i)] < 0.0f)) continue;
            const float d = Length(mesh.P(j) - mesh.P(i));
            if (best.empty()) continue;
            const size_t q = size_t(std::max_element(best.begin(), best.end()) - best.begin());
            if (d < best[q]) best[q] = d;
        }
        std::vector<float> kept;
        for (float d : best)
            if (d < 1000000.0f) kept.push_back(d);
        std::sort(kept.begin(), kept.end());
        float sum = 0.0f;
        for (float d : kept) sum += d;
        thickness[size_t(i)] = kept.empty() ? 0.0f : sum / float(kept.size());
    }
    return thickness;
}

// A lumpy closed surface: the sphere primitive with every vertex moved at random, some of them
// onto the same spot (equal distances), turned and shifted.
MNMesh LumpySphere(int segs, std::mt19937& rng) {
    MNMesh mesh = SphereMesh(segs);
    std::uniform_real_distribution<float> jitter(0.6f, 1.4f), coin(0.0f, 1.0f);
    for (int v = 0; v < mesh.numv; ++v) {
        mesh.P(v) = mesh.P(v) * jitter(rng) + Point3(3.0f, -2.0f, 1.0f);
        if (v > 0 && coin(rng) < 0.1f) mesh.P(v) = mesh.P(v - 1);
    }
    return mesh;
}

TEST(VertexThickness, EqualsThePlainLoopOverAllPairsBitForBit) {
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        const MNMesh mesh = LumpySphere(12 + 4 * round, rng);
        for (int samples : {1, 3, 8, 40}) {
            const std::vector<float> expected = ThicknessByPairs(mesh, samples);
            const std::vector<float> fast = VertexThickness(mesh, samples);
            ASSERT_EQ(fast.size(), expected.size());
            for (size_t v = 0; v < fast.size(); ++v)
                ASSERT_EQ(fast[v], expected[v])
                    << "round " << round << ", samples " << samples << ", vertex " << v;
        }
    }
}

// The value steps as plain loops over the corners: a map vertex takes the value of the first
// corner that finds it still at -1.
TEST(ValueSteps, EqualThePlainLoopWhenMapVerticesAreSharedBetweenVertices) {
    std::mt19937 rng(5);
    MNMesh mesh = LumpySphere(16, rng);
    // Map vertices shared at random between corners of different vertices.
    MNMap& map = *mesh.M(1);
    std::uniform_int_distribution<int> pick(0, map.numv / 3);
    for (MNMapFace& mf : map.f)
        for (int k = 0; k < mf.deg; ++k) mf.tv[k] = pick(rng);
    const Point3 up(0.1f, -0.2f, 0.9f);
    auto plain = [&](auto valueOf) {
        std::vector<float> table(size_t(map.numv), -1.0f);
        for (int f = 0; f < mesh.numf; ++f)
            for (int k = 0; k < mesh.f[size_t(f)].deg; ++k) {
                const int t = map.f[size_t(f)].tv[k];
                if (table[size_t(t)] == -1.0f) table[size_t(t)] = valueOf(mesh.f[size_t(f)].vtx[k]);
            }
        return table;
    };
    CavityValues(mesh, map);
    const std::vector<float> cavity = plain([&](int v) {
        const Point3 n = VertexNormal(mesh, v);
        float h = 0.0f;
        for (int e : mesh.vedg[size_t(v)])
            h += n % Normalize(mesh.P(mesh.e[size_t(e)].OtherVert(v)) - mesh.P(v));
        return h / float(mesh.vedg[size_t(v)].size());
    });
    EXPECT_EQ(MapBakingTables().cavityTable.Vector(), cavity);
    DustValues(mesh, map, up);
    EXPECT_EQ(MapBakingTables().mapValueTable.Vector(),
              plain([&](int v) { return 1.0f - std::max(VertexNormal(mesh, v) % up, 0.0f); }));
}

TEST(VertexThickness, EqualsThePlainLoopOnATorus) {
    host::ParametricParams params;
    params.radius1 = 14;
    params.radius2 = 5;
    params.segs = 48;
    params.sides = 24;
    const MNMesh torus = host::ParametricObject(host::ParametricKind::Torus, params).BuildMesh();
    const std::vector<float> expected = ThicknessByPairs(torus, 8);
    const std::vector<float> fast = VertexThickness(torus, 8);
    for (size_t v = 0; v < fast.size(); ++v) ASSERT_EQ(fast[v], expected[v]) << "vertex " << v;
}

TEST(VertexThickness, AveragesOnlyTheOppositeVerticesThereAre) {
    // A quad facing up 1 above a quad facing down: four opposite vertices for each.
    MNMesh slab = MNMesh::FromPolygons(
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 1, 2, 3}, {4, 7, 6, 5}});
    const float sqrt2 = std::sqrt(2.0f), sqrt3 = std::sqrt(3.0f);
    EXPECT_EQ(VertexThickness(slab, 1)[0], 1.0f);
    EXPECT_FLOAT_EQ(VertexThickness(slab, 3)[0], (1.0f + sqrt2 + sqrt2) / 3.0f);
    EXPECT_FLOAT_EQ(VertexThickness(slab, 8)[0], (1.0f + sqrt2 + sqrt2 + sqrt3) / 4.0f);
    // Nothing faces away on a flat grid; no samples, no thickness.
    for (float t : VertexThickness(MakeGrid(3, 3), 4)) EXPECT_EQ(t, 0.0f);
    for (float t : VertexThickness(slab, 0)) EXPECT_EQ(t, 0.0f);
}

TEST_F(MapBakingTest, SubsurfaceMapsThinPartsLightAndAUniformThicknessMidGrey) {
    // Two quads facing away from each other, 1 apart at x = 0 and 3 apart at x = 1: thin
    // (white) along u = 0, thick (black) along u = 1 of the top's map.
    const MNMesh wedge = MeshWithMap(
        {{0, 0, 1}, {1, 0, 3}, {1, 1, 3}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 1, 2, 3}, {4, 7, 6, 5}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 0}},
        {{0, 1, 2, 3}, {4, 4, 4, 4}});
    SceneNode* node = MakePolyNode(wedge);
    Call("TarvSubSurfaceMap", {NodeArg(node), I(8), I(8), I(1), I(1), I(0)});
    EXPECT_EQ(LastShown().title, "SubSurface Map");
    const MapImage image = LastShown().image;
    EXPECT_FLOAT_EQ(GreyAt(image, 0, 0), 1.0f);
    EXPECT_LT(GreyAt(image, 7, 0), 0.2f);

    SceneNode* flat = MakePolyNode(MakeGrid(2, 2), "Flat");
    Call("TarvSubSurfaceMap", {NodeArg(flat), I(4), I(4), I(1), I(8), I(0)});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(GreyAt(LastShown().image, x, y), 0.5f, 1e-6f);
}

TEST_F(MapBakingTest, SubsurfaceProgressSetsTheCallingScriptsProgressBar) {
    MakePolyNode(SphereMesh(12), "Ball");
    Run("rollout Kxtexprog \"Bake\" (progressBar CBprog)\n"
        "TarvSubSurfaceMap $Ball 8 8 1 4 0");
    const Value value = Run("Kxtexprog.CBprog.value");
    ASSERT_TRUE(value.IsNumber());
    EXPECT_NEAR(value.AsFloat(), 100.0f, 0.01f);
}

// ---- Islands, dilation and errors --------------------------------------------------------------

TEST_F(MapBakingTest, UncoveredPixelsStayUnpaintedGreyUntilDilationFillsThem) {
    // One face on the left half of the map.
    const MNMesh half =
        MeshWithMap({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}},
                    {{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    SceneNode* node = MakePolyNode(half);
    Call("TarvDustMap", {NodeArg(node), I(8), I(2), I(1), I(0)});
    MapImage image = LastShown().image;
    EXPECT_EQ(image.At(3, 0), (BMM_Color_fl{1, 1, 1, 1}));
    EXPECT_EQ(image.At(4, 0), kUnpaintedGrey);
    EXPECT_EQ(image.At(7, 1), kUnpaintedGrey);
    Call("TarvDustMap", {NodeArg(node), I(8), I(2), I(1), I(2)});
    image = LastShown().image;
    EXPECT_EQ(image.At(5, 1), (BMM_Color_fl{1, 1, 1, 1}));
    EXPECT_EQ(image.At(6, 1), kUnpaintedGrey);
}

TEST_F(MapBakingTest, BadSizesChannelsAndNodesAreScriptErrorsWithNothingShown) {
    SceneNode* node = MakePolyNode(MakeGrid(2, 2));
    struct Case {
        std::vector<Value> args;
        const char* message;
    };
    const Case cases[] = {
        {{NodeArg(node), I(0), I(8), I(1), I(0)}, "width 0"},
        {{NodeArg(node), I(8), I(-4), I(1), I(0)}, "height -4"},
        {{NodeArg(node), I(16385), I(8), I(1), I(0)}, "width 16385"},
        {{NodeArg(node), I(8), I(8), I(3), I(0)}, "map channel 3"},
        {{NodeArg(node), I(8), I(8), I(0), I(0)}, "map channel 0"},
    };
    for (const char* fn : {"TarvDensityMap", "TarvDustMap"})
        for (const Case& c : cases) {
            try {
                Call(fn, c.args);
                ADD_FAILURE() << fn << ": no error for " << c.message;
            } catch (const ScriptError& e) {
                EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
                EXPECT_NE(e.Message().find(fn), std::string::npos) << e.Message();
            }
        }
    EXPECT_THROW(Call("TarvCavityMap", {NodeArg(node), I(8), I(8), I(2), I(0), I(0)}), ScriptError);
    EXPECT_THROW(Call("TarvSubSurfaceMap", {NodeArg(node), I(8), I(8), I(2), I(4), I(0)}),
                 ScriptError);
    EXPECT_EQ(WindowCount(), 0u);
}

}  // namespace
}  // namespace tarvex::testing
