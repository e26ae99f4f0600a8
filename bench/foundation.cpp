// The mesh and the shared selection operations on regular quad grids of 1000 x 1000 and
// 250 x 250 faces.
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every
// face normal of the same grid once, measured at start-up in the same run (and again as
// BM_FaceNormalBaseline). At the end a table compares each benchmark's time on the large
// grid with its time on the small one against the face-count ratio (16): a linear
// operation stays close to it. The bytes per face of the 1M-face grid, with all adjacency
// and the UV channel, are measured with the allocator's statistics around the build.
//
// With --cold every iteration starts with the processor caches flushed (untimed), and runs
// a fixed number of iterations. The small grid's mesh (about 12 MB) fits in a large last-level
// cache while the large one (about 190 MB) never does, so passes bound by memory traffic
// scale by more than the face ratio when warm; cold, both grids come from memory and the
// table shows the cost of the work itself.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "frame/topology_ops.h"
#include "platform/poly_mesh.h"
#include "tests/support/mesh_fixtures.h"

namespace {

constexpr int kLarge = 1000, kSmall = 250;

using bench::FaceNormals;
using bench::Grid;

bool g_cold = false;

std::map<int, double> g_baselineSeconds;

// Starts an iteration: in cold mode with flushed caches, outside the timing.
void Prepare(benchmark::State& state) {
    if (!g_cold) return;
    state.PauseTiming();
    bench::FlushCaches();
    state.ResumeTiming();
}

// A square block of about 10 % of the faces, in the middle of the grid.
BitArray FaceBlock(const MNMesh& m, int n) {
    const int side = int(std::lround(std::sqrt(0.1) * n));
    const int start = (n - side) / 2;
    BitArray block(m.numf);
    for (int j = start; j < start + side; ++j)
        for (int i = start; i < start + side; ++i) block.Set(fixtures::GridFace(n, i, j));
    return block;
}

BitArray BlockAtLevel(const MNMesh& m, int n, int level) {
    const BitArray faces = FaceBlock(m, n);
    if (level == 1) return tarvex::FacesToVertices(m, faces);
    if (level == 2) return tarvex::FacesToEdges(m, faces);
    return faces;
}

int MiddleEdge(const MNMesh& m, int n) {
    return m.FindEdgeFromVertToVert(fixtures::GridVert(n, n / 2, n / 2),
                                    fixtures::GridVert(n, n / 2 + 1, n / 2));
}

// ---- benchmarks ----------------------------------------------------------------------------

// Times `walk` on a set holding the grid's middle edge, filled afresh each iteration.
template <class Walk>
void TimeFromMiddleEdge(benchmark::State& state, Walk walk) {
    const int n = int(state.range(0));
    const MNMesh& m = Grid(n);
    const int edge = MiddleEdge(m, n);
    for (auto _ : state) {
        Prepare(state);
        BitArray set(m.nume);
        set.Set(edge);
        walk(m, set);
        benchmark::DoNotOptimize(set.Words());
    }
}

// Times `step` (GrowSelection or ShrinkSelection) on the block at the level of range(0).
void TimeOnBlock(benchmark::State& state, BitArray (*step)(int, const MNMesh&, const BitArray&)) {
    const int level = int(state.range(0)), n = int(state.range(1));
    const MNMesh& m = Grid(n);
    const BitArray set = BlockAtLevel(m, n, level);
    for (auto _ : state) {
        Prepare(state);
        BitArray out = step(level, m, set);
        benchmark::DoNotOptimize(out.Words());
    }
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    const int n = int(state.range(0));
    const MNMesh& m = Grid(n);
    std::vector<Point3> normals;
    for (auto _ : state) {
        Prepare(state);
        FaceNormals(m, normals);
        benchmark::DoNotOptimize(normals.data());
    }
}

void BM_Build(benchmark::State& state) {
    const int n = int(state.range(0));
    const MNMeshInput in = fixtures::GridInput(n, n);
    for (auto _ : state) {
        Prepare(state);
        MNMesh m = MNMesh::FromInput(in);
        benchmark::DoNotOptimize(m.nume);
    }
}

void BM_SelectEdgeLoop(benchmark::State& state) {
    TimeFromMiddleEdge(state, [](const MNMesh& m, BitArray& set) { m.SelectEdgeLoop(set); });
}

void BM_SelectEdgeRing(benchmark::State& state) {
    TimeFromMiddleEdge(state, [](const MNMesh& m, BitArray& set) { m.SelectEdgeRing(set); });
}

void BM_GrowSelection(benchmark::State& state) {
    TimeOnBlock(state, tarvex::GrowSelection);
}

void BM_ShrinkSelection(benchmark::State& state) {
    TimeOnBlock(state, tarvex::ShrinkSelection);
}

void BM_ConvertSelection(benchmark::State& state) {
    const int from = int(state.range(0)), to = int(state.range(1)), n = int(state.range(2));
    const MNMesh& m = Grid(n);
    const BitArray set = BlockAtLevel(m, n, from);
    for (auto _ : state) {
        Prepare(state);
        BitArray out = tarvex::ConvertSelection(from, to, m, set);
        benchmark::DoNotOptimize(out.Words());
    }
}

void BM_ExtendedEdgeLoop(benchmark::State& state) {
    TimeFromMiddleEdge(state,
                       [](const MNMesh& m, BitArray& set) { tarvex::ExtendedEdgeLoop(m, set); });
}

// 1000 chains on either grid: on the large one 1000 whole horizontal lines, on the small
// one 250 lines cut into four segments each, so the selected edges scale with the faces.
BitArray ThousandChains(const MNMesh& m, int n) {
    BitArray set(m.nume);
    const int segments = 1000 / n;
    const int length = n / segments;
    for (int j = 1; j <= 1000 / segments; ++j)
        for (int s = 0; s < segments; ++s)
            for (int i = s * length; i < (s + 1) * length - (segments > 1 ? 1 : 0); ++i)
                set.Set(m.FindEdgeFromVertToVert(fixtures::GridVert(n, i, j),
                                                 fixtures::GridVert(n, i + 1, j)));
    return set;
}

void BM_SplitIntoLoops(benchmark::State& state) {
    const int n = int(state.range(0));
    const MNMesh& m = Grid(n);
    const BitArray set = ThousandChains(m, n);
    size_t chains = 0;
    for (auto _ : state) {
        Prepare(state);
        std::vector<std::vector<int>> out = tarvex::SplitIntoLoopEdges(m, set, false);
        chains = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["chains"] = double(chains);
}

using Fn = void (*)(benchmark::State&);

void Register(const char* name, Fn fn, std::vector<std::vector<int64_t>> argSets) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn);
    for (auto& args : argSets) b->Args(args);
    b->UseRealTime()->Unit(benchmark::kMillisecond);
    if (g_cold) b->Iterations(8);
}

