// The viewport canvas: a 100-dab stroke with a 64-pixel brush in a 640 x 480 viewport (per
// dab), and TarvVCSetMap carrying a painted stroke into a 2048 x 2048 texture of a sphere of
// about 1M faces (the canvas opened again outside the timing before every pass, since the
// projection reduces the canvas's mesh). The projection's texture is saved to its file, as
// the interface scripts do at the end of a painting pass; the PNG written is part of the time.
//
// Every benchmark reports `ratio`: its time per iteration (per dab for the stroke) over the
// time of computing every face normal of the 1000 x 1000 grid once, measured in the same run.
// Goals: a dab within 0.05, the projection within 30.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/module_state.h"
#include "host/image/bitmaps.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "host/view/camera.h"
#include "host/view/input.h"
#include "host/view/view_services.h"
#include "host/view/viewport.h"
#include "native_calls.h"
#include "platform/primitive.h"

namespace {

using namespace tarvex::host;

constexpr int kSide = 1000;
constexpr int kBrush = 64;
constexpr int kDabs = 100;
double g_baseline = 0;

using bench::Call;
using bench::NodeArg;

void Report(benchmark::State& state, double seconds, double per = 1.0) {
    state.counters["ratio"] = seconds / double(state.iterations()) / per / g_baseline;
}

std::string Folder() {
    const auto dir = std::filesystem::temp_directory_path() / "tarvex-bench-canvas";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A uniform image file of w x h (8 bits per channel).
std::string WriteImage(const std::string& name, int w, int h, unsigned char level) {
    const std::string path = Folder() + "/" + name;
    if (!std::filesystem::exists(path)) {
        std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4, level);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        image::WritePng8(path, w, h, rgba.data());
    }
    return path;
}

// A fresh scene with `mesh` on a node, seen by a 640 x 480 perspective view from the front.
SceneNode* MakeScene(MNMesh mesh, float distance) {
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    view::ResetViewServices();
    tarvex::ResetAllModuleState();
    SceneNode* node = TheScene().CreateNode("Ball", std::make_unique<PolyObject>(std::move(mesh)));
    TheScene().selection = {node};
    view::Viewport& vp = view::Views().Active();
    vp.SetType(view::ViewType::Perspective);
    vp.SetSize(640, 480);
    vp.SetFOV(45);
    vp.SetViewTM(view::LookAt(Point3(0, -distance, 0), Point3(0, 0, 0), Point3(0, 0, 1)));
    return node;
}

MNMesh Sphere(int segs) {
    ParametricParams p;
    p.radius = 100;
    p.segs = segs;
    return ParametricObject(ParametricKind::Sphere, p).BuildMesh();
}

void Open(SceneNode* node) {
    Call("TarvVCSetup", {Value::String(WriteImage("brush.png", kBrush, kBrush, 255)),
                         Value::Integer(kBrush), NodeArg(node)});
}

// A stroke across the middle of the view.
void Stroke() {
    for (int k = 0; k < kDabs; ++k) {
        view::SetCursorClientPos(IPoint2{170 + 3 * k, 240 + (k % 10)});
        Call("TarvVCDraw",
             {Value::Point3(1.0f, 0.3f, 0.1f), Value::Float(80), Value::Integer(1),
              Value::Integer(1), Value::False(), Value::Undefined(), Value::Undefined()});
    }
}

void BM_CanvasDab(benchmark::State& state) {
    SceneNode* node = MakeScene(Sphere(64), 300);
    Open(node);
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        Stroke();
        total += bench::Seconds(bench::Clock::now() - start);
    }
    Report(state, total, kDabs);
    Call("TarvVCEnd", {});
}

void BM_CanvasSetMap(benchmark::State& state) {
    SceneNode* node = MakeScene(Sphere(1414), 300);
    const std::string texture = WriteImage("texture.png", 2048, 2048, 128);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Open(node);
        Stroke();
        state.ResumeTiming();
        const auto start = bench::Clock::now();
        const Value result =
            Call("TarvVCSetMap",
                 {NodeArg(node), Value::String(texture), Value::False(), Value::True(),
                  Value::String(""), Value::Integer(0), Value::String(""), NodeArg(node)});
        total += bench::Seconds(bench::Clock::now() - start);
        benchmark::DoNotOptimize(result);
    }
    state.counters["faces"] = double(node->BasePoly()->GetMeshPtr()->numf);
    Report(state, total);
    Call("TarvVCEnd", {});
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_baseline = bench::MeasureBaseline(bench::Grid(kSide));
    benchmark::RegisterBenchmark("BM_FaceNormalBaseline",
                                 [](benchmark::State& state) {
                                     double total = 0;
                                     for (auto _ : state)
                                         total += bench::FaceNormalPass(bench::Grid(kSide));
                                     Report(state, total);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_CanvasDab", BM_CanvasDab)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_CanvasSetMap", BM_CanvasSetMap)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
