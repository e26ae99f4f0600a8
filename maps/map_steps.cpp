// The map tools' shared steps: argument checks, map-space rectangles and inside tests, the
// parallel painting of faces, dilation and display. See maps/map_steps.h.
#include "maps/map_steps.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "frame/module_state.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

// The corner loaders fill faceU and faceV here and return raw pointers into them, so a
// FaceCornerRanges holds good only until the next LoadFaceCorners or LoadTriangleCorners call
// resizes or rewrites the lists.
ModuleState<MapTables> g_mapTables;

// A whole-numbered pixel coordinate cut to 0 .. size - 1.
int PixelIndex(double value, int size) {
    // The cut is made in double before the conversion, because turning a value outside the int
    // range into an int is undefined. The size must be at least 1, or the clamp's bounds would
    // cross.
    return int(std::clamp(value, 0.0, double(size - 1)));
}

}  // namespace

MapTables& MapBakingTables() {
    return *g_mapTables;
}

// ---- Arguments and bitmaps -----------------------------------------------------------------

void MapSizeArgs(const Args& args, int widthPos, int heightPos, int& width, int& height) {
    width = args.Int(widthPos);
    height = args.Int(heightPos);
    for (const auto& [side, name] : {std::pair{width, "width"}, std::pair{height, "height"}}) {
        // The upper limit also keeps each side within the 16-bit WORD that BitmapFromImage casts
        // it to.
        if (side <= 0 || side > kMaxMapSide)
            ThrowRuntimeError(std::string(args.FunctionName()) + ": the " + name + " " +
                              std::to_string(side) + " is not a map size (1 to " +
                              std::to_string(kMaxMapSide) + " pixels)");
    }
}

const MNMap& MapChannelOf(const Args& args, const MNMesh& mesh, int channel) {
    const MNMap* map = mesh.M(channel);
    // Map faces are looked up by mesh face number, so a map with fewer faces than the mesh is
    // refused just like a missing one.
    if (!map || map->numf < mesh.numf)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the mesh has no map channel " +
                          std::to_string(channel));
    return *map;
}

Bitmap* BitmapFromImage(const Args& args, const MapImage& image, bool hasAlpha) {
    BitmapInfo info;
    info.SetWidth(WORD(image.width));
    info.SetHeight(WORD(image.height));
    info.SetType(BMM_TRUE_32);
    if (hasAlpha) info.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bitmap = TheManager ? TheManager->Create(&info) : nullptr;
    if (!bitmap)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the bitmap could not be created");
    for (int y = 0; y < image.height; ++y) bitmap->PutPixels(0, y, image.width, &image.At(0, y));
    return bitmap;
}

void DisplayMap(const Args& args, const MapImage& image, bool hasAlpha, const char* title) {
    Bitmap* bitmap = BitmapFromImage(args, image, hasAlpha);
    bitmap->Display(title, BMM_CENTER, false, true, nullptr, nullptr);
}

// ---- Map space -----------------------------------------------------------------------------

bool MapPointPixel(float u, float v, int width, int height, int& x, int& y) {
    // Truncation goes toward zero, so with width 100 a u of -0.005 gives -0.5 and still lands in
    // column 0, while u = 1 gives 100 and is refused below.
    const float fx = std::trunc(float(width) * u);
    const float fy = std::trunc((1.0f - v) * float(height));
    // Written as a negated "inside" test so that NaN, which fails each comparison, is refused too.
    // It must come before the int conversions, which are undefined for values out of range.
    if (!(fx >= 0.0f && fx < float(width) && fy >= 0.0f && fy < float(height))) return false;
    x = int(fx);
    y = int(fy);
    return true;
}

