// The drawing tools on the 1000 x 1000 grid (1M faces, about 1M vertices) seen in a perspective
// viewport that shows all of it, through the script functions on the Editable Poly path as a
// tracking callback calls them.
//
// Picking: each function once per mouse event, the cursor in the middle of the view. Edits: one
// element changed (a vertex created, an edge divided, two corners of a quad connected, an edge
// removed) with the undo system not holding; the mesh is put back between iterations, untimed.
// BM_Compaction times what the host's compaction of a mesh this size costs (one isolated vertex
// removed), the part of BM_RemoveEdges that the removed element's renumbering takes; the run
// ends with that share.
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every face
// normal of the same grid once, measured at start-up in the same run. The targets are a ratio of
// at most 2 for every picking call and every one-element edit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "frame/module_state.h"
#include "host/poly/mesh_edit.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "host/view/input.h"
#include "host/view/view_services.h"
#include "host/view/viewport.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using namespace tarvex::host;
using bench::Clock;

constexpr int kSide = 1000;

double g_baselineSeconds = 0;
std::map<std::string, double>& MeanSeconds() {
    static std::map<std::string, double> means;
    return means;
}

const MNMesh& Grid() {
    return bench::Grid(kSide);
}

struct DrawingScene {
    SceneNode* node = nullptr;
    MNMesh* mesh = nullptr;
    Value nodeValue;
};

// The grid on a selected Editable Poly node, a perspective view over all of it and the cursor
// in the middle of the view.
DrawingScene& Scene() {
    static DrawingScene scene = [] {
        static ScriptEngine engine;  // the Editable Poly path runs its connect and remove commands
        undo::InstallUndoSystem();
        InstallCoreInterface();
        InstallHostSurface();
        ConnectScriptEngine(engine);
        DrawingScene s;
        s.node = TheScene().CreateNode("Grid", std::make_unique<PolyObject>(Grid()));
        TheScene().selection = {s.node};
        s.mesh = &s.node->BasePoly()->mesh();
        s.nodeValue = tarvex::host::NodeValue(s.node);
        view::Viewport& vp = view::Views().Active();
        vp.SetType(view::ViewType::Perspective);
        vp.SetViewTM(view::LookAt(Point3(500, -400, 900), Point3(500, 450, 0), Point3::ZAxis()));
        view::SetCursorClientPos({320, 240});
        return s;
    }();
    return scene;
}

Value Call(const char* name, std::vector<Value> own) {
    std::vector<Value> args{Scene().nodeValue};
    args.insert(args.end(), own.begin(), own.end());
    args.push_back(Value::Integer(0));
    args.push_back(Value::Undefined());
    const Primitive* fn = FindPrimitive(name);
    return CallNative(name, fn->Function(), Args(name, args));
}

void Report(benchmark::State& state, const std::string& name, double total) {
    const double mean = total / double(state.iterations());
    MeanSeconds()[name] = mean;
    state.counters["ratio"] = mean / g_baselineSeconds;
}

void BM_FaceNormalBaseline(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) total += bench::FaceNormalPass(Grid());
    Report(state, "BM_FaceNormalBaseline", total);
}

// One picking call per iteration.
void Pick(benchmark::State& state, const std::string& name, const char* function,
          std::vector<Value> own) {
    Scene();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const Value found = Call(function, own);
        total += bench::Seconds(Clock::now() - t0);
        benchmark::DoNotOptimize(found);
    }
    Report(state, name, total);
}

// One edit per iteration on the grid as it was; restoring it is not timed.
void Edit(benchmark::State& state, const std::string& name, const char* function,
          std::vector<Value> own) {
    DrawingScene& s = Scene();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        *s.mesh = Grid();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const Value result = Call(function, own);
        total += bench::Seconds(Clock::now() - t0);
        benchmark::DoNotOptimize(result);
    }
    *s.mesh = Grid();
    Report(state, name, total);
}

