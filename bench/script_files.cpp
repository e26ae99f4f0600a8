// importFile and exportFile of a 1M-face OBJ against the OBJ reader's own parse of the same
// file, measured in one run. Each case reports `ratio`: its time per iteration over the
// baseline's (the goal is at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/scene/core_interface.h"
#include "host/scene/obj_file.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/primitive.h"

namespace {

using namespace tarvex::host;
namespace fs = std::filesystem;

constexpr int kSide = 1000;  // kSide x kSide quads

const std::string& ObjPath() {
    static const std::string path = [] {
        fs::path p = fs::temp_directory_path() / "tarvex_bench_1m.obj";
        MNMeshInput in;
        for (int j = 0; j <= kSide; ++j)
            for (int i = 0; i <= kSide; ++i) in.verts.emplace_back(float(i), float(j), 0.0f);
        MNMapInput uv;
        uv.verts = in.verts;
        for (Point3& t : uv.verts) t = t / float(kSide);
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                const int v = j * (kSide + 1) + i;
                in.AddFace({v, v + 1, v + kSide + 2, v + kSide + 1}, 1);
            }
        uv.corners = in.corners;
        in.maps.push_back(std::move(uv));
        WriteObj(p.string(), MNMesh::FromInput(in));
        return p.string();
    }();
    return path;
}

Value CallFunction(const char* name, std::vector<Value> args,
                   std::vector<KeywordArg> keywords = {}) {
    const Primitive* fn = FindPrimitive(name);
    return CallNative(name, fn->Function(), Args(name, args, keywords));
}

void Setup() {
    undo::InstallUndoSystem();
    InstallCoreInterface();
    InstallHostSurface();
}

double& BaselineSeconds() {
    static double seconds = 0;
    return seconds;
}

void Report(benchmark::State& state, double seconds) {
    state.counters["ratio"] = BaselineSeconds() > 0 ? seconds / BaselineSeconds() : 0;
}

void BM_ParseObjBaseline(benchmark::State& state) {
    const std::string& path = ObjPath();
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<ObjObject> objects = ReadObjObjects(path);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(objects);
    }
    BaselineSeconds() = total / double(state.iterations());
    Report(state, BaselineSeconds());
}

// Times `function` called on `path` with #noPrompt, once per iteration, and reports the
// mean; `between` runs untimed after each call.
template <class Between>
void TimeFileCalls(benchmark::State& state, const char* function, const std::string& path,
                   Between between) {
    const std::string failed = std::string(function) + " failed";
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Value ok = CallFunction(function, {Value::String(path), Value::Name("noPrompt")});
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok.IsTrue()) state.SkipWithError(failed.c_str());
        between();
    }
    Report(state, total / double(state.iterations()));
}

void BM_ImportFile(benchmark::State& state) {
    Setup();
    TimeFileCalls(state, "importFile", ObjPath(), [&] {
        state.PauseTiming();
        TheScene().Reset();
        state.ResumeTiming();
    });
}

void BM_ExportFile(benchmark::State& state) {
    Setup();
    TheScene().Reset();
    const std::string& path = ObjPath();
    CallFunction("importFile", {Value::String(path), Value::Name("noPrompt")});
    const std::string out = (fs::temp_directory_path() / "tarvex_bench_1m_out.obj").string();
    TimeFileCalls(state, "exportFile", out, [] {});
    TheScene().Reset();
    fs::remove(out);
}

// A node away from the origin: the world copy of the mesh is part of the cost.
void BM_ExportFileMoved(benchmark::State& state) {
    Setup();
    TheScene().Reset();
    CallFunction("importFile", {Value::String(ObjPath()), Value::Name("noPrompt")});
    TheScene().Nodes().front()->pos = Point3(5, 0, 0);
    const std::string out = (fs::temp_directory_path() / "tarvex_bench_1m_moved.obj").string();
    TimeFileCalls(state, "exportFile", out, [] {});
    TheScene().Reset();
    fs::remove(out);
}

// The baseline runs first so that the others can report their ratio to it.
BENCHMARK(BM_ParseObjBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportFileMoved)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
