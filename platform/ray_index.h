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
// Building sorts the triangles along a space-filling curve, cuts the sorted order into leaves
// of up to eight that are whole subtrees of the curve's radix tree, and derives a binary tree
// over the leaves; every step is either a parallel pass with a fixed result or a sort of unique
// keys, so the tree (and of course every answer) is the same on any number of threads. The
// triangle tree is then folded into one of eight children to a node, so that a ray passes
// through a third as many levels, with every child box one of the binary tree's boxes: a ray
// tests a part of the boxes the binary tree would have it test, with the same arithmetic. A
// leaf keeps its triangles' corners lane by lane, and the nearest-hit query tests them four
// side by side with the plain test's operations.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

    // Nearest hit by OneSidedRayTriangle with `detCutoff`, strictly below `best`. A leaf's
    // triangles are tested four side by side, with the arithmetic of the plain test.
    std::optional<RayHit> Nearest(const Point3& origin, const Point3& dir, float detCutoff = 1e-7f,
                                  float best = 1000000.0f) const;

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

    // Tree nodes of the vertex tree: a box, and either two children or a run of items in tree
    // order. The two children of a node lie next to each other, a pair to a cache line.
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
    // Nodes of the triangle tree, four cache lines each: the boxes of up to eight children
    // side by side, axis by axis, so that their slab tests run together; each child's slack; and
    // either a node or a run of triangles. The nodes lie breadth first from the root at 0, so
    // the top of the tree is one contiguous block that stays in the cache.
    static constexpr int kWidth = 8;
    struct alignas(64) WideNode {
        float lo[3][kWidth];
        float hi[3][kWidth];
        std::int32_t child[kWidth];   // inner child: its node; leaf child: its block
        std::uint16_t slack[kWidth];  // as Node::slack
        std::uint8_t count[kWidth];   // leaf child: its number of triangles; 0 when inner
        std::uint8_t children = 0;
    };
    // The up to eight triangles of a leaf with their corners, lane by lane, so that a ray tests
    // four at a time; the blocks in tree order.
    static constexpr int kLeafWidth = 8;
    struct alignas(32) LeafBlock {
        float corner[3][3][kLeafWidth];     // [corner][axis][lane]
        std::int32_t triangle[kLeafWidth];  // -1: an empty lane (the last ones only)
        Point3 Corner(int k, int lane) const {
            return {corner[k][0][lane], corner[k][1][lane], corner[k][2][lane]};
        }
    };

    // Per wide node, the run of leaf blocks from its first leaf child to its last (empty when
    // it has no leaf child or the run is longer than kWidth blocks).
    struct LeafRun {
        int first = 0, count = 0;
    };

  private:
    struct VertexTree;

    void BuildTriangleTree();
    const Tree& Vertices() const;
    // True when the triangle's three vertex indices name positions.
    bool Valid(int triangle) const {
        const auto& t = triangles_[static_cast<size_t>(triangle)];
        const int n = static_cast<int>(positions_.size());
        return t[0] >= 0 && t[0] < n && t[1] >= 0 && t[1] < n && t[2] >= 0 && t[2] < n;
    }
    // For every child c of a wide node whose box the line through `origin` along `dir`
    // (`inverse` holding the reciprocals of its components) meets, sets bit c of the result
    // and the line parameters enter[c] and leave[c] where it enters and leaves the box. The
    // box is widened by a margin proportional to its farthest reach from the origin (times
    // the child's slack): the rounding of the triangle test grows with the same distances.
    [[gnu::always_inline]] static unsigned SlabWide(const WideNode& node, const Point3& origin,
                                                    const Point3& dir, const Point3& inverse,
                                                    float enter[kWidth], float leave[kWidth]) {
        const float o[3] = {origin.x, origin.y, origin.z};
        const float d[3] = {dir.x, dir.y, dir.z};
        const float inv[3] = {inverse.x, inverse.y, inverse.z};
        unsigned mask = 0;
#ifdef __SSE2__
        // Four children at a time, every operation the scalar version below makes: IEEE sums
        // and products round alike in any lane, and std::max(a, b) is _mm_max_ps(b, a)
        // (likewise min), which picks the same operand on ties and unordered values.
        const auto max = [](__m128 a, __m128 b) { return _mm_max_ps(b, a); };
        const auto min = [](__m128 a, __m128 b) { return _mm_min_ps(b, a); };
        const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
        for (int b = 0; b < kWidth; b += 4) {
            __m128 lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                lo[a] = _mm_sub_ps(_mm_load_ps(&node.lo[a][b]), _mm_set1_ps(o[a]));
                hi[a] = _mm_sub_ps(_mm_load_ps(&node.hi[a][b]), _mm_set1_ps(o[a]));
            }
            const __m128 reach =
                max(max(max(hi[0], _mm_xor_ps(lo[0], sign)), max(hi[1], _mm_xor_ps(lo[1], sign))),
                    max(hi[2], _mm_xor_ps(lo[2], sign)));
            const __m128i slack16 =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&node.slack[b]));
            const __m128 slack =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(slack16, _mm_setzero_si128())),
                           _mm_set1_ps(1.0f / 64.0f));
            const __m128 margin = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(kMargin), slack), reach);
            __m128 t0 = _mm_set1_ps(-std::numeric_limits<float>::infinity());
            __m128 t1 = _mm_set1_ps(std::numeric_limits<float>::infinity());
            __m128 open = _mm_castsi128_ps(_mm_set1_epi32(-1));
            for (int a = 0; a < 3; ++a) {
                const __m128 l = _mm_sub_ps(lo[a], margin), h = _mm_add_ps(hi[a], margin);
                if (d[a] == 0.0f) {
                    open =
                        _mm_and_ps(open, _mm_and_ps(_mm_cmple_ps(l, zero), _mm_cmpge_ps(h, zero)));
                } else {
                    const __m128 x = _mm_mul_ps(l, _mm_set1_ps(inv[a]));
                    const __m128 y = _mm_mul_ps(h, _mm_set1_ps(inv[a]));
                    t0 = max(t0, min(x, y));
                    t1 = min(t1, max(x, y));
                }
            }
            open = _mm_andnot_ps(_mm_cmpgt_ps(t0, t1), open);
            _mm_storeu_ps(enter + b, t0);
            _mm_storeu_ps(leave + b, t1);
            mask |= unsigned(_mm_movemask_ps(open)) << b;
        }
        return mask & ((1u << node.children) - 1u);
