// The host fixture: a clean stand-in host for every test that calls script functions.
//
// Usage
// -----
//     #include "support/host_fixture.h"
//     using tarvex::testing::HostFixture;
//
//     class LoopTest : public HostFixture {};
//
//     TEST_F(LoopTest, SelectsTheRing) {
//         SceneNode* node = MakePolyNode(fixtures::MakeGrid(3, 3), "Grid");
//         Call("TarvSetSel", {NodeArg(node), Value::Integer(2), BitsValue(24, {1}),
//                             Value::Integer(0), Value::Undefined()});
//         EXPECT_EQ(Selected(*PolyOf(node), 2), (std::vector<int>{1}));
//     }
//
// What it sets up. Constructing the fixture (each TEST_F) installs the host's core interface
// and undo system, and empties everything a previous test may have left: the scene (nodes,
// selection, modifier panel, edit mode), the undo history and open holds, the prompt and
// command-mode stacks, the module-level containers of the tool library, the interrupt signal
// and the pending-redraw flag. The destructor empties the undo history and the scene again.
//
// Scene helpers
//   MakePolyNode(mesh, name)   a node whose object is an Editable Poly owning `mesh`; the node
//                              becomes the (only) selected node.
//   AddEditPolyModifier(node)  an Edit Poly modifier on top of the node's stack (its output is
//                              a copy of the node's mesh), made current in the modifier panel.
//   PolyOf(node)               the Editable Poly's live mesh; ModMesh(mod) the modifier's.
//
// Calling script functions
//   Call("TarvGetSel", {args...})   calls the registered primitive by name (case-insensitive)
//                                   and returns its value; script errors propagate as
//                                   ScriptError, so EXPECT_THROW(Call(...), ScriptError) works.
//   NodeArg(node), ModArg(mod)      nodes and modifiers as argument values.
//   Bits(size, {i, ...}), BitsValue(size, {i, ...})   bit sets (zero-based bits).
//   Run("script text")              runs text through the fixture's script engine (the host's
//                                   script surface installed and connected to the scene, as in
//                                   tarvex: `$`, `max undo`, `undo on` ...) and returns the
//                                   value of its last expression; a script error fails the test
//                                   (ADD_FAILURE) and returns undefined. RunError(text) gives
//                                   the message of the error the text stops with ("" when it
//                                   runs through); RunFails(text) is true when there is one.
//
// Reading results
//   Selected(mesh, level)      the selected indices of level 1 vertex, 2 edge, 3 face.
//   MeshValid(mesh)            "" when the mesh keeps every invariant (CheckMesh), else why;
//                              use EXPECT_MESH_VALID(mesh).
//
// Undo
//   Hold()                     the undo system (Begin, Accept, Cancel, Suspend, Resume,
//                              Undo, Redo, History...).
//   Undoable(name, fn)         runs fn inside Begin ... Accept(name).
//
// Both paths
//   Each library function works on the Editable Poly path (useModifier 0) and the Edit Poly
//   modifier path (useModifier 1). ForBothPaths(mesh, body) runs `body(PathCase&)` twice on a
//   fresh scene each time, with SCOPED_TRACE naming the path:
//
//     ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& c) {
//         Call("TarvSetSel", c.Args({Value::Integer(2), BitsValue(c.mesh->nume, {0})}));
//         EXPECT_EQ(Selected(*c.mesh, 2), (std::vector<int>{0}));
//     });
//
//   PathCase: `path`, `node`, `poly` (the base object), `mod` (null on the Editable Poly
//   path), `mesh` (the live mesh the function works on: the Editable Poly's or the modifier's
//   output), and Args({own...}) = {node, own..., useModifier, modifier} in the library's
//   calling convention (the modifier argument is undefined on the Editable Poly path).
//   For value-parameterised tests, derive from BothPathsTest and instantiate with
//   INSTANTIATE_TEST_SUITE_P(Paths, MyTest, tarvex::testing::AllPaths,
//   tarvex::testing::PathTestName); then call
//   Setup(mesh) in the test body to get the PathCase.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/module_state.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "host/view/view_services.h"
#include "platform/bit_array.h"
#include "platform/host.h"
#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"
#include "platform/script_value.h"

