// The ray index on the 1000 x 1000 grid (1M quads, 2M triangles) with a noise-displaced
// surface: building it, and 100,000 nearest-hit queries against the built index (rays from
// above at random places, as a drawing tool casts them), plus the build at 62.5k to 1M quads
// to show its growth.
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every
// face normal of the same grid once, measured in the same run. Goals: build within 5, the
// 100,000 queries within 2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_support.h"
#include "platform/random.h"
#include "platform/ray_index.h"

namespace {

const MNMesh& NoisyGrid(int n) {
    static std::map<int, std::unique_ptr<MNMesh>> grids;
    auto& slot = grids[n];
    if (!slot) {
        slot = std::make_unique<MNMesh>(fixtures::MakeGrid(n, n));
        for (int v = 0; v < slot->numv; ++v)
            slot->P(v).z = 0.3f * std::sin(0.37f * slot->P(v).x) * std::cos(0.23f * slot->P(v).y);
    }
    return *slot;
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    const MNMesh& m = NoisyGrid(static_cast<int>(state.range(0)));
    std::vector<Point3> normals;
    for (auto _ : state) bench::FaceNormals(m, normals);
}
BENCHMARK(BM_FaceNormalBaseline)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RayIndexBuild(benchmark::State& state) {
    const MNMesh& m = NoisyGrid(static_cast<int>(state.range(0)));
    const double baseline = bench::MeasureBaseline(m);
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        RayIndex index = RayIndex::FromPolyMesh(m);
        total += bench::Seconds(bench::Clock::now() - start);
        benchmark::DoNotOptimize(index.TriangleCount());
    }
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
}
BENCHMARK(BM_RayIndexBuild)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RayIndex100kQueries(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const MNMesh& m = NoisyGrid(n);
    const double baseline = bench::MeasureBaseline(m);
    const RayIndex index = RayIndex::FromPolyMesh(m);
    Random random(11);
    std::vector<Point3> origins(100000);
    for (Point3& o : origins) o = Point3(random.frand() * float(n), random.frand() * float(n), 50.0f);
    double total = 0;
    int hits = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        for (const Point3& o : origins) hits += index.Nearest(o, Point3(0.1f, 0.05f, -1.0f)).has_value();
        total += bench::Seconds(bench::Clock::now() - start);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
}
BENCHMARK(BM_RayIndex100kQueries)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
