#include "topology/topology_frame.h"

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "frame/commit_undo.h"
#include "frame/module_state.h"
#include "frame/parallel_bits.h"
#include "frame/scripted_edits.h"
#include "frame/topology_ops.h"
#include "frame/vertex_writes.h"
#include "platform/mesh_levels.h"
#include "platform/tab.h"

namespace tarvex::topology {

namespace {

// The positions RelaxVertices works on along the modifier path; storage kept between calls.
ModuleState<Tab<Point3>> relaxScratch;

void PutSelectionRecord(const TargetMesh& target, int level) {
    try {
        theHold.Put(
            std::make_unique<TarvSelectRestore>(target.node, target.poly, target.mesh, level));
    } catch (const std::bad_alloc&) {
        // Without memory for the record the tool still runs, only not undoably.
    }
}

}  // namespace

// ---- start and finish ---------------------------------------------------------------------

void PutStartRecords(const TargetMesh& target, StartRecords records) {
    if (target.useModifier || !target.poly || !theHold.Holding()) return;
    for (int level : records.selectionLevels) PutSelectionRecord(target, level);
    if (records.vertexPositions) HoldVertexPositions(target.node);
}

TargetMesh StartTool(const Args& args, int nodePos, int useModifierPos, int modifierPos,
                     StartRecords records) {
    TargetMesh target = ResolveTargetMesh(args, nodePos, useModifierPos, modifierPos);
    PutStartRecords(target, records);
    return target;
}

Value FinishTool(const TargetMesh& target, bool movedVertices) {
    if (!target.useModifier && target.poly) {
        if (movedVertices) target.poly->LocalDataChanged(PART_GEOM);
        target.poly->RefreshScreen();
    }
    return Value::Ok();
}

// ---- candidates and random choices --------------------------------------------------------

BitArray CandidateSet(const MNMesh& mesh, int level, bool selectedOnly, AtObjectLevel atObject) {
    const int count = LevelCount(mesh, level);
    if (!selectedOnly) return BitArray(count, true);
    const int selLevel = mesh.selLevel;
    if (selLevel < MNM_SL_VERTEX || selLevel > MNM_SL_FACE)
        return BitArray(count, atObject == AtObjectLevel::Everything);
    const BitArray selected = SelectedElements(mesh, selLevel);
    if (selLevel == level) return selected;
    return ConvertSelection(selLevel, level, mesh, selected);
}

BitArray TouchedVertexCandidates(const MNMesh& mesh, bool selectedOnly, AtObjectLevel atObject) {
    if (!selectedOnly) return BitArray(mesh.numv, true);
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX:
            return SelectedElements(mesh, MNM_SL_VERTEX);
        case MNM_SL_EDGE:
            return EdgesToVertices(mesh, SelectedElements(mesh, MNM_SL_EDGE));
        case MNM_SL_FACE:
            return FacesToVertices(mesh, SelectedElements(mesh, MNM_SL_FACE));
        default:
            return BitArray(mesh.numv, atObject == AtObjectLevel::Everything);
    }
}

BitArray RandomDraw(Random& random, int n) {
    BitArray drawn(std::max(n, 0));
    for (int k = 0; k < n; ++k) drawn.Set(random.rand() % n);
    return drawn;
}

