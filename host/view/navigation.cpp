/*
 * Turns mouse input into new view matrices and finds mesh elements on the screen. Orbit, Pan and
 * Zoom read the viewport's camera and write a changed view matrix back, or the view width when an
 * orthographic view is zoomed. Vertex and edge picking projects the mesh through the same camera
 * and tests candidates against the depth buffer, so the picture passed in must have been drawn
 * with that camera. Face picking casts a ray at the geometry and needs no picture, and the
 * rectangle search tests projected positions only, so it also returns covered elements.
 */
#include "host/view/navigation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/poly_mesh.h"

namespace tarvex::host::view {

namespace {

constexpr float kDegreesPerPixel = 0.4f;
constexpr float kPi = 3.14159265358979f;

// The distance from the camera to the pivot along the view axis (at least a little).
float PivotDepth(const Camera& camera, const Point3& pivot) {
    // The camera looks down negative z, hence the sign. The floor keeps the depth positive for a
    // pivot level with or behind the camera, so Pan's scale cannot become zero or change sign.
    return std::max(-(pivot * camera.viewTM).z, 1e-3f);
}

// Nearness at a view point, as the renderer stores it in the depth buffer.
float Nearness(const Camera& camera, const Point3& view) {
    return camera.IsPerspective() ? 1.0f / std::max(-view.z, Camera::kNear) : view.z;
}

// Not covered by a nearer surface at the pixel (the renderer's tolerance for edges).
bool Uncovered(const Camera& camera, const FrameBuffer& picture, float x, float y, float nearness) {
    const int px = int(std::floor(x)), py = int(std::floor(y));
    // A point off the picture has no stored depth and counts as covered.
    if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) return false;
    const float surface = picture.depth[size_t(py) * size_t(picture.width) + size_t(px)];
    // The tolerance is relative because nearness is 1/depth: over a surface at depth 100 (0.01)
    // the limit is 0.00996, so points down to about depth 100.4 pass. Background pixels hold minus
    // infinity and cover nothing.
    if (camera.IsPerspective()) return nearness >= surface * (1.0f - 0.004f);
    return nearness >= surface - 0.004f * std::max(camera.orthoWidth, 1.0f);
}

bool LiveVertex(const MNMesh& mesh, int v) {
    return v >= 0 && v < mesh.numv && !mesh.v[size_t(v)].GetFlag(MN_DEAD) &&
           !mesh.v[size_t(v)].GetFlag(MN_HIDDEN);
}

// One dead, hidden or out-of-range corner rules out the whole face. Callers rely on this check
// before they index by its corners.
bool LiveFace(const MNMesh& mesh, int f) {
    const MNFace& face = mesh.f[size_t(f)];
    if (face.GetFlag(MN_DEAD) || face.GetFlag(MN_HIDDEN) || face.deg < 3) return false;
    for (int k = 0; k < face.deg; ++k)
        if (!LiveVertex(mesh, face.vtx[k])) return false;
    return true;
}

// Distance along the ray to the nearest face it hits (a fan of triangles per face), or -1.
float RayHit(const Ray& ray, const MNMesh& mesh, const Matrix3& tm, int f) {
    const MNFace& face = mesh.f[size_t(f)];
    float best = -1.0f;
    const Point3 a = mesh.v[size_t(face.vtx[0])].p * tm;
    for (int k = 1; k + 1 < face.deg; ++k) {
        const Point3 b = mesh.v[size_t(face.vtx[k])].p * tm;
        const Point3 c = mesh.v[size_t(face.vtx[k + 1])].p * tm;
        const Point3 e1 = b - a, e2 = c - a;
        const Point3 p = CrossProd(ray.dir, e2);
        const float det = DotProd(e1, p);
        // Skips triangles that are edge-on to the ray or have no area. Only the size of det
        // counts, so faces are hit from either side.
        if (std::fabs(det) < 1e-12f) continue;
        const Point3 s = ray.p - a;
        const float u = DotProd(s, p) / det;
        if (u < 0.0f || u > 1.0f) continue;
        const Point3 q = CrossProd(s, e1);
        const float v = DotProd(ray.dir, q) / det;
        if (v < 0.0f || u + v > 1.0f) continue;
        const float t = DotProd(e2, q) / det;
        if (t > 0.0f && (best < 0.0f || t < best)) best = t;
    }
    return best;
}

int PickFace(const Camera& camera, const MNMesh& mesh, const Matrix3& tm, IPoint2 client) {
    const Ray ray = camera.ScreenRay(float(client.x) + 0.5f, float(client.y) + 0.5f);
    int found = -1;
    float nearest = std::numeric_limits<float>::infinity();
    for (int f = 0; f < mesh.numf; ++f) {
        if (!LiveFace(mesh, f)) continue;
        const float t = RayHit(ray, mesh, tm, f);
        // The strict comparison leaves the lowest index when two faces are hit at equal distance.
        if (t > 0.0f && t < nearest) nearest = t, found = f;
    }
    return found;
}

}  // namespace

