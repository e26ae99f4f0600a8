// Speed of the loop, ring, pattern and loop-walk selection tools on 250 x 250 (62.5k faces)
// and 1000 x 1000 (1M faces) quad grids, called as scripts call them (through the registered
// functions on an Editable Poly node).
//
// Every figure is reported as `ratio`: the mean time of one call divided by the time of
// computing every face normal of the same grid once, measured at start-up in the same run.
// The tools are a few linear passes each, so every ratio should stay within 5. Preparing the
// selection before each call is not timed. At the end a table gives each tool's time on the
// large grid over its time on the small one, against the face-count ratio (16).
//
// With --cold the caches are flushed (untimed) before every call and every baseline pass:
// the small grid's mesh fits in a large last-level cache and the large one does not, so
// passes bound by memory traffic grow by more than the face ratio when warm; cold, both
// grids come from memory and the table shows the growth of the work itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
#include "platform/primitive.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using bench::Clock;
using tarvex::host::SceneNode;

constexpr int kSmall = 250;
constexpr int kLarge = 1000;

bool g_cold = false;

// Mean seconds per call, by benchmark name and grid size, for the growth table.
std::map<std::string, std::map<int, double>>& MeanSeconds() {
    static std::map<std::string, std::map<int, double>> table;
    return table;
}

// One grid on an Editable Poly node, and the time its face-normal pass takes.
struct GridScene {
    int n = 0;
    SceneNode* node = nullptr;
    MNMesh* mesh = nullptr;
    double baselineSeconds = 0.0;
};

std::map<int, GridScene>& Grids() {
    static std::map<int, GridScene> grids;
    return grids;
}

GridScene& GridOf(int n) {
    GridScene& grid = Grids()[n];
    if (!grid.node) {
        grid.n = n;
        grid.node = tarvex::host::TheScene().CreateNode(
            "Grid" + std::to_string(n),
            std::make_unique<tarvex::host::PolyObject>(fixtures::MakeGrid(n, n, 1.0f, false)));
        grid.mesh = &grid.node->BasePoly()->mesh();
        grid.baselineSeconds = bench::MeasureBaseline(*grid.mesh, g_cold);
    }
    return grid;
}

// Grid numbering (see fixtures::MakeGrid).
int Vert(int n, int i, int j) {
    return fixtures::GridVert(n, i, j);
}
int RowEdge(const MNMesh& mesh, int n, int i, int j) {  // (i, j) - (i+1, j)
    return mesh.FindEdgeFromVertToVert(Vert(n, i, j), Vert(n, i + 1, j));
}

// Selects exactly `items` at `level` and sets the mesh to that level.
void Select(MNMesh& mesh, int level, const std::vector<int>& items) {
    mesh.ClearVFlags(MN_SEL);
    mesh.ClearEFlags(MN_SEL);
    mesh.ClearFFlags(MN_SEL);
    for (int i : items) mesh.SetSelected(level, i, true);
    mesh.selLevel = level;
}