namespace {

constexpr std::uint64_t kOnes8 = 0x0101010101010101ull;
constexpr std::uint64_t kHighs8 = 0x8080808080808080ull;

// For each byte value and rank below 8: the position of the set bit at that rank (0-based).
struct ByteSelectTable {
    std::uint8_t position[8][256] = {};
    constexpr ByteSelectTable() {
        for (int byte = 0; byte < 256; ++byte) {
            int rank = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (byte & (1 << bit)) position[rank++][byte] = std::uint8_t(bit);
        }
    }
};
constexpr ByteSelectTable kByteSelect;

// The position of the set bit of `bits` at `rank` (0-based, rank < popcount(bits)), without
// branches: the running byte counts give the byte holding it, a table the bit inside.
int SelectBit(std::uint64_t bits, int rank) {
    std::uint64_t counts = bits - ((bits >> 1) & 0x5555555555555555ull);
    counts = (counts & 0x3333333333333333ull) + ((counts >> 2) & 0x3333333333333333ull);
    counts = (counts + (counts >> 4)) & 0x0f0f0f0f0f0f0f0full;
    const std::uint64_t running = counts * kOnes8;  // byte i: the set bits in bytes 0 .. i
    // The high bit of byte i is set when byte i's running count is at most `rank`; those are
    // the bytes before the one holding the bit.
    const std::uint64_t before = ((std::uint64_t(rank) * kOnes8 | kHighs8) - running) & kHighs8;
    const int byteIndex = int(((before >> 7) * kOnes8) >> 56);
    const int skipped = int(((running << 8) >> (8 * byteIndex)) & 0xff);
    return 8 * byteIndex + kByteSelect.position[rank - skipped][(bits >> (8 * byteIndex)) & 0xff];
}

// One draw of RandomOrder: its rank among the members left in the part of the list it falls
// in, and its place in the order.
struct Draw {
    int rank, step;
};

// Parts of the list at most this long are finished inside one word.
constexpr int kWordPart = 64;
// Parts longer than this split their two halves between threads.
constexpr int kParallelPart = 1 << 16;

// Finishes the part members[0, n) whose draws, in order, are `draws`: the members left are the
// set bits of one word, and each draw takes the one at its rank.
void TakeFromWord(const int* members, int n, const Draw* draws, int* order) {
    std::uint64_t left = n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
    for (int k = 0; k < n; ++k) {
        const int bit = SelectBit(left, draws[k].rank);
        left &= ~(std::uint64_t(1) << bit);
        order[size_t(draws[k].step)] = members[bit];
    }
}

// The part members[0, n) takes exactly n of the draws, `from` in order. Its lower half
// members[0, h) has h of them left at first: a draw whose rank is below the number the lower
// half still has takes a member there, at the same rank among the lower half's members; any
// other draw takes a member of the upper half, at its rank less that number. So the draws
// split, in order, into those of each half (exactly h of them fall in the lower half, which
// they empty), and each half is the same problem again, independent of the other. `to` is
// room for n draws.
void SplitDraws(const int* members, int n, Draw* from, Draw* to, int* order) {
    if (n <= kWordPart) {
        TakeFromWord(members, n, from, order);
        return;
    }
    const int h = n / 2;
    int lowerLeft = h, lower = 0, upper = h;
    // Without branches (the halves are equally likely, so a branch would be mispredicted
    // half the time): `lowerMask` is all ones for a draw in the lower half.
    for (int k = 0; k < n; ++k) {
        const Draw d = from[k];
        const int lowerMask = -int(d.rank < lowerLeft);
        to[(lower & lowerMask) | (upper & ~lowerMask)] = {d.rank - (lowerLeft & ~lowerMask),
                                                          d.step};
        lower -= lowerMask;
        upper += 1 + lowerMask;
        lowerLeft += lowerMask;
    }
    auto lowerHalf = [&] { SplitDraws(members, h, to, from, order); };
    auto upperHalf = [&] { SplitDraws(members + h, n - h, to + h, from + h, order); };
    if (n > kParallelPart) {
        tbb::parallel_invoke(lowerHalf, upperHalf);
    } else {
        lowerHalf();
        upperHalf();
    }
}

}  // namespace

// Every draw is made first (the k-th is rand() % (n - k) whatever the list holds), then the
// draws are split between the halves of the list, and of each half, down to parts of one
// word: O(n log n) in passes that read and write in order, instead of a search and an update
// of a counting tree per draw.
std::vector<int> RandomOrder(Random& random, const BitArray& set, int count) {
    std::vector<int> members;
    set.ForEachSet([&](int i) {
        if (i < count) members.push_back(i);
    });
    const int n = int(members.size());
    std::vector<int> order(static_cast<size_t>(n));
    if (n == 0) return order;
    std::vector<Draw> draws(static_cast<size_t>(n)), room(static_cast<size_t>(n));
    // The generator runs in order; the divisions, each on its own draw, are shared out.
    for (int k = 0; k < n; ++k) draws[size_t(k)] = {random.rand(), k};
    auto reduce = [&](int from, int to) {
        for (int k = from; k < to; ++k) draws[size_t(k)].rank %= n - k;
    };
    if (size_t(n) < ParallelThreshold())
        reduce(0, n);
    else
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 1 << 14),
                          [&](const tbb::blocked_range<int>& r) { reduce(r.begin(), r.end()); });
    SplitDraws(members.data(), n, draws.data(), room.data(), order.data());
    return order;
}

