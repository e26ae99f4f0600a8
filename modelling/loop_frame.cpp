/*
 * Carries a loop tool from the edge selection to the written vertex positions. RunLoopTool splits
 * the edges into chains, a LoopOrderer turns each into a vertex walk, and the tool's step fills an
 * output that belongs to that chain alone. Only after every step has run are the outputs merged,
 * in chain order, into a LoopAccumulator, whose means WriteLoopTargets writes back. Steps
 * therefore see the mesh without one another's targets, and can run in parallel.
 */
#include "modelling/loop_frame.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "frame/topology_ops.h"
#include "platform/script_engine.h"

namespace tarvex {

// ---- ordering ---------------------------------------------------------------------------

LoopOrderer::LoopOrderer(const MNMesh& mesh)
    : mesh_(mesh), inChain_(mesh.nume), walked_(mesh.nume), seen_(mesh.numv) {}

OrderedLoop LoopOrderer::Order(std::span<const int> chainEdges) {
    // Only the marks left by the previous chain are cleared, so the cost follows the chain and not
    // the mesh. This must happen before the two lists that name those marks are emptied.
    for (int ee : edges_) {
        inChain_.Clear(ee);
        walked_.Clear(ee);
    }
    for (int v : vertices_) seen_.Clear(v);
    edges_.clear();
    vertices_.clear();

    for (int ee : chainEdges) {
        // Skips indices outside the mesh and repeats; a repeated edge would be listed twice in
        // edges_.
        if (ee < 0 || ee >= mesh_.nume || inChain_[ee]) continue;
        inChain_.Set(ee);
        edges_.push_back(ee);
        for (int v : {mesh_.e[size_t(ee)].v1, mesh_.e[size_t(ee)].v2})
            if (!seen_[v]) {
                seen_.Set(v);
                vertices_.push_back(v);
            }
    }
    // Counts marked edges only, so it gives the right degree only once the whole chain has been
    // marked above.
    auto chainDegree = [&](int v) {
        int degree = 0;
        for (int ee : mesh_.vedg[size_t(v)]) degree += inChain_[ee] ? 1 : 0;
        return degree;
    };
    OrderedLoop loop;
    if (edges_.empty()) return loop;

    // Ends in ascending order: the lowest starts an open chain; it needs a second end.
    int lowestEnd = -1, ends = 0, lowest = vertices_.front();
    for (int v : vertices_) {
        lowest = std::min(lowest, v);
        if (chainDegree(v) != 1) continue;
        ++ends;
        if (lowestEnd < 0 || v < lowestEnd) lowestEnd = v;
    }
    // Edges 7-3 and 3-9 have the ends 7 and 9, so the walk is open and gives 7, 3, 9. A ring with
    // a single tail has one end and counts as closed, starting at its lowest vertex and not at the
    // tail.
    loop.closed = ends < 2;
    const int count = static_cast<int>(vertices_.size());
    loop.vertices.reserve(size_t(count));
    int current = loop.closed ? lowest : lowestEnd;
    while (true) {
        loop.vertices.push_back(current);
        // On a ring of four vertices this stops after three edges, so the start is not repeated at
        // the end.
        if (loop.Count() == count) break;
        int next = -1;
        for (int ee : mesh_.vedg[size_t(current)])
            if (ee > next && inChain_[ee] && !walked_[ee]) next = ee;
        // On a branching chain the walk can run into a dead end, or pass a vertex twice, so the
        // result need not hold every vertex of the chain.
        if (next < 0) break;
        walked_.Set(next);
        current = mesh_.e[size_t(next)].OtherVert(current);
    }
    return loop;
}

OrderedLoop OrderLoopVertices(const MNMesh& mesh, std::span<const int> chainEdges) {
    // Each call sets up scratch sets sized to the mesh; for many chains keep one LoopOrderer and
    // call Order on it.
    LoopOrderer orderer(mesh);
    return orderer.Order(chainEdges);
}

OrderedLoop OrderLoopVertices(const MNMesh& mesh, const BitArray& chainEdges) {
    return OrderLoopVertices(mesh, chainEdges.ToIndices());
}

// ---- segment lengths --------------------------------------------------------------------

SegmentLengthList SegmentLengths(const MNMesh& mesh, const OrderedLoop& loop,
                                 std::span<const char> inS, bool halfSpan) {
    SegmentLengthList out;
    const int n = loop.Count();
    if (n < 2) return out;
    auto P = [&](int j) { return mesh.P(loop.vertices[size_t(j)]); };
    // Loop vertices past the end of inS count as not in the set, so an empty span is allowed.
    auto in = [&](int j) { return size_t(j) < inS.size() && inS[size_t(j)] != 0; };
    out.lengths.resize(size_t(n - 1));
    for (int j = 0; j + 1 < n; ++j) {
        float length;
        // With vertices at 0, 1 and 4 on a line and the middle one in S, both segments get 2 in
        // place of 1 and 3. The first and last vertices have no neighbour on one side, so they do
        // not trigger halving. When both ends of a segment are in S, the chord around vertex j is
        // the one used.
        if (halfSpan && in(j) && j > 0)
            length = 0.5f * Distance(P(j - 1), P(j + 1));
        else if (halfSpan && in(j + 1) && j + 1 != n - 1)
            length = 0.5f * Distance(P(j), P(j + 2));
        else
            length = Distance(P(j), P(j + 1));
        out.lengths[size_t(j)] = length;
        out.total += length;
    }
    return out;
}

// ---- accumulator ------------------------------------------------------------------------

LoopAccumulator::LoopAccumulator(const BitArray& vertices) : vertices_(vertices) {
    // The set is held by reference and must outlive the accumulator unchanged, or the ranks no
    // longer match it. Words with 3 and 2 set bits give rankBase_ {0, 3, 5}, and the last entry is
    // the number of slots.
    const int words = vertices.NumWords();
    rankBase_.resize(size_t(words) + 1);
    for (int w = 0; w < words; ++w)
        rankBase_[size_t(w) + 1] = rankBase_[size_t(w)] + std::popcount(vertices.Words()[w]);
    sum_.resize(size_t(rankBase_.back()));
    weight_.assign(size_t(rankBase_.back()), 0.0f);
}

int LoopAccumulator::Slot(int vertex) const {
    if (!vertices_[vertex]) return -1;
    // Vertex 70 is bit 6 of word 1: the mask keeps the six bits below it, and its slot is
    // rankBase_[1] plus the set bits among them.
    const BitArray::Word below = (BitArray::Word(1) << (vertex & 63)) - 1;
    return rankBase_[size_t(vertex >> 6)] + std::popcount(vertices_.Words()[vertex >> 6] & below);
}

void LoopAccumulator::Add(int vertex, const Point3& target) {
    const int slot = Slot(vertex);
    if (slot < 0) return;
    // A vertex shared by several chains collects a target from each, and Target later gives their
    // mean.
    sum_[size_t(slot)] += target;
    weight_[size_t(slot)] += 1.0f;
}

bool LoopAccumulator::HasTarget(int vertex) const {
    const int slot = Slot(vertex);
    return slot >= 0 && weight_[size_t(slot)] != 0.0f;
}

Point3 LoopAccumulator::Target(int vertex) const {
    // Ask HasTarget first: a vertex outside the set has slot -1, which is no valid index here, and
    // one without targets has weight 0.
    const int slot = Slot(vertex);
    return sum_[size_t(slot)] / weight_[size_t(slot)];
}

void WriteLoopTargets(const TargetMesh& target, const BitArray& vertices,
                      const LoopAccumulator& acc) {
    std::vector<VertexTarget> targets;
    vertices.ForEachSet([&](int v) {
        // Vertices for which no step added a target keep their position.
        if (!acc.HasTarget(v)) return;
        const Point3 p = acc.Target(v);
        // A target that is not finite (from positions that were not) is never written.
        if (IsFinite(p)) targets.push_back({v, p});
    });
    // An exception on this path goes on to the caller; only the modifier path below turns it into
    // a listener message.
    if (!target.mod) {
        WriteIntoEditablePoly(target, targets);
        return;
    }
    try {
        WriteThroughModifier(*target.mod, targets, false);
    } catch (const std::exception&) {
        ListenerPrint("Error in setvert\n");
    }
}

// ---- the frame --------------------------------------------------------------------------

// From this many chains on, the chains are processed in parallel.
constexpr size_t kParallelChains = 8;

void NodeTransforms(INode* node, Matrix3& toWorld, Matrix3& toObject) {
    toWorld = node ? node->GetObjectTM(ScriptCurrentTime()) : Matrix3();
    if (!TryInverse(toWorld, toObject)) {
        // A transform that flattens the object has no way back into object space: the
        // curve is built in object space instead.
        toWorld = Matrix3();
        toObject = Matrix3();
    }
}

Value RunLoopTool(const Args& args, int useModifierPos, int modifierPos, LoopSpace space,
                  const LoopStep& step) {
    TargetMesh target = ResolveTargetMesh(args, 0, useModifierPos, modifierPos);
    const bool extendedLoop = args.Bool(1);
    const bool selectLoops = args.Bool(2);
    MNMesh& mesh = *target.mesh;

    Matrix3 toWorld, toObject;
    if (space == LoopSpace::World)
        NodeTransforms(target.node ? target.node : args.Node(0), toWorld, toObject);

    BitArray edges;
    mesh.getEdgesByFlag(edges, MN_SEL, 0);
    if (selectLoops) {
        if (extendedLoop)
            ExtendedEdgeLoop(mesh, edges);
        else
            mesh.SelectEdgeLoop(edges);
        // The grown selection is committed before any step runs, so it stays even when a step
        // aborts later.
        CommitTargetSelection(target, MNM_SL_EDGE, edges);
    }

    std::vector<std::vector<int>> chains = SplitIntoLoopEdges(mesh, edges, extendedLoop);
    if (chains.empty()) return Value::Undefined();

    // Taken from all the edges together, this set limits what can be written: a target for another
    // vertex is dropped by the accumulator.
    const BitArray vertices = EdgesToVertices(mesh, edges);
    const size_t count = chains.size();
    // Each chain has its own slot, allocated before any step starts, so parallel steps share no
    // output and need no lock.
    std::vector<ChainOutput> outputs(count);
    std::vector<ChainResult> results(count, ChainResult::Placed);
    auto process = [&](size_t i, LoopOrderer& orderer) {
        // Moves the edges out of chains[i], so each index may be processed only once.
        LoopChain chain{std::move(chains[i]), {}};
        chain.loop = orderer.Order(chain.edges);
        // The context refers to the orderer's live marks, which the next Order replaces, so an
        // orderer must finish one chain's step before it takes the next chain.
        LoopToolContext context{mesh, toWorld, toObject, outputs[i], orderer.ChainEdges()};
        results[i] = step(chain, context);
    };
    if (count < kParallelChains) {
        LoopOrderer orderer(mesh);
        for (size_t i = 0; i < count; ++i) process(i, orderer);
    } else {
        // Ordering changes the scratch sets, so every thread needs its own orderer. It is made on
        // the thread's first range and reused for later ones, which saves setting up mesh-sized
        // sets for each chain.
        tbb::enumerable_thread_specific<std::unique_ptr<LoopOrderer>> orderers;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, count),
                          [&](const tbb::blocked_range<size_t>& range) {
                              std::unique_ptr<LoopOrderer>& orderer = orderers.local();
                              if (!orderer) orderer = std::make_unique<LoopOrderer>(mesh);
                              for (size_t i = range.begin(); i != range.end(); ++i)
                                  process(i, *orderer);
                          });
    }

    // In chain order, as if the chains had been processed one after the other.
    LoopAccumulator acc(vertices);
    for (size_t i = 0; i < count; ++i) {
        // Returning before the write leaves all positions as they were, even for chains already
        // merged. Messages printed for earlier chains have gone out by then.
        if (results[i] == ChainResult::Abort) return Value::Undefined();
        // A failed curve is only reported; targets that the chain added before the failure still
        // count.
        if (outputs[i].curveFailed) ListenerPrint("Error in splinestuff\n");
        for (const VertexTarget& t : outputs[i].targets) acc.Add(t.vertex, t.position);
    }
    WriteLoopTargets(target, vertices, acc);
    return Value::Ok();
}

}  // namespace tarvex
