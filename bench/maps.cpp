// The map tools on a 1M-face mesh with UVs: a thin slab of two 1000 x 500 grids facing away
// from each other, 0.5 apart, the top one gently waved (so cavity, dust and thickness vary),
// each grid on its own half of the map. Every baker at 2048 x 2048 and 4096 x 4096 (two
// dilation passes), TarvSubSurfaceMap with 8 samples, TarvSelToBitmap (a third of the faces
// selected) and TarvBitmapToSel (reading a 2048 x 2048 PNG) at 2048 x 2048, all through their
// script functions on the Editable Poly path. Frame-buffer windows are kept in memory (the
// host's "none" display format), so no image file is written inside the timing.
//
// Every benchmark reports `ratio`: its time per call over the time of computing every face
// normal of the same mesh once, measured in the same run. Targets: bakers at 2048 x 2048 within
// 30, the subsurface map within 100. The 2048 x 2048 bakes also report `identical`: 1 when the
// maps made on 1, 2 and all threads are the same pixel for pixel.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/module_state.h"
#include "host/image/bitmaps.h"
#include "host/image/image_file.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/settings.h"
#include "host/undo/undo.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"

namespace {

using namespace tarvex::host;

constexpr int kColumns = 1000, kRows = 500;

int SlabVert(int sheet, int i, int j) {
    return sheet * (kColumns + 1) * (kRows + 1) + j * (kColumns + 1) + i;
}

const MNMesh& Slab() {
    static const MNMesh slab = [] {
        MNMeshInput in;
        MNMapInput uv;
        uv.channel = 1;
        for (int sheet = 0; sheet < 2; ++sheet)
            for (int j = 0; j <= kRows; ++j)
                for (int i = 0; i <= kColumns; ++i) {
                    const float x = float(i) * 0.01f, y = float(j) * 0.01f;
                    const float wave = 0.05f * std::sin(3.0f * x) * std::cos(5.0f * y);
                    in.verts.emplace_back(x, y, sheet == 0 ? 0.5f + wave : 0.0f);
                    uv.verts.emplace_back(float(i) / float(kColumns),
                                          (float(j) / float(kRows) + float(sheet)) * 0.5f, 0.0f);
                }
        for (int sheet = 0; sheet < 2; ++sheet)
            for (int j = 0; j < kRows; ++j)
                for (int i = 0; i < kColumns; ++i) {
                    const int a = SlabVert(sheet, i, j), b = SlabVert(sheet, i + 1, j);
                    const int c = SlabVert(sheet, i + 1, j + 1), d = SlabVert(sheet, i, j + 1);
                    if (sheet == 0)
                        in.AddFace({a, b, c, d});
                    else
                        in.AddFace({a, d, c, b});  // facing down
                }
        uv.corners = in.corners;
        in.maps.push_back(std::move(uv));
        return MNMesh::FromInput(in);
    }();
    return slab;
}

double g_baselineSeconds = 0;

SceneNode* g_node = nullptr;

void MakeScene() {
    if (g_node) return;
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    tarvex::ResetAllModuleState();
    Settings().displayFormat = "none";
    g_node = TheScene().CreateNode("Slab", std::make_unique<PolyObject>(Slab()));
    TheScene().selection = {g_node};
}

Value NodeArg() {
    return tarvex::host::NodeValue(g_node);
}
Value I(int i) {
    return Value::Integer(i);
}

// The arguments of each tool for a map of `size` pixels square.
std::vector<Value> ToolArgs(const std::string& tool, int size, const std::string& file) {
    if (tool == "TarvCavityMap") return {NodeArg(), I(size), I(size), I(1), I(1), I(2)};
    if (tool == "TarvSubSurfaceMap") return {NodeArg(), I(size), I(size), I(1), I(8), I(2)};
    if (tool == "TarvSelToBitmap")
        return {NodeArg(), I(size), I(size), I(1), I(0), Value::Undefined()};
    if (tool == "TarvBitmapToSel")
        return {NodeArg(), Value::String(file), I(1), Value::Point3(255, 255, 255),
                I(0),      Value::Undefined()};
    return {NodeArg(), I(size), I(size), I(1), I(2)};
}

Value CallTool(const std::string& tool, const std::vector<Value>& args) {
    const Primitive* fn = FindPrimitive(tool);
    return CallNative(tool, fn->Function(), Args(tool, args));
}

// The pixels of the last window, freed afterwards.
std::vector<BMM_Color_fl> TakeLastWindow() {
    const auto& shown = image::DisplayedBitmaps();
    std::vector<BMM_Color_fl> pixels;
    if (!shown.empty())
        if (image::HostBitmap* bm = image::FindBitmap(shown.back().bitmapSerial))
            pixels = bm->Pixels();
    image::FreeAllBitmaps();
    image::ClearDisplayedBitmaps();
    return pixels;
}

std::string SelectionFile() {
    static const std::string file = [] {
        MNMesh& mesh = g_node->BasePoly()->mesh();
        mesh.selLevel = MNM_SL_FACE;
        BitArray faces(mesh.numf);
        for (int f = 0; f < mesh.numf; f += 3) faces.Set(f);
        mesh.FaceSelect(faces);
        CallTool("TarvSelToBitmap", ToolArgs("TarvSelToBitmap", 2048, ""));
        const std::vector<BMM_Color_fl> pixels = TakeLastWindow();
        const std::string path = image::OutputPath("maps_bench_selection.png");
        image::WriteImageFile(path, 2048, 2048, pixels.data(), false, BitmapFileFormat::UInt8);
        return path;
    }();
    return file;
}

void RunTool(benchmark::State& state, const std::string& tool) {
    MakeScene();
    MNMesh& mesh = g_node->BasePoly()->mesh();
    const std::string file = SelectionFile();
    mesh.selLevel = MNM_SL_FACE;
    const int size = int(state.range(0));
    const std::vector<Value> args = ToolArgs(tool, size, file);
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const Value result = CallTool(tool, args);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        TakeLastWindow();
        state.ResumeTiming();
        if (!result.IsOk()) state.SkipWithError("the tool did not run");
    }
    state.counters["ratio"] = total / double(state.iterations()) / g_baselineSeconds;
    if (size == 2048 && tool != "TarvBitmapToSel") {
        std::vector<std::vector<BMM_Color_fl>> maps;
        for (int threads : {1, 2, 0}) {
            std::unique_ptr<tbb::global_control> limit;
            if (threads > 0)
                limit = std::make_unique<tbb::global_control>(
                    tbb::global_control::max_allowed_parallelism, size_t(threads));
            CallTool(tool, args);
            maps.push_back(TakeLastWindow());
        }
        state.counters["identical"] = maps[0] == maps[1] && maps[0] == maps[2] ? 1 : 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_baselineSeconds = bench::MeasureBaseline(Slab());
    benchmark::RegisterBenchmark("BM_FaceNormalBaseline", [](benchmark::State& state) {
        std::vector<Point3> normals(size_t(Slab().numf));
        double total = 0;
        for (auto _ : state) {
            auto t0 = std::chrono::steady_clock::now();
            for (int f = 0; f < Slab().numf; ++f)
                normals[size_t(f)] = Slab().GetFaceNormal(f, true);
            total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            benchmark::DoNotOptimize(normals.data());
        }
        state.counters["ratio"] = total / double(state.iterations()) / g_baselineSeconds;
    })->Unit(benchmark::kMillisecond);
    for (const char* tool :
         {"TarvCavityMap", "TarvDensityMap", "TarvDustMap", "TarvSubSurfaceMap"}) {
        benchmark::RegisterBenchmark((std::string("BM_") + (tool + 4)).c_str(),
                                     [tool](benchmark::State& st) { RunTool(st, tool); })
            ->Arg(2048)
            ->Arg(4096)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const char* tool : {"TarvSelToBitmap", "TarvBitmapToSel"}) {
        benchmark::RegisterBenchmark((std::string("BM_") + (tool + 4)).c_str(),
                                     [tool](benchmark::State& st) { RunTool(st, tool); })
            ->Arg(2048)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
