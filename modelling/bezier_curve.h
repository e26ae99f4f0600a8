// The guide curve of the loop tools: a chain of cubic Bezier segments through knots with in-
// and out-handles, sampled by arc length.
//
// Between knot a and the following knot b lies the segment with control points (position of
// a, out-handle of a, in-handle of b, position of b); a closed curve has one more segment from
// the last knot back to the first. A corner knot has both handles on its position.
//
// Arc length is measured once, when the curve is built: every segment is cut adaptively into
// pieces on which five-point Gauss-Legendre quadrature of the speed agrees with the sum over
// the two halves, so that the measured length and every sampled position stay within
// `kArcLengthTolerance` of the curve's length of the exact arc length. Sampling finds the
// piece by its accumulated length and solves for the segment parameter inside it with
// safeguarded Newton steps.
#pragma once

#include <cmath>
#include <stdexcept>
#include <vector>

#include "platform/math.h"

namespace tarvex {

struct BezierKnot {
    Point3 position;
    Point3 inHandle;
    Point3 outHandle;

    // A knot whose handles lie on it: the curve has a corner there.
    static BezierKnot Corner(const Point3& p) { return {p, p, p}; }
};

// Raised when a curve cannot be built or sampled (a knot or a result is not finite).
class CurveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Relative error bound of the arc-length measure and of arc-length sampling.
inline constexpr double kArcLengthTolerance = 1e-5;

class BezierCurve {
  public:
    // Throws CurveError when a knot is not finite or there is no knot.
    BezierCurve(std::vector<BezierKnot> knots, bool closed);

    int KnotCount() const { return static_cast<int>(knots_.size()); }
    int SegmentCount() const { return segmentCount_; }
    bool Closed() const { return closed_; }
    const BezierKnot& Knot(int i) const { return knots_[static_cast<size_t>(i)]; }

    // The point at parameter t (0..1) of segment `segment`.
    Point3 SegmentPoint(int segment, double t) const;
    // The measured length of the whole curve (closing segment included).
    double Length() const { return totalLength_; }
    // The measured length of one segment.
    double SegmentLength(int segment) const;

    // The point at arc length u * Length() from the first knot; u is clamped to 0..1. u = 0
    // gives the first knot exactly, u = 1 the last knot (the first for a closed curve).
    // Throws CurveError when the result is not finite.
    Point3 PointAtFraction(double u) const;
    // PointAtFraction of every fraction of an ascending list, walking the curve once.
    std::vector<Point3> PointsAtFractions(const std::vector<double>& fractions) const;

  private:
    struct Vec3d {
        double x = 0.0, y = 0.0, z = 0.0;
    };
    using Controls4 = Vec3d[4];

    // The squared speed |B'(t)|^2 of one segment as a quartic in t (c[0] + c[1] t + ...).
    struct SpeedSquared {
        double c[5];
        double Speed(double t) const {
            const double s = (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0];
            return s > 0.0 ? std::sqrt(s) : 0.0;
        }
    };

    // One piece of a segment: parameters t0..t1, the arc length from the curve's start to t1,
    // and the speed at both ends (for the first guess when sampling).
    struct Piece {
        int segment;
        double t0, t1;
        double lengthAtEnd;
        double speed0, speed1;
    };

    void Controls(int segment, Controls4& c) const;
    // The point at parameter t of a piece's segment, checked to be finite.
    Point3 PointInPiece(size_t piece, double targetLength) const;
    static SpeedSquared SpeedOf(const Controls4& c);
    static double Quadrature(const SpeedSquared& sp, double t0, double t1);
    void Subdivide(int segment, const SpeedSquared& sp, double t0, double t1, double whole,
                   double tol, int depth, double& running);
    double SolveInPiece(const Piece& piece, double lengthAtStart, double targetLength) const;

    std::vector<BezierKnot> knots_;
    bool closed_;
    int segmentCount_;
    std::vector<Piece> pieces_;
    std::vector<SpeedSquared> speeds_;  // one per segment
    std::vector<double> segmentLengths_;
    double totalLength_ = 0.0;
};

}  // namespace tarvex
