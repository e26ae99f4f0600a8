// The modelling kernel on a 1M-face grid. Each benchmark reports `vs_normals`: its time over
// the time of one pass of face normals over the same grid, measured in the same run (the
// acceptance bound is 20). Meshes are copied outside the timed region.
//
// The benchmarks with a grid side as argument run on 250 x 250 (62.5k faces) and on the full
// grid; the full grid's run then also reports `growth`, its time over the small grid's, and
// `growth_vs_faces`, that over the 16 times as many faces (at most 1.25 is the bound).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/poly/poly_ops.h"
#include "host/scene/scene.h"
#include "host/undo/undo.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using namespace tarvex::host;
using bench::Clock;
using bench::Seconds;
constexpr int kSide = 1000;      // kSide x kSide quads
constexpr int kSmallSide = 250;  // the growth figure's smaller grid

const MNMesh& Grid(int side = kSide) {
    return bench::Grid(side);
}

// The face-normal pass over a grid, measured once per side.
double Baseline(int side = kSide) {
    static std::map<int, double> best;
    auto [at, added] = best.try_emplace(side, 0.0);
    if (added) at->second = bench::MeasureBaseline(Grid(side));
    return at->second;
}

// Reports `vs_normals` for a run on the grid of `side`, and the growth from the small grid's
// run of the same benchmark (`key`) to the full grid's.
void Report(benchmark::State& state, const char* key, int side, double total) {
    static std::map<std::string, double> smallMeans;
    const double mean = total / double(state.iterations());
    state.counters["vs_normals"] = mean / Baseline(side);
    if (side == kSmallSide) smallMeans[key] = mean;
    const auto small = smallMeans.find(key);
    if (side == kSide && small != smallMeans.end()) {
        const double faceRatio = double(kSide) * kSide / (double(kSmallSide) * kSmallSide);
        state.counters["growth"] = mean / small->second;
        state.counters["growth_vs_faces"] = mean / small->second / faceRatio;
    }
}

// Runs `op` on a fresh mesh from `make` (prepared by `prepare`) per iteration, timing `op`;
// returns the total time.
template <class Make, class Prepare, class Op>
double TimeOnFreshMeshes(benchmark::State& state, Make make, Prepare prepare, Op op) {
    double total = 0;
    for (auto _ : state) {
        MNMesh m = make();
        auto input = prepare(m);
        const auto start = Clock::now();
        op(m, input);
        const double t = Seconds(Clock::now() - start);
        state.SetIterationTime(t);
        total += t;
        benchmark::DoNotOptimize(m.numf);
    }
    return total;
}

// Runs `op` on a fresh copy of the grid of side `state.range(0)` (prepared by `prepare`) per
// iteration, timing `op`.
template <class Prepare, class Op>
void RunOnGrid(benchmark::State& state, const char* key, Prepare prepare, Op op) {
    const int side = int(state.range(0));
    const double total = TimeOnFreshMeshes(
        state, [&] { return Grid(side); }, [&](MNMesh& m) { return prepare(m, side); }, op);
    Report(state, key, side, total);
}
// The same on the full grid, for benchmarks without a side argument.
template <class Prepare, class Op>
void RunOnFullGrid(benchmark::State& state, Prepare prepare, Op op) {
    const double total = TimeOnFreshMeshes(
        state, [] { return Grid(); }, prepare, op);
    state.counters["vs_normals"] = total / double(state.iterations()) / Baseline();
}

int GridVert(int i, int j, int side = kSide) {
    return fixtures::GridVert(side, i, j);
}

void BM_FaceNormals(benchmark::State& state) {
    const int side = int(state.range(0));
    for (auto _ : state) state.SetIterationTime(bench::FaceNormalPass(Grid(side)));
    state.counters["vs_normals"] = 1.0;
}

// Every other vertical edge: the edges x = i (odd i) of every row, 500k in one call on the
// full grid.
void BM_RemoveEveryOtherEdge(benchmark::State& state) {
    RunOnGrid(
        state, "remove",
        [](const MNMesh& m, int side) {
            BitArray edges(m.nume);
            for (int j = 0; j < side; ++j)
                for (int i = 1; i < side; i += 2)
                    edges.Set(
                        m.FindEdgeFromVertToVert(GridVert(i, j, side), GridVert(i, j + 1, side)));
            return edges;
        },
        [](MNMesh& m, const BitArray& edges) { poly::RemoveEdges(m, edges); });
}

