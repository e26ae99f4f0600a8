// Script values of nodes, objects and modifiers, the method/property registries and the
// argument helpers of the script surface.
#include "host/script/host_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>

#include "host/script/host_records.h"
#include "platform/script_engine.h"

namespace tarvex::host {

// ---- Registries -------------------------------------------------------------------------

namespace {

// Maps a lower-cased name to its entry. Registration and Find both pass the name through
// LowerName, so a key stored any other way could not be found. The map gives no stable order,
// which is why property names are also kept in separate lists.
template <class T>
using Registry = std::unordered_map<std::string, T>;

// Each table is a function-local static, built on the first call, so registration works whichever
// code reaches it first, even during static initialisation.
Registry<SurfaceMethod>& PolyMethods() {
    static Registry<SurfaceMethod> r;
    return r;
}
Registry<SurfaceMethod>& ModMethods() {
    static Registry<SurfaceMethod> r;
    return r;
}
Registry<SurfaceProperty>& PolyProperties() {
    static Registry<SurfaceProperty> r;
    return r;
}
Registry<SurfaceProperty>& ModProperties() {
    static Registry<SurfaceProperty> r;
    return r;
}
// The property names as registered, in registration order, for listings.
std::vector<std::string>& PolyPropertyOrder() {
    static std::vector<std::string> names;
    return names;
}
std::vector<std::string>& ModPropertyOrder() {
    static std::vector<std::string> names;
    return names;
}
// A name registered a second time keeps its first spelling and position in the list while its map
// entry is replaced, so a listing shows it once. The scan is linear, which is paid at registration
// and not at lookup.
void RememberName(std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (NamesEqual(n, name)) return;
    names.emplace_back(name);
}

// The pointer refers into the map itself. An unordered_map does not move its elements when it
// grows, so the pointer survives later registrations, but registering the same name again changes
// what it points to.
template <class T>
const T* Find(const Registry<T>& r, std::string_view name) {
    auto it = r.find(LowerName(name));
    return it == r.end() ? nullptr : &it->second;
}

}  // namespace

void RegisterPolyMethod(std::string_view name, SurfaceMethod method) {
    PolyMethods()[LowerName(name)] = std::move(method);
}
// An empty setter marks the property as read-only: SetObjectProperty tests the setter before
// calling it and raises the read-only error. The getter gets no such test, so it must be callable.
void RegisterPolyProperty(std::string_view name, SurfaceGetter get, SurfaceSetter set) {
    PolyProperties()[LowerName(name)] = SurfaceProperty{std::move(get), std::move(set)};
    RememberName(PolyPropertyOrder(), name);
}
void RegisterModMethod(std::string_view name, SurfaceMethod method) {
    ModMethods()[LowerName(name)] = std::move(method);
}
void RegisterModProperty(std::string_view name, SurfaceGetter get, SurfaceSetter set) {
    ModProperties()[LowerName(name)] = SurfaceProperty{std::move(get), std::move(set)};
    RememberName(ModPropertyOrder(), name);
}

// A missing keyword gives the fallback. One that is present must hold a real boolean, so 0 or 1
// raises an error instead of being converted.
bool BoolKeywordArg(const Args& args, std::string_view name, bool fallback) {
    const Value* v = args.Keyword(name);
    if (v == nullptr) return fallback;
    if (!v->IsBool())
        ThrowRuntimeError(fmt::format("{}: {}: expects true or false, got {}", args.FunctionName(),
                                      name, v->ToString()));
    return v->AsBool();
}

const SurfaceMethod* FindPolyMethod(std::string_view name) {
    return Find(PolyMethods(), name);
}
const SurfaceMethod* FindModMethod(std::string_view name) {
    return Find(ModMethods(), name);
}
const SurfaceProperty* FindPolyProperty(std::string_view name) {
    return Find(PolyProperties(), name);
}
const SurfaceProperty* FindModProperty(std::string_view name) {
    return Find(ModProperties(), name);
}

namespace {
std::vector<std::string>& FunctionNames() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

void RegisterFunctions(std::initializer_list<SurfaceFunction> functions) {
    // A deque does not relocate its elements on emplace_back, so the address of each Primitive
    // stays the same as more functions are registered. A vector would move them as it grew. Being
    // static, they last until the program ends.
    static std::deque<Primitive> primitives;
    for (const SurfaceFunction& f : functions) {
        primitives.emplace_back(f.name, f.fn);
        FunctionNames().push_back(f.name);
    }
}

const std::vector<std::string>& SurfaceFunctionNames() {
    return FunctionNames();
}

void InstallHostSurface() {
    static bool installed = false;
    if (installed) return;
    // The flag is set before the installers run, so a nested call returns at once. Running them
    // twice would append every function name to FunctionNames again, since that list has no
    // duplicate check.
    installed = true;
    InstallSceneFunctions();
    InstallPolyopFunctions();
    InstallEditPolyMethods();
    InstallUndoFunctions();
    InstallFileFunctions();
    InstallMeshIdioms();
    RegisterModellingSurface();
}

// ---- Canonical values -------------------------------------------------------------------

namespace {

// One script object per scene thing, so that `==` (identity) holds between two reads of
// the same node or modifier. Entries whose value died are replaced on the next lookup. The
// key adds the kind of thing to its (aligned) address, so that memory reused for a thing of
// another kind never finds a value of the wrong class.
enum class ThingKind : std::uintptr_t { Node = 1, Object = 2, Modifier = 3 };
using CacheKey = std::uintptr_t;

// With addresses aligned to 4 bytes or more, keys cannot collide: a thing at 0x1000 uses 0x1001,
// 0x1002 or 0x1003, all below 0x1004. Pass the pointer as SceneNode*, Object* or Modifier*, as the
// callers here do. A pointer to a derived class may convert to a different address and so miss the
// entry.
CacheKey KeyOf(const void* thing, ThingKind kind) {
    return reinterpret_cast<std::uintptr_t>(thing) + static_cast<std::uintptr_t>(kind);
}

// The references are weak, so the cache alone keeps no value alive. A value lives as long as
// something else holds it.
std::unordered_map<CacheKey, std::weak_ptr<ScriptObject>>& ValueCache() {
    static std::unordered_map<CacheKey, std::weak_ptr<ScriptObject>> cache;
    return cache;
}

template <class Make>
Value Canonical(CacheKey key, Make make) {
    // The factory runs only on a miss. On a hit, lock() takes a strong reference in the same step
    // as the liveness test, so the value cannot die between the test and the return.
    auto& cache = ValueCache();
    if (auto it = cache.find(key); it != cache.end())
        if (auto live = it->second.lock()) return Value::Object(std::move(live));
    std::shared_ptr<ScriptObject> made = make();
    cache[key] = made;
    // Dead entries are swept only when a miss takes the cache past 4096 entries, which keeps
    // ordinary lookups cheap. The new entry survives the sweep because `made` still holds its
    // value here.
    if (cache.size() > 4096) std::erase_if(cache, [](const auto& e) { return e.second.expired(); });
    return Value::Object(std::move(made));
}

}  // namespace

// A null pointer becomes undefined and never enters the cache. The object and modifier versions
// below do the same.
Value NodeValue(SceneNode* node) {
    if (!node) return Value::Undefined();
    return Canonical(KeyOf(node, ThingKind::Node),
                     [&] { return std::make_shared<NodeObject>(node); });
}

Value ObjectValue(Object* object) {
    if (!object) return Value::Undefined();
    return Canonical(KeyOf(object, ThingKind::Object),
                     [&] { return std::make_shared<ObjectObject>(object); });
}

Value ModifierValue(Modifier* modifier) {
    if (!modifier) return Value::Undefined();
    return Canonical(KeyOf(modifier, ThingKind::Modifier),
                     [&] { return std::make_shared<ModifierObject>(modifier); });
}

// Registers a value made by a constructor (`Edit_Poly()`) as the canonical one.
Value AdoptModifierValue(std::shared_ptr<ModifierObject> value) {
    // Replaces any entry for this modifier, so a later ModifierValue call returns this same object
    // for as long as it is held. The store has to come before the return, which moves the pointer
    // away.
    ValueCache()[KeyOf(value->modifier(), ThingKind::Modifier)] = value;
    return Value::Object(std::move(value));
}

// ---- Scene lookups ----------------------------------------------------------------------

SceneNode* AsSceneNode(INode* node) {
    return dynamic_cast<SceneNode*>(node);
}

// Looks through to the base object, so a node whose poly lies beneath modifiers still yields it.
// The result is null for a missing node, a node without an object, or a base of another class.
PolyObject* PolyOf(SceneNode* node) {
    if (!node || !node->object) return nullptr;
    return dynamic_cast<PolyObject*>(Get_Object_Or_XRef_BaseObject(node->object));
}

std::vector<Modifier*> ModifiersOf(SceneNode* node) {
    std::vector<Modifier*> mods;
    auto* derived = node ? dynamic_cast<IDerivedObject*>(node->object) : nullptr;
    // Derived objects can be nested, so the walk follows the references until one is not a derived
    // object. An outer one holding modifiers A and B around an inner one holding C gives A, B, C.
    // Script indices into the modifier list follow this order.
    while (derived) {
        for (int i = 0; i < derived->NumModifiers(); ++i) mods.push_back(derived->GetModifier(i));
        derived = dynamic_cast<IDerivedObject*>(derived->GetObjRef());
    }
    return mods;
}

// Gives null when no node carries the modifier. ModifierObject::IsDeleted relies on that, and the
// poly targets built for modifiers pass the null on as their node.
SceneNode* NodeOfModifier(Modifier* modifier) {
    return TheScene().NodeOf(modifier);
}

// Accepts one node, an array of nodes or a collection object. Order and duplicates are kept, and
// an empty array gives an empty list. The first bad item throws before anything is returned, so a
// caller never sees a partial list.
std::vector<SceneNode*> NodesIn(const Value& value, std::string_view what) {
    std::vector<SceneNode*> nodes;
    auto add = [&](const Value& v) {
        ScriptObject* obj = v.AsObject();
        INode* node = obj ? obj->AsNode() : nullptr;
        if (!node) ThrowConversionError(v.ToString(), "node");
        if (obj->IsDeleted())
            ThrowRuntimeError(fmt::format("{}: attempt to access a deleted scene node", what));
        nodes.push_back(AsSceneNode(node));
    };
    if (value.IsArray()) {
        for (const Value& v : value.AsArray()) add(v);
        return nodes;
    }
    // An object that is itself a node skips this branch and is added as one item. A non-node
    // object that cannot list its elements falls through to the last add, which raises the
    // conversion error.
    if (ScriptObject* obj = value.AsObject(); obj && !obj->AsNode()) {
        std::vector<Value> items;
        if (obj->Elements(items)) {
            for (const Value& v : items) add(v);
            return nodes;
        }
    }
    add(value);
    return nodes;
}

// ---- Rotations --------------------------------------------------------------------------

std::string AngleAxisObject::ToString() const {
    return fmt::format("(angleAxis {} {})", Value::Float(degrees_).ToString(),
                       Value::Point3(axis_).ToString());
}

bool AngleAxisObject::GetProperty(std::string_view name, Value& out) {
    // The comma operator stores the value in `out` and then yields true. The short property
    // readers below use the same form, and `out` stays untouched when the name is unknown.
    if (Is(name, "angle")) return out = Value::Float(degrees_), true;
    if (Is(name, "axis")) return out = Value::Point3(axis_), true;
    return false;
}

Quat AngleAxisObject::ToQuat() const {
    // A zero vector gives no direction to turn about, so it is refused here, at the point of use,
    // and not when the script value is read or printed. The angle is held in degrees and converted
    // below.
    if (axis_.LengthSquared() == 0.0f) ThrowRuntimeError("angleAxis: the axis has no length");
    return Quat(axis_, DegToRad(degrees_));
}

std::string EulerAnglesObject::ToString() const {
    return fmt::format("(eulerAngles {} {} {})", Value::Float(x_).ToString(),
                       Value::Float(y_).ToString(), Value::Float(z_).ToString());
}

bool EulerAnglesObject::GetProperty(std::string_view name, Value& out) {
    if (Is(name, "x")) return out = Value::Float(x_), true;
    if (Is(name, "y")) return out = Value::Float(y_), true;
    if (Is(name, "z")) return out = Value::Float(z_), true;
    return false;
}

Quat EulerAnglesObject::ToQuat() const {
    // Quaternion multiplication is not commutative, so the X, Y, Z order of the factors is part of
    // the meaning of these angles. Swapping two factors changes the result once more than one
    // angle is non-zero.
    return Quat(Point3::XAxis(), DegToRad(x_)) * Quat(Point3::YAxis(), DegToRad(y_)) *
           Quat(Point3::ZAxis(), DegToRad(z_));
}

// The one conversion point for the three script forms of a rotation. A quat is returned as given,
// without normalizing, so a caller that needs unit length has to see to it, as the node's rotation
// setter does.
Quat RotationOf(const Value& value, std::string_view what) {
    if (value.Kind() == ValueKind::Quat) return value.AsQuat();
    if (ScriptObject* obj = value.AsObject()) {
        if (auto* aa = dynamic_cast<AngleAxisObject*>(obj)) return aa->ToQuat();
        if (auto* ea = dynamic_cast<EulerAnglesObject*>(obj)) return ea->ToQuat();
    }
    ThrowRuntimeError(
        fmt::format("{}: expected a rotation (quat, angleAxis or eulerAngles), got {}", what,
                    value.KindName()));
}

// ---- Nodes ------------------------------------------------------------------------------

namespace {

// Names the base object, so a node with modifiers reports the class beneath them. A node with no
// object reports "Node".
std::string ObjectClassName(Object* object) {
    Object* base = object ? Get_Object_Or_XRef_BaseObject(object) : nullptr;
    return base ? base->ClassName() : "Node";
}

// A transform as position, rotation and scale (a mirror goes into a negative x scale).
void Decompose(const Matrix3& m, Point3& pos, Quat& rotation, Point3& scale) {
    pos = m.GetTrans();
    scale = Point3(m.GetRow(0).Length(), m.GetRow(1).Length(), m.GetRow(2).Length());
    // Row lengths are never negative, so a mirror has to be put back as a sign. Rows (2,0,0),
    // (0,-3,0), (0,0,4) give lengths 2, 3, 4 and then scale (-2,3,4). Dividing by that leaves
    // (-1,0,0), (0,-1,0), (0,0,1), a half turn about z that a quaternion can hold.
    if (m.Parity()) scale.x = -scale.x;
    Matrix3 r = m;
    r.NoTrans();
    // Uses the signed scale, so the mirror is taken out of the matrix before it becomes a
    // quaternion. A row of zero length is left as it is, because dividing by its scale would
    // divide by zero.
    for (int i = 0; i < 3; ++i)
        if (scale[i] != 0.0f) r.SetRow(i, r.GetRow(i) / scale[i]);
    rotation = Quat(r);
}

}  // namespace

// Deletion is a flag on the node, so a script value can outlive its node and be asked about it.
// Property reads, writes and method calls make this check first, and the name they pass begins the
// error text.
void NodeObject::CheckLive(std::string_view what) const {
    if (node_->deleted)
        ThrowRuntimeError(fmt::format("{}: attempt to access a deleted scene node", what));
}

std::string NodeObject::ToString() const {
    // Printing a deleted node gives a fixed text where other access throws, so listings and error
    // messages can still show the value.
    if (node_->deleted) return "<Deleted scene node>";
    return fmt::format("${}:{} @ {}", ObjectClassName(node_->object), node_->name,
                       Value::Point3(node_->pos).ToString());
}

std::string NodeObject::KindName() const {
    return node_->deleted ? "<Deleted scene node>" : ObjectClassName(node_->object);
}

// The node's own names are tried first and hide a property of the same name on the object. Other
// names go to the base object, so `length` on a box node reads the box's parameter. False means
// that neither knows the name.
bool NodeObject::GetProperty(std::string_view name, Value& out) {
    CheckLive(name);
    SceneNode& n = *node_;
    if (Is(name, "name")) return out = Value::String(n.name), true;
    if (Is(name, "pos") || Is(name, "position")) return out = Value::Point3(n.pos), true;
    if (Is(name, "rotation")) return out = Value::Quat(n.rotation), true;
    if (Is(name, "scale")) return out = Value::Point3(n.scale), true;
    if (Is(name, "transform")) return out = Value::Matrix3(n.GetNodeTM(0)), true;
    if (Is(name, "objectTransform")) return out = Value::Matrix3(n.GetObjectTM(0)), true;
    if (Is(name, "isHidden")) return out = Value::Bool(n.hidden), true;
    if (Is(name, "baseObject"))
        return out = ObjectValue(Get_Object_Or_XRef_BaseObject(n.object)), true;
    // A new list object is made on each read. It is given the node and not a copy of the stack, so
    // a list kept by a script shows the modifiers present when it is used.
    if (Is(name, "modifiers"))
        return out = Value::Object(std::make_shared<ModifierListObject>(node_)), true;
    // On a node of another class this raises an error that names the actual class, instead of
    // returning false as for an unknown name. PropertyNames lists the name only for nodes where
    // reading it works.
    if (Is(name, "EditablePoly")) {
        PolyObject* poly = PolyOf(node_);
        if (!poly)
            ThrowRuntimeError(fmt::format("EditablePoly: {} is not an Editable_Poly (it is a {})",
                                          n.name, ObjectClassName(n.object)));
        out = Value::Object(std::make_shared<EPolyInterfaceObject>(poly, node_));
        return true;
    }
    Object* base = Get_Object_Or_XRef_BaseObject(n.object);
    return ObjectObject::GetObjectProperty(base, node_, name, out);
}

std::vector<std::string> NodeObject::PropertyNames() const {
    // Has to be kept in step with GetProperty by hand, since a name missing here can be read but
    // is not listed. `position` is left out because it reads the same value as `pos`.
    std::vector<std::string> names = {"name",     "pos",        "rotation",
                                      "scale",    "transform",  "objectTransform",
                                      "isHidden", "baseObject", "modifiers"};
    if (PolyOf(node_) != nullptr) names.emplace_back("EditablePoly");
    // PropertyNames returns its vector by value and the loop keeps that vector alive, so moving
    // the strings out does not touch the registered list.
    for (std::string& n :
         ObjectObject(Get_Object_Or_XRef_BaseObject(node_->object)).PropertyNames())
        names.push_back(std::move(n));
    return names;
}

bool NodeObject::SetProperty(std::string_view name, const Value& value) {
    CheckLive(name);
    SceneNode& n = *node_;
    // Each setter below converts its value first, then calls this, then writes the field. A failed
    // conversion therefore leaves neither a record nor a change, and the record is made while the
    // node still holds its old state.
    auto changing = [&] {
        HoldRecord<NodeStateRecord>(node_);
        NeedsRedrawSet();
    };
    if (Is(name, "name")) {
        const std::string& text = value.AsString();
        if (text.empty()) ThrowRuntimeError("name: a node's name cannot be empty");
        changing();
        n.name = text;
        return true;
    }
    if (Is(name, "pos") || Is(name, "position")) {
        Point3 p = value.AsPoint3();
        changing();
        n.pos = p;
        return true;
    }
    if (Is(name, "rotation")) {
        Quat q = RotationOf(value, "rotation");
        changing();
        // Scripts can supply a quaternion of any length, so it is normalized before it is stored
        // on the node.
        n.rotation = q.Normalize();
        return true;
    }
    if (Is(name, "scale")) {
        // A single number scales all three axes alike, so 2 becomes (2,2,2).
        Point3 s = value.IsNumber() ? Point3(value.AsFloat(), value.AsFloat(), value.AsFloat())
                                    : value.AsPoint3();
        changing();
        n.scale = s;
        return true;
    }
    // The node stores the three parts and not the matrix, so reading `transform` back gives a
    // matrix built from them. Decomposing into locals first keeps the node unchanged if the value
    // is not a matrix.
    if (Is(name, "transform")) {
        Point3 pos, scale;
        Quat rotation;
        Decompose(value.AsMatrix3(), pos, rotation, scale);
        changing();
        n.pos = pos;
        n.rotation = rotation;
        n.scale = scale;
        return true;
    }
    if (Is(name, "isHidden")) {
        bool hidden = value.AsBool();
        changing();
        n.hidden = hidden;
        return true;
    }
    // These names can be read, so they are refused by name here. Passed on to the object's
    // properties, they would be looked up as if they belonged to it.
    if (Is(name, "baseObject") || Is(name, "modifiers") || Is(name, "EditablePoly") ||
        Is(name, "objectTransform"))
        ThrowRuntimeError(fmt::format("{}: the property is read-only", name));
    Object* base = Get_Object_Or_XRef_BaseObject(n.object);
    return ObjectObject::SetObjectProperty(base, node_, name, value);
}

// No method is handled at node level. The node is passed along with its base object so that the
// method works on this node and not on the one the object names as its owner.
bool NodeObject::CallMethod(std::string_view name, const Args& args, Value& out) {
    CheckLive(name);
    Object* base = Get_Object_Or_XRef_BaseObject(node_->object);
    return ObjectObject::CallObjectMethod(base, node_, name, args, out);
}

// ---- Objects ----------------------------------------------------------------------------

namespace {

// Finds a node for a poly that was reached without one. With no owner, or a deleted one, the
// result is null, and the target then uses the identity as its transform.
SceneNode* LiveOwner(PolyObject* poly) {
    SceneNode* node = AsSceneNode(poly->owner);
    return node && !node->deleted ? node : nullptr;
}

// Primitive parameters as script properties: name, float or int field, the kinds having it.
struct ParamField {
    const char* name;
    // Exactly one of the two member pointers is set in each row. The reader tests the float one
    // and otherwise uses the int one unchecked, so a row with neither would dereference a null
    // member pointer.
    float ParametricParams::*f = nullptr;
    int ParametricParams::*i = nullptr;
    // An initializer_list only refers to its array. The static table keeps those arrays alive, so
    // rows have to stay in it for the list to remain valid.
    std::initializer_list<ParametricKind> kinds;
};

std::span<const ParamField> ParamFields() {
    using K = ParametricKind;
    // This table decides which parameters exist, how they are read and how they are listed, with
    // rows in listing order. A cylinder, for example, gets height, heightsegs, radius, capsegs and
    // sides.
    static const ParamField fields[] = {
        {"length", &ParametricParams::length, nullptr, {K::Plane, K::Box}},
        {"width", &ParametricParams::width, nullptr, {K::Plane, K::Box}},
        {"height", &ParametricParams::height, nullptr, {K::Box, K::Cylinder}},
        {"lengthsegs", nullptr, &ParametricParams::lengthSegs, {K::Plane, K::Box}},
        {"widthsegs", nullptr, &ParametricParams::widthSegs, {K::Plane, K::Box}},
        {"heightsegs", nullptr, &ParametricParams::heightSegs, {K::Box, K::Cylinder}},
        {"radius", &ParametricParams::radius, nullptr, {K::Cylinder, K::Sphere}},
        {"radius1", &ParametricParams::radius1, nullptr, {K::Torus}},
        {"radius2", &ParametricParams::radius2, nullptr, {K::Torus}},
        {"capsegs", nullptr, &ParametricParams::capSegs, {K::Cylinder}},
        {"sides", nullptr, &ParametricParams::sides, {K::Cylinder, K::Torus}},
        {"segs", nullptr, &ParametricParams::segs, {K::Sphere, K::Torus}},
    };
    return fields;
}

bool HasKind(const ParamField& f, ParametricKind kind) {
    for (ParametricKind k : f.kinds)
        if (k == kind) return true;
    return false;
}

const ParamField* FindParam(ParametricKind kind, std::string_view name) {
    for (const ParamField& f : ParamFields()) {
        // Name and kind both have to match, so `radius` is found for a sphere but not for a torus,
        // which has `radius1` and `radius2`. The pointer stays valid because the table is static.
        if (Is(f.name, name) && HasKind(f, kind)) return &f;
    }
    return nullptr;
}

std::vector<std::string> PrimitiveParamNames(ParametricKind kind) {
    std::vector<std::string> names;
    for (const ParamField& f : ParamFields())
        if (HasKind(f, kind)) names.emplace_back(f.name);
    return names;
}

}  // namespace

bool ParametricHasParam(ParametricKind kind, std::string_view name) {
    return FindParam(kind, name) != nullptr;
}
std::vector<std::string> ParametricParamNames(ParametricKind kind) {
    return PrimitiveParamNames(kind);
}

std::string ObjectObject::ToString() const {
    return object_->ClassName();
}
std::string ObjectObject::KindName() const {
    return object_->ClassName();
}

bool ObjectObject::GetObjectProperty(Object* object, SceneNode* node, std::string_view name,
                                     Value& out) {
    // Shared by node, object and interface values, which differ only in the node they pass. A null
    // object fails both casts and gives false, as an unknown name does, leaving the caller to
    // report it.
    if (auto* poly = dynamic_cast<PolyObject*>(object)) {
        if (const SurfaceProperty* p = FindPolyProperty(name)) {
            // The caller's node takes precedence. The object's own owner is looked up only when
            // the value was reached without a node.
            out = p->get(PolyTarget{node ? node : LiveOwner(poly), poly, nullptr});
            return true;
        }
        return false;
    }
    if (auto* prim = dynamic_cast<ParametricObject*>(object)) {
        const ParamField* f = FindParam(prim->kind(), name);
        if (!f) return false;
        // The field type decides the script type: a box gives `length` as a float and `lengthsegs`
        // as an integer.
        out = f->f ? Value::Float(prim->params().*(f->f)) : Value::Integer(prim->params().*(f->i));
        return true;
    }
    return false;
}

bool ObjectObject::SetObjectProperty(Object* object, SceneNode* node, std::string_view name,
                                     const Value& value) {
    if (auto* poly = dynamic_cast<PolyObject*>(object)) {
        const SurfaceProperty* p = FindPolyProperty(name);
        if (!p) return false;
        if (!p->set) ThrowRuntimeError(fmt::format("{}: the property is read-only", name));
        p->set(PolyTarget{node ? node : LiveOwner(poly), poly, nullptr}, value);
        return true;
    }
    if (auto* prim = dynamic_cast<ParametricObject*>(object)) {
        // The name is checked before the record is made, so an unknown one leaves nothing to undo.
        // The record then comes before the write, and the change notice after it, so that whoever
        // reacts sees the new value.
        if (!FindParam(prim->kind(), name)) return false;
        HoldRecord<ParametricParamsRecord>(prim);
        SetParametricParam(*prim, name, value);
        prim->NotifyGeometryChanged();
        NeedsRedrawSet();
        return true;
    }
    return false;
}

bool ObjectObject::CallObjectMethod(Object* object, SceneNode* node, std::string_view name,
                                    const Args& args, Value& out) {
    // Only poly objects have script methods. Primitives and other classes give false for every
    // name.
    auto* poly = dynamic_cast<PolyObject*>(object);
    if (!poly) return false;
    const SurfaceMethod* m = FindPolyMethod(name);
    if (!m) return false;
    out = (*m)(PolyTarget{node ? node : LiveOwner(poly), poly, nullptr}, args);
    return true;
}

std::vector<std::string> ObjectObject::PropertyNames() const {
    // For a poly this is a copy of the registered names in registration order. A primitive lists
    // the parameters of its kind, and other classes list nothing.
    if (dynamic_cast<PolyObject*>(object_) != nullptr) return PolyPropertyOrder();
    std::vector<std::string> names;
    if (auto* prim = dynamic_cast<ParametricObject*>(object_)) {
        for (const std::string& n : PrimitiveParamNames(prim->kind())) names.push_back(n);
    }
    return names;
}

bool ObjectObject::GetProperty(std::string_view name, Value& out) {
    // The null node makes the shared function fall back on the poly's live owner.
    return GetObjectProperty(object_, nullptr, name, out);
}
bool ObjectObject::SetProperty(std::string_view name, const Value& value) {
    return SetObjectProperty(object_, nullptr, name, value);
}
bool ObjectObject::CallMethod(std::string_view name, const Args& args, Value& out) {
    return CallObjectMethod(object_, nullptr, name, args, out);
}

std::vector<std::string> EPolyInterfaceObject::PropertyNames() const {
    return PolyPropertyOrder();
}

bool EPolyInterfaceObject::GetProperty(std::string_view name, Value& out) {
    // The stored node is passed on as it is and takes precedence over the owner lookup, so a
    // deleted one has to be caught here. An interface without a node skips the test.
    if (node_ && node_->deleted) ThrowRuntimeError("EditablePoly: the node was deleted");
    return ObjectObject::GetObjectProperty(poly_, node_, name, out);
}
bool EPolyInterfaceObject::SetProperty(std::string_view name, const Value& value) {
    if (node_ && node_->deleted) ThrowRuntimeError("EditablePoly: the node was deleted");
    return ObjectObject::SetObjectProperty(poly_, node_, name, value);
}
bool EPolyInterfaceObject::CallMethod(std::string_view name, const Args& args, Value& out) {
    if (node_ && node_->deleted) ThrowRuntimeError("EditablePoly: the node was deleted");
    return ObjectObject::CallObjectMethod(poly_, node_, name, args, out);
}

// ---- Modifiers --------------------------------------------------------------------------

namespace {

// Turns a class name into its display form, so `Edit_Poly` becomes `Edit Poly`. Lookup by name in
// the modifier list accepts both.
std::string DisplayName(const Modifier* modifier) {
    std::string name = modifier->ClassName();
    for (char& c : name)
        if (c == '_') c = ' ';
    return name;
}

}  // namespace

bool ModifierObject::IsDeleted() const {
    // An applied modifier that no node carries counts as deleted. One that is not applied has no
    // node to lose and never does.
    return IsApplied() && NodeOfModifier(modifier_) == nullptr;
}

std::string ModifierObject::ToString() const {
    return fmt::format("{}:{}", modifier_->ClassName(), DisplayName(modifier_));
}

bool ModifierObject::GetProperty(std::string_view name, Value& out) {
    if (Is(name, "name")) return out = Value::String(DisplayName(modifier_)), true;
    auto* mod = dynamic_cast<EditPolyModifier*>(modifier_);
    if (!mod) return false;
    const SurfaceProperty* p = FindModProperty(name);
    if (!p) return false;
    // For a modifier the target carries `mod` and a null poly, the reverse of an object's target.
    // Its node can also be null, so a getter has to allow for that. Setters and methods get the
    // same kind of target.
    out = p->get(PolyTarget{NodeOfModifier(modifier_), nullptr, mod});
    return true;
}

std::vector<std::string> ModifierObject::PropertyNames() const {
    std::vector<std::string> names = {"name"};
    if (dynamic_cast<EditPolyModifier*>(modifier_) != nullptr)
        names.insert(names.end(), ModPropertyOrder().begin(), ModPropertyOrder().end());
    return names;
}

bool ModifierObject::SetProperty(std::string_view name, const Value& value) {
    // Tested before the class check, so the read-only error appears for modifiers of every class
    // and not just for Edit_Poly ones.
    if (Is(name, "name")) ThrowRuntimeError("name: the property is read-only");
    auto* mod = dynamic_cast<EditPolyModifier*>(modifier_);
    if (!mod) return false;
    const SurfaceProperty* p = FindModProperty(name);
    if (!p) return false;
    if (!p->set) ThrowRuntimeError(fmt::format("{}: the property is read-only", name));
    p->set(PolyTarget{NodeOfModifier(modifier_), nullptr, mod}, value);
    return true;
}

bool ModifierObject::CallMethod(std::string_view name, const Args& args, Value& out) {
    auto* mod = dynamic_cast<EditPolyModifier*>(modifier_);
    if (!mod) return false;
    // Looks in the modifier registry, which is separate from the poly one. A method registered for
    // poly objects is not found here unless it is registered for modifiers too.
    const SurfaceMethod* m = FindModMethod(name);
    if (!m) return false;
    out = (*m)(PolyTarget{NodeOfModifier(modifier_), nullptr, mod}, args);
    return true;
}

// ---- Node and modifier lists ------------------------------------------------------------

namespace {

// A one-based index value for a list of `count` items: the item's zero-based index, or -1
// when the index is out of range (reading past the end gives undefined, as for arrays).
int ListIndex(const Value& index, int count) {
    if (!index.IsNumber()) ThrowConversionError(index.ToString(), "integer");
    // A float index is cut toward zero, so 2.9 means item 2. With three items, 1 to 3 become 0 to
    // 2, while 0 and 4 give -1.
    const int i = index.IsInteger() ? index.AsInteger() : static_cast<int>(index.AsFloat());
    return i >= 1 && i <= count ? i - 1 : -1;
}

}  // namespace

std::string NodeSetObject::ToString() const {
    return "$selection";
}

bool NodeSetObject::GetProperty(std::string_view name, Value& out) {
    // The set keeps no nodes of its own. Each access reads the scene's current selection, so a
    // stored value follows later selection changes.
    if (Is(name, "count")) {
        out = Value::Integer(static_cast<int>(TheScene().selection.size()));
        return true;
    }
    return false;
}

bool NodeSetObject::SetProperty(std::string_view name, const Value& value) {
    if (Is(name, "count")) ThrowRuntimeError("count: the property is read-only");
    // A copy: setting a property could change the selection.
    const std::vector<SceneNode*> nodes = TheScene().selection;
    // Nodes are set one after another, and the first that lacks the property stops the loop with
    // an error, by which time those before it have been changed. With an empty selection nothing
    // is checked and the call succeeds.
    for (SceneNode* node : nodes)
        if (!NodeObject(node).SetProperty(name, value)) ThrowUnknownProperty(name, node->name);
    return true;
}

bool NodeSetObject::GetItem(const Value& index, Value& out) {
    const auto& sel = TheScene().selection;
    int i = ListIndex(index, static_cast<int>(sel.size()));
    // An index out of range is a successful read of undefined, so the function still returns true.
    out = i < 0 ? Value::Undefined() : NodeValue(sel[size_t(i)]);
    return true;
}

bool NodeSetObject::Elements(std::vector<Value>& out) {
    for (SceneNode* node : TheScene().selection) out.push_back(NodeValue(node));
    return true;
}

std::string ModifierListObject::ToString() const {
    std::string text = "#(";
    bool first = true;
    // Builds the array notation with a separator before each item but the first, for example
    // `#(Edit_Poly:Edit Poly)` for one modifier and `#()` for none.
    for (Modifier* m : ModifiersOf(node_)) {
        if (!first) text += ", ";
        first = false;
        text += ModifierValue(m).ToString();
    }
    return text + ")";
}

bool ModifierListObject::GetProperty(std::string_view name, Value& out) {
    if (Is(name, "count")) {
        out = Value::Integer(static_cast<int>(ModifiersOf(node_).size()));
        return true;
    }
    return false;
}

bool ModifierListObject::GetItem(const Value& index, Value& out) {
    std::vector<Modifier*> mods = ModifiersOf(node_);
    // A name matches either the class name or its spaced form, and the first match in stack order
    // wins. If two modifiers share a class, the later one can be reached only by number. No match
    // gives undefined.
    if (index.IsName() || index.IsString()) {
        out = Value::Undefined();
        for (Modifier* m : mods)
            if (Is(m->ClassName(), index.Text()) || Is(DisplayName(m), index.Text())) {
                out = ModifierValue(m);
                break;
            }
        return true;
    }
    int i = ListIndex(index, static_cast<int>(mods.size()));
    out = i < 0 ? Value::Undefined() : ModifierValue(mods[size_t(i)]);
    return true;
}

bool ModifierListObject::Elements(std::vector<Value>& out) {
    for (Modifier* m : ModifiersOf(node_)) out.push_back(ModifierValue(m));
    return true;
}

bool ClassObject::Call(const Args& args, Value& out) {
    // A class value without a constructor cannot be called, and false tells the caller so.
    if (!constructor_) return false;
    out = constructor_(args);
    return true;
}

// ---- Argument helpers -------------------------------------------------------------------

PolyTarget PolyArg(const Args& args, int pos) {
    const Value& v = args[pos];
    ScriptObject* obj = v.AsObject();
    // A node is resolved through its modifiers to the poly beneath, while an object value must be
    // a poly itself. A node without a poly falls out of this branch to the wrong-kind error at the
    // end, where the zero-based position is shown one higher.
    if (obj && obj->AsNode()) {
        if (obj->IsDeleted())
            ThrowRuntimeError(
                fmt::format("{}: attempt to access a deleted scene node", args.FunctionName()));
        SceneNode* node = AsSceneNode(obj->AsNode());
        if (PolyObject* poly = PolyOf(node)) return PolyTarget{node, poly, nullptr};
    } else if (auto* o = dynamic_cast<ObjectObject*>(obj)) {
        if (auto* poly = dynamic_cast<PolyObject*>(o->object()))
            return PolyTarget{LiveOwner(poly), poly, nullptr};
    }
    ThrowWrongKindError(args.FunctionName(), pos + 1, "Editable_Poly", v.KindName());
}

int IndexArg(const Args& args, int pos, int count, std::string_view what) {
    int i = args.Int(pos);
    // Turns a one-based script index into a zero-based one: with 8 items, 8 gives 7 and 9 throws.
    // The empty case has its own message, since the range would otherwise read "1 to 0".
    if (i < 1 || i > count) {
        if (count == 0)
            ThrowIndexError(fmt::format("{}: {} index {} out of range (there is no {})",
                                        args.FunctionName(), what, i, what));
        ThrowIndexError(fmt::format("{}: {} index {} out of range (1 to {})", args.FunctionName(),
                                    what, i, count));
    }
    return i - 1;
}

BitArray ElementSetArg(const Args& args, int pos, int count, std::string_view what) {
    const Value& v = args[pos];
    // The result holds exactly `count` bits, so callers can index it by any valid element without
    // checking its size.
    BitArray set(count);
    auto add = [&](int oneBased) {
        if (oneBased < 1 || oneBased > count)
            ThrowIndexError(fmt::format("{}: {} index {} out of range (1 to {})",
                                        args.FunctionName(), what, oneBased, count));
        set.Set(oneBased - 1);
    };
    switch (v.Kind()) {
        case ValueKind::BitArray: {
            const BitArray& bits = v.AsBitArray();
            // Testing the highest set bit is enough to check them all. With 8 elements and bit 9
            // set, add(10) is called only to raise the range error. A longer array whose extra
            // bits are clear is accepted.
            int last = bits.LastSet();
            if (last >= count) add(last + 1);
            set |= bits;
            // The given array may have a different length, so the size is set back to `count`
            // after the merge.
            set.SetSize(count, 1);
            return set;
        }
        case ValueKind::Integer:
        case ValueKind::Float:
            add(v.AsInteger());
            return set;
        case ValueKind::Array:
            // Repeated numbers set the same bit and an empty array gives an empty set. One item
            // that is not a number rejects the whole argument.
            for (const Value& item : v.AsArray()) {
                if (!item.IsNumber())
                    ThrowWrongKindError(args.FunctionName(), pos + 1, "array of integers",
                                        "array holding " + item.KindName());
                add(item.AsInteger());
            }
            return set;
        case ValueKind::Name:
            // Names other than `all` and `none` break out to the wrong-kind error below.
            if (Is(v.AsName(), "all")) {
                set.SetAll();
                return set;
            }
            if (Is(v.AsName(), "none")) return set;
            break;
        default:
            break;
    }
    ThrowWrongKindError(args.FunctionName(), pos + 1, "bitArray, integer or array", v.KindName());
}

std::vector<int> ElementIndicesArg(const Args& args, int pos, int count, std::string_view what) {
    const Value& v = args[pos];
    auto check = [&](int oneBased) {
        if (oneBased < 1 || oneBased > count)
            ThrowIndexError(fmt::format("{}: {} index {} out of range (1 to {})",
                                        args.FunctionName(), what, oneBased, count));
        return oneBased - 1;
    };
    // Numbers and arrays are handled directly, so picking a few elements of a large mesh costs
    // only the length of the list and not a bit set sized to the mesh.
    switch (v.Kind()) {
        case ValueKind::Integer:
        case ValueKind::Float:
            return {check(v.AsInteger())};
        case ValueKind::Array: {
            std::vector<int> indices;
            indices.reserve(v.AsArray().size());
            for (const Value& item : v.AsArray()) {
                if (!item.IsNumber())
                    ThrowWrongKindError(args.FunctionName(), pos + 1, "array of integers",
                                        "array holding " + item.KindName());
                indices.push_back(check(item.AsInteger()));
            }
            // Sorting and then dropping repeats gives what a set would: the script array 5, 2, 5
            // becomes the indices 1, 4. unique removes only neighbours, so the sort has to come
            // first.
            std::sort(indices.begin(), indices.end());
            indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
            return indices;
        }
        default:
            // Bit arrays and the names `all` and `none` go through the set form, which also raises
            // the error for every other kind of value.
            return ElementSetArg(args, pos, count, what).ToIndices();
    }
}

// The node keeps its last object transform, and the inverse is kept too, so a script that
// reads or writes many vertices of one node computes both once.
Matrix3 TargetObjectTM(const PolyTarget& target) {
    // Without a node there is no placement, so object space and world space are treated as the
    // same.
    return target.node ? target.node->GetObjectTM(0) : Matrix3::Identity();
}

Matrix3 TargetWorldToObject(const PolyTarget& target) {
    // The counterpart of TargetObjectTM and built from the same transform at time 0, so a point
    // taken to world space and back returns to where it was, up to rounding.
    return target.node ? CachedInverse(target.node->GetObjectTM(0)) : Inverse(Matrix3::Identity());
}

}  // namespace tarvex::host
