// TarvSymmetryGather on a grid that is symmetric about the YZ plane, and TarvQuadrify on a
// grid whose every quad is split into two triangles, from 250 x 250 to 1000 x 1000 (62.5k to
// 1M vertices; 125k to 2M triangles), through the script functions on the Editable Poly path.
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every
// face normal of the 1000 x 1000 quad grid once, measured in the same run. Goals at the full
// size: the gather within 5 (comparing every pair of vertices would be 10^12 tests), the
// quadrify within 10.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/module_state.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/primitive.h"

namespace {

using namespace tarvex::host;

double g_baselineSeconds = 0;

// The n x n grid centred on x = 0 with a height field symmetric in x.
MNMesh SymmetricGrid(int n) {
    MNMesh m = fixtures::MakeGrid(n, n);
    for (int v = 0; v < m.numv; ++v) {
        Point3& p = m.P(v);
        p.x -= float(n) * 0.5f;
        p.z = 0.3f * std::cos(0.37f * p.x) * std::sin(0.23f * p.y);
    }
    return m;
}

// The n x n grid with every quad split by a diagonal, alternating.
MNMesh SplitGrid(int n) {
    const MNMeshInput grid = fixtures::GridInput(n, n, 1.0f, false);
    MNMeshInput in;
    in.verts = grid.verts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = fixtures::GridVert(n, i, j), b = fixtures::GridVert(n, i + 1, j);
            const int c = fixtures::GridVert(n, i + 1, j + 1), d = fixtures::GridVert(n, i, j + 1);
            if ((i + j) % 2 == 0) {
                in.AddFace({a, b, c});
                in.AddFace({a, c, d});
            } else {
                in.AddFace({a, b, d});
                in.AddFace({b, c, d});
            }
        }
    return MNMesh::FromInput(in);
}

SceneNode* FreshScene(MNMesh mesh) {
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    tarvex::ResetAllModuleState();
    SceneNode* node = TheScene().CreateNode("Grid", std::make_unique<PolyObject>(std::move(mesh)));
    TheScene().selection = {node};
    return node;
}

Value Call(const char* name, std::vector<Value> args) {
    return CallNative(name, FindPrimitive(name)->Function(), Args(name, args));
}

void Measure(benchmark::State& state, SceneNode* node, const char* name, std::vector<Value> own) {
    std::vector<Value> args{tarvex::host::NodeValue(node)};
    args.insert(args.end(), own.begin(), own.end());
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        benchmark::DoNotOptimize(Call(name, args));
        total += bench::Seconds(bench::Clock::now() - start);
    }
    state.counters["ratio"] = total / double(state.iterations()) / g_baselineSeconds;
    undo::TheUndo().Reset();
    TheScene().Reset();
}

void BM_SymmetryGather(benchmark::State& state) {
    SceneNode* node = FreshScene(SymmetricGrid(int(state.range(0))));
    Measure(state, node, "TarvSymmetryGather", {Value::Integer(1), Value::Float(0.001f)});
}

void BM_Quadrify(benchmark::State& state) {
    SceneNode* node = FreshScene(SplitGrid(int(state.range(0))));
    Measure(state, node, "TarvQuadrify",
            {Value::Bool(false), Value::Integer(0), Value::Undefined()});
}

}  // namespace

int main(int argc, char** argv) {
    const bool cold = bench::TakeColdOption(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_baselineSeconds = bench::MeasureBaseline(bench::Grid(1000), cold);
    benchmark::RegisterBenchmark("BM_SymmetryGather", BM_SymmetryGather)
        ->Arg(250)
        ->Arg(500)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Quadrify", BM_Quadrify)
        ->Arg(250)
        ->Arg(500)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
