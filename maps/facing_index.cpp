// The vertex tree with normal bounds behind the subsurface map; see maps/facing_index.h.
#include "maps/facing_index.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

constexpr int kLeafSize = 12;
// Subtrees below this size are built on the calling thread.
constexpr int kParallelBuild = 1 << 15;
// A subtree is skipped for its normals only when even the most opposite normal its box
// allows has a dot product above this, and for its distance only when its box lies further
// than the worst kept distance by this factor: both far beyond rounding.
constexpr float kNormalMargin = 1e-4f;
constexpr float kDistanceMargin = 1.0f + 1e-5f;

bool Usable(const Point3& p, const Point3& n) {
    return IsFinite(p) && IsFinite(n) && n.LengthSquared() > 0.0f;
}

// The smallest dot product of n with a vector in the box [lo, hi].
float SmallestDot(const Point3& n, const Point3& lo, const Point3& hi) {
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c) sum += std::min(n[c] * lo[c], n[c] * hi[c]);
    return sum;
}

float BoxDistance(const Point3& p, const Point3& lo, const Point3& hi) {
    Point3 d;
    for (int c = 0; c < 3; ++c) d[c] = std::max({lo[c] - p[c], 0.0f, p[c] - hi[c]});
    return d.Length();
}

bool Before(const FacingVertexIndex::Found& a, const FacingVertexIndex::Found& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.vertex < b.vertex);
}

}  // namespace

int FacingVertexIndex::NodeCount(int count) {
    if (count <= kLeafSize) return 1;
    const int left = count / 2;
    return 1 + NodeCount(left) + NodeCount(count - left);
}

FacingVertexIndex::FacingVertexIndex(std::span<const Point3> positions,
                                     std::span<const Point3> normals)
    : positions_(positions), normals_(normals) {
    const int count = int(std::min(positions.size(), normals.size()));
    for (int v = 0; v < count; ++v)
        if (Usable(positions[size_t(v)], normals[size_t(v)])) order_.push_back(v);
    if (order_.empty()) return;
    nodes_.resize(size_t(NodeCount(int(order_.size()))));
    Build(0, 0, int(order_.size()));
}

void FacingVertexIndex::Build(int node, int first, int count) {
    Node& here = nodes_[size_t(node)];
    here.first = first;
    here.count = count;
    const int* items = order_.data() + first;
    here.lo = here.hi = positions_[size_t(items[0])];
    here.nlo = here.nhi = normals_[size_t(items[0])];
    for (int i = 0; i < count; ++i) {
        const Point3& p = positions_[size_t(items[i])];
        const Point3& n = normals_[size_t(items[i])];
        for (int c = 0; c < 3; ++c) {
            here.lo[c] = std::min(here.lo[c], p[c]);
            here.hi[c] = std::max(here.hi[c], p[c]);
            here.nlo[c] = std::min(here.nlo[c], n[c]);
            here.nhi[c] = std::max(here.nhi[c], n[c]);
        }
    }
    if (count <= kLeafSize) return;
    // Split at the median along the longest side; ties by vertex number, so the tree is the
    // same on every run.
    const Point3 extent = here.hi - here.lo;
    const int axis =
        extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
    const int left = count / 2;
    int* begin = order_.data() + first;
    std::nth_element(begin, begin + left, begin + count, [&](int a, int b) {
        const float pa = positions_[size_t(a)][axis], pb = positions_[size_t(b)][axis];
        return pa < pb || (pa == pb && a < b);
    });
    const int leftNode = node + 1;
    const int rightNode = node + 1 + NodeCount(left);
    here.right = rightNode;
    here.count = 0;  // inner node
    if (count >= kParallelBuild)
        tbb::parallel_invoke([&] { Build(leftNode, first, left); },
                             [&] { Build(rightNode, first + left, count - left); });
    else {
        Build(leftNode, first, left);
        Build(rightNode, first + left, count - left);
    }
}

void FacingVertexIndex::OppositeNearest(const Point3& p, const Point3& n, int k, float limit,
                                        std::vector<Found>& out) const {
    out.clear();
    // A zero normal has a zero dot product with every normal: nothing faces away from it.
    if (k <= 0 || nodes_.empty() || !IsFinite(p) || !IsFinite(n) || n.LengthSquared() == 0.0f)
        return;
    const size_t wanted = size_t(k);
    // A max-heap of the best so far: the worst of them on top.
    auto worse = [](const Found& a, const Found& b) { return Before(a, b); };
    auto reach = [&] { return out.size() == wanted ? out.front().distance : limit; };
    struct Pending {
        int node;
        float bound;
    };
    Pending stack[128];
    int depth = 0;
    stack[depth++] = {0, BoxDistance(p, nodes_[0].lo, nodes_[0].hi)};
    while (depth > 0) {
        const Pending top = stack[--depth];
        if (top.bound > reach() * kDistanceMargin) continue;
        const Node& node = nodes_[size_t(top.node)];
        if (top.node == 0 && SmallestDot(n, node.nlo, node.nhi) > kNormalMargin) continue;
        if (node.right < 0) {
            for (int i = node.first; i < node.first + node.count; ++i) {
                const int j = order_[size_t(i)];
                if (!(normals_[size_t(j)] % n < 0.0f)) continue;
                const Found f{Length(positions_[size_t(j)] - p), j};
                if (!(f.distance < limit)) continue;
                if (out.size() < wanted) {
                    out.push_back(f);
                    std::push_heap(out.begin(), out.end(), worse);
                } else if (Before(f, out.front())) {
                    std::pop_heap(out.begin(), out.end(), worse);
                    out.back() = f;
                    std::push_heap(out.begin(), out.end(), worse);
                }
            }
            continue;
        }
        // Children facing the same way are never pushed; of the others the nearer goes last,
        // so that it is searched first.
        const int a = top.node + 1, b = node.right;
        const Node& na = nodes_[size_t(a)];
        const Node& nb = nodes_[size_t(b)];
        const bool useA = SmallestDot(n, na.nlo, na.nhi) <= kNormalMargin;
        const bool useB = SmallestDot(n, nb.nlo, nb.nhi) <= kNormalMargin;
        const float da = useA ? BoxDistance(p, na.lo, na.hi) : 0.0f;
        const float db = useB ? BoxDistance(p, nb.lo, nb.hi) : 0.0f;
        if (useA && useB) {
            if (da <= db) {
                stack[depth++] = {b, db};
                stack[depth++] = {a, da};
            } else {
                stack[depth++] = {a, da};
                stack[depth++] = {b, db};
            }
        } else if (useA) {
            stack[depth++] = {a, da};
        } else if (useB) {
            stack[depth++] = {b, db};
        }
    }
    std::sort_heap(out.begin(), out.end(), worse);
}

}  // namespace tarvex
