#include "platform/ray_index.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include <atomic>
#include <bit>
#include <mutex>
#include <utility>

#include "platform/poly_mesh.h"
#include "platform/tab.h"
#include "platform/tri_mesh.h"

// Built once on the first nearest-vertex query; the flag makes concurrent first queries safe.
struct RayIndex::VertexTree {
    std::once_flag once;
    Tree tree;
};

namespace {

using Tree = RayIndex::Tree;
using Node = RayIndex::Node;
using WideNode = RayIndex::WideNode;
// Working arrays of the build, in large pages as the tree itself.
template <class T>
using Large = std::vector<T, RayIndex::LineAligned<T>>;

constexpr int kTriangleLeaf = RayIndex::kLeafWidth;
constexpr int kVertexLeaf = 8;
// Triangles whose angle at the test's corner has a smaller sine are not put in the tree.
constexpr float kFlatSine = 1e-3f;

struct Box {
    Point3 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::infinity()};
    Point3 hi{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()};
    void Add(const Point3& p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    void Add(const Box& b) {
        Add(b.lo);
        Add(b.hi);
    }
};

// Spreads the low 10 bits of x so that two zero bits follow each.
std::uint32_t SpreadBits(std::uint32_t x) {
    x &= 0x3ffu;
    x = (x | (x << 16)) & 0x030000ffu;
    x = (x | (x << 8)) & 0x0300f00fu;
    x = (x | (x << 4)) & 0x030c30c3u;
    x = (x | (x << 2)) & 0x09249249u;
    return x;
}

std::uint32_t Quantise(float c, float lo, float scale) {
    const float q = (c - lo) * scale;
    if (!(q > 0.0f)) return 0;
    return q >= 1023.0f ? 1023u : static_cast<std::uint32_t>(q);
}

// The tree as the radix-tree construction numbers it: inner nodes 0 .. m-2 (the root first),
// leaves m-1 .. 2m-2.
struct BuildNode {
    Point3 lo, hi;
    int left = -1, right = -1;
    int first = 0, count = 0;
    float slack = 1.0f;
    int height = 0;  // 0 for a leaf, one more than the higher child otherwise
};

// Lays the tree out depth first with the two children of every node side by side: the root
// at 0, slot 1 left empty, the pairs from 2 on (each pair on one cache line).
void LayOut(const Large<BuildNode>& wide, Tree& tree) {
    tree.nodes.assign(wide.size() + 1, Node{});
    struct Move {
        int from, to;
    };
    std::vector<Move> stack{{0, 0}};
    int next = 2;
    while (!stack.empty()) {
        const Move m = stack.back();
        stack.pop_back();
        const BuildNode& w = wide[static_cast<size_t>(m.from)];
        Node& node = tree.nodes[static_cast<size_t>(m.to)];
        node.lo = w.lo;
        node.hi = w.hi;
        node.slack = static_cast<std::uint16_t>(std::min(65535.0f, std::ceil(w.slack * 64.0f)));
        if (w.count > 0) {
            node.child = w.first;
            node.count = static_cast<std::uint16_t>(w.count);
            continue;
        }
        node.child = next;
        next += 2;
        stack.push_back({w.right, node.child + 1});
        stack.push_back({w.left, node.child});
    }
}

// A binary tree in the numbering of the radix-tree construction, the root at 0, with the
// items in leaf order.
struct BinaryTree {
    Large<BuildNode> nodes;
    std::vector<int, RayIndex::LineAligned<int>> order;
};

// A tree over items 0..n-1 with boxes box(i): the items are sorted by the Morton code of
// their box centres (ties by item, so every key is unique and any sort gives the same
// order), cut into leaves of `leafSize` consecutive items, and the leaves joined into a
// binary radix tree over their keys, whose shape the keys alone fix.
template <class BoxOf, class SlackOf>
BinaryTree BuildBinary(const std::vector<int>& items, BoxOf&& box, SlackOf&& slackOf,
                       int leafSize) {
    BinaryTree tree;
    const int n = static_cast<int>(items.size());
    if (n == 0) return tree;

    auto centre = [&](int i) {
        const Box b = box(items[static_cast<size_t>(i)]);
        return (b.lo + b.hi) * 0.5f;
    };
    const Box bounds = tbb::parallel_reduce(
        tbb::blocked_range<int>(0, n, 4096), Box{},
        [&](const tbb::blocked_range<int>& r, Box acc) {
            for (int i = r.begin(); i < r.end(); ++i) acc.Add(centre(i));
            return acc;
        },
        [](Box a, const Box& b) {
            a.Add(b);
            return a;
        });
    // Cubic cells over the largest extent: a flat mesh is cut across, never along its
    // thickness, so that a ray crossing it meets few boxes.
    const float extent =
        std::max({bounds.hi.x - bounds.lo.x, bounds.hi.y - bounds.lo.y, bounds.hi.z - bounds.lo.z});
    const float cells = extent > 0.0f && std::isfinite(extent) ? 1023.999f / extent : 0.0f;
    const Point3 scale(cells, cells, cells);

    Large<std::uint64_t> keys(static_cast<size_t>(n));
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) {
            const Point3 c = centre(i);
            const std::uint32_t code = (SpreadBits(Quantise(c.x, bounds.lo.x, scale.x)) << 2) |
                                       (SpreadBits(Quantise(c.y, bounds.lo.y, scale.y)) << 1) |
                                       SpreadBits(Quantise(c.z, bounds.lo.z, scale.z));
            keys[static_cast<size_t>(i)] = (std::uint64_t(code) << 32) | std::uint32_t(i);
        }
    });
    tbb::parallel_sort(keys.begin(), keys.end());

    tree.order.resize(static_cast<size_t>(n));
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i)
            tree.order[static_cast<size_t>(i)] =
                items[static_cast<size_t>(keys[static_cast<size_t>(i)] & 0xffffffffu)];
    });

    // The leaves: the largest runs of at most leafSize items that are whole subtrees of the
    // radix tree over the item keys, so that no leaf straddles a cut the tree makes higher up
    // (runs of a fixed length do wherever the count of items per cell drifts, and then
    // overlap their neighbours). Boundary i, between items i - 1 and i, is where the node
    // whose keys share the leading bits keys i - 1 and i have in common splits; that node's
    // items run out from the boundary to the nearest boundaries with fewer common bits. The
    // boundary starts a leaf when that run holds more than leafSize items.
    auto commonAt = [&](int i) {
        return std::countl_zero(keys[static_cast<size_t>(i - 1)] ^ keys[static_cast<size_t>(i)]);
    };
    std::vector<char> cut(static_cast<size_t>(n), 0);
    tbb::parallel_for(
        tbb::blocked_range<int>(1, std::max(1, n), 4096), [&](const tbb::blocked_range<int>& r) {
            for (int i = r.begin(); i < r.end(); ++i) {
                const int bits = commonAt(i);
                int items = 2;
                for (int k = i - 1; k >= 1 && items <= leafSize && commonAt(k) > bits; --k) ++items;
                for (int k = i + 1; k < n && items <= leafSize && commonAt(k) > bits; ++k) ++items;
                cut[static_cast<size_t>(i)] = items > leafSize;
            }
        });
    std::vector<int> starts{0};
    for (int i = 1; i < n; ++i)
        if (cut[static_cast<size_t>(i)]) starts.push_back(i);
    starts.push_back(n);
    const int m = static_cast<int>(starts.size()) - 1;
    Large<BuildNode>& nodes = tree.nodes;
    nodes.resize(static_cast<size_t>(2 * m - 1));
    auto leafNode = [m](int b) { return m - 1 + b; };
    tbb::parallel_for(tbb::blocked_range<int>(0, m, 1024), [&](const tbb::blocked_range<int>& r) {
        for (int b = r.begin(); b < r.end(); ++b) {
            BuildNode& node = nodes[static_cast<size_t>(leafNode(b))];
            node.first = starts[static_cast<size_t>(b)];
            node.count = starts[static_cast<size_t>(b) + 1] - node.first;
            Box acc;
            for (int j = node.first; j < node.first + node.count; ++j) {
                acc.Add(box(tree.order[static_cast<size_t>(j)]));
                node.slack = std::max(node.slack, slackOf(tree.order[static_cast<size_t>(j)]));
            }
            node.lo = acc.lo;
            node.hi = acc.hi;
        }
    });
    if (m == 1) return tree;

    // Leaf keys: the code of the leaf's first item, then the leaf number.
    std::vector<std::uint64_t> leafKeys(static_cast<size_t>(m));
    for (int b = 0; b < m; ++b)
        leafKeys[static_cast<size_t>(b)] =
            (keys[static_cast<size_t>(starts[static_cast<size_t>(b)])] &
             ~std::uint64_t(0xffffffffu)) |
            std::uint32_t(b);
    auto common = [&](int i, int j) {
        if (j < 0 || j >= m) return -1;
        return std::countl_zero(leafKeys[static_cast<size_t>(i)] ^
                                leafKeys[static_cast<size_t>(j)]);
    };
    Large<int> parent(static_cast<size_t>(2 * m - 1), -1);
    tbb::parallel_for(
        tbb::blocked_range<int>(0, m - 1, 1024), [&](const tbb::blocked_range<int>& r) {
            for (int i = r.begin(); i < r.end(); ++i) {
                // The range of leaves this inner node covers: it extends from i in direction d as
                // far as the keys share more leading bits with key i than its other neighbour.
                const int d = common(i, i + 1) - common(i, i - 1) > 0 ? 1 : -1;
                const int minCommon = common(i, i - d);
                int reach = 2;
                while (common(i, i + reach * d) > minCommon) reach *= 2;
                int length = 0;
                for (int t = reach / 2; t >= 1; t /= 2)
                    if (common(i, i + (length + t) * d) > minCommon) length += t;
                const int j = i + length * d;
                // The split: the last leaf sharing more leading bits with i than j does.
                const int nodeCommon = common(i, j);
                int split = 0;
                for (int div = 2;; div *= 2) {
                    const int t = (length + div - 1) / div;
                    if (common(i, i + (split + t) * d) > nodeCommon) split += t;
                    if (t <= 1) break;
                }
                const int gamma = i + split * d + std::min(d, 0);
                BuildNode& node = nodes[static_cast<size_t>(i)];
                node.left = std::min(i, j) == gamma ? leafNode(gamma) : gamma;
                node.right = std::max(i, j) == gamma + 1 ? leafNode(gamma + 1) : gamma + 1;
                parent[static_cast<size_t>(node.left)] = i;
                parent[static_cast<size_t>(node.right)] = i;
            }
        });

    // Boxes from the leaves up: the second child to arrive at a node joins the two boxes.
    std::unique_ptr<std::atomic<int>[]> arrivals(
        new std::atomic<int>[static_cast<size_t>(m - 1)]());
    tbb::parallel_for(tbb::blocked_range<int>(0, m, 1024), [&](const tbb::blocked_range<int>& r) {
        for (int b = r.begin(); b < r.end(); ++b) {
            int p = parent[static_cast<size_t>(leafNode(b))];
            while (p >= 0) {
                if (arrivals[static_cast<size_t>(p)].fetch_add(1, std::memory_order_acq_rel) == 0)
                    break;
                BuildNode& node = nodes[static_cast<size_t>(p)];
                const BuildNode& a = nodes[static_cast<size_t>(node.left)];
                const BuildNode& b = nodes[static_cast<size_t>(node.right)];
                Box acc;
                acc.Add(Box{a.lo, a.hi});
                acc.Add(Box{b.lo, b.hi});
                node.lo = acc.lo;
                node.hi = acc.hi;
                node.slack = std::max(a.slack, b.slack);
                node.height = 1 + std::max(a.height, b.height);
                p = parent[static_cast<size_t>(p)];
            }
        }
    });
    return tree;
}