PixelRect FacePixelRect(std::span<const float> u, std::span<const float> v, int width, int height) {
    // With no corners, or with every u above 1000, minU stays at 1000; x0 then lies past the right
    // edge and the result is empty.
    float minU = 1000.0f, maxU = -1000.0f, minV = 1000.0f, maxV = -1000.0f;
    for (size_t k = 0; k < u.size(); ++k) {
        if (!std::isfinite(u[k]) || !std::isfinite(v[k])) return {};
        minU = std::min(minU, u[k]);
        maxU = std::max(maxU, u[k]);
        minV = std::min(minV, v[k]);
        maxV = std::max(maxV, v[k]);
    }
    // Kept in floating point until cut to the image, so that far-away faces cannot overflow.
    const float x0 = std::trunc(float(width) * minU);
    // Rows count downward while v grows upward, so the top row comes from the largest v.
    const double y0 = std::trunc((1.0 - double(maxV)) * double(height));
    // Counts both end columns: with width 100 and u from 0.25 to 0.5, x0 is 25, cols is trunc(50 -
    // 25) + 1 = 26, and x1 becomes 25 + 26 - 1 = 50.
    const float cols = std::trunc(float(width) * maxU - x0) + 1.0f;
    const float rows = std::trunc(float(height) * (1.0f - minV) - float(y0)) + 1.0f;
    PixelRect rect;
    rect.x0 = PixelIndex(x0, width);
    rect.y0 = PixelIndex(y0, height);
    rect.x1 = PixelIndex(double(x0) + double(cols) - 1.0, width);
    rect.y1 = PixelIndex(y0 + double(rows) - 1.0, height);
    // PixelIndex pulls a face that lies outside onto the border pixels, so emptiness is judged on
    // the uncut values. With width 100 and u from 1.25 to 1.5, both columns are cut to 99, but the
    // uncut 125 is past the width and nothing is returned.
    if (x0 >= float(width) || y0 >= double(height) || double(x0) + double(cols) - 1.0 < 0.0 ||
        y0 + double(rows) - 1.0 < 0.0)
        return {};
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0) return {};
    return rect;
}

namespace {

// Even-odd crossing rule for one map point against the polygon.
bool PointInPolygon(std::span<const float> u, std::span<const float> v, float pu, float pv) {
    const size_t n = u.size();
    bool inside = false;
    for (size_t i = 0; i < n; ++i) {
        // Pairs each corner with the one before it, and corner 0 with the last, which closes the
        // polygon.
        const size_t j = i == 0 ? n - 1 : i - 1;
        // Each edge holds its lower end but not its upper one. A line through a corner where the
        // outline keeps rising therefore counts one crossing, not two, and a level edge never
        // spans, which keeps the division below away from zero.
        const bool spans = (v[i] <= pv && pv < v[j]) || (v[j] <= pv && pv < v[i]);
        // The right-hand side is the u at which the edge meets the height pv; only crossings to
        // the right of the point flip the result. An edge from (0, 0) to (1, 1) at pv = 0.5 meets
        // it at 0.5, so pu = 0.25 flips and pu = 0.75 does not.
        if (spans && pu < (u[j] - u[i]) * (pv - v[i]) / (v[j] - v[i]) + u[i]) inside = !inside;
    }
    return inside;
}

}  // namespace

bool PixelOverlapsFace(std::span<const float> u, std::span<const float> v, int x, int y, int width,
                       int height) {
    static constexpr int kCorners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // Only the corners are tested: a face lying wholly between them does not claim the pixel.
    for (const auto& c : kCorners) {
        const float pu = float(x + c[0]) / float(width);
        const float pv = 1.0f - float(y + c[1]) / float(height);
        if (PointInPolygon(u, v, pu, pv)) return true;
    }
    return false;
}

FaceCornerRanges LoadFaceCorners(const MNMesh& mesh, const MNMap& map,
                                 const std::function<bool(int)>& include) {
    MapTables& tables = MapBakingTables();
    FaceCornerRanges ranges;
    ranges.start.assign(size_t(mesh.numf) + 1, 0);
    int total = 0;
    auto usable = [&](int f) {
        const MNFace& face = mesh.f[size_t(f)];
        const MNMapFace* mf = map.F(f);
        // Corner k of the map face is read for each k below the mesh face's degree, so the two
        // degrees must agree.
        if (face.GetFlag(MN_DEAD) || !mf || mf->deg != face.deg || face.deg < 3) return false;
        for (int t : mf->tv)
            if (t < 0 || t >= map.numv) return false;
        // An empty function lets every usable face in. It is asked last, so it sees only faces
        // that passed the checks above.
        return !include || include(f);
    };
    // The first pass only counts, so the tables are sized once before filling. Degrees 4,
    // unusable, 3 give the starts 0, 4, 4, 7: the unusable face has an empty range and keeps its
    // number.
    for (int f = 0; f < mesh.numf; ++f) {
        ranges.start[size_t(f)] = total;
        if (usable(f)) total += mesh.f[size_t(f)].deg;
    }
    ranges.start[size_t(mesh.numf)] = total;
    tables.faceU.SetCount(total);
    tables.faceV.SetCount(total);
    for (int f = 0; f < mesh.numf; ++f) {
        const int at = ranges.start[size_t(f)];
        const int deg = ranges.start[size_t(f) + 1] - at;
        // This can be null for a face that was left out, but its deg is then 0 and the corner loop
        // does not touch it.
        const MNMapFace* mf = map.F(f);
        for (int k = 0; k < deg; ++k) {
            const Point3& uv = map.V(mf->tv[k]);
            tables.faceU[at + k] = uv.x;
            tables.faceV[at + k] = uv.y;
        }
    }
    // Taken only after SetCount, since resizing may move the storage.
    ranges.u = tables.faceU.data();
    ranges.v = tables.faceV.data();
    return ranges;
}

