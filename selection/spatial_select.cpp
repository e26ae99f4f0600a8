// View-based and spatial selection: TarvPerspectiveSelect, TarvPerspectiveGrow,
// TarvDistanceSelect, TarvNormalSelect, TarvSelectHalf and TarvSymmetrySelect. They select by
// where elements lie and which way faces turn; directions and points come from the calling
// script, the viewport itself is not read. Each commits at the mesh's level and refreshes.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/large_pages.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"
#include "selection/loop_steps.h"
#include "selection/parallel_steps.h"

namespace tarvex {

// ---- Shared steps ---------------------------------------------------------------------------

Point3 FaceCentroid(const MNMesh& mesh, int face) {
    const MNFace& f = mesh.f[size_t(face)];
    Point3 sum;
    for (int v : f.vtx) sum += mesh.P(v);
    return f.deg > 0 ? sum * (1.0f / float(f.deg)) : sum;
}

Point3 EdgeMidpoint(const MNMesh& mesh, int edge) {
    const MNEdge& e = mesh.e[size_t(edge)];
    return (mesh.P(e.v1) + mesh.P(e.v2)) * 0.5f;
}

Point3 ElementPosition(const MNMesh& mesh, int level, int index) {
    if (level == MNM_SL_VERTEX) return mesh.P(index);
    if (level == MNM_SL_EDGE) return EdgeMidpoint(mesh, index);
    return FaceCentroid(mesh, index);
}

Point3 MeanVertexNormal(const MNMesh& mesh, int vertex) {
    const IntList& faces = mesh.vfac[size_t(vertex)];
    if (faces.size() == 0) return Point3();
    Point3 sum;
    for (int f : faces) sum += mesh.GetFaceNormal(f, true);
    return (sum / float(faces.size())).Normalize();
}

Point3 EdgeNormal(const MNMesh& mesh, int edge) {
    const MNEdge& e = mesh.e[size_t(edge)];
    const Point3 n1 = mesh.GetFaceNormal(e.f1, true);
    if (e.f2 < 0) return n1;
    return ((n1 + mesh.GetFaceNormal(e.f2, true)) * 0.5f).Normalize();
}

Matrix3 NormalTransform(const Matrix3& objectToWorld) {
    // The cofactor matrix is the determinant times the inverse transpose; its sign is put
    // right for mirroring transforms, so that outward normals stay outward.
    const Point3 r0 = objectToWorld.GetRow(0), r1 = objectToWorld.GetRow(1),
                 r2 = objectToWorld.GetRow(2);
    const float sign = objectToWorld.Determinant() < 0.0f ? -1.0f : 1.0f;
    return Matrix3((r1 ^ r2) * sign, (r2 ^ r0) * sign, (r0 ^ r1) * sign, Point3());
}

namespace {

// The node's object-to-world transform at the script's time. On the modifier path the
// target carries no node, so the node argument is converted here.
Matrix3 NodeTransform(const TargetMesh& target, const Args& args) {
    INode* node = target.node ? target.node : args.Node(0);
    return node ? node->GetObjectTM(ScriptCurrentTime()) : Matrix3();
}

// Every face's unit normal in world space, measured with unit vectors whatever the scale.
std::vector<Point3> WorldFaceNormals(const MNMesh& mesh, const Matrix3& objectToWorld) {
    const Matrix3 toWorld = NormalTransform(objectToWorld);
    std::vector<Point3> normals(static_cast<size_t>(mesh.numf));
    for (int f = 0; f < mesh.numf; ++f)
        normals[size_t(f)] = VectorTransform(mesh.GetFaceNormal(f, true), toWorld).Normalize();
    return normals;
}

// The elements of the level (faces at any level but vertex and edge) whose position passes.
template <typename Keep>
BitArray ElementsPlaced(const MNMesh& mesh, int level, Keep keep) {
    const int kind = level == MNM_SL_VERTEX || level == MNM_SL_EDGE ? level : MNM_SL_FACE;
    return ElementsWhere(LevelCount(mesh, kind),
                         [&](int i) { return keep(ElementPosition(mesh, kind, i)); });
}

// Commits at the level when it is vertex, edge or face; there is nothing to select at any
// other level.
void CommitAtLevel(const TargetMesh& target, int level, BitArray set) {
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE)
        CommitTargetSelection(target, level, std::move(set));
}

// A face set as the selection of a level: its vertices, its edges or the faces themselves.
BitArray FacesAsLevel(const MNMesh& mesh, int level, const BitArray& faces) {
    if (level == MNM_SL_VERTEX) return FacesToVertices(mesh, faces);
    if (level == MNM_SL_EDGE) return FacesToEdges(mesh, faces);
    return faces;
}

// Axis 1 X, 2 Y, anything else Z.
int AxisIndex(int axis) {
    return axis == 1 ? 0 : axis == 2 ? 1 : 2;
}

// ---- TarvPerspectiveSelect ------------------------------------------------------------------

// The faces the test looks at: all, or with `restrict` those of the selection.
BitArray PerspectiveCandidates(const MNMesh& mesh, int level, bool restrict) {
    if (!restrict) return BitArray(mesh.numf, true);
    if (level == MNM_SL_VERTEX) return VerticesToFaces(mesh, SelectedElements(mesh, level));
    if (level == MNM_SL_EDGE) return EdgesToFaces(mesh, SelectedElements(mesh, level));
    return SelectedElements(mesh, MNM_SL_FACE);
}

// TarvPerspectiveSelect node maxAngle direction outline restrict useModifier modifier
//
// Angles are measured between unit vectors: the face normal carried to world space as a
// normal and the direction made unit. A zero direction faces no way and selects nothing.
Value TarvPerspectiveSelect(const Args& args) {
    const float maxAngle = args.Float(1);
    const Point3 direction = args.Point3At(2).Normalize();
    const bool outline = args.Bool(3);
    const bool restrict = args.Bool(4);
    const TargetMesh target = ResolveTargetMesh(args, 0, 5, 6);
    const Matrix3 toWorld = NodeTransform(target, args);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;

    BitArray faces = PerspectiveCandidates(mesh, level, restrict);
    faces.SetSize(mesh.numf, 1);
    const bool anyDirection = direction != Point3();
    const std::vector<Point3> normals = WorldFaceNormals(mesh, toWorld);
    faces.ForEachSet([&](int f) {
        // Unit vectors keep the dot product inside acos's range but for rounding.
        const float dot = std::clamp(normals[size_t(f)] % direction, -1.0f, 1.0f);
        if (!anyDirection || !(maxAngle > std::acos(dot) * 57.29578f)) faces.Clear(f);
    });

    switch (level) {
        case MNM_SL_VERTEX: {
            BitArray verts = FacesToVertices(mesh, faces);
            if (outline) verts = RegionRim(mesh, level, verts);
            CommitAtLevel(target, level, std::move(verts));
            break;
        }
        case MNM_SL_EDGE: {
            BitArray edges = FacesToEdges(mesh, faces);
            if (outline)
                edges.ForEachSet([&](int e) {
                    const MNEdge& edge = mesh.e[size_t(e)];
                    if (edge.f2 >= 0 && faces[edge.f1] && faces[edge.f2]) edges.Clear(e);
                });
            CommitAtLevel(target, level, std::move(edges));
            break;
        }
        case MNM_SL_FACE:
            CommitAtLevel(target, level, outline ? RegionRim(mesh, level, faces) : faces);
            break;
        default:
            break;
    }
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvPerspectiveGrow, TarvDistanceSelect ------------------------------------------------

// TarvPerspectiveGrow node radius point useModifier modifier
Value TarvPerspectiveGrow(const Args& args) {
    const float radius = args.Float(1);
    const Point3 worldPoint = args.Point3At(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const Point3 p = worldPoint * Inverse(NodeTransform(target, args));
    const MNMesh& mesh = *target.mesh;
    float nearest = 5000000.0f;
    for (int v = 0; v < mesh.numv; ++v) nearest = std::min(nearest, Distance(p, mesh.P(v)));
    const float threshold = nearest + radius;
    const int level = mesh.selLevel;
    CommitAtLevel(target, level, ElementsPlaced(mesh, level, [&](const Point3& q) {
                      return Distance(p, q) < threshold;
                  }));
    RefreshTarget(target);
    return Value::Ok();
}

// TarvDistanceSelect node percent pointA pointB useModifier modifier
//
// `percent` is a share of the distance between the two points, which serve nothing else.
Value TarvDistanceSelect(const Args& args) {
    const float percent = args.Float(1);
    const Point3 a = args.Point3At(2), b = args.Point3At(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const float threshold = Length(b - a) * 0.01f * percent;
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    CommitAtLevel(target, level, ElementsPlaced(mesh, level, [&](const Point3& q) {
                      return Length(q) > threshold;
                  }));
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvNormalSelect, TarvSelectHalf -------------------------------------------------------

// TarvNormalSelect node axis angle invert useModifier modifier
Value TarvNormalSelect(const Args& args) {
    const int axis = AxisIndex(args.Int(1));
    const float angle = args.Float(2);
    const bool invert = args.Bool(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const Matrix3 toWorld = NodeTransform(target, args);
    const MNMesh& mesh = *target.mesh;
    const float threshold = 1.0f - angle * 0.011111111f;
    const std::vector<Point3> normals = WorldFaceNormals(mesh, toWorld);
    BitArray faces(mesh.numf);
    for (int f = 0; f < mesh.numf; ++f) {
        const float q = normals[size_t(f)][axis];
        if (invert ? q < threshold : q > threshold) faces.Set(f);
    }
    const int level = mesh.selLevel;
    CommitAtLevel(target, level, FacesAsLevel(mesh, level, faces));
    RefreshTarget(target);
    return Value::Ok();
}

// TarvSelectHalf node axis positive restrict useModifier modifier
//
// Faces centred exactly on the plane belong to both halves.
Value TarvSelectHalf(const Args& args) {
    const int axis = AxisIndex(args.Int(1));
    const bool positive = args.Bool(2);
    const bool restrict = args.Bool(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE) {
        BitArray faces(mesh.numf);
        for (int f = 0; f < mesh.numf; ++f) {
            const float q = FaceCentroid(mesh, f)[axis];
            if (positive ? q >= 0.0f : q <= 0.0f) faces.Set(f);
        }
        BitArray half = FacesAsLevel(mesh, level, faces);
        if (restrict) half &= SelectedElements(mesh, level);
        CommitTargetSelection(target, level, std::move(half));
    }
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvSymmetrySelect ---------------------------------------------------------------------

// Mirror images are found closer than this, in object units.
constexpr float kMirrorTolerance = 0.001f;

// Some of a level's elements (or all of them) by their positions in cubic cells, for finding
// every element near a point without comparing it with all of them. A query looks a little
// farther than the tolerance, so that no rounding in the distance can reach past it; with
// cells four times the tolerance wide, that window touches one or two cells along each axis.
class PositionHash {
  public:
    // Hashes the elements of `subset`, or every element when it is null. `positions` must
    // outlive the hash.
    PositionHash(const LargeVector<Point3>& positions, const std::vector<int>* subset)
        : positions_(positions), subset_(subset) {
        const size_t n = subset ? subset->size() : positions.size();
        size_t buckets = 64;
        while (buckets < n / 2) buckets *= 2;
        mask_ = buckets - 1;
        // The filter has some sixteen bits per element, so that most empty cells find their
        // bit clear.
        filterMask_ = buckets * 32 - 1;
        // Each bucket's entries side by side with their positions. The order inside a bucket
        // is whatever the threads make it: every query looks at a whole bucket. Positions that
        // are not finite are never within the tolerance of anything: they get no bucket.
        start_.assign(buckets + 1, 0);
        occupied_.assign((filterMask_ + 1) / 64, 0);
        ForEachPlaced([&](int, std::uint64_t h) {
            std::atomic_ref<int>(start_[(h & mask_) + 1]).fetch_add(1, std::memory_order_relaxed);
            const std::uint64_t bit = h & filterMask_;
            std::atomic_ref<std::uint64_t>(occupied_[bit / 64])
                .fetch_or(std::uint64_t(1) << (bit % 64), std::memory_order_relaxed);
        });
        for (size_t b = 0; b < buckets; ++b) start_[b + 1] += start_[b];
        entries_.resize(size_t(start_[buckets]));
        LargeVector<int> fill(start_.begin(), start_.end() - 1);
        ForEachPlaced([&](int i, std::uint64_t h) {
            const int at =
                std::atomic_ref<int>(fill[h & mask_]).fetch_add(1, std::memory_order_relaxed);
            entries_[size_t(at)] = {positions_[size_t(i)], i};
        });
    }

    // Calls visit(i, position) for every hashed element in the cells that can hold points
    // closer than the tolerance to q (and possibly a few more, or the same one twice).
    template <typename Visit>
    void ForEachNear(const Point3& q, Visit visit) const {
        if (!IsFinite(q)) return;
        constexpr double kReach = double(kMirrorTolerance) * 1.1;
        const std::int64_t x0 = Cell(q.x - kReach), x1 = Cell(q.x + kReach);
        const std::int64_t y0 = Cell(q.y - kReach), y1 = Cell(q.y + kReach);
        const std::int64_t z0 = Cell(q.z - kReach), z1 = Cell(q.z + kReach);
        for (std::int64_t cx = x0; cx <= x1; ++cx)
            for (std::int64_t cy = y0; cy <= y1; ++cy)
                for (std::int64_t cz = z0; cz <= z1; ++cz) {
                    const std::uint64_t h = Hash(cx, cy, cz);
                    // Most cells near a point are empty: one bit, in a filter small enough to
                    // stay in the cache, mostly says so without reaching into the entries.
                    const std::uint64_t bit = h & filterMask_;
                    if (((occupied_[bit / 64] >> (bit % 64)) & 1) == 0) continue;
                    const size_t b = size_t(h & mask_);
                    for (int k = start_[b]; k < start_[b + 1]; ++k)
                        visit(entries_[size_t(k)].index, entries_[size_t(k)].p);
                }
    }

  private:
    static constexpr double kCellSize = 4.0 * double(kMirrorTolerance);

    // Calls place(i, hash of i's cell) for every hashed element at a finite position, in
    // parallel.
    template <typename Place>
    void ForEachPlaced(Place place) const {
        const int n = int(subset_ ? subset_->size() : positions_.size());
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096),
                          [&](const tbb::blocked_range<int>& r) {
                              for (int k = r.begin(); k < r.end(); ++k) {
                                  const int i = subset_ ? (*subset_)[size_t(k)] : k;
                                  const Point3& p = positions_[size_t(i)];
                                  if (IsFinite(p)) place(i, Hash(Cell(p.x), Cell(p.y), Cell(p.z)));
                              }
                          });
    }

    struct Entry {
        Point3 p;
        int index;
    };

    // The cells are shifted by an odd fraction of their width, so that round coordinates
    // (whole and half units, where modelled points often lie) fall well inside a cell and a
    // query around them mostly looks at one cell instead of two along each axis.
    static std::int64_t Cell(double x) {
        constexpr double kLimit = 1e15;
        constexpr double kShift = 0.3671;
        return std::int64_t(std::floor(std::clamp(x / kCellSize + kShift, -kLimit, kLimit)));
    }
    // Linear in x, so that cells side by side along X fall into buckets and filter bits side
    // by side: a pass over elements in mesh order mostly finds its next cells in the cache.
    // Y and Z are spread by large odd factors.
    static std::uint64_t Hash(std::int64_t x, std::int64_t y, std::int64_t z) {
        return std::uint64_t(x) + std::uint64_t(y) * 0x9E3779B97F4A7C15ull +
               std::uint64_t(z) * 0xC2B2AE3D27D4EB4Full;
    }

    const LargeVector<Point3>& positions_;
    const std::vector<int>* subset_;
    size_t mask_ = 0;
    std::uint64_t filterMask_ = 0;
    // Tables read at scattered places: in large pages once they are large.
    LargeVector<int> start_;
    LargeVector<std::uint64_t> occupied_;
    LargeVector<Entry> entries_;
};

// A source with one of its mirror partners.
struct MirrorPair {
    int source, partner;
};

// Calls collect(i, out) for i from 0 to n - 1 in parallel, in blocks that each fill a list of
// their own, and joins the lists in block order, so the result is the same on any number of
// threads.
template <typename Collect>
std::vector<MirrorPair> CollectPairs(int n, Collect collect) {
    constexpr int kBlock = 8192;
    const int blocks = (n + kBlock - 1) / kBlock;
    std::vector<std::vector<MirrorPair>> found(static_cast<size_t>(blocks));
    tbb::parallel_for(0, blocks, [&](int b) {
        const int end = std::min(n, (b + 1) * kBlock);
        for (int i = b * kBlock; i < end; ++i) collect(i, found[size_t(b)]);
    });
    std::vector<MirrorPair> out;
    for (const std::vector<MirrorPair>& part : found)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The mirror partners of elements: every element whose mirror image lies within the
// tolerance of it. The relation does not change during a pass, so the partners of many
// sources are found at once, in parallel, before the pass needs them.
//
// A batch of sources is hashed on its own and every element looks for the sources near its
// mirror image, in one pass over the positions: cheaper than hashing every element when the
// sources are a part of the mesh and a pass needs only a few batches (on a symmetric mesh,
// the selection and then the mirror images it added). Passes that need more batches hash
// every element once and look up the partners of each source.
class MirrorPartners {
  public:
    MirrorPartners(const LargeVector<Point3>& positions, int axis)
        : positions_(positions),
          axis_(axis),
          begin_(positions.size(), -1),
          end_(positions.size(), -1) {}

    bool Known(int s) const { return begin_[size_t(s)] >= 0; }

    // Finds the partners of every element of `sources` not known yet.
    void Find(std::vector<int> sources) {
        std::erase_if(sources, [&](int s) { return Known(s); });
        if (sources.empty()) return;
        if (scans_ < kScans) {
            ++scans_;
            Record(sources, ScanFor(sources));
        } else {
            Record(sources, LookUp(sources));
        }
    }

    // Finds the partners of `sources`, of their partners, and so on: of every element that
    // a pass from `sources` can reach, whatever it reaches first. The chains are short (on a
    // symmetric mesh the partners of partners are the sources), so this takes a few batches.
    void FindClosure(std::vector<int> sources) {
        BitArray queued(int(positions_.size()));
        while (!sources.empty()) {
            Find(sources);
            std::vector<int> next;
            for (int s : sources)
                ForEachKnown(s, [&](int i) {
                    if (Known(i) || queued[i]) return;
                    queued.Set(i);
                    next.push_back(i);
                });
            sources = std::move(next);
        }
    }

    template <typename Visit>
    void ForEachKnown(int s, Visit visit) const {
        for (int k = begin_[size_t(s)]; k < end_[size_t(s)]; ++k) visit(pool_[size_t(k)]);
    }

  private:
    // Batches found by a pass over every element; later ones through the hash of them all.
    static constexpr int kScans = 3;

    Point3 Mirrored(Point3 p) const {
        p[axis_] = -p[axis_];
        return p;
    }

    // Every element i is a partner of the sources within the tolerance of its mirror image m.
    // |m - p| is measured as LookUp measures it; an element may be met twice (two cells
    // sharing a bucket): the pass skips what it has already added.
    std::vector<MirrorPair> ScanFor(const std::vector<int>& sources) const {
        const PositionHash hash(positions_, &sources);
        return CollectPairs(int(positions_.size()), [&](int i, std::vector<MirrorPair>& out) {
            const Point3 m = Mirrored(positions_[size_t(i)]);
            hash.ForEachNear(m, [&](int s, const Point3& p) {
                if (Length(m - p) < kMirrorTolerance) out.push_back({s, i});
            });
        });
    }

    // The partners of each source, from the hash of every element: the elements near the
    // source's mirror image. |mirror(q) - p| equals |q - mirror(p)| exactly, negation being
    // exact, so the cells around mirror(p) hold every partner.
    std::vector<MirrorPair> LookUp(const std::vector<int>& sources) {
        if (!all_) all_.emplace(positions_, nullptr);
        return CollectPairs(int(sources.size()), [&](int k, std::vector<MirrorPair>& out) {
            const int s = sources[size_t(k)];
            const Point3 p = positions_[size_t(s)];
            all_->ForEachNear(Mirrored(p), [&](int i, const Point3& q) {
                if (Length(Mirrored(q) - p) < kMirrorTolerance) out.push_back({s, i});
            });
        });
    }

    // Files the pairs of a batch under their sources; every source of the batch becomes known.
    void Record(const std::vector<int>& sources, const std::vector<MirrorPair>& pairs) {
        for (int s : sources) end_[size_t(s)] = 0;
        for (const MirrorPair& pair : pairs) ++end_[size_t(pair.source)];
        int at = int(pool_.size());
        for (int s : sources) {
            const int found = end_[size_t(s)];
            begin_[size_t(s)] = end_[size_t(s)] = at;
            at += found;
        }
        pool_.resize(size_t(at));
        for (const MirrorPair& pair : pairs)
            pool_[size_t(end_[size_t(pair.source)]++)] = pair.partner;
    }

    const LargeVector<Point3>& positions_;
    int axis_;
    int scans_ = 0;
    std::optional<PositionHash> all_;
    LargeVector<int> begin_, end_;
    std::vector<int> pool_;
};

// TarvSymmetrySelect node axis useModifier modifier
//
// Every selected element, in ascending order, adds the unselected elements whose mirror
// image lies within the tolerance of it; elements added this way act as sources themselves
// when the pass reaches their index.
Value TarvSymmetrySelect(const Args& args) {
    const int axis = args.Int(1);
    if (axis < 0 || axis > 2)
        ThrowRuntimeError(std::string(args.FunctionName()) +
                          ": the axis must be 0 (X), 1 (Y) or 2 (Z), got " + std::to_string(axis));
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE) {
        const int count = LevelCount(mesh, level);
        LargeVector<Point3> positions(static_cast<size_t>(count));
        tbb::parallel_for(tbb::blocked_range<int>(0, count, 4096),
                          [&](const tbb::blocked_range<int>& r) {
                              for (int i = r.begin(); i < r.end(); ++i)
                                  positions[size_t(i)] = ElementPosition(mesh, level, i);
                          });
        MirrorPartners partners(positions, axis);
        BitArray set = SelectedElements(mesh, level);
        partners.FindClosure(set.ToIndices());
        for (int s = set.NextSet(0); s >= 0; s = set.NextSet(s + 1))
            partners.ForEachKnown(s, [&](int i) { set.Set(i); });
        CommitTargetSelection(target, level, std::move(set));
    }
    RefreshTarget(target);
    return Value::Ok();
}

const Primitive tarvPerspectiveSelect("TarvPerspectiveSelect", TarvPerspectiveSelect);
const Primitive tarvPerspectiveGrow("TarvPerspectiveGrow", TarvPerspectiveGrow);
const Primitive tarvDistanceSelect("TarvDistanceSelect", TarvDistanceSelect);
const Primitive tarvNormalSelect("TarvNormalSelect", TarvNormalSelect);
const Primitive tarvSelectHalf("TarvSelectHalf", TarvSelectHalf);
const Primitive tarvSymmetrySelect("TarvSymmetrySelect", TarvSymmetrySelect);

}  // namespace

}  // namespace tarvex
