// The set flow tools: TarvSetFlow and TarvSetFlowVertex move vertices onto the cross-section
// of the surrounding surface in one go; TarvSetFlowSpinner, TarvAdjustSpinner1 and
// TarvAdjustSpinner2 collect vertices with a start position and a step on spinner press and
// move them a little on every spinner change, without undo; TarvAdjustUndo, on release, turns
// the net result into one undoable change.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "frame/module_state.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "modelling/flow_target.h"
#include "modelling/loop_frame.h"
#include "platform/primitive.h"
#include "platform/tab.h"

namespace tarvex {

namespace {

// What a collect call leaves for the update calls and TarvAdjustUndo that follow it. The
// meaning of `step` depends on the collecting function: a step vector (TarvSetFlowSpinner) or
// a point the vertex moves towards (TarvAdjustSpinner1 and 2).
struct SpinnerState {
    BitArray vertices;
    Tab<Point3> start;
    Tab<Point3> step;
    float lastValue = 0.0f;  // never reset by a collect
};

ModuleState<SpinnerState> g_spinner;

BitArray SelectedEdges(const MNMesh& mesh) {
    BitArray edges;
    mesh.getEdgesByFlag(edges, MN_SEL, 0);
    return edges;
}

BitArray SelectedVertices(const MNMesh& mesh) {
    BitArray vertices;
    mesh.getVerticesByFlag(vertices, MN_SEL, 0);
    return vertices;
}

// Empties the spinner set and sizes it and both position lists to the mesh's vertex count.
void StartCollect(const MNMesh& mesh) {
    SpinnerState& s = *g_spinner;
    s.vertices = BitArray(mesh.numv);
    s.start = Tab<Point3>();
    s.step = Tab<Point3>();
    s.start.SetCount(mesh.numv);
    s.step.SetCount(mesh.numv);
}

void Collect(int vertex, const Point3& start, const Point3& step) {
    SpinnerState& s = *g_spinner;
    s.start[vertex] = start;
    s.step[vertex] = step;
    s.vertices.Set(vertex);
}

// Calls fn(vertex) for every collected vertex that the mesh still has.
template <class Fn>
void ForEachCollected(const MNMesh& mesh, Fn&& fn) {
    const SpinnerState& s = *g_spinner;
    const int limit = std::min({mesh.numv, s.start.Count(), s.step.Count()});
    s.vertices.ForEachSet([&](int v) {
        if (v < limit) fn(v);
    });
}

// One spinner step: every collected vertex moves by +delta(v) when the spinner value rose
// above the last one seen, else by -delta(v); straight into the mesh, without undo.
template <class Delta>
void SpinnerUpdate(const TargetMesh& target, float spinnerValue, Delta&& delta) {
    MNMesh& mesh = *target.mesh;
    const bool rising = spinnerValue > g_spinner->lastValue;
    ForEachCollected(mesh, [&](int v) {
        const Point3 d = delta(v);
        const Point3 moved = rising ? mesh.P(v) + d : mesh.P(v) - d;
        if (IsFinite(moved)) mesh.P(v) = moved;
    });
    g_spinner->lastValue = spinnerValue;
    SignalTargetChange(target, PART_GEOM);
    RefreshTarget(target);
}

// The unit mean of the unit normals of the faces at v; zero without faces.
Point3 MeanFaceNormal(const MNMesh& mesh, int v) {
    Point3 sum;
    for (int face : mesh.vfac[size_t(v)]) sum += mesh.GetFaceNormal(face, true);
    return mesh.vfac[size_t(v)].empty() ? Point3()
                                        : Normalize(sum / float(mesh.vfac[size_t(v)].size()));
}

void AppendIfFinite(std::vector<VertexTarget>& targets, int vertex, const Point3& p) {
    if (IsFinite(p)) targets.push_back({vertex, p});
}

// From this many vertices on, their flow targets are computed in parallel.
constexpr size_t kParallelVertices = 4096;

// FlowTarget of every vertex of the set, in ascending order (vertices without one are left
// out). The targets depend only on the mesh, so computing them in parallel changes nothing.
std::vector<std::pair<int, FlowResult>> FlowTargets(const MNMesh& mesh, const BitArray& vertices,
                                                    const BitArray& loops, FlowFaceRule rule) {
    std::vector<int> order;
    vertices.ForEachSet([&](int v) {
        if (v < mesh.numv) order.push_back(v);
    });
    std::vector<std::optional<FlowResult>> flows(order.size());
    auto compute = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) flows[i] = FlowTarget(mesh, order[i], loops, rule);
    };
    if (order.size() < kParallelVertices)
        compute(0, order.size());
    else
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, order.size(), 1024),
            [&](const tbb::blocked_range<size_t>& r) { compute(r.begin(), r.end()); });
    std::vector<std::pair<int, FlowResult>> out;
    out.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        if (flows[i]) out.emplace_back(order[i], *flows[i]);
    return out;
}