FaceCornerRanges LoadTriangleCorners(const Point3* mapVerts, int mapVertCount, const TVFace* faces,
                                     int faceCount, const std::function<bool(int)>& include) {
    MapTables& tables = MapBakingTables();
    FaceCornerRanges ranges;
    ranges.start.assign(size_t(faceCount) + 1, 0);
    int total = 0;
    for (int f = 0; f < faceCount; ++f) {
        ranges.start[size_t(f)] = total;
        const TVFace& tf = faces[f];
        if (std::all_of(tf.t, tf.t + 3, [&](int t) { return t >= 0 && t < mapVertCount; }) &&
            (!include || include(f)))
            total += 3;
    }
    ranges.start[size_t(faceCount)] = total;
    tables.faceU.SetCount(total);
    tables.faceV.SetCount(total);
    for (int f = 0; f < faceCount; ++f) {
        const int at = ranges.start[size_t(f)];
        // A left-out triangle may name map vertices out of range, so it must be skipped before its
        // indices are used.
        if (ranges.start[size_t(f) + 1] == at) continue;
        for (int k = 0; k < 3; ++k) {
            tables.faceU[at + k] = mapVerts[faces[f].t[k]].x;
            tables.faceV[at + k] = mapVerts[faces[f].t[k]].y;
        }
    }
    ranges.u = tables.faceU.data();
    ranges.v = tables.faceV.data();
    return ranges;
}

std::vector<int> PixelOwners(const MapImage& image, const FaceCornerRanges& faces, bool lastWins) {
    std::vector<int> owners(image.pixels.size(), -1);
    tbb::parallel_for(
        tbb::blocked_range<int>(0, faces.FaceCount(), 512), [&](const tbb::blocked_range<int>& r) {
            for (int f = r.begin(); f < r.end(); ++f) {
                if (faces.Degree(f) < 3) continue;
                const auto u = faces.U(f), v = faces.V(f);
                const PixelRect rect = FacePixelRect(u, v, image.width, image.height);
                for (int y = rect.y0; y <= rect.y1; ++y) {
                    for (int x = rect.x0; x <= rect.x1; ++x) {
                        const size_t at = size_t(y) * size_t(image.width) + size_t(x);
                        // A pixel painted earlier stays at -1, so ForOwnedPixels will not hand it
                        // to any face.
                        if (image.pixels[at].a == 1.0f) continue;
                        if (!PixelOverlapsFace(u, v, x, y, image.width, image.height)) continue;
                        // The sequential loop's winner, whatever order the threads arrive in.
                        std::atomic_ref<int> owner(owners[at]);
                        // Relaxed order is enough: only the face number itself is shared, and the
                        // owners are read by others after parallel_for has finished.
                        int seen = owner.load(std::memory_order_relaxed);
                        // A failed exchange reloads `seen`, so the comparison is made again
                        // against the newest owner. With lastWins false and faces 7 and 3 on one
                        // pixel, 3 replaces 7 if it comes second, and 7 gives up if 3 is already
                        // there.
                        while ((seen < 0 || (lastWins ? f > seen : f < seen)) &&
                               !owner.compare_exchange_weak(seen, f, std::memory_order_relaxed)) {
                        }
                    }
                }
            }
        });
    return owners;
}

// ---- Painting ------------------------------------------------------------------------------

float GreyMapping::operator()(float r) const {
    if (!cavity) return 1.0f - r;
    // Turns -1..1 upside down into 1..0: r = -1 gives 1, r = 0 gives 0.5 and r = 1 gives 0.
    // Contrast then pushes the grey away from 0.5: r = -0.5 with contrast 2 goes from 0.75 to 0.75
    // + 0.25 * 2 = 1.25.
    const float g = 1.0f - (r + 1.0f) * 0.5f;
    // The integer factor multiplies in double; no clamping, so greys may leave 0..1.
    if (g > 0.5f) return float(double(g) + (double(g) - 0.5) * double(contrast));
    if (g < 0.5f) return float(double(g) - (0.5 - double(g)) * double(contrast));
    return g;
}

