// The topology-pattern tools on the 1000 x 1000 grid (1M faces) and on the 250 x 250 grid
// (62.5k faces), through their script functions on the Editable Poly path, as the interface
// scripts call them: every pattern on the whole grid (selectedOnly false) and on a 10 %
// selection (the faces of the lowest tenth of the rows, selectedOnly true); TarvTopoBrickTile
// and TarvTopoHive from one edge crossing the middle row; TarvTopoRelax with 4 passes on every
// vertex and on the vertices of the lowest tenth of the rows. BM_Choice/... time the library's
// choice of what a pattern removes alone (no removal, no script call), to tell its share from
// the host's.
//
// Every benchmark reports `ratio`: its time per run over the time of computing every face
// normal of the same grid once, measured in the same run. Goals: a ratio of at most 30 on the
// 1M grid, and a ratio on the 1M grid within 25 % of the one on the 62.5k grid (the tools
// grow with the mesh as the baseline does). The mesh is restored outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/module_state.h"
#include "frame/topology_ops.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "platform/random.h"
#include "topology/topology_frame.h"
#include "topology/topology_pieces.h"

namespace {

using namespace tarvex::host;

double BaselineSeconds(int side) {
    static std::map<int, double> seconds;
    double& s = seconds[side];
    if (s == 0) s = bench::MeasureBaseline(bench::Grid(side));
    return s;
}

enum class Start { Whole, TenthSelected, CrossingEdge };

// The grid with its selection for the case: nothing (object level), the faces (or, for
// TarvTopoRelax, the vertices) of the lowest tenth of the rows, or one edge crossing the
// middle row.
MNMesh CaseMesh(int side, Start start, bool vertices) {
    MNMesh m = bench::Grid(side);
    if (start == Start::TenthSelected) {
        const int rows = side / 10;
        if (vertices) {
            BitArray sel(m.numv);
            sel.SetRange(0, (rows + 1) * (side + 1));
            tarvex::SelectElements(m, MNM_SL_VERTEX, sel);
            m.selLevel = MNM_SL_VERTEX;
        } else {
            BitArray sel(m.numf);
            sel.SetRange(0, rows * side);
            tarvex::SelectElements(m, MNM_SL_FACE, sel);
            m.selLevel = MNM_SL_FACE;
        }
    } else if (start == Start::CrossingEdge) {
        BitArray sel(m.nume);
        const int mid = side / 2;
        sel.Set(m.FindEdgeFromVertToVert(fixtures::GridVert(side, mid, mid),
                                         fixtures::GridVert(side, mid, mid + 1)));
        tarvex::SelectElements(m, MNM_SL_EDGE, sel);
        m.selLevel = MNM_SL_EDGE;
    } else if (vertices) {
        tarvex::SelectElements(m, MNM_SL_VERTEX, BitArray(m.numv, true));
        m.selLevel = MNM_SL_VERTEX;
    }
    return m;
}

struct Tool {
    const char* name;
    // The tool's own arguments between the node and useModifier.
    std::vector<Value> (*own)(bool selectedOnly);
};

std::vector<Value> SelectedOnly(bool s) {
    return {Value::Bool(s)};
}
std::vector<Value> Nothing(bool) {
    return {};
}
std::vector<Value> TatterArgs(bool s) {
    return {Value::Bool(s), Value::Integer(2), Value::Integer(3), Value::Integer(1)};
}
std::vector<Value> SimplifyArgs(bool s) {
    return {Value::Bool(s), Value::True()};
}
std::vector<Value> RelaxArgs(bool) {
    return {Value::Integer(4)};
}

void RunTool(benchmark::State& state, const Tool& tool, int side, Start start) {
    static ScriptEngine* engine = [] {
        auto* e = new ScriptEngine();
        InstallHostSurface();
        ConnectScriptEngine(*e);
        return e;
    }();
    (void)engine;
    const bool relax = std::string(tool.name) == "TarvTopoRelax";
    const MNMesh startMesh = CaseMesh(side, start, relax);
    std::vector<Value> args{Value::Undefined()};
    for (Value& v : tool.own(start == Start::TenthSelected)) args.push_back(v);
    args.push_back(Value::Integer(0));
    if (!relax) args.push_back(Value::Undefined());
    const Primitive* fn = FindPrimitive(tool.name);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        undo::TheUndo().Reset();
        undo::InstallUndoSystem();
        TheScene().Reset();
        InstallCoreInterface();
        tarvex::ResetAllModuleState();
        SetRandomSeedSequence(1);
        SceneNode* node = TheScene().CreateNode("Grid", std::make_unique<PolyObject>(startMesh));
        TheScene().selection = {node};
        TheScene().modPanelCurrent = node->BasePoly();
        args[0] = tarvex::host::NodeValue(node);
        state.ResumeTiming();
        const auto t0 = bench::Clock::now();
        const Value result = CallNative(tool.name, fn->Function(), Args(tool.name, args));
        total += bench::Seconds(bench::Clock::now() - t0);
        if (!result.IsOk()) state.SkipWithError("the tool did not run");
    }
    state.counters["ratio"] = total / double(state.iterations()) / BaselineSeconds(side);
    TheScene().Reset();
}