size_t& ParallelThreshold() {
    static size_t threshold = kParallelElementsDefault;
    return threshold;
}

// ---- local sets ---------------------------------------------------------------------------

void PlainBits::ThrowOutOfRange(int i) const {
    throw std::out_of_range("PlainBits: index " + std::to_string(i) + " out of range (size " +
                            std::to_string(size_) + ")");
}

void EdgesOfEdgeFaces(const MNMesh& mesh, int edge, ScratchSet& out) {
    const MNEdge& e = mesh.e[size_t(edge)];
    for (int face : {e.f1, e.f2}) {
        if (face < 0) continue;
        const MNFace& f = mesh.f[size_t(face)];
        for (int k = 0; k < f.deg; ++k) out.Add(f.edg[k]);
    }
}

EdgeComponents LoopComponents(const MNMesh& mesh) {
    EdgeComponents c;
    c.label.assign(size_t(mesh.nume), -1);
    for (int seed = 0; seed < mesh.nume; ++seed) {
        if (c.label[size_t(seed)] >= 0) continue;
        c.label[size_t(seed)] = seed;
        for (int end : {mesh.e[size_t(seed)].v1, mesh.e[size_t(seed)].v2}) {
            int cur = seed, vv = end;
            while (true) {
                const int next = mesh.LoopEdgeAfter(cur, vv);
                if (next < 0 || c.label[size_t(next)] >= 0) break;
                c.label[size_t(next)] = seed;
                vv = mesh.e[size_t(next)].OtherVert(vv);
                cur = next;
            }
        }
    }
    return c;
}

namespace {

// Walks the ring of `seed` across both of its faces, calling `take(edge)` for each edge met
// until the walk reaches an edge `take` refuses (one already met) or leaves the quads.
template <class Take>
void WalkRing(const MNMesh& mesh, int seed, Take&& take) {
    for (int side : {mesh.e[size_t(seed)].f1, mesh.e[size_t(seed)].f2}) {
        int cur = seed, ff = side;
        while (ff >= 0) {
            const int next = mesh.RingEdgeAcross(cur, ff);
            if (next < 0 || !take(next)) break;
            ff = mesh.e[size_t(next)].OtherFace(ff);
            cur = next;
        }
    }
}

}  // namespace

EdgeComponents RingComponents(const MNMesh& mesh) {
    EdgeComponents c;
    c.label.assign(size_t(mesh.nume), -1);
    for (int seed = 0; seed < mesh.nume; ++seed) {
        if (c.label[size_t(seed)] >= 0) continue;
        c.label[size_t(seed)] = seed;
        WalkRing(mesh, seed, [&](int edge) {
            if (c.label[size_t(edge)] >= 0) return false;
            c.label[size_t(edge)] = seed;
            return true;
        });
    }
    return c;
}

void CollectRing(const MNMesh& mesh, int seed, ScratchSet& out) {
    out.Add(seed);
    WalkRing(mesh, seed, [&](int edge) { return out.Add(edge); });
}

// ---- AlternateEdges -----------------------------------------------------------------------

namespace {

// Distances over the mesh's edges (one hop between edges sharing a vertex) from a growing set
// of sources, kept only up to `hops`; everything farther reads as hops + 1. Adding sources
// lowers the distances around them alone, so the work is bounded by the neighbourhood of the
// sources, and Reset costs what was touched.
class EdgeDistances {
  public:
    EdgeDistances(const MNMesh& mesh, int hops)
        : mesh_(mesh), hops_(hops), far_(std::uint8_t(hops + 1)), dist_(size_t(mesh.nume), far_) {}

    // Adds the sources; returns the edges whose distance became exactly `hops`.
    const std::vector<int>& AddSources(const std::vector<int>& sources) {
        queue_.clear();
        reached_.clear();
        for (int s : sources) Lower(s, 0);
        for (size_t q = 0; q < queue_.size(); ++q) {
            const int edge = queue_[q];
            const int d = dist_[size_t(edge)];
            if (d >= hops_) continue;
            const MNEdge& e = mesh_.e[size_t(edge)];
            for (int end : {e.v1, e.v2})
                for (int other : mesh_.vedg[size_t(end)]) Lower(other, d + 1);
        }
        return reached_;
    }
    int Distance(int edge) const { return dist_[size_t(edge)]; }
    void Reset() {
        for (int edge : touched_) dist_[size_t(edge)] = far_;
        touched_.clear();
    }