float InterpolateFaceValue(std::span<const Point3> p, std::span<const float> a, const Point3& q) {
    const size_t n = p.size();
    constexpr size_t kInline = 16;
    float distInline[kInline], valueInline[kInline];
    std::vector<float> distHeap, valueHeap;
    float* dist = distInline;
    float* value = valueInline;
    // This runs once per painted pixel, so faces of up to 16 corners use the stack and avoid two
    // allocations.
    if (n > kInline) {
        distHeap.resize(n);
        valueHeap.resize(n);
        dist = distHeap.data();
        value = valueHeap.data();
    }
    float m = 10000.0f;
    for (size_t l = 0; l < n; ++l) {
        const size_t prev = l == 0 ? n - 1 : l - 1;
        const Point3 d = p[prev] - p[l];
        // The projection of q on the edge, left undivided by len2. Two corners at the same point
        // give t = 0 and take the first branch, so s is never computed with a zero length.
        const float t = (q - p[l]) % d;
        const float len2 = d % d;
        Point3 closest;
        if (t <= 0.0f) {
            closest = p[l];
            value[l] = a[l];
        } else if (t >= len2) {
            closest = p[prev];
            value[l] = a[prev];
        } else {
            const float s = t / len2;
            closest = p[l] + d * s;
            value[l] = (1.0f - s) * a[l] + s * a[prev];
        }
        dist[l] = Length(closest - q);
        m = std::min(m, dist[l]);
        // On an edge (or a corner) the edge's own value, without weighting.
        if (dist[l] == 0.0f) return value[l];
    }
    float sum = 0.0f;
    for (size_t l = 0; l < n; ++l) sum += m / dist[l];
    // This works out to 1 / sum, so the weights add up to 1 and m cancels out. Distances 1, 2, 2
    // give m = 1, sum = 2 and f = 0.5, hence weights 0.5, 0.25, 0.25.
    const float f = 1.0f - (sum - 1.0f) / sum;
    float result = 0.0f;
    for (size_t l = 0; l < n; ++l) result += value[l] * ((m / dist[l]) * f);
    return result;
}

void RasteriseFaces(MapImage& image, const MNMesh& mesh, const MNMap& map, const Tab<float>& values,
                    const GreyMapping& grey) {
    const FaceCornerRanges faces = LoadFaceCorners(mesh, map);
    const std::vector<int> owners = PixelOwners(image, faces, false);
    // The callback runs on several threads. Each pixel has one owner, so writes to the image do
    // not collide, and the work buffers are local to the call for the same reason.
    ForOwnedPixels(image, faces, owners, [&](int f, int x, int y) {
        // Safe to dereference because only faces with at least three corners arrive here, and
        // LoadFaceCorners gives such a range only to faces that have a map face.
        const MNMapFace& mf = *map.F(f);
        const auto u = faces.U(f), v = faces.V(f);
        constexpr int kInline = 16;
        Point3 cornerInline[kInline];
        float valueInline[kInline];
        std::vector<Point3> cornerHeap;
        std::vector<float> valueHeap;
        const int n = faces.Degree(f);
        Point3* corners = cornerInline;
        float* a = valueInline;
        if (n > kInline) {
            cornerHeap.resize(size_t(n));
            valueHeap.resize(size_t(n));
            corners = cornerHeap.data();
            a = valueHeap.data();
        }
        for (int k = 0; k < n; ++k) {
            corners[k] = Point3(u[size_t(k)], v[size_t(k)], 0.0f);
            const int t = mf.tv[k];
            // A map vertex past the end of the table counts as 0; negative indices were already
            // ruled out by LoadFaceCorners.
            a[k] = t < values.Count() ? values[t] : 0.0f;
        }
        // The pixel's top-left corner. A pixel is owned when any of its four corners is inside the
        // face, so q itself may lie outside; the edge distances still give it a value.
        const Point3 q(float(x) / float(image.width), 1.0f - float(y) / float(image.height), 0.0f);
        const float g = grey(InterpolateFaceValue({corners, size_t(n)}, {a, size_t(n)}, q));
        // Alpha 1 marks the pixel as painted, which makes it a colour source for DilateMap.
        image.At(x, y) = {g, g, g, 1.0f};
    });
}

// ---- Dilation ------------------------------------------------------------------------------