// The choice of what a pattern removes, apart from the removal and the script call: the
// library's own steps on the grid as it is before the edit (every element a candidate).
// Reports `ratio` of the best run, the figure least disturbed by a busy machine.
struct Choice {
    const char* name;
    BitArray (*choose)(const MNMesh& mesh);
};

const std::vector<Choice>& Choices() {
    namespace topo = tarvex::topology;
    static const std::vector<Choice> choices = {
        {"Star",
         [](const MNMesh& m) {
             Random r;
             return topo::ChooseStarEdges(m, BitArray(m.numf, true), r);
         }},
        {"Planks1",
         [](const MNMesh& m) {
             Random r;
             return topo::ChooseRingRunEdges(m, BitArray(m.nume, true), r);
         }},
        {"Planks3",
         [](const MNMesh& m) {
             Random r;
             return topo::ChoosePlankCrossEdges(m, BitArray(m.numf, true), r);
         }},
        {"Planks4",
         [](const MNMesh& m) {
             Random r;
             return topo::ChooseStripEdges(m, BitArray(m.nume, true), r);
         }},
        {"Pairs",
         [](const MNMesh& m) {
             Random r;
             return topo::ChoosePairEdges(m, BitArray(m.nume, true) - tarvex::BorderEdges(m), r);
         }},
        {"Tatter",
         [](const MNMesh& m) {
             Random r;
             return topo::ChooseTatterEdges(m, BitArray(m.numv, true), 2, 3, r);
         }},
        {"Brick3",
         [](const MNMesh& m) {
             Random r;
             return topo::ChooseBrickNeighbourEdges(m, topo::RandomDraw(r, m.nume));
         }},
    };
    return choices;
}

void RunChoice(benchmark::State& state, const Choice& choice, int side) {
    const MNMesh& m = bench::Grid(side);
    double best = 1e30;
    for (auto _ : state) {
        SetRandomSeedSequence(1);
        const auto t0 = bench::Clock::now();
        const BitArray chosen = choice.choose(m);
        best = std::min(best, bench::Seconds(bench::Clock::now() - t0));
        benchmark::DoNotOptimize(chosen.NumberSet());
    }
    state.counters["ratio"] = best / BaselineSeconds(side);
    state.counters["best_ms"] = best * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<Tool> tools = {
        {"TarvTopoBrick", SelectedOnly},    {"TarvTopoBrick2", SelectedOnly},
        {"TarvTopoBrick3", SelectedOnly},   {"TarvTopoRemVerts", SelectedOnly},
        {"TarvTopoBrickTile", Nothing},     {"TarvTopoHive", Nothing},
        {"TarvTopoStar", SelectedOnly},     {"TarvTopoCross", SelectedOnly},
        {"TarvTopoPlanks1", SelectedOnly},  {"TarvTopoPlanks2", SelectedOnly},
        {"TarvTopoPlanks3", SelectedOnly},  {"TarvTopoPlanks4", SelectedOnly},
        {"TarvTopoChaos", SelectedOnly},    {"TarvTopoTatter", TatterArgs},
        {"TarvTopoSkin", SelectedOnly},     {"TarvTopoHoles", SelectedOnly},
        {"TarvTopoTwos", SelectedOnly},     {"TarvTopoEdgeDir", SelectedOnly},
        {"TarvTopoSimplify", SimplifyArgs}, {"TarvTopoRelax", RelaxArgs},
    };
    for (int side : {250, 1000}) {
        benchmark::RegisterBenchmark(("BM_FaceNormalBaseline/" + std::to_string(side)).c_str(),
                                     [side](benchmark::State& st) {
                                         const MNMesh& m = bench::Grid(side);
                                         double total = 0;
                                         for (auto _ : st) total += bench::FaceNormalPass(m);
                                         st.counters["ratio"] = total / double(st.iterations()) /
                                                                BaselineSeconds(side);
                                     })
            ->Unit(benchmark::kMillisecond);
        for (const Tool& tool : tools) {
            const bool fromEdge = tool.own == Nothing;
            const std::vector<std::pair<Start, const char*>> starts =
                fromEdge ? std::vector<std::pair<Start, const char*>>{{Start::CrossingEdge, "edge"}}
                         : std::vector<std::pair<Start, const char*>>{
                               {Start::Whole, "whole"}, {Start::TenthSelected, "tenth"}};
            for (auto [start, what] : starts) {
                const std::string name =
                    std::string("BM_") + (tool.name + 8) + "/" + what + "/" + std::to_string(side);
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [tool, side, start](benchmark::State& st) { RunTool(st, tool, side, start); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(side >= 1000 ? 2 : 5);
            }
        }
    }
    for (int side : {250, 1000})
        for (const Choice& choice : Choices())
            benchmark::RegisterBenchmark(
                (std::string("BM_Choice/") + choice.name + "/" + std::to_string(side)).c_str(),
                [&choice, side](benchmark::State& st) { RunChoice(st, choice, side); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(side >= 1000 ? 6 : 20);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