template <class BoxOf, class SlackOf>
Tree BuildTree(const std::vector<int>& items, BoxOf&& box, SlackOf&& slackOf, int leafSize) {
    BinaryTree binary = BuildBinary(items, box, slackOf, leafSize);
    Tree tree;
    if (binary.nodes.empty()) return tree;
    LayOut(binary.nodes, tree);
    tree.order = std::move(binary.order);
    return tree;
}

// Folds a binary tree into one of up to kWidth children to a node, numbered breadth first
// from the root at 0. A node takes the binary nodes below its own down to the next height
// that is a multiple of three (log2 of kWidth): in a balanced tree every node but the root
// then has all eight children, the root taking what is left over.
void Fold(const Large<BuildNode>& binary,
          std::vector<WideNode, RayIndex::LineAligned<WideNode>>& out) {
    constexpr int kLevels = std::countr_zero(unsigned(RayIndex::kWidth));
    out.clear();
    if (binary.empty()) return;
    // The binary leaves come after the m - 1 inner nodes, leaf b holding leaf block b.
    const int firstLeaf = static_cast<int>(binary.size() / 2);
    out.reserve(binary.size() / 2 + 1);
    using Kids = std::array<int, RayIndex::kWidth>;
    // One level of wide nodes at a time, each level's nodes in parallel: the binary node each
    // stands for, then its children, then where the inner ones go on the next level.
    std::vector<int> level{0};
    while (!level.empty()) {
        const int count = static_cast<int>(level.size());
        const size_t first = out.size(), next = first + level.size();
        out.resize(next);
        std::vector<Kids> kids(level.size());
        std::vector<int> inner(level.size() + 1, 0);
        tbb::parallel_for(
            tbb::blocked_range<int>(0, count, 1024), [&](const tbb::blocked_range<int>& r) {
                for (int i = r.begin(); i < r.end(); ++i) {
                    Kids& k = kids[static_cast<size_t>(i)];
                    k.fill(-1);
                    const int top = level[static_cast<size_t>(i)];
                    const int target =
                        kLevels * ((binary[static_cast<size_t>(top)].height - 1) / kLevels);
                    // Walks down from the node, opening every binary node above the target
                    // height; its depth below the node is at most kLevels, so at most kWidth
                    // children come out (the count is checked all the same).
                    int pending[2 * RayIndex::kWidth];
                    int waiting = 0, n = 0;
                    pending[waiting++] = top;
                    while (waiting > 0) {
                        const int b = pending[--waiting];
                        const BuildNode& x = binary[static_cast<size_t>(b)];
                        if (x.count == 0 && (b == top || x.height > target) &&
                            n + waiting + 2 <= RayIndex::kWidth) {
                            pending[waiting++] = x.right;
                            pending[waiting++] = x.left;
                        } else {
                            k[static_cast<size_t>(n++)] = b;
                        }
                    }
                    int innerKids = 0;
                    for (int j = 0; j < n; ++j)
                        innerKids += binary[static_cast<size_t>(k[j])].count == 0;
                    inner[static_cast<size_t>(i) + 1] = innerKids;
                }
            });
        for (size_t i = 0; i < level.size(); ++i) inner[i + 1] += inner[i];
        std::vector<int> below(static_cast<size_t>(inner.back()));
        tbb::parallel_for(tbb::blocked_range<int>(0, count, 1024),
                          [&](const tbb::blocked_range<int>& r) {
                              for (int i = r.begin(); i < r.end(); ++i) {
                                  const Kids& k = kids[static_cast<size_t>(i)];
                                  WideNode& node = out[first + static_cast<size_t>(i)];
                                  node = WideNode{};
                                  int at = inner[static_cast<size_t>(i)];
                                  for (int j = 0; j < RayIndex::kWidth && k[j] >= 0; ++j) {
                                      const BuildNode& kid = binary[static_cast<size_t>(k[j])];
                                      for (int a = 0; a < 3; ++a) {
                                          node.lo[a][j] = kid.lo[a];
                                          node.hi[a][j] = kid.hi[a];
                                      }
                                      node.slack[j] = static_cast<std::uint16_t>(
                                          std::min(65535.0f, std::ceil(kid.slack * 64.0f)));
                                      if (kid.count > 0) {
                                          node.child[j] = k[j] - firstLeaf;
                                          node.count[j] = static_cast<std::uint8_t>(kid.count);
                                      } else {
                                          node.child[j] = static_cast<int>(next) + at;
                                          below[static_cast<size_t>(at++)] = k[j];
                                      }
                                      node.children = static_cast<std::uint8_t>(j + 1);
                                  }
                              }
                          });
        level = std::move(below);
    }
}

