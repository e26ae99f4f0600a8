#include "modelling/bezier_curve.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarvex {

namespace {

// Five-point Gauss-Legendre nodes and weights on [-1, 1]: exact for polynomials up to degree
// nine, so the speed of a cubic segment, smooth between cusps, is integrated closely on
// short pieces.
constexpr double kNodes[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                              0.9061798459386640};
constexpr double kWeights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                0.2369268850561891, 0.2369268850561891};

// Deep enough for any cusp that single-precision control points can make; it also ends the
// recursion when a tolerance cannot be met.
constexpr int kMaxDepth = 40;

// The acceptance test of a piece gets this share of the overall tolerance: the accepted sum
// of the two halves is far closer to the true length than their difference to the whole.
constexpr double kToleranceShare = 0.01;

}  // namespace

BezierCurve::BezierCurve(std::vector<BezierKnot> knots, bool closed)
    : knots_(std::move(knots)), closed_(closed) {
    if (knots_.empty()) throw CurveError("a curve needs at least one knot");
    for (const BezierKnot& k : knots_)
        if (!IsFinite(k.position) || !IsFinite(k.inHandle) || !IsFinite(k.outHandle))
            throw CurveError("a knot of the curve is not finite");
    const int n = KnotCount();
    segmentCount_ = closed_ ? n : n - 1;
    segmentLengths_.assign(static_cast<size_t>(segmentCount_), 0.0);
    speeds_.resize(static_cast<size_t>(segmentCount_));

    // A first estimate of the length sets the scale of the tolerance.
    std::vector<double> wholes(static_cast<size_t>(segmentCount_));
    double estimate = 0.0;
    for (int s = 0; s < segmentCount_; ++s) {
        Controls4 c;
        Controls(s, c);
        speeds_[static_cast<size_t>(s)] = SpeedOf(c);
        wholes[static_cast<size_t>(s)] = Quadrature(speeds_[static_cast<size_t>(s)], 0.0, 1.0);
        estimate += wholes[static_cast<size_t>(s)];
    }
    if (!std::isfinite(estimate)) throw CurveError("the curve's length is not finite");
    const double perSegment =
        segmentCount_ > 0 ? kArcLengthTolerance * kToleranceShare * estimate / segmentCount_ : 0.0;

    pieces_.reserve(static_cast<size_t>(segmentCount_) * 2);
    double running = 0.0;
    for (int s = 0; s < segmentCount_; ++s) {
        const double before = running;
        Subdivide(s, speeds_[static_cast<size_t>(s)], 0.0, 1.0, wholes[static_cast<size_t>(s)],
                  perSegment, 0, running);
        segmentLengths_[static_cast<size_t>(s)] = running - before;
    }
    totalLength_ = running;
}

void BezierCurve::Controls(int segment, Controls4& c) const {
    const BezierKnot& a = knots_[static_cast<size_t>(segment)];
    const BezierKnot& b = knots_[static_cast<size_t>((segment + 1) % KnotCount())];
    auto d = [](const Point3& p) { return Vec3d{p.x, p.y, p.z}; };
    c[0] = d(a.position);
    c[1] = d(a.outHandle);
    c[2] = d(b.inHandle);
    c[3] = d(b.position);
}