// ---- one-shot tools -----------------------------------------------------------------------

// TarvSetFlow(node, selectLoops, extendedLoop, useModifier, modifier)
Value TarvSetFlow(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const bool selectLoops = args.Bool(1);
    const bool extendedLoop = args.Bool(2);
    MNMesh& mesh = *target.mesh;

    BitArray loops = SelectedEdges(mesh);
    if (extendedLoop)
        ExtendedEdgeLoop(mesh, loops);
    else
        mesh.SelectEdgeLoop(loops);
    if (selectLoops) CommitTargetSelection(target, MNM_SL_EDGE, loops);

    std::vector<VertexTarget> targets;
    for (const auto& [v, flow] : FlowTargets(mesh, EdgesToVertices(mesh, SelectedEdges(mesh)),
                                             loops, FlowFaceRule::NearFaces))
        AppendIfFinite(targets, v, flow.target);
    WriteVertexTargets(target, targets);
    return Value::Ok();
}

// TarvSetFlowVertex(node, useModifier, modifier)
Value TarvSetFlowVertex(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    MNMesh& mesh = *target.mesh;
    std::vector<VertexTarget> targets;
    SelectedVertices(mesh).ForEachSet([&](int v) {
        if (v >= mesh.numv) return;
        if (auto flow = VertexFlowTarget(mesh, v)) AppendIfFinite(targets, v, *flow);
    });
    WriteVertexTargets(target, targets);
    return Value::Ok();
}

// ---- spinner tools ------------------------------------------------------------------------

// TarvSetFlowSpinner(node, selectLoops, spinnerValue, amount, collect, useModifier, modifier)
Value TarvSetFlowSpinner(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 5, 6);
    const bool collect = args.Int(4) != 0;
    MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level != MNM_SL_VERTEX && level != MNM_SL_EDGE) return Value::Ok();

    if (!collect) {
        const float spinnerValue = args.Float(2);
        const float factor = float(args.Int(3)) * (level == MNM_SL_EDGE ? 0.25f : 0.02f);
        SpinnerUpdate(target, spinnerValue, [&](int v) { return g_spinner->step[v] * factor; });
        return Value::Ok();
    }

    const bool selectLoops = args.Bool(1);
    StartCollect(mesh);
    if (level == MNM_SL_EDGE) {
        BitArray loops = SelectedEdges(mesh);
        mesh.SelectEdgeLoop(loops);
        if (selectLoops) CommitTargetSelection(target, MNM_SL_EDGE, loops);
        for (const auto& [v, flow] : FlowTargets(mesh, EdgesToVertices(mesh, SelectedEdges(mesh)),
                                                 loops, FlowFaceRule::AllFaces)) {
            const Point3 step = (flow.target - flow.middle) * 0.1f;
            if (IsFinite(step)) Collect(v, mesh.P(v), step);
        }
    } else {
        // A vertex without faces has no normal to move along: it is not collected.
        SelectedVertices(mesh).ForEachSet([&](int v) {
            if (v >= mesh.numv || mesh.vfac[size_t(v)].empty()) return;
            const Point3 normal = MeanFaceNormal(mesh, v);
            if (IsFinite(normal)) Collect(v, mesh.P(v), normal);
        });
    }
    return Value::Ok();
}

// The update of TarvAdjustSpinner1 and 2: each step covers the fraction divisor / 100 of the
// way between the vertex and its stored point.
Value AdjustSpinnerUpdate(const Args& args, const TargetMesh& target) {
    const float spinnerValue = args.Float(2);
    const float divisor = args.Float(3);
    const float fraction = 1.0f / ((1.0f / divisor) * 100.0f);
    const MNMesh& mesh = *target.mesh;
    SpinnerUpdate(target, spinnerValue,
                  [&](int v) { return (g_spinner->step[v] - mesh.P(v)) * fraction; });
    return Value::Ok();
}

