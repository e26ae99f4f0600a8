// The intersect tools against the plain loop over every triangle, on scaled and rotated
// nodes, and TarvIntersectLines' cases.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "platform/ray_index.h"
#include "platform/tri_mesh.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

struct LoopHit {
    int triangle;
    Point3 hit;  // object space
};

// Every triangle in order, one-sided, strict t < best from 1,000,000, any sign of t.
std::optional<LoopHit> Loop(const std::vector<std::array<Point3, 3>>& tris, const Point3& O,
                            const Point3& R) {
    float best = 1000000.0f;
    std::optional<LoopHit> found;
    for (int i = 0; i < static_cast<int>(tris.size()); ++i) {
        const Point3 P0 = tris[static_cast<size_t>(i)][0], P1 = tris[static_cast<size_t>(i)][1],
                     P2 = tris[static_cast<size_t>(i)][2];
        const Point3 e1 = P1 - P2, e2 = P0 - P2, p = R ^ e1;
        const float det = e2 % p;
        if (det < 0.0000001f) continue;
        const Point3 s = O - P2;
        const float u = s % p;
        if (u < 0 || u > det) continue;
        const Point3 q = s ^ e2;
        const float w = R % q;
        if (w < 0 || u + w > det) continue;
        const float t = (e1 % q) / det;
        if (t < best) best = t, found = LoopHit{i, O + R * t};
    }
    return found;
}

Value RayArg(const Point3& p, const Point3& d) {
    return Value::Ray(Ray(p, d));
}

class IntersectTest : public HostFixture {};

TEST_F(IntersectTest, MeshFunctionsGiveTheLoopsHitOnTransformedNodes) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f), unit(-1.0f, 1.0f);
    MNMesh cylinder = fixtures::MakeCylinder(12, 3, true);
    for (int v = 0; v < cylinder.numv; ++v)
        cylinder.P(v) += Point3(unit(rng), unit(rng), unit(rng)) * 0.1f;
    SceneNode* node = MakePolyNode(cylinder, "C");
    node->pos = Point3(1, -2, 0.5f);
    node->rotation = Quat(Point3(1, 1, 0), 0.7f);
    node->scale = Point3(1.5f, 0.5f, 2.0f);
    const Matrix3 tm = node->GetObjectTM(0), inv = Inverse(tm);

    Mesh tri;
    ASSERT_TRUE(node->EvalTriMesh(0, tri));
    std::vector<std::array<Point3, 3>> triangles;
    for (int f = 0; f < tri.getNumFaces(); ++f)
        triangles.push_back({tri.getVert(tri.getFace(f).v[0]), tri.getVert(tri.getFace(f).v[1]),
                             tri.getVert(tri.getFace(f).v[2])});
    // TarvPIntersect splits the faces into fans of their corner lists.
    std::vector<std::array<Point3, 3>> fans;
    const MNMesh& mesh = *PolyOf(node);
    for (int f = 0; f < mesh.numf; ++f)
        for (int k = 1; k + 1 < mesh.F(f)->deg; ++k)
            fans.push_back({mesh.P(mesh.F(f)->vtx[0]), mesh.P(mesh.F(f)->vtx[k]),
                            mesh.P(mesh.F(f)->vtx[k + 1])});

    for (int i = 0; i < 300; ++i) {
        // From inside and outside, at corners, and random.
        Point3 O(coord(rng), coord(rng), coord(rng));
        Point3 target =
            i % 3 == 0 ? mesh.P(i % mesh.numv) * tm : Point3(coord(rng), coord(rng), coord(rng));
        if (i % 5 == 0)
            O = Point3(1, -2, 2) + Point3(unit(rng), unit(rng), unit(rng)) * 0.2f;  // inside
        const Point3 R = target - O;
        const Point3 o = O * inv, r = VectorTransform(R, inv);
        const auto want = Loop(triangles, o, r);
        const Value hit = Call("TarvIntersect", {NodeArg(node), RayArg(O, R)});
        const Value normal = Call("TarvIntersectNormal", {NodeArg(node), RayArg(O, R)});
        const Value vc = Call("TarvIntersectVC", {NodeArg(node), RayArg(O, R)});
        ASSERT_EQ(hit.IsUndefined(), !want.has_value());
        ASSERT_EQ(normal.IsUndefined(), !want.has_value());
        ASSERT_EQ(vc.IsUndefined(), !want.has_value());
        if (want) {
            EXPECT_EQ(hit.AsPoint3(), want->hit * tm);
            const auto& t = triangles[static_cast<size_t>(want->triangle)];
            EXPECT_EQ(normal.AsPoint3(),
                      Normalize(-VectorTransform((t[1] - t[2]) ^ (t[0] - t[2]), tm)));
            EXPECT_EQ(vc.AsArray()[0].AsInteger(), want->triangle + 1);
        }
        const auto wantPoly = Loop(fans, o, r);
        const Value poly = Call(
            "TarvPIntersect", {NodeArg(node), RayArg(O, R), Value::Integer(0), Value::Undefined()});
        ASSERT_EQ(poly.IsUndefined(), !wantPoly.has_value());
        if (wantPoly) {
            EXPECT_EQ(poly.AsPoint3(), wantPoly->hit * tm);
        }
    }
}

