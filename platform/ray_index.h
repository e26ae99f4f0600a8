// A bounding-volume hierarchy over the triangles of one mesh, in the mesh's object space, for
// the surface queries of the tools: the nearest hit of a ray, every hit along a segment, and
// the vertices nearest to a point.
//
// Every answer is the one a plain loop over all triangles (or vertices) in index order gives:
//   - the nearest hit is the smallest t that the per-triangle test returns below `best`,
//     along the whole line (no lower bound on t: a triangle behind the origin is taken when
//     its t is the smallest), and on equal t the lowest triangle, as the sequential loop with
//     its strict `t < best` keeps the first;
//   - segment hits come in ascending (t, triangle) order;
//   - nearest vertices come in ascending (distance, vertex) order.
// The tree only decides which triangles need testing. Its boxes are widened by a margin of
// 0.02% of their distance from the ray's origin (more for boxes holding thin triangles), far
// more than the rounding of the floating-point test, so that a triangle the test accepts is
// never skipped; only a ray running within about a quarter of a degree of a triangle's
// plane, right at its edge, can make the test's rounding error larger than that. Nearly flat
// triangles (a determinant made of rounding alone can accept rays far away) and triangles
// with a corner that is not finite are tested on every query, and rays with a coordinate
// that is not finite are answered by the plain loop itself.
//
// Building sorts the triangles along a space-filling curve and derives the tree from the
// sorted order; every step is either a parallel pass with a fixed result or a sort of unique
// keys, so the tree (and of course every answer) is the same on any number of threads.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/large_pages.h"
#include "platform/math.h"

class Mesh;
class MNMesh;

struct RayHit {
    int triangle = -1;
    float t = 0.0f;
    Point3 point;  // origin + dir * t, object space
};

// The one-sided ray-triangle test of the intersect tools: nothing when the determinant is
// below `detCutoff` (which also skips triangles facing away from the ray), otherwise the line
// parameter of the hit when the ray meets the triangle, of any sign.
inline std::optional<float> OneSidedRayTriangle(const Point3& origin, const Point3& dir,
                                                const Point3& p0, const Point3& p1,
                                                const Point3& p2, float detCutoff) {
    const Point3 e1 = p1 - p2;
    const Point3 e2 = p0 - p2;
    const Point3 p = dir ^ e1;
    const float det = e2 % p;
    if (det < detCutoff) return std::nullopt;
    const Point3 s = origin - p2;
    const float u = s % p;
    if (u < 0.0f || u > det) return std::nullopt;
    const Point3 q = s ^ e2;
    const float w = dir % q;
    if (w < 0.0f || u + w > det) return std::nullopt;
    return (e1 % q) / det;
}

class RayIndex {
  public:
    RayIndex();
    ~RayIndex();
    RayIndex(RayIndex&&) noexcept;
    RayIndex& operator=(RayIndex&&) noexcept;
    RayIndex(const RayIndex&) = delete;
    RayIndex& operator=(const RayIndex&) = delete;

    // Triangles by three vertex indices into object-space positions. A triangle naming a
    // vertex outside the positions is kept in the numbering but never hit.
    void Build(std::vector<Point3> positions, std::vector<std::array<int, 3>> triangles);
    // Triangle i = face i of the triangle mesh.
    static RayIndex FromMesh(const Mesh& mesh);
    // The live faces of degree 3 or more split by MNFace::GetTriangles, in face order; dead
    // vertices are never among the nearest vertices.
    static RayIndex FromPolyMesh(const MNMesh& mesh);

    int TriangleCount() const { return static_cast<int>(triangles_.size()); }
    // The face a triangle came from (identity for FromMesh and Build).
    int TriangleFace(int triangle) const {
        return triangleFace_.empty() ? triangle : triangleFace_[static_cast<size_t>(triangle)];
    }
    const std::array<int, 3>& Triangle(int triangle) const {
        return triangles_[static_cast<size_t>(triangle)];
    }
    const std::vector<Point3>& Positions() const { return positions_; }

    // Nearest hit by OneSidedRayTriangle with `detCutoff`, strictly below `best`.
    std::optional<RayHit> Nearest(const Point3& origin, const Point3& dir, float detCutoff = 1e-7f,
                                  float best = 1000000.0f) const {
        return NearestWith(
            origin, dir, best,
            [detCutoff, &origin, &dir](int, const Point3& p0, const Point3& p1, const Point3& p2) {
                return OneSidedRayTriangle(origin, dir, p0, p1, p2, detCutoff);
            });
    }

