// MNMesh and its elements: element helpers, flags and selection, loops and rings, queries,
// map channels and memory. Building a mesh from corner lists is in poly_mesh_build.cpp.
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
#include <mutex>
#include <numeric>
#include <string>
#include <utility>

using std::to_string;

// ---------------------------------------------------------------------------------------
// Elements

void MNFace::SetDeg(int d) {
    if (d < 0) throw std::invalid_argument("MNFace::SetDeg: negative degree " + to_string(d));
    int old = vtx.size();
    vtx.resize(d);
    edg.resize(d);
    for (int k = old; k < d; ++k) vtx[k] = edg[k] = -1;
    deg = d;
}

void MNFace::GetTriangles(Tab<int>& tri) const {
    tri.SetCount(deg >= 3 ? 3 * (deg - 2) : 0);
    for (int k = 1; k + 1 < deg; ++k) {
        tri[3 * (k - 1)] = 0;
        tri[3 * (k - 1) + 1] = k;
        tri[3 * (k - 1) + 2] = k + 1;
    }
}

void MNMapFace::SetSize(int d) {
    if (d < 0) throw std::invalid_argument("MNMapFace::SetSize: negative degree " + to_string(d));
    tv.resize(d);
    deg = d;
}

void MNMapFace::MakePoly(int d, const int* corners) {
    SetSize(d);
    for (int k = 0; k < d; ++k) tv[k] = corners[k];
}

int MNMap::NewVert(const Point3& p) {
    v.push_back(p);
    return numv++;
}
void MNMap::setNumVerts(int n) {
    v.resize(size_t(std::max(n, 0)));
    numv = int(v.size());
}
void MNMap::setNumFaces(int n) {
    f.resize(size_t(std::max(n, 0)));
    numf = int(f.size());
}
void MNMap::Clear() {
    v.clear();
    f.clear();
    numv = numf = 0;
}

void MNMeshInput::AddFace(std::initializer_list<int> vv, DWORD smGroup) {
    AddFace(std::span<const int>(vv.begin(), vv.size()), smGroup);
}
void MNMeshInput::AddFace(std::span<const int> vv, DWORD smGroup) {
    if (smGroup != 0 && smGroups.size() < faceDegrees.size())
        smGroups.resize(faceDegrees.size(), 0);
    faceDegrees.push_back(int(vv.size()));
    corners.insert(corners.end(), vv.begin(), vv.end());
    if (!smGroups.empty() || smGroup != 0) smGroups.push_back(smGroup);
}

// ---------------------------------------------------------------------------------------
// Flags and selection

std::atomic<std::uint64_t> selectionFlagState{2};  // stamp 1, nothing pending