void RegisterAll() {
    std::vector<std::vector<int64_t>> sizes, levels, conversions;
    for (int n : {kSmall, kLarge}) sizes.push_back({n});
    for (int level : {1, 2, 3})
        for (int n : {kSmall, kLarge}) levels.push_back({level, n});
    for (int from : {1, 2, 3})
        for (int to : {1, 2, 3})
            if (from != to)
                for (int n : {kSmall, kLarge}) conversions.push_back({from, to, n});
    Register("BM_FaceNormalBaseline", BM_FaceNormalBaseline, sizes);
    Register("BM_Build", BM_Build, sizes);
    Register("BM_SelectEdgeLoop", BM_SelectEdgeLoop, sizes);
    Register("BM_SelectEdgeRing", BM_SelectEdgeRing, sizes);
    Register("BM_GrowSelection", BM_GrowSelection, levels);
    Register("BM_ShrinkSelection", BM_ShrinkSelection, levels);
    Register("BM_ConvertSelection", BM_ConvertSelection, conversions);
    Register("BM_ExtendedEdgeLoop", BM_ExtendedEdgeLoop, sizes);
    Register("BM_SplitIntoLoops", BM_SplitIntoLoops, sizes);
}

// ---- memory and the scaling table ------------------------------------------------------------

size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void ReportMemory() {
    const MNMeshInput in = fixtures::GridInput(kLarge, kLarge);
    const size_t before = HeapInUse();
    auto mesh = std::make_unique<MNMesh>(MNMesh::FromInput(in));
    const size_t after = HeapInUse();
    // The arrays' room to grow is allocated but never touched: it is left out.
    const double room = bench::RoomBytes(*mesh);
    const double measured = (double(after - before) - room) / mesh->numf;
    std::printf(
        "memory of the %dx%d grid (all adjacency, UV channel): %.1f bytes per face "
        "measured, %.1f by MemoryBytes (limit 200; room to grow, untouched, %.1f more)\n",
        kLarge, kLarge, measured, double(mesh->MemoryBytes()) / mesh->numf, room / mesh->numf);
}

// Collects the real time per iteration of every run, keyed by name without its size.
class ScalingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& given) override {
        std::vector<Run> runs = given;
        for (Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            // "BM_X/1/1000/iterations:8/real_time" -> "BM_X/1" at size 1000.
            std::string name;
            const std::string full = run.benchmark_name();
            std::string_view rest = full;
            std::vector<std::string_view> parts;
            while (!rest.empty()) {
                const size_t slash = rest.find('/');
                std::string_view part = rest.substr(0, slash);
                if (part != "real_time" && part.find(':') == std::string_view::npos)
                    parts.push_back(part);
                rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
            }
            if (parts.size() < 2) continue;
            const int n = std::atoi(std::string(parts.back()).c_str());
            for (size_t k = 0; k + 1 < parts.size(); ++k) {
                if (k > 0) name += '/';
                name += parts[k];
            }
            times_[name][n] = run.GetAdjustedRealTime();
            // Seconds per iteration over the baseline's seconds on the same grid.
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (g_baselineSeconds.count(n) && g_baselineSeconds[n] > 0)
                run.counters["ratio"] = benchmark::Counter(seconds / g_baselineSeconds[n]);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double faceRatio = double(kLarge) * kLarge / (double(kSmall) * kSmall);
        std::ostream& out = GetOutputStream();
        char line[160];
        std::snprintf(line, sizeof line,
                      "\nscaling %d^2 / %d^2 faces = %.0f (within 25%%: %.1f .. %.1f)\n", kLarge,
                      kSmall, faceRatio, faceRatio * 0.75, faceRatio * 1.25);
        out << line;
        for (const auto& [name, bySize] : times_) {
            auto large = bySize.find(kLarge), small = bySize.find(kSmall);
            if (large == bySize.end() || small == bySize.end() || small->second <= 0) continue;
            std::snprintf(line, sizeof line, "  %-36s %8.1f\n", name.c_str(),
                          large->second / small->second);
            out << line;
        }
    }

  private:
    std::map<std::string, std::map<int, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    g_cold = bench::TakeColdOption(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ReportMemory();
    for (int n : {kSmall, kLarge}) {
        g_baselineSeconds[n] = bench::MeasureBaseline(Grid(n), g_cold);
        std::printf("baseline: every face normal of the %dx%d grid once: %.3f ms\n", n, n,
                    g_baselineSeconds[n] * 1e3);
    }
    if (g_cold) std::printf("cold: caches flushed before every iteration\n");
    std::fflush(stdout);
    RegisterAll();
    ScalingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
