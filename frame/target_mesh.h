// Finding the mesh a script function works on, and committing through the path it came from.
#pragma once

#include "platform/bit_array.h"
#include "platform/host.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"

namespace tarvex {

// The working mesh of one call and the interface its changes go through. Exactly one of
// `poly` (Editable Poly path) and `mod` (Edit Poly modifier path) is set. `node` is the
// converted node on the Editable Poly path and null on the modifier path, where the node
// argument is never looked at.
struct TargetMesh {
    MNMesh* mesh = nullptr;
    EPoly* poly = nullptr;
    EPolyMod* mod = nullptr;
    INode* node = nullptr;
    bool useModifier = false;
};

// Reads `useModifier` at its position; converts the modifier (only when nonzero) or the node
// and reaches the live mesh. Raises a script error naming the expected kind when the node's
// base object is not an Editable Poly or the modifier is not an Edit Poly modifier.
TargetMesh ResolveTargetMesh(const Args& args, int nodePos, int useModifierPos, int modifierPos);

// The Editable Poly interface of a node's base object, or a script error naming the kind.
EPoly* EditablePolyOf(INode* node);

// Commits `selection` as the selection of `level` (1 vertex, 2 edge, 3 face) through the
// target's path: the modifier's set-selection, or CommitSelection on the Editable Poly.
void CommitTargetSelection(const TargetMesh& target, int level, BitArray selection);

// Asks the target's interface to refresh the views.
void RefreshTarget(const TargetMesh& target);

// Signals a local data change (PART_SELECT, PART_GEOM, ...) through the target's interface.
void SignalTargetChange(const TargetMesh& target, DWORD parts);

}  // namespace tarvex
