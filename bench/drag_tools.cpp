// The drag tools on the 1000 x 1000 grid (1M quads): the slide of a 1001-vertex row loop
// (collect, one preview, apply), the shift of 1000 vertices (collect, one move, apply), a
// loop placed across a 1001-edge ring, and TarvReraDedo once with its apex snapped onto a
// second node of 1M triangles (its ray index built beforehand, as it is kept between calls).
// Every call goes through its script function on the Editable Poly path, as the interface
// scripts make them; the mesh is put back between iterations outside the timing.
//
// Every benchmark reports `ratio`: its time per iteration over the time of computing every
// face normal of the grid once, measured in the same run. Goals: a preview within 0.05, a
// collect or apply within 1, TarvReraDedo within 2, TarvPlaceLoop within 5. The `_Undo`
// variants run inside an open hold, where the host's first topology change of the hold saves
// the whole mesh for undo.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/module_state.h"
#include "frame/ray_indexes.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "host/view/input.h"
#include "host/view/view_services.h"
#include "host/view/viewport.h"
#include "native_calls.h"
#include "platform/primitive.h"

namespace {

using namespace tarvex::host;

constexpr int kSide = 1000;
double g_baseline = 0;

using bench::Call;
using bench::NodeArg;

// A fresh scene with the grid on a node and a top view showing all of it, 1 world unit to
// 0.64 pixels: world (x, y) at pixel (320 + 0.64 (x - 500), 240 - 0.64 (y - 500)).
SceneNode* MakeScene(const MNMesh& mesh) {
    undo::TheUndo().Reset();
    undo::InstallUndoSystem();
    TheScene().Reset();
    InstallCoreInterface();
    view::ResetViewServices();
    tarvex::ResetAllModuleState();
    SceneNode* node = TheScene().CreateNode("Grid", std::make_unique<PolyObject>(mesh));
    TheScene().selection = {node};
    TheScene().modPanelCurrent = node->BasePoly();
    view::Viewport& top = view::Views().Active();
    top.SetType(view::ViewType::Top);
    top.SetViewTM(view::LookAt(Point3(500, 500, 1000), Point3(500, 500, 0), Point3::YAxis()));
    top.SetOrthoWidth(1000.0f);
    return node;
}

void CursorAtWorld(float x, float y) {
    view::SetCursorClientPos(
        IPoint2{int(320.0f + 0.64f * (x - 500.0f)), int(240.0f - 0.64f * (y - 500.0f))});
}

MNMesh& MeshOf(SceneNode* node) {
    return node->BasePoly()->mesh();
}

void Report(benchmark::State& state, double seconds) {
    state.counters["ratio"] = seconds / double(state.iterations()) / g_baseline;
}

// ---- slide ----------------------------------------------------------------------------------

// Row 500 selected, the cursor beside it.
SceneNode* SlideScene() {
    MNMesh grid = bench::Grid(kSide);
    BitArray row(grid.nume);
    for (int i = 0; i < kSide; ++i)
        row.Set(grid.FindEdgeFromVertToVert(fixtures::GridVert(kSide, i, 500),
                                            fixtures::GridVert(kSide, i + 1, 500)));
    grid.EdgeSelect(row);
    SceneNode* node = MakeScene(grid);
    CursorAtWorld(500.0f, 502.0f);
    return node;
}

std::vector<Value> NodeOnly(SceneNode* node) {
    return {NodeArg(node), Value::Integer(0), Value::Undefined()};
}

void BM_SlideCollect(benchmark::State& state) {
    SceneNode* node = SlideScene();
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        const Value collected = Call("TarvSlideLoopCollect", NodeOnly(node));
        total += bench::Seconds(bench::Clock::now() - start);
        if (!collected.IsTrue()) state.SkipWithError("nothing collected");
    }
    Report(state, total);
}

