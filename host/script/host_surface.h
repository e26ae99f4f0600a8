// The host's script surface: scene nodes, objects and modifiers as script values, and the
// registry through which other host code adds script methods and properties to the Editable
// Poly object and the Edit Poly modifier.
//
// Registering methods and properties
// ----------------------------------
// Code outside this folder (the modelling kernel's script operations, for example) adds
// what scripts call on a poly object or an Edit Poly modifier without touching the value
// classes:
//
//     RegisterPolyMethod("ConnectVertices", [](const PolyTarget& t, const Args& args) {
//         ...;                    // t.poly is the Editable Poly, t.node its node (or null)
//         return Value::Ok();
//     });
//     RegisterPolyProperty("connectEdgeSegments",
//         [](const PolyTarget& t) { return Value::Integer(...); },
//         [](const PolyTarget& t, const Value& v) { ...; });
//     RegisterModMethod("Commit", ...);          // t.mod is the Edit Poly modifier
//     RegisterModProperty("connectEdgePinch", ...);
//
// Where scripts reach them:
//   Editable Poly methods and properties
//     - on a node whose base object is an Editable Poly:   `$.remove selLevel:#Edge`,
//       `$.connectEdgeSegments = 1` (the node's own properties - name, pos, ... - win);
//     - on the node's Editable Poly interface value:        `$.EditablePoly.ConnectVertices ()`;
//     - on the object value itself:                         `$.baseObject.connectEdgePinch`.
//   Edit Poly modifier methods and properties
//     - on a modifier value:  `(modpanel.getcurrentobject()).connectEdgePinch = 0`,
//       `cursel.SetOperation #Tessellate`, `m.Commit()`.
// Names are matched case-insensitively; registering a name again replaces the earlier entry.
// Methods receive the call's arguments in `Args` (positional and keyword), whose accessors
// raise the usual script errors; a method raises a script error (platform/script_error.h)
// for anything else it cannot do. A property without a setter is read-only: assigning to it
// is a script error.
//
// When registrations run: `InstallHostSurface()` (called once by the program and by the
// test fixtures) registers this folder's own entries and then calls
// `RegisterModellingSurface()`, which the modelling kernel defines in its own source. Until
// it exists, host/script/host_surface_pending.cpp defines it empty; the file that defines
// it for real replaces that one. (The host is a static library: a static initialiser in
// an otherwise unreferenced source would be dropped by the linker, hence the explicit call.)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/primitive.h"
#include "platform/script_value.h"

namespace tarvex::host {

class SceneNode;
class PolyObject;
class EditPolyModifier;

// What a registered method or property works on. For Editable Poly entries `poly` is set
// and `node` is the node the script went through (null when it used the object value
// without a node, e.g. a `baseObject` kept in a variable after the node was converted).
// For Edit Poly modifier entries `mod` is set and `node` is the first live node whose stack
// holds the modifier (null when none does).
struct PolyTarget {
    SceneNode* node = nullptr;
    PolyObject* poly = nullptr;
    EditPolyModifier* mod = nullptr;
};

using SurfaceMethod = std::function<Value(const PolyTarget& target, const Args& args)>;
using SurfaceGetter = std::function<Value(const PolyTarget& target)>;
using SurfaceSetter = std::function<void(const PolyTarget& target, const Value& value)>;

void RegisterPolyMethod(std::string_view name, SurfaceMethod method);
void RegisterPolyProperty(std::string_view name, SurfaceGetter get, SurfaceSetter set = {});
void RegisterModMethod(std::string_view name, SurfaceMethod method);
void RegisterModProperty(std::string_view name, SurfaceGetter get, SurfaceSetter set = {});

class ScriptEngine;

// Registers every global, struct and value class of the host's script surface (parametric objects,
// polyop, selection, undo, modPanel, ...). Idempotent.
void InstallHostSurface();

// Plugs the scene into an engine: `$` and `$name`, `max undo` / `max redo`, the undo
// system behind `undo on` / `undo off`, and the notes about tools called where they find
// nothing to work on.
void ConnectScriptEngine(ScriptEngine& engine);

// The names of the native functions the surface registered (for tests that sweep them).
const std::vector<std::string>& SurfaceFunctionNames();

// Defined by the modelling kernel's script operations (see the top of this file).
void RegisterModellingSurface();

// ---- Script values of scene things --------------------------------------------------------

// A node, an object and a modifier as script values. The values keep raw pointers: the
// scene frees nothing before it is reset (values must not outlive a reset), and a deleted
// node stays a (deleted) value that raises a script error when used. The same scene thing
// always gives the same value, so script equality (identity) compares them.
Value NodeValue(SceneNode* node);
Value ObjectValue(Object* object);
Value ModifierValue(Modifier* modifier);

// ---- Helpers for native functions of the surface ----------------------------------------

// The Editable Poly addressed by argument `pos` (a node whose base object is an Editable
// Poly, or the Editable Poly object value itself), as polyop functions take it. Raises a
// script error naming the function and "Editable_Poly" for anything else.
PolyTarget PolyArg(const Args& args, int pos);

// Converts the one-based index at argument `pos` to a zero-based index below `count`;
// raises an index error naming `what` ("vertex", "edge", "face", ...) when out of range.
int IndexArg(const Args& args, int pos, int count, std::string_view what);

// Element sets given as a bit array, an array of one-based indices, a single one-based
// index or #all, sized to `count`; out-of-range indices raise an index error.
BitArray ElementSetArg(const Args& args, int pos, int count, std::string_view what);

// The same element set as ascending zero-based indices, without a set the size of the
// level when the argument is an index or an array, so per-element calls cost what they name.
std::vector<int> ElementIndicesArg(const Args& args, int pos, int count, std::string_view what);

// The object-to-world transform of the target's node (identity without a node), and its
// inverse; both are kept from the last call while the node's transform stays the same.
Matrix3 TargetObjectTM(const PolyTarget& target);
Matrix3 TargetWorldToObject(const PolyTarget& target);

}  // namespace tarvex::host
