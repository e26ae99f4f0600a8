// The host's viewports: a layout of four viewports (top, front, left and perspective, the
// perspective one active at start-up), each a ViewExp with its graphics window and its image.
//
// A viewport's image is its screen. Redrawing renders the scene into it; what the library
// draws through the graphics window goes straight into the image and stays there until the
// next redraw. Redraws happen when asked for (redrawViews, the core interface's
// RedrawViews) and when an up-to-date picture is needed while the camera or the scene
// changed since the last one: before the graphics window draws, before a grab of the window
// (getDIB) and before a snapshot.
//
// Windows: every viewport has a window handle and a client area whose top-left corner sits
// at a fixed screen position (viewport i of the 2 x 2 layout at kScreenOrigin plus its place
// in the grid); client and screen positions differ by that offset.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "host/view/camera.h"
#include "host/view/render.h"
#include "platform/host.h"

class INode;

namespace tarvex::host::view {

class Viewport;

class ViewportWindow final : public GraphicsWindow {
  public:
    explicit ViewportWindow(Viewport& owner) : owner_(owner) {}

    void setTransform(const Matrix3& objectToWorld) override { transform_ = objectToWorld; }
    bool wTransPoint(const Point3& in, IPoint3& out) override;
    void setColor(float r, float g, float b) override;
    void setColor(int kind, float r, float g, float b) override;
    void fillRect(int x, int y, int w, int h) override;
    void polyline(int count, const IPoint3* points, bool closed) override;
    void polyline(int count, const Point3* points, bool closed) override;
    void enlargeUpdateRect(int x0, int y0, int x1, int y1) override;
    void updateScreen() override;
    int getWinSizeX() override;
    int getWinSizeY() override;
    bool getDIB(BITMAPINFO* bmi, int* size) override;

    const Matrix3& transform() const { return transform_; }
    // The area enlarged since the last updateScreen, and how often the screen was updated.
    const Box2& updateRect() const { return updateRect_; }
    int screenUpdates() const { return screenUpdates_; }

  private:
    Viewport& owner_;
    Matrix3 transform_;
    std::uint32_t lineColor_ = 0xffffffffu;
    std::uint32_t fillColor_ = 0xffffffffu;
    Box2 updateRect_;
    int screenUpdates_ = 0;
};

class Viewport final : public ViewExp {
  public:
    Viewport(int index, ViewType type);

    // ViewExp
    GraphicsWindow* getGW() override { return &window_; }
    void GetAffineTM(Matrix3& tm) override { tm = camera_.viewTM; }
    HWND GetHWnd() override;
    Ray MapScreenToWorldRay(float x, float y) override { return camera_.ScreenRay(x, y); }
    bool IsPerspView() override { return camera_.IsPerspective(); }

    const Camera& camera() const { return camera_; }
    int index() const { return index_; }
    // Changing the view type resets the camera to that type's default view.
    void SetType(ViewType type);
    // Changes the view type and keeps the camera where it is (an orthographic view orbited
    // becomes a user view).
    void RenameType(ViewType type);
    void SetViewTM(const Matrix3& worldToView);
    // Degrees, kept within 1..179.
    void SetFOV(float degrees);
    // Pixels, kept within 1..4096 each.
    void SetSize(int width, int height);
    void SetOrthoWidth(float worldUnits);
    // Frames the points as tightly as the view allows: keeps the view direction and moves
    // the camera (and sets the ortho width) so that the projections of the outermost points
    // lie kFrameFill of the way from the centre to the view's edges, in the direction where
    // the points fill the view most. An orthographic camera also stays in front of `keepBehind`
    // (the whole scene), so that framing a part does not cut the rest away. No points: no
    // change.
    void ZoomExtents(std::span<const Point3> points, const Box3& keepBehind = {});
    static constexpr float kFrameFill = 0.9f;

    // The screen position of the client area's top-left corner.
    IPoint2 ScreenOrigin() const;

    // The image as last drawn (redrawn first when out of date).
    const FrameBuffer& Image();
    FrameBuffer& image() { return image_; }
    // Renders the scene into the image now.
    void Redraw();
    // Brings the image up to date: redraws when the camera or the scene changed since the
    // last redraw (the graphics window calls this before drawing into the image, so that
    // what it draws lands on the current picture and stays there).
    void EnsureDrawn();
    void Invalidate() { valid_ = false; }
    bool valid() const { return valid_; }
    ViewportWindow& window() { return window_; }

  private:
    int index_;
    Camera camera_;
    FrameBuffer image_;
    ViewportWindow window_;
    bool valid_ = false;
};

// The layout of viewports, the display settings and the textures shown on nodes.
class ViewLayout {
  public:
    static constexpr int kCount = 4;
    static constexpr IPoint2 kScreenOrigin{100, 80};
    static constexpr int kGap = 8;  // pixels between viewports on the screen

    ViewLayout();

    Viewport& Active() { return *viewports_[size_t(active_)]; }
    int ActiveIndex() const { return active_; }
    // 0-based; out-of-range indices are ignored.
    void SetActive(int index);
    Viewport& At(int index) { return *viewports_[size_t(index)]; }
    Viewport* FromWindow(HWND hwnd);

    // Draws the active viewport now and marks the others for drawing when next looked at.
    void RedrawAll();
    // True when something in the scene changed since the last redraw.
    bool SceneChanged() const;

    RenderOptions options;
    // Flips "edged faces" and the shaded/wireframe display (the display actions).
    void ToggleEdgedFaces();
    void ToggleShaded();

    // Textures: a node shows a bitmap (by its serial number) through map channel 1.
    void SetNodeTexture(INode* node, int bitmapSerial);
    int NodeTexture(INode* node) const;

    // How many ViewExps were handed out and not released.
    int outstanding = 0;
    // How many times a viewport was drawn (for tests and diagnostics).
    int redraws = 0;

    // Renders the scene as `camera` sees it into `target`.
    void RenderScene(const Camera& camera, FrameBuffer& target);

    // Back to the start-up layout (cameras, sizes, settings, textures).
    void Reset();

  private:
    std::array<std::unique_ptr<Viewport>, kCount> viewports_;
    int active_ = 3;
    std::map<const INode*, int> textures_;
};

ViewLayout& Views();

}  // namespace tarvex::host::view
