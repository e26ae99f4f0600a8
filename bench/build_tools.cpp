// The build tools and edge edits on the 1000 x 1000 grid (1M faces), through the script
// functions on the Editable Poly path with the undo system holding, as the interface scripts
// call them: TarvInsertVert with count 3 on 10,000 edges, TarvRemoveLoop of 100 loops,
// TarvBuildEndLoops on a 1000-edge selection (ten rings of 100 edges, twenty loop ends),
// TarvDistanceConnect across a 1000-face band and TarvSpinEdge on many edges.
//
// Every benchmark reports `ratio`: its time per call over the time of computing every face
// normal of the same grid once, measured at start-up in the same run (and again as
// BM_FaceNormalBaseline), and `per_element`, that ratio divided by the number of edges (or
// loop ends) the call works on. Each call is a chain of host operations, each of which reads
// or writes the whole selection of a level and, when it removes something, compacts the
// mesh; `per_element` shows how that cost adds up (TarvSpinEdge runs two host operations per
// edge, so it is measured on fewer edges than the others).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/module_state.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/primitive.h"

namespace {

using namespace tarvex::host;
using fixtures::GridVert;

constexpr int kSide = 1000;
double g_baselineSeconds = 0;

const MNMesh& TheGrid() {
    return bench::Grid(kSide);
}

int Horizontal(const MNMesh& m, int i, int j) {
    return m.FindEdgeFromVertToVert(GridVert(kSide, i, j), GridVert(kSide, i + 1, j));
}
int Vertical(const MNMesh& m, int i, int j) {
    return m.FindEdgeFromVertToVert(GridVert(kSide, i, j), GridVert(kSide, i, j + 1));
}

ScriptEngine& Engine() {
    static ScriptEngine* engine = [] {
        auto* e = new ScriptEngine();
        InstallHostSurface();
        ConnectScriptEngine(*e);
        return e;
    }();
    return *engine;
}

// A fresh scene with the grid on the selected node, the given edges selected at `level`.
SceneNode* MakeScene(const BitArray& edges, int level) {
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    tarvex::ResetAllModuleState();
    SceneNode* node = TheScene().CreateNode("Grid", std::make_unique<PolyObject>(TheGrid()));
    TheScene().selection = {node};
    TheScene().modPanelCurrent = node->BasePoly();
    MNMesh& mesh = node->BasePoly()->mesh();
    mesh.EdgeSelect(edges);
    node->BasePoly()->SetEPolySelLevel(EPolyLevelOfMeshLevel(level));
    return node;
}

struct Case {
    const char* name;
    const char* tool;
    std::vector<Value> own;  // the tool's own arguments after the node
    BitArray (*edges)(const MNMesh&);
    int elements;  // what per_element divides by
};

// 10,000 horizontal edges spread over the grid: every tenth edge of every tenth row.
BitArray TenThousandEdges(const MNMesh& m) {
    BitArray e(m.nume);
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 100; ++i) e.Set(Horizontal(m, 10 * i, 10 * j + 5));
    return e;
}

// One edge in each of 100 columns: grown, 100 whole vertical loops.
BitArray HundredLoopSeeds(const MNMesh& m) {
    BitArray e(m.nume);
    for (int i = 0; i < 100; ++i) e.Set(Vertical(m, 10 * i + 5, 500));
    return e;
}

// One ring of 998 vertical edges across row 500, ending inside the grid at both ends.
BitArray OneRing(const MNMesh& m) {
    BitArray e(m.nume);
    for (int i = 1; i <= kSide - 2; ++i) e.Set(Vertical(m, i, 500));
    return e;
}

// Ten rings of 100 vertical edges each, inside the grid: twenty loop ends once connected.
BitArray TenRings(const MNMesh& m) {
    BitArray e(m.nume);
    for (int r = 0; r < 10; ++r)
        for (int i = 0; i < 100; ++i) e.Set(Vertical(m, 200 + i, 50 + 90 * r));
    return e;
}

// The two end edges of row 500: the band between them is 1000 faces long.
BitArray BandEnds(const MNMesh& m) {
    BitArray e(m.nume);
    e.Set(Vertical(m, 0, 500));
    e.Set(Vertical(m, kSide, 500));
    return e;
}

// Inner vertical edges far apart from each other.
BitArray SpinEdges(const MNMesh& m) {
    BitArray e(m.nume);
    for (int k = 0; k < 100; ++k)
        e.Set(Vertical(m, 10 * (k % 10) + 100 * (k / 10) + 5, 10 * (k % 10) + 100 * (k / 10) + 5));
    return e;
}

void RunCase(benchmark::State& state, const Case& c) {
    Engine();
    const BitArray edges = c.edges(TheGrid());
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SceneNode* node = MakeScene(edges, MNM_SL_EDGE);
        std::vector<Value> args{tarvex::host::NodeValue(node)};
        args.insert(args.end(), c.own.begin(), c.own.end());
        args.push_back(Value::Integer(0));
        args.push_back(Value::Undefined());
        const Primitive* fn = FindPrimitive(c.tool);
        state.ResumeTiming();
        const auto t0 = bench::Clock::now();
        theHold.Begin();
        const Value result = CallNative(c.tool, fn->Function(), Args(c.tool, args));
        theHold.Accept(c.tool);
        total += bench::Seconds(bench::Clock::now() - t0);
        if (!result.IsOk()) state.SkipWithError("the tool did not run");
        state.PauseTiming();
        undo::TheUndo().Reset();
        TheScene().Reset();
        state.ResumeTiming();
    }
    const double ratio = total / double(state.iterations()) / g_baselineSeconds;
    state.counters["ratio"] = ratio;
    state.counters["per_element"] = ratio / double(c.elements);
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) total += bench::FaceNormalPass(TheGrid());
    state.counters["ratio"] = total / double(state.iterations()) / g_baselineSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_baselineSeconds = bench::MeasureBaseline(TheGrid());
    benchmark::RegisterBenchmark("BM_FaceNormalBaseline", BM_FaceNormalBaseline)
        ->Unit(benchmark::kMillisecond);
    static const Case cases[] = {
        {"BM_InsertVert_10000Edges",
         "TarvInsertVert",
         {Value::Integer(3)},
         TenThousandEdges,
         10000},
        {"BM_RemoveLoop_100Loops", "TarvRemoveLoop", {Value::False()}, HundredLoopSeeds, 100},
        {"BM_BuildEndLoops_998Edges_2Ends", "TarvBuildEndLoops", {}, OneRing, 2},
        {"BM_BuildEndLoops_1000Edges_20Ends", "TarvBuildEndLoops", {}, TenRings, 20},
        {"BM_DistanceConnect_1000Faces", "TarvDistanceConnect", {}, BandEnds, 1000},
        {"BM_SpinEdge_100Edges", "TarvSpinEdge", {Value::True()}, SpinEdges, 100},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& st) { RunCase(st, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