std::uint64_t SelectionFlagEpoch() {
    std::uint64_t state = selectionFlagState.load(std::memory_order_acquire);
    // Clearing the mark and moving the stamp on are one step, so that one noted write moves
    // the stamp once, however many readers see it at the same time.
    while ((state & 1) != 0)
        if (selectionFlagState.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
            state += 1;
    return state >> 1;
}

namespace {

// Rebuilding a stale kept set from a const read is serialised, so that parallel readers of
// one mesh never build the same set at once.
std::mutex keptSelectionRebuild;

template <class Elem>
bool ByFlag(const std::vector<Elem>& elems, int n, BitArray& set, DWORD flags, DWORD mask) {
    if (mask == 0) mask = flags;
    set.SetSize(n);
    bool any = false;
    for (int i = 0; i < n; ++i)
        if ((elems[size_t(i)].flags & mask) == flags) {
            set.Set(i);
            any = true;
        }
    return any;
}

bool AsksForSelection(DWORD flags, DWORD mask) {
    return flags == MN_SEL && (mask == 0 || mask == MN_SEL);
}

// The flags are written as raw words here: these are the mesh's own selection writes, which
// keep the kept sets in step instead of marking them stale.
template <class Elem>
void FlipSelected(std::vector<Elem>& elems, int i) {
    elems[size_t(i)].flags ^= MN_SEL;
}

// The flags of the elements that a word's worth of changes will flip are fetched this many
// words ahead: a large change flips flags all over an array far larger than the caches, and
// each flip would otherwise wait for its element in turn. Words with few changes are left to
// the processor: fetching their scattered elements ahead made no difference but its cost.
constexpr int kFlipAhead = 8;
constexpr int kDenseFlips = 8;

// Fetches the elements of word w whose bits are set in `diff` for writing, when there are
// many of them.
template <class Elem>
void PrefetchFlips(std::vector<Elem>& elems, int w, BitArray::Word diff) {
    // At least kDenseFlips bits: clearing the lowest kDenseFlips - 1 leaves some.
    BitArray::Word rest = diff;
    for (int k = 1; k < kDenseFlips; ++k) rest &= rest - 1;
    if (rest == 0) return;
    Elem* first = elems.data() + size_t(w) * BitArray::kWordBits;
    while (diff != 0) {
        __builtin_prefetch(first + std::countr_zero(diff), 1);
        diff &= diff - 1;
    }
}

// A change of at least this many words of flags is flipped in parallel, a run of words per
// task: on a mesh larger than the caches one thread cannot keep enough of the elements coming.
constexpr int kParallelFlipWords = 512;
constexpr int kFlipRunWords = 256;

// The wanted selection, word by word, cut to `n` bits (missing words count as clear).
struct TargetWords {
    const BitArray::Word* want;
    int given, words, tail;
    TargetWords(const BitArray& set, int n)
        : want(set.Words()),
          given(set.NumWords()),
          words(BitArray::WordsFor(n)),
          tail(n % BitArray::kWordBits) {}
    BitArray::Word operator[](int w) const {
        BitArray::Word target = w < given ? want[w] : 0;
        if (w == words - 1 && tail != 0) target &= (BitArray::Word(1) << tail) - 1;
        return target;
    }
};

// Flips the flags of the elements of words [w0, w1) whose bits differ between `bits` and
// `target`, listing them in `flipped` when given.
template <class Elem>
void FlipWords(std::vector<Elem>& elems, const BitArray::Word* bits, const TargetWords& target,
               int w0, int w1, std::vector<int>* flipped) {
    for (int w = w0; w < w1; ++w) {
        if (w + kFlipAhead < target.words)
            PrefetchFlips(elems, w + kFlipAhead, bits[w + kFlipAhead] ^ target[w + kFlipAhead]);
        for (BitArray::Word diff = bits[w] ^ target[w]; diff != 0; diff &= diff - 1) {
            const int i = w * BitArray::kWordBits + std::countr_zero(diff);
            if (flipped) flipped->push_back(i);
            FlipSelected(elems, i);
        }
    }
}

// Makes `kept` (one bit per element of `elems`, valid) equal to `set` within the count,
// flipping the flags of the elements where they differ. When it throws (a list that cannot
// grow) the flags may be partly flipped and `kept` no longer follows them.
template <class Elem>
void ChangeSelected(std::vector<Elem>& elems, BitArray& kept, const BitArray& set,
                    std::vector<int>* flipped) {
    const int n = kept.GetSize();
    const TargetWords target(set, n);
    const BitArray::Word* bits = std::as_const(kept).Words();
    int changedWords = 0;
    for (int w = 0; w < target.words && changedWords < kParallelFlipWords; ++w)
        changedWords += (bits[w] ^ target[w]) != 0;
    if (changedWords >= kParallelFlipWords) {
        const int runs = (target.words + kFlipRunWords - 1) / kFlipRunWords;
        std::vector<std::vector<int>> lists(flipped ? size_t(runs) : 0);
        tbb::parallel_for(tbb::blocked_range<int>(0, runs), [&](const tbb::blocked_range<int>& r) {
            for (int run = r.begin(); run < r.end(); ++run)
                FlipWords(elems, bits, target, run * kFlipRunWords,
                          std::min(target.words, (run + 1) * kFlipRunWords),
                          flipped ? &lists[size_t(run)] : nullptr);
        });
        kept = set;
        kept.SetSize(n, 1);
        if (flipped)
            for (const std::vector<int>& list : lists)
                flipped->insert(flipped->end(), list.begin(), list.end());
        return;
    }
    // A small change is made in order, the kept set bit by bit, so that it keeps its narrow
    // range of words.
    for (int w = 0; w < target.words; ++w) {
        if (w + kFlipAhead < target.words)
            PrefetchFlips(elems, w + kFlipAhead, bits[w + kFlipAhead] ^ target[w + kFlipAhead]);
        const BitArray::Word want = target[w];
        for (BitArray::Word diff = bits[w] ^ want; diff != 0; diff &= diff - 1) {
            const int b = std::countr_zero(diff);
            const int i = w * BitArray::kWordBits + b;
            // Listed first: when the list cannot grow, flags and set still agree.
            if (flipped) flipped->push_back(i);
            FlipSelected(elems, i);
            kept.Set(i, ((want >> b) & 1) != 0);
        }
    }
}

template <class Elem>
void ClearLevelFlags(std::vector<Elem>& elems, DWORD fl) {
    for (Elem& x : elems) x.flags &= ~fl;
}

}  // namespace

bool MNMesh::Kept(int level) const {
    if (level < MNM_SL_VERTEX || level > MNM_SL_FACE) return false;
    const KeptSelection& k = kept_[level - 1];
    const std::uint64_t epoch = k.epoch.load(std::memory_order_acquire);
    return epoch != 0 && epoch == SelectionFlagEpoch() &&
           k.bits.GetSize() == (level == MNM_SL_VERTEX ? numv
                                : level == MNM_SL_EDGE ? nume
                                                       : numf);
}

BitArray* MNMesh::KeptSet(int level) const {
    if (level < MNM_SL_VERTEX || level > MNM_SL_FACE) return nullptr;
    KeptSelection& k = kept_[level - 1];
    if (Kept(level)) return &k.bits;
    std::lock_guard<std::mutex> lock(keptSelectionRebuild);
    if (Kept(level)) return &k.bits;
    // The stamp is taken before the pass: a write noted during it makes the set stale again.
    const std::uint64_t epoch = SelectionFlagEpoch();
    if (level == MNM_SL_VERTEX) ByFlag(v, numv, k.bits, MN_SEL, MN_SEL);
    if (level == MNM_SL_EDGE) ByFlag(e, nume, k.bits, MN_SEL, MN_SEL);
    if (level == MNM_SL_FACE) ByFlag(f, numf, k.bits, MN_SEL, MN_SEL);
    k.epoch.store(epoch, std::memory_order_release);
    return &k.bits;
}

void MNMesh::ForgetSelection(int level) {
    for (int l = MNM_SL_VERTEX; l <= MNM_SL_FACE; ++l)
        if (level == 0 || level == l) kept_[l - 1].epoch.store(0, std::memory_order_release);
}

const BitArray& MNMesh::SelectedSet(int level) const {
    static const BitArray none;
    const BitArray* kept = KeptSet(level);
    return kept ? *kept : none;
}

void MNMesh::SetSelected(int level, int i, bool selected) {
    if (level < MNM_SL_VERTEX || level > MNM_SL_FACE) return;
    MNFlagged& el = level == MNM_SL_VERTEX ? static_cast<MNFlagged&>(v[size_t(i)])
                    : level == MNM_SL_EDGE ? static_cast<MNFlagged&>(e[size_t(i)])
                                           : static_cast<MNFlagged&>(f[size_t(i)]);
    if (el.GetFlag(MN_SEL) == selected) return;
    // A valid kept set follows the flag; a stale one is rebuilt from the flags anyway.
    if (Kept(level)) kept_[level - 1].bits.Set(i, selected);
    el.flags ^= MN_SEL;
}

void MNMesh::ChangeSelection(int level, const BitArray& set, std::vector<int>* flipped) {
    BitArray* kept = KeptSet(level);
    if (!kept) return;
    try {
        if (level == MNM_SL_VERTEX) ChangeSelected(v, *kept, set, flipped);
        if (level == MNM_SL_EDGE) ChangeSelected(e, *kept, set, flipped);
        if (level == MNM_SL_FACE) ChangeSelected(f, *kept, set, flipped);
    } catch (...) {
        // The flags are what they are: the kept set is rebuilt from them when next read.
        ForgetSelection(level);
        throw;
    }
}

bool MNMesh::getVerticesByFlag(BitArray& set, DWORD flags, DWORD mask) const {
    if (!AsksForSelection(flags, mask)) return ByFlag(v, numv, set, flags, mask);
    set = SelectedSet(MNM_SL_VERTEX);
    return set.AnyBitSet();
}
bool MNMesh::getEdgesByFlag(BitArray& set, DWORD flags, DWORD mask) const {
    if (!AsksForSelection(flags, mask)) return ByFlag(e, nume, set, flags, mask);
    set = SelectedSet(MNM_SL_EDGE);
    return set.AnyBitSet();
}
bool MNMesh::getFacesByFlag(BitArray& set, DWORD flags, DWORD mask) const {
    if (!AsksForSelection(flags, mask)) return ByFlag(f, numf, set, flags, mask);
    set = SelectedSet(MNM_SL_FACE);
    return set.AnyBitSet();
}
bool MNMesh::VertexSelect(const BitArray& set) {
    ChangeSelection(MNM_SL_VERTEX, set);
    return true;
}
bool MNMesh::EdgeSelect(const BitArray& set) {
    ChangeSelection(MNM_SL_EDGE, set);
    return true;
}
bool MNMesh::FaceSelect(const BitArray& set) {
    ChangeSelection(MNM_SL_FACE, set);
    return true;
}

// Clearing the selected flag clears the kept set with it: through the kept set alone when
// nothing else is cleared, else in the pass over every element.
void MNMesh::ClearVFlags(DWORD fl) {
    if (fl == MN_SEL) return ChangeSelection(MNM_SL_VERTEX, BitArray());
    ClearLevelFlags(v, fl);
    if (fl & MN_SEL) ForgetSelection(MNM_SL_VERTEX);
}
void MNMesh::ClearEFlags(DWORD fl) {
    if (fl == MN_SEL) return ChangeSelection(MNM_SL_EDGE, BitArray());
    ClearLevelFlags(e, fl);
    if (fl & MN_SEL) ForgetSelection(MNM_SL_EDGE);
}
void MNMesh::ClearFFlags(DWORD fl) {
    if (fl == MN_SEL) return ChangeSelection(MNM_SL_FACE, BitArray());
    ClearLevelFlags(f, fl);
    if (fl & MN_SEL) ForgetSelection(MNM_SL_FACE);
}

// ---------------------------------------------------------------------------------------
// Loops and rings
//
// Both relations are symmetric (if b follows a through a vertex or face, a follows b
// through it), so the edges they link form open chains and closed cycles, and the result
// is every chain or cycle holding a given edge. Walks start only from the edges given,
// listed before any walk adds to the set, and each walk stops at the first edge already in
// the set: what lies beyond it is walked from that edge itself (a given one) or was walked
// already (a reached one). Each edge is thus stepped onto at most once per call, and the
// cost is one pass over the set's words plus the length of the walks.

namespace {

bool EdgeLive(const MNMesh& m, int ed) {
    return ed >= 0 && ed < m.nume && !m.e[size_t(ed)].GetFlag(MN_DEAD);
}

// The edge that continues the loop of edge `cur` through vertex `vv`, or -1.
int NextLoopEdge(const MNMesh& m, int cur, int vv) {
    const IntList& ve = m.vedg[size_t(vv)];
    const IntList& vf = m.vfac[size_t(vv)];
    const int n = ve.size();
    if (n == 4 && vf.size() == 4) {
        // One closed fan: edge k lies between faces k-1 and k.
        for (int k = 0; k < 4; ++k) {
            const MNEdge& ed = m.e[size_t(ve[k])];
            int before = vf[(k + 3) % 4], after = vf[k];
            if (!((ed.f1 == before && ed.f2 == after) || (ed.f1 == after && ed.f2 == before)))
                return -1;
        }
        int k = ve.IndexOf(cur);
        return k < 0 ? -1 : ve[(k + 2) % 4];
    }
    if (n == 3 && vf.size() == 2) {
        // One open fan: edges 0 and 2 are the border, edge 1 lies between the two faces.
        if (m.e[size_t(ve[0])].f2 >= 0 || m.e[size_t(ve[2])].f2 >= 0) return -1;
        if (cur == ve[0]) return ve[2];
        if (cur == ve[2]) return ve[0];
    }
    return -1;
}

// The edge opposite `cur` across face `ff` when that is a live quad, or -1.
int NextRingEdge(const MNMesh& m, int cur, int ff) {
    if (ff < 0 || ff >= m.numf) return -1;
    const MNFace& face = m.f[size_t(ff)];
    if (face.deg != 4 || face.GetFlag(MN_DEAD)) return -1;
    int k = face.EdgeIndex(cur);
    return k < 0 ? -1 : face.edg[(k + 2) % 4];
}

// The live edges of the set below nume, ascending: the seeds of a walk, taken before it
// adds to the set.
std::vector<int> GivenLiveEdges(const MNMesh& m, const BitArray& es) {
    std::vector<int> seeds;
    const int words = std::min(es.NumWords(), BitArray::WordsFor(m.nume));
    const BitArray::Word* w = es.Words();
    for (int i = 0; i < words; ++i) {
        // Sets are often sparse (a few seeds in a large mesh): skip empty words four at a time.
        while (i + 4 <= words && (w[i] | w[i + 1] | w[i + 2] | w[i + 3]) == 0) i += 4;
        if (i == words) break;
        for (BitArray::Word bits = w[i]; bits != 0; bits &= bits - 1) {
            const int ed = i * BitArray::kWordBits + std::countr_zero(bits);
            if (EdgeLive(m, ed)) seeds.push_back(ed);  // EdgeLive also drops bits at or beyond nume
        }
    }
    return seeds;
}

}  // namespace

int MNMesh::LoopEdgeAfter(int edge, int vertex) const {
    if (!EdgeLive(*this, edge) || !e[size_t(edge)].Uses(vertex)) return -1;
    return NextLoopEdge(*this, edge, vertex);
}

int MNMesh::RingEdgeAcross(int edge, int face) const {
    if (!EdgeLive(*this, edge)) return -1;
    return NextRingEdge(*this, edge, face);
}

namespace {

// The two walks: a loop goes on through the vertex at its far end, a ring across the face on
// its far side. Each step depends on the mesh alone.
struct LoopWalk {
    static std::array<int, 2> Starts(const MNEdge& seed) { return {seed.v1, seed.v2}; }
    static bool Goes(int) { return true; }
    static int Next(const MNMesh& m, int cur, int vv) { return NextLoopEdge(m, cur, vv); }
    static int Beyond(const MNEdge& next, int vv) { return next.OtherVert(vv); }
};
struct RingWalk {
    static std::array<int, 2> Starts(const MNEdge& seed) { return {seed.f1, seed.f2}; }
    static bool Goes(int ff) { return ff >= 0; }
    static int Next(const MNMesh& m, int cur, int ff) { return NextRingEdge(m, cur, ff); }
    static int Beyond(const MNEdge& next, int ff) { return next.OtherFace(ff); }
};

// The walks in order, from every seed and each of its two starts.
template <class Walk>
void WalkInOrder(const MNMesh& m, const std::vector<int>& seeds, BitArray& es) {
    for (int seed : seeds) {
        for (int start : Walk::Starts(m.e[size_t(seed)])) {
            int cur = seed, at = start;
            while (Walk::Goes(at)) {
                const int next = Walk::Next(m, cur, at);
                if (!EdgeLive(m, next) || es[next]) break;
                es.Set(next);
                at = Walk::Beyond(m.e[size_t(next)], at);
                cur = next;
            }
        }
    }
}

// Walks from many given edges, taken ahead in parallel. A ring crosses the rows of a large
// grid, so every step of its walk waits for a cache miss; walks on several threads wait at
// the same time. The steps of a walk depend on the mesh alone, so a walk can be taken without
// the set it adds to, up to the first edge that is given, dead or missing: the walk in order
// stops there or before, at an edge that the walks before it added. The walks are then
// applied to the set in the order of their seeds, each up to the first edge already in the
// set, which is exactly where the walk in order stops (the set holds the same edges at that
// point), so the result is that of the walks in order on any number of threads.
//
// On a sound mesh a walk ends at a given edge (a closed loop or ring leads back to its seed)
// or at the end of its chain; only a damaged mesh, where chains merge, can lead a walk round
// a cycle that misses its seed. The walks therefore share a budget of steps that sound walks
// stay within, and a call whose walks run over it walks in order instead.

// From this many given edges on, and on meshes large enough for the walks to miss the
// caches, the walks are taken ahead (below, the walks in order are faster: a walk ahead may
// cover a stretch between two seeds from both of its ends).
constexpr size_t kSeedsAhead = 64;
constexpr int kEdgesAhead = 1 << 19;

// The walks of one task's seeds: their edges, walk after walk (two per seed, in the order of
// its starts), and where each walk ends in them.
struct WalksAhead {
    std::vector<int> steps;
    std::vector<size_t> ends;
};

// Takes the walks of every seed ahead into `walks` (one entry per task of `perTask` seeds).
// False when they ran over the budget: the caller then walks in order.
template <class Walk>
bool TakeWalksAhead(const MNMesh& m, const std::vector<int>& seeds, const BitArray& given,
                    size_t perTask, std::vector<WalksAhead>& walks) {
    const size_t tasks = (seeds.size() + perTask - 1) / perTask;
    walks.resize(tasks);
    // The walks in order step onto each edge at most once; walks taken ahead walk a stretch
    // between two seeds from both of its ends, so on a sound mesh they stay within twice
    // that.
    const long long budget = 2 * (long long)m.nume + (long long)seeds.size();
    std::atomic<long long> spent{0};
    std::atomic<bool> over{false};
    // Adds `steps` to the steps spent; false once the budget is spent.
    auto spend = [&](size_t steps) {
        if (spent.fetch_add((long long)steps, std::memory_order_relaxed) + (long long)steps >
            budget)
            over.store(true, std::memory_order_relaxed);
        return !over.load(std::memory_order_relaxed);
    };
    constexpr size_t kStepsPerCheck = 4096;
    auto walkTask = [&](size_t task) {
        WalksAhead out;  // filled here and moved in: neighbouring tasks share cache lines
        const size_t first = task * perTask, last = std::min(seeds.size(), first + perTask);
        size_t unspent = 0;  // steps not yet counted: the count is shared, so kept local
        for (size_t i = first; i < last; ++i) {
            const int seed = seeds[i];
            for (int start : Walk::Starts(m.e[size_t(seed)])) {
                int cur = seed, at = start;
                while (Walk::Goes(at)) {
                    const int next = Walk::Next(m, cur, at);
                    if (!EdgeLive(m, next) || given[next]) break;
                    out.steps.push_back(next);
                    at = Walk::Beyond(m.e[size_t(next)], at);
                    cur = next;
                    if (++unspent == kStepsPerCheck) {
                        if (!spend(unspent)) return;
                        unspent = 0;
                    }
                }
                out.ends.push_back(out.steps.size());
            }
        }
        if (spend(unspent)) walks[task] = std::move(out);
    };
    tbb::parallel_for(tbb::blocked_range<size_t>(0, tasks, 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                          for (size_t task = r.begin(); task != r.end(); ++task)
                              if (!over.load(std::memory_order_relaxed)) walkTask(task);
                      });
    return !over;
}

// Extends `es` by the walks from its given live edges: taken ahead when there are many on a
// large mesh, else in order.
template <class Walk>
void WalkFromGiven(const MNMesh& m, BitArray& es) {
    if (es.GetSize() < m.nume) es.SetSize(m.nume, 1);
    const std::vector<int> seeds = GivenLiveEdges(m, es);
    // A few seeds a task where walks are long (rings from scattered edges), many where they
    // are short (whole loops given): the result does not depend on it.
    const size_t perTask = std::clamp<size_t>(seeds.size() / 256, 8, 4096);
    std::vector<WalksAhead> ahead;
    if (seeds.size() < kSeedsAhead || m.nume < kEdgesAhead ||
        !TakeWalksAhead<Walk>(m, seeds, es, perTask, ahead)) {
        WalkInOrder<Walk>(m, seeds, es);
        return;
    }
    for (const WalksAhead& walks : ahead) {
        size_t k = 0;
        for (size_t end : walks.ends) {
            for (; k < end && !es[walks.steps[k]]; ++k) es.Set(walks.steps[k]);
            k = end;
        }
    }
}

}  // namespace

void MNMesh::SelectEdgeLoop(BitArray& es) const {
    WalkFromGiven<LoopWalk>(*this, es);
}

void MNMesh::SelectEdgeRing(BitArray& es) const {
    WalkFromGiven<RingWalk>(*this, es);
}

// ---------------------------------------------------------------------------------------
// Queries

int MNMesh::FindEdgeFromVertToVert(int a, int b) const {
    if (a < 0 || a >= numv || b < 0 || b >= numv || a == b) return -1;
    for (int ed : vedg[size_t(a)]) {
        const MNEdge& x = e[size_t(ed)];
        if ((x.v1 == a && x.v2 == b) || (x.v1 == b && x.v2 == a)) return ed;
    }
    return -1;
}

void MNMesh::ElementFromFace(int ff, BitArray& faceSet) const {
    if (faceSet.GetSize() < numf) faceSet.SetSize(numf, 1);
    if (ff < 0 || ff >= numf || f[size_t(ff)].GetFlag(MN_DEAD)) return;
    // The walk spreads from vertices: every face is entered once and every vertex spreads once,
    // so each corner and each vertex-face link is looked at once.
    // Breadth first, so that the front moves through neighbouring elements, which meshes mostly
    // number near each other.
    BitArray faceSeen(numf), vertSeen(numv);
    std::vector<int> queue;
    auto enter = [&](int face) {
        faceSeen.Set(face);
        faceSet.Set(face);
        for (int vv : f[size_t(face)].vtx)
            if (!vertSeen[vv]) {
                vertSeen.Set(vv);
                queue.push_back(vv);
            }
    };
    enter(ff);
    for (size_t next = 0; next < queue.size(); ++next)
        for (int nb : vfac[size_t(queue[next])])
            if (!faceSeen[nb]) enter(nb);
}

void MNMesh::BorderFromEdge(int ee, BitArray& edgeSet) const {
    if (edgeSet.GetSize() < nume) edgeSet.SetSize(nume, 1);
    std::vector<int> loop;
    BorderLoopFromEdge(ee, loop);
    for (int edge : loop) edgeSet.Set(edge);
}

void MNMesh::BorderLoopFromEdge(int ee, std::vector<int>& loop) const {
    loop.clear();
    if (!EdgeLive(*this, ee) || e[size_t(ee)].f2 >= 0) return;
    // Follow the border: from a border edge entering vertex b in its face, turn around b
    // through the faces until the next edge leaving b has no face on its other side.
    long long guard = 0;
    const long long limit = 4LL * nume + 16;
    int cur = ee;
    auto finish = [&] {
        std::sort(loop.begin(), loop.end());
        loop.erase(std::unique(loop.begin(), loop.end()), loop.end());
    };
    do {
        loop.push_back(cur);
        int face = e[size_t(cur)].f1;
        int k = f[size_t(face)].EdgeIndex(cur);
        if (k < 0) return finish();
        int next = -1;
        while (guard++ < limit) {
            const MNFace& fc = f[size_t(face)];
            int out = fc.edg[(k + 1) % fc.deg];  // leaves b = vtx[k+1] in this face
            if (out < 0) return finish();
            if (e[size_t(out)].f2 < 0) {
                next = out;
                break;
            }
            int other = e[size_t(out)].OtherFace(face);
            int j = f[size_t(other)].EdgeIndex(out);
            if (j < 0) return finish();
            face = other;
            k = j;  // in `other`, `out` enters b at corner j+1
        }
        if (next < 0) return finish();
        cur = next;
    } while (cur != ee && guard++ < limit);
    finish();
}

Point3 MNMesh::GetFaceNormal(int ff, bool normalise) const {
    const MNFace& face = f[size_t(ff)];
    if (face.deg < 3) return Point3();
    // Vector area of the polygon (Newell), measured from the first corner for precision.
    const Point3 p0 = v[size_t(face.vtx[0])].p;
    Point3 sum;
    for (int k = 1; k + 1 < face.deg; ++k)
        sum += CrossProd(v[size_t(face.vtx[k])].p - p0, v[size_t(face.vtx[k + 1])].p - p0);
    return normalise ? sum.Normalize() : sum;
}

Point3 MNMesh::GetVertexNormal(int vv) const {
    Point3 sum;
    for (int ff : vfac[size_t(vv)]) sum += GetFaceNormal(ff, true);
    return sum.Normalize();
}

Point3 MNMesh::GetFaceCenter(int ff) const {
    const MNFace& face = f[size_t(ff)];
    Point3 sum;
    for (int vv : face.vtx) sum += v[size_t(vv)].p;
    return face.deg > 0 ? sum / float(face.deg) : sum;
}

bool MNMesh::IsBorderVert(int vv) const {
    for (int ed : vedg[size_t(vv)])
        if (e[size_t(ed)].f2 < 0) return true;
    return false;
}

void MNMesh::GetFaceTriangles(int ff, Tab<int>& tri) const {
    const MNFace& face = f[size_t(ff)];
    const int d = face.deg;
    face.GetTriangles(tri);
    if (d <= 3) return;
    // Project onto the plane of the face, dropping the normal's largest component.
    Point3 n = GetFaceNormal(ff, false);
    int drop = n.MaxComponent();
    int ax = drop == 0 ? 1 : 0, ay = drop == 2 ? 1 : 2;
    float sign = n[drop] >= 0.0f ? 1.0f : -1.0f;
    // Corners projected to 2D; faces of up to 16 corners need no allocation.
    std::array<Point2, 16> small;
    std::vector<Point2> large;
    Point2* q = small.data();
    if (d > int(small.size())) {
        large.resize(size_t(d));
        q = large.data();
    }
    for (int k = 0; k < d; ++k) {
        const Point3& p = v[size_t(face.vtx[k])].p;
        q[k] = Point2(p[ax], p[ay]);
    }
    // Counter-clockwise in the projection when sign > 0 (the axis pair is cyclic for 0/2).
    if (drop == 1) sign = -sign;
    auto cross = [&](int a, int b, int c) {
        Point2 u = q[b] - q[a], w = q[c] - q[b];
        return sign * (u.x * w.y - u.y * w.x);
    };
    bool convex = true;
    for (int k = 0; k < d && convex; ++k)
        if (cross(k, (k + 1) % d, (k + 2) % d) < 0.0f) convex = false;
    if (convex) return;

    // Ear clipping over the remaining corners.
    std::vector<int> ring(static_cast<size_t>(d));
    std::iota(ring.begin(), ring.end(), 0);
    auto inside = [&](int a, int b, int c, int p) {
        return cross(a, b, p) >= 0.0f && cross(b, c, p) >= 0.0f && cross(c, a, p) >= 0.0f;
    };
    int out = 0;
    while (ring.size() > 3) {
        const int m = int(ring.size());
        int ear = -1;
        for (int i = 0; i < m && ear < 0; ++i) {
            int a = ring[size_t((i + m - 1) % m)], b = ring[size_t(i)],
                c = ring[size_t((i + 1) % m)];
            if (cross(a, b, c) <= 0.0f) continue;
            bool clear = true;
            for (int j = 0; j < m && clear; ++j) {
                int p = ring[size_t(j)];
                if (p == a || p == b || p == c) continue;
                if (q[p] == q[a] || q[p] == q[b] || q[p] == q[c]) continue;
                if (inside(a, b, c, p)) clear = false;
            }
            if (clear) ear = i;
        }
        if (ear < 0) ear = 0;  // degenerate or self-crossing outline: clip anyway, never loop
        int a = ring[size_t((ear + m - 1) % m)], b = ring[size_t(ear)],
            c = ring[size_t((ear + 1) % m)];
        tri[out++] = a;
        tri[out++] = b;
        tri[out++] = c;
        ring.erase(ring.begin() + ear);
    }
    tri[out++] = ring[0];
    tri[out++] = ring[1];
    tri[out++] = ring[2];
}

// ---------------------------------------------------------------------------------------
// Map channels

void MNMesh::SetMapNum(int n) {
    n = std::clamp(n, 0, MAX_MESHMAPS);
    size_t old = maps_.size();
    maps_.resize(size_t(n + NUM_HIDDENMAPS));
    for (size_t i = old; i < maps_.size(); ++i) maps_[i].SetFlag(MN_DEAD);
}

// Channel numbers come from scripts: they are compared in 64 bits, so that any int is simply
// a channel the mesh does not have.
MNMap* MNMesh::M(int ch) {
    const long long i = (long long)ch + NUM_HIDDENMAPS;
    if (i < 0 || i >= (long long)maps_.size() || maps_[size_t(i)].GetFlag(MN_DEAD)) return nullptr;
    return &maps_[size_t(i)];
}
const MNMap* MNMesh::M(int ch) const {
    return const_cast<MNMesh*>(this)->M(ch);
}

MNMapFace* MNMesh::MF(int ch, int ff) {
    MNMap* map = M(ch);
    return map ? map->F(ff) : nullptr;
}
const MNMapFace* MNMesh::MF(int ch, int ff) const {
    return const_cast<MNMesh*>(this)->MF(ch, ff);
}

MNMap& MNMesh::InitMap(int ch) {
    if (ch < -NUM_HIDDENMAPS || ch >= MAX_MESHMAPS)
        throw std::out_of_range("InitMap: map channel " + to_string(ch));
    if (ch >= MNum()) SetMapNum(ch + 1);
    MNMap& map = maps_[size_t(ch + NUM_HIDDENMAPS)];
    map.ClearFlags();
    map.numv = numv;
    map.v.resize(size_t(numv));
    for (int i = 0; i < numv; ++i) map.v[size_t(i)] = v[size_t(i)].p;
    map.numf = numf;
    map.f.resize(size_t(numf));
    for (int i = 0; i < numf; ++i)
        map.f[size_t(i)].MakePoly(f[size_t(i)].deg, f[size_t(i)].vtx.data());
    return map;
}

void MNMesh::ClearMap(int ch) {
    const long long i = (long long)ch + NUM_HIDDENMAPS;
    if (i < 0 || i >= (long long)maps_.size()) return;
    maps_[size_t(i)].Clear();
    maps_[size_t(i)].SetFlag(MN_DEAD);
}

void MNMesh::SetMapSeamFlags(int ch) {
    std::vector<const MNMap*> maps;
    if (ch == kAllMaps) {
        for (const MNMap& map : maps_)
            if (!map.GetFlag(MN_DEAD)) maps.push_back(&map);
    } else if (const MNMap* map = M(ch)) {
        maps.push_back(map);
    }
    for (int i = 0; i < nume; ++i) {
        MNEdge& ed = e[size_t(i)];
        bool seam = false;
        if (!ed.GetFlag(MN_DEAD) && ed.f2 >= 0) {
            const int k1 = f[size_t(ed.f1)].EdgeIndex(i), k2 = f[size_t(ed.f2)].EdgeIndex(i);
            const int d1 = f[size_t(ed.f1)].deg, d2 = f[size_t(ed.f2)].deg;
            for (const MNMap* map : maps) {
                if (k1 < 0 || k2 < 0 || ed.f1 >= map->numf || ed.f2 >= map->numf) break;
                const IntList& t1 = map->f[size_t(ed.f1)].tv;
                const IntList& t2 = map->f[size_t(ed.f2)].tv;
                if (t1.size() != d1 || t2.size() != d2) continue;
                // v1 -> v2 in f1 at corners k1, k1+1; v2 -> v1 in f2 at corners k2, k2+1.
                if (t1[k1] != t2[(k2 + 1) % d2] || t1[(k1 + 1) % d1] != t2[k2]) {
                    seam = true;
                    break;
                }
            }
        }
        ed.SetFlag(MN_EDGE_MAP_SEAM, seam);
    }
}

// ---------------------------------------------------------------------------------------
// Bookkeeping

size_t MNMesh::MemoryBytes() const {
    size_t bytes = sizeof(MNMesh);
    bytes += v.size() * sizeof(MNVert) + e.size() * sizeof(MNEdge) + f.size() * sizeof(MNFace);
    for (const MNFace& face : f) bytes += face.vtx.HeapBytes() + face.edg.HeapBytes();
    bytes += (vedg.size() + vfac.size()) * sizeof(IntList);
    for (const IntList& l : vedg) bytes += l.HeapBytes();
    for (const IntList& l : vfac) bytes += l.HeapBytes();
    bytes += maps_.capacity() * sizeof(MNMap);
    for (const MNMap& map : maps_) {
        bytes += map.v.size() * sizeof(Point3) + map.f.size() * sizeof(MNMapFace);
        for (const MNMapFace& mf : map.f) bytes += mf.tv.HeapBytes();
    }
    return bytes;
}
