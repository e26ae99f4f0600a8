// The guide curve against arcs whose lengths are known: straight segments (with handles that
// make the speed uneven), the cubic approximation of a quarter circle, and a cusp.
#include "modelling/bezier_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarvex {
namespace {

// The standard handle length of the four-segment circle approximation.
constexpr float kCircleHandle = 0.5522847498f;

// Arc length of a cubic tabulated by Simpson's rule on 100000 pieces in long double,
// independent of the curve's own measure: the total, and the parameter where a length is
// reached (linear between table entries).
class ReferenceArc {
  public:
    explicit ReferenceArc(const Point3 (&c)[4]) : c_(c), cumulative_(kPieces + 1, 0.0L) {
        for (int i = 0; i < kPieces; ++i) {
            const long double t0 = (long double)i / kPieces, t1 = (long double)(i + 1) / kPieces;
            cumulative_[i + 1] =
                cumulative_[i] + (t1 - t0) / 6 * (Speed(t0) + 4 * Speed((t0 + t1) / 2) + Speed(t1));
        }
    }
    long double Length() const { return cumulative_.back(); }
    double ParameterAt(long double s) const {
        auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), s);
        if (it == cumulative_.begin()) return 0.0;
        if (it == cumulative_.end()) return 1.0;
        const long double hi = *it, lo = *(it - 1);
        const int i = int(it - cumulative_.begin()) - 1;
        return double((i + (hi > lo ? (s - lo) / (hi - lo) : 0)) / kPieces);
    }

  private:
    static constexpr int kPieces = 100000;
    long double Speed(long double t) const {
        const long double u = 1 - t;
        long double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const long double p0 = c_[0][k], p1 = c_[1][k], p2 = c_[2][k], p3 = c_[3][k];
            const long double d =
                3 * (u * u * (p1 - p0) + 2 * u * t * (p2 - p1) + t * t * (p3 - p2));
            sum += d * d;
        }
        return std::sqrt(sum);
    }
    const Point3 (&c_)[4];
    std::vector<long double> cumulative_;
};

Point3 CubicPoint(const Point3 (&c)[4], double t) {
    const double u = 1 - t;
    return c[0] * float(u * u * u) + c[1] * float(3 * u * u * t) + c[2] * float(3 * u * t * t) +
           c[3] * float(t * t * t);
}

struct SegmentCase {
    const char* name;
    Point3 c[4];
};

// One open segment from two knots whose out- and in-handles are the inner control points.
BezierCurve OneSegment(const Point3 (&c)[4]) {
    return BezierCurve({{c[0], c[0], c[1]}, {c[3], c[2], c[3]}}, false);
}

TEST(BezierCurve, MeasuresSingleSegmentsWithinTheTolerance) {
    const SegmentCase cases[] = {
        {"straight, even", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
        {"straight, uneven speed", {{0, 0, 0}, {2.9f, 0, 0}, {2.95f, 0, 0}, {3, 0, 0}}},
        {"corner knots (straight)", {{1, 2, 3}, {1, 2, 3}, {4, -2, 3}, {4, -2, 3}}},
        {"quarter circle", {{1, 0, 0}, {1, kCircleHandle, 0}, {kCircleHandle, 1, 0}, {0, 1, 0}}},
        {"cusp at the middle", {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}}},
        // The speed vanishes at t = 0.3, where it has a kink that no fixed split meets.
        {"cusp off the middle",
         {{0, 0, 0}, {1, 1, 0}, {-0.380952f, 0.261905f, 0}, {0.619048f, -1.738095f, 0}}},
        {"wide loop", {{0, 0, 0}, {10, 5, 0}, {-10, 5, 0}, {0, 0, 1}}},
        {"tiny", {{0, 0, 0}, {1e-4f, 0, 0}, {1e-4f, 1e-4f, 0}, {0, 1e-4f, 1e-4f}}},
    };
    for (const SegmentCase& sc : cases) {
        SCOPED_TRACE(sc.name);
        const BezierCurve curve = OneSegment(sc.c);
        const ReferenceArc arc(sc.c);
        const double reference = double(arc.Length());
        EXPECT_LE(std::abs(curve.Length() - reference), kArcLengthTolerance * reference);
        for (double u : {0.1, 0.25, 0.5, 0.77, 0.95}) {
            const Point3 want = CubicPoint(sc.c, arc.ParameterAt(u * arc.Length()));
            EXPECT_LE(Distance(curve.PointAtFraction(u), want),
                      2 * kArcLengthTolerance * reference + 1e-6)
                << "u = " << u;
        }
    }
}

