// The symmetry tools: TarvSymmetryGather finds every vertex's mirror partner across one of
// the object's axis planes and selects the vertices without one; TarvSymmetryMake copies one
// half onto the other or swaps the halves through those partners; TarvSymmetryCopy and
// TarvSymmetryPaste copy the selected vertices' positions and later put them back. The
// partners and the copy are module-level state kept between calls.
//
// The partner of v is the lowest-numbered other vertex strictly closer than the threshold to
// v's mirror image. Comparing every pair would take hours on a million vertices; a grid of
// cells twice the threshold finds the same vertex among the (at most eight) cells that the
// ball around the mirror image reaches.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/commit_undo.h"
#include "frame/module_state.h"
#include "frame/target_mesh.h"
#include "frame/vertex_writes.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

struct SymmetryState {
    std::vector<int> partner;  // SymmetryPartner: one per vertex at the last gather, -1 for none
    BitArray unmatched;        // SymmetryUnmatched
    // The face corner lists at the last gather, folded into one number: a make after a
    // topology change that kept the vertex count would pair unrelated vertices.
    std::uint64_t topology = 0;
    BitArray copiedVertices;              // CopiedVertices, sized to the vertex count at the copy
    std::vector<Point3> copiedPositions;  // CopiedPositions, ascending vertex order
};

ModuleState<SymmetryState> g_symmetry;

// The 0-based coordinate of a 1-based axis argument, or a script error.
int AxisArg(const Args& args, int pos) {
    const int axis = args.Int(pos);
    if (axis < 1 || axis > 3)
        ThrowRuntimeError(std::string(args.FunctionName()) +
                          ": axis must be 1 (X), 2 (Y) or 3 (Z), got " + std::to_string(axis));
    return axis - 1;
}

Point3 Mirror(Point3 p, int axis) {
    p[axis] = -p[axis];
    return p;
}

