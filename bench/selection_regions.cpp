// Speed of the similar, symmetry, region and random selection tools on 250 x 250 (62.5k
// faces) and 1000 x 1000 (1M faces) quad grids centred on the origin, so that every grid is
// its own mirror image in X. The tools are called as scripts call them (through the
// registered functions on an Editable Poly node).
//
// Every figure is reported as `ratio`: the fastest call divided by the fastest pass computing
// every face normal of the same grid (measured at start-up in the same run), and as
// `median_ratio`, the median call over that pass; the target is 5 for every tool. The shared
// machine makes single calls noisy, so each size runs a fixed number of calls (enough that a
// 62.5k call is not one timer tick's worth of work) and both sizes are summed up the same way.
// TarvSimilarSelect runs with every switch on and 1, 100 or 10,000 selected elements at each
// level: the plain definition would make 10,000 full passes. Before each call the selection is
// set as scripts set it, through the mesh's selection operations (so the call finds the
// mesh's kept selection sets valid, as it does after a script's setFaceSelection); that is not
// timed. At the end a table gives each tool's time on the large grid over its time on the
// small one, fastest and median, against the face-count ratio (16).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using bench::Clock;
using tarvex::LevelCount;
using tarvex::SelectElements;
using tarvex::host::SceneNode;

constexpr int kSmall = 250;
constexpr int kLarge = 1000;
// Calls timed at each size.
constexpr int kSmallCalls = 120;
constexpr int kLargeCalls = 16;

bool g_cold = false;

struct GridScene {
    int n = 0;
    SceneNode* node = nullptr;
    MNMesh* mesh = nullptr;
    double baselineSeconds = 0.0;
};

// The fastest and the median call of a case at one size.
struct Timing {
    double best = 0.0;
    double median = 0.0;
};

std::map<std::string, std::map<int, Timing>>& Timings() {
    static std::map<std::string, std::map<int, Timing>> table;
    return table;
}

Timing Summarise(std::vector<double> seconds) {
    if (seconds.empty()) return {};
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : 0.5 * (seconds[n / 2 - 1] + seconds[n / 2]);
    return {seconds.front(), median};
}

// Reports the calls of a case: the counters and the entry of the growth table.
void Report(benchmark::State& state, const std::string& label, const GridScene& grid,
            std::vector<double> seconds) {
    const Timing t = Summarise(std::move(seconds));
    state.counters["ratio"] = t.best / grid.baselineSeconds;
    state.counters["median_ratio"] = t.median / grid.baselineSeconds;
    state.counters["faces"] = double(grid.mesh->numf);
    Timings()[label][grid.n] = t;
}

// An n x n grid moved so that x runs from -n/2 to n/2: mirrored in X it is itself.
MNMesh CentredGrid(int n) {
    MNMesh mesh = fixtures::MakeGrid(n, n, 1.0f, false);
    const float half = float(n / 2);
    for (MNVert& v : mesh.v) v.p.x -= half;
    return mesh;
}

GridScene& GridOf(int n) {
    static std::map<int, GridScene> grids;
    GridScene& grid = grids[n];
    if (!grid.node) {
        grid.n = n;
        grid.node = tarvex::host::TheScene().CreateNode(
            "Grid" + std::to_string(n), std::make_unique<tarvex::host::PolyObject>(CentredGrid(n)));
        grid.mesh = &grid.node->BasePoly()->mesh();
        grid.baselineSeconds = bench::MeasureBaseline(*grid.mesh, g_cold);
    }
    return grid;
}

struct Selection {
    int level;
    std::vector<int> items;
};

// The selection of each level (1 to 3) that a call starts from.
std::vector<BitArray> SelectionSets(const MNMesh& mesh, const Selection& s) {
    std::vector<BitArray> sets(4);
    for (int level = 1; level <= 3; ++level) sets[size_t(level)].SetSize(LevelCount(mesh, level));
    for (int i : s.items) sets[size_t(s.level)].Set(i);
    return sets;
}

// Sets the selection through the mesh's own selection operations, as scripts do.
void Select(MNMesh& mesh, int level, const std::vector<BitArray>& sets) {
    for (int l = 1; l <= 3; ++l) SelectElements(mesh, l, sets[size_t(l)]);
    mesh.selLevel = level;
}