void BM_SlidePreview(benchmark::State& state) {
    SceneNode* node = SlideScene();
    Call("TarvSlideLoopCollect", NodeOnly(node));
    const std::vector<Value> args{NodeArg(node), Value::Bool(false), Value::Integer(0),
                                  Value::Undefined()};
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        Call("TarvSlideLoop", args);
        total += bench::Seconds(bench::Clock::now() - start);
    }
    Report(state, total);
}

void BM_SlideApply(benchmark::State& state) {
    SceneNode* node = SlideScene();
    Call("TarvSlideLoopCollect", NodeOnly(node));
    Call("TarvSlideLoop",
         {NodeArg(node), Value::Bool(false), Value::Integer(0), Value::Undefined()});
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        theHold.Begin();
        Call("TarvSlideApply", NodeOnly(node));
        theHold.Accept("slide");
        total += bench::Seconds(bench::Clock::now() - start);
        state.PauseTiming();
        undo::TheUndo().Reset();
        state.ResumeTiming();
    }
    Report(state, total);
}

// ---- shift ----------------------------------------------------------------------------------

// 1000 vertices around (500, 500) under a brush of radius 20 there.
struct ShiftSetup {
    SceneNode* node;
    std::vector<Value> collectArgs;
};

ShiftSetup ShiftScene() {
    SceneNode* node = MakeScene(bench::Grid(kSide));
    BitArray vertices(MeshOf(node).numv);
    int count = 0;
    for (int j = 484; j < 516 && count < 1000; ++j)
        for (int i = 484; i < 516 && count < 1000; ++i, ++count)
            vertices.Set(fixtures::GridVert(kSide, i, j));
    return {node,
            {NodeArg(node), Value::BitArray(vertices), Value::Float(10), Value::Float(20),
             Value::Float(1), Value::Matrix3(TransMatrix(Point3(-500, -500, 0))), Value::Integer(0),
             Value::Undefined()}};
}

std::vector<Value> ShiftMoveArgs(SceneNode* node) {
    std::vector<Value> args{NodeArg(node), Value::Point3(0, 0, 3)};
    for (int k = 0; k < 6; ++k) args.push_back(Value::Bool(false));
    args.push_back(Value::BitArray(BitArray(MeshOf(node).numv)));
    args.push_back(Value::Integer(0));
    args.push_back(Value::Undefined());
    return args;
}

void BM_ShiftCollect(benchmark::State& state) {
    const ShiftSetup s = ShiftScene();
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        Call("TarvShiftCollect", s.collectArgs);
        total += bench::Seconds(bench::Clock::now() - start);
    }
    Report(state, total);
}

void BM_ShiftMove(benchmark::State& state) {
    const ShiftSetup s = ShiftScene();
    Call("TarvShiftCollect", s.collectArgs);
    const std::vector<Value> args = ShiftMoveArgs(s.node);
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        Call("TarvShiftMove", args);
        total += bench::Seconds(bench::Clock::now() - start);
    }
    Report(state, total);
}

void BM_ShiftApply(benchmark::State& state) {
    const ShiftSetup s = ShiftScene();
    Call("TarvShiftCollect", s.collectArgs);
    Call("TarvShiftMove", ShiftMoveArgs(s.node));
    double total = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        theHold.Begin();
        Call("TarvShiftApply", NodeOnly(s.node));
        theHold.Accept("shift");
        total += bench::Seconds(bench::Clock::now() - start);
        state.PauseTiming();
        undo::TheUndo().Reset();
        state.ResumeTiming();
    }
    Report(state, total);
}

// ---- topology: loop placement and surface growth --------------------------------------------

// Runs `call` on a fresh copy of the mesh each iteration (the copy is not timed), inside an
// open hold when `hold` is set.
template <class Call>
void TimeTopologyChange(benchmark::State& state, SceneNode* node, const MNMesh& start, bool hold,
                        Call&& call) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MeshOf(node) = start;
        MeshOf(node).selLevel = MNM_SL_EDGE;
        undo::TheUndo().Reset();
        state.ResumeTiming();
        const auto begin = bench::Clock::now();
        if (hold) theHold.Begin();
        call();
        if (hold) theHold.Accept("edit");
        total += bench::Seconds(bench::Clock::now() - begin);
    }
    Report(state, total);
}

