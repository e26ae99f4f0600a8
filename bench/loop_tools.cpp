// The loop tools on the 1000 x 1000 grid (1M faces) with a noise-displaced surface: space,
// circle, relax and set flow on one full row loop (1001 vertices) and on 1000 row loops at
// once (about 1M vertices), through the script functions on the Editable Poly path with the
// undo system holding, as the interface scripts call them.
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every
// face normal of the same grid once, measured at start-up in the same run (and again as
// BM_FaceNormalBaseline). The goal for the 1000-loop runs is a ratio of at most 10.
// BM_*_Modifier runs the one-loop case on the Edit Poly modifier path, where every vertex is
// written by its own modifier call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "frame/topology_ops.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using namespace tarvex::host;

constexpr int kSide = 1000;

// A smooth, deterministic height field: the loops curve in every direction.
float Noise(float x, float y) {
    return 0.15f * std::sin(0.37f * x + 1.3f * std::cos(0.11f * y)) +
           0.1f * std::cos(0.23f * y - 0.7f * x);
}

const MNMesh& NoisyGrid() {
    static const MNMesh grid = [] {
        MNMesh m = fixtures::MakeGrid(kSide, kSide);
        for (int v = 0; v < m.numv; ++v) m.P(v).z = Noise(m.P(v).x, m.P(v).y);
        return m;
    }();
    return grid;
}

// The horizontal edges of rows first .. first + count - 1.
BitArray RowEdges(const MNMesh& m, int first, int count) {
    BitArray edges(m.nume);
    for (int j = first; j < first + count; ++j)
        for (int i = 0; i < kSide; ++i)
            edges.Set(m.FindEdgeFromVertToVert(fixtures::GridVert(kSide, i, j),
                                               fixtures::GridVert(kSide, i + 1, j)));
    return edges;
}

double g_baselineSeconds = 0;

double FaceNormalSeconds(const MNMesh& m) {
    std::vector<Point3> normals(size_t(m.numf));
    double best = 1e30;
    for (int rep = 0; rep < 15; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < m.numf; ++f) normals[size_t(f)] = m.GetFaceNormal(f, true);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(normals.data());
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    const MNMesh& m = NoisyGrid();
    std::vector<Point3> normals(size_t(m.numf));
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < m.numf; ++f) normals[size_t(f)] = m.GetFaceNormal(f, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(normals.data());
    }
    state.counters["ratio"] = total / double(state.iterations()) / g_baselineSeconds;
}

struct BenchScene {
    SceneNode* node = nullptr;
    MNMesh* mesh = nullptr;
    EditPolyModifier* mod = nullptr;
};

// A fresh scene with the noisy grid on a node (and an Edit Poly modifier on the modifier
// path), with the given edges selected.
BenchScene MakeScene(const BitArray& edges, bool modifier) {
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    tarvex::ResetAllModuleState();
    BenchScene s;
    s.node = TheScene().CreateNode("Grid", std::make_unique<PolyObject>(NoisyGrid()));
    TheScene().selection = {s.node};
    if (modifier) {
        s.mod = static_cast<EditPolyModifier*>(
            TheScene().AddModifier(s.node, std::make_unique<EditPolyModifier>()));
        TheScene().modPanelCurrent = s.mod;
        s.mesh = &s.mod->output();
    } else {
        s.mesh = &s.node->BasePoly()->mesh();
    }
    s.mesh->EdgeSelect(edges);
    return s;
}

class ModifierValue : public ScriptObject {
  public:
    explicit ModifierValue(Modifier* mod) : mod_(mod) {}
    ::Modifier* AsModifier() override { return mod_; }
    std::string KindName() const override { return "modifier"; }
    std::string ToString() const override { return "Edit_Poly:Edit_Poly"; }

  private:
    Modifier* mod_;
};

Value CallTool(const char* name, const BenchScene& s) {
    std::vector<Value> args{
        tarvex::host::NodeValue(s.node), Value::Bool(false), Value::Bool(false),
        Value::Integer(s.mod ? 1 : 0),
        s.mod ? Value::Object(std::make_shared<ModifierValue>(s.mod)) : Value::Undefined()};
    const Primitive* fn = FindPrimitive(name);
    return CallNative(name, fn->Function(), Args(name, args));
}

// args: rows selected, 1 for the modifier path.
void RunTool(benchmark::State& state, const char* name) {
    const int rows = int(state.range(0));
    const bool modifier = state.range(1) != 0;
    const BitArray edges = RowEdges(NoisyGrid(), rows == 1 ? kSide / 2 : 0, rows);
    BenchScene s = MakeScene(edges, modifier);
    const std::vector<MNVert> start = s.mesh->v;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.mesh->v = start;
        undo::TheUndo().Reset();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        theHold.Begin();
        const Value result = CallTool(name, s);
        theHold.Accept(name);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!result.IsOk()) state.SkipWithError("the tool did not run");
    }
    state.counters["ratio"] = total / double(state.iterations()) / g_baselineSeconds;
    state.counters["vertices"] = double(tarvex::EdgesToVertices(*s.mesh, edges).NumberSet());
    undo::TheUndo().Reset();
    TheScene().Reset();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_baselineSeconds = FaceNormalSeconds(NoisyGrid());
    benchmark::RegisterBenchmark("BM_FaceNormalBaseline", BM_FaceNormalBaseline)
        ->Unit(benchmark::kMillisecond);
    for (const char* tool : {"TarvSpaceLoop", "TarvCircleLoop", "TarvRelaxLoop", "TarvSetFlow"}) {
        const std::string name = std::string("BM_") + (tool + 4);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [tool](benchmark::State& st) { RunTool(st, tool); })
            ->Args({1, 0})
            ->Args({1000, 0})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "_Modifier").c_str(),
                                     [tool](benchmark::State& st) { RunTool(st, tool); })
            ->Args({1, 1})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
