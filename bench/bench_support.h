// What the grid benchmarks share: the grids themselves, the face-normal baseline that every
// figure is measured against, and the --cold option that flushes the caches between passes.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/poly_mesh.h"
#include "tests/support/mesh_fixtures.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// An n x n quad grid with UVs (see fixtures::MakeGrid), built once per size and kept.
inline const MNMesh& Grid(int n) {
    static std::map<int, std::unique_ptr<MNMesh>> grids;
    auto& slot = grids[n];
    if (!slot) slot = std::make_unique<MNMesh>(fixtures::MakeGrid(n, n));
    return *slot;
}

// The bytes of the room to grow that a mesh's large arrays keep beyond their elements (see
// platform/mesh_array.h): address space the mesh has not touched, not resident memory.
inline double RoomBytes(const MNMesh& m) {
    double room = 0;
    auto add = [&room](const auto& items) {
        room += double(items.capacity() - items.size()) * double(sizeof(items[0]));
    };
    add(m.v), add(m.e), add(m.f), add(m.vedg), add(m.vfac);
    for (int ch = -NUM_HIDDENMAPS; ch < m.MNum(); ++ch)
        if (const MNMap* map = m.M(ch)) add(map->v), add(map->f);
    return room;
}

// Flushes the caches by writing a buffer three times the size of a large last-level cache.
inline void FlushCaches() {
    static std::vector<char> buffer(size_t(96) << 20);
    for (size_t i = 0; i < buffer.size(); i += 64) buffer[i] = char(buffer[i] + 1);
    benchmark::ClobberMemory();
}

// Takes "--cold" out of the command line (before benchmark::Initialize sees it) and tells
// whether it was there.
inline bool TakeColdOption(int& argc, char**& argv) {
    static std::vector<char*> kept;
    bool cold = false;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--cold")
            cold = true;
        else
            kept.push_back(argv[i]);
    }
    argc = int(kept.size());
    argv = kept.data();
    return cold;
}

// The baseline: every face normal of the mesh computed once into a list.
inline void FaceNormals(const MNMesh& m, std::vector<Point3>& out) {
    out.resize(size_t(m.numf));
    for (int f = 0; f < m.numf; ++f) out[size_t(f)] = m.GetFaceNormal(f, true);
}

// One timed pass of the baseline, after flushing the caches when `cold`.
inline double FaceNormalPass(const MNMesh& m, bool cold = false) {
    static std::vector<Point3> normals;
    if (cold) FlushCaches();
    const auto start = Clock::now();
    FaceNormals(m, normals);
    const double seconds = Seconds(Clock::now() - start);
    benchmark::DoNotOptimize(normals.data());
    return seconds;
}

// The best of `passes` baseline passes after a warm-up, so that one slow pass does not skew
// every ratio.
inline double MeasureBaseline(const MNMesh& m, bool cold = false, int passes = 15) {
    FaceNormalPass(m);
    double best = 1e30;
    for (int k = 0; k < passes; ++k) best = std::min(best, FaceNormalPass(m, cold));
    return best;
}

}  // namespace bench
