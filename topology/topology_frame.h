// The frame every topology-pattern tool shares: start and finish, the candidate sets, the
// random choices, the visited sets, alternate edges along loops and rings, vertex relaxation
// and the clean-up of vertices left with two edges.
//
// The tools choose edges to remove on a mesh that does not change until the removal, so the
// per-piece steps work on small index lists and on loop and ring labels computed once per
// call (see EdgeComponents), never on a whole-mesh set per piece.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "frame/target_mesh.h"
#include "platform/bit_array.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"
#include "platform/random.h"

namespace tarvex::topology {

// ---- start and finish ---------------------------------------------------------------------

// What a tool records on the Editable Poly path before it edits: selection records of these
// levels (in this order), and the vertex positions when it moves vertices itself.
struct StartRecords {
    std::initializer_list<int> selectionLevels;
    bool vertexPositions = false;
};

// Resolves the target (node, useModifier and modifier at their positions) and, on the
// Editable Poly path while the undo system is holding, puts the records.
TargetMesh StartTool(const Args& args, int nodePos, int useModifierPos, int modifierPos,
                     StartRecords records);
// Puts the records alone (for tools that check their input before recording).
void PutStartRecords(const TargetMesh& target, StartRecords records);
// On the Editable Poly path: the geometry notification when vertices moved, then the refresh.
// Nothing on the modifier path.
Value FinishTool(const TargetMesh& target, bool movedVertices);

// ---- candidates and random choices --------------------------------------------------------

// What a candidate set holds when `selectedOnly` is true and the mesh is at object level.
enum class AtObjectLevel { Nothing, Everything };

// The elements of level `level` a tool may touch: every element, or the selection of the
// mesh's level converted to `level` (ConvertSelection keeps only fully covered elements).
BitArray CandidateSet(const MNMesh& mesh, int level, bool selectedOnly, AtObjectLevel atObject);

// The vertices a vertex-based tool may touch: every vertex, or the vertices the selection of
// the mesh's level touches (selected vertices, the ends of selected edges, the corners of
// selected faces).
BitArray TouchedVertexCandidates(const MNMesh& mesh, bool selectedOnly, AtObjectLevel atObject);

// N draws, each setting bit rand() % N of a set of N bits.
BitArray RandomDraw(Random& random, int n);

// The members of `set` below `count` in the order of a list of them (ascending) from which
// entry rand() % length is taken and deleted per draw.
std::vector<int> RandomOrder(Random& random, const BitArray& set, int count);

// Visits the elements in `order`, asking for the memory of later ones ahead of time: `far`
// is called for the element 16 places ahead (to fetch the element itself) and `near` for the
// one 8 places ahead (to fetch what the element points to, by then at hand). Both are hints
// only; what `visit` does is unchanged.
template <class Visit, class Far, class Near>
void VisitAhead(const std::vector<int>& order, Visit&& visit, Far&& far, Near&& near) {
    constexpr size_t kFar = 16, kNear = 8;
    const size_t n = order.size();
    for (size_t t = 0; t < n; ++t) {
        if (t + kFar < n) far(order[t + kFar]);
        if (t + kNear < n) near(order[t + kNear]);
        visit(order[t]);
    }
}

// Visits every member of `set` below `count` once, in the order of RandomOrder: processing
// does not change the order, whether or not it does anything.
template <class Fn>
void RandomVisit(Random& random, const BitArray& set, int count, Fn&& visit) {
    for (int member : RandomOrder(random, set, count)) visit(member);
}

// Asks for the cache line at p (a hint).
inline void Prefetch(const void* p) {
    __builtin_prefetch(p);
}

// ---- pieces made ahead ----------------------------------------------------------------------

// One edge of a piece with the faces beside it, read when the piece is made, so that placing
// the piece only looks at the visited sets.
struct PieceEdge {
    int edge, f1, f2;
};

// Puts the edges with their faces into `out` (emptied first).
inline void ListPieceEdges(const MNMesh& mesh, const std::vector<int>& edges,
                           std::vector<PieceEdge>& out) {
    out.clear();
    for (int e : edges) {
        const MNEdge& edge = mesh.e[size_t(e)];
        out.push_back({e, edge.f1, edge.f2});
    }
}

// Below this many elements (in a visiting order, or edges of the mesh) the steps that can
// share their work between threads do it in order on the calling thread: pieces are made one
// at a time at their turn, and AlternateEdges takes its seeds one after the other. Tests
// lower it to compare both ways on small meshes.
inline constexpr size_t kParallelElementsDefault = size_t(1) << 15;
size_t& ParallelThreshold();

// Visits the elements of `order`: each one that is not `visited` at its turn gets its piece
// placed, `place(element, piece)`. A piece (of type Piece) depends on the mesh, the element
// and its place in the order only (make(scratch, position, element, piece) fills it in), never
// on what was placed before, so pieces can be made before their turn: on a large mesh they
// are made in batches of the elements not yet visited, in parallel, and placed in order, each
// one only when its element is still not visited by then. The result is that of the plain
// visit, on any number of threads; a piece made for an element visited meanwhile is dropped,
// and the batches shrink when that happens often. `ahead(element)` is a memory hint for the
// element that `visited` will look at 48 places later. `warm(stage, element)`, for stages 0
// to kWarmStages - 1, asks for the memory a piece will read (a hint): in parallel, each run of
// pieces is warmed stage after stage before they are made, so that the reads of a stage (what
// the stage before fetched tells where they go) wait for memory together rather than in turn.
template <class Piece, int kWarmStages = 0, class MakeScratch, class Make, class Visited,
          class Ahead, class Place, class Warm>
void VisitPieces(const std::vector<int>& order, MakeScratch&& makeScratch, Make&& make,
                 Visited&& visited, Ahead&& ahead, Place&& place, Warm&& warm) {
    const size_t n = order.size();
    if (n < ParallelThreshold()) {
        auto scratch = makeScratch();
        Piece piece;
        for (size_t t = 0; t < n; ++t) {
            const int x = order[t];
            if (visited(x)) continue;
            make(scratch, t, x, piece);
            place(x, std::as_const(piece));
        }
        return;
    }
    tbb::enumerable_thread_specific<decltype(makeScratch())> scratches(
        [&] { return makeScratch(); });
    std::vector<size_t> pending;
    std::vector<Piece> pieces;
    constexpr size_t kFewest = 16, kMost = 4096, kAhead = 48;
    size_t batch = 256, t = 0;
    while (t < n) {
        pending.clear();
        for (; t < n && pending.size() < batch; ++t) {
            if (t + kAhead < n) ahead(order[t + kAhead]);
            if (!visited(order[t])) pending.push_back(t);
        }
        if (pieces.size() < pending.size()) pieces.resize(pending.size());
        tbb::parallel_for(tbb::blocked_range<size_t>(0, pending.size(), kWarmStages ? 16 : 4),
                          [&](const tbb::blocked_range<size_t>& r) {
                              auto& scratch = scratches.local();
                              for (int stage = 0; stage < kWarmStages; ++stage)
                                  for (size_t i = r.begin(); i < r.end(); ++i)
                                      warm(stage, order[pending[i]]);
                              for (size_t i = r.begin(); i < r.end(); ++i)
                                  make(scratch, pending[i], order[pending[i]], pieces[i]);
                          });
        size_t dropped = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            const int x = order[pending[i]];
            if (visited(x)) {
                ++dropped;
                continue;
            }
            place(x, std::as_const(pieces[i]));
        }
        if (dropped * 4 > pending.size())
            batch = std::max(kFewest, batch / 2);
        else if (dropped * 16 < pending.size())
            batch = std::min(kMost, batch * 2);
    }
}