// For every wide node, the run of leaf blocks it has as children (RayIndex::PrefetchLeavesOf).
std::vector<RayIndex::LeafRun> FindLeafRuns(
    const std::vector<WideNode, RayIndex::LineAligned<WideNode>>& nodes) {
    std::vector<RayIndex::LeafRun> runs(nodes.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes.size(), 4096),
                      [&](const tbb::blocked_range<size_t>& r) {
                          for (size_t i = r.begin(); i < r.end(); ++i) {
                              const WideNode& node = nodes[i];
                              int lo = std::numeric_limits<int>::max(), hi = -1;
                              for (int c = 0; c < node.children; ++c)
                                  if (node.count[c] > 0) {
                                      lo = std::min(lo, node.child[c]);
                                      hi = std::max(hi, node.child[c]);
                                  }
                              if (hi >= 0 && hi - lo < RayIndex::kWidth)
                                  runs[i] = {lo, hi - lo + 1};
                          }
                      });
    return runs;
}

// The distance from p to the nearest point of the box, computed so that it never exceeds
// the computed distance from p to any point inside the box (rounding is monotonic).
float BoxDistance(const Node& node, const Point3& p) {
    const Point3 d(p.x - std::clamp(p.x, node.lo.x, node.hi.x),
                   p.y - std::clamp(p.y, node.lo.y, node.hi.y),
                   p.z - std::clamp(p.z, node.lo.z, node.hi.z));
    return d.Length();
}

}  // namespace

