#include "modelling/bezier_curve.h"

#include <algorithm>
#include <iterator>
#include <cmath>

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

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

BezierCurve::BezierCurve(std::vector<BezierKnot> knots, bool closed)
    : knots_(std::move(knots)), closed_(closed) {
    if (knots_.empty()) throw CurveError("a curve needs at least one knot");
    for (const BezierKnot& k : knots_)
        if (!Finite(k.position) || !Finite(k.inHandle) || !Finite(k.outHandle))
            throw CurveError("a knot of the curve is not finite");
    const int n = KnotCount();
    segmentCount_ = closed_ ? n : n - 1;
    segmentLengths_.assign(static_cast<size_t>(segmentCount_), 0.0);

    // A first estimate of the length sets the scale of the tolerance.
    std::vector<double> wholes(static_cast<size_t>(segmentCount_));
    double estimate = 0.0;
    for (int s = 0; s < segmentCount_; ++s) {
        Controls4 c;
        Controls(s, c);
        wholes[static_cast<size_t>(s)] = Quadrature(c, 0.0, 1.0);
        estimate += wholes[static_cast<size_t>(s)];
    }
    if (!std::isfinite(estimate)) throw CurveError("the curve's length is not finite");
    const double perSegment =
        segmentCount_ > 0 ? kArcLengthTolerance * kToleranceShare * estimate / segmentCount_ : 0.0;

    pieces_.reserve(static_cast<size_t>(segmentCount_) * 2);
    double running = 0.0;
    for (int s = 0; s < segmentCount_; ++s) {
        Controls4 c;
        Controls(s, c);
        const double before = running;
        Subdivide(s, c, 0.0, 1.0, wholes[static_cast<size_t>(s)], perSegment, 0, running);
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

double BezierCurve::Speed(const Controls4& c, double t) {
    // B'(t) / 3 = (1-t)^2 (c1 - c0) + 2 (1-t) t (c2 - c1) + t^2 (c3 - c2)
    const double u = 1.0 - t;
    const double w0 = u * u, w1 = 2.0 * u * t, w2 = t * t;
    const double x = w0 * (c[1].x - c[0].x) + w1 * (c[2].x - c[1].x) + w2 * (c[3].x - c[2].x);
    const double y = w0 * (c[1].y - c[0].y) + w1 * (c[2].y - c[1].y) + w2 * (c[3].y - c[2].y);
    const double z = w0 * (c[1].z - c[0].z) + w1 * (c[2].z - c[1].z) + w2 * (c[3].z - c[2].z);
    return 3.0 * std::sqrt(x * x + y * y + z * z);
}

double BezierCurve::Quadrature(const Controls4& c, double t0, double t1) {
    const double half = 0.5 * (t1 - t0), mid = 0.5 * (t0 + t1);
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += kWeights[i] * Speed(c, mid + half * kNodes[i]);
    return sum * half;
}

void BezierCurve::Subdivide(int segment, const Controls4& c, double t0, double t1, double whole,
                            double tol, int depth, double& running) {
    const double tm = 0.5 * (t0 + t1);
    const double left = Quadrature(c, t0, tm);
    const double right = Quadrature(c, tm, t1);
    if (!std::isfinite(left) || !std::isfinite(right)) throw CurveError("the curve's length is not finite");
    if (std::abs(left + right - whole) <= tol || depth >= kMaxDepth) {
        running += left;
        pieces_.push_back({segment, t0, tm, running});
        running += right;
        pieces_.push_back({segment, tm, t1, running});
        return;
    }
    Subdivide(segment, c, t0, tm, left, 0.5 * tol, depth + 1, running);
    Subdivide(segment, c, tm, t1, right, 0.5 * tol, depth + 1, running);
}

double BezierCurve::SegmentLength(int segment) const { return segmentLengths_[static_cast<size_t>(segment)]; }

Point3 BezierCurve::SegmentPoint(int segment, double t) const {
    Controls4 c;
    Controls(segment, c);
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
    return Point3(static_cast<float>(b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x),
                  static_cast<float>(b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y),
                  static_cast<float>(b0 * c[0].z + b1 * c[1].z + b2 * c[2].z + b3 * c[3].z));
}

// The parameter inside `piece` at which the arc length from the piece's start is `target`.
// Newton steps on the length function, kept inside a shrinking bracket (bisection when a
// step would leave it or the speed vanishes).
double BezierCurve::SolveInPiece(const Piece& piece, double lengthAtStart, double targetLength) const {
    const double pieceLength = piece.lengthAtEnd - lengthAtStart;
    const double wanted = targetLength - lengthAtStart;
    if (pieceLength <= 0.0 || wanted <= 0.0) return piece.t0;
    if (wanted >= pieceLength) return piece.t1;
    Controls4 c;
    Controls(piece.segment, c);
    double lo = piece.t0, hi = piece.t1;
    double t = piece.t0 + (piece.t1 - piece.t0) * (wanted / pieceLength);
    // Well below the measure's own tolerance, relative to the whole curve.
    const double accuracy = kArcLengthTolerance * kToleranceShare * totalLength_;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const double f = Quadrature(c, piece.t0, t) - wanted;
        if (std::abs(f) <= accuracy) break;
        if (f > 0.0)
            hi = t;
        else
            lo = t;
        const double speed = Speed(c, t);
        double next = speed > 0.0 ? t - f / speed : lo - 1.0;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        t = next;
    }
    return t;
}

Point3 BezierCurve::PointAtFraction(double u) const {
    if (!(u > 0.0) || segmentCount_ == 0) return knots_.front().position;
    if (u >= 1.0) return closed_ ? knots_.front().position : knots_.back().position;
    const double target = u * totalLength_;
    auto it = std::lower_bound(pieces_.begin(), pieces_.end(), target,
                               [](const Piece& p, double s) { return p.lengthAtEnd < s; });
    if (it == pieces_.end()) --it;
    const double lengthAtStart = it == pieces_.begin() ? 0.0 : std::prev(it)->lengthAtEnd;
    const Point3 p = SegmentPoint(it->segment, SolveInPiece(*it, lengthAtStart, target));
    if (!Finite(p)) throw CurveError("a sample of the curve is not finite");
    return p;
}

}  // namespace tarvex
