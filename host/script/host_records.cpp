#include "host/script/host_records.h"

#include <algorithm>

#include "platform/mesh_levels.h"
#include "platform/script_engine.h"

#include "host/script/host_values.h"

namespace tarvex::host {

NodeState NodeState::Of(const SceneNode& node) {
    NodeState s;
    s.name = node.name;
    s.pos = node.pos;
    s.rotation = node.rotation;
    s.scale = node.scale;
    s.hidden = node.hidden;
    s.deleted = node.deleted;
    s.object = node.object;
    return s;
}

void NodeState::ApplyTo(SceneNode& node) const {
    node.name = name;
    node.pos = pos;
    node.rotation = rotation;
    node.scale = scale;
    node.hidden = hidden;
    if (node.object != object) node.AttachObject(object);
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
    if (created) before_.deleted = true;
}

void NodeStateRecord::Restore(int isUndo) {
    if (isUndo) after_ = NodeState::Of(*node_);
    before_.ApplyTo(*node_);
}

void NodeStateRecord::Redo() { after_.ApplyTo(*node_); }

AddModifierRecord::~AddModifierRecord() {
    if (removed_) TheScene().Adopt(std::move(removed_));
}

void AddModifierRecord::Restore(int) {
    if (!removed_) removed_ = derived_->RemoveModifier(mod_);
    if (TheScene().modPanelCurrent == mod_) TheScene().modPanelCurrent = nullptr;
    NeedsRedrawSet();
}

void AddModifierRecord::Redo() {
    if (removed_) derived_->AddModifier(std::move(removed_), std::make_unique<ModContext>(), 0);
    NeedsRedrawSet();
}

void PrimitiveParamsRecord::Restore(int isUndo) {
    if (isUndo) after_ = prim_->params();
    prim_->params() = before_;
    prim_->NotifyGeometryChanged();
    NeedsRedrawSet();
}

void PrimitiveParamsRecord::Redo() {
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
    for (SceneNode* node : state.selection)
        if (!node->deleted) scene.selection.push_back(node);
    scene.modPanelCurrent = state.modPanelCurrent;
    NeedsRedrawSet();
}

void SceneSelectionRecord::Restore(int isUndo) {
    if (isUndo) after_ = Capture();
    Apply(before_);
}

void SceneSelectionRecord::Redo() { Apply(after_); }

namespace {

bool ElementFlag(const MNMesh& mesh, int level, int i, DWORD flag) {
    if (level == 1) return mesh.v[size_t(i)].GetFlag(flag);
    if (level == 2) return mesh.e[size_t(i)].GetFlag(flag);
    return mesh.f[size_t(i)].GetFlag(flag);
}

void SetElementFlag(MNMesh& mesh, int level, int i, DWORD flag, bool on) {
    if (level == 1) mesh.v[size_t(i)].SetFlag(flag, on);
    else if (level == 2) mesh.e[size_t(i)].SetFlag(flag, on);
    else mesh.f[size_t(i)].SetFlag(flag, on);
}

}  // namespace

MeshFlagRecord::MeshFlagRecord(PolyObject* poly, int level, DWORD flag)
    : poly_(poly), level_(level), flag_(flag), before_(Read()) {}

BitArray MeshFlagRecord::Read() const {
    const MNMesh& mesh = poly_->mesh();
    const int n = LevelCount(mesh, level_);
    BitArray bits(n);
    for (int i = 0; i < n; ++i)
        if (ElementFlag(mesh, level_, i, flag_)) bits.Set(i);
    return bits;
}

void MeshFlagRecord::Write(const BitArray& bits) {
    MNMesh& mesh = poly_->mesh();
    // Elements that appeared after the record was made keep their flag.
    const int n = std::min(LevelCount(mesh, level_), bits.GetSize());
    for (int i = 0; i < n; ++i) SetElementFlag(mesh, level_, i, flag_, bits[i]);
    poly_->LocalDataChanged(flag_ == MN_SEL ? PART_SELECT : PART_DISPLAY);
}

void MeshFlagRecord::Restore(int isUndo) {
    if (isUndo) after_ = Read();
    Write(before_);
}

void MeshFlagRecord::Redo() { Write(after_); }

}  // namespace tarvex::host