void Orbit(Viewport& vp, const Point3& pivot, float dx, float dy) {
    const Matrix3 toWorld = Inverse(vp.camera().viewTM);
    const Point3 right = toWorld.GetRow(0);
    // Radians per pixel, despite the name: a drag of 100 pixels turns the view by 40 degrees.
    const float degrees = kDegreesPerPixel * kPi / 180.0f;
    // The tilt must come before the turn about z, because `right` was taken from the unturned
    // camera and would no longer be its axis afterwards.
    const Matrix3 turn = TransMatrix(-pivot) * RotAngleAxisMatrix(right, -dy * degrees) *
                         RotateZMatrix(-dx * degrees) * TransMatrix(pivot);
    if (!vp.camera().IsPerspective()) vp.RenameType(ViewType::User);
    vp.SetViewTM(Inverse(toWorld * turn));
}

void Pan(Viewport& vp, const Point3& pivot, float dx, float dy) {
    const Camera& camera = vp.camera();
    // World units per pixel at the pivot's depth.
    const float scale =
        camera.IsPerspective() ? PivotDepth(camera, pivot) / camera.Focal() : 1.0f / camera.Focal();
    // Multiplying on the right shifts the scene in view space. At depth 200 with a focal of 800 a
    // pixel is 0.25 units, so 40 pixels move it by 10. Client y runs down and view y up, hence the
    // minus.
    vp.SetViewTM(camera.viewTM * TransMatrix(Point3(dx * scale, -dy * scale, 0.0f)));
}

void Zoom(Viewport& vp, const Point3& pivot, float steps) {
    const Camera& camera = vp.camera();
    if (!camera.IsPerspective()) {
        vp.SetOrthoWidth(camera.orthoWidth * std::pow(0.85f, steps));
        return;
    }
    // Each step covers a fixed share of the way to the pivot, and the camera stops a little
    // short of it, so it never reaches or passes it.
    const float depth = PivotDepth(camera, pivot);
    // One step from depth 100 leaves 85, so the move is 15. The inner min keeps a camera that is
    // already closer than the stop from being pushed back by a forward step.
    const float left =
        std::max(depth * std::pow(0.85f, steps), std::min(depth, 10.0f * Camera::kNear));
    const float move = depth - left;
    vp.SetViewTM(camera.viewTM * TransMatrix(Point3(0.0f, 0.0f, move)));
}

