// TarvCircleLoop, TarvRelaxLoop and TarvSmoothLoop: per-chain steps of the loop-tool frame that
// work in the object's own coordinates.
#include <algorithm>
#include <cmath>
#include <vector>

#include "modelling/loop_frame.h"
#include "platform/primitive.h"

namespace tarvex {

namespace {

// v turned by `degrees` about the unit axis n, right-handed.
Point3 RotateAbout(const Point3& v, const Point3& n, float degrees) {
    const float angle = degrees * (PI / 180.0f);
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + (n ^ v) * s + n * ((n % v) * (1.0f - c));
}

// ---- TarvCircleLoop -----------------------------------------------------------------------

// The loop's vertices in walking order, turned so that the lowest-numbered selected vertex on
// it comes first (the order unchanged when none is selected).
std::vector<int> CircleOrder(const MNMesh& mesh, const OrderedLoop& loop) {
    std::vector<int> order = loop.vertices;
    int startAt = -1;
    for (int i = 0; i < loop.Count(); ++i) {
        const int v = order[size_t(i)];
        if (mesh.v[size_t(v)].GetFlag(MN_SEL) && (startAt < 0 || v < order[size_t(startAt)]))
            startAt = i;
    }
    if (startAt > 0) std::rotate(order.begin(), order.begin() + startAt, order.end());
    return order;
}

// Below this sine of the angle between the way to the centre and the way to the next vertex,
// the two count as parallel: their cross product is rounding noise with no direction.
constexpr float kMinTurn = 1e-5f;
// A radius below this share of the loop's extent around its centre counts as none.
constexpr float kMinRadius = 1e-6f;

// The circle's axis: the mean of the turning normals along the loop, each oriented like the
// first one that is not zero. Zero when the loop has no turn at all (collinear or coincident
// vertices).
Point3 CircleAxis(const std::vector<Point3>& P, const Point3& Q) {
    std::vector<Point3> normals;
    normals.reserve(P.size());
    for (size_t i = 0; i + 1 < P.size(); ++i) {
        const Point3 a = Normalize(Q - P[i]);
        const Point3 b = Normalize(P[i + 1] - P[i]);
        const Point3 turn = a ^ b;
        normals.push_back(turn.Length() < kMinTurn ? Point3() : Normalize(turn));
    }
    // The first turning normal is the reference; when it is zero (the start, its successor and
    // the centre in line) the next one that is not zero takes its place, so the others are
    // still oriented alike.
    auto reference =
        std::find_if(normals.begin(), normals.end(), [](const Point3& n) { return n != Point3(); });
    if (reference == normals.end()) return {};
    Point3 sum;
    for (const Point3& n : normals) sum += (n % *reference) < 0.0f ? -n : n;
    return Normalize(sum);
}

ChainResult CircleLoopStep(const LoopChain& chain, LoopToolContext& ctx) {
    const OrderedLoop& loop = chain.loop;
    const int n = loop.Count();
    if (n == 0) return ChainResult::Abort;
    const std::vector<int> order = CircleOrder(ctx.mesh, loop);
    std::vector<Point3> P(static_cast<size_t>(n));
    Point3 Q;
    for (int i = 0; i < n; ++i) {
        P[size_t(i)] = ctx.mesh.P(order[size_t(i)]);
        Q += P[size_t(i)];
    }
    Q /= float(n);
    const float R = Distance(P[0], Q);
    float extent = 0.0f;
    for (const Point3& p : P) extent = std::max(extent, Distance(p, Q));
    const Point3 N = CircleAxis(P, Q);
    // A loop without a radius or without an axis has no circle: its vertices stay where they
    // are (they get no target, so another chain through them still places them).
    if (n < 2 || !(R > kMinRadius * extent) || N == Point3() || !std::isfinite(extent) ||
        !IsFinite(N))
        return ChainResult::Placed;

    float step = 360.0f / float(loop.closed ? n : n - 1);
    const Point3 d = Normalize(P[0] - Q);
    const Point3 e = Normalize(P[1] - Q);
    if ((RotateAbout(d, N, -step) % e) > (RotateAbout(d, N, step) % e)) step = -step;

    ctx.out.Add(order[0], P[0]);  // the start vertex keeps its place
    for (int i = 1; i < n; ++i)
        ctx.out.Add(order[size_t(i)], Q + RotateAbout(d, N, float(i) * step) * R);
    return ChainResult::Placed;
}

Value TarvCircleLoop(const Args& args) {
    return RunLoopTool(args, 3, 4, LoopSpace::Object, CircleLoopStep);
}

// ---- TarvRelaxLoop ------------------------------------------------------------------------

// Every vertex that is not the end of an open chain moves to the mean of the midpoints of its
// chain edges: with two chain neighbours a and b, 0.5 x + 0.25 (a + b). (Taking the mean
// rather than half the sum keeps a vertex that has one or three chain edges, where extended
// loops branch, near its neighbours instead of pulling it towards the origin.)
ChainResult RelaxLoopStep(const LoopChain& chain, LoopToolContext& ctx) {
    const OrderedLoop& loop = chain.loop;
    const int n = loop.Count();
    if (n == 0) return ChainResult::Abort;
    const MNMesh& mesh = ctx.mesh;
    for (int i = 0; i < n; ++i) {
        const int x = loop.vertices[size_t(i)];
        const Point3 px = mesh.P(x);
        if (!loop.closed && (i == 0 || i == n - 1)) {
            ctx.out.Add(x, px);
            continue;
        }
        Point3 sum;
        int count = 0;
        for (int ee : mesh.vedg[size_t(x)]) {
            if (!ctx.IsChainEdge(ee)) continue;
            sum += (px + mesh.P(mesh.e[size_t(ee)].OtherVert(x))) * 0.5f;
            ++count;
        }
        ctx.out.Add(x, count > 0 ? sum / float(count) : px);
    }
    return ChainResult::Placed;
}

Value TarvRelaxLoop(const Args& args) {
    return RunLoopTool(args, 3, 4, LoopSpace::Object, RelaxLoopStep);
}

// ---- TarvSmoothLoop -----------------------------------------------------------------------

// Every interior vertex ends at half the loop's mean deviation from the midpoint of its two
// chain neighbours (the first and the last found in its edge list), on its own side.
ChainResult SmoothLoopStep(const LoopChain& chain, LoopToolContext& ctx) {
    const OrderedLoop& loop = chain.loop;
    const int n = loop.Count();
    if (n == 0) return ChainResult::Abort;
    const MNMesh& mesh = ctx.mesh;
    auto isEnd = [&](int i) { return !loop.closed && (i == 0 || i == n - 1); };

    std::vector<Point3> mid(static_cast<size_t>(n));
    std::vector<char> hasMid(static_cast<size_t>(n), 0);
    float deviationSum = 0.0f;
    int deviations = 0;
    for (int i = 0; i < n; ++i) {
        if (isEnd(i)) continue;
        const int x = loop.vertices[size_t(i)];
        int a = -1, b = -1;
        for (int ee : mesh.vedg[size_t(x)]) {
            if (!ctx.IsChainEdge(ee)) continue;
            b = mesh.e[size_t(ee)].OtherVert(x);
            if (a < 0) a = b;
        }
        if (a < 0) continue;
        mid[size_t(i)] = (mesh.P(a) + mesh.P(b)) * 0.5f;
        hasMid[size_t(i)] = 1;
        deviationSum += Distance(mesh.P(x), mid[size_t(i)]);
        ++deviations;
    }
    const float halfMean = deviations > 0 ? 0.5f * (deviationSum / float(deviations)) : 0.0f;
    for (int i = 0; i < n; ++i) {
        const int x = loop.vertices[size_t(i)];
        const Point3 px = mesh.P(x);
        if (!hasMid[size_t(i)]) {
            ctx.out.Add(x, px);
            continue;
        }
        const Point3 M = mid[size_t(i)];
        ctx.out.Add(x, M + Normalize(px - M) * halfMean);
    }
    return ChainResult::Placed;
}

Value TarvSmoothLoop(const Args& args) {
    return RunLoopTool(args, 3, 4, LoopSpace::Object, SmoothLoopStep);
}

const Primitive tarvCircleLoop("TarvCircleLoop", TarvCircleLoop, 0);
const Primitive tarvRelaxLoop("TarvRelaxLoop", TarvRelaxLoop, 0);
const Primitive tarvSmoothLoop("TarvSmoothLoop", TarvSmoothLoop, 0);

}  // namespace

}  // namespace tarvex