std::uint64_t TopologyFingerprint(const MNMesh& mesh) {
    // Blocks of faces folded in parallel, then the block values in order: the same number on
    // any thread count.
    constexpr int kBlock = 4096;
    const int blocks = (mesh.numf + kBlock - 1) / kBlock;
    std::vector<std::uint64_t> folded(static_cast<size_t>(blocks));
    auto mix = [](std::uint64_t& h, std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
    tbb::parallel_for(0, blocks, [&](int b) {
        std::uint64_t h = 1469598103934665603ull;
        for (int f = b * kBlock; f < std::min(mesh.numf, (b + 1) * kBlock); ++f) {
            const MNFace& face = *mesh.F(f);
            mix(h, static_cast<std::uint64_t>(face.deg) << 32 | (face.GetFlag(MN_DEAD) ? 1u : 0u));
            for (int k = 0; k < face.vtx.size(); ++k)
                mix(h, static_cast<std::uint32_t>(face.vtx[k]));
        }
        folded[static_cast<size_t>(b)] = h;
    });
    std::uint64_t h = 1469598103934665603ull;
    mix(h, static_cast<std::uint64_t>(mesh.numf));
    for (std::uint64_t x : folded) mix(h, x);
    return h;
}

// ---- the partner search -------------------------------------------------------------------

struct CellKey {
    std::int64_t x, y, z;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

// Vertices sorted by cell (then by number), and an open-addressing table from each occupied
// cell to where its run of vertices starts.
class VertexGrid {
  public:
    VertexGrid(const MNMesh& mesh, float threshold) : mesh_(mesh) {
        const int n = mesh.numv;
        struct Extent {
            float maxAbs = 0.0f;
            double edgeSum = 0.0;
            int edges = 0;
        };
        const Extent extent = tbb::parallel_reduce(
            tbb::blocked_range<int>(0, std::max(n, mesh.nume), 8192), Extent{},
            [&](const tbb::blocked_range<int>& r, Extent acc) {
                for (int i = r.begin(); i < r.end(); ++i) {
                    if (i < n && IsFinite(mesh.P(i)))
                        acc.maxAbs = std::max({acc.maxAbs, std::abs(mesh.P(i).x),
                                               std::abs(mesh.P(i).y), std::abs(mesh.P(i).z)});
                    if (i >= mesh.nume) continue;
                    const MNEdge& e = *mesh.E(i);
                    if (e.v1 < 0 || e.v1 >= n || e.v2 < 0 || e.v2 >= n) continue;
                    const float length = Length(mesh.P(e.v2) - mesh.P(e.v1));
                    if (std::isfinite(length)) acc.edgeSum += length, ++acc.edges;
                }
                return acc;
            },
            [](Extent a, const Extent& b) {
                a.maxAbs = std::max(a.maxAbs, b.maxAbs);
                a.edgeSum += b.edgeSum;
                a.edges += b.edges;
                return a;
            });
        // The ball searched is a little larger than the threshold, as the distance test rounds.
        // Cells at least twice its radius meet it at most twice along each axis; cells as long
        // as the mean edge hold few vertices and mostly meet the ball once. No cell index may
        // exceed about 2^40, so that the indices fit whatever the coordinates. Any cell size
        // gives the same partners: only the work differs.
        reach_ = double(threshold) * 1.0001;
        const double meanEdge = extent.edges > 0 ? extent.edgeSum / extent.edges : 0.0;
        cell_ = std::max({2.0 * reach_, meanEdge, double(extent.maxAbs) * 0x1p-40});
        if (!(cell_ > 0.0)) cell_ = 1.0;

        std::vector<Entry> all(static_cast<size_t>(n));
        tbb::parallel_for(
            tbb::blocked_range<int>(0, n, 8192), [&](const tbb::blocked_range<int>& r) {
                for (int v = r.begin(); v < r.end(); ++v)
                    all[static_cast<size_t>(v)] =
                        IsFinite(mesh.P(v)) ? Entry{CellOf(mesh.P(v)), v} : Entry{CellKey{}, -1};
            });
        std::erase_if(all, [](const Entry& e) { return e.vertex < 0; });
        entries_ = std::move(all);
        tbb::parallel_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            if (a.cell.x != b.cell.x) return a.cell.x < b.cell.x;
            if (a.cell.y != b.cell.y) return a.cell.y < b.cell.y;
            if (a.cell.z != b.cell.z) return a.cell.z < b.cell.z;
            return a.vertex < b.vertex;
        });

        // Every run start claims a slot; the order of the claims does not matter, as a lookup
        // finds its cell wherever it went.
        size_t slots = 16;
        while (slots < entries_.size() * 2) slots *= 2;
        table_ = std::vector<std::atomic<int>>(slots);
        for (auto& slot : table_) slot.store(-1, std::memory_order_relaxed);
        const int count = static_cast<int>(entries_.size());
        tbb::parallel_for(
            tbb::blocked_range<int>(0, count, 8192), [&](const tbb::blocked_range<int>& r) {
                for (int i = r.begin(); i < r.end(); ++i) {
                    if (i > 0 && entries_[static_cast<size_t>(i - 1)].cell ==
                                     entries_[static_cast<size_t>(i)].cell)
                        continue;
                    for (size_t slot = Hash(entries_[static_cast<size_t>(i)].cell) & (slots - 1);;
                         slot = (slot + 1) & (slots - 1)) {
                        int empty = -1;
                        if (table_[slot].compare_exchange_strong(empty, i,
                                                                 std::memory_order_relaxed))
                            break;
                    }
                }
            });
    }

    // The vertices sorted by cell: asking for the partners in this order keeps the cells
    // looked up next to each other.
    int VertexCount() const { return static_cast<int>(entries_.size()); }
    int VertexAt(int i) const { return entries_[static_cast<size_t>(i)].vertex; }

    // The lowest vertex other than v strictly closer than `threshold` to q, or -1. Every
    // vertex closer than the threshold lies within `reach_` of q along each axis, so in a cell
    // between those of q - reach_ and q + reach_ (rounding only ever moves the bounds outwards).
    int Partner(int v, const Point3& q, float threshold) const {
        if (!IsFinite(q)) return -1;
        const CellKey lo = CellOf(q, -reach_), hi = CellOf(q, reach_);
        int best = -1;
        for (std::int64_t cx = lo.x; cx <= hi.x; ++cx)
            for (std::int64_t cy = lo.y; cy <= hi.y; ++cy)
                for (std::int64_t cz = lo.z; cz <= hi.z; ++cz) {
                    const CellKey cell{cx, cy, cz};
                    // Runs are in ascending vertex order: the first match is the cell's lowest.
                    for (size_t i = Find(cell); i < entries_.size() && entries_[i].cell == cell;
                         ++i) {
                        const int u = entries_[i].vertex;
                        if (best >= 0 && u >= best) break;
                        if (u != v && (mesh_.P(u) - q).Length() < threshold) {
                            best = u;
                            break;
                        }
                    }
                }
        return best;
    }

  private:
    struct Entry {
        CellKey cell;
        int vertex;
    };

    CellKey CellOf(const Point3& p, double shift = 0.0) const {
        return CellKey{static_cast<std::int64_t>(std::floor((double(p.x) + shift) / cell_)),
                       static_cast<std::int64_t>(std::floor((double(p.y) + shift) / cell_)),
                       static_cast<std::int64_t>(std::floor((double(p.z) + shift) / cell_))};
    }
    static size_t Hash(const CellKey& c) {
        std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ (h >> 29));
    }
    // Where the cell's run starts, or past the end when no vertex lies in it.
    size_t Find(const CellKey& c) const {
        const size_t mask = table_.size() - 1;
        for (size_t slot = Hash(c) & mask;; slot = (slot + 1) & mask) {
            const int start = table_[slot].load(std::memory_order_relaxed);
            if (start < 0) return entries_.size();
            if (entries_[static_cast<size_t>(start)].cell == c) return static_cast<size_t>(start);
        }
    }

    const MNMesh& mesh_;
    double reach_ = 0.0;
    double cell_ = 1.0;
    std::vector<Entry> entries_;
    std::vector<std::atomic<int>> table_;
};

