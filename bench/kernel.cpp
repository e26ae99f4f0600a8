// The modelling kernel on a 1M-face grid. Each benchmark reports `vs_normals`: its time over
// the time of one pass of face normals over the same grid, measured in the same run (the
// acceptance bound is 20). Meshes are copied outside the timed region.
#include <benchmark/benchmark.h>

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
constexpr int kSide = 1000;  // kSide x kSide quads

const MNMesh& Grid() {
    return bench::Grid(kSide);
}

// The face-normal pass over the grid, measured once.
double Baseline() {
    static const double best = bench::MeasureBaseline(Grid());
    return best;
}

// Runs `op` on a fresh copy of the grid (prepared by `prepare`) per iteration, timing `op`.
template <class Prepare, class Op>
void RunOnGrid(benchmark::State& state, Prepare prepare, Op op) {
    double total = 0;
    for (auto _ : state) {
        MNMesh m = Grid();
        auto input = prepare(m);
        const auto start = Clock::now();
        op(m, input);
        const double t = Seconds(Clock::now() - start);
        state.SetIterationTime(t);
        total += t;
        benchmark::DoNotOptimize(m.numf);
    }
    state.counters["vs_normals"] = total / double(state.iterations()) / Baseline();
}

int GridVert(int i, int j) {
    return fixtures::GridVert(kSide, i, j);
}

void BM_FaceNormals(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(bench::FaceNormalPass(Grid()));
    state.counters["vs_normals"] = 1.0;
}

// Every other vertical edge: the edges x = i (odd i) of every row, 500k in one call.
void BM_RemoveEveryOtherEdge(benchmark::State& state) {
    RunOnGrid(
        state,
        [](const MNMesh& m) {
            BitArray edges(m.nume);
            for (int j = 0; j < kSide; ++j)
                for (int i = 1; i < kSide; i += 2)
                    edges.Set(m.FindEdgeFromVertToVert(GridVert(i, j), GridVert(i, j + 1)));
            return edges;
        },
        [](MNMesh& m, const BitArray& edges) { poly::RemoveEdges(m, edges); });
}

// The ring of vertical edges across the middle row.
std::vector<int> MiddleRing(const MNMesh& m) {
    std::vector<int> ring;
    for (int i = 0; i < kSide; ++i)
        ring.push_back(
            m.FindEdgeFromVertToVert(GridVert(i, kSide / 2), GridVert(i, kSide / 2 + 1)));
    return ring;
}

// 1000 single divisions, one call each.
void BM_DivideRing(benchmark::State& state) {
    RunOnGrid(state, MiddleRing, [](MNMesh& m, const std::vector<int>& ring) {
        for (int e : ring) poly::DivideEdge(m, e, 0.5f, false);
    });
}

// The middles of a divided 1000-edge ring, connected in one call.
void BM_ConnectRingVertices(benchmark::State& state) {
    RunOnGrid(
        state,
        [](MNMesh& m) {
            BitArray verts(m.numv + kSide);
            for (int e : MiddleRing(m)) verts.Set(poly::DivideEdge(m, e, 0.5f, false));
            return verts;
        },
        [](MNMesh& m, const BitArray& verts) { poly::ConnectVertices(m, verts); });
}

// The ring of vertical edges across the middle row connected in one call: divided at the
// middle and joined across every face of the ring.
void BM_ConnectEdgesRing(benchmark::State& state) {
    RunOnGrid(
        state,
        [](const MNMesh& m) {
            BitArray edges(m.nume);
            for (int e : MiddleRing(m)) edges.Set(e);
            return edges;
        },
        [](MNMesh& m, const BitArray& edges) { poly::ConnectEdges(m, edges, {}); });
}

// 100k faces (every tenth), by edge or by face.
void BM_Tessellate(benchmark::State& state) {
    const auto mode = state.range(0) ? poly::TessellateMode::ByFace : poly::TessellateMode::ByEdge;
    RunOnGrid(
        state,
        [](const MNMesh& m) {
            BitArray faces(m.numf);
            for (int f = 0; f < m.numf; f += 10) faces.Set(f);
            return faces;
        },
        [mode](MNMesh& m, const BitArray& faces) { poly::Tessellate(m, faces, mode); });
}

// 1000 single divisions of an Editable Poly inside one hold: the undo record is one snapshot
// of the mesh as it was before the first division. Reports the records kept and the undo
// memory relative to one copy of the mesh after the divisions.
void BM_DivisionsInOneHold(benchmark::State& state) {
    undo::InstallUndoSystem();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        undo::TheUndo().Reset();
        PolyObject poly(Grid());
        const std::vector<int> ring = MiddleRing(poly.mesh());
        const double before = double(MNMesh(poly.mesh()).MemoryBytes());
        state.ResumeTiming();
        const auto start = Clock::now();
        theHold.Begin();
        for (int e : ring) poly.EpfnDivideEdge(e, 0.5f, false);
        theHold.Accept("Divide");
        total += Seconds(Clock::now() - start);
        state.PauseTiming();
        const std::vector<int> sizes = undo::TheUndo().EntrySizes();
        state.counters["records"] = sizes.empty() ? 0 : sizes.back();
        const MNMesh after = poly.mesh();  // a copy holds no spare capacity, like the snapshot
        state.counters["undo_vs_mesh"] = before / double(after.MemoryBytes());
        undo::TheUndo().Reset();
        state.ResumeTiming();
    }
    state.counters["vs_normals"] = total / double(state.iterations()) / Baseline();
}

}  // namespace

BENCHMARK(BM_FaceNormals)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveEveryOtherEdge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivideRing)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectRingVertices)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectEdgesRing)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tessellate)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivisionsInOneHold)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