  private:
    void Lower(int edge, int d) {
        if (dist_[size_t(edge)] <= d) return;
        if (dist_[size_t(edge)] == far_) touched_.push_back(edge);
        dist_[size_t(edge)] = std::uint8_t(d);
        queue_.push_back(edge);
        if (d == hops_) reached_.push_back(edge);
    }

    const MNMesh& mesh_;
    int hops_;
    std::uint8_t far_;
    std::vector<std::uint8_t> dist_;
    std::vector<int> touched_, queue_, reached_;
};

}  // namespace

// Each round adds the edges of the loop (ring) at exactly `hops` from the edges taken so far,
// where a loop round grows the taken edges once and a ring round twice before the step that
// finds the next ones. An edge at exactly `hops` from the taken set after a round was farther
// before it (else the round before would have taken it), so only the edges lowered to `hops`
// by the newly taken ones need looking at.
BitArray AlternateEdges(const MNMesh& mesh, const BitArray& edges, bool ring) {
    if (!edges.AnyBitSet()) return BitArray(mesh.nume);
    return AlternateEdges(mesh, edges, ring, ring ? RingComponents(mesh) : LoopComponents(mesh));
}

BitArray AlternateEdges(const MNMesh& mesh, const BitArray& edges, bool ring,
                        const EdgeComponents& line) {
    BitArray result(mesh.nume);
    if (!edges.AnyBitSet()) return result;
    const int hops = ring ? 3 : 2;
    // What one seed's rounds need; every seed starts from nothing taken and no distances.
    struct Walker {
        Walker(const MNMesh& mesh, int hops) : distances(mesh, hops), taken(mesh.nume) {}
        EdgeDistances distances;
        ScratchSet taken;
        std::vector<int> fresh, next;
    };
    auto alternate = [&](Walker& w, int seed, BitArray& out) {
        w.taken.Add(seed);
        w.fresh.assign(1, seed);
        while (!w.fresh.empty()) {
            w.next.clear();
            for (int edge : w.distances.AddSources(w.fresh))
                if (w.distances.Distance(edge) == hops && line.Same(edge, seed) &&
                    w.taken.Add(edge))
                    w.next.push_back(edge);
            w.fresh.swap(w.next);
        }
        for (int edge : w.taken.Items()) out.Set(edge);
        w.taken.Clear();
        w.distances.Reset();
    };
    std::vector<int> seeds;
    edges.ForEachSet([&](int seed) {
        if (seed < mesh.nume) seeds.push_back(seed);
    });
    // The seeds are independent of each other and their edges are only gathered, so on a
    // large mesh they are shared between threads, each gathering into a set of its own.
    constexpr size_t kParallelSeeds = 64;
    if (seeds.size() < kParallelSeeds || size_t(mesh.nume) < ParallelThreshold()) {
        Walker walker(mesh, hops);
        for (int seed : seeds) alternate(walker, seed, result);
        return result;
    }
    struct Gathered {
        Walker walker;
        BitArray edges;
    };
    tbb::enumerable_thread_specific<Gathered> gathered([&] {
        return Gathered{Walker(mesh, hops), BitArray(mesh.nume)};
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, seeds.size(), 8),
                      [&](const tbb::blocked_range<size_t>& r) {
                          Gathered& g = gathered.local();
                          for (size_t i = r.begin(); i < r.end(); ++i)
                              alternate(g.walker, seeds[i], g.edges);
                      });
    for (const Gathered& g : gathered) result |= g.edges;
    return result;
}

// ---- RelaxVertices ------------------------------------------------------------------------