// The host's compaction of the whole mesh after one element died.
void BM_Compaction(benchmark::State& state) {
    MNMesh mesh = Grid();
    mesh.NewVert(Point3(-5, -5, 0));
    mesh.FillInMesh();
    const MNMesh withLoose = mesh;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mesh = withLoose;
        state.ResumeTiming();
        const auto t0 = Clock::now();
        poly::MeshEdit edit(mesh);
        edit.KillVert(mesh.numv - 1);
        edit.Finish();
        total += bench::Seconds(Clock::now() - t0);
    }
    Report(state, "BM_Compaction", total);
}

int Edge(int a, int b) {
    return Grid().FindEdgeFromVertToVert(a, b);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const MNMesh& grid = Grid();
    g_baselineSeconds = bench::MeasureBaseline(grid);
    const int middle = fixtures::GridVert(kSide, kSide / 2, kSide / 2);
    const int across = fixtures::GridVert(kSide, kSide / 2 + 1, kSide / 2 + 1);
    const int rung = Edge(middle, fixtures::GridVert(kSide, kSide / 2 + 1, kSide / 2));
    BitArray one(grid.numv);
    one.Set(middle);
    BitArray pair = one;
    pair.Set(across);
    BitArray edge(grid.nume);
    edge.Set(rung);

    auto reg = [](const std::string& name, auto fn) {
        return benchmark::RegisterBenchmark(name.c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    // The edits put the whole mesh back between iterations (untimed, far longer than an
    // edit): a fixed number of iterations keeps the run short.
    constexpr int kEditIterations = 12;
    reg("BM_FaceNormalBaseline", BM_FaceNormalBaseline);
    struct PickCase {
        const char* name;
        const char* function;
        std::vector<Value> own;
    };
    const std::vector<PickCase> picks{
        {"BM_GetMouseVert", "TarvGetMouseVert", {Value::Integer(0)}},
        {"BM_GetMouseVert_Border", "TarvGetMouseVert", {Value::Integer(1)}},
        {"BM_GetConnectVert", "TarvGetConnectVert", {Value::BitArray(one)}},
        {"BM_GetPSMouseVert", "TarvGetPSMouseVert", {Value::Undefined()}},
        {"BM_GetMouseEdge_Position",
         "TarvGetMouseEdge",
         {Value::Integer(0), Value::Integer(1), Value::Undefined()}},
        {"BM_GetMouseEdge_Angle",
         "TarvGetMouseEdge",
         {Value::Integer(1), Value::Integer(1), Value::Undefined()}},
        {"BM_GetBorderEdge", "TarvGetBorderEdge", {Value::Integer(1)}},
        {"BM_GetMouseFace", "TarvGetMouseFace", {}},
        {"BM_GetDrawVerts", "TarvGetDrawVerts", {}},
    };
    for (const PickCase& p : picks)
        reg(p.name, [p](benchmark::State& st) { Pick(st, p.name, p.function, p.own); });
    const std::vector<PickCase> edits{
        {"BM_CreateVert", "TarvCreateVert", {Value::Point3(500.5f, 500.5f, 1.0f)}},
        {"BM_DivideEdge", "TarvDivideEdge", {Value::Integer(rung + 1), Value::Float(0.5f)}},
        {"BM_ConnectVerts", "TarvConnectVerts", {Value::BitArray(pair)}},
        {"BM_RemoveEdges", "TarvRemoveEdges", {Value::BitArray(edge)}},
    };
    for (const PickCase& e : edits)
        reg(e.name, [e](benchmark::State& st) {
            Edit(st, e.name, e.function, e.own);
        })->Iterations(kEditIterations);
    reg("BM_Compaction", BM_Compaction)->Iterations(kEditIterations);
    benchmark::RunSpecifiedBenchmarks();
    const auto& means = MeanSeconds();
    if (means.count("BM_Compaction") && means.count("BM_RemoveEdges"))
        std::printf("compaction share of TarvRemoveEdges: %.0f%%\n",
                    100.0 * means.at("BM_Compaction") / means.at("BM_RemoveEdges"));
    benchmark::Shutdown();
    return 0;
}
