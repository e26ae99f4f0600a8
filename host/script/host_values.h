// The script-value classes of the host's scene things, shared by the sources of the script
// surface (host/script/host_*.cpp). Other code uses host_surface.h.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "platform/primitive.h"
#include "platform/script_error.h"
#include "platform/script_value.h"

namespace tarvex::host {

// A scene node. Its own properties are name, pos, rotation, scale, transform, isHidden,
// baseObject, modifiers (and EditablePoly, the interface of an Editable Poly base object);
// other property and method names go to its base object.
class NodeObject : public ScriptObject {
  public:
    explicit NodeObject(SceneNode* node) : node_(node) {}
    SceneNode* node() const { return node_; }

    std::string ToString() const override;
    std::string KindName() const override;
    bool GetProperty(std::string_view name, Value& out) override;
    bool SetProperty(std::string_view name, const Value& value) override;
    std::vector<std::string> PropertyNames() const override;
    bool CallMethod(std::string_view name, const Args& args, Value& out) override;
    INode* AsNode() override { return node_; }
    bool IsDeleted() const override { return node_->deleted; }

  private:
    // Raises a script error when the node was deleted.
    void CheckLive(std::string_view what) const;
    SceneNode* node_;
};

// A base object (Editable Poly or a primitive). Editable Poly objects answer the
// registered poly methods and properties; primitives their parameters.
class ObjectObject : public ScriptObject {
  public:
    explicit ObjectObject(Object* object) : object_(object) {}
    Object* object() const { return object_; }

    std::string ToString() const override;
    std::string KindName() const override;
    bool GetProperty(std::string_view name, Value& out) override;
    bool SetProperty(std::string_view name, const Value& value) override;
    std::vector<std::string> PropertyNames() const override;
    bool CallMethod(std::string_view name, const Args& args, Value& out) override;

    // Shared with NodeObject, which forwards to its base object with its own node.
    static bool GetObjectProperty(Object* object, SceneNode* node, std::string_view name,
                                  Value& out);
    static bool SetObjectProperty(Object* object, SceneNode* node, std::string_view name,
                                  const Value& value);
    static bool CallObjectMethod(Object* object, SceneNode* node, std::string_view name,
                                 const Args& args, Value& out);

  private:
    Object* object_;
};

// `node.EditablePoly`: the Editable Poly interface of a node's base object.
class EPolyInterfaceObject : public ScriptObject {
  public:
    EPolyInterfaceObject(PolyObject* poly, SceneNode* node) : poly_(poly), node_(node) {}
    std::string ToString() const override { return "<Interface:EditablePoly>"; }
    std::string KindName() const override { return "Interface"; }
    bool GetProperty(std::string_view name, Value& out) override;
    bool SetProperty(std::string_view name, const Value& value) override;
    std::vector<std::string> PropertyNames() const override;
    bool CallMethod(std::string_view name, const Args& args, Value& out) override;

  private:
    PolyObject* poly_;
    SceneNode* node_;
};

// A modifier. While it has not been added to a node the value owns it.
class ModifierObject : public ScriptObject {
  public:
    explicit ModifierObject(Modifier* modifier) : modifier_(modifier) {}
    explicit ModifierObject(std::unique_ptr<Modifier> owned)
        : modifier_(owned.get()), owned_(std::move(owned)) {}
    Modifier* modifier() const { return modifier_; }
    // Hands the modifier over to a stack; the value keeps pointing at it.
    std::unique_ptr<Modifier> Release() { return std::move(owned_); }
    bool IsApplied() const { return owned_ == nullptr; }

    std::string ToString() const override;
    std::string KindName() const override { return modifier_->ClassName(); }
    bool GetProperty(std::string_view name, Value& out) override;
    bool SetProperty(std::string_view name, const Value& value) override;
    std::vector<std::string> PropertyNames() const override;
    bool CallMethod(std::string_view name, const Args& args, Value& out) override;
    Modifier* AsModifier() override { return modifier_; }
    // A modifier that was applied and is no longer on the stack of a live node (its node was
    // deleted, or it was taken off the stack) is stale: tools must not edit it as if it were
    // live.
    bool IsDeleted() const override;

  private:
    Modifier* modifier_;
    std::unique_ptr<Modifier> owned_;
};

// A live view of a list of nodes: `selection` (the node selection) or `$` with several
// nodes selected. Indexable, countable, iterable; assigning a property assigns it on every
// node (`$.isHidden = true`).
class NodeSetObject : public ScriptObject {
  public:
    std::string ToString() const override;
    std::string KindName() const override { return "ObjectSet"; }
    bool GetProperty(std::string_view name, Value& out) override;
    bool SetProperty(std::string_view name, const Value& value) override;
    bool GetItem(const Value& index, Value& out) override;
    bool Elements(std::vector<Value>& out) override;
};

// `node.modifiers`: the node's modifiers, top of the stack first; indexed by number or by
// the modifier's class name.
class ModifierListObject : public ScriptObject {
  public:
    explicit ModifierListObject(SceneNode* node) : node_(node) {}
    std::string ToString() const override;
    std::string KindName() const override { return "ModifierArray"; }
    bool GetProperty(std::string_view name, Value& out) override;
    bool GetItem(const Value& index, Value& out) override;
    bool Elements(std::vector<Value>& out) override;