// B'(t) = 3 (P + Q t + R t^2) with P = c1 - c0, Q = 2 (c2 - 2 c1 + c0), R = c3 - 3 c2 + 3 c1 - c0;
// its squared length is a quartic in t.
BezierCurve::SpeedSquared BezierCurve::SpeedOf(const Controls4& c) {
    const Vec3d a{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
    const Vec3d b{c[2].x - c[1].x, c[2].y - c[1].y, c[2].z - c[1].z};
    const Vec3d e{c[3].x - c[2].x, c[3].y - c[2].y, c[3].z - c[2].z};
    const Vec3d P = a;
    const Vec3d Q{2.0 * (b.x - a.x), 2.0 * (b.y - a.y), 2.0 * (b.z - a.z)};
    const Vec3d R{a.x - 2.0 * b.x + e.x, a.y - 2.0 * b.y + e.y, a.z - 2.0 * b.z + e.z};
    auto dot = [](const Vec3d& u, const Vec3d& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    return {{9.0 * dot(P, P), 18.0 * dot(P, Q), 9.0 * (dot(Q, Q) + 2.0 * dot(P, R)),
             18.0 * dot(Q, R), 9.0 * dot(R, R)}};
}

double BezierCurve::Quadrature(const SpeedSquared& sp, double t0, double t1) {
    const double half = 0.5 * (t1 - t0), mid = 0.5 * (t0 + t1);
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += kWeights[i] * sp.Speed(mid + half * kNodes[i]);
    return sum * half;
}

void BezierCurve::Subdivide(int segment, const SpeedSquared& sp, double t0, double t1, double whole,
                            double tol, int depth, double& running) {
    const double tm = 0.5 * (t0 + t1);
    const double left = Quadrature(sp, t0, tm);
    const double right = Quadrature(sp, tm, t1);
    if (!std::isfinite(left) || !std::isfinite(right))
        throw CurveError("the curve's length is not finite");
    if (std::abs(left + right - whole) <= tol || depth >= kMaxDepth) {
        const double v0 = sp.Speed(t0), vm = sp.Speed(tm), v1 = sp.Speed(t1);
        running += left;
        pieces_.push_back({segment, t0, tm, running, v0, vm});
        running += right;
        pieces_.push_back({segment, tm, t1, running, vm, v1});
        return;
    }
    Subdivide(segment, sp, t0, tm, left, 0.5 * tol, depth + 1, running);
    Subdivide(segment, sp, tm, t1, right, 0.5 * tol, depth + 1, running);
}

double BezierCurve::SegmentLength(int segment) const {
    return segmentLengths_[static_cast<size_t>(segment)];
}

Point3 BezierCurve::SegmentPoint(int segment, double t) const {
    Controls4 c;
    Controls(segment, c);
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
    return Point3(static_cast<float>(b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x),
                  static_cast<float>(b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y),
                  static_cast<float>(b0 * c[0].z + b1 * c[1].z + b2 * c[2].z + b3 * c[3].z));
}

namespace {

// The first guess of the parameter fraction inside a piece: the cubic Hermite model of the
// arc length over the piece (length and end speeds known) solved for `wanted` by a few Newton
// steps, kept inside 0..1.
double HermiteGuess(double length, double m0, double m1, double wanted) {
    double x = wanted / length;
    for (int i = 0; i < 2; ++i) {
        const double x2 = x * x, x3 = x2 * x;
        const double s =
            (x3 - 2.0 * x2 + x) * m0 + (-2.0 * x3 + 3.0 * x2) * length + (x3 - x2) * m1;
        const double ds = (3.0 * x2 - 4.0 * x + 1.0) * m0 + (-6.0 * x2 + 6.0 * x) * length +
                          (3.0 * x2 - 2.0 * x) * m1;
        if (!(ds > 0.0)) break;
        x = std::clamp(x - (s - wanted) / ds, 0.0, 1.0);
    }
    return x;
}

}  // namespace

// The parameter inside `piece` at which the arc length from the piece's start is `target`:
// from the Hermite guess, Newton steps on the measured length function, kept inside a
// shrinking bracket (bisection when a step would leave it or the speed vanishes).
double BezierCurve::SolveInPiece(const Piece& piece, double lengthAtStart,
                                 double targetLength) const {
    const double pieceLength = piece.lengthAtEnd - lengthAtStart;
    const double wanted = targetLength - lengthAtStart;
    if (pieceLength <= 0.0 || wanted <= 0.0) return piece.t0;
    if (wanted >= pieceLength) return piece.t1;
    const SpeedSquared& sp = speeds_[static_cast<size_t>(piece.segment)];
    const double span = piece.t1 - piece.t0;
    double lo = piece.t0, hi = piece.t1;
    double t = piece.t0 +
               span * HermiteGuess(pieceLength, piece.speed0 * span, piece.speed1 * span, wanted);
    // Well below the measure's own tolerance, relative to the whole curve.
    const double accuracy = kArcLengthTolerance * kToleranceShare * totalLength_;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const double f = Quadrature(sp, piece.t0, t) - wanted;
        if (std::abs(f) <= accuracy) break;
        if (f > 0.0)
            hi = t;
        else
            lo = t;
        const double speed = sp.Speed(t);
        double next = speed > 0.0 ? t - f / speed : lo - 1.0;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        t = next;
    }
    return t;
}

Point3 BezierCurve::PointInPiece(size_t piece, double targetLength) const {
    const Piece& p = pieces_[piece];
    const double lengthAtStart = piece == 0 ? 0.0 : pieces_[piece - 1].lengthAtEnd;
    const Point3 point = SegmentPoint(p.segment, SolveInPiece(p, lengthAtStart, targetLength));
    if (!IsFinite(point)) throw CurveError("a sample of the curve is not finite");
    return point;
}

Point3 BezierCurve::PointAtFraction(double u) const {
    if (!(u > 0.0) || segmentCount_ == 0) return knots_.front().position;
    if (u >= 1.0) return closed_ ? knots_.front().position : knots_.back().position;
    const double target = u * totalLength_;
    auto it = std::lower_bound(pieces_.begin(), pieces_.end(), target,
                               [](const Piece& p, double s) { return p.lengthAtEnd < s; });
    if (it == pieces_.end()) --it;
    return PointInPiece(size_t(it - pieces_.begin()), target);
}

std::vector<Point3> BezierCurve::PointsAtFractions(const std::vector<double>& fractions) const {
    std::vector<Point3> points;
    points.reserve(fractions.size());
    size_t piece = 0;
    for (double u : fractions) {
        if (!(u > 0.0) || u >= 1.0 || segmentCount_ == 0) {
            points.push_back(PointAtFraction(u));
            continue;
        }
        const double target = u * totalLength_;
        // Fractions ascend: the piece is at or after the last one.
        while (piece + 1 < pieces_.size() && pieces_[piece].lengthAtEnd < target) ++piece;
        points.push_back(PointInPiece(piece, target));
    }
    return points;
}

}  // namespace tarvex