RayIndex::RayIndex() = default;
RayIndex::~RayIndex() = default;
RayIndex::RayIndex(RayIndex&&) noexcept = default;
RayIndex& RayIndex::operator=(RayIndex&&) noexcept = default;

void RayIndex::Build(std::vector<Point3> positions, std::vector<std::array<int, 3>> triangles) {
    positions_ = std::move(positions);
    triangles_ = std::move(triangles);
    triangleFace_.clear();
    vertexExcluded_.clear();
    BuildTriangleTree();
}

RayIndex RayIndex::FromMesh(const Mesh& mesh) {
    const int nv = std::min(mesh.getNumVerts(), static_cast<int>(mesh.verts.size()));
    const int nf = std::min(mesh.getNumFaces(), static_cast<int>(mesh.faces.size()));
    std::vector<Point3> positions(mesh.verts.begin(), mesh.verts.begin() + nv);
    std::vector<std::array<int, 3>> triangles(static_cast<size_t>(nf));
    tbb::parallel_for(tbb::blocked_range<int>(0, nf, 8192), [&](const tbb::blocked_range<int>& r) {
        for (int f = r.begin(); f < r.end(); ++f) {
            const Face& face = mesh.faces[static_cast<size_t>(f)];
            triangles[static_cast<size_t>(f)] = {face.v[0], face.v[1], face.v[2]};
        }
    });
    RayIndex index;
    index.Build(std::move(positions), std::move(triangles));
    return index;
}

