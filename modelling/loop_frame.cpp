#include "modelling/loop_frame.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "frame/commit_undo.h"
#include "frame/topology_ops.h"
#include "platform/script_engine.h"

namespace tarvex {

bool IsFinite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// ---- ordering ---------------------------------------------------------------------------

OrderedLoop OrderLoopVertices(const MNMesh& mesh, std::span<const int> chainEdges) {
    OrderedLoop loop;
    std::vector<int> edges;
    edges.reserve(chainEdges.size());
    for (int ee : chainEdges)
        if (ee >= 0 && ee < mesh.nume) edges.push_back(ee);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    if (edges.empty()) return loop;

    // (vertex, edge) for both ends of every chain edge, sorted: the chain edges at a vertex
    // form one run, in ascending edge order.
    std::vector<std::pair<int, int>> ends;
    ends.reserve(edges.size() * 2);
    for (int ee : edges) {
        ends.emplace_back(mesh.e[size_t(ee)].v1, ee);
        ends.emplace_back(mesh.e[size_t(ee)].v2, ee);
    }
    std::sort(ends.begin(), ends.end());

    int vertexCount = 0, start = -1, otherEnd = -1;
    for (size_t i = 0; i < ends.size();) {
        size_t j = i;
        while (j < ends.size() && ends[j].first == ends[i].first) ++j;
        ++vertexCount;
        if (j - i == 1) (start < 0 ? start : otherEnd) = ends[i].first;
        i = j;
    }
    loop.closed = otherEnd < 0;
    if (loop.closed) start = ends.front().first;

    std::vector<char> walked(edges.size(), 0);
    auto edgeSlot = [&](int ee) {
        return size_t(std::lower_bound(edges.begin(), edges.end(), ee) - edges.begin());
    };
    loop.vertices.reserve(size_t(vertexCount));
    int current = start;
    while (true) {
        loop.vertices.push_back(current);
        if (loop.Count() == vertexCount) break;
        auto first = std::lower_bound(ends.begin(), ends.end(), std::make_pair(current, -1));
        auto last = std::lower_bound(first, ends.end(), std::make_pair(current + 1, -1));
        int next = -1;
        for (auto it = last; it != first;) {
            --it;
            const size_t slot = edgeSlot(it->second);
            if (walked[slot]) continue;
            walked[slot] = 1;
            next = mesh.e[size_t(it->second)].OtherVert(current);
            break;
        }
        if (next < 0) break;
        current = next;
    }
    return loop;
}

OrderedLoop OrderLoopVertices(const MNMesh& mesh, const BitArray& chainEdges) {
    return OrderLoopVertices(mesh, chainEdges.ToIndices());
}

// ---- segment lengths --------------------------------------------------------------------

SegmentLengthList SegmentLengths(const MNMesh& mesh, const OrderedLoop& loop, std::span<const char> inS,
                                 bool halfSpan) {
    SegmentLengthList out;
    const int n = loop.Count();
    if (n < 2) return out;
    auto P = [&](int j) { return mesh.P(loop.vertices[size_t(j)]); };
    auto in = [&](int j) { return size_t(j) < inS.size() && inS[size_t(j)] != 0; };
    out.lengths.resize(size_t(n - 1));
    for (int j = 0; j + 1 < n; ++j) {
        float length;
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

LoopAccumulator::LoopAccumulator(int vertexCount)
    : sum_(size_t(std::max(vertexCount, 0))), weight_(size_t(std::max(vertexCount, 0)), 0.0f) {}

void LoopAccumulator::Add(int vertex, const Point3& target) {
    if (vertex < 0 || vertex >= Size()) return;
    sum_[size_t(vertex)] += target;
    weight_[size_t(vertex)] += 1.0f;
}

Point3 LoopAccumulator::Target(int vertex) const { return sum_[size_t(vertex)] / weight_[size_t(vertex)]; }

// ---- guards -----------------------------------------------------------------------------

EditModeScope::EditModeScope(int mode) : ip_(GetCOREInterface()) {
    if (!ip_) return;
    saved_ = ip_->GetEditMode();
    ip_->SetEditMode(mode);
}

EditModeScope::~EditModeScope() {
    if (ip_) ip_->SetEditMode(saved_);
}

UndoSuspension::~UndoSuspension() { Resume(); }

void UndoSuspension::Suspend() {
    if (suspended_) return;
    theHold.Suspend();
    suspended_ = true;
}

void UndoSuspension::Resume() {
    if (!suspended_) return;
    suspended_ = false;
    theHold.Resume();
}

// ---- write-back -------------------------------------------------------------------------

void WriteThroughModifier(EPolyMod& mod, std::span<const VertexTarget> targets, bool setOperationFirst) {
    EditModeScope editMode(kVertexEditMode);
    if (setOperationFirst) mod.EpModSetOperation(0);
    const MNMesh* mesh = mod.EpModGetOutputMesh(nullptr);
    BitArray single(mesh ? mesh->numv : 0);
    // Only the first and the last write of a longer run are recorded; the total is what is
    // really written, so recording is resumed before the last write even when some vertices
    // of the tool's set got no target.
    const int total = static_cast<int>(targets.size());
    UndoSuspension suspension;
    int count = 0;
    for (const VertexTarget& t : targets) {
        ++count;
        if (count == 2 && total > 2)
            suspension.Suspend();
        else if (count == total && total > 2)
            suspension.Resume();
        if (t.vertex >= single.GetSize()) single.SetSize(t.vertex + 1, 1);
        single.Set(t.vertex);
        mod.EpSetVertexPositions(single, t.position, nullptr);
        single.Clear(t.vertex);
    }
    suspension.Resume();
    mod.EpModCommit(0);
}

void WriteIntoEditablePoly(const TargetMesh& target, std::span<const VertexTarget> targets) {
    HoldVertexPositions(target.node);
    MNMesh& mesh = *target.mesh;
    for (const VertexTarget& t : targets)
        if (t.vertex >= 0 && t.vertex < mesh.numv) mesh.P(t.vertex) = t.position;
    target.poly->LocalDataChanged(PART_GEOM);
    target.poly->RefreshScreen();
}

void WriteVertexTargets(const TargetMesh& target, std::span<const VertexTarget> targets) {
    if (target.mod)
        WriteThroughModifier(*target.mod, targets, false);
    else
        WriteIntoEditablePoly(target, targets);
}

void WriteLoopTargets(const TargetMesh& target, const BitArray& vertices, const LoopAccumulator& acc) {
    std::vector<VertexTarget> targets;
    vertices.ForEachSet([&](int v) {
        if (v >= acc.Size() || !acc.HasTarget(v)) return;
        const Point3 p = acc.Target(v);
        // A target that is not finite (from positions that were not) is never written.
        if (IsFinite(p)) targets.push_back({v, p});
    });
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

void NodeTransforms(INode* node, Matrix3& toWorld, Matrix3& toObject) {
    toWorld = node ? node->GetObjectTM(ScriptCurrentTime()) : Matrix3();
    if (!TryInverse(toWorld, toObject)) {
        // A transform that flattens the object has no way back into object space: the
        // curve is built in object space instead.
        toWorld = Matrix3();
        toObject = Matrix3();
    }
}

Value RunLoopTool(const Args& args, int useModifierPos, int modifierPos, LoopSpace space, const LoopStep& step) {
    TargetMesh target = ResolveTargetMesh(args, 0, useModifierPos, modifierPos);
    const bool extendedLoop = args.Bool(1);
    const bool selectLoops = args.Bool(2);
    MNMesh& mesh = *target.mesh;

    Matrix3 toWorld, toObject;
    if (space == LoopSpace::World) NodeTransforms(target.node ? target.node : args.Node(0), toWorld, toObject);

    BitArray edges;
    mesh.getEdgesByFlag(edges, MN_SEL, 0);
    if (selectLoops) {
        if (extendedLoop)
            ExtendedEdgeLoop(mesh, edges);
        else
            mesh.SelectEdgeLoop(edges);
        CommitTargetSelection(target, MNM_SL_EDGE, edges);
    }

    std::vector<std::vector<int>> chains = SplitIntoLoopEdges(mesh, edges, extendedLoop);
    if (chains.empty()) return Value::Undefined();

    const BitArray vertices = EdgesToVertices(mesh, edges);
    LoopAccumulator acc(mesh.numv);
    BitArray chainEdges(mesh.nume);
    LoopToolContext context{mesh, toWorld, toObject, acc, chainEdges};
    for (std::vector<int>& edgesOfChain : chains) {
        LoopChain chain{std::move(edgesOfChain), {}};
        chain.loop = OrderLoopVertices(mesh, chain.edges);
        for (int ee : chain.edges) chainEdges.Set(ee);
        const ChainResult result = step(chain, context);
        for (int ee : chain.edges) chainEdges.Clear(ee);
        if (result == ChainResult::Abort) return Value::Undefined();
    }
    WriteLoopTargets(target, vertices, acc);
    return Value::Ok();
}

}  // namespace tarvex