  private:
    SceneNode* node_;
};

// A class value such as `Box`, `Edit_Poly` or `Editable_Poly`; callable when it constructs.
class ClassObject : public ScriptObject {
  public:
    ClassObject(std::string name, PrimitiveFn constructor)
        : name_(std::move(name)), constructor_(constructor) {}
    const std::string& name() const { return name_; }
    std::string ToString() const override { return name_; }
    std::string KindName() const override { return "Class"; }
    bool Call(const Args& args, Value& out) override;

  private:
    std::string name_;
    PrimitiveFn constructor_;
};

// `angleAxis degrees axis` and `eulerAngles x y z` (degrees): rotations as scripts write
// them. Euler angles rotate about the world x axis first, then y, then z.
class AngleAxisObject : public ScriptObject {
  public:
    AngleAxisObject(float degrees, Point3 axis) : degrees_(degrees), axis_(axis) {}
    std::string ToString() const override;
    std::string KindName() const override { return "AngleAxis"; }
    bool GetProperty(std::string_view name, Value& out) override;
    Quat ToQuat() const;

  private:
    float degrees_;
    Point3 axis_;
};

class EulerAnglesObject : public ScriptObject {
  public:
    EulerAnglesObject(float x, float y, float z) : x_(x), y_(y), z_(z) {}
    std::string ToString() const override;
    std::string KindName() const override { return "EulerAngles"; }
    bool GetProperty(std::string_view name, Value& out) override;
    Quat ToQuat() const;

  private:
    float x_, y_, z_;
};

// A rotation value (quat, angleAxis or eulerAngles) as a quaternion; a script error
// naming `what` for anything else.
Quat RotationOf(const Value& value, std::string_view what);

// ---- Shared helpers of the surface sources ----------------------------------------------

// The nodes in a value: a node, an array of nodes or a node set; `what` names the function
// for error messages. Deleted nodes raise a script error.
std::vector<SceneNode*> NodesIn(const Value& value, std::string_view what);

SceneNode* AsSceneNode(INode* node);
// Makes a constructor's new modifier value (which owns the modifier) the canonical value.
Value AdoptModifierValue(std::shared_ptr<ModifierObject> value);
// The stack item shown in the modifier panel for a newly selected node: its top modifier,
// else its base object.
Animatable* TopOfStack(SceneNode* node);
// True when `item` is the base object or one of the modifiers of the node's stack.
bool InStackOf(SceneNode* node, Animatable* item);
// The node whose stack holds the modifier, or null.
SceneNode* NodeOfModifier(Modifier* modifier);
// The base object's Editable Poly, or null.
PolyObject* PolyOf(SceneNode* node);
// Modifiers of a node, top of the stack first.
std::vector<Modifier*> ModifiersOf(SceneNode* node);

// Property and parameter names compare as the language compares identifiers.
inline bool Is(std::string_view a, std::string_view b) {
    return NamesEqual(a, b);
}

// Primitive parameters (length, width, height, the segment counts, radius, radius1,
// radius2, capsegs, sides, segs) that the kind has.
bool ParametricHasParam(ParametricKind kind, std::string_view name);
std::vector<std::string> ParametricParamNames(ParametricKind kind);
// Checks one parameter value (finite sizes of at least 0; segment counts raised to their
// minimum, at most 10000, at most 16 million faces) and sets it; a script error otherwise.
void SetParametricParam(ParametricObject& prim, std::string_view name, const Value& value);

// Lookups in the method/property registries (host_values.cpp).
const SurfaceMethod* FindPolyMethod(std::string_view name);
const SurfaceMethod* FindModMethod(std::string_view name);
struct SurfaceProperty {
    SurfaceGetter get;
    SurfaceSetter set;
};
const SurfaceProperty* FindPolyProperty(std::string_view name);
const SurfaceProperty* FindModProperty(std::string_view name);

// A keyword that takes true or false, `fallback` when the call leaves it out; any other
// value (a 1 or a 0 too) is a script error naming the function and the keyword.
bool BoolKeywordArg(const Args& args, std::string_view name, bool fallback);

// `$`: the selected node when exactly one is selected, the selection when several are,
// undefined when none is.
Value CurrentSelectionValue();
// `$name`: the live node of that name (case-insensitive), or undefined; a name with `*` or
// `?` wildcards gives the array of the matching nodes in creation order.
Value NodeByPathValue(std::string_view name);

// The engine's libraryCall hook (host_tool_notes.cpp): a note on the warning channel, or a
// script error under `tarvex run --strict`, when a tool that edits a mesh is called on a node
// or modifier other than the one being edited, or at object level where the call then
// changes nothing.
Value CheckToolTarget(const FunctionSignature& signature, std::span<const Value> args,
                      const ScriptSourcePos& where, const std::function<Value()>& call);

// Installers of the surface sources, called by InstallHostSurface.
void InstallSceneFunctions();
void InstallPolyopFunctions();
void InstallEditPolyMethods();
void InstallUndoFunctions();
void InstallFileFunctions();
void InstallMeshIdioms();

// Native functions are registered from tables of these; the Primitive objects live until
// the program ends.
struct SurfaceFunction {
    const char* name;
    PrimitiveFn fn;
};
void RegisterFunctions(std::initializer_list<SurfaceFunction> functions);

// Makes and puts an undo record when the undo system is holding (the records are in
// host_records.h); makes nothing otherwise.
template <class Record, class... A>
void HoldRecord(A&&... args) {
    if (theHold.Holding()) theHold.Put(std::make_unique<Record>(std::forward<A>(args)...));
}

}  // namespace tarvex::host