void BM_PlaceLoop(benchmark::State& state) {
    const MNMesh& grid = bench::Grid(kSide);
    SceneNode* node = MakeScene(grid);
    const int edge = grid.FindEdgeFromVertToVert(fixtures::GridVert(kSide, 500, 0),
                                                 fixtures::GridVert(kSide, 501, 0));
    const std::vector<Value> args{NodeArg(node), Value::Integer(edge + 1),
                                  Value::Point3(500.3f, 0, 0), Value::Integer(0),
                                  Value::Undefined()};
    TimeTopologyChange(state, node, grid, state.range(0) != 0,
                       [&] { Call("TarvPlaceLoop", args); });
    state.counters["new vertices"] = double(MeshOf(node).numv - grid.numv);
}

void BM_ReraDedo(benchmark::State& state) {
    const MNMesh& grid = bench::Grid(kSide);
    // The surface: 708 x 708 quads (1,002,528 triangles) half a unit below the grid.
    MNMesh surfaceMesh = fixtures::MakeGrid(708, 708, 1.5f, false);
    for (int v = 0; v < surfaceMesh.numv; ++v) surfaceMesh.P(v) += Point3(-20, -20, -0.5f);
    SceneNode* node = MakeScene(grid);
    SceneNode* surface =
        TheScene().CreateNode("Surface", std::make_unique<PolyObject>(std::move(surfaceMesh)));
    TheScene().selection = {node};
    const auto index = tarvex::RayIndexes().ForNode(*surface, 0);  // built once, kept
    state.counters["surface triangles"] = double(index->TriangleCount());
    // A border edge in the middle of the bottom row; the cursor over the apex below it.
    const int edge = grid.FindEdgeFromVertToVert(fixtures::GridVert(kSide, 500, 0),
                                                 fixtures::GridVert(kSide, 501, 0));
    CursorAtWorld(500.5f, -0.8f);
    const std::vector<Value> args{NodeArg(node),      Value::Integer(edge + 1), Value::Integer(2),
                                  Value::Integer(0),  Value::Float(1.0f),       Value::Integer(0),
                                  Value::Undefined(), NodeArg(surface)};
    TimeTopologyChange(state, node, grid, state.range(0) != 0, [&] { Call("TarvReraDedo", args); });
    state.counters["new faces"] = double(MeshOf(node).numf - grid.numf);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_baseline = bench::MeasureBaseline(bench::Grid(kSide));
    auto ms = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    ms(benchmark::RegisterBenchmark("BM_FaceNormalBaseline", [](benchmark::State& state) {
        double total = 0;
        for (auto _ : state) total += bench::FaceNormalPass(bench::Grid(kSide));
        Report(state, total);
    }));
    ms(benchmark::RegisterBenchmark("BM_SlideLoopCollect", BM_SlideCollect));
    benchmark::RegisterBenchmark("BM_SlideLoopPreview", BM_SlidePreview)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    ms(benchmark::RegisterBenchmark("BM_SlideApply", BM_SlideApply));
    ms(benchmark::RegisterBenchmark("BM_ShiftCollect", BM_ShiftCollect));
    benchmark::RegisterBenchmark("BM_ShiftMove", BM_ShiftMove)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    ms(benchmark::RegisterBenchmark("BM_ShiftApply", BM_ShiftApply));
    ms(benchmark::RegisterBenchmark("BM_PlaceLoop", BM_PlaceLoop)->Arg(0));
    ms(benchmark::RegisterBenchmark("BM_PlaceLoop_Undo", BM_PlaceLoop)->Arg(1));
    ms(benchmark::RegisterBenchmark("BM_ReraDedo", BM_ReraDedo)->Arg(0));
    ms(benchmark::RegisterBenchmark("BM_ReraDedo_Undo", BM_ReraDedo)->Arg(1));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