// Runs a and b, at once when `elements` (the size of the mesh they work on) reaches the
// parallel threshold: for independent steps of a call, such as labelling loops and rings.
template <class A, class B>
void BothAtOnce(size_t elements, A&& a, B&& b) {
    if (elements < ParallelThreshold()) {
        a();
        b();
        return;
    }
    tbb::parallel_invoke(a, b);
}

// VisitPieces without warming.
template <class Piece, class MakeScratch, class Make, class Visited, class Ahead, class Place>
void VisitPieces(const std::vector<int>& order, MakeScratch&& makeScratch, Make&& make,
                 Visited&& visited, Ahead&& ahead, Place&& place) {
    VisitPieces<Piece, 0>(order, makeScratch, make, visited, ahead, place, [](int, int) {});
}

// ---- local sets ---------------------------------------------------------------------------

// A set of bits on plain words, for the sets a tool tests and fills one element at a time at
// random places, many times per call: no range of set words to keep up, as a bit array does.
class PlainBits {
  public:
    explicit PlainBits(int size) : size_(std::max(size, 0)), words_((size_t(size_) + 63) / 64) {}
    // False for an index out of range.
    bool Has(int i) const {
        return unsigned(i) < unsigned(size_) && ((words_[size_t(i) >> 6] >> (i & 63)) & 1u) != 0;
    }
    // Sets i; false when it was set already. An index out of range throws, as a bit array's
    // does.
    bool Add(int i) {
        if (unsigned(i) >= unsigned(size_)) ThrowOutOfRange(i);
        std::uint64_t& word = words_[size_t(i) >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (i & 63);
        if (word & bit) return false;
        word |= bit;
        return true;
    }
    // Clears the word holding i (and so every other bit in it).
    void ClearWordOf(int i) { words_[size_t(i) >> 6] = 0; }

  private:
    [[noreturn]] void ThrowOutOfRange(int i) const;

    int size_;
    std::vector<std::uint64_t> words_;
};

// A set over one level's elements that remembers what it holds, so that it can be listed and
// emptied in the time of its members: scratch for one piece at a time.
class ScratchSet {
  public:
    explicit ScratchSet(int size) : bits_(size) {}
    bool Has(int i) const { return bits_.Has(i); }
    // Adds i; false when it was there already.
    bool Add(int i) {
        if (!bits_.Add(i)) return false;
        items_.push_back(i);
        return true;
    }
    const std::vector<int>& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // Every set bit is an item's, so clearing the items' words clears them all.
    void Clear() {
        for (int i : items_) bits_.ClearWordOf(i);
        items_.clear();
    }

