/*
 * Takes a copy of scene state before a script edit and swaps it with the edited state on undo and
 * redo. A record's Redo writes what an earlier Restore with a nonzero isUndo captured, so that
 * Restore has to come first. Two records work differently: the modifier record passes ownership of
 * one modifier between the stack and itself, and the flag record holds the indices that flipped
 * with their old values. SetMeshFlags both makes a flag edit and builds its record, while the
 * other edits are made by the callers.
 */
#include "host/script/host_records.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "host/script/host_values.h"
#include "platform/mesh_levels.h"
#include "platform/script_engine.h"

namespace tarvex::host {

NodeState NodeState::Of(const SceneNode& node) {
    NodeState s;
    static_cast<NodeFields&>(s) = node;
    return s;
}

void NodeState::ApplyTo(SceneNode& node) const {
    // The plain fields at once; the object reference and the deleted flag need the scene's
    // bookkeeping below.
    Object* const current = node.object;
    // The bulk assignment also overwrites object and deleted. Putting both back lets the
    // comparisons below see the node as it really is.
    const bool wasDeleted = node.deleted;
    static_cast<NodeFields&>(node) = *this;
    node.object = current;
    node.deleted = wasDeleted;
    if (node.object != object) node.AttachObject(object);
    // Converting a node clears the old Editable Poly's owner, so the back pointer is set again
    // whenever a state brings that object back.
    if (auto* poly = dynamic_cast<PolyObject*>(Get_Object_Or_XRef_BaseObject(object)))
        poly->owner = &node;
    if (deleted && !node.deleted) {
        TheScene().DeleteNode(&node);
    } else if (!deleted && node.deleted) {
        node.deleted = false;
    }
    NeedsRedrawSet();
}

NodeStateRecord::NodeStateRecord(SceneNode* node, bool created)
    : node_(node), before_(NodeState::Of(*node)) {
    // The node already exists when it is captured, so its flag is forced on; undo then takes the
    // DeleteNode branch of ApplyTo, and redo clears the flag again.
    if (created) before_.deleted = true;
}

void NodeStateRecord::Restore(int isUndo) {
    if (isUndo) after_ = NodeState::Of(*node_);
    before_.ApplyTo(*node_);
}

void NodeStateRecord::Redo() {
    after_.ApplyTo(*node_);
}

AddModifierRecord::~AddModifierRecord() {
    if (removed_) TheScene().Adopt(std::move(removed_));
}

void AddModifierRecord::Restore(int) {
    // Ownership moves from the stack to the record. If the record already holds the modifier, a
    // second Restore leaves the stack alone.
    if (!removed_) removed_ = derived_->RemoveModifier(mod_);
    if (TheScene().modPanelCurrent == mod_) TheScene().modPanelCurrent = nullptr;
    NeedsRedrawSet();
}

void AddModifierRecord::Redo() {
    // Moving the pointer out empties removed_, so the next Restore takes the modifier off again.
    // Index 0 is the top of the stack.
    if (removed_) derived_->AddModifier(std::move(removed_), std::make_unique<ModContext>(), 0);
    NeedsRedrawSet();
}

void ParametricParamsRecord::Restore(int isUndo) {
    if (isUndo) after_ = prim_->params();
    prim_->params() = before_;
    prim_->NotifyGeometryChanged();
    NeedsRedrawSet();
}

void ParametricParamsRecord::Redo() {
    prim_->params() = after_;
    prim_->NotifyGeometryChanged();
    NeedsRedrawSet();
}

SceneSelectionRecord::SceneSelectionRecord() : before_(Capture()) {}

SceneSelectionRecord::State SceneSelectionRecord::Capture() {
    Scene& scene = TheScene();
    return State{scene.selection, scene.modPanelCurrent};
}

void SceneSelectionRecord::Apply(const State& state) {
    Scene& scene = TheScene();
    scene.selection.clear();
    // Nodes deleted since the capture are left out, so nodes must be revived before the selection
    // that lists them is applied.
    for (SceneNode* node : state.selection)
        if (!node->deleted) scene.selection.push_back(node);
    scene.modPanelCurrent = state.modPanelCurrent;
    NeedsRedrawSet();
}

void SceneSelectionRecord::Restore(int isUndo) {
    if (isUndo) after_ = Capture();
    Apply(before_);
}

void SceneSelectionRecord::Redo() {
    Apply(after_);
}

namespace {

bool ElementFlag(const MNMesh& mesh, int level, int i, DWORD flag) {
    if (level == 1) return mesh.v[size_t(i)].GetFlag(flag);
    if (level == 2) return mesh.e[size_t(i)].GetFlag(flag);
    return mesh.f[size_t(i)].GetFlag(flag);
}

// The selected flag goes through the mesh, which keeps its selection sets in step.
void SetElementFlag(MNMesh& mesh, int level, int i, DWORD flag, bool on) {
    if (flag == MN_SEL)
        mesh.SetSelected(level, i, on);
    else if (level == 1)
        mesh.v[size_t(i)].SetFlag(flag, on);
    else if (level == 2)
        mesh.e[size_t(i)].SetFlag(flag, on);
    else
        mesh.f[size_t(i)].SetFlag(flag, on);
}

}  // namespace

void MeshFlagRecord::Write(bool edited) {
    MNMesh& mesh = poly_->mesh();
    const int n = LevelCount(mesh, level_);
    // was != edited yields the old value for undo and its opposite for redo: with was true, redo
    // writes true != true, which clears the flag.
    for (size_t k = 0; k < changed_.size(); ++k)
        if (changed_[k] < n) SetElementFlag(mesh, level_, changed_[k], flag_, was_[k] != edited);
    poly_->LocalDataChanged(flag_ == MN_SEL ? PART_SELECT : PART_DISPLAY);
}

void MeshFlagRecord::Restore(int) {
    Write(false);
}

void MeshFlagRecord::Redo() {
    Write(true);
}

void SetMeshFlags(PolyObject* poly, int level, DWORD flag, const BitArray& set) {
    MNMesh& mesh = poly->mesh();
    std::unique_ptr<MeshFlagRecord> record;
    if (theHold.Holding()) record = std::make_unique<MeshFlagRecord>(poly, level, flag);
    if (flag == MN_SEL) {
        // The mesh finds the flags that change from its selection set, without a pass over
        // the elements.
        std::vector<int> flipped;
        // Each flipped element now equals its bit in the set, so its old value was the opposite:
        // an element whose bit is set is recorded as having been clear.
        mesh.ChangeSelection(level, set, record ? &flipped : nullptr);
        if (record)
            for (int i : flipped) record->Add(i, !set[i]);
    } else {
        const int n = LevelCount(mesh, level);
        for (int i = 0; i < n; ++i) {
            const bool was = ElementFlag(mesh, level, i, flag);
            if (was == set[i]) continue;
            if (record) record->Add(i, was);
            SetElementFlag(mesh, level, i, flag, !was);
        }
    }
    if (record) theHold.Put(std::move(record));
    poly->LocalDataChanged(flag == MN_SEL ? PART_SELECT : PART_DISPLAY);
}

}  // namespace tarvex::host
