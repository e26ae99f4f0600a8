// The frame the loop tools share (space, curve, straighten, circle, relax and smooth loop, and
// the write-back of set flow and the spinner tools): ordering an edge chain into a loop, the
// per-vertex accumulator of targets, segment lengths, and writing targets back through the
// path the mesh came from, with undo.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "frame/target_mesh.h"
#include "frame/vertex_writes.h"
#include "platform/bit_array.h"
#include "platform/math.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"

namespace tarvex {

// The vertices of one edge chain in walking order.
struct OrderedLoop {
    std::vector<int> vertices;
    bool closed = false;

    int Count() const { return static_cast<int>(vertices.size()); }
};

// Orders the vertices of an edge chain. A vertex with exactly one chain edge is an end; with
// two ends the chain is open and starts at its lowest-numbered end, otherwise it counts as
// closed and starts at its lowest-numbered vertex. The walk always leaves a vertex along its
// highest-numbered chain edge not walked yet, and stops after as many vertices as the chain
// uses (or earlier, at a vertex with no unwalked chain edge left).
OrderedLoop OrderLoopVertices(const MNMesh& mesh, std::span<const int> chainEdges);
OrderedLoop OrderLoopVertices(const MNMesh& mesh, const BitArray& chainEdges);

// Orders many chains of one mesh in time linear in each chain, with scratch sets shared by
// all of them. The edges of the chain ordered last stay marked in ChainEdges() until the
// next Order.
class LoopOrderer {
  public:
    explicit LoopOrderer(const MNMesh& mesh);
    OrderedLoop Order(std::span<const int> chainEdges);
    const BitArray& ChainEdges() const { return inChain_; }

  private:
    const MNMesh& mesh_;
    BitArray inChain_, walked_, seen_;
    std::vector<int> edges_, vertices_;
};

struct SegmentLengthList {
    std::vector<float> lengths;  // n - 1 entries: lengths[j] joins vertex j and vertex j + 1
    float total = 0.0f;
};

// Object-space segment lengths of an ordered loop. With `halfSpan`, both segments beside a
// vertex of the set S (inS[j] tells whether loop vertex j is in it) get half the chord that
// spans that vertex.
SegmentLengthList SegmentLengths(const MNMesh& mesh, const OrderedLoop& loop,
                                 std::span<const char> inS, bool halfSpan);

// One target position per vertex of a set (the vertices a tool may write), as the mean of
// everything added for it. Its storage is sized to the set, not to the mesh; targets for
// vertices outside the set are dropped, since they are never written.
class LoopAccumulator {
  public:
    explicit LoopAccumulator(const BitArray& vertices);
    void Add(int vertex, const Point3& target);
    bool HasTarget(int vertex) const;
    // For a vertex with a target.
    Point3 Target(int vertex) const;

  private:
    // The vertex's place among the set's vertices, or -1 when it is not in the set.
    int Slot(int vertex) const;

    const BitArray& vertices_;
    std::vector<int> rankBase_;  // set bits in the words before each word
    std::vector<Point3> sum_;
    std::vector<float> weight_;
};

// The loop tools' write-back: every vertex of `vertices` (ascending) that has a finite target
// gets it. On the modifier path a failure prints "Error in setvert\n" to the listener and the
// tool still returns ok; vertices not yet written keep their positions.
void WriteLoopTargets(const TargetMesh& target, const BitArray& vertices,
                      const LoopAccumulator& acc);

// What a loop tool's step does with one chain.
enum class ChainResult {
    Placed,  // targets added (or the chain left alone); go on with the next chain
    Abort,   // stop the whole call: nothing is written and the tool returns undefined
};

struct LoopChain {
    std::vector<int> edges;  // the chain's edges, as SplitIntoLoopEdges gives them
    OrderedLoop loop;
};

// The targets one chain adds to the accumulator, in order.
struct ChainOutput {
    std::vector<VertexTarget> targets;
    // The guide curve could not be built or sampled: the frame reports it on the listener.
    bool curveFailed = false;

    void Add(int vertex, const Point3& position) { targets.push_back({vertex, position}); }
};

// What a step may read: the mesh at the start of the call and the node's transform. Steps of
// different chains may run at the same time: a step reads the mesh and writes only `out`.
struct LoopToolContext {
    const MNMesh& mesh;
    Matrix3 toWorld;
    Matrix3 toObject;
    ChainOutput& out;
    // IsChainEdge is valid for the chain being processed.
    const BitArray& chainEdges;

    bool IsChainEdge(int edge) const { return chainEdges[edge]; }
};

using LoopStep = std::function<ChainResult(const LoopChain&, LoopToolContext&)>;

// Runs one loop tool: resolves the mesh, takes the selected edges (grown into loops and
// committed with `selectLoops`), splits them into chains, orders each and runs `step` on it,
// then writes the accumulated targets back. Many chains are processed in parallel; their
// outputs are accumulated in chain order, so the result is that of processing them one by
// one. `extendedLoop` and `selectLoops` are read at
// positions 1 and 2, `useModifier` and `modifier` at the given positions. Returns undefined
// when there is no chain or a step aborts, else ok.
// With LoopSpace::World the node's transform is read (its node argument converted on both
// paths); with LoopSpace::Object the context's transforms are identity.
enum class LoopSpace { World, Object };
Value RunLoopTool(const Args& args, int useModifierPos, int modifierPos, LoopSpace space,
                  const LoopStep& step);

// The node's object-to-world transform at the script's current time and its inverse; both
// identity when the transform cannot be inverted.
void NodeTransforms(INode* node, Matrix3& toWorld, Matrix3& toObject);

}  // namespace tarvex
