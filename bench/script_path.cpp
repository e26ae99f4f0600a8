// The script path: what users reach, timed from a script line to its result. Every case runs
// script text through the script engine that `tarvex run` uses, on an Editable Poly made by
// the script `convertToPoly (Plane ... lengthsegs:1000 widthsegs:1000)` (1M faces), and
// reports `ratio`: its time over one face-normal pass of the same mesh measured in the same
// run. Per-element cases also report `us_per_call`; cases inside `undo on` report the heap
// the history keeps for their one step (`undo_kb`). Preparing the mesh and its selection is
// not timed.
//
// Every family's tools are measured here too, through the script path, next to their own
// benchmark of the registered function.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using namespace tarvex::host;
using bench::Clock;

constexpr int kSide = 1000;
constexpr const char* kMakePlane =
    "p = convertToPoly (Plane length:1000 width:1000 lengthsegs:1000 widthsegs:1000)";

ScriptEngine& Engine() {
    static ScriptEngine* engine = [] {
        undo::InstallUndoSystem();
        InstallCoreInterface();
        InstallHostSurface();
        auto* e = new ScriptEngine();
        ConnectScriptEngine(*e);
        return e;
    }();
    return *engine;
}

// The scripted plane, made once; `Fresh()` puts its original mesh back before a case that
// changes it.
struct PlaneScene {
    SceneNode* node = nullptr;
    MNMesh original;
    double baselineSeconds = 0;

    MNMesh& Mesh() { return node->BasePoly()->mesh(); }
    void Fresh() {
        undo::TheUndo().Reset();
        Mesh() = original;
        node->BasePoly()->NotifyGeometryChanged();
    }
};

PlaneScene& Plane() {
    static PlaneScene* scene = [] {
        auto* s = new PlaneScene;
        Engine().Run(kMakePlane);
        s->node = TheScene().Nodes().back();
        s->original = s->Mesh();
        s->baselineSeconds = bench::MeasureBaseline(s->Mesh());
        return s;
    }();
    return *scene;
}

double Run(const std::string& text) {
    const auto start = Clock::now();
    Engine().Run(text);
    return bench::Seconds(Clock::now() - start);
}

void Report(benchmark::State& state, double total, int callsPerRun = 0) {
    const double mean = total / double(state.iterations());
    state.counters["ratio"] = mean / Plane().baselineSeconds;
    if (callsPerRun > 0) state.counters["us_per_call"] = mean / callsPerRun * 1e6;
}

// `calls` per-element calls, one script loop, on the unchanged plane.
void PerElement(benchmark::State& state, const char* call, int calls = 10000) {
    Plane();
    const std::string loop = "for i = 1 to " + std::to_string(calls) + " do " + call;
    double total = 0;
    for (auto _ : state) {
        const double t = Run(loop);
        state.SetIterationTime(t);
        total += t;
    }
    Report(state, total, calls);
}

// `text` once per iteration on a fresh plane whose selection `select` sets (untimed), with the
// bytes the history's records report for the step. (Not the heap freed when dropping the step:
// the kernel hands a dropped step's lists to the next large edit instead of freeing them.)
// `warmUp`: one untimed run first, as the kernel benchmarks (whose iterations are not fixed)
// get from the benchmark library's sizing run, so that the figure compares with theirs: a
// first large edit on a thread also faults in the kernel's reusable buffers.
template <class Select>
void OnFreshPlane(benchmark::State& state, const std::string& text, Select select,
                  bool warmUp = false) {
    PlaneScene& plane = Plane();
    double total = 0, undoBytes = 0;
    if (warmUp) {
        plane.Fresh();
        select(plane.Mesh());
        Run(text);
    }
    for (auto _ : state) {
        plane.Fresh();
        select(plane.Mesh());
        const double t = Run(text);
        state.SetIterationTime(t);
        total += t;
        state.counters["undo_steps"] = double(undo::TheUndo().History().size());
        for (long long bytes : undo::TheUndo().EntryBytes()) undoBytes += double(bytes);
        undo::TheUndo().Reset();
    }
    Report(state, total);
    state.counters["undo_kb"] = undoBytes / double(state.iterations()) / 1024;
    plane.Fresh();
}

int Vert(int i, int j) {
    return fixtures::GridVert(kSide, i, j);
}

void SelectEdges(MNMesh& m, const std::vector<std::pair<int, int>>& ends) {
    m.ClearEFlags(MN_SEL);
    for (auto [a, b] : ends) m.SetSelected(MNM_SL_EDGE, m.FindEdgeFromVertToVert(a, b), true);
    m.selLevel = MNM_SL_EDGE;
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    PlaneScene& plane = Plane();
    double total = 0;
    for (auto _ : state) {
        const double t = bench::FaceNormalPass(plane.Mesh());
        state.SetIterationTime(t);
        total += t;
    }
    Report(state, total);
}

void BM_GetVert(benchmark::State& s) {
    PerElement(s, "polyop.getVert p i");
}
void BM_SetVert(benchmark::State& s) {
    PerElement(s, "polyop.setVert p i [0, 0, 1]");
}
void BM_GetEdgeVerts(benchmark::State& s) {
    PerElement(s, "polyop.getEdgeVerts p i");
}
void BM_GetFaceVerts(benchmark::State& s) {
    PerElement(s, "polyop.getFaceVerts p i");
}
void BM_GetEdgesUsingVert(benchmark::State& s) {
    PerElement(s, "polyop.getEdgesUsingVert p i");
}
void BM_GetVertexMethod(benchmark::State& s) {
    PerElement(s, "p.EditablePoly.GetVertex i");
}