// ---- script functions ---------------------------------------------------------------------

// TarvSymmetryGather(node, axis, threshold): the number of vertices without a partner, which
// are selected.
Value TarvSymmetryGather(const Args& args) {
    INode* node = args.Node(0);
    const int axis = AxisArg(args, 1);
    const float threshold = args.Float(2);
    EPoly* poly = EditablePolyOf(node);
    MNMesh& mesh = *poly->GetMeshPtr();
    const int n = mesh.numv;

    SymmetryState& s = *g_symmetry;
    s.partner.assign(static_cast<size_t>(n), -1);
    s.unmatched = BitArray(n);
    s.topology = TopologyFingerprint(mesh);
    // No distance is below a threshold of 0 or less (or NaN): nobody has a partner.
    if (threshold > 0.0f && std::isfinite(threshold)) {
        const VertexGrid grid(mesh, threshold);
        tbb::parallel_for(tbb::blocked_range<int>(0, grid.VertexCount(), 2048),
                          [&](const tbb::blocked_range<int>& r) {
                              for (int i = r.begin(); i < r.end(); ++i) {
                                  const int v = grid.VertexAt(i);
                                  s.partner[static_cast<size_t>(v)] =
                                      grid.Partner(v, Mirror(mesh.P(v), axis), threshold);
                              }
                          });
    } else if (threshold > 0.0f) {
        // Every finite distance is below an infinite threshold: the lowest other vertex at a
        // finite distance, nearly always the first one tried.
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 2048),
                          [&](const tbb::blocked_range<int>& r) {
                              for (int v = r.begin(); v < r.end(); ++v) {
                                  const Point3 q = Mirror(mesh.P(v), axis);
                                  for (int u = 0; u < n; ++u)
                                      if (u != v && (mesh.P(u) - q).Length() < threshold) {
                                          s.partner[static_cast<size_t>(v)] = u;
                                          break;
                                      }
                              }
                          });
    }
    int unmatched = 0;
    for (int v = 0; v < n; ++v)
        if (s.partner[static_cast<size_t>(v)] < 0) s.unmatched.Set(v), ++unmatched;

    CommitSelection(node, poly, &mesh, MNM_SL_VERTEX, s.unmatched);
    poly->RefreshScreen();
    return Value::Integer(unmatched);
}

