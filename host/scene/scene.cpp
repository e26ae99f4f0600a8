// Scene nodes, derived objects and the scene itself.
#include "host/scene/scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "host/undo/undo.h"
#include "platform/script_engine.h"
#include "platform/script_value.h"

namespace tarvex::host {

namespace {

// The first Edit Poly modifier from the top of a derived object, or null when its stack has
// none (then the mesh comes from below it).
EditPolyModifier* TopEditPoly(DerivedObject& derived) {
    for (int i = 0; i < derived.NumModifiers(); ++i)
        if (auto* ep = dynamic_cast<EditPolyModifier*>(derived.GetModifier(i))) return ep;
    return nullptr;
}

// Derived objects without an Edit Poly modifier pass their input through; skipping them in a
// loop keeps deep wrappings off the call stack. The walk ends: a derived object is made around
// an object that already exists and never changes what it wraps, so no chain returns to itself.
Object* SkipPassThrough(Object* obj) {
    while (auto* derived = dynamic_cast<DerivedObject*>(obj)) {
        if (TopEditPoly(*derived)) return obj;
        obj = derived->GetObjRef();
    }
    return obj;
}

}  // namespace

const MNMesh* PolyMeshOf(Object* obj, MNMesh& scratch) {
    obj = SkipPassThrough(obj);
    if (auto* poly = dynamic_cast<PolyObject*>(obj)) return &poly->mesh();
    if (auto* prim = dynamic_cast<ParametricObject*>(obj)) {
        scratch = prim->BuildMesh();
        return &scratch;
    }
    if (auto* derived = dynamic_cast<DerivedObject*>(obj)) return &TopEditPoly(*derived)->output();
    return nullptr;
}

std::uint64_t PolyMeshRevisionOf(Object* obj) {
    // An Editable Poly first, known by its class id (PolyObject alone has it): a cast would
    // compare the type names of its bases, on every ray a tool casts. The walk leaves such an
    // object as it is, so the answer is the same.
    if (obj && obj->ClassID() == EPOLYOBJ_CLASS_ID)
        return static_cast<PolyObject*>(obj)->mesh().Revision();
    obj = SkipPassThrough(obj);
    if (auto* poly = dynamic_cast<PolyObject*>(obj)) return poly->mesh().Revision();
    if (auto* prim = dynamic_cast<ParametricObject*>(obj)) return prim->Revision();
    if (auto* derived = dynamic_cast<DerivedObject*>(obj))
        return TopEditPoly(*derived)->output().Revision();
    return 0;
}

// ---- DerivedObject ------------------------------------------------------------------------

DerivedObject::DerivedObject(Object* base) : base_(base) {}

Modifier* DerivedObject::GetModifier(int index) {
    if (index < 0 || index >= NumModifiers()) return nullptr;
    return mods_[static_cast<size_t>(index)].mod.get();
}

ModContext* DerivedObject::GetModContext(int index) {
    if (index < 0 || index >= NumModifiers()) return nullptr;
    return mods_[static_cast<size_t>(index)].context.get();
}

void DerivedObject::AddModifier(std::unique_ptr<Modifier> mod, std::unique_ptr<ModContext> mc,
                                int before) {
    if (!mod) return;
    before = std::clamp(before, 0, NumModifiers());
    if (!mc) mc = std::make_unique<ModContext>();
    if (auto* ep = dynamic_cast<EditPolyModifier*>(mod.get())) {
        MNMesh scratch;
        if (const MNMesh* input = MeshBelow(before, scratch)) ep->SetInput(*input);
        ep->owner = owner;
    }
    mods_.insert(mods_.begin() + before, Applied{std::move(mod), std::move(mc)});
}

std::unique_ptr<Modifier> DerivedObject::RemoveModifier(Modifier* mod) {
    for (auto it = mods_.begin(); it != mods_.end(); ++it) {
        if (it->mod.get() != mod) continue;
        std::unique_ptr<Modifier> out = std::move(it->mod);
        mods_.erase(it);
        if (auto* ep = dynamic_cast<EditPolyModifier*>(out.get())) ep->owner = nullptr;
        return out;
    }
    return nullptr;
}

const MNMesh* DerivedObject::MeshBelow(int index, MNMesh& scratch) {
    // An Edit Poly modifier's output replaces everything below it; other modifiers pass
    // their input through.
    for (int i = std::max(index, 0); i < NumModifiers(); ++i)
        if (auto* ep = dynamic_cast<EditPolyModifier*>(GetModifier(i))) return &ep->output();
    return PolyMeshOf(base_, scratch);
}

std::uint64_t DerivedObject::TopMeshRevision() {
    for (int i = 0; i < NumModifiers(); ++i)
        if (auto* ep = dynamic_cast<EditPolyModifier*>(GetModifier(i)))
            return ep->output().Revision();
    return PolyMeshRevisionOf(base_);
}

void DerivedObject::SetOwner(INode* node) {
    owner = node;
    for (Applied& a : mods_)
        if (auto* ep = dynamic_cast<EditPolyModifier*>(a.mod.get())) ep->owner = node;
    if (auto* poly = dynamic_cast<PolyObject*>(base_)) poly->owner = node;
    if (auto* derived = dynamic_cast<DerivedObject*>(base_)) derived->SetOwner(node);
}

// ---- SceneNode ----------------------------------------------------------------------------

void MeshEditor::RecordLocalDataChanged(MNMesh& mesh, DWORD parts) {
    signals.Record(parts);
    if (parts & PART_GEOM) {
        ++geometrySerial;
        mesh.BumpRevision();
    }
    MarkForRedraw(owner);
}

void MeshEditor::RecordGeometryChanged(MNMesh& mesh) {
    ++geometrySerial;
    mesh.BumpRevision();
    MarkForRedraw(owner);
}

int MeshEditor::SyncedLevel(const MNMesh& mesh) {
    if (MeshLevelOfEPolyLevel(level_) != mesh.selLevel)
        level_ = EPolyLevelOfMeshLevel(mesh.selLevel);
    return level_;
}

namespace {

// A change of an editor's sub-object level made while the undo system was holding: tools set
// the level their host operation works on (or leave the one they chose), and undo puts the
// level back with the selections.
class LevelRestore : public RestoreObj {
  public:
    LevelRestore(std::function<void(int)> apply, int before, int after)
        : apply_(std::move(apply)), before_(before), after_(after) {}
    void Restore(int) override { apply_(before_); }
    void Redo() override { apply_(after_); }
    std::string Description() override { return "Sub-object Level"; }

