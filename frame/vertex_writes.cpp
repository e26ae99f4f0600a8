#include "frame/vertex_writes.h"

#include <vector>

#include "frame/commit_undo.h"
#include "platform/poly_mesh.h"

namespace tarvex {

// ---- guards -----------------------------------------------------------------------------

EditModeScope::EditModeScope(int mode) : ip_(GetCOREInterface()) {
    if (!ip_) return;
    saved_ = ip_->GetEditMode();
    ip_->SetEditMode(mode);
}

EditModeScope::~EditModeScope() {
    if (ip_) ip_->SetEditMode(saved_);
}

UndoSuspension::~UndoSuspension() {
    Resume();
}

void UndoSuspension::Suspend() {
    if (suspended_) return;
    theHold.Suspend();
    suspended_ = true;
}

void UndoSuspension::Resume() {
    if (!suspended_) return;
    suspended_ = false;
    theHold.Resume();
}

// ---- write-back -------------------------------------------------------------------------

void WriteThroughModifier(EPolyMod& mod, std::span<const VertexTarget> targets,
                          bool setOperationFirst) {
    EditModeScope editMode(kVertexEditMode);
    if (setOperationFirst) mod.EpModSetOperation(0);
    const MNMesh* mesh = mod.EpModGetOutputMesh(nullptr);
    BitArray single(mesh ? mesh->numv : 0);
    // Only the first and the last write of a longer run are recorded; the total is what is
    // really written, so recording is resumed before the last write even when some vertices
    // of the tool's set got no target.
    const int total = static_cast<int>(targets.size());
    UndoSuspension suspension;
    int count = 0;
    for (const VertexTarget& t : targets) {
        ++count;
        if (count == 2 && total > 2)
            suspension.Suspend();
        else if (count == total && total > 2)
            suspension.Resume();
        if (t.vertex >= single.GetSize()) single.SetSize(t.vertex + 1, 1);
        single.Set(t.vertex);
        mod.EpSetVertexPositions(single, t.position, nullptr);
        single.Clear(t.vertex);
    }
    suspension.Resume();
    mod.EpModCommit(0);
}

void WriteIntoEditablePoly(const TargetMesh& target, std::span<const VertexTarget> targets) {
    // An edit of most of the mesh keeps every position (12 bytes a vertex), a smaller one
    // the moved vertices alone (28 bytes each, with the redo side).
    if (theHold.Holding() && targets.size() * 2 > size_t(target.mesh->numv)) {
        HoldVertexPositions(target.node);
    } else if (theHold.Holding()) {
        std::vector<int> moved;
        moved.reserve(targets.size());
        for (const VertexTarget& t : targets) moved.push_back(t.vertex);
        HoldVertexPositions(target.node, moved);
    }
    MNMesh& mesh = *target.mesh;
    for (const VertexTarget& t : targets)
        if (t.vertex >= 0 && t.vertex < mesh.numv) mesh.P(t.vertex) = t.position;
    target.poly->LocalDataChanged(PART_GEOM);
    target.poly->RefreshScreen();
}

void WriteVertexTargets(const TargetMesh& target, std::span<const VertexTarget> targets) {
    if (target.mod)
        WriteThroughModifier(*target.mod, targets, false);
    else
        WriteIntoEditablePoly(target, targets);
}

}  // namespace tarvex
