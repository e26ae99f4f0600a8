#include "frame/commit_undo.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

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

// The elements of one level whose selected flag a commit flipped: undo writes their flags as
// they were, redo as committed. Both restore exactly what the commit changed, so the record
// costs the change, not the level; the flags of other elements are left to their own records.
// Elements no longer in the mesh are skipped.
class SelectionChangeRestore : public RestoreObj {
  public:
    SelectionChangeRestore(INode* node, EPoly* polyInterface, MNMesh* mesh, int level)
        : node_(node), polyInterface_(polyInterface), mesh_(mesh), level_(level) {}
    // Element i's flag goes from `was` to !was.
    void Add(int i, bool was) {
        changed_.push_back(i);
        was_.push_back(was);
    }
    void Restore(int) override { Write(false); }
    void Redo() override { Write(true); }
    void EndHold() override {
        if (node_) node_->ClearAFlag(A_HELD);
    }
    int Size() override { return static_cast<int>(changed_.size() * (sizeof(int) + 1)); }

  private:
    void Write(bool committed) {
        const int n = LevelCount(*mesh_, level_);
        for (size_t k = 0; k < changed_.size(); ++k)
            if (changed_[k] < n) FlagOf(changed_[k]).SetFlag(MN_SEL, was_[k] != committed);
        polyInterface_->LocalDataChanged(PART_SELECT);
        polyInterface_->RefreshScreen();
    }
    MNFlagged& FlagOf(int i) {
        if (level_ == MNM_SL_VERTEX) return mesh_->v[static_cast<size_t>(i)];
        if (level_ == MNM_SL_EDGE) return mesh_->e[static_cast<size_t>(i)];
        return mesh_->f[static_cast<size_t>(i)];
    }

    INode* node_;
    EPoly* polyInterface_;
    MNMesh* mesh_;
    int level_;
    std::vector<int> changed_;
    std::vector<bool> was_;
};

// Writes the selected flag of the elements of one level where it differs from `selection`,
// telling `changed` about each.
template <class Elements, class Changed>
void WriteChangedFlags(Elements& elements, int count, const BitArray& selection,
                       Changed&& changed) {
    for (int i = 0; i < count; ++i) {
        MNFlagged& el = elements[static_cast<size_t>(i)];
        const bool was = el.GetFlag(MN_SEL);
        if (was == selection[i]) continue;
        changed(i, was);
        el.SetFlag(MN_SEL, !was);
    }
}

}  // namespace

void CommitSelection(INode* node, EPoly* polyInterface, MNMesh* mesh, int level,
                     BitArray selection) {
    if (!mesh || !polyInterface) return;
    std::unique_ptr<SelectionChangeRestore> record;
    if (theHold.Holding()) {
        try {
            record = std::make_unique<SelectionChangeRestore>(node, polyInterface, mesh, level);
        } catch (const std::bad_alloc&) {
            // Without memory for the record the commit still goes ahead, only not undoable.
        }
    }
    auto changed = [&](int i, bool was) {
        if (!record) return;
        try {
            record->Add(i, was);
        } catch (const std::bad_alloc&) {
            record.reset();
        }
    };
    if (level == MNM_SL_VERTEX) WriteChangedFlags(mesh->v, mesh->numv, selection, changed);
    if (level == MNM_SL_EDGE) WriteChangedFlags(mesh->e, mesh->nume, selection, changed);
    if (level == MNM_SL_FACE) WriteChangedFlags(mesh->f, mesh->numf, selection, changed);
    if (record) theHold.Put(std::move(record));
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
