// The symmetry tools: TarvSymmetryGather finds every vertex's mirror partner across one of
// the object's axis planes and selects the vertices without one; TarvSymmetryMake copies one
// half onto the other or swaps the halves through those partners; TarvSymmetryCopy and
// TarvSymmetryPaste copy the selected vertices' positions and later put them back. The
// partners and the copy are module-level state kept between calls.
//
// The partner of v is the lowest-numbered other vertex strictly closer than the threshold to
// v's mirror image. Comparing every pair would take hours on a million vertices; a grid of
// cells at least as large as the threshold finds the same vertex among the 27 cells around
// the mirror image.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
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
    BitArray copiedVertices;            // CopiedVertices, sized to the vertex count at the copy
    std::vector<Point3> copiedPositions;  // CopiedPositions, ascending vertex order
};

ModuleState<SymmetryState> g_symmetry;

// The 0-based coordinate of a 1-based axis argument, or a script error.
int AxisArg(const Args& args, int pos) {
    const int axis = args.Int(pos);
    if (axis < 1 || axis > 3)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": axis must be 1 (X), 2 (Y) or 3 (Z), got " +
                          std::to_string(axis));
    return axis - 1;
}

Point3 Mirror(Point3 p, int axis) {
    p[axis] = -p[axis];
    return p;
}

std::uint64_t TopologyFingerprint(const MNMesh& mesh) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
    mix(static_cast<std::uint64_t>(mesh.numf));
    for (int f = 0; f < mesh.numf; ++f) {
        const MNFace& face = *mesh.F(f);
        mix(static_cast<std::uint64_t>(face.deg) << 32 | (face.GetFlag(MN_DEAD) ? 1u : 0u));
        for (int k = 0; k < face.vtx.size(); ++k) mix(static_cast<std::uint32_t>(face.vtx[k]));
    }
    return h;
}

// ---- the partner search -------------------------------------------------------------------

struct CellKey {
    std::int64_t x, y, z;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

// Vertices sorted by cell (then by number), and an open-addressing table from each occupied
// cell to its run of vertices.
class VertexGrid {
public:
    VertexGrid(const MNMesh& mesh, float threshold) : mesh_(mesh) {
        float maxAbs = 0.0f;
        for (int v = 0; v < mesh.numv; ++v) {
            const Point3& p = mesh.P(v);
            if (IsFinite(p)) maxAbs = std::max({maxAbs, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
        }
        // A point closer than the threshold lies in a neighbouring cell as long as the cell is
        // a little larger than the threshold (the distance test rounds); and no cell index may
        // exceed 2^40, so that the indices and their neighbours fit whatever the coordinates.
        cell_ = std::max(double(threshold) * 1.0001, double(maxAbs) * 0x1p-40);
        entries_.reserve(static_cast<size_t>(mesh.numv));
        for (int v = 0; v < mesh.numv; ++v)
            if (IsFinite(mesh.P(v))) entries_.push_back(Entry{CellOf(mesh.P(v)), v});
        tbb::parallel_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            if (a.cell.x != b.cell.x) return a.cell.x < b.cell.x;
            if (a.cell.y != b.cell.y) return a.cell.y < b.cell.y;
            if (a.cell.z != b.cell.z) return a.cell.z < b.cell.z;
            return a.vertex < b.vertex;
        });
        size_t slots = 16;
        while (slots < entries_.size() * 2) slots *= 2;
        table_.assign(slots, Run{});
        for (size_t i = 0; i < entries_.size();) {
            size_t j = i;
            while (j < entries_.size() && entries_[j].cell == entries_[i].cell) ++j;
            size_t slot = Hash(entries_[i].cell) & (slots - 1);
            while (table_[slot].end != 0) slot = (slot + 1) & (slots - 1);
            table_[slot] = Run{entries_[i].cell, static_cast<int>(i), static_cast<int>(j)};
            i = j;
        }
    }

    // The lowest vertex other than v strictly closer than `threshold` to q, or -1.
    int Partner(int v, const Point3& q, float threshold) const {
        if (!IsFinite(q)) return -1;
        const CellKey c = CellOf(q);
        int best = -1;
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const Run* run = Find(CellKey{c.x + dx, c.y + dy, c.z + dz});
                    if (!run) continue;
                    // Runs are in ascending vertex order: the first match is the cell's lowest.
                    for (int i = run->begin; i < run->end; ++i) {
                        const int u = entries_[static_cast<size_t>(i)].vertex;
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
    struct Run {
        CellKey cell{};
        int begin = 0, end = 0;  // end 0: an empty slot
    };

    CellKey CellOf(const Point3& p) const {
        return CellKey{static_cast<std::int64_t>(std::floor(double(p.x) / cell_)),
                       static_cast<std::int64_t>(std::floor(double(p.y) / cell_)),
                       static_cast<std::int64_t>(std::floor(double(p.z) / cell_))};
    }
    static size_t Hash(const CellKey& c) {
        std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ (h >> 29));
    }
    const Run* Find(const CellKey& c) const {
        const size_t mask = table_.size() - 1;
        for (size_t slot = Hash(c) & mask; table_[slot].end != 0; slot = (slot + 1) & mask)
            if (table_[slot].cell == c) return &table_[slot];
        return nullptr;
    }

    const MNMesh& mesh_;
    double cell_ = 1.0;
    std::vector<Entry> entries_;
    std::vector<Run> table_;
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
    if (threshold > 0.0f) {
        const VertexGrid grid(mesh, threshold);
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 2048), [&](const tbb::blocked_range<int>& r) {
            for (int v = r.begin(); v < r.end(); ++v)
                s.partner[static_cast<size_t>(v)] = grid.Partner(v, Mirror(mesh.P(v), axis), threshold);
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
        if (IsFinite(targets[static_cast<size_t>(v)])) writes.push_back({v, targets[static_cast<size_t>(v)]});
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
    if (s.copiedPositions.empty() || target.mesh->numv != s.copiedVertices.GetSize()) return Value::Undefined();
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
