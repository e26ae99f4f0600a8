// The live window's navigation and picking: camera moves driven by mouse drags and the wheel,
// and the vertices, edges and faces found under a click or inside a dragged rectangle.
//
// Picking works in the active viewport's client pixels against the picture last drawn: a
// vertex or an edge is found within kPickRadius pixels of the click when no nearer surface
// covers it there, a face is the nearest one that the ray through the click hits.
#pragma once

#include <vector>

#include "host/view/viewport.h"
#include "platform/math.h"

class MNMesh;

namespace tarvex::host::view {

inline constexpr float kPickRadius = 6.0f;

// Turns the camera around `pivot`: horizontal pixels about the world z axis, vertical ones
// about the camera's horizontal axis. Orthographic views become user views.
void Orbit(Viewport& vp, const Point3& pivot, float dx, float dy);
// Slides the camera in its view plane so that what lies at the pivot's depth follows the
// cursor.
void Pan(Viewport& vp, const Point3& pivot, float dx, float dy);
// Wheel steps: positive moves towards the pivot (perspective) or narrows the view (ortho).
void Zoom(Viewport& vp, const Point3& pivot, float steps);

// Levels of picking: 1 vertex, 2 edge, 3 face (the mesh's selLevel values).
// The element under the client position, or -1.
int PickElement(const Camera& camera, const FrameBuffer& picture, const MNMesh& mesh,
                const Matrix3& objectTM, int level, IPoint2 client);
// The elements inside the rectangle: vertices in it, edges and faces with every vertex in it.
std::vector<int> ElementsInside(const Camera& camera, const MNMesh& mesh, const Matrix3& objectTM,
                                int level, const Box2& rect);
// True when a face of the mesh lies under the client position.
bool HitsMesh(const Camera& camera, const MNMesh& mesh, const Matrix3& objectTM, IPoint2 client);

}  // namespace tarvex::host::view