#define EXPECT_MESH_VALID(mesh) EXPECT_EQ(::tarvex::testing::MeshValid(mesh), "")
#define ASSERT_MESH_VALID(mesh) ASSERT_EQ(::tarvex::testing::MeshValid(mesh), "")

namespace tarvex::testing {

using host::EditPolyModifier;
using host::PolyObject;
using host::SceneNode;

// ---- Values of scene things for Call ------------------------------------------------------

namespace detail {
// Minimal script values for nodes and modifiers: enough for the engine's conversions
// (Args::Node / Args::Modifier).
class FixtureNode : public ScriptObject {
  public:
    explicit FixtureNode(SceneNode* node) : node_(node) {}
    INode* AsNode() override { return node_; }
    bool IsDeleted() const override { return node_->deleted; }
    std::string KindName() const override { return "node"; }
    std::string ToString() const override { return "$" + node_->name; }

  private:
    SceneNode* node_;
};

class FixtureModifier : public ScriptObject {
  public:
    explicit FixtureModifier(Modifier* mod) : mod_(mod) {}
    ::Modifier* AsModifier() override { return mod_; }
    std::string KindName() const override { return "modifier"; }
    std::string ToString() const override { return mod_->ClassName() + ":" + mod_->ClassName(); }

  private:
    Modifier* mod_;
};
}  // namespace detail

inline Value NodeArg(SceneNode* node) {
    return Value::Object(std::make_shared<detail::FixtureNode>(node));
}
inline Value ModArg(Modifier* mod) {
    return Value::Object(std::make_shared<detail::FixtureModifier>(mod));
}

inline BitArray Bits(int size, std::initializer_list<int> set) {
    BitArray bits(size);
    for (int i : set) bits.Set(i);
    return bits;
}
inline Value BitsValue(int size, std::initializer_list<int> set) {
    return Value::BitArray(Bits(size, set));
}

// ---- Reading meshes -----------------------------------------------------------------------

inline std::vector<int> Selected(const MNMesh& mesh, int level) {
    BitArray set;
    if (level == MNM_SL_VERTEX) mesh.getVerticesByFlag(set, MN_SEL, 0);
    if (level == MNM_SL_EDGE) mesh.getEdgesByFlag(set, MN_SEL, 0);
    if (level == MNM_SL_FACE) mesh.getFacesByFlag(set, MN_SEL, 0);
    return set.ToIndices();
}

inline std::string MeshValid(const MNMesh& mesh) {
    return CheckMesh(mesh);
}

// ---- Calling registered functions ---------------------------------------------------------

inline Value Call(std::string_view name, const std::vector<Value>& args) {
    const Primitive* prim = FindPrimitive(name);
    if (!prim) {
        ADD_FAILURE() << "no script function named " << name << " is registered";
        return Value::Undefined();
    }
    return CallNative(prim->Name(), prim->Function(), Args(prim->Name(), args));
}

// ---- Both paths ---------------------------------------------------------------------------

enum class Path { EditablePoly, Modifier };

inline std::string PathName(Path path) {
    return path == Path::EditablePoly ? "EditablePoly" : "Modifier";
}
inline std::string PathTestName(const ::testing::TestParamInfo<Path>& info) {
    return PathName(info.param);
}
inline const auto AllPaths = ::testing::Values(Path::EditablePoly, Path::Modifier);

struct PathCase {
    Path path = Path::EditablePoly;
    SceneNode* node = nullptr;
    PolyObject* poly = nullptr;
    EditPolyModifier* mod = nullptr;
    MNMesh* mesh = nullptr;

    bool OnModifier() const { return path == Path::Modifier; }
    Value UseModifierArg() const { return Value::Integer(OnModifier() ? 1 : 0); }
    Value ModifierArg() const { return mod ? ModArg(mod) : Value::Undefined(); }
    // {node, own..., useModifier, modifier}
    std::vector<Value> Args(std::initializer_list<Value> own = {}) const {
        std::vector<Value> args{NodeArg(node)};
        args.insert(args.end(), own.begin(), own.end());
        args.push_back(UseModifierArg());
        args.push_back(ModifierArg());
        return args;
    }
    // The interface the library commits through on this path.
    int SelectSignals() const { return mod ? mod->signals.select : poly->signals.select; }
    int RefreshSignals() const { return mod ? mod->signals.refresh : poly->signals.refresh; }
};

// ---- The fixture --------------------------------------------------------------------------

class HostFixture : public ::testing::Test {
  protected:
    HostFixture() { ResetHost(); }
    ~HostFixture() override {
        host::undo::TheUndo().Reset();
        host::TheScene().Reset();
    }

