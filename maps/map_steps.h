// The steps the map bakers, the selection bitmaps and the texture wrap share: the in-memory
// image they paint, checking their size and map channel arguments, the pixel rectangle and
// inside test of a face in map space, painting faces, growing painted areas, and handing the
// result to a frame-buffer window; and the value steps that give one value per map vertex.
//
// Pixels are painted into a MapImage first and copied into the host bitmap once at the end:
// a pixel read or write is then a plain memory access, and the parallel passes need no
// bitmap calls. Alpha marks painted pixels: exactly 1 painted, exactly 0 empty.
//
// Parallel passes (faces, rows) give the image of the sequential loops pixel for pixel on any
// number of threads: which face paints a pixel is decided as the sequential loop decides it
// (the lowest-numbered face that covers it, or for the texture wrap the highest), before any
// colour is computed.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/host.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"
#include "platform/tab.h"
#include "platform/tri_mesh.h"

namespace tarvex {

// ---- Images --------------------------------------------------------------------------------

// Float RGBA pixels, rows top-down, (0, 0) the top-left pixel.
struct MapImage {
    int width = 0, height = 0;
    std::vector<BMM_Color_fl> pixels;

    MapImage() = default;
    MapImage(int w, int h, BMM_Color_fl fill)
        : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    BMM_Color_fl& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const BMM_Color_fl& At(int x, int y) const {
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
};

// Mid grey, not painted: what every baker's image starts as.
inline constexpr BMM_Color_fl kUnpaintedGrey{0.5f, 0.5f, 0.5f, 0.0f};

// The largest width or height a map may have.
inline constexpr int kMaxMapSide = 16384;

// Reads the width and height at their argument positions; a side of 0, below 0 or above
// kMaxMapSide is a script error naming the function and the value.
void MapSizeArgs(const Args& args, int widthPos, int heightPos, int& width, int& height);

// The map channel of a poly mesh; a channel the mesh does not have (or whose faces do not
// match the mesh's) is a script error naming the function and the channel.
const MNMap& MapChannelOf(const Args& args, const MNMesh& mesh, int channel);

// A new host bitmap of the image's size (type 6, with the has-alpha flag when asked), the
// image's pixels copied in. A script error when the bitmap manager cannot make it.
Bitmap* BitmapFromImage(const Args& args, const MapImage& image, bool hasAlpha);

// Shows the image in a frame-buffer window with this title (centred, not autonomous, with a
// save button). The bitmap stays alive for its window.
void DisplayMap(const Args& args, const MapImage& image, bool hasAlpha, const char* title);

// ---- Map space -----------------------------------------------------------------------------

// The pixel (trunc(width * u), trunc((1 - v) * height)) of a map point; false when it is not
// inside the image (also for coordinates that are not finite).
bool MapPointPixel(float u, float v, int width, int height, int& x, int& y);

// The pixel rectangle a face's map bounds cover, already cut to the image; empty when the
// face lies wholly outside it or its coordinates are not finite.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    bool Empty() const { return x1 < x0 || y1 < y0; }
};
PixelRect FacePixelRect(std::span<const float> u, std::span<const float> v, int width, int height);

// Even-odd test of the pixel's four corners, (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1),
// against the polygon (u[i], v[i]) in map space: true as soon as one corner is inside.
bool PixelOverlapsFace(std::span<const float> u, std::span<const float> v, int x, int y, int width,
                       int height);

// The corners' map coordinates of every face, face after face, in the module-level lists
// faceU and faceV; `start[f]` .. `start[f + 1]` are face f's. A dead face, a face without a
// map face of matching degree, or one naming a map vertex the channel does not have gets an
// empty range and paints nothing.
struct FaceCornerRanges {
    std::vector<int> start;  // one entry per face and one more
    const float* u = nullptr;
    const float* v = nullptr;
    int FaceCount() const { return int(start.size()) - 1; }
    int Degree(int f) const { return start[size_t(f) + 1] - start[size_t(f)]; }
    std::span<const float> U(int f) const { return {u + start[size_t(f)], size_t(Degree(f))}; }
    std::span<const float> V(int f) const { return {v + start[size_t(f)], size_t(Degree(f))}; }
};
// `include(f)` false leaves face f out (an empty range).
FaceCornerRanges LoadFaceCorners(const MNMesh& mesh, const MNMap& map,
                                 const std::function<bool(int)>& include = {});
// The same for the triangles of a triangle mesh's map channel (three corners each).
FaceCornerRanges LoadTriangleCorners(const Point3* mapVerts, int mapVertCount, const TVFace* faces,
                                     int faceCount, const std::function<bool(int)>& include = {});

// Which face paints each pixel (-1 none): among the faces whose pixel rectangle holds the
// pixel and which overlap it, the lowest-numbered (or, with `lastWins`, the highest); pixels
// whose alpha is already exactly 1 are left out. Faces are tested in parallel.
std::vector<int> PixelOwners(const MapImage& image, const FaceCornerRanges& faces, bool lastWins);

// Calls paint(face, x, y) for every pixel a face owns, faces in parallel (each pixel once).
template <class Paint>
void ForOwnedPixels(const MapImage& image, const FaceCornerRanges& faces,
                    const std::vector<int>& owners, const Paint& paint);

// ---- Painting ------------------------------------------------------------------------------

// How an interpolated value r becomes a grey: 1 - r, or the cavity grey with its contrast.
struct GreyMapping {
    bool cavity = false;
    int contrast = 0;
    float operator()(float r) const;
};

// Paints every face of the mesh through its map corners: the value of a pixel is the
// interpolation of `values` (one per map vertex) at its top-left corner, its colour
// (g, g, g, 1) with g the grey mapping of it. Faces in index order; a pixel painted once
// (alpha exactly 1) keeps its colour.
void RasteriseFaces(MapImage& image, const MNMesh& mesh, const MNMap& map, const Tab<float>& values,
                    const GreyMapping& grey);

// The value at map point q of a face with corners p (map points, z 0) and corner values a:
// the value on the nearest edge when q lies on one, otherwise the inverse-distance blend of
// the corners' edge values.
float InterpolateFaceValue(std::span<const Point3> p, std::span<const float> a, const Point3& q);

// Grows the painted areas by one pixel per pass: an empty pixel (alpha exactly 0) takes the
// colour of its first painted neighbour (alpha exactly 1) in the fixed neighbour order.
void DilateMap(MapImage& image, int passes);

// ---- Values per map vertex -----------------------------------------------------------------

// The mean of the unit normals of the faces around v, normalised.
Point3 VertexNormal(const MNMesh& mesh, int v);

// The module-level tables of the map tools; their storage is kept from call to call, their
// contents are rebuilt by every call that uses them.
struct MapTables {
    Tab<float> faceU, faceV;   // map coordinates of the faces' corners
    Tab<float> cavityTable;    // CavityValues
    Tab<float> mapValueTable;  // DensityValues, DustValues, ThicknessValues
};
MapTables& MapBakingTables();

// One value per map vertex of the channel, into cavityTable or mapValueTable.
void CavityValues(const MNMesh& mesh, const MNMap& map);
void DensityValues(const MNMesh& mesh, const MNMap& map);
// `up` is world up in the object's space (not renormalised).
void DustValues(const MNMesh& mesh, const MNMap& map, const Point3& up);
void ThicknessValues(const MNMesh& mesh, const MNMap& map, int samples);

// The thickness of every vertex (before normalising): the mean of the distances to the
// `samples` nearest vertices whose normal faces the opposite way (normal dot product below
// 0), distances of 1000000 or more left out; 0 when there is none. Progress is reported
// through the calling script's progress bar as it goes.
std::vector<float> VertexThickness(const MNMesh& mesh, int samples);

// Maps values to 0..1 by (value - smallest) / (largest - smallest). A uniform field (no
// spread) becomes 0.5 everywhere, mid grey, rather than dividing by zero.
void NormaliseValues(Tab<float>& values, float smallest, float largest);

}  // namespace tarvex

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace tarvex {

template <class Paint>
void ForOwnedPixels(const MapImage& image, const FaceCornerRanges& faces,
                    const std::vector<int>& owners, const Paint& paint) {
    tbb::parallel_for(tbb::blocked_range<int>(0, faces.FaceCount(), 512),
                      [&](const tbb::blocked_range<int>& r) {
                          for (int f = r.begin(); f < r.end(); ++f) {
                              if (faces.Degree(f) < 3) continue;
                              const PixelRect rect =
                                  FacePixelRect(faces.U(f), faces.V(f), image.width, image.height);
                              for (int y = rect.y0; y <= rect.y1; ++y)
                                  for (int x = rect.x0; x <= rect.x1; ++x)
                                      if (owners[size_t(y) * size_t(image.width) + size_t(x)] == f)
                                          paint(f, x, y);
                          }
                      });
}

}  // namespace tarvex
