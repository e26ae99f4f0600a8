/*
 * Converts between world space and viewport pixels, and builds the view transforms this needs.
 * LookAt makes a world-to-view matrix, and DefaultViewTM calls it with a fixed eye position for
 * each view type. Focal gives the pixel scale that ProjectView multiplies by and ScreenRay divides
 * by, so the two stay inverse to each other only while both use it.
 */
#include "host/view/camera.h"

#include <cmath>

#include "platform/script_value.h"

namespace tarvex::host::view {

namespace {
constexpr struct {
    ViewType type;
    const char* name;
} kViewNames[] = {
    {ViewType::Perspective, "perspective"},
    {ViewType::Top, "top"},
    {ViewType::Front, "front"},
    {ViewType::Left, "left"},
    {ViewType::User, "user"},
};
}  // namespace

std::string_view ViewTypeName(ViewType type) {
    for (const auto& entry : kViewNames)
        if (entry.type == type) return entry.name;
    return "perspective";
}

// Leaves `type` untouched when the name is unknown.
bool ParseViewType(std::string_view name, ViewType& type) {
    for (const auto& entry : kViewNames) {
        if (NamesEqual(name, entry.name)) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

Matrix3 LookAt(const Point3& eye, const Point3& target, const Point3& up) {
    Point3 z = (eye - target).Normalize();
    // With eye and target at the same point there is no direction to normalise, so the view looks
    // straight down.
    if (z.LengthSquared() == 0.0f) z = Point3::ZAxis();
    Point3 x = CrossProd(up, z);
    // `up` is parallel to the view, so another axis stands in. For z = (0, 0, 1) that is Y, giving
    // x = (1, 0, 0); X is used once z itself leans close to Y.
    if (x.LengthSquared() < 1e-12f)
        x = CrossProd(std::fabs(z.y) < 0.9f ? Point3::YAxis() : Point3::XAxis(), z);
    x = x.Normalize();
    const Point3 y = CrossProd(z, x);
    return Inverse(Matrix3(x, y, z, eye));
}

Matrix3 DefaultViewTM(ViewType type) {
    // Orthographic cameras stand well back so that the scene lies in front of them.
    constexpr float kOrthoDistance = 1000.0f;
    switch (type) {
        case ViewType::Top:
            return LookAt(Point3(0.0f, 0.0f, kOrthoDistance), {}, Point3::YAxis());
        case ViewType::Front:
            return LookAt(Point3(0.0f, -kOrthoDistance, 0.0f), {}, Point3::ZAxis());
        case ViewType::Left:
            return LookAt(Point3(-kOrthoDistance, 0.0f, 0.0f), {}, Point3::ZAxis());
        case ViewType::User:
            return LookAt(Point3(1.0f, -1.2f, 0.9f).Normalize() * kOrthoDistance, {},
                          Point3::ZAxis());
        case ViewType::Perspective:
        default:
            return LookAt(Point3(160.0f, -200.0f, 140.0f), {}, Point3::ZAxis());
    }
}

// A 640 pixel width and a 90 degree field give 320 / tan(45) = 320. An orthographic width of 200
// gives 3.2 pixels per unit. The field of view must lie between 0 and 180 degrees, both excluded.
float Camera::Focal() const {
    if (IsPerspective()) {
        const float half = DegToRad(fovDegrees) * 0.5f;
        return float(width) * 0.5f / std::tan(half);
    }
    return orthoWidth > 0.0f ? float(width) / orthoWidth : 1.0f;
}

ScreenPoint Camera::ProjectView(const Point3& view) const {
    ScreenPoint s;
    s.viewZ = view.z;
    const float f = Focal();
    if (IsPerspective()) {
        s.inFront = view.z < -kNear;
        // Points nearer than kNear, or behind the camera, are divided by kNear to avoid a zero or
        // negative divisor; their x and y are no true projection, so check inFront first.
        const float d = s.inFront ? -view.z : kNear;
        s.x = float(width) * 0.5f + view.x * f / d;
        s.y = float(height) * 0.5f - view.y * f / d;
    } else {
        s.inFront = view.z < 0.0f;
        s.x = float(width) * 0.5f + view.x * f;
        s.y = float(height) * 0.5f - view.y * f;
    }
    return s;
}

Point3 Camera::Eye() const {
    return Inverse(viewTM).GetTrans();
}

Ray Camera::ScreenRay(float x, float y) const {
    const Matrix3 toWorld = Inverse(viewTM);
    const float f = Focal();
    // Undoes ProjectView at unit depth: the centre of the viewport gives (0, 0), a ray straight
    // along the view axis.
    const float vx = (x - float(width) * 0.5f) / f;
    const float vy = (float(height) * 0.5f - y) / f;
    if (IsPerspective()) {
        const Point3 dir = VectorTransform(Point3(vx, vy, -1.0f), toWorld).Normalize();
        return Ray(toWorld.GetTrans(), dir);
    }
    const Point3 origin = Point3(vx, vy, 0.0f) * toWorld;
    const Point3 dir = VectorTransform(Point3(0.0f, 0.0f, -1.0f), toWorld).Normalize();
    return Ray(origin, dir);
}

}  // namespace tarvex::host::view