  private:
    std::function<void(int)> apply_;
    int before_, after_;
};

}  // namespace

void MeshEditor::SetLevel(MNMesh& mesh, int level) {
    const int before = SyncedLevel(mesh);
    const int after = std::clamp(level, EP_SL_OBJECT, EP_SL_ELEMENT);
    if (after != before && undo::TheUndo().Holding())
        undo::TheUndo().Put(std::make_unique<LevelRestore>(
            [this, &mesh](int l) { ApplyLevel(mesh, l); }, before, after));
    ApplyLevel(mesh, after);
}

void MeshEditor::ApplyLevel(MNMesh& mesh, int level) {
    level_ = level;
    mesh.selLevel = MeshLevelOfEPolyLevel(level_);
    MarkForRedraw(owner);
}

SceneNode::SceneNode(Scene& scene, std::string nodeName, Object* obj) : scene_(scene) {
    name = std::move(nodeName);
    AttachObject(obj);
}

namespace {

// A node's object reference replaced by a modifier stack around it (see SetObjectRef): undo
// puts the old reference and the old modifier panel back.
class StackWrapRestore : public RestoreObj {
  public:
    StackWrapRestore(SceneNode* node, Object* before, Animatable* panelBefore)
        : node_(node), before_(before), panelBefore_(panelBefore) {}
    void Restore(int isUndo) override {
        if (isUndo) {
            after_ = node_->object;
            panelAfter_ = node_->scene().modPanelCurrent;
        }
        Apply(before_, panelBefore_);
    }
    void Redo() override { Apply(after_, panelAfter_); }
    std::string Description() override { return "Add Modifier"; }