    // Nearest(origins[i], dirs[i], detCutoff, best) for every i, into out[i] (`out` is
    // replaced; the two inputs must be of one length). The rays are answered in parallel, in
    // an order that keeps rays starting near each other together so that they find the same
    // nodes in the cache; each answer is the one Nearest gives, whatever the order.
    void NearestBatch(const std::vector<Point3>& origins, const std::vector<Point3>& dirs,
                      std::vector<std::optional<RayHit>>& out, float detCutoff = 1e-7f,
                      float best = 1000000.0f) const;

    // The same traversal with the caller's own test,
    //     std::optional<float> test(int triangle, const Point3& p0, const Point3& p1, const Point3&
    //     p2),
    // which returns the line parameter of a hit or nothing (for two-sided tools or other
    // cut-offs). It must accept only where the line meets the triangle; same tie rule.
    template <class Test>
    std::optional<RayHit> NearestWith(const Point3& origin, const Point3& dir, float best,
                                      Test&& test) const;

    // All hits of OneSidedRayTriangle along the segment a..b (t in [0, 1], dir = b - a), in
    // ascending (t, triangle) order; `out` is replaced.
    void SegmentHits(const Point3& a, const Point3& b, float detCutoff,
                     std::vector<RayHit>& out) const;

    // The k vertices nearest to p (distance = (p - P).Length()) among those `accept(vertex)`
    // allows (an empty function allows all), in ascending (distance, vertex) order; `out` is
    // replaced. Vertices with a coordinate that is not finite are never among them. Safe to
    // call from several threads at once.
    void KNearestVertices(const Point3& p, int k, const std::function<bool(int)>& accept,
                          std::vector<int>& out) const;

    // Tree nodes: a box, and either two children or a run of items in tree order. The two
    // children of a node lie next to each other, a pair to a cache line.
    struct alignas(32) Node {
        Point3 lo, hi;
        int child = 0;  // inner: the first child (the second follows); leaf: the first item
        std::uint16_t count = 0;   // leaf: its items order[child .. child+count); 0 for inner nodes
        std::uint16_t slack = 64;  // how much wider than usual the box's margin must be, x64
        float Slack() const { return float(slack) * (1.0f / 64.0f); }
    };
    // Hands out storage aligned to a cache line, in large pages for large arrays.
    template <class T>
    using LineAligned = LargeArrayAllocator<T>;
    struct Tree {
        std::vector<Node, LineAligned<Node>> nodes;  // root at 0 when not empty; pairs from 2 on
        std::vector<int, LineAligned<int>> order;    // item ids in leaf order
    };

  private:
    struct VertexTree;
    using Corners = std::array<Point3, 3>;

    void BuildTriangleTree();
    const Tree& Vertices() const;
    // True when the triangle's three vertex indices name positions.
    bool Valid(int triangle) const {
        const auto& t = triangles_[static_cast<size_t>(triangle)];
        const int n = static_cast<int>(positions_.size());
        return t[0] >= 0 && t[0] < n && t[1] >= 0 && t[1] < n && t[2] >= 0 && t[2] < n;
    }
    // The line parameters where the line through `origin` along `dir` (`inverse` holding the
    // reciprocals of its components) enters and leaves the node's box, widened by a margin
    // proportional to the box's farthest reach from the origin: the rounding of the
    // triangle test grows with the same distances. False when the line misses the box.
    [[gnu::always_inline]] static bool Slab(const Node& node, const Point3& origin,
                                            const Point3& dir, const Point3& inverse, float& enter,
                                            float& leave) {
        const float lx = node.lo.x - origin.x, hx = node.hi.x - origin.x;
        const float ly = node.lo.y - origin.y, hy = node.hi.y - origin.y;
        const float lz = node.lo.z - origin.z, hz = node.hi.z - origin.z;
        // lo <= hi, so the larger of |lo - o| and |hi - o| is the larger of hi - o and o - lo.
        const float reach =
            std::max(std::max(std::max(hx, -lx), std::max(hy, -ly)), std::max(hz, -lz));
        const float margin = kMargin * node.Slack() * reach;
        float t0 = -std::numeric_limits<float>::infinity();
        float t1 = std::numeric_limits<float>::infinity();
        auto axis = [&](float lo, float hi, float d, float inv) {
            lo -= margin;
            hi += margin;
            if (d == 0.0f) return lo <= 0.0f && hi >= 0.0f;
            const float a = lo * inv, b = hi * inv;
            t0 = std::max(t0, std::min(a, b));
            t1 = std::min(t1, std::max(a, b));
            return true;
        };
        if (!axis(lx, hx, dir.x, inverse.x) || !axis(ly, hy, dir.y, inverse.y) ||
            !axis(lz, hz, dir.z, inverse.z) || t0 > t1)
            return false;
        enter = t0;
        leave = t1;
        return true;
    }
    // Boxes are widened by this share of their farthest reach from the ray's origin.
    static constexpr float kMargin = 2e-4f;