namespace {

// The mean of v and its edge neighbours, summed in ascending vertex order and scaled by the
// single-precision reciprocal of their count; false when v has no edges or the mean is not
// finite (the sum of far-out neighbours overflows), so that v then stays where it is.
template <class PositionOf>
bool NeighbourMean(const MNMesh& mesh, int v, PositionOf&& position, std::vector<int>& around,
                   Point3& mean) {
    around.clear();
    for (int edge : mesh.vedg[size_t(v)]) {
        around.push_back(mesh.e[size_t(edge)].v1);
        around.push_back(mesh.e[size_t(edge)].v2);
    }
    if (around.empty()) return false;
    std::sort(around.begin(), around.end());
    around.erase(std::unique(around.begin(), around.end()), around.end());
    Point3 sum;
    for (int u : around) sum += position(u);
    const Point3 candidate = sum * (1.0f / float(around.size()));
    if (!IsFinite(candidate)) return false;
    mean = candidate;
    return true;
}

// The neighbours of each vertex of `verts` as NeighbourMean lists them (ascending, each once),
// gathered once for every pass: the topology does not change between the passes.
struct NeighbourLists {
    std::vector<int> start, around;
};

// Appends the neighbours of verts[from, to) to `lists` (its `start` holding the first offset).
void AppendNeighbours(const MNMesh& mesh, const std::vector<int>& verts, size_t from, size_t to,
                      NeighbourLists& lists) {
    for (size_t i = from; i < to; ++i) {
        const size_t first = lists.around.size();
        for (int edge : mesh.vedg[size_t(verts[i])]) {
            lists.around.push_back(mesh.e[size_t(edge)].v1);
            lists.around.push_back(mesh.e[size_t(edge)].v2);
        }
        std::sort(lists.around.begin() + std::ptrdiff_t(first), lists.around.end());
        lists.around.erase(
            std::unique(lists.around.begin() + std::ptrdiff_t(first), lists.around.end()),
            lists.around.end());
        lists.start.push_back(int(lists.around.size()));
    }
}

// On large meshes the lists of blocks of vertices are made in parallel and then put end to
// end, each block's offsets moved by the lengths before it.
NeighbourLists ListNeighbours(const MNMesh& mesh, const std::vector<int>& verts) {
    NeighbourLists lists;
    lists.start.push_back(0);
    const size_t n = verts.size();
    if (n < ParallelThreshold() || n == 0) {
        lists.start.reserve(n + 1);
        AppendNeighbours(mesh, verts, 0, n, lists);
        return lists;
    }
    constexpr size_t kBlock = size_t(1) << 14;
    const size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<NeighbourLists> parts(blocks);
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        NeighbourLists& part = parts[b];
        part.start.push_back(0);
        AppendNeighbours(mesh, verts, b * kBlock, std::min(n, (b + 1) * kBlock), part);
    });
    std::vector<size_t> offset(blocks + 1, 0);
    for (size_t b = 0; b < blocks; ++b) offset[b + 1] = offset[b] + parts[b].around.size();
    lists.start.resize(n + 1);
    lists.around.resize(offset[blocks]);
    tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
        const NeighbourLists& part = parts[b];
        std::copy(part.around.begin(), part.around.end(),
                  lists.around.begin() + std::ptrdiff_t(offset[b]));
        for (size_t k = 1; k < part.start.size(); ++k)
            lists.start[b * kBlock + k] = part.start[k] + int(offset[b]);
    });
    return lists;
}

// One relaxation step of entry i of the list, as NeighbourMean computes it.
inline void RelaxEntry(MNMesh& mesh, const std::vector<int>& verts, const NeighbourLists& lists,
                       size_t i) {
    const int from = lists.start[i], to = lists.start[i + 1];
    if (from == to) return;
    Point3 sum;
    for (int k = from; k < to; ++k) sum += mesh.P(lists.around[size_t(k)]);
    const Point3 mean = sum * (1.0f / float(to - from));
    if (IsFinite(mean)) mesh.P(verts[i]) = mean;
}

// The passes run at once (as many as there are threads), each following the pass before it
// through the list, so that every read sees what it sees when the passes run one after the
// other: a pass relaxes an entry only once the pass before has relaxed every entry up to the
// entry's last neighbour. Then the entry's later neighbours hold the pass before's positions
// (this pass has not reached them), its earlier ones this pass's, and no pass before still
// reads the entry's old position. Within a pass the entries go in order, as in the plain loop.
class RelaxPipeline {
    // Each pass's progress on a cache line of its own.
    struct alignas(64) Progress {
        std::atomic<size_t> value{0};
        std::atomic<int> sleepers{0};
    };

