// Notes about library tools that are set up so that they find nothing to work on: a tool
// called on a node other than the one being edited (its host operations go to `$` and the
// modifier panel, not to the node passed), or called at object level where it then changes
// nothing. The note is one line on the warning channel (standard error in tarvex); with
// `tarvex run --strict` it is a script error instead. No tool's result changes.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "host/script/host_values.h"
#include "host/settings.h"
#include "platform/script_engine.h"

namespace tarvex::host {
namespace {

constexpr unsigned kEditsMesh = kEditsSelection | kEditsGeometry | kEditsTopology;

// What the call works on, as far as the notes need it; both pointers null when the arguments
// do not name a live target (the tool then raises its own error).
struct ToolTarget {
    SceneNode* node = nullptr;  // the node argument on the Editable Poly path
    EPoly* poly = nullptr;
    EPolyMod* mod = nullptr;
    Modifier* modifier = nullptr;
};

// Tools that work on the selection of the current level: no element, element set or level of
// their own among the arguments, and not one of the calls of a drag (which may rightly change
// nothing: a collect step, a zero move).
bool WorksOnCurrentSelection(const FunctionSignature& s) {
    if (s.effects & kDragProtocol) return false;
    for (const ArgSignature& a : s.args) {
        switch (a.role) {
            case ArgRole::VertexNumber:
            case ArgRole::EdgeNumber:
            case ArgRole::FaceNumber:
            case ArgRole::FaceIndex:
            case ArgRole::VertexSet:
            case ArgRole::EdgeSet:
            case ArgRole::FaceSet:
            case ArgRole::LevelSet:
            case ArgRole::MapVertexSet:
            case ArgRole::Level:
                return false;
            default:
                break;
        }
    }
    return true;
}

bool SwitchIsOn(const Value& v) {
    // As the tools read it: an integer, a float truncated, true.
    return (v.IsInteger() && v.AsInteger() != 0) || (v.IsFloat() && std::fabs(v.AsFloat()) >= 1) ||
           v.IsTrue();
}

ToolTarget TargetOf(const FunctionSignature& s, std::span<const Value> args) {
    ToolTarget t;
    const int nodePos = s.NodePosition(), useModPos = s.UseModifierPosition();
    const int modPos = s.ModifierPosition();
    auto at = [&](int i) -> const Value* {
        return i >= 0 && size_t(i) < args.size() ? &args[size_t(i)] : nullptr;
    };
    const Value* useMod = at(useModPos);
    if (useMod && SwitchIsOn(*useMod)) {
        const Value* m = at(modPos);
        ScriptObject* obj = m ? m->AsObject() : nullptr;
        if (!obj || obj->IsDeleted() || !obj->AsModifier()) return t;
        t.modifier = obj->AsModifier();
        t.mod = dynamic_cast<EPolyMod*>(t.modifier->GetInterface(EPOLY_MOD_INTERFACE));
        return t;
    }
    const Value* n = at(nodePos);
    ScriptObject* obj = n ? n->AsObject() : nullptr;
    if (!obj || obj->IsDeleted() || !obj->AsNode()) return t;
    t.node = AsSceneNode(obj->AsNode());
    Object* base = t.node ? Get_Object_Or_XRef_BaseObject(t.node->object) : nullptr;
    t.poly = base ? dynamic_cast<EPoly*>(base->GetInterface(EPOLY_INTERFACE)) : nullptr;
    return t;
}

MNMesh* MeshOf(const ToolTarget& t) {
    if (t.mod) return t.mod->EpModGetOutputMesh(nullptr);
    return t.poly ? t.poly->GetMeshPtr() : nullptr;
}

int LevelOf(const ToolTarget& t) {
    if (t.mod) return t.mod->GetEPolySelLevel();
    return t.poly ? t.poly->GetEPolySelLevel() : -1;
}

// Everything a tool may change on a mesh, folded into one number: counts, the geometry
// revision, the level and the selected flags. Costs one pass over the elements; taken only at
// object level.
std::uint64_t MeshFingerprint(const MNMesh& mesh) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
    mix(std::uint64_t(mesh.numv));
    mix(std::uint64_t(mesh.nume));
    mix(std::uint64_t(mesh.numf));
    mix(mesh.Revision());
    mix(std::uint64_t(mesh.selLevel));
    for (int i = 0; i < mesh.numv; ++i)
        if (mesh.v[size_t(i)].GetFlag(MN_SEL)) mix(std::uint64_t(i) << 2 | 1);
    for (int i = 0; i < mesh.nume; ++i)
        if (mesh.e[size_t(i)].GetFlag(MN_SEL)) mix(std::uint64_t(i) << 2 | 2);
    for (int i = 0; i < mesh.numf; ++i)
        if (mesh.f[size_t(i)].GetFlag(MN_SEL)) mix(std::uint64_t(i) << 2 | 3);
    return h;
}

std::string SelectedNodesText() {
    const auto& sel = TheScene().selection;
    if (sel.empty()) return "no node is selected";
    if (sel.size() == 1) return "the selected node is " + sel.front()->name;
    return fmt::format("{} nodes are selected", sel.size());
}

// Why the target is not the one being edited, or empty when it is. The edited node is the one
// selected node (tools run host operations on `$`); the edited modifier is the one the
// modifier panel shows.
std::string NotEditedReason(const FunctionSignature& s, const ToolTarget& t) {
    const auto& sel = TheScene().selection;
    if (t.node) {
        if (sel.size() == 1 && sel.front() == t.node) return {};
        return fmt::format("{}: {} is not the node being edited ({}); select it first", s.name,
                           t.node->name, SelectedNodesText());
    }
    if (t.modifier) {
        Animatable* shown = TheScene().modPanelCurrent;
        SceneNode* owner = NodeOfModifier(t.modifier);
        const bool edited = shown == t.modifier && sel.size() == 1 && sel.front() == owner;
        if (edited) return {};
        return fmt::format(
            "{}: the modifier passed is not the one shown in the modifier panel; select its "
            "node and show it with modPanel.setCurrentObject first",
            s.name);
    }
    return {};
}

std::string ObjectLevelReason(const FunctionSignature& s, const ToolTarget& t) {
    const SceneNode* owner = t.modifier ? NodeOfModifier(t.modifier) : nullptr;
    const std::string what = t.node  ? t.node->name
                             : owner ? "the modifier on " + owner->name
                                     : std::string("the modifier");
    return fmt::format(
        "{}: {} is at object level (subobjectLevel 0) and the call changed nothing; set "
        "subobjectLevel to the level of the elements to work on first",
        s.name, what);
}

// A note on the warning channel, placed as an error would be ("FILE:LINE:COL: note: ..."), or
// the script error of a strict run.
void Note(const ScriptSourcePos& where, const std::string& text) {
    if (Settings().strict) ThrowRuntimeError(text);
    ScriptError placed(ScriptErrorKind::Runtime, "note: " + text);
    placed.SetPositionIfUnset(where);
    ListenerWarn(placed.Describe() + "\n");
}

}  // namespace

Value CheckToolTarget(const FunctionSignature& signature, std::span<const Value> args,
                      const ScriptSourcePos& where, const std::function<Value()>& call) {
    if (signature.paths == 0 || (signature.effects & kEditsMesh) == 0) return call();
    const ToolTarget target = TargetOf(signature, args);
    if (!target.poly && !target.mod) return call();
    if (std::string reason = NotEditedReason(signature, target); !reason.empty())
        Note(where, reason);
    const bool checkLevel = WorksOnCurrentSelection(signature) && LevelOf(target) == 0;
    const MNMesh* before = checkLevel ? MeshOf(target) : nullptr;
    if (!before) return call();
    const std::uint64_t fingerprint = MeshFingerprint(*before);
    Value result = call();
    // The call may have deleted the node or swapped its object; look the mesh up again.
    const ToolTarget after = TargetOf(signature, args);
    const MNMesh* mesh = MeshOf(after);
    if (mesh && LevelOf(after) == 0 && MeshFingerprint(*mesh) == fingerprint)
        Note(where, ObjectLevelReason(signature, after));
    return result;
}

}  // namespace tarvex::host
