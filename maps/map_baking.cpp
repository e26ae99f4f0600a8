// Map baking: TarvCavityMap, TarvDensityMap, TarvDustMap and TarvSubSurfaceMap. Each computes
// one value per map vertex of a channel of the node's Editable Poly mesh, paints the faces
// through their map coordinates into a new mid-grey map, grows the painted islands and shows
// the map in a frame-buffer window. Nothing in the scene changes.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "frame/target_mesh.h"
#include "maps/facing_index.h"
#include "maps/map_steps.h"
#include "platform/script_engine.h"

namespace tarvex {

// ---- Value steps ---------------------------------------------------------------------------

namespace {

// Calls fn(mapVertex, meshVertex) for every corner of every face up to the channel's face
// count, in order, skipping map vertices the channel does not have.
template <class Fn>
void ForEachMapCorner(const MNMesh& mesh, const MNMap& map, Fn&& fn) {
    const int faces = std::min(map.numf, mesh.numf);
    for (int f = 0; f < faces; ++f) {
        const MNFace& face = mesh.f[size_t(f)];
        const MNMapFace* mf = map.F(f);
        if (face.GetFlag(MN_DEAD) || !mf) continue;
        const int corners = std::min(face.deg, mf->deg);
        for (int k = 0; k < corners; ++k) {
            const int t = mf->tv[k];
            if (t >= 0 && t < map.numv) fn(t, face.vtx[k]);
        }
    }
}

float MeanEdgeLength(const MNMesh& mesh, int v) {
    const IntList& edges = mesh.vedg[size_t(v)];
    if (edges.size() == 0) return 0.0f;
    float sum = 0.0f;
    for (int e : edges) sum += Distance(mesh.P(mesh.e[size_t(e)].v1), mesh.P(mesh.e[size_t(e)].v2));
    return sum / float(edges.size());
}

// How far the neighbours of v rise above (positive) or fall below (negative) its tangent
// plane: the mean cosine between the normal and the directions to them.
float Cavity(const MNMesh& mesh, int v) {
    const IntList& edges = mesh.vedg[size_t(v)];
    if (edges.size() == 0) return 0.0f;
    const Point3 n = VertexNormal(mesh, v);
    const Point3& p = mesh.P(v);
    float h = 0.0f;
    for (int e : edges) h += n % Normalize(mesh.P(mesh.e[size_t(e)].OtherVert(v)) - p);
    return h / float(edges.size());
}

}  // namespace

namespace {

// Fills `table` (one entry per map vertex) as the plain loop over the corners does: a corner
// whose map vertex still holds -1 computes value(its mesh vertex). The first corner of every
// map vertex is found in one pass and the values computed in parallel; a later corner then
// recomputes any value that came out exactly -1, as the loop would. Map vertices no corner
// names stay -1.
template <class ValueOf>
void FillByFirstCorner(const MNMesh& mesh, const MNMap& map, Tab<float>& table,
                       const ValueOf& valueOf) {
    std::vector<int> first(size_t(map.numv), -1);
    ForEachMapCorner(mesh, map, [&](int t, int v) {
        if (first[size_t(t)] < 0) first[size_t(t)] = v;
    });
    table.SetCount(map.numv);
    tbb::parallel_for(tbb::blocked_range<int>(0, map.numv, 4096),
                      [&](const tbb::blocked_range<int>& r) {
                          for (int t = r.begin(); t < r.end(); ++t)
                              table[t] = first[size_t(t)] >= 0 ? valueOf(first[size_t(t)]) : -1.0f;
                      });
    std::vector<char> seen(size_t(map.numv), 0);
    ForEachMapCorner(mesh, map, [&](int t, int v) {
        if (!seen[size_t(t)]) {
            seen[size_t(t)] = 1;
            return;
        }
        if (table[t] == -1.0f) table[t] = valueOf(v);
    });
}

}  // namespace

void CavityValues(const MNMesh& mesh, const MNMap& map) {
    FillByFirstCorner(mesh, map, MapBakingTables().cavityTable,
                      [&](int v) { return Cavity(mesh, v); });
}

void DensityValues(const MNMesh& mesh, const MNMap& map) {
    Tab<float>& table = MapBakingTables().mapValueTable;
    // A mean edge length is never -1, so every map vertex is computed once.
    FillByFirstCorner(mesh, map, table, [&](int v) { return MeanEdgeLength(mesh, v); });
    // The extremes over the computed means (NaN never wins a comparison, in any order).
    float smallest = 1000000.0f, largest = 0.0f;
    for (float mean : table) {
        if (mean == -1.0f) continue;  // no corner names this map vertex
        smallest = std::min(smallest, mean);
        largest = std::max(largest, mean);
    }
    NormaliseValues(table, smallest, largest);
}

void DustValues(const MNMesh& mesh, const MNMap& map, const Point3& up) {
    FillByFirstCorner(mesh, map, MapBakingTables().mapValueTable,
                      [&](int v) { return 1.0f - std::max(VertexNormal(mesh, v) % up, 0.0f); });
}

namespace {

// Runs the calling script's progress-bar update; the text is the interface scripts' own.
void ReportProgress(float percent) {
    char text[96];
    std::snprintf(text, sizeof text, "Kxtexprog.CBprog.value = %f}", double(percent));
    ExecuteMAXScriptScript(text, true);
}

// Sums the distances in ascending order, so that the fast search and a plain loop over all
// vertices agree bit for bit whatever order they found them in.
float MeanOfSorted(std::vector<float>& distances) {
    std::sort(distances.begin(), distances.end());
    float sum = 0.0f;
    for (float d : distances) sum += d;
    return distances.empty() ? 0.0f : sum / float(distances.size());
}

}  // namespace

std::vector<float> VertexThickness(const MNMesh& mesh, int samples) {
    const int count = mesh.numv;
    std::vector<Point3> normals(static_cast<size_t>(count));
    tbb::parallel_for(tbb::blocked_range<int>(0, count, 4096),
                      [&](const tbb::blocked_range<int>& r) {
                          for (int v = r.begin(); v < r.end(); ++v)
                              normals[size_t(v)] = VertexNormal(mesh, v);
                      });
    std::vector<float> thickness(size_t(count), 0.0f);
    std::vector<Point3> positions(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) positions[size_t(v)] = mesh.P(v);
    // The progress grows by 100 / count per vertex measured. The calling script's bar is
    // told whenever it has grown by a tenth of a percent (and at the end), rather than after
    // every vertex, which would run a script line per vertex of a million-vertex mesh. Script
    // lines run on the calling thread only, between the blocks of vertices it measures.
    const float step = 100.0f / float(std::max(count, 1));
    float progress = 0.0f, shown = -1.0f;
    int counted = 0;
    auto advance = [&](int upTo, bool last) {
        for (; counted < upTo; ++counted) progress += step;
        if (counted > 0 && (progress - shown >= 0.1f || (last && progress != shown))) {
            ReportProgress(progress);
            shown = progress;
        }
    };
    if (samples > 0 && count > 0) {
        // The index keeps views of the two lists, which outlive it.
        const FacingVertexIndex index(positions, normals);
        std::atomic<int> done{0};
        const std::thread::id caller = std::this_thread::get_id();
        // In the tree's order; the vertices left out of it keep thickness 0.
        const std::vector<int>& order = index.Order();
        const int searched = int(order.size());
        tbb::parallel_for(
            tbb::blocked_range<int>(0, searched, 256), [&](const tbb::blocked_range<int>& r) {
                std::vector<FacingVertexIndex::Found> nearest;
                std::vector<float> distances;
                for (int at = r.begin(); at < r.end(); ++at) {
                    const int i = order[size_t(at)];
                    index.OppositeNearest(positions[size_t(i)], normals[size_t(i)], samples,
                                          1000000.0f, nearest);
                    distances.clear();
                    for (const auto& found : nearest) distances.push_back(found.distance);
                    thickness[size_t(i)] = MeanOfSorted(distances);
                }
                const int finished =
                    done.fetch_add(int(r.size()), std::memory_order_relaxed) + int(r.size());
                if (std::this_thread::get_id() == caller)
                    advance(int(std::int64_t(finished) * count / searched), false);
            });
    }
    advance(count, true);
    return thickness;
}

void ThicknessValues(const MNMesh& mesh, const MNMap& map, int samples) {
    const std::vector<float> thickness = VertexThickness(mesh, samples);
    float smallest = 1000000.0f, largest = 0.0f;
    for (float t : thickness) {
        smallest = std::min(smallest, t);
        largest = std::max(largest, t);
    }
    Tab<float>& table = MapBakingTables().mapValueTable;
    table.SetCount(map.numv);
    std::fill(table.begin(), table.end(), 0.0f);
    ForEachMapCorner(mesh, map, [&](int t, int v) { table[t] = thickness[size_t(v)]; });
    NormaliseValues(table, smallest, largest);
}

// ---- Script functions ----------------------------------------------------------------------

namespace {

// What every baker reads before it computes: the Editable Poly mesh of the node, the map
// size and the channel.
struct BakeInput {
    INode* node = nullptr;
    const MNMesh* mesh = nullptr;
    const MNMap* map = nullptr;
    int width = 0, height = 0;
};

BakeInput ReadBakeInput(const Args& args) {
    BakeInput in;
    in.node = args.Node(0);
    MapSizeArgs(args, 1, 2, in.width, in.height);
    const int channel = args.Int(3);
    in.mesh = EditablePolyOf(in.node)->GetMeshPtr();
    in.map = &MapChannelOf(args, *in.mesh, channel);
    return in;
}

// Paints the value table into a new mid-grey map, grows it and shows it.
Value BakeAndShow(const Args& args, const BakeInput& in, const Tab<float>& values,
                  const GreyMapping& grey, int dilation, const char* title) {
    MapImage image(in.width, in.height, kUnpaintedGrey);
    RasteriseFaces(image, *in.mesh, *in.map, values, grey);
    DilateMap(image, dilation);
    DisplayMap(args, image, true, title);
    return Value::Ok();
}

// TarvCavityMap node width height mapChannel contrast dilation
Value TarvCavityMap(const Args& args) {
    const BakeInput in = ReadBakeInput(args);
    const int contrast = args.Int(4);
    const int dilation = args.Int(5);
    CavityValues(*in.mesh, *in.map);
    return BakeAndShow(args, in, MapBakingTables().cavityTable, {true, contrast}, dilation,
                       "Cavity Map");
}

// TarvDensityMap node width height mapChannel dilation
Value TarvDensityMap(const Args& args) {
    const BakeInput in = ReadBakeInput(args);
    const int dilation = args.Int(4);
    DensityValues(*in.mesh, *in.map);
    return BakeAndShow(args, in, MapBakingTables().mapValueTable, {}, dilation, "Density Map");
}

// TarvDustMap node width height mapChannel dilation
Value TarvDustMap(const Args& args) {
    const BakeInput in = ReadBakeInput(args);
    const int dilation = args.Int(4);
    // World up seen from the object, scale kept (not renormalised).
    const Matrix3 toObject = Inverse(in.node->GetObjectTM(ScriptCurrentTime()));
    DustValues(*in.mesh, *in.map, VectorTransform(Point3(0.0f, 0.0f, 1.0f), toObject));
    return BakeAndShow(args, in, MapBakingTables().mapValueTable, {}, dilation, "Dust Map");
}

// TarvSubSurfaceMap node width height mapChannel samples dilation
Value TarvSubSurfaceMap(const Args& args) {
    const BakeInput in = ReadBakeInput(args);
    const int samples = args.Int(4);
    const int dilation = args.Int(5);
    ThicknessValues(*in.mesh, *in.map, samples);
    return BakeAndShow(args, in, MapBakingTables().mapValueTable, {}, dilation, "SubSurface Map");
}

Primitive tarvCavityMapPrimitive("TarvCavityMap", TarvCavityMap);
Primitive tarvDensityMapPrimitive("TarvDensityMap", TarvDensityMap);
Primitive tarvDustMapPrimitive("TarvDustMap", TarvDustMap);
Primitive tarvSubSurfaceMapPrimitive("TarvSubSurfaceMap", TarvSubSurfaceMap);

}  // namespace

}  // namespace tarvex