int PickElement(const Camera& camera, const FrameBuffer& picture, const MNMesh& mesh,
                const Matrix3& objectTM, int level, IPoint2 client) {
    if (level == MNM_SL_FACE) return PickFace(camera, mesh, objectTM, client);
    const Matrix3 toView = objectTM * camera.viewTM;
    const float cx = float(client.x) + 0.5f, cy = float(client.y) + 0.5f;
    int found = -1;
    // Starts as the pick radius and shrinks to the distance of the best candidate so far.
    float bestDistance = kPickRadius;
    if (level == MNM_SL_VERTEX) {
        for (int v = 0; v < mesh.numv; ++v) {
            if (!LiveVertex(mesh, v)) continue;
            const Point3 view = mesh.v[size_t(v)].p * toView;
            const ScreenPoint s = camera.ProjectView(view);
            if (!s.inFront) continue;
            const float d = std::hypot(s.x - cx, s.y - cy);
            // Coverage is tested before the distance is accepted, so a covered vertex never
            // displaces a visible one that lies farther from the click.
            if (d <= bestDistance && Uncovered(camera, picture, s.x, s.y, Nearness(camera, view)))
                bestDistance = d, found = v;
        }
        return found;
    }
    if (level != MNM_SL_EDGE) return -1;
    for (int e = 0; e < mesh.nume; ++e) {
        const MNEdge& edge = mesh.e[size_t(e)];
        if (edge.GetFlag(MN_DEAD) || !LiveVertex(mesh, edge.v1) || !LiveVertex(mesh, edge.v2))
            continue;
        const Point3 va = mesh.v[size_t(edge.v1)].p * toView,
                     vb = mesh.v[size_t(edge.v2)].p * toView;
        const ScreenPoint a = camera.ProjectView(va), b = camera.ProjectView(vb);
        // An edge with an end behind the camera is skipped whole, not clipped.
        if (!a.inFront || !b.inFront) continue;
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float length2 = ex * ex + ey * ey;
        // The point of the edge nearest the click, as a share of its length. For ends (10, 10) and
        // (30, 10) and a click centre of (25.5, 13.5), t is 15.5 * 20 / 400 = 0.775 and the
        // distance 3.5. An edge seen end-on has no length and uses its first end.
        const float t = length2 > 0.0f
                            ? std::clamp(((cx - a.x) * ex + (cy - a.y) * ey) / length2, 0.0f, 1.0f)
                            : 0.0f;
        const float px = a.x + ex * t, py = a.y + ey * t;
        const float d = std::hypot(px - cx, py - cy);
        if (d > bestDistance) continue;
        // Nearness is linear across the screen in both kinds of view.
        const float na = Nearness(camera, va), nb = Nearness(camera, vb);
        // Ends at depths 10 and 30 give 0.0667 halfway along the screen, which is depth 15 and not
        // 20; interpolating depth itself would misjudge coverage.
        if (Uncovered(camera, picture, px, py, na + (nb - na) * t)) bestDistance = d, found = e;
    }
    return found;
}

std::vector<int> ElementsInside(const Camera& camera, const MNMesh& mesh, const Matrix3& objectTM,
                                int level, const Box2& rect) {
    const Matrix3 toView = objectTM * camera.viewTM;
    // One flag per vertex, computed once and shared by all three levels. Dead and hidden vertices
    // keep 0.
    std::vector<std::uint8_t> inside(size_t(std::max(mesh.numv, 0)), 0);
    for (int v = 0; v < mesh.numv; ++v) {
        if (!LiveVertex(mesh, v)) continue;
        const ScreenPoint s = camera.ProjectView(mesh.v[size_t(v)].p * toView);
        // The right and bottom pixels belong to the rectangle: left 10 and right 19 accept x from
        // 10 up to, but not including, 20. The sides must be in order, or nothing matches.
        inside[size_t(v)] = s.inFront && s.x >= float(rect.left) && s.x < float(rect.right + 1) &&
                            s.y >= float(rect.top) && s.y < float(rect.bottom + 1);
    }
    std::vector<int> found;
    if (level == MNM_SL_VERTEX) {
        for (int v = 0; v < mesh.numv; ++v)
            if (inside[size_t(v)]) found.push_back(v);
    } else if (level == MNM_SL_EDGE) {
        for (int e = 0; e < mesh.nume; ++e) {
            const MNEdge& edge = mesh.e[size_t(e)];
            // LiveVertex also checks the index range, so it has to precede the lookups in
            // `inside`.
            if (!edge.GetFlag(MN_DEAD) && LiveVertex(mesh, edge.v1) && LiveVertex(mesh, edge.v2) &&
                inside[size_t(edge.v1)] && inside[size_t(edge.v2)])
                found.push_back(e);
        }
    } else if (level == MNM_SL_FACE) {
        for (int f = 0; f < mesh.numf; ++f) {
            if (!LiveFace(mesh, f)) continue;
            const MNFace& face = mesh.f[size_t(f)];
            bool all = true;
            for (int k = 0; k < face.deg && all; ++k) all = inside[size_t(face.vtx[k])] != 0;
            if (all) found.push_back(f);
        }
    }
    return found;
}

bool HitsMesh(const Camera& camera, const MNMesh& mesh, const Matrix3& objectTM, IPoint2 client) {
    // Face 0 is a valid hit; only -1 means a miss.
    return PickFace(camera, mesh, objectTM, client) >= 0;
}

}  // namespace tarvex::host::view