// The ring of vertical edges across the middle row (1000 edges on the full grid).
std::vector<int> MiddleRing(const MNMesh& m, int side = kSide) {
    std::vector<int> ring;
    for (int i = 0; i < side; ++i)
        ring.push_back(
            m.FindEdgeFromVertToVert(GridVert(i, side / 2, side), GridVert(i, side / 2 + 1, side)));
    return ring;
}

// Single divisions along the ring, one call each.
void BM_DivideRing(benchmark::State& state) {
    RunOnGrid(
        state, "divide", [](const MNMesh& m, int side) { return MiddleRing(m, side); },
        [](MNMesh& m, const std::vector<int>& ring) {
            for (int e : ring) poly::DivideEdge(m, e, 0.5f, false);
        });
}

// The middles of a divided ring, connected in one call.
void BM_ConnectRingVertices(benchmark::State& state) {
    RunOnGrid(
        state, "connect vertices",
        [](MNMesh& m, int side) {
            BitArray verts(m.numv + side);
            for (int e : MiddleRing(m, side)) verts.Set(poly::DivideEdge(m, e, 0.5f, false));
            return verts;
        },
        [](MNMesh& m, const BitArray& verts) { poly::ConnectVertices(m, verts); });
}

// The ring connected in one call: divided at the middle and joined across every face of the
// ring (what connect edges does from the script).
void BM_ConnectEdgesRing(benchmark::State& state) {
    RunOnGrid(
        state, "connect edges",
        [](const MNMesh& m, int side) {
            BitArray edges(m.nume);
            for (int e : MiddleRing(m, side)) edges.Set(e);
            return edges;
        },
        [](MNMesh& m, const BitArray& edges) { poly::ConnectEdges(m, edges, {}); });
}

// 100k faces (every tenth), by edge or by face.
void BM_Tessellate(benchmark::State& state) {
    const auto mode = state.range(0) ? poly::TessellateMode::ByFace : poly::TessellateMode::ByEdge;
    RunOnFullGrid(
        state,
        [](const MNMesh& m) {
            BitArray faces(m.numf);
            for (int f = 0; f < m.numf; f += 10) faces.Set(f);
            return faces;
        },
        [mode](MNMesh& m, const BitArray& faces) { poly::Tessellate(m, faces, mode); });
}

// 1000 single divisions of an Editable Poly inside one hold: the undo record is one kernel
// record that grows with each division. Reports the records kept and the undo memory they
// report, in kilobytes and relative to one copy of the mesh after the divisions.
void BM_DivisionsInOneHold(benchmark::State& state) {
    undo::InstallUndoSystem();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        undo::TheUndo().Reset();
        PolyObject poly(Grid());
        const std::vector<int> ring = MiddleRing(poly.mesh());
        state.ResumeTiming();
        const auto start = Clock::now();
        theHold.Begin();
        for (int e : ring) poly.EpfnDivideEdge(e, 0.5f, false);
        theHold.Accept("Divide");
        total += Seconds(Clock::now() - start);
        state.PauseTiming();
        const std::vector<int> sizes = undo::TheUndo().EntrySizes();
        state.counters["records"] = sizes.empty() ? 0 : sizes.back();
        const std::vector<long long> bytes = undo::TheUndo().EntryBytes();
        const double kept = bytes.empty() ? 0 : double(bytes.back());
        state.counters["undo_kb"] = kept / 1024;
        state.counters["undo_vs_mesh"] = kept / double(poly.mesh().MemoryBytes());
        undo::TheUndo().Reset();
        state.ResumeTiming();
    }
    state.counters["vs_normals"] = total / double(state.iterations()) / Baseline();
}

// The ring edits take a millisecond or so on either grid while every run first copies the
// grid (untimed, about 0.1 s at 1M faces): a shorter timed total keeps the program's run
// time in bounds and still averages over dozens of runs.
constexpr double kRingMinSeconds = 0.05;

}  // namespace

BENCHMARK(BM_FaceNormals)
    ->Arg(kSmallSide)
    ->Arg(kSide)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveEveryOtherEdge)
    ->Arg(kSmallSide)
    ->Arg(kSide)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivideRing)
    ->Arg(kSmallSide)
    ->Arg(kSide)
    ->MinTime(kRingMinSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectRingVertices)
    ->Arg(kSmallSide)
    ->Arg(kSide)
    ->MinTime(kRingMinSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectEdgesRing)
    ->Arg(kSmallSide)
    ->Arg(kSide)
    ->MinTime(kRingMinSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tessellate)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivisionsInOneHold)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
