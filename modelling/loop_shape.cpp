// TarvSpaceLoop, TarvCurveLoop and TarvStraightLoop: each selected loop is fitted with a guide
// curve in world space and its vertices are moved onto it.
#include <exception>
#include <vector>

#include "modelling/bezier_curve.h"
#include "modelling/loop_frame.h"
#include "platform/primitive.h"

namespace tarvex {

namespace {

constexpr float kThird = 0.33333334f;

// A smooth knot at P between its neighbours A and B: both handles along B - A, a third of the
// distance to the neighbour on their side.
BezierKnot SmoothKnot(const Point3& P, const Point3& A, const Point3& B) {
    const Point3 D = Normalize(B - A);
    return {P, P - D * (Distance(P, A) * kThird), P + D * (Distance(P, B) * kThird)};
}

// Curve parameters of the vertices of an open loop: even, or in proportion to the segment
// lengths (with the half-span rule around the vertices of S when `halfSpan`). A loop whose
// length is zero or not finite is spaced evenly.
std::vector<double> OpenLoopParameters(const LoopToolContext& ctx, const OrderedLoop& loop,
                                       bool evenSpacing, std::span<const char> inS, bool halfSpan) {
    const int n = loop.Count();
    std::vector<double> U(static_cast<size_t>(n), 0.0);
    if (n < 2) return U;
    const SegmentLengthList lengths =
        evenSpacing ? SegmentLengthList{} : SegmentLengths(ctx.mesh, loop, inS, halfSpan);
    const bool even = evenSpacing || !(lengths.total > 0.0f) || !std::isfinite(lengths.total);
    for (int j = 1; j < n - 1; ++j)
        U[size_t(j)] =
            even ? double(float(j) / float(n - 1))
                 : U[size_t(j) - 1] + double(lengths.lengths[size_t(j) - 1] / lengths.total);
    U[size_t(n) - 1] = 1.0;
    return U;
}

// ---- TarvSpaceLoop ------------------------------------------------------------------------

ChainResult SpaceLoopStep(const LoopChain& chain, LoopToolContext& ctx) {
    const OrderedLoop& loop = chain.loop;
    const int n = loop.Count();
    if (n == 0) return ChainResult::Placed;
    try {
        std::vector<Point3> world(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            world[size_t(k)] = ctx.mesh.P(loop.vertices[size_t(k)]) * ctx.toWorld;
        std::vector<BezierKnot> knots(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const int pred = k > 0 ? k - 1 : (loop.closed ? n - 1 : 0);
            const int succ = k < n - 1 ? k + 1 : (loop.closed ? 0 : n - 1);
            knots[size_t(k)] =
                SmoothKnot(world[size_t(k)], world[size_t(pred)], world[size_t(succ)]);
        }
        const BezierCurve curve(std::move(knots), loop.closed);
        const float divisions = float(loop.closed ? n : n - 1);
        std::vector<double> fractions(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) fractions[size_t(k)] = double(float(k) / divisions);
        const std::vector<Point3> samples = curve.PointsAtFractions(fractions);
        for (int k = 0; k < n; ++k) {
            const int v = loop.vertices[size_t(k)];
            // The curve starts (and an open one ends) on a vertex: that vertex keeps its own
            // position exactly rather than one carried through the transform and back.
            const bool fixed = k == 0 || (!loop.closed && k == n - 1);
            ctx.out.Add(v, fixed ? ctx.mesh.P(v) : samples[size_t(k)] * ctx.toObject);
        }
    } catch (const std::exception&) {
        // The frame prints "Error in splinestuff". The curve is sampled whole before any
        // target is added, so the chain's vertices all keep their places (unless another
        // chain places them).
        ctx.out.curveFailed = true;
    }
    return ChainResult::Placed;
}

Value TarvSpaceLoop(const Args& args) {
    return RunLoopTool(args, 3, 4, LoopSpace::World, SpaceLoopStep);
}

// ---- TarvCurveLoop ------------------------------------------------------------------------

// The curve through the ends and the selected vertices of the loop; the others are spread
// along it.
ChainResult CurveLoopStep(const LoopChain& chain, LoopToolContext& ctx, bool evenSpacing) {
    const OrderedLoop& loop = chain.loop;
    const int n = loop.Count();
    if (loop.closed || n == 0) return ChainResult::Abort;

    std::vector<char> inS(static_cast<size_t>(n), 0);
    std::vector<int> knotVertices{0};
    for (int j = 1; j < n - 1; ++j)
        if (ctx.mesh.v[size_t(loop.vertices[size_t(j)])].GetFlag(MN_SEL)) {
            inS[size_t(j)] = 1;
            knotVertices.push_back(j);
        }
    if (n > 1) knotVertices.push_back(n - 1);

    auto world = [&](int j) { return ctx.mesh.P(loop.vertices[size_t(j)]) * ctx.toWorld; };
    const int knotCount = static_cast<int>(knotVertices.size());
    std::vector<BezierKnot> knots(static_cast<size_t>(knotCount));
    for (int k = 0; k < knotCount; ++k) {
        const Point3 P = world(knotVertices[size_t(k)]);
        knots[size_t(k)] = (k == 0 || k == knotCount - 1)
                               ? BezierKnot::Corner(P)
                               : SmoothKnot(P, world(knotVertices[size_t(k) - 1]),
                                            world(knotVertices[size_t(k) + 1]));
    }
    const std::vector<double> U = OpenLoopParameters(ctx, loop, evenSpacing, inS, true);
    try {
        const BezierCurve curve(std::move(knots), false);
        const std::vector<Point3> samples = curve.PointsAtFractions(U);
        for (int j = 0; j < n; ++j) {
            const int v = loop.vertices[size_t(j)];
            const bool fixed = j == 0 || j == n - 1;
            ctx.out.Add(v, fixed ? ctx.mesh.P(v) : samples[size_t(j)] * ctx.toObject);
        }
    } catch (const CurveError&) {
        // A loop through positions that are not finite has no curve: it stays as it is.
    }
    return ChainResult::Placed;
}

Value TarvCurveLoop(const Args& args) {
    const bool evenSpacing = args.Bool(3);
    return RunLoopTool(args, 4, 5, LoopSpace::World,
                       [evenSpacing](const LoopChain& chain, LoopToolContext& ctx) {
                           return CurveLoopStep(chain, ctx, evenSpacing);
                       });
}

// ---- TarvStraightLoop ---------------------------------------------------------------------

// The straight segment between the ends. Affine transforms keep straight lines and their
// proportions, so the point at parameter U is taken between the ends' object-space positions.
ChainResult StraightLoopStep(const LoopChain& chain, LoopToolContext& ctx, bool evenSpacing) {
    const OrderedLoop& loop = chain.loop;
    const int n = loop.Count();
    if (loop.closed || n == 0) return ChainResult::Abort;
    const std::vector<double> U = OpenLoopParameters(ctx, loop, evenSpacing, {}, false);
    const Point3 first = ctx.mesh.P(loop.vertices.front());
    const Point3 last = ctx.mesh.P(loop.vertices.back());
    for (int j = 0; j < n; ++j) {
        const float u = float(U[size_t(j)]);
        ctx.out.Add(loop.vertices[size_t(j)], first * (1.0f - u) + last * u);
    }
    return ChainResult::Placed;
}

Value TarvStraightLoop(const Args& args) {
    const bool evenSpacing = args.Bool(3);
    return RunLoopTool(args, 4, 5, LoopSpace::World,
                       [evenSpacing](const LoopChain& chain, LoopToolContext& ctx) {
                           return StraightLoopStep(chain, ctx, evenSpacing);
                       });
}

const Primitive tarvSpaceLoop("TarvSpaceLoop", TarvSpaceLoop, 0);
const Primitive tarvCurveLoop("TarvCurveLoop", TarvCurveLoop, 0);
const Primitive tarvStraightLoop("TarvStraightLoop", TarvStraightLoop, 0);

}  // namespace

}  // namespace tarvex
