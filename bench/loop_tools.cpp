// The loop tools (space, curve, straighten, circle, relax, smooth and set flow) on quad grids
// with a noise-displaced surface: on the 1000 x 1000 grid (1M faces) on one full row loop
// (1001 vertices) and on 1000 row loops at once (about 1M vertices), and on the 250 x 250 grid
// (62.5k faces) on 1000 loops as well (its 250 rows cut into four segments each, so the
// selected vertices scale with the faces), through the script functions on the Editable Poly
// path with the undo system holding, as the interface scripts call them.
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every
// face normal of the same grid once, measured at start-up in the same run (and again as
// BM_FaceNormalBaseline). The goal for the 1000-loop runs is a ratio of at most 10, for one
// loop under 0.05. BM_*_Modifier runs the one-loop case on the Edit Poly modifier path, where
// every vertex is written by its own modifier call. At the end a table gives each tool's time
// on 1000 loops of the large grid over its time on the small one, against the face ratio (16).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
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

constexpr int kSmall = 250;
constexpr int kLarge = 1000;

// A smooth, deterministic height field: the loops curve in every direction.
float Noise(float x, float y) {
    return 0.15f * std::sin(0.37f * x + 1.3f * std::cos(0.11f * y)) +
           0.1f * std::cos(0.23f * y - 0.7f * x);
}

const MNMesh& NoisyGrid(int side) {
    static std::map<int, MNMesh> grids;
    auto it = grids.find(side);
    if (it == grids.end()) {
        MNMesh m = fixtures::MakeGrid(side, side);
        for (int v = 0; v < m.numv; ++v) m.P(v).z = Noise(m.P(v).x, m.P(v).y);
        it = grids.emplace(side, std::move(m)).first;
    }
    return it->second;
}

// One loop: the horizontal edges of the middle row. 1000 loops: on the large grid the rows
// 0 to 999, on the small one its 250 rows cut into four segments with a gap between them.
BitArray LoopEdges(const MNMesh& m, int side, int loops) {
    BitArray edges(m.nume);
    auto add = [&](int i, int j) {
        edges.Set(m.FindEdgeFromVertToVert(fixtures::GridVert(side, i, j),
                                           fixtures::GridVert(side, i + 1, j)));
    };
    if (loops == 1) {
        for (int i = 0; i < side; ++i) add(i, side / 2);
        return edges;
    }
    const int segments = std::max(1, loops / side), length = side / segments;
    for (int j = 0; j < loops / segments; ++j)
        for (int k = 0; k < segments; ++k)
            for (int i = k * length; i < (k + 1) * length - (segments > 1 ? 1 : 0); ++i) add(i, j);
    return edges;
}

std::map<int, double>& BaselineSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

// Mean seconds per call on 1000 loops, by tool and grid side, for the growth table.
std::map<std::string, std::map<int, double>>& MeanSeconds() {
    static std::map<std::string, std::map<int, double>> table;
    return table;
}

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

double Baseline(int side) {
    double& seconds = BaselineSeconds()[side];
    if (seconds == 0) seconds = FaceNormalSeconds(NoisyGrid(side));
    return seconds;
}

// args: grid side.
void BM_FaceNormalBaseline(benchmark::State& state) {
    const int side = int(state.range(0));
    const MNMesh& m = NoisyGrid(side);
    std::vector<Point3> normals(size_t(m.numf));
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < m.numf; ++f) normals[size_t(f)] = m.GetFaceNormal(f, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(normals.data());
    }
    state.counters["ratio"] = total / double(state.iterations()) / Baseline(side);
}

struct BenchScene {
    SceneNode* node = nullptr;
    MNMesh* mesh = nullptr;
    EditPolyModifier* mod = nullptr;
};

// A fresh scene with the noisy grid on a node (and an Edit Poly modifier on the modifier
// path), with the given edges selected.
BenchScene MakeScene(int side, const BitArray& edges, bool modifier) {
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    tarvex::ResetAllModuleState();
    BenchScene s;
    s.node = TheScene().CreateNode("Grid", std::make_unique<PolyObject>(NoisyGrid(side)));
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

// Curve and straighten take their even-spacing switch before the path arguments.
bool TakesSpacing(const std::string& name) {
    return name == "TarvCurveLoop" || name == "TarvStraightLoop";
}

Value CallTool(const char* name, const BenchScene& s) {
    std::vector<Value> args{tarvex::host::NodeValue(s.node), Value::Bool(false),
                            Value::Bool(false)};
    if (TakesSpacing(name)) args.push_back(Value::Bool(false));
    args.push_back(Value::Integer(s.mod ? 1 : 0));
    args.push_back(s.mod ? Value::Object(std::make_shared<ModifierValue>(s.mod))
                         : Value::Undefined());
    const Primitive* fn = FindPrimitive(name);
    return CallNative(name, fn->Function(), Args(name, args));
}

// args: grid side, loops selected, 1 for the modifier path.
void RunTool(benchmark::State& state, const char* name) {
    const int side = int(state.range(0));
    const int loops = int(state.range(1));
    const bool modifier = state.range(2) != 0;
    const BitArray edges = LoopEdges(NoisyGrid(side), side, loops);
    BenchScene s = MakeScene(side, edges, modifier);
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
    const double mean = total / double(state.iterations());
    state.counters["ratio"] = mean / Baseline(side);
    if (loops > 1 && !modifier) MeanSeconds()[name][side] = mean;
    state.counters["vertices"] = double(tarvex::EdgesToVertices(*s.mesh, edges).NumberSet());
    undo::TheUndo().Reset();
    TheScene().Reset();
}

void PrintGrowth() {
    std::printf("\ngrowth on 1000 loops from %dx%d to %dx%d (faces x%d):\n", kSmall, kSmall, kLarge,
                kLarge, (kLarge * kLarge) / (kSmall * kSmall));
    for (const auto& [name, bySide] : MeanSeconds()) {
        const auto small = bySide.find(kSmall), large = bySide.find(kLarge);
        if (small == bySide.end() || large == bySide.end() || small->second <= 0.0) continue;
        std::printf("  %-20s x%.1f\n", name.c_str(), large->second / small->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_FaceNormalBaseline", BM_FaceNormalBaseline)
        ->Arg(kSmall)
        ->Arg(kLarge)
        ->Unit(benchmark::kMillisecond);
    for (const char* tool : {"TarvSpaceLoop", "TarvCurveLoop", "TarvStraightLoop", "TarvCircleLoop",
                             "TarvRelaxLoop", "TarvSmoothLoop", "TarvSetFlow"}) {
        const std::string name = std::string("BM_") + (tool + 4);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [tool](benchmark::State& st) { RunTool(st, tool); })
            ->Args({kLarge, 1, 0})
            ->Args({kSmall, 1000, 0})
            ->Args({kLarge, 1000, 0})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "_Modifier").c_str(),
                                     [tool](benchmark::State& st) { RunTool(st, tool); })
            ->Args({kLarge, 1, 1})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintGrowth();
    return 0;
}
