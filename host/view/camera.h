// The camera of a viewport: its kind of view, the world-to-view transform, the field of view
// and the pixel size, and the projection between world space and client pixels.
//
// View space: x to the right, y up, z towards the viewer; the camera sits at the view-space
// origin and looks down -z. Client pixels: x to the right, y downwards; pixel (i, j) covers
// the square [i, i+1) x [j, j+1), so its centre is (i + 0.5, j + 0.5), and a world point
// lands in the pixel floor(x), floor(y) of its projection. Only what lies in front of the
// camera (view z < 0) is seen, in perspective and orthographic views alike; an orthographic
// view maps `orthoWidth` world units onto the width of the viewport.
#pragma once

#include <string>
#include <string_view>

#include "platform/math.h"

namespace tarvex::host::view {

enum class ViewType { Perspective, Top, Front, Left, User };

// "perspective", "top", "front", "left", "user".
std::string_view ViewTypeName(ViewType type);
// Parses a view type name (case-insensitive); false when unknown.
bool ParseViewType(std::string_view name, ViewType& type);

// A camera-to-world frame whose view looks from `eye` at `target`, `up` giving the screen's
// up direction (a fallback is used when it is parallel to the view); returns the inverse, the
// world-to-view transform.
Matrix3 LookAt(const Point3& eye, const Point3& target, const Point3& up);

// The default world-to-view transform of a view type, looking at the world origin.
Matrix3 DefaultViewTM(ViewType type);

struct ScreenPoint {
    float x = 0, y = 0;  // client pixels (continuous)
    float viewZ = 0;     // view-space z (negative in front of the camera)
    bool inFront = false;
};

class Camera {
  public:
    ViewType type = ViewType::Perspective;
    Matrix3 viewTM;             // world to view (affine)
    float fovDegrees = 45.0f;   // horizontal field of view of perspective views
    float orthoWidth = 200.0f;  // world units across the width of orthographic views
    int width = 640, height = 480;

    bool IsPerspective() const { return type == ViewType::Perspective; }
    // Pixels per view-space unit at distance 1 (perspective) or per world unit (ortho).
    float Focal() const;
    // Projects a view-space point.
    ScreenPoint ProjectView(const Point3& view) const;
    ScreenPoint ProjectWorld(const Point3& world) const { return ProjectView(world * viewTM); }
    // The world-space ray through a client position: from the camera (perspective) or from
    // the camera plane (orthographic), with a unit direction.
    Ray ScreenRay(float x, float y) const;
    // The camera position in world space.
    Point3 Eye() const;
    // The nearest view distance drawn in perspective views.
    static constexpr float kNear = 0.01f;
};

}  // namespace tarvex::host::view