  private:
    PlainBits bits_;
    std::vector<int> items_;
};

// The visited-set rule of the tools that keep visited sets: the faces beside every edge a
// piece takes become visited, and with them all of their edges. Only the faces are kept, an
// edge being visited exactly when a face beside it is, so marking costs two bits per edge
// taken and no pass over the faces' edges.
class VisitedFaces {
  public:
    explicit VisitedFaces(int faces) : faces_(faces) {}
    bool Face(int face) const { return faces_.Has(face); }
    // The edge with faces f1 and f2 (-1 for none).
    bool Edge(int f1, int f2) const { return faces_.Has(f1) || faces_.Has(f2); }
    bool Edge(const MNMesh& mesh, int edge) const {
        const MNEdge& e = mesh.e[size_t(edge)];
        return Edge(e.f1, e.f2);
    }
    void VisitFace(int face) { faces_.Add(face); }
    // Visits the faces beside an edge taken.
    void VisitBeside(int f1, int f2) {
        for (int face : {f1, f2})
            if (face >= 0) faces_.Add(face);
    }

  private:
    PlainBits faces_;
};

// The edges of an edge's one or two faces (FacesToEdges of EdgeFaces), each once.
void EdgesOfEdgeFaces(const MNMesh& mesh, int edge, ScratchSet& out);

// The loop (or ring) each edge lies on, as a label per edge: two edges have the same label
// exactly when SelectEdgeLoop (SelectEdgeRing) of either holds the other.
struct EdgeComponents {
    std::vector<int> label;
    bool Same(int a, int b) const { return label[size_t(a)] == label[size_t(b)]; }
};
EdgeComponents LoopComponents(const MNMesh& mesh);
EdgeComponents RingComponents(const MNMesh& mesh);
// Adds the ring through `seed` (SelectEdgeRing of {seed}) to `out`, which holds none of it.
void CollectRing(const MNMesh& mesh, int seed, ScratchSet& out);

// ---- shared steps -------------------------------------------------------------------------

// For each edge of E, the edges of its ring (ring true) or loop at distance 0, 2, 4, ... from
// it, grown from the edge in both directions; distances are measured over the mesh's own
// edges (two edges are one step apart when they share a vertex), and a ring step counts as
// one more hop than a loop step. On a closed loop or ring of odd length the two fronts meet
// and two neighbouring edges are both taken.
BitArray AlternateEdges(const MNMesh& mesh, const BitArray& edges, bool ring);
// The same with the mesh's ring (ring true) or loop labels already at hand.
BitArray AlternateEdges(const MNMesh& mesh, const BitArray& edges, bool ring,
                        const EdgeComponents& line);

// Moves each vertex of V towards the mean of itself and its edge neighbours, `passes` times.
// Editable Poly path: written at once, later vertices of a pass see the moved ones. Modifier
// path: computed on a copy, the last pass sent to the modifier in one call that moves each
// vertex as one single-vertex call would (positions and undo alike). A vertex without
// edges has no neighbours to average and stays where it is.
void RelaxVertices(const TargetMesh& target, const BitArray& vertices, int passes);

// The vertices (of the face selection of the mesh now) to relax: the corners of the selected
// faces that are not on a border.
BitArray SelectedFaceInnerVertices(const MNMesh& mesh);
// Every vertex not on a border.
BitArray InnerVertices(const MNMesh& mesh);

// Removes the edges with RemoveEdgesOp (nothing when the set is empty) and returns `watch`, a
// vertex set of the mesh before the removal, numbered for the mesh after it: the host deletes
// the vertices the removal leaves without edges and closes up the numbers of the others.
BitArray RemoveEdgesTracking(const TargetMesh& target, const BitArray& edges,
                             const BitArray& watch);

// Removes the vertices of W that have exactly two edges (W numbered for the mesh now).
void TwoValentCleanup(const TargetMesh& target, BitArray vertices);

// Commits a face selection on the target's path.
void CommitFaceSelection(const TargetMesh& target, BitArray faces);

}  // namespace tarvex::topology
