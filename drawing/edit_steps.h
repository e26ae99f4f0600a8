// Steps the drawing tools' picking and edit functions share: reading their arguments (element
// numbers checked against the mesh, sets brought to their level's size, the node whose
// transform applies) and handing a selection over to the host operation that follows.
#pragma once

#include <string_view>

#include "frame/target_mesh.h"
#include "platform/bit_array.h"
#include "platform/primitive.h"

namespace tarvex {

// The one-based element number at argument `position` (0-based) as a zero-based index; a
// number outside 1 to `count` is a script error naming the argument (`what`, e.g. "edge
// number") and that range.
int OneBasedIndexArg(const Args& args, int position, int count, std::string_view what);
// The zero-based index at argument `position`; outside 0 to count - 1 it is a script error
// naming the argument and that range.
int ZeroBasedIndexArg(const Args& args, int position, int count, std::string_view what);

// The bit-array argument at `position`, copied and brought to `count` bits (keeping its bits).
BitArray SetArg(const Args& args, int position, int count);

// The node whose transform maps the mesh into the world and the screen: the converted node on
// the Editable Poly path; on the modifier path the node argument (at position 0), which the
// mesh resolution does not look at.
INode* TransformNode(const Args& args, const TargetMesh& target);
// The node's object transform at the current time.
Matrix3 ObjectTransform(INode* node);

// Makes `set` the selection of `level` (1 vertex, 2 edge, 3 face) for the host operation that
// follows, with undo: the modifier's set-selection, or the Editable Poly's selection commit
// (the host operation records only what it touches, so the flipped flags are recorded here).
void HandOverSelection(const TargetMesh& target, int level, const BitArray& set);

// Runs script text quietly (errors suppressed, no result).
void RunQuietly(const char* text);

}  // namespace tarvex