    // Everything back to the start-up state.
    static void ResetHost() {
        host::undo::TheUndo().Reset();
        host::undo::InstallUndoSystem();
        host::TheScene().Reset();
        host::TheCoreInterface().Reset();
        host::InstallCoreInterface();
        host::view::ResetViewServices();
        ResetAllModuleState();
        ClearInterrupt();
        NeedsRedrawClear();
    }

    static host::Scene& TheScene() { return host::TheScene(); }
    static host::undo::UndoSystem& Hold() { return host::undo::TheUndo(); }

    static SceneNode* MakePolyNode(MNMesh mesh, const std::string& name = "Poly001") {
        host::Scene& scene = host::TheScene();
        SceneNode* node = scene.CreateNode(name, std::make_unique<PolyObject>(std::move(mesh)));
        scene.selection = {node};
        return node;
    }

    static EditPolyModifier* AddEditPolyModifier(SceneNode* node) {
        host::Scene& scene = host::TheScene();
        auto* mod = static_cast<EditPolyModifier*>(
            scene.AddModifier(node, std::make_unique<EditPolyModifier>()));
        scene.modPanelCurrent = mod;
        return mod;
    }

    static PolyObject* PolyObjectOf(SceneNode* node) { return node->BasePoly(); }
    static MNMesh* PolyOf(SceneNode* node) {
        PolyObject* poly = node->BasePoly();
        return poly ? &poly->mesh() : nullptr;
    }
    static MNMesh* ModMesh(EditPolyModifier* mod) { return &mod->output(); }

    static void Undoable(const std::string& name, const std::function<void()>& fn) {
        theHold.Begin();
        fn();
        theHold.Accept(name);
    }

    // A fresh scene with one node owning `mesh`, set up for `path`.
    static PathCase SetupPath(Path path, MNMesh mesh) {
        ResetHost();
        PathCase c;
        c.path = path;
        c.node = MakePolyNode(std::move(mesh));
        c.poly = c.node->BasePoly();
        if (path == Path::Modifier) {
            c.mod = AddEditPolyModifier(c.node);
            c.mesh = &c.mod->output();
        } else {
            host::TheScene().modPanelCurrent = c.poly;
            c.mesh = &c.poly->mesh();
        }
        return c;
    }

    static void ForBothPaths(const MNMesh& mesh, const std::function<void(PathCase&)>& body) {
        for (Path path : {Path::EditablePoly, Path::Modifier}) {
            SCOPED_TRACE("path: " + PathName(path));
            PathCase c = SetupPath(path, mesh);
            body(c);
        }
    }

    // The fixture's script engine (made on first use, with the host's script surface
    // installed); see the top of this file.
    static host::ScriptEngine& Engine() {
        static host::ScriptEngine* engine = [] {
            auto* e = new host::ScriptEngine();  // lives until the program ends
            host::InstallHostSurface();
            host::ConnectScriptEngine(*e);  // $, $name, max undo/redo, undo on
            return e;
        }();
        // An engine that a test made and destroyed since may have taken over the script
        // services; the script texts that the library runs must reach this one.
        SetScriptEngineServices(engine);
        return *engine;
    }
    static Value Run(std::string_view text) {
        try {
            return Engine().Run(text, "test.ms");
        } catch (const ScriptError& e) {
            ADD_FAILURE() << "script failed: " << e.Describe() << "\n" << text;
            return Value::Undefined();
        }
    }
    // The error the text stops with ("" when it runs through).
    static std::string RunError(std::string_view text) {
        try {
            Engine().Run(text, "test.ms");
        } catch (const ScriptError& e) {
            return e.Message().empty() ? std::string("error") : e.Message();
        }
        return {};
    }
    static bool RunFails(std::string_view text) { return !RunError(text).empty(); }
};

// Value-parameterised over the two paths; see the top of this file.
class BothPathsTest : public HostFixture, public ::testing::WithParamInterface<Path> {
  protected:
    PathCase Setup(MNMesh mesh) { return SetupPath(GetParam(), std::move(mesh)); }
};

}  // namespace tarvex::testing
