// Screen space of the active viewport, as the drawing tools see it: mesh points projected
// through a node's object transform into integer pixels, the cursor in the same pixels, and
// the sets of vertices that picking considers (those facing the viewer and not hidden).
#pragma once

#include "platform/bit_array.h"
#include "platform/host.h"
#include "platform/math.h"
#include "platform/poly_mesh.h"

namespace tarvex {

// The active viewport taken for one call: its graphics window with the identity transform,
// the node's object transform at the current time and the cursor position. The viewport is
// released when the projection goes out of scope. Without a host or an active viewport every
// point projects to the origin; a null node projects with the identity transform.
class ScreenProjection {
  public:
    explicit ScreenProjection(INode* node);
    ~ScreenProjection();
    ScreenProjection(const ScreenProjection&) = delete;
    ScreenProjection& operator=(const ScreenProjection&) = delete;

    // The viewport, or null; valid until the projection goes out of scope.
    ViewExp* View() const { return view_; }
    const Matrix3& ObjectTM() const { return objectTM_; }
    // CursorPoint() when the projection was made.
    Point2 Cursor() const { return cursor_; }

    // An object-space point of the node's mesh in screen pixels (the integer coordinates of
    // the graphics window's point transform, as floats).
    Point2 ProjectToScreen(const Point3& objectPoint) const {
        return WorldToScreen(objectPoint * objectTM_);
    }
    // A world-space point in screen pixels.
    Point2 WorldToScreen(const Point3& worldPoint) const;
    // The screen distance from the cursor to an object-space point.
    float CursorDistance(const Point3& objectPoint) const {
        return Length(ProjectToScreen(objectPoint) - cursor_);
    }

  private:
    ViewExp* view_ = nullptr;
    GraphicsWindow* window_ = nullptr;
    Matrix3 objectTM_;
    Point2 cursor_;
};

// The candidate sets of picking. Each only adds bits to `set`, which the caller sizes to the
// vertex count first. `backfacing` is BackfacingFaces(mesh, node), for callers that need it
// for more than one step.

// Every corner of every face not turned away from the viewer, except hidden vertices.
void VisibleVertices(const MNMesh& mesh, BitArray& set, INode* node);
void VisibleVertices(const MNMesh& mesh, BitArray& set, const BitArray& backfacing);
// Both ends of every open edge (one face missing) whose face f1 is not turned away, except
// hidden vertices.
void VisibleBorderVertices(const MNMesh& mesh, BitArray& set, INode* node);
void VisibleBorderVertices(const MNMesh& mesh, BitArray& set, const BitArray& backfacing);
// Every vertex without faces.
void FacelessVertices(const MNMesh& mesh, BitArray& set);

// The open edges whose face f1 is not turned away: live edges with one face missing.
BitArray VisibleBorderEdges(const MNMesh& mesh, const BitArray& backfacing);

}  // namespace tarvex