    std::vector<Point3> positions_;
    std::vector<std::array<int, 3>> triangles_;
    std::vector<int> triangleFace_;     // empty: identity
    std::vector<char> vertexExcluded_;  // empty: none (dead vertices of a poly mesh)
    Tree tree_;                         // over the triangles with finite corners
    std::vector<Corners, LineAligned<Corners>>
        corners_;                           // corners of tree_.order[i], in tree order
    std::vector<int> unboxed_;              // valid triangles tested on every query
    std::unique_ptr<VertexTree> vertices_;  // built on the first nearest-vertex query
};

// ---- traversal ---------------------------------------------------------------------------

template <class Test>
std::optional<RayHit> RayIndex::NearestWith(const Point3& origin, const Point3& dir, float best,
                                            Test&& test) const {
    int bestTriangle = -1;
    float bestT = best;
    auto consider = [&](int triangle, const Point3& p0, const Point3& p1, const Point3& p2) {
        const std::optional<float> t = test(triangle, p0, p1, p2);
        if (!t) return;
        if (*t < bestT || (bestTriangle >= 0 && *t == bestT && triangle < bestTriangle)) {
            bestT = *t;
            bestTriangle = triangle;
        }
    };
    auto corner = [this](int triangle, int k) -> const Point3& {
        return positions_[static_cast<size_t>(triangles_[static_cast<size_t>(triangle)][k])];
    };
    if (!IsFinite(origin) || !IsFinite(dir)) {
        // Nothing can be pruned safely: the plain loop.
        for (int tri = 0; tri < TriangleCount(); ++tri)
            if (Valid(tri)) consider(tri, corner(tri, 0), corner(tri, 1), corner(tri, 2));
    } else {
        for (int tri : unboxed_) consider(tri, corner(tri, 0), corner(tri, 1), corner(tri, 2));
        if (!tree_.nodes.empty()) {
            const Point3 inverse(1.0f / dir.x, 1.0f / dir.y, 1.0f / dir.z);
            struct Pending {
                int node;
                float enter;
            };
            Pending stack[160];  // the tree is at most 64 levels deep
            int depth = 0;
            float enter = 0.0f, leave = 0.0f;
            if (Slab(tree_.nodes[0], origin, dir, inverse, enter, leave))
                stack[depth++] = {0, enter};
            while (depth > 0) {
                const Pending top = stack[--depth];
                if (top.enter > bestT) continue;
                const Node& node = tree_.nodes[static_cast<size_t>(top.node)];
                if (node.count > 0) {
                    for (int k = node.child; k < node.child + node.count; ++k) {
                        const Corners& c = corners_[static_cast<size_t>(k)];
                        consider(tree_.order[static_cast<size_t>(k)], c[0], c[1], c[2]);
                    }
                    continue;
                }
                float enterA = 0.0f, enterB = 0.0f;
                const int left = node.child, right = node.child + 1;
                const bool a = Slab(tree_.nodes[static_cast<size_t>(left)], origin, dir, inverse,
                                    enterA, leave);
                const bool b = Slab(tree_.nodes[static_cast<size_t>(right)], origin, dir, inverse,
                                    enterB, leave);
                // The nearer child is visited first: pushed last.
                if (a && b && enterA <= enterB) {
                    stack[depth++] = {right, enterB};
                    stack[depth++] = {left, enterA};
                } else if (a && b) {
                    stack[depth++] = {left, enterA};
                    stack[depth++] = {right, enterB};
                } else if (a) {
                    stack[depth++] = {left, enterA};
                } else if (b) {
                    stack[depth++] = {right, enterB};
                }
            }
        }
    }
    if (bestTriangle < 0) return std::nullopt;
    return RayHit{bestTriangle, bestT, origin + dir * bestT};
}
