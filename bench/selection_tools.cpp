// Speed of the loop, ring, pattern and loop-walk selection tools on 250 x 250 (62.5k faces)
// and 1000 x 1000 (1M faces) quad grids, called as scripts call them (through the registered
// functions on an Editable Poly node).
//
// Every figure is reported as `ratio`: the mean time of one call divided by the time of
// computing every face normal of the same grid once, measured at start-up in the same run.
// The tools are a few linear passes each, so every ratio should stay within 5 and stay about
// the same between the two grids. Preparing the selection before each call is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/primitive.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarvex::host::SceneNode;

// One grid on an Editable Poly node, and the time its face-normal pass takes.
struct GridScene {
    int n = 0;
    SceneNode* node = nullptr;
    MNMesh* mesh = nullptr;
    double baselineSeconds = 0.0;
};

double FaceNormalPass(const MNMesh& mesh) {
    const auto start = Clock::now();
    Point3 sum(0.0f, 0.0f, 0.0f);
    for (int f = 0; f < mesh.numf; ++f) sum += mesh.GetFaceNormal(f, true);
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of several passes, after a warm-up.
double MeasureBaseline(const MNMesh& mesh) {
    FaceNormalPass(mesh);
    std::vector<double> times;
    for (int k = 0; k < 9; ++k) times.push_back(FaceNormalPass(mesh));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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
        grid.baselineSeconds = MeasureBaseline(*grid.mesh);
    }
    return grid;
}

// Grid numbering (see fixtures::MakeGrid).
int Vert(int n, int i, int j) { return fixtures::GridVert(n, i, j); }
int RowEdge(const MNMesh& mesh, int n, int i, int j) {  // (i, j) - (i+1, j)
    return mesh.FindEdgeFromVertToVert(Vert(n, i, j), Vert(n, i + 1, j));
}

// Selects exactly `items` at `level` and sets the mesh to that level.
void Select(MNMesh& mesh, int level, const std::vector<int>& items) {
    mesh.ClearVFlags(MN_SEL);
    mesh.ClearEFlags(MN_SEL);
    mesh.ClearFFlags(MN_SEL);
    for (int i : items) {
        if (level == 1) mesh.v[size_t(i)].SetFlag(MN_SEL);
        if (level == 2) mesh.e[size_t(i)].SetFlag(MN_SEL);
        if (level == 3) mesh.f[size_t(i)].SetFlag(MN_SEL);
    }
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
void RunTool(benchmark::State& state, const char* function, std::vector<Value> own,
             const std::function<Selection(const MNMesh&, int n)>& choose) {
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
        const auto start = Clock::now();
        Value result = CallNative(primitive->Name(), primitive->Function(),
                                  Args(primitive->Name(), args));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ratio"] = total / double(state.iterations()) / grid.baselineSeconds;
    state.counters["faces"] = double(grid.mesh->numf);
}

Selection OneRowEdge(const MNMesh& mesh, int n) { return {2, {RowEdge(mesh, n, n / 2, n / 2)}}; }
Selection ThousandRowEdges(const MNMesh& mesh, int n) { return {2, SpreadRowEdges(mesh, n, 1000)}; }
Selection TenPercentFaces(const MNMesh& mesh, int) { return {3, TenthOfFaces(mesh)}; }
// The two end edges of one row: on the 1M grid, a loop of 1000 edges.
Selection EndsOfRow(const MNMesh& mesh, int n) {
    return {2, {RowEdge(mesh, n, 0, n / 2), RowEdge(mesh, n, n - 1, n / 2)}};
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    GridScene& grid = GridOf(int(state.range(0)));
    double total = 0.0;
    for (auto _ : state) {
        const double seconds = FaceNormalPass(*grid.mesh);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ratio"] = total / double(state.iterations()) / grid.baselineSeconds;
}

void BM_LoopOneEdge(benchmark::State& s) { RunTool(s, "TarvLoop", {Value::False()}, OneRowEdge); }
void BM_Loop1000Edges(benchmark::State& s) {
    RunTool(s, "TarvLoop", {Value::False()}, ThousandRowEdges);
}
void BM_RingOneEdge(benchmark::State& s) { RunTool(s, "TarvRing", {}, OneRowEdge); }
void BM_Ring1000Edges(benchmark::State& s) { RunTool(s, "TarvRing", {}, ThousandRowEdges); }
void BM_GrowLoopOneEdge(benchmark::State& s) {
    RunTool(s, "TarvGrowLoop", {Value::False()}, OneRowEdge);
}
void BM_GrowLoop1000Edges(benchmark::State& s) {
    RunTool(s, "TarvGrowLoop", {Value::False()}, ThousandRowEdges);
}
void BM_Pattern3TenPercent(benchmark::State& s) {
    RunTool(s, "TarvPattern3", {}, TenPercentFaces);
}
void BM_PatternCheckerTenPercent(benchmark::State& s) {
    RunTool(s, "TarvPatternChecker", {}, TenPercentFaces);
}
void BM_DotLoop1000Loops(benchmark::State& s) {
    RunTool(s, "TarvDotLoop", {Value::Integer(1), Value::False(), Value::False()},
            ThousandRowEdges);
}
void BM_StepLoopAlongRow(benchmark::State& s) {
    RunTool(s, "TarvStepLoop", {Value::False(), Value::False()}, EndsOfRow);
}

#define TARVEX_GRID_BENCH(fn) \
    BENCHMARK(fn)->Arg(250)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)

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

}  // namespace

int main(int argc, char** argv) {
    tarvex::host::undo::InstallUndoSystem();
    tarvex::host::InstallCoreInterface();
    tarvex::host::InstallHostSurface();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
