#include "frame/commit_undo.h"

#include <algorithm>
#include <new>

#include "platform/mesh_levels.h"

namespace tarvex {

namespace {

// Writes the selected flag of every element of the level whose index exists both in the mesh
// and in the saved set: when the element count changed since the set was saved, the elements
// beyond the shorter of the two are left alone.
void RestoreSelectedFlags(MNMesh& mesh, int level, const BitArray& set) {
    const int n = std::min(set.GetSize(), LevelCount(mesh, level));
    for (int i = 0; i < n; ++i) {
        if (level == MNM_SL_VERTEX) mesh.v[static_cast<size_t>(i)].SetFlag(MN_SEL, set[i]);
        if (level == MNM_SL_EDGE) mesh.e[static_cast<size_t>(i)].SetFlag(MN_SEL, set[i]);
        if (level == MNM_SL_FACE) mesh.f[static_cast<size_t>(i)].SetFlag(MN_SEL, set[i]);
    }
}

MNMesh* MeshOfObject(Object* object) {
    auto* poly = object ? dynamic_cast<EPoly*>(object->GetInterface(EPOLY_INTERFACE)) : nullptr;
    return poly ? poly->GetMeshPtr() : nullptr;
}

void CopyPositions(const MNMesh& mesh, Tab<Point3>& out) {
    out.SetCount(mesh.numv);
    for (int i = 0; i < mesh.numv; ++i) out[i] = mesh.P(i);
}

// Same rule as the selections: only indices present in both are written.
void WritePositions(MNMesh& mesh, const Tab<Point3>& positions) {
    const int n = std::min(mesh.numv, positions.Count());
    for (int i = 0; i < n; ++i) mesh.P(i) = positions[i];
}

}  // namespace

void CommitSelection(INode* node, EPoly* polyInterface, MNMesh* mesh, int level,
                     BitArray selection) {
    if (!mesh || !polyInterface) return;
    if (theHold.Holding()) {
        try {
            theHold.Put(std::make_unique<TarvSelectRestore>(node, polyInterface, mesh, level));
        } catch (const std::bad_alloc&) {
            // Without memory for the record the commit still goes ahead, only not undoable.
        }
    }
    if (level == MNM_SL_VERTEX)
        for (int i = 0; i < mesh->numv; ++i) mesh->v[static_cast<size_t>(i)].SetFlag(MN_SEL, selection[i]);
    if (level == MNM_SL_EDGE)
        for (int i = 0; i < mesh->nume; ++i) mesh->e[static_cast<size_t>(i)].SetFlag(MN_SEL, selection[i]);
    if (level == MNM_SL_FACE)
        for (int i = 0; i < mesh->numf; ++i) mesh->f[static_cast<size_t>(i)].SetFlag(MN_SEL, selection[i]);
    polyInterface->LocalDataChanged(PART_SELECT);
}

// ---- TarvSelectRestore --------------------------------------------------------------------

TarvSelectRestore::TarvSelectRestore(INode* node_, EPoly* polyInterface_, MNMesh* mesh_, int level_)
    : undoSelection(SelectedElements(*mesh_, level_)),
      node(node_),
      polyInterface(polyInterface_),
      mesh(mesh_),
      level(level_) {}

void TarvSelectRestore::Restore(int isUndo) {
    if (isUndo) redoSelection = SelectedElements(*mesh, level);
    RestoreSelectedFlags(*mesh, level, undoSelection);
    polyInterface->LocalDataChanged(PART_SELECT);
    polyInterface->RefreshScreen();
}

void TarvSelectRestore::Redo() {
    RestoreSelectedFlags(*mesh, level, redoSelection);
    polyInterface->LocalDataChanged(PART_SELECT);
    polyInterface->RefreshScreen();
}

void TarvSelectRestore::EndHold() {
    if (node) node->ClearAFlag(A_HELD);
}

// ---- TarvVertRestore ----------------------------------------------------------------------

TarvVertRestore::TarvVertRestore(Object* object_) : object(object_) {
    if (MNMesh* mesh = MeshOfObject(object)) CopyPositions(*mesh, undoPositions);
}

void TarvVertRestore::Restore(int isUndo) {
    MNMesh* mesh = MeshOfObject(object);
    if (!mesh) return;
    if (isUndo) CopyPositions(*mesh, redoPositions);
    WritePositions(*mesh, undoPositions);
    object->NotifyGeometryChanged();
}

void TarvVertRestore::Redo() {
    MNMesh* mesh = MeshOfObject(object);
    if (!mesh) return;
    WritePositions(*mesh, redoPositions);
    object->NotifyGeometryChanged();
}

void TarvVertRestore::EndHold() {
    if (object) object->ClearAFlag(A_HELD);
}

void HoldVertexPositions(INode* node) {
    if (!node || !theHold.Holding()) return;
    Object* base = Get_Object_Or_XRef_BaseObject(node->GetObjectRef());
    if (!MeshOfObject(base)) return;
    try {
        theHold.Put(std::make_unique<TarvVertRestore>(base));
    } catch (const std::bad_alloc&) {
        // As in CommitSelection: the edit goes ahead without an undo record.
    }
}

}  // namespace tarvex