RayIndex RayIndex::FromPolyMesh(const MNMesh& mesh) {
    const int nv = mesh.numv, nf = mesh.numf;
    std::vector<Point3> positions(static_cast<size_t>(nv));
    std::vector<char> dead(static_cast<size_t>(nv), 0);
    std::atomic<bool> anyDead{false};
    tbb::parallel_for(tbb::blocked_range<int>(0, nv, 8192), [&](const tbb::blocked_range<int>& r) {
        for (int v = r.begin(); v < r.end(); ++v) {
            positions[static_cast<size_t>(v)] = mesh.P(v);
            if (mesh.V(v)->GetFlag(MN_DEAD)) dead[static_cast<size_t>(v)] = 1, anyDead = true;
        }
    });
    // Where each face's triangles start: deg - 2 of them for a live face of degree 3 or more.
    std::vector<int> start(static_cast<size_t>(nf) + 1, 0);
    for (int f = 0; f < nf; ++f) {
        const MNFace& face = *mesh.F(f);
        const bool used = !face.GetFlag(MN_DEAD) && face.deg >= 3 && face.vtx.size() >= face.deg;
        start[static_cast<size_t>(f) + 1] =
            start[static_cast<size_t>(f)] + (used ? face.deg - 2 : 0);
    }
    std::vector<std::array<int, 3>> triangles(static_cast<size_t>(start.back()));
    std::vector<int> faces(triangles.size());
    tbb::parallel_for(tbb::blocked_range<int>(0, nf, 4096), [&](const tbb::blocked_range<int>& r) {
        Tab<int> corners;
        for (int f = r.begin(); f < r.end(); ++f) {
            const int first = start[static_cast<size_t>(f)];
            const int count = start[static_cast<size_t>(f) + 1] - first;
            if (count == 0) continue;
            const MNFace& face = *mesh.F(f);
            face.GetTriangles(corners);
            for (int k = 0; k < count; ++k) {
                triangles[static_cast<size_t>(first + k)] = {face.vtx[corners[3 * k]],
                                                             face.vtx[corners[3 * k + 1]],
                                                             face.vtx[corners[3 * k + 2]]};
                faces[static_cast<size_t>(first + k)] = f;
            }
        }
    });
    RayIndex index;
    index.Build(std::move(positions), std::move(triangles));
    index.triangleFace_ = std::move(faces);
    if (anyDead) index.vertexExcluded_ = std::move(dead);
    return index;
}

