// What the drag tools (loop slide, move, shift) share: the node's transforms for one call, the
// preview write straight into the mesh, and the apply that turns the last preview into one
// undoable edit.
#pragma once

#include <span>

#include "frame/target_mesh.h"
#include "platform/math.h"
#include "platform/primitive.h"

namespace tarvex {

// The node's object transform at the current script time and its inverse. A transform that
// flattens the object has no way back into object space: both are then the identity, so the
// tools work in object space instead of writing points that are not finite.
struct NodeSpace {
    Matrix3 toWorld;
    Matrix3 toObject;
};
NodeSpace NodeSpaceOf(INode* node);
// The node of a call: the resolved one, or on the modifier path the node argument.
INode* CallNode(const Args& args, const TargetMesh& target, int nodePos = 0);

// The end of every preview: a geometry change signal and a refresh, no undo record.
void EndPreview(const TargetMesh& target);

// The apply step of a drag: the start positions go back into the mesh (removing the preview),
// then the final positions are written as one undoable edit through the target's path (a
// TarvVertRestore on the Editable Poly, one vertex per modifier call on the modifier path).
// The three spans are parallel: vertex, its position at collect, its final position.
void ApplyDrag(const TargetMesh& target, std::span<const int> vertices,
               std::span<const Point3> start, std::span<const Point3> final);

}  // namespace tarvex