// The two adjust spinners share their calling convention, (node, selectLoops, spinnerValue,
// divisor, collect, useModifier, modifier): an update call (collect 0) moves the collected
// vertices; a collect call empties the spinner set and lets `collect` fill it from the
// selected edges.
template <class CollectFn>
Value AdjustSpinner(const Args& args, CollectFn&& collect) {
    TargetMesh target = ResolveTargetMesh(args, 0, 5, 6);
    if (args.Int(4) == 0) return AdjustSpinnerUpdate(args, target);
    const bool selectLoops = args.Bool(1);
    MNMesh& mesh = *target.mesh;
    StartCollect(mesh);
    collect(target, mesh, SelectedEdges(mesh), selectLoops);
    return Value::Ok();
}

// TarvAdjustSpinner1: the ends of the rungs between selected loops move towards their rung's
// midpoint or away. Every rung takes part, also one whose ends have many edges between them
// (at poles): the user picked those loops, and skipping rungs would leave a loop moving
// unevenly.
Value TarvAdjustSpinner1(const Args& args) {
    return AdjustSpinner(
        args, [](const TargetMesh& target, MNMesh& mesh, BitArray edges, bool selectLoops) {
            if (selectLoops) {
                mesh.SelectEdgeLoop(edges);
                CommitTargetSelection(target, MNM_SL_EDGE, edges);
            }
            const BitArray vertices = EdgesToVertices(mesh, edges);
            VerticesToEdges(mesh, vertices).ForEachSet([&](int ee) {
                if (edges[ee]) return;
                const MNEdge& rung = mesh.e[size_t(ee)];
                if (!vertices[rung.v1] || !vertices[rung.v2]) return;
                const Point3 middle = (mesh.P(rung.v1) + mesh.P(rung.v2)) / 2.0f;
                Collect(rung.v1, mesh.P(rung.v1), middle);
                Collect(rung.v2, mesh.P(rung.v2), middle);
            });
        });
}

// TarvAdjustSpinner2: the vertices next to the selected loops move towards the loop vertex
// they hang from or away.
Value TarvAdjustSpinner2(const Args& args) {
    return AdjustSpinner(
        args, [](const TargetMesh& target, MNMesh& mesh, BitArray edges, bool selectLoops) {
            BitArray loops = edges;
            mesh.SelectEdgeLoop(loops);
            if (selectLoops) {
                edges = loops;
                CommitTargetSelection(target, MNM_SL_EDGE, edges);
            }
            const BitArray vertices = EdgesToVertices(mesh, edges);
            std::vector<int> beside;
            vertices.ForEachSet([&](int i) {
                const IntList& around = mesh.vedg[size_t(i)];
                if (around.size() != 3 && around.size() != 4) return;
                beside.clear();
                for (int ee : around) {
                    if (loops[ee]) continue;
                    const int w = mesh.e[size_t(ee)].OtherVert(i);
                    if (!vertices[w] && std::find(beside.begin(), beside.end(), w) == beside.end())
                        beside.push_back(w);
                }
                if (beside.size() < 2) return;
                std::sort(beside.begin(), beside.end());
                Collect(beside[0], mesh.P(beside[0]), mesh.P(i));
                Collect(beside[1], mesh.P(beside[1]), mesh.P(i));
            });
        });
}

// TarvAdjustUndo(node, useModifier, modifier): puts the collected vertices back to their start
// positions and writes their present positions again as one undoable change.
Value TarvAdjustUndo(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    MNMesh& mesh = *target.mesh;
    std::vector<VertexTarget> finals;
    ForEachCollected(mesh, [&](int v) {
        finals.push_back({v, mesh.P(v)});
        mesh.P(v) = g_spinner->start[v];
    });
    if (target.mod)
        WriteThroughModifier(*target.mod, finals, true);
    else
        WriteIntoEditablePoly(target, finals);
    return Value::Ok();
}

const Primitive tarvSetFlow("TarvSetFlow", TarvSetFlow, 0);
const Primitive tarvSetFlowVertex("TarvSetFlowVertex", TarvSetFlowVertex, 0);
const Primitive tarvSetFlowSpinner("TarvSetFlowSpinner", TarvSetFlowSpinner, 0);
const Primitive tarvAdjustSpinner1("TarvAdjustSpinner1", TarvAdjustSpinner1, 0);
const Primitive tarvAdjustSpinner2("TarvAdjustSpinner2", TarvAdjustSpinner2, 0);
const Primitive tarvAdjustUndo("TarvAdjustUndo", TarvAdjustUndo, 0);

}  // namespace

}  // namespace tarvex
