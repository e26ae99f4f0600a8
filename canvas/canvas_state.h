// The viewport canvas that the painting calls share with the projection into the texture:
// the images, the painted rectangle, the faces hit under the cursor and the reduced copy of
// the node's evaluated mesh, all alive from TarvVCSetup to TarvVCEnd (module-level state,
// freed at TarvVCEnd and at unload).
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bit_array.h"
#include "platform/bitmap.h"
#include "platform/host.h"
#include "platform/math.h"
#include "platform/ray_index.h"
#include "platform/tri_mesh.h"

namespace tarvex {

// A bitmap of the bitmap manager, given back with DeleteThis when the handle lets go.
struct BitmapRelease {
    void operator()(Bitmap* bitmap) const {
        if (bitmap) bitmap->DeleteThis();
    }
};
using BitmapHandle = std::unique_ptr<Bitmap, BitmapRelease>;

// The screen rectangle touched by painting, in client pixels; empty (min above max) after
// a reset.
struct PaintBounds {
    float minX = 1000000.0f, minY = 1000000.0f;
    float maxX = -1000000.0f, maxY = -1000000.0f;

    void Include(float x, float y) {
        minX = std::min(minX, x), minY = std::min(minY, y);
        maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
};

struct CanvasState {
    BitmapHandle screenImage;    // the canvas: the viewport grab, painted on
    BitmapHandle originalImage;  // the reference: a second grab or a loaded image
    BitmapHandle brushImage;     // square; its red channel is the brush weight
    PaintBounds paintBounds;
    BitArray hitFaces;  // faces of `mesh` that were under the cursor
    // The canvas pixels under the brush outline last drawn (client positions).
    std::vector<IPoint2> outlinePixels;
    // The node's evaluated mesh at set-up, reduced to the faces that matter; a copy owned by
    // the canvas, so that painting never touches the scene.
    Mesh mesh;
    // The ray index of `mesh` (object space) for the hit query; built on first use, dropped
    // whenever the mesh is reduced.
    std::shared_ptr<const RayIndex> meshIndex;

    bool Open() const { return screenImage != nullptr; }
};

// The one canvas of the module.
CanvasState& Canvas();

// The view direction of the viewport (towards the viewer) in the node's object space.
Point3 ViewDirectionInObjectSpace(ViewExp& view, INode& node, TimeValue t);

// Deletes the faces of `doomed` from the canvas mesh with the vertices and map vertices no
// face uses any more; `hitFaces` follows the surviving faces' new numbers.
void ReduceCanvasMesh(CanvasState& canvas, const BitArray& doomed);

// Deletes the faces whose (P1 - P0) x (P2 - P0) dotted with `viewDir` is below 1e-7.
void ReduceToFrontFaces(CanvasState& canvas, const Point3& viewDir);

// The ray-triangle test of the hit query: no determinant cut-off; the line parameter of the
// hit, of any sign.
inline std::optional<float> CanvasRayTriangle(const Point3& origin, const Point3& dir,
                                              const Point3& p0, const Point3& p1,
                                              const Point3& p2) {
    const Point3 e1 = p1 - p2;
    const Point3 e2 = p0 - p2;
    const Point3 p = dir ^ e1;
    const float det = p % e2;
    const Point3 s = origin - p2;
    const float u = p % s;
    if (u < 0.0f || u > det) return std::nullopt;
    const Point3 q = s ^ e2;
    const float v = dir % q;
    if (v < 0.0f || u + v > det) return std::nullopt;
    return (q % e1) / det;
}

// The world-space ray through a client pixel, taken into object space by `toObject`.
Ray ObjectRay(ViewExp& view, const Matrix3& toObject, float x, float y);

}  // namespace tarvex

namespace tarvex {

// The active viewport for the length of one call, released on every exit.
class ActiveView {
  public:
    ActiveView();
    ~ActiveView();
    ActiveView(const ActiveView&) = delete;
    ActiveView& operator=(const ActiveView&) = delete;
    ViewExp& View() { return *view_; }
    // Its graphics window, with the identity transform set (points are given in world space).
    GraphicsWindow& Window();

  private:
    Interface* ip_ = nullptr;
    ViewExp* view_ = nullptr;
};

// The paint colour `a` over the base colour `b` (three channels, 0..1) in blend mode 1..13.
Point3 BlendColour(int mode, const Point3& a, const Point3& b);

// ---- the projection's steps (shared with the tests, which check them against plain scans) ----

// A face of the canvas mesh in world space, with its barycentric data and its screen box.
struct ProjectionFace {
    Point3 p0, p1, p2;
    Point3 e0, e1;  // p0 - p2, p1 - p2
    float d00 = 0.0f, d01 = 0.0f, d11 = 0.0f, invDen = 0.0f;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// The faces of `mesh` after `toWorld`, their boxes through the window (identity transform);
// `world` receives the vertices in world space.
void BuildProjectionFaces(const Mesh& mesh, const Matrix3& toWorld, GraphicsWindow& gw,
                          std::vector<ProjectionFace>& faces, std::vector<Point3>& world);

// The texel one corner ray of pixel (x, y) lands on, in a texture of width x height through
// map channel 1: the cached face first (kept on a hit, cleared on a miss), otherwise the
// nearest hit among the faces whose screen box reaches within one pixel of the pixel, found
// through `index` (built over the faces in order), which becomes the cached face.
std::optional<IPoint2> CornerTexel(const std::vector<ProjectionFace>& faces, const RayIndex& index,
                                   const Point3* mapVerts, const TVFace* mapFaces, const Ray& ray,
                                   int x, int y, int width, int height, int& cachedFace);

// The texels a pixel fills from the texels of its four corners: the one texel when all four
// are equal, else the inside of their quad (its largest row and column left out) when they
// spread over at most 18 texels each way, clipped to the texture; else none.
std::vector<IPoint2> QuadTexels(const std::array<IPoint2, 4>& texels, int width, int height);

}  // namespace tarvex