TEST(BezierCurve, StraightSegmentsAreSampledLinearlyWhateverTheHandles) {
    // Three collinear knots with handles bunched near the knots: the parameter speed is far
    // from even, the arc-length sample is not.
    const BezierCurve curve({BezierKnot::Corner({0, 0, 0}),
                             {{1, 0, 0}, {0.99f, 0, 0}, {1.2f, 0, 0}},
                             BezierKnot::Corner({4, 0, 0})},
                            false);
    EXPECT_NEAR(curve.Length(), 4.0, 4e-5);
    for (double u : {0.0, 0.125, 0.25, 0.5, 0.6, 0.9, 1.0})
        EXPECT_NEAR(curve.PointAtFraction(u).x, 4.0 * u, 4e-5) << "u = " << u;
}

TEST(BezierCurve, ClosedCircleOfFourQuarters) {
    const float k = kCircleHandle;
    const BezierCurve circle({{{1, 0, 0}, {1, -k, 0}, {1, k, 0}},
                              {{0, 1, 0}, {k, 1, 0}, {-k, 1, 0}},
                              {{-1, 0, 0}, {-1, k, 0}, {-1, -k, 0}},
                              {{0, -1, 0}, {-k, -1, 0}, {k, -1, 0}}},
                             true);
    EXPECT_EQ(circle.SegmentCount(), 4);
    const Point3 quarter[4] = {{1, 0, 0}, {1, k, 0}, {k, 1, 0}, {0, 1, 0}};
    const double reference = 4 * double(ReferenceArc(quarter).Length());
    EXPECT_LE(std::abs(circle.Length() - reference), kArcLengthTolerance * reference);
    // The approximation is within 0.03 percent of the unit circle's length.
    EXPECT_NEAR(circle.Length(), 2 * M_PI, 2 * M_PI * 3e-4);
    // By symmetry, every quarter of the length ends on a knot; u = 1 closes on the first.
    EXPECT_LE(Distance(circle.PointAtFraction(0.25), {0, 1, 0}), 1e-4f);
    EXPECT_LE(Distance(circle.PointAtFraction(0.5), {-1, 0, 0}), 1e-4f);
    EXPECT_EQ(circle.PointAtFraction(0.0), Point3(1, 0, 0));
    EXPECT_EQ(circle.PointAtFraction(1.0), Point3(1, 0, 0));
    // An eighth lands on the middle of the first quarter, at 45 degrees.
    const Point3 eighth = circle.PointAtFraction(0.125);
    EXPECT_NEAR(std::atan2(eighth.y, eighth.x), M_PI / 4, 1e-4);
}

TEST(BezierCurve, DegenerateAndInvalidKnots) {
    // A curve of coincident knots has no length; every sample is that point.
    const BezierCurve point({BezierKnot::Corner({2, 2, 2}), BezierKnot::Corner({2, 2, 2})}, false);
    EXPECT_EQ(point.Length(), 0.0);
    EXPECT_EQ(point.PointAtFraction(0.4), Point3(2, 2, 2));
    // One knot: no segment.
    EXPECT_EQ(BezierCurve({BezierKnot::Corner({1, 0, 0})}, false).PointAtFraction(0.5),
              Point3(1, 0, 0));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_THROW(BezierCurve({}, false), CurveError);
    EXPECT_THROW(
        BezierCurve({BezierKnot::Corner({0, 0, 0}), BezierKnot::Corner({nan, 0, 0})}, false),
        CurveError);
    EXPECT_THROW(
        BezierCurve({BezierKnot::Corner({0, 0, 0}), {{1, 0, 0}, {inf, 0, 0}, {1, 0, 0}}}, false),
        CurveError);
    // Finite knots whose length overflows single precision still sample finitely or fail.
    const BezierCurve huge({BezierKnot::Corner({-3e38f, 0, 0}), BezierKnot::Corner({3e38f, 0, 0})},
                           false);
    EXPECT_TRUE(std::isfinite(huge.PointAtFraction(0.5).x));
}

}  // namespace
}  // namespace tarvex
