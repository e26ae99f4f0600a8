// Undo records of the scene's own objects (see the top of scene.h), and the helpers that run a
// topology operation with its undo record: the kernel's sessions as they finish, or a mesh
// snapshot where that cannot be. Internal to host/scene.
#pragma once

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/poly/edit_record.h"
#include "host/undo/undo.h"
#include "platform/host.h"
#include "platform/mesh_levels.h"
#include "platform/poly_mesh.h"

namespace tarvex::host::detail {

// The whole mesh before a topology change. Restore writes it back into the same MNMesh
// object (pointers to it stay valid); the state it replaces is kept for Redo.
class MeshSnapshotRestore : public RestoreObj {
  public:
    MeshSnapshotRestore(MNMesh* mesh, std::function<void()> changed)
        : mesh_(mesh), before_(*mesh), changed_(std::move(changed)) {}
    void Restore(int isUndo) override {
        if (isUndo) after_ = *mesh_;
        *mesh_ = before_;
        changed_();
    }
    void Redo() override {
        *mesh_ = after_;
        changed_();
    }
    std::string Description() override { return "Mesh"; }
    int Size() override {
        return int(std::min<size_t>(before_.MemoryBytes() + after_.MemoryBytes(), INT_MAX));
    }
    // Puts the saved mesh back after a failed operation.
    void Revert() { *mesh_ = before_; }

  private:
    MNMesh* mesh_;
    MNMesh before_;
    MNMesh after_;
    std::function<void()> changed_;
};

// The selected flags of one mesh level (1 vertex, 2 edge, 3 face) that a selection change
// flipped: undo writes them as they were, redo as the change left them, so the record costs the
// change, not the level. Indices no longer in the mesh are skipped.
class LevelSelectRestore : public RestoreObj {
  public:
    LevelSelectRestore(MNMesh* mesh, int level, std::function<void()> changed)
        : mesh_(mesh), level_(level), changed_(std::move(changed)) {}
    // Element i's flag goes from `was` to !was.
    void Add(int i, bool was) {
        flipped_.push_back(i);
        was_.push_back(was);
    }
    void Restore(int) override { Write(false); }
    void Redo() override { Write(true); }
    int Size() override { return int(flipped_.size() * (sizeof(int) + 1)); }
    std::string Description() override { return "Selection"; }

  private:
    void Write(bool changed) {
        const int n = LevelCount(*mesh_, level_);
        for (size_t k = 0; k < flipped_.size(); ++k)
            if (flipped_[k] < n) mesh_->SetSelected(level_, flipped_[k], was_[k] != changed);
        changed_();
    }
    MNMesh* mesh_;
    int level_;
    std::vector<int> flipped_;
    std::vector<bool> was_;
    std::function<void()> changed_;
};

// Old positions of the vertices a run of position edits moved; grows with the run. Indices
// that no longer exist when it is restored are skipped.
class VertexMoveRestore : public RestoreObj {
  public:
    VertexMoveRestore(MNMesh* mesh, std::function<void()> changed)
        : mesh_(mesh), changed_(std::move(changed)) {}
    // Saves vertex i's current position unless it is already saved.
    void Save(int i) {
        if (saved_.GetSize() < mesh_->numv) saved_.SetSize(mesh_->numv, 1);
        if (saved_[i]) return;
        saved_.Set(i);
        indices_.push_back(i);
        before_.push_back(mesh_->v[static_cast<size_t>(i)].p);
    }
    void Restore(int isUndo) override {
        if (isUndo) {
            after_.clear();
            for (int i : indices_) after_.push_back(i < mesh_->numv ? mesh_->P(i) : Point3());
        }
        Write(before_);
    }
    void Redo() override { Write(after_); }
    std::string Description() override { return "Move"; }

