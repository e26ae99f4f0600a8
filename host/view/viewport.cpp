/*
 * Keeps a layout of viewports, each with a camera and a frame buffer, and draws the scene into
 * them on demand. Changing a camera only marks its image invalid; the drawing happens when Image()
 * or an overlay call reaches EnsureDrawn, which goes through ViewLayout::RenderScene. Overlay
 * lines and fills are written into that same buffer, so they must come after the scene has been
 * drawn. A scene change invalidates all viewports but redraws only the active one at once.
 * Everything shares the single layout returned by Views().
 */
#include "host/view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "host/image/bitmaps.h"
#include "host/scene/scene.h"
#include "platform/bitmap.h"
#include "platform/script_engine.h"

namespace tarvex::host::view {

namespace {
// Window handles are the addresses of these bytes.
char windowHandles[ViewLayout::kCount];

// Indexed like the viewports, which ScreenOrigin places in two columns: Top and Front in the first
// row, Left and Perspective in the second.
constexpr ViewType kStartTypes[ViewLayout::kCount] = {ViewType::Top, ViewType::Front,
                                                      ViewType::Left, ViewType::Perspective};

TextureImage TextureOf(image::HostBitmap& bitmap) {
    TextureImage t;
    t.width = bitmap.Width();
    t.height = bitmap.Height();
    t.texels.resize(size_t(t.width) * size_t(t.height));
    const auto& px = bitmap.Pixels();
    for (size_t i = 0; i < t.texels.size(); ++i) t.texels[i] = PackColor(px[i].r, px[i].g, px[i].b);
    return t;
}
// A screen coordinate as an int: points far off the screen (or not finite, behind a
// degenerate camera) land far off it, never in undefined behaviour.
int ScreenInt(float v) {
    // The negated test also catches NaN, for which each comparison is false; converting NaN to int
    // would be undefined.
    if (!(v > -2.0e9f)) return -2000000000;
    if (v > 2.0e9f) return 2000000000;
    // Floor, not truncation, so that -0.5 becomes -1 and stays off the screen instead of landing
    // on pixel 0.
    return int(std::floor(v));
}
}  // namespace

// ---- ViewportWindow -------------------------------------------------------------------

bool ViewportWindow::wTransPoint(const Point3& in, IPoint3& out) {
    const ScreenPoint s = owner_.camera().ProjectWorld(in * transform_);
    out.x = ScreenInt(s.x);
    out.y = ScreenInt(s.y);
    // Depth: the distance in front of the camera, in thousandths of a world unit.
    const double depth = std::clamp(double(-s.viewZ) * 1000.0, -2.0e9, 2.0e9);
    // std::clamp lets NaN through, so it is tested before the conversion and counts as farthest
    // away. A view z of -2.5 gives 2500.
    out.z = std::isnan(depth) ? 2000000000 : int(depth);
    return s.inFront;
}

void ViewportWindow::setColor(float r, float g, float b) {
    lineColor_ = fillColor_ = PackColor(r, g, b);
}

void ViewportWindow::setColor(int kind, float r, float g, float b) {
    (kind == FILL_COLOR ? fillColor_ : lineColor_) = PackColor(r, g, b);
}

void ViewportWindow::fillRect(int x, int y, int w, int h) {
    // Drawing the scene first matters: a redraw still pending would otherwise come later, over the
    // fill.
    owner_.EnsureDrawn();
    FrameBuffer& fb = owner_.image();
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    // The sum is made in long long so a large x + w cannot overflow. With x = -5 and w = 20,
    // columns 0 to 14 are filled.
    const int x1 = int(std::min<long long>(fb.width, (long long)x + w));
    const int y1 = int(std::min<long long>(fb.height, (long long)y + h));
    for (int yy = y0; yy < y1; ++yy)
        std::fill_n(&fb.color[size_t(yy) * size_t(fb.width) + size_t(x0)], std::max(0, x1 - x0),
                    fillColor_);
}

void ViewportWindow::polyline(int count, const IPoint3* points, bool closed) {
    if (count <= 0 || !points) return;
    owner_.EnsureDrawn();
    FrameBuffer& fb = owner_.image();
    // Screen points name pixels; lines run between pixel centres.
    auto centre = [](int c) { return float(c) + 0.5f; };
    for (int i = 0; i + 1 < count; ++i)
        DrawOverlayLine(fb, centre(points[i].x), centre(points[i].y), centre(points[i + 1].x),
                        centre(points[i + 1].y), lineColor_);
    // With two points, a closing line would only retrace the first one.
    if (closed && count > 2)
        DrawOverlayLine(fb, centre(points[count - 1].x), centre(points[count - 1].y),
                        centre(points[0].x), centre(points[0].y), lineColor_);
    if (count == 1)
        DrawOverlayLine(fb, centre(points[0].x), centre(points[0].y), centre(points[0].x),
                        centre(points[0].y), lineColor_);
}

void ViewportWindow::polyline(int count, const Point3* points, bool closed) {
    if (count <= 0 || !points) return;
    owner_.EnsureDrawn();
    const Camera& camera = owner_.camera();
    FrameBuffer& fb = owner_.image();
    // The camera looks down negative z, so a point is visible when its z is below this limit.
    // Perspective needs a margin in front of the eye because projection divides by the distance.
    const float nearLimit = camera.IsPerspective() ? -Camera::kNear : 0.0f;
    auto segment = [&](const Point3& pa, const Point3& pb) {
        Point3 a = pa * transform_ * camera.viewTM, b = pb * transform_ * camera.viewTM;
        if (a.z >= nearLimit && b.z >= nearLimit) return;
        if (a.z >= nearLimit || b.z >= nearLimit) {
            // Exactly one end is past the limit here, so the divisor is not zero. With a limit of
            // -1, a.z = 1 and b.z = -3, t is -2 / -4 = 0.5 and the cut lies at z = -1.
            const float t = (nearLimit - a.z) / (b.z - a.z);
            Point3 cut = a + (b - a) * t;
            // Rounding can leave the cut just past the limit; this pulls it back.
            cut.z = std::min(cut.z, nearLimit);
            (a.z >= nearLimit ? a : b) = cut;
        }
        const ScreenPoint sa = camera.ProjectView(a), sb = camera.ProjectView(b);
        DrawOverlayLine(fb, sa.x, sa.y, sb.x, sb.y, lineColor_);
    };
    for (int i = 0; i + 1 < count; ++i) segment(points[i], points[i + 1]);
    if (closed && count > 2) segment(points[count - 1], points[0]);
    if (count == 1) segment(points[0], points[0]);
}

void ViewportWindow::enlargeUpdateRect(int x0, int y0, int x1, int y1) {
    updateRect_ += IPoint2(x0, y0);
    updateRect_ += IPoint2(x1, y1);
}

void ViewportWindow::updateScreen() {
    // The image is the screen: nothing to copy. Count the update and start a new rectangle.
    ++screenUpdates_;
    updateRect_.SetEmpty();
}

int ViewportWindow::getWinSizeX() {
    return owner_.camera().width;
}
int ViewportWindow::getWinSizeY() {
    return owner_.camera().height;
}

// Meant to be called twice: with a null bmi it writes the byte count needed to size, then with a
// buffer it checks that size and fills it. A buffer that is too small is left untouched.
bool ViewportWindow::getDIB(BITMAPINFO* bmi, int* size) {
    const FrameBuffer& fb = owner_.Image();
    const size_t pixelBytes = size_t(fb.width) * size_t(fb.height) * 4;
    const int needed = int(sizeof(BITMAPINFOHEADER) + pixelBytes);
    if (!size) return false;
    if (!bmi) {
        *size = needed;
        return fb.width > 0 && fb.height > 0;
    }
    if (*size < needed || fb.width <= 0 || fb.height <= 0) return false;
    BITMAPINFOHEADER header;
    header.biWidth = fb.width;
    header.biHeight = fb.height;  // bottom-up rows
    header.biSizeImage = std::uint32_t(pixelBytes);
    std::memcpy(&bmi->bmiHeader, &header, sizeof header);
    std::uint8_t* out = bmi->Pixels();
    for (int row = 0; row < fb.height; ++row) {
        // The output starts with the bottom row: for a height of 3 the image rows are read as 2,
        // 1, 0.
        const int y = fb.height - 1 - row;
        for (int x = 0; x < fb.width; ++x, out += 4) {
            const std::uint32_t c = fb.At(x, y);
            out[0] = std::uint8_t((c >> 16) & 0xff);  // blue
            out[1] = std::uint8_t((c >> 8) & 0xff);   // green
            out[2] = std::uint8_t(c & 0xff);          // red
            out[3] = 0;
        }
    }
    return true;
}

// ---- Viewport -------------------------------------------------------------------------

Viewport::Viewport(int index, ViewType type) : index_(index), window_(*this) {
    // The type is set first to give the camera its view; the buffer then takes the camera's size,
    // and the two must stay equal.
    SetType(type);
    image_.Resize(camera_.width, camera_.height);
}

HWND Viewport::GetHWnd() {
    // The address depends only on the index, so a handle still finds its viewport after Reset has
    // replaced the object.
    return reinterpret_cast<HWND>(&windowHandles[index_]);
}

void Viewport::SetType(ViewType type) {
    camera_.type = type;
    camera_.viewTM = DefaultViewTM(type);
    camera_.orthoWidth = 200.0f;
    valid_ = false;
}

void Viewport::RenameType(ViewType type) {
    // Unlike SetType, this keeps the current view matrix and orthographic width.
    camera_.type = type;
    valid_ = false;
}

void Viewport::SetViewTM(const Matrix3& worldToView) {
    camera_.viewTM = worldToView;
    valid_ = false;
}

void Viewport::SetFOV(float degrees) {
    // Checked before the clamp, which would pass NaN on into the camera.
    if (!std::isfinite(degrees)) return;
    camera_.fovDegrees = std::clamp(degrees, 1.0f, 179.0f);
    valid_ = false;
}

void Viewport::SetSize(int width, int height) {
    camera_.width = std::clamp(width, 1, 4096);
    camera_.height = std::clamp(height, 1, 4096);
    image_.Resize(camera_.width, camera_.height);
    valid_ = false;
}

void Viewport::SetOrthoWidth(float worldUnits) {
    if (!(worldUnits > 0.0f) || !std::isfinite(worldUnits)) return;
    camera_.orthoWidth = worldUnits;
    valid_ = false;
}

// The camera moves within its own view space: a point at view position q is seen at q - c once
// the camera sits at c. In perspective, a point at view position (x, z) lies inside the
// horizontal fill when |x - cx| <= t (cz - z), t the tangent of the filled half angle; over all
// points this asks cx + t cz >= max(x + t z) = A and t cz - cx >= max(t z - x) = B, which the
// nearest camera meets with equality: cz = (A + B) / 2t, cx = (A - B) / 2. The same holds
// vertically; the farther of the two distances serves both, and each centre stays where its
// equality put it. One pass over the points, exact.
void Viewport::ZoomExtents(std::span<const Point3> points, const Box3& keepBehind) {
    if (points.empty()) return;
    const Matrix3& tm = camera_.viewTM;
    const double aspect = double(camera_.width) / double(camera_.height);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    double a = -1e300, b = -1e300, c = -1e300, d = -1e300;
    const double tanH = std::tan(double(DegToRad(camera_.fovDegrees)) * 0.5) * kFrameFill;
    const double tanV = tanH / aspect;
    for (const Point3& p : points) {
        const Point3 q = p * tm;
        const double x = q.x, y = q.y, z = q.z;
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        lo[2] = std::min(lo[2], z), hi[2] = std::max(hi[2], z);
        a = std::max(a, x + tanH * z), b = std::max(b, tanH * z - x);
        c = std::max(c, y + tanV * z), d = std::max(d, tanV * z - y);
    }
    // An infinite value in one of the four maxima makes the sum non-finite, and the camera then
    // stays as it was.
    if (!std::isfinite(a + b + c + d)) return;
    const double extent = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    double cx, cy, cz;
    if (camera_.IsPerspective()) {
        // For points at x = -10 and x = 10 with z = 0 and tanH = 0.5, a and b are both 10, so cx =
        // 0 and the horizontal distance is 20, where the half width seen is exactly 10.
        cx = (a - b) / 2, cy = (c - d) / 2;
        cz = std::max((a + b) / (2 * tanH), (c + d) / (2 * tanV));
        // A single point or a flat set seen edge-on would put the camera on it.
        cz = std::max(cz, hi[2] + std::max(10.0 * double(Camera::kNear), 0.05 * extent));
    } else {
        cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
        // The width must also make room for the height: 100 by 80 at an aspect of 1.5 needs 120,
        // before the fill margin is added.
        const double width = std::max(hi[0] - lo[0], (hi[1] - lo[1]) * aspect) / kFrameFill;
        camera_.orthoWidth = float(std::max(width, 1e-3));
        // Distance does not change the size in an orthographic view, so the camera can back away
        // until all of keepBehind is in front of it.
        double front = hi[2];
        if (!keepBehind.IsEmpty())
            for (int k = 0; k < 8; ++k) {
                // The three bits of k choose the larger or smaller bound per axis: k = 5 takes max
                // x, min y, max z.
                const Point3 corner(k & 1 ? keepBehind.pmax.x : keepBehind.pmin.x,
                                    k & 2 ? keepBehind.pmax.y : keepBehind.pmin.y,
                                    k & 4 ? keepBehind.pmax.z : keepBehind.pmin.z);
                front = std::max(front, double((corner * tm).z));
            }
        cz = front + 100.0;
    }
    // The translation applies after the rotation, so subtracting the centre here shifts points in
    // view space without turning the view.
    camera_.viewTM.SetTrans(tm.GetTrans() - Point3(float(cx), float(cy), float(cz)));
    valid_ = false;
}

IPoint2 Viewport::ScreenOrigin() const {
    const int col = index_ % 2, row = index_ / 2;
    return {ViewLayout::kScreenOrigin.x + col * (camera_.width + ViewLayout::kGap),
            ViewLayout::kScreenOrigin.y + row * (camera_.height + ViewLayout::kGap)};
}

const FrameBuffer& Viewport::Image() {
    EnsureDrawn();
    return image_;
}

void Viewport::EnsureDrawn() {
    // RedrawAll draws the active viewport and leaves the others invalid, so the next test redraws
    // this one only if it is not the active one.
    if (Views().SceneChanged()) Views().RedrawAll();
    if (!valid_) Redraw();
}

void Viewport::Redraw() {
    Views().RenderScene(camera_, image_);
    valid_ = true;
    ++Views().redraws;
}

// ---- ViewLayout -----------------------------------------------------------------------

ViewLayout::ViewLayout() {
    for (int i = 0; i < kCount; ++i)
        viewports_[size_t(i)] = std::make_unique<Viewport>(i, kStartTypes[i]);
}

void ViewLayout::SetActive(int index) {
    if (index >= 0 && index < kCount) active_ = index;
}

Viewport* ViewLayout::FromWindow(HWND hwnd) {
    for (auto& vp : viewports_)
        if (vp->GetHWnd() == hwnd) return vp.get();
    return nullptr;
}

bool ViewLayout::SceneChanged() const {
    if (NeedsRedraw()) return true;
    for (SceneNode* node : TheScene().Nodes())
        if (node->redrawPending) return true;
    return false;
}

void ViewLayout::RedrawAll() {
    for (auto& vp : viewports_) vp->Invalidate();
    Active().Redraw();
    // The change flags can be cleared although only one viewport was drawn, because the others now
    // carry the change in their own invalid state.
    NeedsRedrawClear();
    for (SceneNode* node : TheScene().Nodes()) node->redrawPending = false;
}

void ViewLayout::ToggleEdgedFaces() {
    options.edgedFaces = !options.edgedFaces;
    for (auto& vp : viewports_) vp->Invalidate();
}

void ViewLayout::ToggleShaded() {
    options.shaded = !options.shaded;
    for (auto& vp : viewports_) vp->Invalidate();
}

void ViewLayout::SetNodeTexture(INode* node, int bitmapSerial) {
    if (!node) return;
    // Zero or a negative serial removes the assignment, which matches NodeTexture returning 0 for
    // a node without one.
    if (bitmapSerial > 0)
        textures_[node] = bitmapSerial;
    else
        textures_.erase(node);
    for (auto& vp : viewports_) vp->Invalidate();
}

int ViewLayout::NodeTexture(INode* node) const {
    auto it = textures_.find(node);
    return it == textures_.end() ? 0 : it->second;
}

void ViewLayout::RenderScene(const Camera& camera, FrameBuffer& target) {
    std::vector<SceneNode*> nodes = TheScene().Nodes();
    // The items keep pointers into these two containers until Render returns. A deque leaves
    // existing elements in place when it grows at the end; a vector could move them and leave the
    // pointers dangling.
    std::deque<MNMesh> scratch;
    std::deque<TextureImage> textures;
    std::vector<RenderItem> items;
    items.reserve(nodes.size());
    for (SceneNode* node : nodes) {
        if (node->IsHidden() || node->deleted) continue;
        scratch.emplace_back();
        const MNMesh* mesh = node->TopMesh(scratch.back());
        if (!mesh) continue;
        RenderItem item;
        item.mesh = mesh;
        item.objectTM = node->GetObjectTM(0);
        // The serial is looked up on each redraw; if no bitmap is found, the node is drawn without
        // a texture.
        if (image::HostBitmap* bitmap = image::FindBitmap(NodeTexture(node))) {
            textures.push_back(TextureOf(*bitmap));
            item.texture = &textures.back();
        }
        items.push_back(item);
    }
    Render(camera, items, options, target);
}

void ViewLayout::Reset() {
    for (int i = 0; i < kCount; ++i)
        viewports_[size_t(i)] = std::make_unique<Viewport>(i, kStartTypes[i]);
    // The perspective view, by its place in kStartTypes.
    active_ = 3;
    options = RenderOptions{};
    textures_.clear();
    outstanding = 0;
    redraws = 0;
}

ViewLayout& Views() {
    // Built on first use. The Viewport constructor must not call Views(), since entering this
    // function again while the layout is being built is undefined.
    static ViewLayout layout;
    return layout;
}

}  // namespace tarvex::host::view
