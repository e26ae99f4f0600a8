// The ray index on the 1000 x 1000 grid (1M quads, 2M triangles) with a noise-displaced
// surface: building it (also at 62.5k and 250k quads, to show its growth), 100,000
// nearest-hit queries against the built index (one at a time and as one batch), and 100,000
// calls of TarvIntersect on a node holding the grid, the index kept between the calls. The
// queries come at random places all over the grid, or along strokes (a cursor dragged across
// the surface in small steps, as the drawing tools cast them).
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every
// face normal of the same grid once, measured in the same run. Goals: build within 5, the
// 100,000 queries within 2.
#include "platform/ray_index.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_support.h"
#include "frame/module_state.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/primitive.h"
#include "platform/random.h"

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

// Ray origins above the grid: at random (range 0), or along 100 strokes of 1,000 steps each.
std::vector<Point3> Origins(int n, bool strokes) {
    Random random(11);
    std::vector<Point3> origins;
    origins.reserve(100000);
    if (!strokes) {
        for (int i = 0; i < 100000; ++i)
            origins.emplace_back(random.frand() * float(n), random.frand() * float(n), 50.0f);
        return origins;
    }
    for (int s = 0; s < 100; ++s) {
        Point3 at(random.frand() * float(n), random.frand() * float(n), 50.0f);
        const Point3 step =
            Normalize(Point3(random.frand() - 0.5f, random.frand() - 0.5f, 0.0f)) * 0.05f;
        for (int i = 0; i < 1000; ++i) origins.push_back(at = at + step);
    }
    return origins;
}

const Point3 kDown(0.1f, 0.05f, -1.0f);

void BM_RayIndex100kQueries(benchmark::State& state) {
    const int n = 1000;
    const MNMesh& m = NoisyGrid(n);
    const double baseline = bench::MeasureBaseline(m);
    const RayIndex index = RayIndex::FromPolyMesh(m);
    const std::vector<Point3> origins = Origins(n, state.range(0) != 0);
    double total = 0;
    int hits = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        for (const Point3& o : origins) hits += index.Nearest(o, kDown).has_value();
        total += bench::Seconds(bench::Clock::now() - start);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
}
BENCHMARK(BM_RayIndex100kQueries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same 100,000 queries handed over as one batch.
void BM_RayIndex100kBatch(benchmark::State& state) {
    const int n = 1000;
    const MNMesh& m = NoisyGrid(n);
    const double baseline = bench::MeasureBaseline(m);
    const RayIndex index = RayIndex::FromPolyMesh(m);
    const std::vector<Point3> origins = Origins(n, state.range(0) != 0);
    const std::vector<Point3> dirs(origins.size(), kDown);
    std::vector<std::optional<RayHit>> out;
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        index.NearestBatch(origins, dirs, out);
        total += bench::Seconds(bench::Clock::now() - start);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
}
BENCHMARK(BM_RayIndex100kBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A fresh scene and module state holding one Editable Poly node with a copy of `m`.
tarvex::host::SceneNode* NodeInFreshScene(const MNMesh& m) {
    using namespace tarvex::host;
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    tarvex::ResetAllModuleState();
    return TheScene().CreateNode("Grid", std::make_unique<PolyObject>(m));
}

void BM_TarvIntersect100k(benchmark::State& state) {
    using namespace tarvex::host;
    const int n = 1000;
    const MNMesh& m = NoisyGrid(n);
    const double baseline = bench::MeasureBaseline(m);
    const Value nodeValue = tarvex::host::NodeValue(NodeInFreshScene(m));
    const PrimitiveFn intersect = FindPrimitive("TarvIntersect")->Function();
    const std::vector<Point3> origins = Origins(n, state.range(0) != 0);
    std::vector<Value> args{nodeValue, Value::Ray(Ray(origins[0], kDown))};
    CallNative("TarvIntersect", intersect, Args("TarvIntersect", args));  // builds the index
    double total = 0;
    int hits = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        for (const Point3& o : origins) {
            args[1] = Value::Ray(Ray(o, kDown));
            hits +=
                !CallNative("TarvIntersect", intersect, Args("TarvIntersect", args)).IsUndefined();
        }
        total += bench::Seconds(bench::Clock::now() - start);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["ratio"] = total / double(state.iterations()) / baseline;
    TheScene().Reset();
}
BENCHMARK(BM_TarvIntersect100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The cost of a TarvIntersect call outside the query: 100,000 calls on a node holding a small
// grid whose index stays in the cache, less the same 100,000 queries asked of its index
// straight. `call_ns` is that difference per call.
void BM_TarvIntersectCallCost(benchmark::State& state) {
    using namespace tarvex::host;
    const int n = 8;
    const MNMesh& m = NoisyGrid(n);
    const Value nodeValue = tarvex::host::NodeValue(NodeInFreshScene(m));
    const PrimitiveFn intersect = FindPrimitive("TarvIntersect")->Function();
    const std::vector<Point3> origins = Origins(n, false);
    const RayIndex index = RayIndex::FromPolyMesh(m);
    std::vector<Value> args{nodeValue, Value::Ray(Ray(origins[0], kDown))};
    CallNative("TarvIntersect", intersect, Args("TarvIntersect", args));  // builds the index
    double calls = 0, queries = 0;
    int hits = 0;
    for (auto _ : state) {
        auto start = bench::Clock::now();
        for (const Point3& o : origins) {
            args[1] = Value::Ray(Ray(o, kDown));
            hits +=
                !CallNative("TarvIntersect", intersect, Args("TarvIntersect", args)).IsUndefined();
        }
        calls += bench::Seconds(bench::Clock::now() - start);
        start = bench::Clock::now();
        for (const Point3& o : origins) hits += index.Nearest(o, kDown).has_value();
        queries += bench::Seconds(bench::Clock::now() - start);
    }
    benchmark::DoNotOptimize(hits);
    const double per = 1e9 / double(state.iterations()) / double(origins.size());
    state.counters["call_ns"] = (calls - queries) * per;
    state.counters["query_ns"] = queries * per;
    TheScene().Reset();
}
BENCHMARK(BM_TarvIntersectCallCost)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