  public:
    RelaxPipeline(MNMesh& mesh, const std::vector<int>& verts, const NeighbourLists& lists,
                  int passes)
        : mesh_(mesh), verts_(verts), lists_(lists), passes_(passes), done_(size_t(passes)) {
        const size_t n = verts.size();
        // Entries are published in blocks; on small lists (in tests) blocks of a few entries
        // make the passes wait on each other often.
        block_ = std::clamp(n / 64, size_t(1), size_t(1024));
        // needed_[b]: the entries the pass before must have done before this pass starts
        // block b, the most any entry of blocks 0 .. b needs.
        needed_.resize((n + block_ - 1) / block_);
        size_t covered = 0;  // entries whose vertex is at most `reach`
        int reach = -1;
        for (size_t i = 0; i < n; ++i) {
            const int from = lists.start[i], to = lists.start[i + 1];
            reach = std::max(reach, verts[i]);
            if (to > from) reach = std::max(reach, lists.around[size_t(to - 1)]);
            while (covered < n && verts[covered] <= reach) ++covered;
            needed_[i / block_] = covered;
        }
    }

    // The calling thread and up to threads - 1 more take the passes in order, each the next
    // one not taken when it is free: a pass only waits for the one before, which was taken
    // earlier, so any number of threads finishes (also when no further thread could start).
    void Run(int threads) {
        auto work = [this] {
            for (int pass = next_.fetch_add(1); pass < passes_; pass = next_.fetch_add(1))
                RunPass(pass);
        };
        std::vector<std::thread> workers;
        try {
            for (int w = 1; w < threads; ++w) workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads: the passes still all run.
        }
        work();
        for (std::thread& t : workers) t.join();
    }

  private:
    void RunPass(int pass) {
        const size_t n = verts_.size();
        size_t ready = 0;  // entries the pass before is known to have done
        for (size_t b = 0; b * block_ < n; ++b) {
            if (pass > 0) ready = WaitFor(pass - 1, needed_[b], ready);
            const size_t end = std::min(n, (b + 1) * block_);
            for (size_t i = b * block_; i < end; ++i) RelaxEntry(mesh_, verts_, lists_, i);
            Publish(done_[size_t(pass)], end);
        }
    }

    // A pass that waits long enough sleeps, counted in `sleepers`, so that publishing wakes
    // threads only when some sleep (a wake costs a system call). The counter and the progress
    // are both sequentially consistent: either the sleeper sees the new progress before it
    // sleeps, or the publisher sees the sleeper and wakes it.
    static void Publish(Progress& progress, size_t done) {
        progress.value.store(done);
        if (progress.sleepers.load() > 0) progress.value.notify_all();
    }

    size_t WaitFor(int pass, size_t needed, size_t ready) {
        Progress& progress = done_[size_t(pass)];
        for (int spin = 0; ready < needed; ++spin) {
            ready = progress.value.load(std::memory_order_acquire);
            if (ready >= needed) break;
            if (spin < 256) {
                std::this_thread::yield();
                continue;
            }
            progress.sleepers.fetch_add(1);
            ready = progress.value.load();
            if (ready < needed) progress.value.wait(ready);
            progress.sleepers.fetch_sub(1);
        }
        return ready;
    }

    MNMesh& mesh_;
    const std::vector<int>& verts_;
    const NeighbourLists& lists_;
    int passes_;
    std::atomic<int> next_{0};
    size_t block_ = 1;
    std::vector<size_t> needed_;
    std::vector<Progress> done_;
};

// The most passes that run at once.
constexpr int kMostRelaxThreads = 8;

void RelaxInMesh(MNMesh& mesh, const std::vector<int>& verts, int passes) {
    const NeighbourLists lists = ListNeighbours(mesh, verts);
    const int threads =
        std::min({passes, kMostRelaxThreads, int(tbb::this_task_arena::max_concurrency())});
    if (threads > 1 && verts.size() >= ParallelThreshold()) {
        RelaxPipeline(mesh, verts, lists, passes).Run(threads);
        return;
    }
    for (int pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < verts.size(); ++i) RelaxEntry(mesh, verts, lists, i);
}

