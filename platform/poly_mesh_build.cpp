// Building a mesh from corner lists: deriving edges and per-vertex lists from the faces,
// construction, compaction of dead elements and appending elements. The rest of MNMesh is in
// poly_mesh.cpp.
#include "platform/poly_mesh.h"

#if defined(__linux__)
#include <sys/mman.h>  // madvise, for the huge pages of a build's large arrays
#endif
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

using std::to_string;
// ---------------------------------------------------------------------------------------
// Deriving edges and vertex lists from the faces' corner lists
//
// Every corner k of a live face f is a half-edge h = faceStart[f] + k running from vtx[k]
// to vtx[k+1]. Half-edges are bucketed by the vertex they leave, in ascending order; the
// twin of a -> b is the half-edge b -> a in b's bucket. Small buckets are scanned, large
// ones (poles of many edges) are sorted by target and searched, so the cost stays
// O(C log valence) for C corners.
//
// The passes that look at one face or one vertex at a time run in parallel. New edges are
// numbered from the count of edges starting in each fixed block of faces, which gives the
// numbers of one walk in face order whatever the threads; keeping the numbers of existing
// edges is one sequential walk. Faults are found in parallel too, and the lowest faulty
// face or corner is then diagnosed on its own, which names the same face and fault as a
// sequential walk would.
//
// A build writes a few hundred bytes per face of new memory, so memory traffic and page
// faults rather than arithmetic set its speed: scratch arrays are never zero-filled, large
// arrays ask for huge pages, the corner lists are read from one flat array, and a mesh of
// faces of one degree computes the face of a corner instead of storing it.

namespace {

[[noreturn]] void Fail(int face, const std::string& what) {
    throw MeshBuildError(face, "face " + to_string(face) + ": " + what);
}

// Below this many elements a pass runs on the calling thread.
constexpr int kParallelGrain = 1 << 12;

template <class Body>
void ParallelFor(int n, Body body) {
    if (n < 2 * kParallelGrain) {
        body(0, n);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, n, kParallelGrain),
                      [&](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
}

// Calls body(block) for blocks 0 .. n-1 of `elements` elements in all, in parallel when
// there are enough elements (blocks are large, so any block may go to its own thread).
template <class Body>
void ParallelBlocks(int n, long long elements, Body body) {
    if (elements < 2 * kParallelGrain || n < 2) {
        for (int b = 0; b < n; ++b) body(b);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int>& r) {
        for (int b = r.begin(); b < r.end(); ++b) body(b);
    });
}

// True when passes over n elements are worth running on more than one thread and more
// than one may run them.
bool RunsInParallel(int n) {
    if (n < 2 * kParallelGrain) return false;
    const size_t limit =
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    return limit > 1 && tbb::this_task_arena::max_concurrency() > 1;
}

// Keeps the lowest value offered from any thread.
class LowestIndex {
  public:
    void Offer(int i) {
        int cur = value_.load(std::memory_order_relaxed);
        while (i < cur && !value_.compare_exchange_weak(cur, i, std::memory_order_relaxed)) {
        }
    }
    int Get() const { return value_.load(); }
    bool Any() const { return Get() != std::numeric_limits<int>::max(); }