void RayIndex::BuildTriangleTree() {
    const int n = TriangleCount();
    // 1: in the tree, 2: tested on every query, 0: never hit.
    std::vector<char> kind(static_cast<size_t>(n), 0);
    std::vector<float> slack(static_cast<size_t>(n), 1.0f);
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 8192), [&](const tbb::blocked_range<int>& r) {
        for (int t = r.begin(); t < r.end(); ++t) {
            if (!Valid(t)) continue;
            const auto& tri = triangles_[static_cast<size_t>(t)];
            const Point3& p0 = positions_[static_cast<size_t>(tri[0])];
            const Point3& p1 = positions_[static_cast<size_t>(tri[1])];
            const Point3& p2 = positions_[static_cast<size_t>(tri[2])];
            // The test's rounding error, measured against the triangle's size, grows as the
            // sine of its angle at p2 (between the test's two edges) shrinks: that share of
            // the margin is the triangle's slack. Nearly flat triangles, whose determinant
            // is all rounding, and triangles with a corner that is not finite cannot be
            // bounded at all and are tested on every query.
            const Point3 e1 = p1 - p2, e2 = p0 - p2;
            const float sine = (e1 ^ e2).Length() / (e1.Length() * e2.Length());
            const bool boxed = IsFinite(p0) && IsFinite(p1) && IsFinite(p2) && sine >= kFlatSine;
            kind[static_cast<size_t>(t)] = boxed ? 1 : 2;
            if (boxed) slack[static_cast<size_t>(t)] = std::max(1.0f, 1.0f / sine);
        }
    });
    std::vector<int> items;
    items.reserve(static_cast<size_t>(n));
    unboxed_.clear();
    for (int t = 0; t < n; ++t) {
        if (kind[static_cast<size_t>(t)] == 1) items.push_back(t);
        if (kind[static_cast<size_t>(t)] == 2) unboxed_.push_back(t);
    }
    auto corner = [this](int t, int k) -> const Point3& {
        return positions_[static_cast<size_t>(
            triangles_[static_cast<size_t>(t)][static_cast<size_t>(k)])];
    };
    BinaryTree binary = BuildBinary(
        items,
        [&](int t) {
            Box b;
            b.Add(corner(t, 0));
            b.Add(corner(t, 1));
            b.Add(corner(t, 2));
            return b;
        },
        [&](int t) { return slack[static_cast<size_t>(t)]; }, kTriangleLeaf);
    Fold(binary.nodes, nodes_);
    leafRuns_ = FindLeafRuns(nodes_);
    // Block b holds the triangles of binary leaf b (leaves come after the m - 1 inner nodes).
    const size_t firstLeaf = binary.nodes.size() / 2;
    leaves_.resize(binary.nodes.size() - firstLeaf);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, leaves_.size(), 4096),
                      [&](const tbb::blocked_range<size_t>& r) {
                          for (size_t b = r.begin(); b < r.end(); ++b) {
                              const BuildNode& leaf = binary.nodes[firstLeaf + b];
                              LeafBlock& block = leaves_[b];
                              block = LeafBlock{};
                              for (int k = 0; k < kLeafWidth; ++k) {
                                  const bool used = k < leaf.count;
                                  const int t =
                                      used ? binary.order[static_cast<size_t>(leaf.first + k)] : -1;
                                  block.triangle[k] = t;
                                  for (int c = 0; used && c < 3; ++c) {
                                      const Point3& p = corner(t, c);
                                      block.corner[c][0][k] = p.x;
                                      block.corner[c][1][k] = p.y;
                                      block.corner[c][2][k] = p.z;
                                  }
                              }
                          }
                      });
    vertices_ = std::make_unique<VertexTree>();
}

const RayIndex::Tree& RayIndex::Vertices() const {
    std::call_once(vertices_->once, [this] {
        std::vector<int> items;
        items.reserve(positions_.size());
        for (int v = 0; v < static_cast<int>(positions_.size()); ++v) {
            if (!vertexExcluded_.empty() && vertexExcluded_[static_cast<size_t>(v)]) continue;
            if (IsFinite(positions_[static_cast<size_t>(v)])) items.push_back(v);
        }
        vertices_->tree = BuildTree(
            items,
            [this](int v) {
                Box b;
                b.Add(positions_[static_cast<size_t>(v)]);
                return b;
            },
            [](int) { return 1.0f; }, kVertexLeaf);
    });
    return vertices_->tree;
}

namespace {

#ifdef __SSE2__
// OneSidedRayTriangle for the lanes of a leaf block four at a time, operation for operation
// (IEEE sums, products and quotients round alike in any lane; an unordered comparison rejects
// in neither): bit k of the result is set when lane k holds a triangle the test accepts, and
// t[k] is then its line parameter.
struct LeafTest {
    __m128 o[3], d[3], cutoff;

    LeafTest(const Point3& origin, const Point3& dir, float detCutoff)
        : o{_mm_set1_ps(origin.x), _mm_set1_ps(origin.y), _mm_set1_ps(origin.z)},
          d{_mm_set1_ps(dir.x), _mm_set1_ps(dir.y), _mm_set1_ps(dir.z)},
          cutoff(_mm_set1_ps(detCutoff)) {}