  private:
    void Write(const std::vector<Point3>& positions) {
        for (size_t k = 0; k < indices_.size() && k < positions.size(); ++k)
            if (indices_[k] < mesh_->numv) mesh_->P(indices_[k]) = positions[k];
        changed_();
    }
    MNMesh* mesh_;
    BitArray saved_;
    std::vector<int> indices_;
    std::vector<Point3> before_, after_;
    std::function<void()> changed_;
};

// Runs `op` (which changes `mesh`) with a snapshot put under `key` when the undo system is
// holding and no snapshot under `key` is in the innermost hold yet. When `op` throws, the
// mesh is put back from the snapshot if one was taken, and the error propagates.
template <class Op>
auto WithSnapshot(const void* key, MNMesh& mesh, std::function<void()> changed, Op&& op)
    -> decltype(op()) {
    undo::UndoSystem& hold = undo::TheUndo();
    std::unique_ptr<MeshSnapshotRestore> snapshot;
    if (hold.Holding() && !hold.HeldInThisHold(key))
        snapshot = std::make_unique<MeshSnapshotRestore>(&mesh, std::move(changed));
    try {
        if constexpr (std::is_void_v<decltype(op())>) {
            op();
            if (snapshot) hold.PutKeyed(key, std::move(snapshot));
        } else {
            auto result = op();
            if (snapshot) hold.PutKeyed(key, std::move(snapshot));
            return result;
        }
    } catch (...) {
        if (snapshot) snapshot->Revert();
        throw;
    }
}

// The kernel sessions of one or more topology operations on one mesh, kept as they finished
// (host/poly/edit_record.h): what they touched and what their compaction removed, not the
// mesh. Undo and redo work in the same MNMesh object.
class KernelEditRestore : public RestoreObj {
  public:
    KernelEditRestore(MNMesh* mesh, std::function<void()> changed)
        : mesh_(mesh), changed_(std::move(changed)) {}
    poly::EditRecord& record() { return record_; }
    // A mesh edited since without a record no longer has the state the record starts from;
    // it is then left as it is rather than broken.
    void Restore(int) override {
        if (!record_.FitsUndo(*mesh_)) return;
        record_.Undo(*mesh_);
        changed_();
    }
    void Redo() override {
        if (!record_.FitsRedo(*mesh_)) return;
        record_.Redo(*mesh_);
        changed_();
    }
    int Size() override { return int(std::min<size_t>(record_.Bytes(), INT_MAX)); }
    std::string Description() override { return "Mesh"; }

  private:
    MNMesh* mesh_;
    poly::EditRecord record_;
    std::function<void()> changed_;
};

// The key of the kernel record of the object or modifier whose snapshot key is `key`.
inline const void* KernelEditKey(const void* key) {
    return static_cast<const char*>(key) + 2;
}

// Runs `op`, which changes `mesh` through kernel operations only (host/poly/poly_ops.h), with
// its undo record when the undo system is holding: every kernel session it finishes is
// recorded, in the newest record of the innermost hold when that is this mesh's kernel record
// (so a run of operations makes one record), else in a new one. Nothing is recorded when a
// snapshot under `key` is in the innermost hold already (it covers the change); a mesh the
// kernel record cannot start from gets a snapshot. When `op` throws, the sessions it finished
// are undone and the error propagates.
template <class Op>
auto WithKernelRecord(const void* key, MNMesh& mesh, std::function<void()> changed, Op&& op)
    -> decltype(op()) {
    undo::UndoSystem& hold = undo::TheUndo();
    if (!hold.Holding() || hold.HeldInThisHold(key)) return op();
    if (!poly::EditRecord::CanStartOn(mesh))
        return WithSnapshot(key, mesh, std::move(changed), std::forward<Op>(op));
    const void* recordKey = KernelEditKey(key);
    auto* record = static_cast<KernelEditRestore*>(hold.LastRecordIfKeyed(recordKey));
    std::unique_ptr<KernelEditRestore> fresh;
    if (!record) {
        fresh = std::make_unique<KernelEditRestore>(&mesh, std::move(changed));
        record = fresh.get();
    }
    const size_t before = record->record().StepCount();
    [[maybe_unused]] const int counts[3] = {mesh.numv, mesh.nume, mesh.numf};
    auto keep = [&] {
#ifdef TARVEX_CHECKED
        // Every kernel operation edits through its sessions; one that did not would leave a
        // change no record covers.
        if (!record->record().CountsMatch(mesh, before, counts))
            throw std::logic_error("kernel operation changed the mesh outside its sessions");
#endif
        if (fresh && !fresh->record().Empty()) hold.PutKeyed(recordKey, std::move(fresh));
    };
    try {
        poly::RecordingScope scope(mesh, record->record());
        if constexpr (std::is_void_v<decltype(op())>) {
            op();
            keep();
        } else {
            auto result = op();
            keep();
            return result;
        }
    } catch (...) {
        record->record().DropSince(mesh, before);
        throw;
    }
}

}  // namespace tarvex::host::detail