void RelaxThroughModifier(EPolyMod& mod, const MNMesh& mesh, const std::vector<int>& verts,
                          int passes) {
    EditModeScope editMode(kVertexEditMode);
    Tab<Point3>& scratch = *relaxScratch;
    scratch.SetCount(mesh.numv);
    for (int v = 0; v < mesh.numv; ++v) scratch[v] = mesh.P(v);
    auto copied = [&](int u) { return scratch[u]; };
    std::vector<int> around;
    const int vertexCount = mesh.numv;
    for (int pass = 1; pass < passes; ++pass) {
        for (int v : verts) {
            Point3 mean;
            if (NeighbourMean(mesh, v, copied, around, mean)) scratch[v] = mean;
        }
        mod.EpModCommit(0);
        // A commit that carried out a pending operation renumbered the vertices: the copy no
        // longer names them, and nothing is written.
        if (mesh.numv != vertexCount) return;
    }
    // The last pass reads the positions of the pass before only. Its positions go to the
    // modifier in one call, which moves them as one vertex per call would, without a call
    // (and the host's look through the whole vertex set) per vertex.
    std::vector<Point3> targets;
    targets.reserve(verts.size());
    for (int v : verts) {
        Point3 mean = scratch[v];
        NeighbourMean(mesh, v, copied, around, mean);
        targets.push_back(mean);
    }
    mod.EpSetEachVertexPosition(verts, targets);
    mod.EpModCommit(0);
}

}  // namespace

void RelaxVertices(const TargetMesh& target, const BitArray& vertices, int passes) {
    if (passes <= 0) return;
    MNMesh& mesh = *target.mesh;
    std::vector<int> verts;
    vertices.ForEachSet([&](int v) {
        if (v < mesh.numv) verts.push_back(v);
    });
    if (target.useModifier)
        RelaxThroughModifier(*target.mod, mesh, verts, passes);
    else
        RelaxInMesh(mesh, verts, passes);
}

BitArray InnerVertices(const MNMesh& mesh) {
    return BitArray(mesh.numv, true) - EdgesToVertices(mesh, BorderEdges(mesh));
}

BitArray SelectedFaceInnerVertices(const MNMesh& mesh) {
    return FacesToVertices(mesh, SelectedElements(mesh, MNM_SL_FACE)) -
           EdgesToVertices(mesh, BorderEdges(mesh));
}

// ---- removal and clean-up -----------------------------------------------------------------

BitArray RemoveEdgesTracking(const TargetMesh& target, const BitArray& edges,
                             const BitArray& watch) {
    MNMesh& mesh = *target.mesh;
    BitArray removed = edges;
    removed.SetSize(mesh.nume, 1);
    if (!removed.AnyBitSet()) {
        BitArray same = watch;
        same.SetSize(mesh.numv, 1);
        return same;
    }
    // The vertices every edge of which goes are the ones the host deletes. A border edge is
    // never removed (there is no face beyond it to merge with), so its ends always stay.
    // Each vertex is looked at on its own, in parallel on large meshes.
    BitArray doomedSet(mesh.numv);
    SetBitsWhere(doomedSet, mesh.numv, [&](int v) {
        const IntList& around = mesh.vedg[size_t(v)];
        if (around.size() == 0) return false;
        for (int edge : around)
            if (!removed[edge] || mesh.e[size_t(edge)].f2 < 0) return false;
        return true;
    });
    std::vector<int> doomed;
    doomedSet.ForEachSet([&](int v) { doomed.push_back(v); });
    const int before = mesh.numv;
    RemoveEdgesOp(std::move(removed), target);
    BitArray renumbered(mesh.numv);
    // A refused removal keeps some of them; their new numbers are then unknown, and the
    // vertices to watch are given up rather than guessed.
    if (mesh.numv != before - int(doomed.size())) return renumbered;
    size_t below = 0;
    watch.ForEachSet([&](int v) {
        if (v >= before) return;
        while (below < doomed.size() && doomed[below] < v) ++below;
        if (below < doomed.size() && doomed[below] == v) return;
        renumbered.Set(v - int(below));
    });
    return renumbered;
}

void TwoValentCleanup(const TargetMesh& target, BitArray vertices) {
    const MNMesh& mesh = *target.mesh;
    BitArray twoEdged(mesh.numv);
    // Each vertex on its own, in parallel on large meshes.
    SetBitsWhere(twoEdged, std::min(mesh.numv, vertices.GetSize()),
                 [&](int v) { return vertices[v] && mesh.vedg[size_t(v)].size() == 2; });
    if (twoEdged.AnyBitSet()) RemoveVerticesOp(std::move(twoEdged), target);
}

void CommitFaceSelection(const TargetMesh& target, BitArray faces) {
    faces.SetSize(target.mesh->numf, 1);
    CommitTargetSelection(target, MNM_SL_FACE, std::move(faces));
}

}  // namespace tarvex::topology