TEST_F(IntersectTest, BoxEntryBehindTheOriginCornerWeightsAndNoMesh) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox(), "B");
    auto hit = [&](const Point3& O, const Point3& R) {
        return Call("TarvIntersect", {NodeArg(node), RayArg(O, R)});
    };
    // From outside: the entry side facing the ray, not the exit side.
    EXPECT_EQ(hit({0.5f, 0.5f, 5}, {0, 0, -1}).AsPoint3(), Point3(0.5f, 0.5f, 1));
    // From inside along +X: the -X side behind the origin (the +X side faces away).
    EXPECT_EQ(hit({0.5f, 0.5f, 0.5f}, {1, 0, 0}).AsPoint3(), Point3(0, 0.5f, 0.5f));
    EXPECT_TRUE(hit({5, 5, 5}, {1, 0, 0}).IsUndefined());
    // A hit exactly at corner v1 of triangle 0 (vertex 2 of the bottom face) weighs (0, 1, 0).
    const Value vc = Call("TarvIntersectVC", {NodeArg(node), RayArg({0, 1, -3}, {0, 0, 1})});
    ASSERT_FALSE(vc.IsUndefined());
    EXPECT_EQ(vc.AsArray()[0].AsInteger(), 1);
    EXPECT_EQ(vc.AsArray()[1].AsPoint3(), Point3(0, 1, 0));
    // The same hit through the Edit Poly modifier's mesh on TarvPIntersect.
    EditPolyModifier* mod = AddEditPolyModifier(node);
    EXPECT_EQ(Call("TarvPIntersect", {NodeArg(node), RayArg({0.5f, 0.5f, 5}, {0, 0, -1}),
                                      Value::Integer(1), ModArg(mod)})
                  .AsPoint3(),
              Point3(0.5f, 0.5f, 1));
    // A node without a surface has no hit rather than an error.
    SceneNode* empty = TheScene().CreateNode("Empty", nullptr);
    for (const char* fn : {"TarvIntersect", "TarvIntersectNormal", "TarvIntersectVC"})
        EXPECT_TRUE(Call(fn, {NodeArg(empty), RayArg({0, 0, 5}, {0, 0, -1})}).IsUndefined()) << fn;
}

TEST_F(IntersectTest, LinesCrossTouchOrMiss) {
    auto lines = [&](Point3 a1, Point3 a2, Point3 b1, Point3 b2) {
        return Call("TarvIntersectLines",
                    {Value::Point3(a1), Value::Point3(a2), Value::Point3(b1), Value::Point3(b2)});
    };
    EXPECT_EQ(lines({0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}).AsPoint2(), Point2(1, 1));
    EXPECT_TRUE(lines({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}).IsUndefined());  // the x test
    EXPECT_EQ(lines({0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {1, 3, 0}).AsPoint2(),
              Point2(1, 0));  // B1 on A
    EXPECT_EQ(lines({0, 0, 0}, {4, 4, 0}, {0, 0, 0}, {0, 4, 0}).AsPoint2(),
              Point2(0, 0));                                                       // shared end
    EXPECT_TRUE(lines({0, 0, 0}, {4, 0, 0}, {0, 1, 0}, {4, 1, 0}).IsUndefined());  // parallel
    EXPECT_TRUE(
        lines({0, 0, 0}, {1, 1, 0}, {0, 3, 0}, {3, 0, 0}).IsUndefined());  // would cross beyond
}

}  // namespace
}  // namespace tarvex::testing