    static __m128 Dot(const __m128 a[3], const __m128 b[3]) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])),
                          _mm_mul_ps(a[2], b[2]));
    }
    static void Cross(const __m128 a[3], const __m128 b[3], __m128 out[3]) {
        out[0] = _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]));
        out[1] = _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]));
        out[2] = _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]));
    }

    unsigned operator()(const RayIndex::LeafBlock& block, float t[RayIndex::kLeafWidth]) const {
        unsigned hits = 0;
        // Empty lanes come last: a block of four or fewer ends after its first four.
        for (int g = 0; g < RayIndex::kLeafWidth && block.triangle[g] >= 0; g += 4)
            hits |= Four(block, g, t + g) << g;
        return hits;
    }

    unsigned Four(const RayIndex::LeafBlock& block, int g, float t[4]) const {
        __m128 p0[3], p1[3], p2[3];
        for (int a = 0; a < 3; ++a) {
            p0[a] = _mm_load_ps(block.corner[0][a] + g);
            p1[a] = _mm_load_ps(block.corner[1][a] + g);
            p2[a] = _mm_load_ps(block.corner[2][a] + g);
        }
        __m128 e1[3], e2[3], s[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = _mm_sub_ps(p1[a], p2[a]);
            e2[a] = _mm_sub_ps(p0[a], p2[a]);
            s[a] = _mm_sub_ps(o[a], p2[a]);
        }
        __m128 p[3], q[3];
        Cross(d, e1, p);
        const __m128 det = Dot(e2, p);
        const __m128 u = Dot(s, p);
        Cross(s, e2, q);
        const __m128 w = Dot(d, q);
        const __m128 zero = _mm_setzero_ps();
        __m128 reject = _mm_cmplt_ps(det, cutoff);
        reject = _mm_or_ps(reject, _mm_or_ps(_mm_cmplt_ps(u, zero), _mm_cmpgt_ps(u, det)));
        reject = _mm_or_ps(reject,
                           _mm_or_ps(_mm_cmplt_ps(w, zero), _mm_cmpgt_ps(_mm_add_ps(u, w), det)));
        const __m128i used =
            _mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(block.triangle + g)),
                            _mm_set1_epi32(-1));
        const unsigned hits =
            unsigned(_mm_movemask_ps(_mm_andnot_ps(reject, _mm_castsi128_ps(used))));
        if (hits != 0) _mm_storeu_ps(t, _mm_div_ps(Dot(e1, q), det));
        return hits;
    }
};
#endif

}  // namespace

std::optional<RayHit> RayIndex::Nearest(const Point3& origin, const Point3& dir, float detCutoff,
                                        float best) const {
    const auto test = [detCutoff, &origin, &dir](int, const Point3& p0, const Point3& p1,
                                                 const Point3& p2) {
        return OneSidedRayTriangle(origin, dir, p0, p1, p2, detCutoff);
    };
#ifdef __SSE2__
    const LeafTest leafTest(origin, dir, detCutoff);
    return Search(origin, dir, best, test, [&leafTest](const LeafBlock& block, auto& take) {
        float t[kLeafWidth];
        for (unsigned hits = leafTest(block, t); hits != 0; hits &= hits - 1) {
            const int k = std::countr_zero(hits);
            take(block.triangle[k], t[k]);
        }
    });
#else
    return NearestWith(origin, dir, best, test);
#endif
}

void RayIndex::NearestBatch(const std::vector<Point3>& origins, const std::vector<Point3>& dirs,
                            std::vector<std::optional<RayHit>>& out, float detCutoff,
                            float best) const {
    const int n = static_cast<int>(std::min(origins.size(), dirs.size()));
    out.assign(static_cast<size_t>(n), std::nullopt);
    if (n == 0) return;
    // The rays by the Morton code of their origins (rays whose origin is not finite last),
    // ties by ray: unique keys, so the order is the same on any number of threads.
    const Box bounds = tbb::parallel_reduce(
        tbb::blocked_range<int>(0, n, 4096), Box{},
        [&](const tbb::blocked_range<int>& r, Box acc) {
            for (int i = r.begin(); i < r.end(); ++i)
                if (IsFinite(origins[static_cast<size_t>(i)]))
                    acc.Add(origins[static_cast<size_t>(i)]);
            return acc;
        },
        [](Box a, const Box& b) {
            a.Add(b);
            return a;
        });
    const float extent =
        std::max({bounds.hi.x - bounds.lo.x, bounds.hi.y - bounds.lo.y, bounds.hi.z - bounds.lo.z});
    const float cells = extent > 0.0f && std::isfinite(extent) ? 1023.999f / extent : 0.0f;
    std::vector<std::uint64_t> keys(static_cast<size_t>(n));
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) {
            const Point3& o = origins[static_cast<size_t>(i)];
            const std::uint32_t code =
                IsFinite(o) ? (SpreadBits(Quantise(o.x, bounds.lo.x, cells)) << 2) |
                                  (SpreadBits(Quantise(o.y, bounds.lo.y, cells)) << 1) |
                                  SpreadBits(Quantise(o.z, bounds.lo.z, cells))
                            : 0xffffffffu;
            keys[static_cast<size_t>(i)] = (std::uint64_t(code) << 32) | std::uint32_t(i);
        }
    });
    tbb::parallel_sort(keys.begin(), keys.end());
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 256), [&](const tbb::blocked_range<int>& r) {
        for (int k = r.begin(); k < r.end(); ++k) {
            const size_t i = keys[static_cast<size_t>(k)] & 0xffffffffu;
            out[i] = Nearest(origins[i], dirs[i], detCutoff, best);
        }
    });
}