  private:
    void Apply(Object* obj, Animatable* panel) {
        node_->AttachObject(obj);
        node_->scene().modPanelCurrent = panel;
        NeedsRedrawSet();
    }
    SceneNode* node_;
    Object* before_;
    Object* after_ = nullptr;
    Animatable* panelBefore_;
    Animatable* panelAfter_ = nullptr;
};

}  // namespace

void SceneNode::SetObjectRef(Object* obj) {
    // A plug-in wrapping the node's object in a new modifier stack: recorded for undo, and
    // the modifier panel of the selected node shows the new top of the stack, as it does when
    // a modifier is added through the panel.
    auto* wrap = dynamic_cast<DerivedObject*>(obj);
    const bool wraps = wrap && object && wrap != object && wrap->GetObjRef() == object;
    if (wraps && undo::TheUndo().Holding())
        undo::TheUndo().Put(
            std::make_unique<StackWrapRestore>(this, object, scene_.modPanelCurrent));
    AttachObject(obj);
    if (wraps && wrap->NumModifiers() > 0 && scene_.selection.size() == 1 &&
        scene_.selection.front() == this)
        scene_.modPanelCurrent = wrap->GetModifier(0);
}

void SceneNode::AttachObject(Object* obj) {
    object = obj;
    if (auto* poly = dynamic_cast<PolyObject*>(obj)) poly->owner = this;
    if (auto* derived = dynamic_cast<DerivedObject*>(obj)) derived->SetOwner(this);
    redrawPending = true;
}

void MarkForRedraw(INode* owner) {
    if (auto* node = dynamic_cast<SceneNode*>(owner)) node->redrawPending = true;
    NeedsRedrawSet();
}

Matrix3 SceneNode::GetObjectTM(TimeValue) {
    // The transform is made of the position, rotation and scale alone: the last one made on
    // this thread is kept with their bytes, so that a tool asking for a node's transform on
    // every mouse move builds it once. The same bytes give the same matrix, signed zeros
    // included.
    thread_local struct {
        Point3 pos, scale;
        Quat rotation;
        Matrix3 tm;
        bool valid = false;
    } last;
    if (!last.valid || std::memcmp(&last.pos, &pos, sizeof pos) != 0 ||
        std::memcmp(&last.scale, &scale, sizeof scale) != 0 ||
        std::memcmp(&last.rotation, &rotation, sizeof rotation) != 0) {
        last.pos = pos;
        last.scale = scale;
        last.rotation = rotation;
        last.tm = ScaleMatrix(scale) * rotation.MakeMatrix() * TransMatrix(pos);
        last.valid = true;
    }
    return last.tm;
}

Matrix3 SceneNode::GetNodeTM(TimeValue t) {
    return GetObjectTM(t);
}

ObjectState SceneNode::EvalWorldState(TimeValue) {
    return ObjectState{object};
}

const MNMesh* SceneNode::TopMesh(MNMesh& scratch) {
    return PolyMeshOf(object, scratch);
}

bool SceneNode::EvalTriMesh(TimeValue, Mesh& out) {
    MNMesh scratch;
    const MNMesh* mesh = TopMesh(scratch);
    if (!mesh) return false;
    mesh->OutToTri(out);
    return true;
}

std::uint64_t SceneNode::EvalRevision(TimeValue) {
    return PolyMeshRevisionOf(object);
}

PolyObject* SceneNode::BasePoly() {
    return dynamic_cast<PolyObject*>(Get_Object_Or_XRef_BaseObject(object));
}

DerivedObject* SceneNode::Derived(bool create) {
    if (auto* derived = dynamic_cast<DerivedObject*>(object)) return derived;
    if (!create || !object) return nullptr;
    auto* derived = scene_.Adopt(std::make_unique<DerivedObject>(object));
    AttachObject(derived);
    return derived;
}

// ---- Scene --------------------------------------------------------------------------------

Scene::Scene() = default;
Scene::~Scene() = default;

SceneNode* Scene::CreateNode(std::string name, std::unique_ptr<Object> obj) {
    Object* raw = obj ? Adopt(std::move(obj)) : nullptr;
    nodes_.push_back(std::make_unique<SceneNode>(*this, std::move(name), raw));
    return nodes_.back().get();
}

Modifier* Scene::AddModifier(SceneNode* node, std::unique_ptr<Modifier> mod) {
    if (!node || !mod) return nullptr;
    DerivedObject* derived = node->Derived(true);
    if (!derived) return nullptr;
    Modifier* raw = mod.get();
    derived->AddModifier(std::move(mod), std::make_unique<ModContext>(), 0);
    return raw;
}

void Scene::DeleteNode(SceneNode* node) {
    if (!node || node->deleted) return;
    node->deleted = true;
    std::erase(selection, node);
    if (modPanelCurrent && NodeOf(modPanelCurrent) == nullptr) modPanelCurrent = nullptr;
}

SceneNode* Scene::FindNode(const std::string& name) {
    for (auto& node : nodes_)
        if (!node->deleted && NamesEqual(node->name, name)) return node.get();
    return nullptr;
}

std::vector<SceneNode*> Scene::Nodes() {
    std::vector<SceneNode*> live;
    for (auto& node : nodes_)
        if (!node->deleted) live.push_back(node.get());
    return live;
}

std::string Scene::UniqueName(const std::string& base) {
    for (int k = 1;; ++k) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", k);
        std::string candidate = base + digits;
        if (!FindNode(candidate)) return candidate;
    }
}

namespace {
bool StackHolds(Object* obj, const Animatable* thing) {
    // Walks down the nested derived objects one level at a time (no recursion: a stack can
    // be wrapped any number of times).
    while (obj) {
        if (obj == thing) return true;
        auto* derived = dynamic_cast<DerivedObject*>(obj);
        if (!derived) return false;
        for (int i = 0; i < derived->NumModifiers(); ++i)
            if (derived->GetModifier(i) == thing) return true;
        obj = derived->GetObjRef();
    }
    return false;
}
}  // namespace

SceneNode* Scene::NodeOf(const Animatable* thing) {
    if (!thing) return nullptr;
    for (auto& node : nodes_) {
        if (node->deleted) continue;
        if (node.get() == thing || StackHolds(node->object, thing)) return node.get();
    }
    return nullptr;
}

void Scene::Reset() {
    selection.clear();
    modPanelCurrent = nullptr;
    editMode = 0;
    nodes_.clear();
    // Newest first: modifiers and derived objects go before the objects under them.
    while (!owned_.empty()) owned_.pop_back();
}

Scene& TheScene() {
    static Scene scene;
    return scene;
}

}  // namespace tarvex::host