#else
        float lo[3][kWidth], hi[3][kWidth], reach[kWidth], t0[kWidth], t1[kWidth];
        bool open[kWidth];
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < kWidth; ++c) {
                lo[a][c] = node.lo[a][c] - o[a];
                hi[a][c] = node.hi[a][c] - o[a];
            }
        for (int c = 0; c < kWidth; ++c) {
            reach[c] =
                std::max(std::max(std::max(hi[0][c], -lo[0][c]), std::max(hi[1][c], -lo[1][c])),
                         std::max(hi[2][c], -lo[2][c]));
            const float margin = kMargin * (float(node.slack[c]) * (1.0f / 64.0f)) * reach[c];
            t0[c] = -std::numeric_limits<float>::infinity();
            t1[c] = std::numeric_limits<float>::infinity();
            open[c] = true;
            for (int a = 0; a < 3; ++a) {
                const float l = lo[a][c] - margin, h = hi[a][c] + margin;
                if (d[a] == 0.0f) {
                    open[c] = open[c] && l <= 0.0f && h >= 0.0f;
                } else {
                    const float x = l * inv[a], y = h * inv[a];
                    t0[c] = std::max(t0[c], std::min(x, y));
                    t1[c] = std::min(t1[c], std::max(x, y));
                }
            }
        }
        for (int c = 0; c < node.children; ++c)
            if (open[c] && !(t0[c] > t1[c])) {
                mask |= 1u << c;
                enter[c] = t0[c];
                leave[c] = t1[c];
            }
        return mask;
#endif
    }
    // Asks for a node (count 0) or a leaf block to be brought into the cache: the children a
    // ray meets are fetched side by side instead of one after the other.
    void Prefetch(int index, int count) const {
        const char* p = count == 0
                            ? reinterpret_cast<const char*>(&nodes_[static_cast<size_t>(index)])
                            : reinterpret_cast<const char*>(&leaves_[static_cast<size_t>(index)]);
        const size_t bytes = count == 0 ? sizeof(WideNode) : sizeof(LeafBlock);
        for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
        __builtin_prefetch(p + bytes - 1);
    }
    // Asks for the leaf children of node `index` to be brought into the cache along with the
    // node itself: they lie side by side in tree order, one run of cache lines, so a ray's leaf
    // is on its way while the node's boxes are still being fetched and tested.
    void PrefetchLeavesOf(int index) const {
        const LeafRun& run = leafRuns_[static_cast<size_t>(index)];
        const char* p = reinterpret_cast<const char*>(leaves_.data() + run.first);
        const size_t bytes = sizeof(LeafBlock) * static_cast<size_t>(run.count);
        for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
    }
    // Visits the leaf blocks whose widened boxes the line meets where keep(enter, leave) holds,
    // nearest first, skipping what no longer passes `keep` when its turn comes.
    template <class Keep, class Visit>
    void Descend(const Point3& origin, const Point3& dir, Keep&& keep, Visit&& visit) const;
    // The nearest hit by `test`, strictly below `best`; `leaf(block, take)` tests a block and
    // hands every hit to take(triangle, t).
    template <class Test, class Leaf>
    std::optional<RayHit> Search(const Point3& origin, const Point3& dir, float best, Test&& test,
                                 Leaf&& leaf) const;
    // Boxes are widened by this share of their farthest reach from the ray's origin.
    static constexpr float kMargin = 2e-4f;

    std::vector<Point3> positions_;
    std::vector<std::array<int, 3>> triangles_;
    std::vector<int> triangleFace_;     // empty: identity
    std::vector<char> vertexExcluded_;  // empty: none (dead vertices of a poly mesh)
    std::vector<WideNode, LineAligned<WideNode>> nodes_;  // over the triangles with finite corners
    std::vector<LeafBlock, LineAligned<LeafBlock>> leaves_;  // their triangles, in tree order
    std::vector<LeafRun> leafRuns_;
    std::vector<int> unboxed_;              // valid triangles tested on every query
    std::unique_ptr<VertexTree> vertices_;  // built on the first nearest-vertex query
};

