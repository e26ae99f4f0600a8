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
    for (int i = 0; i < n; ++i) mesh.SetSelected(level, i, set[i]);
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
            if (changed_[k] < n) mesh_->SetSelected(level_, changed_[k], was_[k] != committed);
        polyInterface_->LocalDataChanged(PART_SELECT);
        polyInterface_->RefreshScreen();
    }

    INode* node_;
    EPoly* polyInterface_;
    MNMesh* mesh_;
    int level_;
    std::vector<int> changed_;
    std::vector<bool> was_;
};

// Saved positions of the vertices one edit moves; the position-list form of TarvVertRestore.
class VertexChangeRestore : public RestoreObj {
  public:
    VertexChangeRestore(Object* object, MNMesh& mesh, std::span<const int> vertices)
        : object_(object), vertices_(vertices.begin(), vertices.end()) {
        Copy(mesh, undo_);
    }
    void Restore(int isUndo) override {
        MNMesh* mesh = MeshOfObject(object_);
        if (!mesh) return;
        if (isUndo) Copy(*mesh, redo_);
        Write(*mesh, undo_);
    }
    void Redo() override {
        if (MNMesh* mesh = MeshOfObject(object_)) Write(*mesh, redo_);
    }
    void EndHold() override {
        if (object_) object_->ClearAFlag(A_HELD);
    }
    int Size() override {
        return static_cast<int>(vertices_.size() * (sizeof(int) + 2 * sizeof(Point3)));
    }

  private:
    void Copy(const MNMesh& mesh, std::vector<Point3>& out) const {
        out.clear();
        out.reserve(vertices_.size());
        for (int v : vertices_) out.push_back(v >= 0 && v < mesh.numv ? mesh.P(v) : Point3());
    }
    void Write(MNMesh& mesh, const std::vector<Point3>& positions) {
        for (size_t k = 0; k < vertices_.size() && k < positions.size(); ++k)
            if (vertices_[k] >= 0 && vertices_[k] < mesh.numv) mesh.P(vertices_[k]) = positions[k];
        object_->NotifyGeometryChanged();
    }

    Object* object_;
    std::vector<int> vertices_;
    std::vector<Point3> undo_, redo_;
};

}  // namespace

void CommitSelection(INode* node, EPoly* polyInterface, MNMesh* mesh, int level,
                     BitArray selection) {
    if (!mesh || !polyInterface) return;
    std::unique_ptr<SelectionChangeRestore> record;
    std::vector<int> flipped;
    if (theHold.Holding()) {
        try {
            record = std::make_unique<SelectionChangeRestore>(node, polyInterface, mesh, level);
            mesh->ChangeSelection(level, selection, &flipped);
            // Each flipped flag was the opposite of its committed bit.
            for (int i : flipped) record->Add(i, !selection[i]);
        } catch (const std::bad_alloc&) {
            // Without memory for the record the commit still goes ahead, only not undoable.
            record.reset();
        }
    }
    if (!record) mesh->ChangeSelection(level, selection);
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

void HoldVertexPositions(INode* node, std::span<const int> vertices) {
    if (!node || !theHold.Holding()) return;
    Object* base = Get_Object_Or_XRef_BaseObject(node->GetObjectRef());
    MNMesh* mesh = MeshOfObject(base);
    if (!mesh) return;
    try {
        theHold.Put(std::make_unique<VertexChangeRestore>(base, *mesh, vertices));
    } catch (const std::bad_alloc&) {
        // As in CommitSelection: the edit goes ahead without an undo record.
    }
}

}  // namespace tarvex