  private:
    std::atomic<int> value_{std::numeric_limits<int>::max()};
};

// Large arrays are written soon after they are allocated, and then most of their cost can
// be the kernel's page faults, one per 4 KiB page. Asking for transparent huge pages makes
// that one per 2 MiB where the system grants them; the advice changes nothing else.
void AdviseHugePages(const void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Reserves room for n elements of a mesh array about to be filled, and a large array's room
// to grow beyond them (see platform/mesh_array.h). Only the part to be filled is advised for
// large pages: the room stays untouched address space.
template <class T>
void ReserveLarge(std::vector<T>& v, size_t n) {
    v.reserve(CapacityWithRoom<T>(n));
    AdviseHugePages(v.data(), n * sizeof(T));
}

// An array left uninitialised, for per-corner values that a pass writes before any read:
// at a million faces, zero-filling the scratch arrays would cost as much as using them.
template <class T>
class Scratch {
  public:
    void Reset(size_t n) {
        data_ = n > 0 ? std::make_unique_for_overwrite<T[]>(n) : nullptr;
        size_ = n;
        AdviseHugePages(data_.get(), n * sizeof(T));
    }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    size_t size() const { return size_; }

  private:
    std::unique_ptr<T[]> data_;
    size_t size_ = 0;
};

struct Topology {
    std::vector<MNEdge> edges;
    Scratch<int> edgeOfHalf;
    Scratch<int> faceStart;  // numf + 1 entries; a dead face has no corners
    std::vector<IntList> vedg, vfac;
};

// The fault of a corner list (range, dead vertices, repeats), or an empty string. `verts`
// is null when every vertex is known to be live.
std::string CornerFault(const int* vtx, int d, int numv, const std::vector<MNVert>* verts) {
    for (int k = 0; k < d; ++k) {
        int vv = vtx[k];
        if (vv < 0 || vv >= numv)
            return "corner " + to_string(k) + " is vertex " + to_string(vv) + ", out of range (" +
                   to_string(numv) + " vertices)";
        if (verts && (*verts)[size_t(vv)].GetFlag(MN_DEAD))
            return "uses dead vertex " + to_string(vv);
    }
    if (d <= 16) {
        for (int k = 0; k < d; ++k)
            for (int j = k + 1; j < d; ++j)
                if (vtx[k] == vtx[j]) return "uses vertex " + to_string(vtx[k]) + " twice";
    } else {
        std::vector<int> sorted(vtx, vtx + d);
        std::sort(sorted.begin(), sorted.end());
        auto dup = std::adjacent_find(sorted.begin(), sorted.end());
        if (dup != sorted.end()) return "uses vertex " + to_string(*dup) + " twice";
    }
    return {};
}

class TopologyBuilder {
  public:
    TopologyBuilder(int numv, const std::vector<MNVert>& verts, const std::vector<MNFace>& faces,
                    const std::vector<MNEdge>& oldEdges)
        : numv_(numv), verts_(verts), faces_(faces), oldEdges_(oldEdges) {}

    // Derives the topology. `flatCorners`, when given, lists the corners of every face one
    // face after another, all faces being live, and out.faceStart already holds where each
    // face starts in it (Build passes its input's list).
    void Run(Topology& out, const int* flatCorners = nullptr) {
        if (flatCorners) {
            faceStart_ = out.faceStart.data();
            numHalves_ = faceStart_[faces_.size()];
            corner_ = flatCorners;
        } else {
            ComputeFaceStarts(out.faceStart);
        }
        parallel_ = RunsInParallel(int(faces_.size()));
        FindUniformDegree();
        CheckAndCountCorners();
        FillBuckets();
        FindTwins();
        NumberEdges(out);
        BuildVertexLists(out);
    }

  private:
    struct Out {
        int to;  // target vertex
        int h;   // half-edge
    };
    static constexpr int kSortedBucket = 32;    // buckets this large are sorted by target
    static constexpr int kFaceBlock = 1 << 12;  // faces per block when numbering new edges

    int Deg(int f) const { return faceStart_[f + 1] - faceStart_[f]; }
    int FaceOf(int h) const {
        if (uniform_ > 0) return int((std::uint64_t(h) * divMagic_) >> divShift_);  // h / uniform_
        return halfFace_[size_t(h)];
    }
    int FaceStart(int f) const { return uniform_ > 0 ? f * uniform_ : faceStart_[f]; }
    int NextHalf(int h, int f) const { return h + 1 == FaceStart(f + 1) ? FaceStart(f) : h + 1; }
    int PrevHalf(int h) const {
        const int f = FaceOf(h);
        return h == FaceStart(f) ? FaceStart(f + 1) - 1 : h - 1;
    }
    bool BucketSorted(int vv) const {
        return outStart_[size_t(vv) + 1] - outStart_[size_t(vv)] >= kSortedBucket;
    }
    void Count(int& x) const {
        if (parallel_)
            std::atomic_ref<int>(x).fetch_add(1, std::memory_order_relaxed);
        else
            ++x;
    }
    int Claim(int& x) const {
        return parallel_ ? std::atomic_ref<int>(x).fetch_add(1, std::memory_order_relaxed) : x++;
    }
    // The passes: on the calling thread alone unless parallel_, which the plain counters of
    // Count and Claim rely on.
    template <class Body>
    void ForRange(int n, Body body) const {
        if (parallel_)
            ParallelFor(n, body);
        else
            body(0, n);
    }
    template <class Body>
    void ForBlocks(int n, Body body) const {
        if (parallel_)
            ParallelBlocks(n, numHalves_, body);
        else
            for (int b = 0; b < n; ++b) body(b);
    }

    // ---- corners
    // The fault of one face, or an empty string.
    std::string FaceFault(int f) const {
        const MNFace& face = faces_[size_t(f)];
        const int d = face.deg;
        if (d < 3) return "has " + to_string(d) + " corners; a face needs at least 3";
        if (face.vtx.size() != d)
            return "corner list has " + to_string(face.vtx.size()) + " entries for degree " +
                   to_string(d);
        return CornerFault(face.vtx.data(), d, numv_, &verts_);
    }

    void ComputeFaceStarts(Scratch<int>& faceStart) {
        const int nf = int(faces_.size());
        faceStart.Reset(size_t(nf) + 1);
        long long c = 0;
        for (int f = 0; f < nf; ++f) {
            faceStart[size_t(f)] = int(c);
            const MNFace& face = faces_[size_t(f)];
            if (!face.GetFlag(MN_DEAD)) c += std::max(face.deg, 0);
            if (c > std::numeric_limits<int>::max()) Fail(f, "too many corners in the mesh");
        }
        faceStart[size_t(nf)] = int(c);
        faceStart_ = faceStart.data();
        numHalves_ = int(c);
    }

    // When every face has the same degree d, the face of corner h is h / d, computed as a
    // multiplication: with l = ceil(log2 d) and m = ceil(2^(32+l) / d), h / d equals
    // (h * m) >> (32 + l) for every h below 2^32.
    void FindUniformDegree() {
        const int nf = int(faces_.size());
        if (nf == 0) return;
        const int d = Deg(0);
        if (d <= 0 || (long long)d * nf != numHalves_) return;
        LowestIndex other;
        ForRange(nf, [&](int b, int e) {
            for (int f = b; f < e; ++f)
                if (Deg(f) != d) {
                    other.Offer(f);
                    return;
                }
        });
        if (other.Any()) return;
        const int l = std::bit_width(unsigned(d - 1));
        divShift_ = 32 + l;
        divMagic_ = ((std::uint64_t(1) << divShift_) + std::uint64_t(d) - 1) / std::uint64_t(d);
        uniform_ = d;
    }

    // Validates every live face and counts the half-edges leaving each vertex (into
    // outStart_[v + 2], see FillBuckets); without a flat corner list, copies the faces'
    // corners into one.
    void CheckAndCountCorners() {
        const int nf = int(faces_.size());
        const bool copy = corner_ == nullptr;
        if (copy) flat_.Reset(size_t(numHalves_));
        if (uniform_ == 0) halfFace_.Reset(size_t(numHalves_));
        outStart_.assign(size_t(numv_) + 2, 0);
        int* counts = outStart_.data() + 2;
        LowestIndex bad;
        ForRange(nf, [&](int b, int e) {
            for (int f = b; f < e; ++f) {
                if (copy && faces_[size_t(f)].GetFlag(MN_DEAD)) continue;
                const int s = faceStart_[f], d = Deg(f);
                const int* vtx;
                if (copy) {
                    if (!FaceFault(f).empty()) {
                        bad.Offer(f);
                        return;
                    }
                    vtx = faces_[size_t(f)].vtx.data();
                    std::copy(vtx, vtx + d, flat_.data() + s);
                } else {
                    vtx = corner_ + s;  // Build's faces: all their vertices are new and live
                    if (!CornerFault(vtx, d, numv_, nullptr).empty()) {
                        bad.Offer(f);
                        return;
                    }
                }
                for (int k = 0; k < d; ++k) {
                    if (uniform_ == 0) halfFace_[size_t(s + k)] = f;
                    Count(counts[vtx[k]]);
                }
            }
        });
        if (bad.Any()) Fail(bad.Get(), FaceFault(bad.Get()));
        if (copy) corner_ = flat_.data();
    }

    // Counting sort of the half-edges by the vertex they leave. With the count of vertex v in
    // outStart_[v + 2], the prefix sums put the start of v's bucket in outStart_[v + 1];
    // filling advances that to the end of v's bucket, the start of v + 1's, which leaves
    // outStart_[v] = start of v's bucket for every v.
    void FillBuckets() {
        const int nf = int(faces_.size());
        for (int vv = 0; vv < numv_; ++vv) outStart_[size_t(vv) + 2] += outStart_[size_t(vv) + 1];
        out_.Reset(size_t(numHalves_));
        int* cursor = outStart_.data() + 1;
        ForRange(nf, [&](int b, int e) {
            for (int f = b; f < e; ++f) {
                const int s = faceStart_[f], d = Deg(f);
                const int* vtx = corner_ + s;
                for (int k = 0; k < d; ++k)
                    out_[size_t(Claim(cursor[vtx[k]]))] = {vtx[k + 1 == d ? 0 : k + 1], s + k};
            }
        });
        // Threads filled the buckets in any order: sort each, so that the result is fixed.
        // Small buckets by half-edge (ascending faces), large ones by target and half-edge.
        // A bucket with two half-edges to one target is a fault (two faces along one edge in
        // one direction, or an edge of three faces); its lowest such half-edge is offered.
        ForRange(numv_, [&](int b, int e) {
            for (int vv = b; vv < e; ++vv) {
                Out* first = out_.data() + outStart_[size_t(vv)];
                Out* last = out_.data() + outStart_[size_t(vv) + 1];
                if (BucketSorted(vv)) {
                    std::sort(first, last, [](const Out& x, const Out& y) {
                        return x.to != y.to ? x.to < y.to : x.h < y.h;
                    });
                    for (Out* i = first + 1; i < last; ++i)
                        if (i->to == (i - 1)->to) badTwin_.Offer((i - 1)->h);  // the group's lowest
                } else {
                    if (parallel_)
                        for (Out* i = first + 1; i < last; ++i)
                            for (Out* j = i; j > first && j->h < (j - 1)->h; --j)
                                std::swap(*j, *(j - 1));
                    for (Out* i = first; i < last; ++i)
                        for (Out* j = i + 1; j < last; ++j)
                            if (j->to == i->to) badTwin_.Offer(i->h);  // i->h < j->h: ascending
                }
            }
        });
    }

    // Half-edges leaving `from` towards `to`: their count, the first and the last.
    struct Match {
        int count = 0, first = -1, last = -1;
    };
    Match Halves(int from, int to) const {
        Match m;
        const Out* b = out_.data() + outStart_[size_t(from)];
        const Out* e = out_.data() + outStart_[size_t(from) + 1];
        auto take = [&](const Out& o) {
            if (m.count++ == 0) m.first = o.h;
            m.last = o.h;  // entries with one target are in ascending half-edge order
        };
        if (e - b >= kSortedBucket) {
            for (const Out *o =
                     std::lower_bound(b, e, to, [](const Out&x, int t) { return x.to < t; });
                 o < e && o->to == to; ++o)
                take(*o);
        } else {
            for (const Out* o = b; o < e; ++o)
                if (o->to == to) take(*o);
        }
        return m;
    }

    // The fault of the edge of half-edge h (a -> b), or an empty string.
    std::string EdgeFault(int h, int* face) const {
        const int f = FaceOf(h);
        const int a = corner_[h], b = corner_[NextHalf(h, f)];
        Match same = Halves(a, b), rev = Halves(b, a);
        if (same.count + rev.count > 2) {
            *face = std::max(FaceOf(same.last), rev.count > 0 ? FaceOf(rev.last) : -1);
            return "edge " + to_string(a) + "-" + to_string(b) + " is used by " +
                   to_string(same.count + rev.count) + " faces; an edge joins at most two faces";
        }
        if (same.count > 1) {
            const int first = FaceOf(same.first);
            *face = FaceOf(same.last);
            return "runs along edge " + to_string(a) + "->" + to_string(b) +
                   " in the same direction as face " + to_string(first) +
                   " (inconsistent winding or a duplicate face)";
        }
        return {};
    }

    // A half-edge starts an edge when its twin comes later or is missing.
    static bool StartsEdge(int h, int twin) { return twin < 0 || twin > h; }

    // Finds every twin and counts the edges starting in each block of faces. A half-edge is
    // faulty when two half-edges run along its edge in one direction, either its own
    // (found while sorting the buckets) or the reverse one (found here).
    void FindTwins() {
        twin_.Reset(size_t(numHalves_));  // every entry is written below
        const int nf = int(faces_.size());
        numBlocks_ = (nf + kFaceBlock - 1) / kFaceBlock;
        blockStart_.assign(size_t(numBlocks_) + 1, 0);
        ForBlocks(numBlocks_, [&](int blk) {
            int starts = 0;
            for (int f = blk * kFaceBlock, fe = std::min(nf, f + kFaceBlock); f < fe; ++f) {
                const int s = faceStart_[f], d = Deg(f);
                const int* vtx = corner_ + s;
                for (int k = 0; k < d; ++k) {
                    const Match rev = Halves(vtx[k + 1 == d ? 0 : k + 1], vtx[k]);
                    if (rev.count > 1) {
                        badTwin_.Offer(s + k);
                        return;
                    }
                    twin_[size_t(s + k)] = rev.first;
                    starts += StartsEdge(s + k, rev.first);
                }
            }
            blockStart_[size_t(blk) + 1] = starts;
        });
        if (badTwin_.Any()) {
            int face = -1;
            std::string what = EdgeFault(badTwin_.Get(), &face);
            Fail(face, what);
        }
    }

    // ---- edges
    // Existing live edges, bucketed by their lower vertex, so that they keep their numbers.
    void IndexOldEdges() {
        const int ne = int(oldEdges_.size());
        oldStart_.assign(size_t(numv_) + 1, 0);
        auto valid = [&](const MNEdge& ed) {
            return !ed.GetFlag(MN_DEAD) && ed.v1 >= 0 && ed.v1 < numv_ && ed.v2 >= 0 &&
                   ed.v2 < numv_ && ed.v1 != ed.v2;
        };
        for (int i = 0; i < ne; ++i)
            if (valid(oldEdges_[size_t(i)]))
                ++oldStart_[size_t(std::min(oldEdges_[size_t(i)].v1, oldEdges_[size_t(i)].v2)) + 1];
        for (int vv = 0; vv < numv_; ++vv) oldStart_[size_t(vv) + 1] += oldStart_[size_t(vv)];
        oldList_.resize(size_t(oldStart_[size_t(numv_)]));
        std::vector<int> fill(oldStart_.begin(), oldStart_.end() - 1);
        for (int i = 0; i < ne; ++i)
            if (valid(oldEdges_[size_t(i)]))
                oldList_[size_t(
                    fill[size_t(std::min(oldEdges_[size_t(i)].v1, oldEdges_[size_t(i)].v2))]++)] =
                    i;
        claimed_.assign(size_t(ne), 0);
    }

    int FindOldEdge(int a, int b) {
        const int lo = std::min(a, b), hi = std::max(a, b);
        for (int k = oldStart_[size_t(lo)]; k < oldStart_[size_t(lo) + 1]; ++k) {
            const int i = oldList_[size_t(k)];
            const MNEdge& ed = oldEdges_[size_t(i)];
            if (std::max(ed.v1, ed.v2) == hi && !claimed_[size_t(i)]) {
                claimed_[size_t(i)] = 1;
                return i;
            }
        }
        return -1;
    }

    // The edge whose half-edge in f1 is h (in face f).
    void SetEdge(MNEdge& ed, int h, int f) const {
        ed.v1 = corner_[h];
        ed.v2 = corner_[NextHalf(h, f)];
        ed.f1 = f;
        const int t = twin_[size_t(h)];
        ed.f2 = t >= 0 ? FaceOf(t) : -1;
    }

    void NumberEdges(Topology& out) {
        out.edgeOfHalf.Reset(size_t(numHalves_));  // every half-edge gets its edge below
        if (oldEdges_.empty())
            NumberNewEdges(out);
        else
            NumberKeepingOldEdges(out);
    }

    // New edges only: edge numbers are a prefix count of the half-edges starting an edge,
    // block by block, so the numbering matches a sequential walk.
    void NumberNewEdges(Topology& out) {
        for (int blk = 0; blk < numBlocks_; ++blk)
            blockStart_[size_t(blk) + 1] += blockStart_[size_t(blk)];
        const int ne = blockStart_[size_t(numBlocks_)];
        ReserveLarge(out.edges, size_t(ne));
        out.edges.resize(size_t(ne));
        int* edgeOf = out.edgeOfHalf.data();
        const int nf = int(faces_.size());
        ForBlocks(numBlocks_, [&](int blk) {
            int idx = blockStart_[size_t(blk)];
            for (int f = blk * kFaceBlock, fe = std::min(nf, f + kFaceBlock); f < fe; ++f)
                for (int h = faceStart_[f], he = faceStart_[f + 1]; h < he; ++h) {
                    const int t = twin_[size_t(h)];
                    if (!StartsEdge(h, t)) continue;
                    edgeOf[h] = idx;
                    if (t >= 0) edgeOf[t] = idx;
                    SetEdge(out.edges[size_t(idx)], h, f);
                    ++idx;
                }
        });
    }

    // Existing edges keep their numbers and flags: one walk in face order.
    void NumberKeepingOldEdges(Topology& out) {
        const int oldCount = int(oldEdges_.size());
        int* edgeOf = out.edgeOfHalf.data();
        IndexOldEdges();
        std::vector<int> firstHalf(size_t(oldCount), -1);  // per edge: its half-edge in f1
        firstHalf.reserve(size_t(oldCount) + size_t(numHalves_) / 2 + 16);
        const int nf = int(faces_.size());
        for (int f = 0; f < nf; ++f) {
            const int s = faceStart_[f], d = Deg(f);
            const int* vtx = corner_ + s;
            for (int h = s; h < s + d; ++h) {
                const int t = twin_[size_t(h)];
                if (!StartsEdge(h, t)) continue;
                const int k = h - s;
                int idx = FindOldEdge(vtx[k], vtx[k + 1 == d ? 0 : k + 1]);
                if (idx < 0) {
                    idx = int(firstHalf.size());
                    firstHalf.push_back(h);
                } else {
                    firstHalf[size_t(idx)] = h;
                }
                edgeOf[h] = idx;
                if (t >= 0) edgeOf[t] = idx;
            }
        }
        const int ne = int(firstHalf.size());
        ReserveLarge(out.edges, size_t(ne));
        out.edges.resize(size_t(ne));
        ForRange(ne, [&](int b, int e) {
            for (int i = b; i < e; ++i) {
                MNEdge& ed = out.edges[size_t(i)];
                if (i < oldCount) ed.flags = oldEdges_[size_t(i)].flags;
                const int h = firstHalf[size_t(i)];
                if (h < 0) {  // an old edge that no face uses any more
                    ed.v1 = oldEdges_[size_t(i)].v1;
                    ed.v2 = oldEdges_[size_t(i)].v2;
                    ed.f1 = ed.f2 = -1;
                    ed.SetFlag(MN_DEAD);
                    continue;
                }
                ed.ClearFlag(MN_DEAD);
                SetEdge(ed, h, FaceOf(h));
            }
        });
    }

    // ---- vertex lists
    // Fans around each vertex, counter-clockwise: from a corner, vedg gets the edge leaving
    // the vertex in that face, and the next face is the one across the edge entering it.
    void BuildVertexLists(Topology& out) {
        ReserveLarge(out.vedg, size_t(numv_));
        ReserveLarge(out.vfac, size_t(numv_));
        out.vedg.resize(size_t(numv_));
        out.vfac.resize(size_t(numv_));
        const int* edgeOf = out.edgeOfHalf.data();
        // Each corner belongs to one vertex, so vertices can be handled on any thread.
        ForRange(numv_, [&](int b, int e) {
            std::vector<int> corners, fanE, fanF;
            std::vector<char> visited;  // per entry of `corners`
            // Position of corner c of the vertex in `corners` (ascending); there always is one.
            auto indexOf = [&](int c) {
                if (corners.size() < size_t(kSortedBucket)) {
                    size_t i = 0;
                    while (i + 1 < corners.size() && corners[i] != c) ++i;
                    return i;
                }
                return size_t(std::lower_bound(corners.begin(), corners.end(), c) -
                              corners.begin());
            };
            auto walk = [&](size_t startAt) {
                const int start = corners[startAt];
                int c = start;
                size_t at = startAt;
                while (true) {
                    visited[at] = 1;
                    fanE.push_back(edgeOf[c]);
                    fanF.push_back(FaceOf(c));
                    const int p = PrevHalf(c);
                    const int next = twin_[size_t(p)];  // leaves the vertex too: one of `corners`
                    if (next < 0) {  // open fan: it ends with the border edge entering the vertex
                        fanE.push_back(edgeOf[p]);
                        return;
                    }
                    if (next == start) return;
                    at = indexOf(next);
                    if (visited[at]) return;
                    c = next;
                }
            };
            for (int vv = b; vv < e; ++vv) {
                const int ob = outStart_[size_t(vv)], oe = outStart_[size_t(vv) + 1];
                if (ob == oe) continue;
                corners.clear();
                for (int i = ob; i < oe; ++i) corners.push_back(out_[size_t(i)].h);
                if (BucketSorted(vv))
                    std::sort(corners.begin(), corners.end());  // else already ascending
                visited.assign(corners.size(), 0);
                fanE.clear();
                fanF.clear();
                for (size_t i = 0; i < corners.size(); ++i)
                    if (twin_[size_t(corners[i])] < 0 && !visited[i]) walk(i);
                for (size_t i = 0; i < corners.size(); ++i)
                    if (!visited[i]) walk(i);
                out.vedg[size_t(vv)].assign(fanE.data(), int(fanE.size()));
                out.vfac[size_t(vv)].assign(fanF.data(), int(fanF.size()));
            }
        });
    }

    const int numv_;
    const std::vector<MNVert>& verts_;
    const std::vector<MNFace>& faces_;
    const std::vector<MNEdge>& oldEdges_;
    const int* faceStart_ = nullptr;
    const int* corner_ = nullptr;  // vertex of each corner
    int numHalves_ = 0;
    int uniform_ = 0;  // the degree of every face when all have one, else 0
    std::uint64_t divMagic_ = 0;
    int divShift_ = 0;
    bool parallel_ = false;
    Scratch<int> flat_, halfFace_, twin_;
    std::vector<int> outStart_;
    Scratch<Out> out_;
    LowestIndex badTwin_;
    int numBlocks_ = 0;
    std::vector<int> blockStart_;
    std::vector<int> oldStart_, oldList_;
    std::vector<char> claimed_;
};

// Moves a derived topology into the mesh arrays.
void Install(Topology& t, std::vector<MNFace>& faces, std::vector<MNEdge>& edges,
             std::vector<IntList>& vedg, std::vector<IntList>& vfac) {
    ParallelFor(int(faces.size()), [&](int b, int e) {
        for (int f = b; f < e; ++f) {
            MNFace& face = faces[size_t(f)];
            const int s = t.faceStart[size_t(f)], d = t.faceStart[size_t(f) + 1] - s;
            if (d == 0) {  // dead face: no edges
                for (int& ed : face.edg) ed = -1;
                continue;
            }
            face.edg.assign(t.edgeOfHalf.data() + s, d);
        }
    });
    edges = std::move(t.edges);
    vedg = std::move(t.vedg);
    vfac = std::move(t.vfac);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

std::uint64_t NewMeshRevision() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void MNMesh::Build(const MNMeshInput& in) {
    const int nv = int(in.verts.size());
    const int nf = int(in.faceDegrees.size());
    long long corners = 0;
    for (int f = 0; f < nf; ++f) {
        if (in.faceDegrees[size_t(f)] < 3)
            Fail(f, "has " + to_string(in.faceDegrees[size_t(f)]) +
                        " corners; a face needs at least 3");
        corners += in.faceDegrees[size_t(f)];
    }
    if (size_t(corners) != in.corners.size())
        throw MeshBuildError(-1, "corner list has " + to_string(in.corners.size()) +
                                     " entries but the face degrees add up to " +
                                     to_string(corners));
    if (!in.smGroups.empty() && int(in.smGroups.size()) != nf)
        throw MeshBuildError(-1, "smoothing groups given for " + to_string(in.smGroups.size()) +
                                     " faces of " + to_string(nf));
    // Where each face starts in in.corners; corner numbers are ints.
    Topology t;
    t.faceStart.Reset(size_t(nf) + 1);
    int* start = t.faceStart.data();
    start[0] = 0;
    for (int f = 0; f < nf; ++f) {
        if (start[f] > std::numeric_limits<int>::max() - in.faceDegrees[size_t(f)])
            Fail(f, "too many corners in the mesh");
        start[f + 1] = start[f] + in.faceDegrees[size_t(f)];
    }

    MNMesh m;
    m.numv = nv;
    ReserveLarge(m.v, size_t(nv));
    m.v.resize(size_t(nv));
    ParallelFor(nv, [&](int b, int e) {
        for (int i = b; i < e; ++i) m.v[size_t(i)].p = in.verts[size_t(i)];
    });
    m.numf = nf;
    ReserveLarge(m.f, size_t(nf));
    m.f.resize(size_t(nf));
    ParallelFor(nf, [&](int b, int e) {
        for (int f = b; f < e; ++f) {
            MNFace& face = m.f[size_t(f)];
            face.deg = in.faceDegrees[size_t(f)];
            face.vtx.assign(in.corners.data() + start[f], face.deg);
            face.smGroup = in.smGroups.empty() ? 0 : in.smGroups[size_t(f)];
        }
    });

    for (const MNMapInput& mi : in.maps) {
        if (mi.channel < -NUM_HIDDENMAPS || mi.channel > 99)
            throw MeshBuildError(
                -1, "map channel " + to_string(mi.channel) + " is out of range (-2..99)");
        if (m.M(mi.channel))
            throw MeshBuildError(-1, "map channel " + to_string(mi.channel) + " is given twice");
        if (mi.corners.size() != in.corners.size())
            throw MeshBuildError(-1, "map channel " + to_string(mi.channel) + " has " +
                                         to_string(mi.corners.size()) + " corners for " +
                                         to_string(in.corners.size()) + " face corners");
        const int nmv = int(mi.verts.size());
        auto cornerFault = [&](int f) {
            for (int k = 0; k < in.faceDegrees[size_t(f)]; ++k) {
                int tv = mi.corners[size_t(start[f] + k)];
                if (tv < 0 || tv >= nmv) return k;
            }
            return -1;
        };
        if (mi.channel >= m.MNum()) m.SetMapNum(mi.channel + 1);
        MNMap& map = m.maps_[size_t(mi.channel + NUM_HIDDENMAPS)];
        map.ClearFlag(MN_DEAD);
        ReserveLarge(map.v, mi.verts.size());
        map.v.assign(mi.verts.begin(), mi.verts.end());
        map.numv = nmv;
        ReserveLarge(map.f, size_t(nf));
        map.f.resize(size_t(nf));
        map.numf = nf;
        // Checked while the map faces are filled in: on a fault the new mesh is dropped.
        LowestIndex bad;
        ParallelFor(nf, [&](int b, int e) {
            for (int f = b; f < e; ++f) {
                if (cornerFault(f) >= 0) {
                    bad.Offer(f);
                    return;
                }
                map.f[size_t(f)].MakePoly(in.faceDegrees[size_t(f)], mi.corners.data() + start[f]);
            }
        });
        if (bad.Any()) {
            const int f = bad.Get(), k = cornerFault(f);
            Fail(f, "map channel " + to_string(mi.channel) + " corner " + to_string(k) +
                        " is map vertex " + to_string(mi.corners[size_t(start[f] + k)]) +
                        ", out of range (" + to_string(nmv) + " map vertices)");
        }
    }

    TopologyBuilder(nv, m.v, m.f, {}).Run(t, in.corners.data());
    Install(t, m.f, m.e, m.vedg, m.vfac);
    m.nume = int(m.e.size());
    *this = std::move(m);
}

MNMesh MNMesh::FromPolygons(const std::vector<Point3>& verts,
                            const std::vector<std::vector<int>>& faces) {
    MNMeshInput in;
    in.verts = verts;
    for (const auto& face : faces) in.AddFace(std::span<const int>(face.data(), face.size()));
    return FromInput(in);
}

void MNMesh::Clear() {
    *this = MNMesh();
}

void MNMesh::FillInMesh() {
    if (int(v.size()) != numv || int(f.size()) != numf || int(e.size()) != nume)
        throw MeshBuildError(-1, "element counts do not match the arrays");
    Topology t;
    TopologyBuilder(numv, v, f, e).Run(t);
    Install(t, f, e, vedg, vfac);
    nume = int(e.size());
    ForgetSelection(MNM_SL_EDGE);
    BumpRevision();
}

void MNMesh::CollapseDeadStructs() {
    // Everything is computed into new arrays first, so that an invalid face list (which
    // throws) leaves the mesh as it was.
    auto faceDies = [&](const MNFace& face) {
        if (face.GetFlag(MN_DEAD)) return true;
        for (int vv : face.vtx)  // faces using a dead or missing vertex go too
            if (vv < 0 || vv >= numv || v[size_t(vv)].GetFlag(MN_DEAD)) return true;
        return false;
    };
    std::vector<int> vmap(size_t(numv), -1);
    std::vector<MNVert> nvts;
    for (int i = 0; i < numv; ++i)
        if (!v[size_t(i)].GetFlag(MN_DEAD)) {
            vmap[size_t(i)] = int(nvts.size());
            nvts.push_back(v[size_t(i)]);
        }
    std::vector<int> fkeep;
    fkeep.reserve(size_t(numf));
    for (int i = 0; i < numf; ++i)
        if (!faceDies(f[size_t(i)])) fkeep.push_back(i);
    std::vector<MNFace> nfcs;
    nfcs.reserve(fkeep.size());
    for (int i : fkeep) {
        nfcs.push_back(f[size_t(i)]);
        for (int& vv : nfcs.back().vtx) vv = vmap[size_t(vv)];
    }
    // Live edges whose ends survive keep their order and flags; the rebuild reuses them.
    std::vector<MNEdge> neds;
    neds.reserve(size_t(nume));
    for (const MNEdge& ed : e) {
        if (ed.GetFlag(MN_DEAD) || ed.v1 < 0 || ed.v1 >= numv || ed.v2 < 0 || ed.v2 >= numv)
            continue;
        if (vmap[size_t(ed.v1)] < 0 || vmap[size_t(ed.v2)] < 0) continue;
        MNEdge ne = ed;
        ne.v1 = vmap[size_t(ed.v1)];
        ne.v2 = vmap[size_t(ed.v2)];
        neds.push_back(ne);
    }

    Topology t;
    TopologyBuilder(int(nvts.size()), nvts, nfcs, neds).Run(t);
    std::vector<IntList> nvedg, nvfac;
    Install(t, nfcs, neds, nvedg, nvfac);

    // Drop edges that no face uses any more and renumber the references to the others.
    std::vector<int> emap(neds.size(), -1);
    int ne = 0;
    for (size_t i = 0; i < neds.size(); ++i)
        if (!neds[i].GetFlag(MN_DEAD)) emap[i] = ne++;
    if (ne != int(neds.size())) {
        std::vector<MNEdge> kept;
        kept.reserve(size_t(ne));
        for (size_t i = 0; i < neds.size(); ++i)
            if (emap[i] >= 0) kept.push_back(neds[i]);
        neds = std::move(kept);
        for (MNFace& face : nfcs)
            for (int& ed : face.edg) ed = emap[size_t(ed)];
        for (IntList& list : nvedg)
            for (int& ed : list) ed = emap[size_t(ed)];
    }

    for (MNMap& map : maps_) {
        if (map.GetFlag(MN_DEAD)) continue;
        std::vector<MNMapFace> mf;
        mf.reserve(fkeep.size());
        for (int i : fkeep) mf.push_back(i < map.numf ? std::move(map.f[size_t(i)]) : MNMapFace());
        map.f = std::move(mf);
        map.numf = int(map.f.size());
    }
    v = std::move(nvts);
    f = std::move(nfcs);
    e = std::move(neds);
    vedg = std::move(nvedg);
    vfac = std::move(nvfac);
    numv = int(v.size());
    numf = int(f.size());
    nume = int(e.size());
    ForgetSelection();
    BumpRevision();
}

int MNMesh::NewVert(const Point3& p) {
    BumpRevision();
    const bool kept = Kept(MNM_SL_VERTEX);
    v.emplace_back(p);
    vedg.emplace_back();
    vfac.emplace_back();
    ++numv;
    if (kept) kept_[MNM_SL_VERTEX - 1].bits.SetSize(numv, 1);  // the new vertex is not selected
    return numv - 1;
}

int MNMesh::NewFace(std::span<const int> corners, DWORD smGroup) {
    MNFace face;
    face.deg = int(corners.size());
    face.vtx.assign(corners.data(), int(corners.size()));
    face.edg.resize(face.deg);
    for (int& ed : face.edg) ed = -1;
    face.smGroup = smGroup;
    BumpRevision();
    const bool kept = Kept(MNM_SL_FACE);
    f.push_back(std::move(face));
    for (MNMap& map : maps_) {
        if (map.GetFlag(MN_DEAD)) continue;
        MNMapFace mf(int(corners.size()));
        for (int& t : mf.tv) t = map.NewVert(Point3());
        map.f.push_back(std::move(mf));
        map.numf = int(map.f.size());
    }
    ++numf;
    if (kept) kept_[MNM_SL_FACE - 1].bits.SetSize(numf, 1);  // the new face is not selected
    return numf - 1;
}
