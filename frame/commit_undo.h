// Selection commit and the library's two undo records.
#pragma once

#include <span>

#include "platform/bit_array.h"
#include "platform/host.h"
#include "platform/poly_mesh.h"
#include "platform/tab.h"

namespace tarvex {

// Writes `selection` into the selected flags of one level (1 vertex, 2 edge, 3 face; any other
// level changes no flag), only where they differ, with a record of the flags it flipped when
// the undo system is holding, then signals a selection change. No refresh.
void CommitSelection(INode* node, EPoly* polyInterface, MNMesh* mesh, int level,
                     BitArray selection);

// A saved selection of one level.
class TarvSelectRestore : public RestoreObj {
  public:
    TarvSelectRestore(INode* node, EPoly* polyInterface, MNMesh* mesh, int level);
    void Restore(int isUndo) override;
    void Redo() override;
    void EndHold() override;

    BitArray undoSelection;
    BitArray redoSelection;
    INode* node;
    EPoly* polyInterface;
    MNMesh* mesh;
    int level;
};

// Saved positions of every vertex of an Editable Poly object's mesh.
class TarvVertRestore : public RestoreObj {
  public:
    explicit TarvVertRestore(Object* object);
    void Restore(int isUndo) override;
    void Redo() override;
    void EndHold() override;

    Tab<Point3> undoPositions;
    Tab<Point3> redoPositions;
    Object* object;
};

// Puts a TarvVertRestore for the node's Editable Poly when the undo system is holding.
void HoldVertexPositions(INode* node);
// The same for an edit that moves only `vertices`: the record keeps the positions of those
// alone, so it costs the edit and not the mesh. Undo and redo write back exactly those
// vertices (indices no longer in the mesh are skipped); the others are left to their own
// records.
void HoldVertexPositions(INode* node, std::span<const int> vertices);

}  // namespace tarvex
