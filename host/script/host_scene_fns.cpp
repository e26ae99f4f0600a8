// Scene functions of the script surface: parametric objects, conversion to Editable Poly, the node
// selection, node transforms, modifiers and the modifier panel, `subobjectLevel`.
#include <fmt/format.h>

#include <cmath>

#include "host/script/host_records.h"
#include "host/script/host_values.h"
#include "host/script/interp.h"
#include "platform/name_suggestions.h"
#include "platform/script_engine.h"

namespace tarvex::host {

// ---- Stack helpers ----------------------------------------------------------------------

Animatable* TopOfStack(SceneNode* node) {
    // The modifier list runs from the top of the stack down, so its front is the top item; without
    // modifiers the base object is the top.
    std::vector<Modifier*> mods = ModifiersOf(node);
    if (!mods.empty()) return mods.front();
    return Get_Object_Or_XRef_BaseObject(node->object);
}

// The item is compared by address and not read through, and null for either argument gives false,
// so callers can pass the modifier panel's pointer without checking it first.
bool InStackOf(SceneNode* node, Animatable* item) {
    if (!node || !item) return false;
    if (item == Get_Object_Or_XRef_BaseObject(node->object)) return true;
    for (Modifier* m : ModifiersOf(node))
        if (m == item) return true;
    return false;
}

namespace {

Scene& S() {
    return TheScene();
}

// ---- Parametric objects --------------------------------------------------------------------

// Limits that keep a typo from asking for billions of faces.
constexpr int kMaxSegments = 10000;
// The limit per parameter is not enough by itself: a plane of 10000 by 10000 segments would have
// 100 million faces. This one accepts 4000 by 4000, exactly 16 million, and refuses 4001 by 4000.
constexpr double kMaxParametricFaces = 16.0e6;

// Uses the segment counts alone, as sizes do not change the number of faces. A kind without a case
// gives 0 and so passes the limit.
double FaceEstimate(ParametricKind kind, const ParametricParams& p) {
    switch (kind) {
        case ParametricKind::Plane:
            return double(p.lengthSegs) * p.widthSegs;
        case ParametricKind::Box:
            // Each of the three pairs of opposite sides is counted once and doubled: segments 2, 3
            // and 4 give 2 * (6 + 8 + 12) = 52.
            return 2.0 * (double(p.lengthSegs) * p.widthSegs + double(p.lengthSegs) * p.heightSegs +
                          double(p.widthSegs) * p.heightSegs);
        case ParametricKind::Cylinder:
            // The wall has heightSegs rows of faces and each of the two caps has capSegs rings: 18
            // sides, 5 height and 1 cap segment give 18 * 7 = 126.
            return double(p.sides) * (p.heightSegs + 2.0 * p.capSegs);
        case ParametricKind::Sphere:
            return double(p.segs) * p.segs / 2.0;
        case ParametricKind::Torus:
            return double(p.segs) * p.sides;
    }
    return 0;
}

// The smallest value of each segment parameter; smaller requests are raised to it, as the
// host's own parameter spinners do.
int MinimumOf(ParametricKind kind, std::string_view name) {
    if (Is(name, "sides")) return 3;
    if (Is(name, "segs")) return kind == ParametricKind::Sphere ? 4 : 3;
    return 1;
}

}  // namespace

// Changes a copy of the parameters and stores it after all checks, so a refused value leaves the
// primitive as it was. It neither records undo nor announces a geometry change; a caller editing a
// primitive already in the scene has to see to both.
void SetParametricParam(ParametricObject& prim, std::string_view name, const Value& value) {
    const char* kind = ParametricKindName(prim.kind());
    if (!value.IsNumber())
        ThrowRuntimeError(
            fmt::format("{}: {} expects a number, got {}", kind, name, value.KindName()));
    ParametricParams p = prim.params();
    const float f = value.AsFloat();
    // NaN passes a plain f < 0 test, so finiteness is tested separately. Zero is accepted.
    auto size = [&](float& field) {
        if (!std::isfinite(f) || f < 0.0f)
            ThrowRuntimeError(fmt::format("{}: {} must be a finite number of at least 0, got {}",
                                          kind, name, value.ToString()));
        field = f;
    };
    // Too large a value is refused before it is converted to int, while too small a one is raised
    // to the minimum: sides:0 becomes 3 and lengthsegs:-5 becomes 1.
    auto segments = [&](int& field) {
        if (!std::isfinite(f) || f > float(kMaxSegments))
            ThrowRuntimeError(fmt::format("{}: {} must be at most {}, got {}", kind, name,
                                          kMaxSegments, value.ToString()));
        field = std::max(MinimumOf(prim.kind(), name),
                         TruncateToInt(f, fmt::format("{}: {}", kind, name)));
    };
    // The names of all kinds are matched here, whether or not this kind uses the field.
    // MakePrimitive asks ParametricHasParam first, and other callers need the same check.
    if (Is(name, "length"))
        size(p.length);
    else if (Is(name, "width"))
        size(p.width);
    else if (Is(name, "height"))
        size(p.height);
    else if (Is(name, "radius"))
        size(p.radius);
    else if (Is(name, "radius1"))
        size(p.radius1);
    else if (Is(name, "radius2"))
        size(p.radius2);
    else if (Is(name, "lengthsegs"))
        segments(p.lengthSegs);
    else if (Is(name, "widthsegs"))
        segments(p.widthSegs);
    else if (Is(name, "heightsegs"))
        segments(p.heightSegs);
    else if (Is(name, "capsegs"))
        segments(p.capSegs);
    else if (Is(name, "sides"))
        segments(p.sides);
    else if (Is(name, "segs"))
        segments(p.segs);
    else
        ThrowRuntimeError(fmt::format("{}: unknown parameter {}", kind, name));
    // The product is tested again after each parameter, with the others at their present values,
    // because two counts that are each within kMaxSegments can still exceed the face limit
    // together.
    if (FaceEstimate(prim.kind(), p) > kMaxParametricFaces)
        ThrowRuntimeError(fmt::format("{}: these segment counts would make more than {} faces",
                                      kind, static_cast<long>(kMaxParametricFaces)));
    prim.params() = p;
}

namespace {

// Reads all keywords into locals and a primitive that is not yet in the scene, then creates the
// node. An error in any argument therefore throws before the scene changes, and the unfinished
// primitive is freed.
Value MakePrimitive(ParametricKind kind, const Args& args) {
    const char* kindName = ParametricKindName(kind);
    if (args.Count() > 0) ThrowArgCountError(kindName, 0, args.Count(), false);
    auto object = std::make_unique<ParametricObject>(kind, ParametricParams{});
    std::string name;
    Point3 pos;
    for (const KeywordArg& kw : args.Keywords()) {
        if (Is(kw.name, "name")) {
            // An empty string has to be refused, because an empty name further down means that no
            // name was given.
            if (!kw.value.IsString() || kw.value.AsString().empty())
                ThrowRuntimeError(fmt::format("{}: name: expects a non-empty string, got {}",
                                              kindName, kw.value.ToString()));
            name = kw.value.AsString();
        } else if (Is(kw.name, "pos") || Is(kw.name, "position")) {
            if (kw.value.Kind() != ValueKind::Point3)
                ThrowRuntimeError(fmt::format("{}: pos: expects a point3, got {}", kindName,
                                              kw.value.KindName()));
            pos = kw.value.AsPoint3();
        } else if (ParametricHasParam(kind, kw.name)) {
            SetParametricParam(*object, kw.name, kw.value);
        } else {
            // The names this kind accepts, plus the two shared keywords, are the candidates for
            // the spelling suggestion in the error.
            std::vector<std::string> known = ParametricParamNames(kind);
            known.insert(known.end(), {"name", "pos"});
            ThrowRuntimeError(fmt::format("{}: unknown parameter {}:{}", kindName, kw.name,
                                          DidYouMean(kw.name, known)));
        }
    }
    // A generated name comes from the kind's name; a name given by the script goes to CreateNode
    // as it stands.
    if (name.empty()) name = S().UniqueName(kindName);
    SceneNode* node = S().CreateNode(name, std::move(object));
    node->pos = pos;
    // The record needs a node to point to, so it is made after creation. Passing true marks the
    // state before as deleted, which makes undo remove the node.
    HoldRecord<NodeStateRecord>(node, true);
    NeedsRedrawSet();
    return NodeValue(node);
}

// A registered constructor receives nothing but its arguments, so each kind has a small wrapper
// that fixes the kind.
Value PlaneFn(const Args& a) {
    return MakePrimitive(ParametricKind::Plane, a);
}
Value BoxFn(const Args& a) {
    return MakePrimitive(ParametricKind::Box, a);
}
Value CylinderFn(const Args& a) {
    return MakePrimitive(ParametricKind::Cylinder, a);
}
Value SphereFn(const Args& a) {
    return MakePrimitive(ParametricKind::Sphere, a);
}
Value TorusFn(const Args& a) {
    return MakePrimitive(ParametricKind::Torus, a);
}

// ---- Conversion -------------------------------------------------------------------------

// Replaces the node's object by an Editable Poly made from the top of its stack (the stack
// collapses). A node that already is a bare Editable Poly is left alone.
void ConvertNode(SceneNode* node) {
    Object* base = Get_Object_Or_XRef_BaseObject(node->object);
    // Both conditions are needed: an Editable Poly with modifiers above it still has a stack to
    // collapse.
    if (dynamic_cast<PolyObject*>(base) && ModifiersOf(node).empty()) return;
    MNMesh scratch;
    // The result may be null, which gives an empty mesh, or may point to a mesh held elsewhere,
    // which is copied so that the old object still has its own when undo brings it back.
    const MNMesh* top = node->TopMesh(scratch);
    // A mesh built for the conversion (a parametric object's) is moved in, not copied.
    auto poly = std::make_unique<PolyObject>(!top              ? MNMesh()
                                             : top == &scratch ? std::move(scratch)
                                                               : MNMesh(*top));
    // Both records capture the present state, so they come before the object reference and the
    // panel change.
    HoldRecord<NodeStateRecord>(node);
    HoldRecord<SceneSelectionRecord>();
    // This has to be asked while the node still has its old stack; after SetObjectRef the panel's
    // item would no longer be found there.
    const bool shown = InStackOf(node, S().modPanelCurrent);
    // The replaced object stops pointing at the node. NodeState::ApplyTo sets the pointer again if
    // undo restores the object.
    if (auto* old = dynamic_cast<PolyObject*>(base)) old->owner = nullptr;
    PolyObject* made = S().Adopt(std::move(poly));
    node->SetObjectRef(made);
    made->owner = node;
    // The panel was showing a part of the stack that has just been replaced, so it moves to the
    // new object.
    if (shown) S().modPanelCurrent = made;
    NeedsRedrawSet();
}

Value ConvertToPolyFn(const Args& args) {
    std::vector<SceneNode*> nodes = NodesIn(args[0], args.FunctionName());
    for (SceneNode* node : nodes) ConvertNode(node);
    // One node that was not passed in an array is returned for further use. An array gives ok even
    // when it holds a single node.
    return args[0].IsArray() || nodes.size() != 1 ? Value::Ok() : NodeValue(nodes.front());
}

// ---- Selection --------------------------------------------------------------------------

// Replaces the node selection; the modifier panel follows a change of the single selected
// node (showing the top of its stack) and is empty unless exactly one node is selected.
void SetSelection(std::vector<SceneNode*> nodes) {
    // Captured before the selection and the panel change, so one undo step brings both back
    // together.
    HoldRecord<SceneSelectionRecord>();
    // The first mention of a node keeps its place: A, B, B, C becomes A, B, C. Without this, a
    // node listed twice would count as two and empty the modifier panel.
    std::vector<SceneNode*> unique;
    for (SceneNode* n : nodes)
        if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
    // Read before the selection is overwritten, to tell below whether the single selected node has
    // changed.
    SceneNode* oldSingle = S().selection.size() == 1 ? S().selection.front() : nullptr;
    S().selection = std::move(unique);
    if (S().selection.size() != 1) {
        S().modPanelCurrent = nullptr;
    } else if (S().selection.front() != oldSingle || !InStackOf(oldSingle, S().modPanelCurrent)) {
        S().modPanelCurrent = TopOfStack(S().selection.front());
    }
    NeedsRedrawSet();
}

Value SelectFn(const Args& args) {
    SetSelection(NodesIn(args[0], args.FunctionName()));
    return Value::Ok();
}

Value SelectMoreFn(const Args& args) {
    // The present selection goes first, so its order is kept and added nodes follow; SetSelection
    // drops the repeats.
    std::vector<SceneNode*> nodes = S().selection;
    for (SceneNode* n : NodesIn(args[0], args.FunctionName())) nodes.push_back(n);
    SetSelection(std::move(nodes));
    return Value::Ok();
}

Value DeselectFn(const Args& args) {
    std::vector<SceneNode*> drop = NodesIn(args[0], args.FunctionName());
    std::vector<SceneNode*> keep;
    for (SceneNode* n : S().selection)
        if (std::find(drop.begin(), drop.end(), n) == drop.end()) keep.push_back(n);
    // Going through SetSelection updates the panel as well: deselecting one of two nodes leaves a
    // single one, and the panel then shows the top of its stack.
    SetSelection(std::move(keep));
    return Value::Ok();
}

Value ClearSelectionFn(const Args&) {
    SetSelection({});
    return Value::Ok();
}

Value GetNodeByNameFn(const Args& args) {
    SceneNode* node = S().FindNode(args.String(0));
    // A deleted node stays in memory with its flag set so that undo can revive it, hence the test
    // of the flag as well as the pointer.
    return node && !node->deleted ? NodeValue(node) : Value::Undefined();
}

Value DeleteFn(const Args& args) {
    std::vector<SceneNode*> nodes = NodesIn(args[0], args.FunctionName());
    // One record covers the selection changes of the whole loop. It precedes the node records, so
    // that undo, going from last to first, has revived the nodes by the time the selection is
    // applied, which skips deleted ones.
    HoldRecord<SceneSelectionRecord>();
    for (SceneNode* node : nodes) {
        if (node->deleted) continue;  // listed twice
        // Taken while the deleted flag is still clear, as this is the state undo returns to.
        HoldRecord<NodeStateRecord>(node);
        auto& sel = S().selection;
        sel.erase(std::remove(sel.begin(), sel.end(), node), sel.end());
        if (InStackOf(node, S().modPanelCurrent)) S().modPanelCurrent = nullptr;
        S().DeleteNode(node);
    }
    NeedsRedrawSet();
    // This is the number of nodes the argument named, including those skipped above.
    return Value::Integer(static_cast<int>(nodes.size()));
}

// ---- Transforms -------------------------------------------------------------------------

template <class Change>
Value ForEachNodeChanged(const Args& args, Change change) {
    // Shared path of move, rotate and scale: each node's state is recorded just before the change
    // is applied to it. The callers read their second argument first, so a wrong value throws
    // before any node is touched.
    std::vector<SceneNode*> nodes = NodesIn(args[0], args.FunctionName());
    for (SceneNode* node : nodes) {
        HoldRecord<NodeStateRecord>(node);
        change(*node);
    }
    NeedsRedrawSet();
    return Value::Ok();
}

Value MoveFn(const Args& args) {
    Point3 offset = args.Point3At(1);
    return ForEachNodeChanged(args, [&](SceneNode& n) { n.pos += offset; });
}

// Rotates each node about its own pivot, in world axes.
Value RotateFn(const Args& args) {
    Quat q = RotationOf(args[1], "rotate");
    // Only the rotation is written; leaving pos alone is what keeps the pivot in place.
    // Normalizing after each product stops rounding errors from building up over many calls.
    return ForEachNodeChanged(args,
                              [&](SceneNode& n) { n.rotation = (n.rotation * q).Normalize(); });
}

// Scales each node along its own axes.
Value ScaleFn(const Args& args) {
    const Value& v = args[1];
    // A single number scales all three axes alike: 2 becomes (2, 2, 2). The factor multiplies the
    // node's scale instead of replacing it, so scaling by 2 twice gives 4.
    Point3 s = v.IsNumber() ? Point3(v.AsFloat(), v.AsFloat(), v.AsFloat()) : args.Point3At(1);
    return ForEachNodeChanged(args, [&](SceneNode& n) { n.scale = n.scale * s; });
}

Value AngleAxisFn(const Args& args) {
    return Value::Object(std::make_shared<AngleAxisObject>(args.Float(0), args.Point3At(1)));
}

Value EulerAnglesFn(const Args& args) {
    return Value::Object(
        std::make_shared<EulerAnglesObject>(args.Float(0), args.Float(1), args.Float(2)));
}

// ---- Modifiers and the modifier panel ---------------------------------------------------

Value EditPolyFn(const Args& args) {
    // The new modifier belongs to its script value and to no node until addModifier releases it
    // into a stack.
    if (args.Count() > 0) ThrowArgCountError("Edit_Poly", 0, args.Count(), false);
    return AdoptModifierValue(
        std::make_shared<ModifierObject>(std::make_unique<EditPolyModifier>()));
}

// Puts the modifier on top of the node's stack; the stack gives it its input mesh.
Value AddModifierFn(const Args& args) {
    std::vector<SceneNode*> nodes = NodesIn(args[0], args.FunctionName());
    // A value that holds no modifier makes the cast null and is reported as the wrong kind. All
    // the checks come before the first record, so a refused call changes nothing.
    auto* value = dynamic_cast<ModifierObject*>(args[1].AsObject());
    if (!value) ThrowWrongKindError(args.FunctionName(), 2, "modifier", args[1].KindName());
    // The value can give up its modifier once, which is why one already in a stack is refused.
    if (value->IsApplied())
        ThrowRuntimeError(fmt::format("{}: {} is already applied to a node", args.FunctionName(),
                                      value->ToString()));
    if (nodes.size() != 1)
        ThrowRuntimeError(fmt::format("{}: one modifier can be added to one node only, got {}",
                                      args.FunctionName(), nodes.size()));
    SceneNode* node = nodes.front();
    HoldRecord<NodeStateRecord>(node);  // the object reference, when a stack is made
    HoldRecord<SceneSelectionRecord>();
    DerivedObject* derived = node->Derived(true);
    // The plain pointer is taken before Release hands over ownership, because the undo record and
    // the panel still need it.
    Modifier* mod = value->modifier();
    derived->AddModifier(value->Release(), std::make_unique<ModContext>(), 0);
    // This record comes after those of the node and the selection, so undo takes the modifier off
    // the stack before the node's earlier object reference returns.
    HoldRecord<AddModifierRecord>(derived, mod);
    // The panel follows the new modifier when this node is the single selected one; otherwise it
    // keeps what it shows.
    if (S().selection.size() == 1 && S().selection.front() == node) S().modPanelCurrent = mod;
    NeedsRedrawSet();
    return Value::Ok();
}

// A null item fails both casts and gives undefined, so the result of CurrentObject can be passed
// in directly.
Value StackItemValue(Animatable* item) {
    if (auto* mod = dynamic_cast<Modifier*>(item)) return ModifierValue(mod);
    if (auto* obj = dynamic_cast<Object*>(item)) return ObjectValue(obj);
    return Value::Undefined();
}

// The reverse of StackItemValue: finds the scene item behind a script value, or null when the
// value is neither a modifier nor a base object.
Animatable* StackItemOf(const Value& v) {
    ScriptObject* obj = v.AsObject();
    if (auto* m = dynamic_cast<ModifierObject*>(obj)) return m->modifier();
    if (auto* o = dynamic_cast<ObjectObject*>(obj)) return o->object();
    return nullptr;
}

Value SetCurrentObjectFn(const Args& args) {
    Animatable* item = StackItemOf(args[0]);
    if (!item)
        ThrowWrongKindError(args.FunctionName(), 1, "modifier or base object", args[0].KindName());
    // The same test as in CurrentObject, so an item accepted here is one that getCurrentObject
    // will report.
    if (S().selection.size() != 1 || !InStackOf(S().selection.front(), item))
        ThrowRuntimeError(fmt::format("{}: {} is not in the stack of the selected node",
                                      args.FunctionName(), args[0].ToString()));
    HoldRecord<SceneSelectionRecord>();
    S().modPanelCurrent = item;
    return Value::True();
}

// The modifier panel's current object, or null when it shows nothing (or a deleted node's).
Animatable* CurrentObject() {
    // The stored pointer can outlast a stack change or an undo, so it is checked against the
    // selected node's present stack at each reading.
    Animatable* item = S().modPanelCurrent;
    if (S().selection.size() != 1 || !InStackOf(S().selection.front(), item)) return nullptr;
    return item;
}

Value GetCurrentObjectFn(const Args&) {
    return StackItemValue(CurrentObject());
}

Value IsEPFn(const Args&) {
    Animatable* item = CurrentObject();
    // Asks for the modifier's interface alone, unlike subobjectLevel, which also accepts
    // EPOLY_INTERFACE.
    return Value::Bool(item && item->GetInterface(EPOLY_MOD_INTERFACE) != nullptr);
}

// ---- subobjectLevel ---------------------------------------------------------------------

// The host's levels are 0 object, 1 vertex, 2 edge, 3 border, 4 polygon, 5 element; the
// interfaces keep the mesh's selLevel in step (edge for border, face for element).
Value GetSubobjectLevel() {
    Animatable* item = CurrentObject();
    // Undefined means that the panel shows nothing; an item with neither interface reports 0, the
    // object level.
    if (!item) return Value::Undefined();
    if (auto* mod = dynamic_cast<EPolyMod*>(item->GetInterface(EPOLY_MOD_INTERFACE)))
        return Value::Integer(mod->GetEPolySelLevel());
    if (auto* poly = dynamic_cast<EPoly*>(item->GetInterface(EPOLY_INTERFACE)))
        return Value::Integer(poly->GetEPolySelLevel());
    return Value::Integer(0);
}

void SetSubobjectLevel(const Value& v) {
    if (!v.IsNumber())
        ThrowRuntimeError(
            fmt::format("subobjectLevel: expects an integer 0 to 5, got {}", v.KindName()));
    // The range is tested after the conversion to an integer, so a fraction is cut off first: 2.7
    // selects level 2.
    const int level = v.IsInteger() ? v.AsInteger() : TruncateToInt(v.AsFloat(), "subobjectLevel");
    if (level < 0 || level > 5)
        ThrowRuntimeError(fmt::format("subobjectLevel: expects an integer 0 to 5, got {}", level));
    Animatable* item = CurrentObject();
    if (!item) ThrowRuntimeError("subobjectLevel: no object is shown in the modifier panel");
    if (auto* mod = dynamic_cast<EPolyMod*>(item->GetInterface(EPOLY_MOD_INTERFACE))) {
        mod->SetEPolySelLevel(level);
    } else if (auto* poly = dynamic_cast<EPoly*>(item->GetInterface(EPOLY_INTERFACE))) {
        // Tried second, in the same order as in GetSubobjectLevel, so a level that is set is read
        // back from the same interface.
        poly->SetEPolySelLevel(level);
    } else if (level != 0) {
        // Level 0 is accepted for an item without sub-object levels, since that is the level it
        // reports; other levels are an error.
        ThrowRuntimeError(fmt::format("subobjectLevel: {} has no sub-object levels",
                                      StackItemValue(item).ToString()));
    }
    NeedsRedrawSet();
}

Value SelectionValue() {
    // Built on first use and shared by all later readings. It is given no list of nodes here, so
    // it is not a copy of the selection at that moment.
    static const Value selection = Value::Object(std::make_shared<NodeSetObject>());
    return selection;
}

void RegisterClass(const char* name, PrimitiveFn constructor) {
    RegisterGlobalValue(name, Value::Object(std::make_shared<ClassObject>(name, constructor)));
}

}  // namespace

Value CurrentSelectionValue() {
    const auto& sel = S().selection;
    // The result depends on the count: undefined for none, the node itself for one, and the shared
    // selection object for two or more.
    if (sel.empty()) return Value::Undefined();
    if (sel.size() == 1) return NodeValue(sel.front());
    return SelectionValue();
}

Value NodeByPathValue(std::string_view name) {
    // A pattern gives an array even when one node or none matches, while a plain name gives the
    // node itself or undefined. A caller can thus tell from the name which kind of result to
    // expect.
    if (name.find_first_of("*?") != std::string_view::npos) {
        std::vector<Value> matches;
        for (SceneNode* node : S().Nodes())
            if (script::WildcardMatch(name, node->name)) matches.push_back(NodeValue(node));
        return Value::Array(std::move(matches));
    }
    SceneNode* node = S().FindNode(std::string(name));
    return node ? NodeValue(node) : Value::Undefined();
}

void InstallSceneFunctions() {
    RegisterClass("Plane", PlaneFn);
    RegisterClass("Box", BoxFn);
    RegisterClass("Cylinder", CylinderFn);
    RegisterClass("Sphere", SphereFn);
    RegisterClass("Torus", TorusFn);
    RegisterClass("Edit_Poly", EditPolyFn);
    // This class has a name but no constructor; convertToPoly is what makes an Editable Poly.
    RegisterClass("Editable_Poly", nullptr);
    RegisterFunctions({
        {"convertToPoly", ConvertToPolyFn},
        {"select", SelectFn},
        {"selectMore", SelectMoreFn},
        {"deselect", DeselectFn},
        {"clearSelection", ClearSelectionFn},
        {"getNodeByName", GetNodeByNameFn},
        {"delete", DeleteFn},
        {"move", MoveFn},
        {"rotate", RotateFn},
        {"scale", ScaleFn},
        {"angleAxis", AngleAxisFn},
        {"eulerAngles", EulerAnglesFn},
        {"addModifier", AddModifierFn},
        {"modPanel.setCurrentObject", SetCurrentObjectFn},
        {"modPanel.getCurrentObject", GetCurrentObjectFn},
        {"Tarvex.isEP", IsEPFn},
    });
    // Registered with a reader and no writer, whereas subobjectLevel below has both, so that a
    // script can assign to it.
    RegisterGlobalAccessor("selection", [] { return SelectionValue(); });
    // Every node of the scene, in creation order, as an array read when used (as `$*`).
    RegisterGlobalAccessor("objects", [] { return NodeByPathValue("*"); });
    RegisterGlobalAccessor("subobjectLevel", GetSubobjectLevel, SetSubobjectLevel);
}

}  // namespace tarvex::host
