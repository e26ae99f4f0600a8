// TarvCircleLoop, TarvRelaxLoop and TarvSmoothLoop on both paths.
#include <algorithm>
#include <cmath>

#include "loop_tools_support.h"
#include "modelling/loop_frame.h"

namespace tarvex::testing {
namespace {

using fixtures::CylVert;

Value LoopTool(const char* name, const PathCase& c) {
    return Call(name, c.Args({Value::Bool(false), Value::Bool(false)}));
}

std::vector<int> Ring(int sides, int r) {
    std::vector<int> ring;
    for (int s = 0; s < sides; ++s) ring.push_back(CylVert(sides, r, s));
    return ring;
}

// A cylinder with ring 1 selected; `stretchX` turns that ring into an ellipse.
MNMesh RingMesh(int sides, float stretchX = 1) {
    MNMesh cyl = fixtures::MakeCylinder(sides, 2, false);
    for (int v : Ring(sides, 1)) cyl.P(v).x *= stretchX;
    SelectEdges(cyl, PathEdges(cyl, Ring(sides, 1), true));
    return cyl;
}

// The bottom row 0..n of an n x 1 strip, selected, with heights z.
MNMesh Row(const std::vector<float>& z) {
    const int n = int(z.size()) - 1;
    MNMesh strip = fixtures::MakeQuadStrip(n);
    std::vector<int> row;
    for (int i = 0; i <= n; ++i) {
        strip.P(i).z = z[size_t(i)];
        row.push_back(i);
    }
    SelectEdges(strip, PathEdges(strip, row));
    return strip;
}

float AngleBetween(const Point3& a, const Point3& b) {
    return std::acos(std::clamp(Normalize(a) % Normalize(b), -1.0f, 1.0f)) * 180.0f / PI;
}

class CircleRelax : public LoopToolTest {};

TEST_F(CircleRelax, CircleStartsAtTheSelectedVertexAndStepsTowardsItsFollower) {
    const int n = 8;
    MNMesh cyl = RingMesh(n, 2);
    const std::vector<int> ring = Ring(n, 1);
    SelectVertices(cyl, {ring[3], ring[6]});  // the lower-numbered one starts
    std::vector<int> order = OrderLoopVertices(cyl, PathEdges(cyl, ring, true)).vertices;
    std::rotate(order.begin(), std::find(order.begin(), order.end(), ring[3]), order.end());

    ForBothPaths(cyl, [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        ASSERT_EQ(LoopTool("TarvCircleLoop", c), Value::Ok());
        const Point3 Q(0, 0, 1);  // the ellipse's centre
        const float R = Distance(before[size_t(ring[3])], Q);
        EXPECT_EQ(c.mesh->P(ring[3]), before[size_t(ring[3])]);
        for (int i = 0; i < n; ++i) {
            const Point3 p = c.mesh->P(order[size_t(i)]),
                         next = c.mesh->P(order[size_t((i + 1) % n)]);
            EXPECT_NEAR(Distance(p, Q), R, 1e-5f);
            EXPECT_NEAR(p.z, 1.0f, 1e-5f);
            EXPECT_NEAR(AngleBetween(p - Q, next - Q), 360.0f / n, 1e-3f);
        }
        // The first step turns the same way as the old follower lies.
        const Point3 start = before[size_t(ring[3])] - Q;
        const float oldSense = ((start ^ (before[size_t(order[1])] - Q)) % Point3(0, 0, 1));
        const float newSense = ((start ^ (c.mesh->P(order[1]) - Q)) % Point3(0, 0, 1));
        EXPECT_GT(oldSense * newSense, 0.0f);
        EXPECT_TRUE(UnchangedExcept(*c.mesh, before, ring));
    });
}

TEST_F(CircleRelax, CircleLeavesARegularPolygonAndStartsAtTheFirstLoopVertex) {
    ForBothPaths(RingMesh(7), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        ASSERT_EQ(LoopTool("TarvCircleLoop", c), Value::Ok());
        for (int v = 0; v < c.mesh->numv; ++v)
            EXPECT_TRUE(Near(c.mesh->P(v), before[size_t(v)], 2e-5f)) << v;
    });
    // An open arch with nothing selected: the first loop vertex stays, the step is
    // 360 / (n - 1) degrees, so the last vertex comes round onto the first.
    ForBothPaths(Row({0, 1, 1.5f, 1, 0}), [&](PathCase& c) {
        const Point3 first = c.mesh->P(0);
        ASSERT_EQ(LoopTool("TarvCircleLoop", c), Value::Ok());
        EXPECT_EQ(c.mesh->P(0), first);
        EXPECT_TRUE(Near(c.mesh->P(4), first, 1e-4f));
        EXPECT_FALSE(Near(c.mesh->P(2), first, 0.5f));
    });
}

TEST_F(CircleRelax, RelaxKeepsOpenEndsAndSmoothsAZigZagPassByPass) {
    ForBothPaths(Row({0, 1, -1, 1, -1, 1, -1, 1, 0}), [&](PathCase& c) {
        ASSERT_EQ(LoopTool("TarvRelaxLoop", c), Value::Ok());
        EXPECT_EQ(c.mesh->P(0).z, 0.0f);
        EXPECT_EQ(c.mesh->P(8).z, 0.0f);
        // 0.5 x + 0.25 (a + b)
        EXPECT_FLOAT_EQ(c.mesh->P(1).z, 0.25f);
        EXPECT_FLOAT_EQ(c.mesh->P(2).z, 0.0f);
        EXPECT_FLOAT_EQ(c.mesh->P(7).z, 0.25f);
        EXPECT_FLOAT_EQ(c.mesh->P(4).x, 4.0f);
        float previous = 1;
        for (int pass = 0; pass < 4; ++pass) {
            float worst = 0;
            for (int v = 1; v < 8; ++v) worst = std::max(worst, std::abs(c.mesh->P(v).z));
            EXPECT_LT(worst, previous) << "pass " << pass;
            previous = worst;
            LoopTool("TarvRelaxLoop", c);
        }
    });
    // Closed: every vertex relaxes, the ring shrinks evenly.
    ForBothPaths(RingMesh(6), [&](PathCase& c) {
        ASSERT_EQ(LoopTool("TarvRelaxLoop", c), Value::Ok());
        const float r = 0.5f + 0.5f * std::cos(PI / 3);  // 0.5 x + 0.25 (a + b) on the unit hexagon
        for (int v : Ring(6, 1)) EXPECT_NEAR(Distance(c.mesh->P(v), Point3(0, 0, 1)), r, 1e-5f);
    });
}

TEST_F(CircleRelax, SmoothEvensOutHowFarEachVertexBulges) {
    // All eight vertices of an octagon deviate equally: each moves halfway to the midpoint of
    // its neighbours.
    ForBothPaths(RingMesh(8), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        const std::vector<int> ring = Ring(8, 1);
        ASSERT_EQ(LoopTool("TarvSmoothLoop", c), Value::Ok());
        for (int s = 0; s < 8; ++s) {
            const Point3 M = (before[size_t(ring[size_t((s + 1) % 8)])] +
                              before[size_t(ring[size_t((s + 7) % 8)])]) *
                             0.5f;
            EXPECT_TRUE(
                Near(c.mesh->P(ring[size_t(s)]), (before[size_t(ring[size_t(s)])] + M) * 0.5f));
        }
    });
    // Open, with uneven bulges: the ends stay, every interior vertex ends at half the mean
    // deviation from its neighbours' midpoint, on its own side; one on the midpoint stays.
    const std::vector<float> z{0, 2, 0, -1, -2, 0};
    ForBothPaths(Row(z), [&](PathCase& c) {
        const std::vector<Point3> before = Positions(*c.mesh);
        ASSERT_EQ(LoopTool("TarvSmoothLoop", c), Value::Ok());
        EXPECT_EQ(c.mesh->P(0), before[0]);
        EXPECT_EQ(c.mesh->P(5), before[5]);
        float sum = 0;
        std::vector<Point3> mid(6);
        for (int i = 1; i <= 4; ++i) {
            mid[size_t(i)] = (before[size_t(i - 1)] + before[size_t(i + 1)]) * 0.5f;
            sum += Distance(before[size_t(i)], mid[size_t(i)]);
        }
        for (int i = 1; i <= 4; ++i) {
            if (i == 3) {
                EXPECT_TRUE(Near(c.mesh->P(3), before[3]));  // -1 is the midpoint of 0 and -2
                continue;
            }
            EXPECT_NEAR(Distance(c.mesh->P(i), mid[size_t(i)]), 0.5f * sum / 4, 1e-5f) << i;
            EXPECT_GT((c.mesh->P(i) - mid[size_t(i)]) % (before[size_t(i)] - mid[size_t(i)]), 0.0f)
                << i;
        }
    });
}

}  // namespace
}  // namespace tarvex::testing