namespace {

struct Offset {
    int dx, dy;
};
// Order is priority, since DilateMap takes the first painted neighbour: the row above from left to
// right, then left, right, then the row below. Changing the order changes the colours of the grown
// border.
constexpr Offset kInterior[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
// The edge columns' own lists; first and last rows use absolute rows 0 and 1 or y-1 and y,
// which are the same offsets from those rows.
constexpr Offset kLastFirstRow[] = {{-1, 0}, {-1, 1}, {0, 1}};
constexpr Offset kLastLastRow[] = {{-1, 0}, {-1, -1}, {0, -1}};
constexpr Offset kLastOther[] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
constexpr Offset kFirstFirstRow[] = {{1, 0}, {1, 1}, {0, 1}};
constexpr Offset kFirstLastRow[] = {{0, -1}, {1, -1}, {1, 0}};
constexpr Offset kFirstOther[] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};

std::span<const Offset> NeighbourOrder(int x, int y, int width, int height) {
    // A one-pixel-wide image uses the last column's lists.
    if (x == width - 1) {
        // The first row is tested before the last, so an image one pixel high uses the first-row
        // lists.
        if (y == 0) return kLastFirstRow;
        if (y == height - 1) return kLastLastRow;
        return kLastOther;
    }
    if (x == 0) {
        if (y == 0) return kFirstFirstRow;
        if (y == height - 1) return kFirstLastRow;
        return kFirstOther;
    }
    // Top and bottom pixels between the edge columns get this list too; DilateMap's Inside test
    // drops the offsets that leave the image.
    return kInterior;
}

}  // namespace

void DilateMap(MapImage& image, int passes) {
    if (passes <= 0 || image.pixels.empty()) return;
    // The row is not stored, because the index into `grown` gives it.
    struct Grown {
        int x;
        BMM_Color_fl colour;
    };
    // The pixels each pass paints, row by row: all found from the image as it was before the
    // pass, then written.
    std::vector<std::vector<Grown>> grown(size_t(image.height));
    for (int pass = 0; pass < passes; ++pass) {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, image.height, 16), [&](const tbb::blocked_range<int>& r) {
                for (int y = r.begin(); y < r.end(); ++y) {
                    // Each row has its own list and is handled by one task, so no locking is
                    // needed.
                    std::vector<Grown>& row = grown[size_t(y)];
                    row.clear();
                    for (int x = 0; x < image.width; ++x) {
                        // Only exact alphas count: a pixel with alpha between 0 and 1 is neither
                        // filled nor used as a source.
                        if (image.At(x, y).a != 0.0f) continue;
                        for (const Offset& o : NeighbourOrder(x, y, image.width, image.height)) {
                            const int nx = x + o.dx, ny = y + o.dy;
                            if (!image.Inside(nx, ny)) continue;
                            const BMM_Color_fl& n = image.At(nx, ny);
                            if (n.a == 1.0f) {
                                // The copied colour carries alpha 1, so the pixel becomes a source
                                // in the next pass. A lone painted pixel well inside the image
                                // grows to 3 by 3 after one pass and 5 by 5 after two.
                                row.push_back({x, n});
                                break;
                            }
                        }
                    }
                }
            });
        bool any = false;
        for (const auto& row : grown) any = any || !row.empty();
        // Once a pass paints nothing, every later pass would paint nothing either: a huge
        // pass count ends as soon as the islands have filled the image (or at once when
        // nothing is painted), instead of running on.
        if (!any) break;
        // Writing waits until all rows have been searched, because the search reads neighbouring
        // rows; painting earlier would let colours spread more than one pixel per pass.
        tbb::parallel_for(tbb::blocked_range<int>(0, image.height, 64),
                          [&](const tbb::blocked_range<int>& r) {
                              for (int y = r.begin(); y < r.end(); ++y)
                                  for (const Grown& g : grown[size_t(y)])
                                      image.At(g.x, y) = g.colour;
                          });
    }
}

// ---- Values --------------------------------------------------------------------------------

Point3 VertexNormal(const MNMesh& mesh, int v) {
    const IntList& faces = mesh.vfac[size_t(v)];
    Point3 sum;
    int count = 0;
    for (int f : faces) {
        sum += mesh.GetFaceNormal(f, true);
        ++count;
    }
    // A vertex with no faces leaves here, before the division by count.
    if (count == 0) return {};
    return Normalize(sum * (1.0f / float(count)));
}

void NormaliseValues(Tab<float>& values, float smallest, float largest) {
    // The negated test also catches NaN limits and a smallest above the largest.
    if (!(largest > smallest)) {
        // Every vertex has the same value: mid grey, not a division by zero.
        for (float& value : values) value = 0.5f;
        return;
    }
    // With limits 2 and 6 the scale is 0.25, so a value of 3 becomes 0.25. The limits come from
    // the caller and nothing is clamped, so a value outside them ends outside 0..1.
    const float scale = 1.0f / (largest - smallest);
    for (float& value : values) value = (value - smallest) * scale;
}

}  // namespace tarvex