// TarvSymmetryMake(node, mode, axis, useModifier, modifier): mode 1 makes the negative half
// follow the positive one, 2 the positive follow the negative, 3 or more swaps the halves.
// Undefined when the last gather does not fit the mesh.
Value TarvSymmetryMake(const Args& args) {
    const int mode = args.Int(1);
    const int axis = AxisArg(args, 2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const MNMesh& mesh = *target.mesh;
    const SymmetryState& s = *g_symmetry;
    if (static_cast<int>(s.partner.size()) != mesh.numv || s.topology != TopologyFingerprint(mesh))
        return Value::Undefined();

    const int n = mesh.numv;
    BitArray moved(n);
    std::vector<Point3> targets(static_cast<size_t>(n));
    auto move = [&](int v, int from) {
        targets[static_cast<size_t>(v)] = Mirror(mesh.P(from), axis);
        moved.Set(v);
    };
    for (int v = 0; v < n; ++v) {
        const int p = s.partner[static_cast<size_t>(v)];
        if (p < 0 || p >= n) continue;
        const float side = mesh.P(v)[axis];
        if (mode >= 3) {
            if (moved[v] || moved[p]) continue;
            const Point3 mine = Mirror(mesh.P(v), axis);
            move(v, p);
            targets[static_cast<size_t>(p)] = mine;
            moved.Set(p);
        } else if ((mode == 1 && side < 0.0f) || (mode == 2 && side > 0.0f)) {
            move(v, p);
        }
    }
    std::vector<VertexTarget> writes;
    moved.ForEachSet([&](int v) {
        // A mirror of a position that is not finite is no place to put a vertex.
        if (IsFinite(targets[static_cast<size_t>(v)]))
            writes.push_back({v, targets[static_cast<size_t>(v)]});
    });
    WriteVertexTargets(target, writes);
    return Value::Ok();
}

// TarvSymmetryCopy(node, useModifier, modifier): remembers the selected vertices' positions.
Value TarvSymmetryCopy(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    SymmetryState& s = *g_symmetry;
    s.copiedVertices = BitArray(mesh.numv);
    s.copiedPositions.clear();
    for (int v = 0; v < mesh.numv; ++v)
        if (mesh.V(v)->GetFlag(MN_SEL)) {
            s.copiedVertices.Set(v);
            s.copiedPositions.push_back(mesh.P(v));
        }
    return Value::Ok();
}

// TarvSymmetryPaste(node, useModifier, modifier): puts the copied positions back onto the same
// vertices; undefined when nothing was copied or the vertex count changed since.
Value TarvSymmetryPaste(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const SymmetryState& s = *g_symmetry;
    if (s.copiedPositions.empty() || target.mesh->numv != s.copiedVertices.GetSize())
        return Value::Undefined();
    std::vector<VertexTarget> writes;
    size_t k = 0;
    s.copiedVertices.ForEachSet([&](int v) { writes.push_back({v, s.copiedPositions[k++]}); });
    WriteVertexTargets(target, writes);
    return Value::Ok();
}

const Primitive tarvSymmetryGather("TarvSymmetryGather", TarvSymmetryGather, 0);
const Primitive tarvSymmetryMake("TarvSymmetryMake", TarvSymmetryMake, 0);
const Primitive tarvSymmetryCopy("TarvSymmetryCopy", TarvSymmetryCopy, 0);
const Primitive tarvSymmetryPaste("TarvSymmetryPaste", TarvSymmetryPaste, 0);

}  // namespace

}  // namespace tarvex