// The edges of `count` rows spread over the grid (rows repeat on grids with fewer rows),
// each near a different column.
std::vector<int> SpreadRowEdges(const MNMesh& mesh, int n, int count) {
    std::vector<int> edges;
    for (int k = 0; k < count; ++k) {
        const int j = (k * 7919) % (n + 1);
        const int i = (k * 104729) % n;
        edges.push_back(RowEdge(mesh, n, i, j));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

// One face in ten, spread over the whole grid.
std::vector<int> TenthOfFaces(const MNMesh& mesh) {
    std::vector<int> faces;
    for (int f = 3; f < mesh.numf; f += 10) faces.push_back(f);
    return faces;
}

struct Selection {
    int level;
    std::vector<int> items;
};

// Times `function` with its own arguments on the selection that `choose` makes for the grid.
void RunTool(benchmark::State& state, const char* label, const char* function,
             std::vector<Value> own, const std::function<Selection(const MNMesh&, int n)>& choose) {
    GridScene& grid = GridOf(int(state.range(0)));
    const Selection selection = choose(*grid.mesh, grid.n);
    std::vector<Value> args{tarvex::host::NodeValue(grid.node)};
    args.insert(args.end(), own.begin(), own.end());
    args.push_back(Value::Integer(0));
    args.push_back(Value::Undefined());
    const Primitive* primitive = FindPrimitive(function);
    if (!primitive) {
        state.SkipWithError("function not registered");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        Select(*grid.mesh, selection.level, selection.items);
        if (g_cold) bench::FlushCaches();
        const auto start = Clock::now();
        Value result =
            CallNative(primitive->Name(), primitive->Function(), Args(primitive->Name(), args));
        const double seconds = bench::Seconds(Clock::now() - start);
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double mean = total / double(state.iterations());
    state.counters["ratio"] = mean / grid.baselineSeconds;
    state.counters["faces"] = double(grid.mesh->numf);
    MeanSeconds()[label][grid.n] = mean;
}

Selection OneRowEdge(const MNMesh& mesh, int n) {
    return {2, {RowEdge(mesh, n, n / 2, n / 2)}};
}
Selection ThousandRowEdges(const MNMesh& mesh, int n) {
    return {2, SpreadRowEdges(mesh, n, 1000)};
}
Selection TenPercentFaces(const MNMesh& mesh, int) {
    return {3, TenthOfFaces(mesh)};
}
// The two end edges of one row: on the 1M grid, a loop of 1000 edges.
Selection EndsOfRow(const MNMesh& mesh, int n) {
    return {2, {RowEdge(mesh, n, 0, n / 2), RowEdge(mesh, n, n - 1, n / 2)}};
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    GridScene& grid = GridOf(int(state.range(0)));
    double total = 0.0;
    for (auto _ : state) {
        const double seconds = bench::FaceNormalPass(*grid.mesh, g_cold);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double mean = total / double(state.iterations());
    state.counters["ratio"] = mean / grid.baselineSeconds;
    MeanSeconds()["face normals"][grid.n] = mean;
}

void BM_LoopOneEdge(benchmark::State& s) {
    RunTool(s, "TarvLoop, one edge", "TarvLoop", {Value::False()}, OneRowEdge);
}
void BM_Loop1000Edges(benchmark::State& s) {
    RunTool(s, "TarvLoop, 1000 edges", "TarvLoop", {Value::False()}, ThousandRowEdges);
}
void BM_RingOneEdge(benchmark::State& s) {
    RunTool(s, "TarvRing, one edge", "TarvRing", {}, OneRowEdge);
}
void BM_Ring1000Edges(benchmark::State& s) {
    RunTool(s, "TarvRing, 1000 edges", "TarvRing", {}, ThousandRowEdges);
}
void BM_GrowLoopOneEdge(benchmark::State& s) {
    RunTool(s, "TarvGrowLoop, one edge", "TarvGrowLoop", {Value::False()}, OneRowEdge);
}
void BM_GrowLoop1000Edges(benchmark::State& s) {
    RunTool(s, "TarvGrowLoop, 1000 edges", "TarvGrowLoop", {Value::False()}, ThousandRowEdges);
}
void BM_Pattern3TenPercent(benchmark::State& s) {
    RunTool(s, "TarvPattern3, 10 % of the faces", "TarvPattern3", {}, TenPercentFaces);
}
void BM_PatternCheckerTenPercent(benchmark::State& s) {
    RunTool(s, "TarvPatternChecker, 10 % of the faces", "TarvPatternChecker", {}, TenPercentFaces);
}
void BM_DotLoop1000Loops(benchmark::State& s) {
    RunTool(s, "TarvDotLoop, 1000 loops", "TarvDotLoop",
            {Value::Integer(1), Value::False(), Value::False()}, ThousandRowEdges);
}
void BM_StepLoopAlongRow(benchmark::State& s) {
    RunTool(s, "TarvStepLoop, along a row", "TarvStepLoop", {Value::False(), Value::False()},
            EndsOfRow);
}

void Register(const char* name, void (*fn)(benchmark::State&)) {
    auto* b = benchmark::RegisterBenchmark(name, fn);
    b->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (g_cold) b->Iterations(8);
}

#define TARVEX_GRID_BENCH(fn) Register(#fn, fn)

void RegisterAll() {
    TARVEX_GRID_BENCH(BM_FaceNormalBaseline);
    TARVEX_GRID_BENCH(BM_LoopOneEdge);
    TARVEX_GRID_BENCH(BM_Loop1000Edges);
    TARVEX_GRID_BENCH(BM_RingOneEdge);
    TARVEX_GRID_BENCH(BM_Ring1000Edges);
    TARVEX_GRID_BENCH(BM_GrowLoopOneEdge);
    TARVEX_GRID_BENCH(BM_GrowLoop1000Edges);
    TARVEX_GRID_BENCH(BM_Pattern3TenPercent);
    TARVEX_GRID_BENCH(BM_PatternCheckerTenPercent);
    TARVEX_GRID_BENCH(BM_DotLoop1000Loops);
    TARVEX_GRID_BENCH(BM_StepLoopAlongRow);
}

void PrintGrowth() {
    std::printf("\ngrowth from %dx%d to %dx%d (faces x%d):\n", kSmall, kSmall, kLarge, kLarge,
                (kLarge * kLarge) / (kSmall * kSmall));
    for (const auto& [name, bySize] : MeanSeconds()) {
        const auto small = bySize.find(kSmall), large = bySize.find(kLarge);
        if (small == bySize.end() || large == bySize.end() || small->second <= 0.0) continue;
        std::printf("  %-40s x%.1f\n", name.c_str(), large->second / small->second);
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