// ---- traversal ---------------------------------------------------------------------------

template <class Keep, class Visit>
void RayIndex::Descend(const Point3& origin, const Point3& dir, Keep&& keep, Visit&& visit) const {
    if (nodes_.empty()) return;
    const Point3 inverse(1.0f / dir.x, 1.0f / dir.y, 1.0f / dir.z);
    // A node, or (count > 0) a leaf block, and where the line enters and leaves it.
    struct Pending {
        int index;
        int count;
        float enter, leave;
    };
    // At most kWidth - 1 waiting per level, the tree at most 64 levels deep.
    Pending stack[64 * (kWidth - 1) + kWidth];
    int depth = 0;
    stack[depth++] = {0, 0, -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::infinity()};
    while (depth > 0) {
        const Pending top = stack[--depth];
        if (!keep(top.enter, top.leave)) continue;
        if (top.count > 0) {
            visit(leaves_[static_cast<size_t>(top.index)]);
            continue;
        }
        const WideNode& node = nodes_[static_cast<size_t>(top.index)];
        float enter[kWidth], leave[kWidth];
        unsigned mask = SlabWide(node, origin, dir, inverse, enter, leave);
        // The children met, nearest first; pushed farthest first.
        int met[kWidth];
        int n = 0;
        for (; mask != 0; mask &= mask - 1) {
            const int c = std::countr_zero(mask);
            int at = n++;
            while (at > 0 && enter[met[at - 1]] > enter[c]) {
                met[at] = met[at - 1];
                --at;
            }
            met[at] = c;
        }
        for (int k = n - 1; k >= 0; --k) {
            const int c = met[k];
            if (!keep(enter[c], leave[c])) continue;
            Prefetch(node.child[c], node.count[c]);
            if (node.count[c] == 0) PrefetchLeavesOf(node.child[c]);
            stack[depth++] = {node.child[c], node.count[c], enter[c], leave[c]};
        }
    }
}

template <class Test, class Leaf>
std::optional<RayHit> RayIndex::Search(const Point3& origin, const Point3& dir, float best,
                                       Test&& test, Leaf&& leaf) const {
    int bestTriangle = -1;
    float bestT = best;
    auto take = [&](int triangle, float t) {
        if (t < bestT || (bestTriangle >= 0 && t == bestT && triangle < bestTriangle)) {
            bestT = t;
            bestTriangle = triangle;
        }
    };
    auto consider = [&](int triangle) {
        const auto& tri = triangles_[static_cast<size_t>(triangle)];
        const std::optional<float> t =
            test(triangle, positions_[static_cast<size_t>(tri[0])],
                 positions_[static_cast<size_t>(tri[1])], positions_[static_cast<size_t>(tri[2])]);
        if (t) take(triangle, *t);
    };
    if (!IsFinite(origin) || !IsFinite(dir)) {
        // Nothing can be pruned safely: the plain loop.
        for (int tri = 0; tri < TriangleCount(); ++tri)
            if (Valid(tri)) consider(tri);
    } else {
        for (int tri : unboxed_) consider(tri);
        Descend(
            origin, dir, [&bestT](float enter, float) { return !(enter > bestT); },
            [&](const LeafBlock& block) { leaf(block, take); });
    }
    if (bestTriangle < 0) return std::nullopt;
    return RayHit{bestTriangle, bestT, origin + dir * bestT};
}

template <class Test>
std::optional<RayHit> RayIndex::NearestWith(const Point3& origin, const Point3& dir, float best,
                                            Test&& test) const {
    return Search(origin, dir, best, test, [&test](const LeafBlock& block, auto& take) {
        for (int k = 0; k < kLeafWidth && block.triangle[k] >= 0; ++k) {
            const std::optional<float> t =
                test(block.triangle[k], block.Corner(0, k), block.Corner(1, k), block.Corner(2, k));
            if (t) take(block.triangle[k], *t);
        }
    });
}
