// Speed of the software renderer and of BackfacingFaces on a real viewport, at a million
// faces. The baseline is computing every face normal of the same mesh once, measured in the
// same run; each benchmark reports its time as `x_baseline`, a multiple of that baseline.
// Acceptance: rendering the 1M-face mesh into 640 x 480 at most 20x, BackfacingFaces at
// most 2x. The window's frames (BM_RenderFrame, 1280 x 720 on 1, 2 and 4 worker threads):
// 250k faces within 33 ms and 1M within 100 ms on 4 threads, within twice those on 2.
#include "host/view/render.h"

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "frame/topology_ops.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/view/view_services.h"
#include "host/view/viewport.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using bench::Clock;
using tarvex::host::view::Camera;

// A gently waving 1000 x 1000 grid (so that shading varies) with a face selection.
const MNMesh& Mesh(int n) {
    static std::vector<std::pair<int, std::unique_ptr<MNMesh>>> meshes;
    for (auto& [size, mesh] : meshes)
        if (size == n) return *mesh;
    auto mesh = std::make_unique<MNMesh>(fixtures::MakeGrid(n, n, 1000.0f / float(n)));
    for (MNVert& v : mesh->v) v.p.z = 20.0f * std::sin(v.p.x * 0.02f) * std::cos(v.p.y * 0.015f);
    mesh->selLevel = MNM_SL_FACE;
    for (int f = 0; f < mesh->numf; f += 7) mesh->f[size_t(f)].SetFlag(MN_SEL);
    meshes.emplace_back(n, std::move(mesh));
    return *meshes.back().second;
}

double SecondsPerRun(int runs, const auto& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(bench::Seconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Every face normal once: the baseline, measured once per mesh size.
double Baseline(int n) {
    static std::vector<std::pair<int, double>> cache;
    for (auto& [size, t] : cache)
        if (size == n) return t;
    const MNMesh& mesh = Mesh(n);
    const double t = SecondsPerRun(9, [&] { bench::FaceNormalPass(mesh); });
    cache.emplace_back(n, t);
    return t;
}

void Report(benchmark::State& state, double seconds, int n) {
    state.counters["x_baseline"] = seconds / Baseline(n);
    state.counters["faces"] = double(Mesh(n).numf);
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    const int n = int(state.range(0));
    const MNMesh& mesh = Mesh(n);
    for (auto _ : state) bench::FaceNormalPass(mesh);
    Report(state, Baseline(n), n);
}
BENCHMARK(BM_FaceNormalBaseline)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

// Renders grid `n` through `camera` once per iteration and reports the mean time.
void RenderGrid(benchmark::State& state, const Camera& camera, int n) {
    const tarvex::host::view::RenderItem item{&Mesh(n), Matrix3()};
    tarvex::host::view::FrameBuffer fb;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        tarvex::host::view::Render(camera, {&item, 1}, {}, fb);
        total += bench::Seconds(Clock::now() - start);
        benchmark::DoNotOptimize(fb.color.data());
    }
    Report(state, total / double(state.iterations()), n);
}

// The whole grid in view of a perspective camera: every face is smaller than a pixel.
void BM_RenderWholeMesh(benchmark::State& state) {
    const int n = int(state.range(0));
    Camera camera;
    camera.viewTM =
        tarvex::host::view::LookAt(Point3(500, -450, 700), Point3(500, 500, 0), Point3::ZAxis());
    camera.fovDegrees = 60.0f;
    RenderGrid(state, camera, n);
}
BENCHMARK(BM_RenderWholeMesh)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

// A close view: a few thousand faces cover the screen with large triangles, the rest lie
// outside or behind the camera.
void BM_RenderCloseUp(benchmark::State& state) {
    const int n = int(state.range(0));
    Camera camera;
    camera.viewTM =
        tarvex::host::view::LookAt(Point3(480, 470, 60), Point3(520, 520, 0), Point3::ZAxis());
    RenderGrid(state, camera, n);
}
BENCHMARK(BM_RenderCloseUp)->Arg(1000)->Unit(benchmark::kMillisecond);

// A window frame: the whole grid at 1280 x 720, rendered on `threads` worker threads.
void BM_RenderFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    const int threads = int(state.range(1));
    Camera camera;
    camera.viewTM =
        tarvex::host::view::LookAt(Point3(500, -450, 700), Point3(500, 500, 0), Point3::ZAxis());
    camera.fovDegrees = 60.0f;
    camera.width = 1280;
    camera.height = 720;
    const tarvex::host::view::RenderItem item{&Mesh(n), Matrix3()};
    tarvex::host::view::FrameBuffer fb;
    tbb::task_arena arena(threads);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        arena.execute([&] { tarvex::host::view::Render(camera, {&item, 1}, {}, fb); });
        total += bench::Seconds(Clock::now() - start);
        benchmark::DoNotOptimize(fb.color.data());
    }
    const double seconds = total / double(state.iterations());
    Report(state, seconds, n);
    state.counters["ms"] = seconds * 1000.0;
}
BENCHMARK(BM_RenderFrame)
    ->ArgsProduct({{500, 1000}, {1, 2, 4}})
    ->ArgNames({"grid", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// BackfacingFaces through the core interface and the active viewport, on a rotated node.
void BM_BackfacingFaces(benchmark::State& state) {
    const int n = int(state.range(0));
    tarvex::host::InstallCoreInterface();
    tarvex::host::view::ResetViewServices();
    auto& scene = tarvex::host::TheScene();
    scene.Reset();
    auto* node = scene.CreateNode("Grid", std::make_unique<tarvex::host::PolyObject>(Mesh(n)));
    node->rotation = Quat(Point3(1, 1, 0).Normalize(), 0.4f);
    const MNMesh& mesh = node->BasePoly()->mesh();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        BitArray back = tarvex::BackfacingFaces(mesh, node);
        total += bench::Seconds(Clock::now() - start);
        benchmark::DoNotOptimize(back.Words());
    }
    Report(state, total / double(state.iterations()), n);
    scene.Reset();
}
BENCHMARK(BM_BackfacingFaces)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