void RunTool(benchmark::State& state, const std::string& label, const char* function,
             std::vector<Value> own, const std::function<Selection(const MNMesh&, int n)>& choose) {
    GridScene& grid = GridOf(int(state.range(0)));
    const Selection selection = choose(*grid.mesh, grid.n);
    const std::vector<BitArray> sets = SelectionSets(*grid.mesh, selection);
    std::vector<Value> args{tarvex::host::NodeValue(grid.node)};
    args.insert(args.end(), own.begin(), own.end());
    args.push_back(Value::Integer(0));
    args.push_back(Value::Undefined());
    const Primitive* primitive = FindPrimitive(function);
    if (!primitive) {
        state.SkipWithError("function not registered");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        Select(*grid.mesh, selection.level, sets);
        if (g_cold) bench::FlushCaches();
        const auto start = Clock::now();
        Value result =
            CallNative(primitive->Name(), primitive->Function(), Args(primitive->Name(), args));
        const double seconds = bench::Seconds(Clock::now() - start);
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    Report(state, label, grid, std::move(times));
}

// `count` elements of the level spread over the whole mesh.
std::function<Selection(const MNMesh&, int)> Spread(int level, int count) {
    return [=](const MNMesh& mesh, int) {
        const int total = level == 1 ? mesh.numv : level == 2 ? mesh.nume : mesh.numf;
        Selection s{level, {}};
        const long long stride = std::max<long long>(1, total / count);
        for (long long k = 0; k < count && k * stride < total; ++k)
            s.items.push_back(int((k * stride + 7919 * k) % total));
        std::sort(s.items.begin(), s.items.end());
        s.items.erase(std::unique(s.items.begin(), s.items.end()), s.items.end());
        return s;
    };
}

// One element in ten, at the level.
std::function<Selection(const MNMesh&, int)> Tenth(int level) {
    return [=](const MNMesh& mesh, int) {
        const int total = level == 1 ? mesh.numv : level == 2 ? mesh.nume : mesh.numf;
        Selection s{level, {}};
        for (int i = 3; i < total; i += 10) s.items.push_back(i);
        return s;
    };
}

Selection AllFaces(const MNMesh& mesh, int) {
    Selection s{3, {}};
    for (int f = 0; f < mesh.numf; ++f) s.items.push_back(f);
    return s;
}
Selection Nothing(const MNMesh&, int) {
    return {1, {}};
}
Selection NoEdges(const MNMesh&, int) {
    return {2, {}};
}
Selection NoFaces(const MNMesh&, int) {
    return {3, {}};
}
// Two vertices near opposite corners: the fill covers nearly the whole grid.
Selection CornerVertices(const MNMesh&, int n) {
    return {1, {fixtures::GridVert(n, 1, 1), fixtures::GridVert(n, n - 1, n - 1)}};
}
// One face in the middle and no boundary: the fill covers the whole grid.
Selection MiddleFace(const MNMesh&, int n) {
    return {3, {fixtures::GridFace(n, n / 2, n / 2)}};
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    GridScene& grid = GridOf(int(state.range(0)));
    std::vector<double> times;
    for (auto _ : state) {
        const double seconds = bench::FaceNormalPass(*grid.mesh, g_cold);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    Report(state, "face normals", grid, std::move(times));
    state.counters.erase("faces");
}

// Each size with its own fixed number of calls.
void Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
    for (const auto& [size, calls] :
         {std::pair{kSmall, kSmallCalls}, std::pair{kLarge, kLargeCalls}}) {
        auto* b = benchmark::RegisterBenchmark(name.c_str(), fn);
        b->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond);
        b->Iterations(g_cold ? 8 : calls);
    }
}

void RegisterAll() {
    Register("BM_FaceNormalBaseline", BM_FaceNormalBaseline);
    const std::vector<Value> allSwitches(5, Value::Integer(1));
    const char* levelNames[] = {"", "vertices", "edges", "faces"};
    for (int level = 1; level <= 3; ++level)
        for (int count : {1, 100, 10000}) {
            const std::string label = std::string("TarvSimilarSelect, ") + std::to_string(count) +
                                      " " + levelNames[level];
            Register("BM_Similar/" + std::string(levelNames[level]) + "/" + std::to_string(count),
                     [=](benchmark::State& s) {
                         RunTool(s, label, "TarvSimilarSelect", allSwitches, Spread(level, count));
                     });
        }
    for (int level = 1; level <= 3; ++level) {
        const std::string label =
            std::string("TarvSymmetrySelect, 10 % of the ") + levelNames[level];
        Register("BM_Symmetry/" + std::string(levelNames[level]), [=](benchmark::State& s) {
            RunTool(s, label, "TarvSymmetrySelect", {Value::Integer(0)}, Tenth(level));
        });
    }
    Register("BM_SelectFill", [](benchmark::State& s) {
        RunTool(s, "TarvSelectFill", "TarvSelectFill", {}, CornerVertices);
    });
    Register("BM_SelectFillHole", [](benchmark::State& s) {
        RunTool(s, "TarvSelectFillHole", "TarvSelectFillHole", {}, MiddleFace);
    });
    Register("BM_Outline", [](benchmark::State& s) {
        RunTool(s, "TarvOutline", "TarvOutline", {Value::False()}, AllFaces);
    });
    Register("BM_ConvexConcave", [](benchmark::State& s) {
        RunTool(s, "TarvConvexConcave", "TarvConvexConcave",
                {Value::Float(0.0f), Value::Integer(2)}, Nothing);
    });
    Register("BM_GetHardEdges", [](benchmark::State& s) {
        RunTool(s, "TarvGetHardEdges", "TarvGetHardEdges", {Value::False()}, NoEdges);
    });
    Register("BM_RandomSelect50", [](benchmark::State& s) {
        RunTool(s, "TarvRandomSelect, 50 %", "TarvRandomSelect",
                {Value::Integer(50), Value::Integer(0), Value::Integer(1), Value::False()},
                NoFaces);
    });
}

void PrintGrowth() {
    std::printf("\ngrowth from %dx%d to %dx%d (faces x%d), fastest and median calls:\n", kSmall,
                kSmall, kLarge, kLarge, (kLarge * kLarge) / (kSmall * kSmall));
    for (const auto& [name, bySize] : Timings()) {
        const auto small = bySize.find(kSmall), large = bySize.find(kLarge);
        if (small == bySize.end() || large == bySize.end() || small->second.best <= 0.0) continue;
        std::printf("  %-44s x%-6.1f x%.1f\n", name.c_str(),
                    large->second.best / small->second.best,
                    large->second.median / small->second.median);
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_cold = bench::TakeColdOption(argc, argv);
    tarvex::host::undo::InstallUndoSystem();
    tarvex::host::InstallCoreInterface();
    tarvex::host::InstallHostSurface();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (g_cold) std::printf("cold: caches flushed before every call\n");
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintGrowth();
    return 0;
}
