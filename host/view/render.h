// The software renderer: draws poly meshes into a viewport's frame buffer.
//
// What it draws, in this order, for every item:
// - shaded mode: every live face that is not hidden, split into triangles, culled where it
//   turns away from the camera, flat-shaded by a headlight (a light from the viewer along
//   the view axis) over the item's colour or its texture (map channel 1, nearest texel,
//   wrapping). Rasterisation works on pixel centres in 8-bit sub-pixel fixed point with a
//   strict edge rule, so that triangles sharing an edge neither leave a crack nor cover a
//   pixel twice, and keeps the nearest surface in a depth buffer;
// - wireframe mode: the edges of every face that is not hidden, front and back;
// - edges over the faces (shaded mode with edged faces on): the edges of the faces drawn,
//   dark, hidden where a nearer surface covers them;
// - the sub-object selection of the mesh's selection level (vertex level: every visible
//   vertex as a blue tick, the selected ones larger and red; edge level: the selected edges,
//   red and two pixels wide; face level: the selected faces filled red). At object level the
//   selected vertices, edges and faces are shown the same way, so that a selection made by a
//   script is visible without switching levels.
// - with selectionOnTop, the selection once more after every item, not hidden by nearer
//   surfaces and whether or not its faces turn away: selected edges, the edges of selected
//   faces (red outlines) and selected vertices (red ticks), of faces that are not hidden.
// Rows are drawn in parallel bands; nothing depends on timing, threads or the number of
// bands: the same input gives the same pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/view/camera.h"
#include "platform/math.h"

class MNMesh;

namespace tarvex::host::view {

// Packs a colour (components 0..1, clamped) as RGBA8: red in the low byte.
std::uint32_t PackColor(float r, float g, float b, float a = 1.0f);
inline std::uint32_t PackColor(const Color& c) {
    return PackColor(c.r, c.g, c.b);
}
// Unpacks to components 0..1.
Color UnpackColor(std::uint32_t rgba);

struct FrameBuffer {
    int width = 0, height = 0;
    std::vector<std::uint32_t> color;  // RGBA8, rows top-down
    // Nearness of the surface seen at each pixel (larger is nearer): 1 / distance in
    // perspective views, view z in orthographic ones; -infinity where nothing was drawn.
    std::vector<float> depth;

    void Resize(int w, int h);
    void Clear(std::uint32_t background);
    std::uint32_t At(int x, int y) const { return color[size_t(y) * size_t(width) + size_t(x)]; }
};

// A texture, as RGBA8 texels (rows top-down; v = 1 is the top row).
struct TextureImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> texels;
};

struct RenderItem {
    const MNMesh* mesh = nullptr;
    Matrix3 objectTM;                       // object to world
    const TextureImage* texture = nullptr;  // drawn through map channel 1 when set
    Color color{0.70f, 0.70f, 0.72f};       // surface colour (and wire colour)
};

struct RenderOptions {
    bool shaded = true;           // false: wireframe
    bool edgedFaces = true;       // edges over shaded faces
    bool selectionOnTop = false;  // the selection drawn over the surfaces (see above)
    // Row bands drawn in parallel; 0 chooses by the number of worker threads. The picture is
    // the same for any number.
    int bands = 0;
};

// The host's colours.
namespace colors {
inline constexpr Color kBackground{0.36f, 0.38f, 0.41f};
inline constexpr Color kEdge{0.08f, 0.08f, 0.09f};
inline constexpr Color kSelected{0.95f, 0.10f, 0.06f};
inline constexpr Color kSelectedFace{0.90f, 0.16f, 0.12f};
inline constexpr Color kVertex{0.10f, 0.25f, 0.95f};
}  // namespace colors

// Clears the frame buffer to the background and draws the items.
void Render(const Camera& camera, std::span<const RenderItem> items, const RenderOptions& options,
            FrameBuffer& target);

// Draws a line between two client positions in one colour, without depth (overlay drawing).
void DrawOverlayLine(FrameBuffer& target, float x0, float y0, float x1, float y1,
                     std::uint32_t rgba);

}  // namespace tarvex::host::view