// The ring of 1000 vertical edges across the middle row, connected in one call.
void BM_ConnectEdgesRing(benchmark::State& state) {
    OnFreshPlane(state, "undo on (p.EditablePoly.ConnectEdges ())", [](MNMesh& m) {
        std::vector<std::pair<int, int>> ring;
        for (int i = 0; i <= kSide; ++i)
            ring.emplace_back(Vert(i, kSide / 2), Vert(i, kSide / 2 + 1));
        SelectEdges(m, ring);
    });
}

// Every other vertical edge, 500k edges in one call: the kernel benchmark's remove case.
void BM_RemoveEveryOtherEdge(benchmark::State& state) {
    OnFreshPlane(
        state, "undo on (p.remove selLevel:#Edge)",
        [](MNMesh& m) {
            std::vector<std::pair<int, int>> edges;
            for (int j = 0; j < kSide; ++j)
                for (int i = 1; i < kSide; i += 2) edges.emplace_back(Vert(i, j), Vert(i, j + 1));
            SelectEdges(m, edges);
        },
        true);
}

// One vertex moved inside `undo on`: the step should keep what changed, not the mesh.
void BM_SetVertUndo(benchmark::State& state) {
    OnFreshPlane(state, "undo on (polyop.setVert p 500500 [1, 2, 3])", [](MNMesh&) {});
}

// Host operations that touch a few elements inside `undo on`: the step keeps what they
// touched, also when the removal renumbers the half of the mesh behind the removed edge.
void BM_DivideEdgeUndo(benchmark::State& state) {
    OnFreshPlane(state, "undo on (polyop.divideEdge p 1000000 0.5)", [](MNMesh&) {});
}
void BM_RemoveOneEdgeUndo(benchmark::State& state) {
    OnFreshPlane(state, "undo on (p.remove selLevel:#Edge)", [](MNMesh& m) {
        SelectEdges(m, {{Vert(kSide / 2, kSide / 2), Vert(kSide / 2, kSide / 2 + 1)}});
    });
}

// TarvLoop from one edge in the middle of the plane.
void BM_TarvLoopOneEdge(benchmark::State& state) {
    OnFreshPlane(state, "undo on (TarvLoop p false 0 undefined)", [](MNMesh& m) {
        SelectEdges(m, {{Vert(kSide / 2, kSide / 2), Vert(kSide / 2 + 1, kSide / 2)}});
    });
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"), or 0 where there is none.
double StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size());
    return 0;
}

// Starts counting the peak resident memory afresh (Linux); false where that is not possible.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// The plane of `state.range(0)` segments a side built and converted by the script, and
// deleted again (untimed). Also reports `peak_vs_mesh`: the most resident memory the line
// added while it ran, over the bytes of the mesh it made; the full plane's run reports the
// growth from the 250-segment plane's (62.5k faces), as bench_kernel does.
void BM_PlaneAndConvert(benchmark::State& state) {
    constexpr int kSmallSegs = 250;
    static double smallMean = 0;
    const int segs = int(state.range(0));
    PlaneScene& plane = Plane();
    const std::string line =
        "q = convertToPoly (Plane length:1000 width:1000 lengthsegs:" + std::to_string(segs) +
        " widthsegs:" + std::to_string(segs) + ")";
    double total = 0, peak = 0, baseline = plane.baselineSeconds;
    for (auto _ : state) {
        const bool measured = ResetPeakMemory();
        const double before = StatusKb("VmRSS");
        const double t = Run(line);
        const double added = (StatusKb("VmHWM") - before) * 1024;
        state.SetIterationTime(t);
        total += t;
        const MNMesh& made = TheScene().Nodes().back()->BasePoly()->mesh();
        if (measured) peak = std::max(peak, added / double(made.MemoryBytes()));
        if (segs != kSide && baseline == plane.baselineSeconds)  // the small plane's own
            baseline = bench::MeasureBaseline(made);
        Engine().Run("delete q; q = undefined; gc()");
        undo::TheUndo().Reset();
    }
    const double mean = total / double(state.iterations());
    state.counters["ratio"] = mean / baseline;
    state.counters["peak_vs_mesh"] = peak;
    if (segs == kSmallSegs) smallMean = mean;
    if (segs == kSide && smallMean > 0) {
        const double faceRatio = double(kSide) * kSide / (double(kSmallSegs) * kSmallSegs);
        state.counters["growth"] = mean / smallMean;
        state.counters["growth_vs_faces"] = mean / smallMean / faceRatio;
    }
}

}  // namespace

BENCHMARK(BM_FaceNormalBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetVert)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetVert)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetEdgeVerts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFaceVerts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetEdgesUsingVert)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetVertexMethod)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetVertUndo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DivideEdgeUndo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemoveOneEdgeUndo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConnectEdgesRing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemoveEveryOtherEdge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TarvLoopOneEdge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlaneAndConvert)
    ->Arg(250)  // 62.5k faces, for the growth figure
    ->Arg(kSide)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