void RayIndex::SegmentHits(const Point3& a, const Point3& b, float detCutoff,
                           std::vector<RayHit>& out) const {
    out.clear();
    const Point3 dir = b - a;
    auto take = [&](int tri, const Point3& p0, const Point3& p1, const Point3& p2) {
        const std::optional<float> t = OneSidedRayTriangle(a, dir, p0, p1, p2, detCutoff);
        if (t && *t >= 0.0f && *t <= 1.0f) out.push_back(RayHit{tri, *t, a + dir * *t});
    };
    auto corner = [this](int tri, int k) -> const Point3& {
        return positions_[static_cast<size_t>(
            triangles_[static_cast<size_t>(tri)][static_cast<size_t>(k)])];
    };
    if (!IsFinite(a) || !IsFinite(dir)) {
        for (int tri = 0; tri < TriangleCount(); ++tri)
            if (Valid(tri)) take(tri, corner(tri, 0), corner(tri, 1), corner(tri, 2));
    } else {
        for (int tri : unboxed_) take(tri, corner(tri, 0), corner(tri, 1), corner(tri, 2));
        const Point3 inverse(1.0f / dir.x, 1.0f / dir.y, 1.0f / dir.z);
        std::vector<int> stack;
        if (!nodes_.empty()) stack.push_back(0);
        while (!stack.empty()) {
            const WideNode& node = nodes_[static_cast<size_t>(stack.back())];
            stack.pop_back();
            float enter[kWidth], leave[kWidth];
            for (unsigned mask = SlabWide(node, a, dir, inverse, enter, leave); mask != 0;
                 mask &= mask - 1) {
                const int c = std::countr_zero(mask);
                if (leave[c] < 0.0f || enter[c] > 1.0f) continue;
                if (node.count[c] == 0) {
                    stack.push_back(node.child[c]);
                    continue;
                }
                const LeafBlock& block = leaves_[static_cast<size_t>(node.child[c])];
                for (int k = 0; k < kLeafWidth && block.triangle[k] >= 0; ++k)
                    take(block.triangle[k], block.Corner(0, k), block.Corner(1, k),
                         block.Corner(2, k));
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const RayHit& x, const RayHit& y) {
        return x.t < y.t || (x.t == y.t && x.triangle < y.triangle);
    });
}

void RayIndex::KNearestVertices(const Point3& p, int k, const std::function<bool(int)>& accept,
                                std::vector<int>& out) const {
    out.clear();
    if (k <= 0 || !IsFinite(p) || !vertices_) return;
    const Tree& tree = Vertices();
    if (tree.nodes.empty()) return;
    struct Found {
        float distance;
        int vertex;
    };
    auto before = [](const Found& x, const Found& y) {
        return x.distance < y.distance || (x.distance == y.distance && x.vertex < y.vertex);
    };
    std::vector<Found> heap;  // max-heap: the worst of the k best on top
    heap.reserve(static_cast<size_t>(std::min<size_t>(static_cast<size_t>(k), positions_.size())));
    struct Pending {
        int node;
        float bound;
    };
    std::vector<Pending> stack{{0, BoxDistance(tree.nodes[0], p)}};
    const size_t wanted = static_cast<size_t>(k);
    while (!stack.empty()) {
        const Pending top = stack.back();
        stack.pop_back();
        if (heap.size() == wanted && top.bound > heap.front().distance) continue;
        const Node& node = tree.nodes[static_cast<size_t>(top.node)];
        if (node.count > 0) {
            for (int j = node.child; j < node.child + node.count; ++j) {
                const int v = tree.order[static_cast<size_t>(j)];
                if (accept && !accept(v)) continue;
                const Found f{(p - positions_[static_cast<size_t>(v)]).Length(), v};
                if (heap.size() < wanted) {
                    heap.push_back(f);
                    std::push_heap(heap.begin(), heap.end(), before);
                } else if (before(f, heap.front())) {
                    std::pop_heap(heap.begin(), heap.end(), before);
                    heap.back() = f;
                    std::push_heap(heap.begin(), heap.end(), before);
                }
            }
            continue;
        }
        const Pending a{node.child, BoxDistance(tree.nodes[static_cast<size_t>(node.child)], p)};
        const Pending b{node.child + 1,
                        BoxDistance(tree.nodes[static_cast<size_t>(node.child + 1)], p)};
        // The nearer child is visited first: pushed last.
        if (a.bound <= b.bound) {
            stack.push_back(b);
            stack.push_back(a);
        } else {
            stack.push_back(a);
            stack.push_back(b);
        }
    }
    std::sort_heap(heap.begin(), heap.end(), before);
    out.reserve(heap.size());
    for (const Found& f : heap) out.push_back(f.vertex);
}
