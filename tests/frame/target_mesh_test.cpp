// ResolveTargetMesh, argument errors of the frame's functions, the exports and module state.
#include "frame/target_mesh.h"

#include <gtest/gtest.h>

#include "frame/library.h"
#include "frame/module_state.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace {

using namespace tarvex::testing;
using tarvex::host::ParametricKind;
using tarvex::host::ParametricObject;
using tarvex::host::ParametricParams;

// Checks how the library's functions find the mesh they work on and how they refuse arguments they
// cannot use. The first test resolves a target directly; the error tests mostly go through Call
// with an argument list that is wrong in one place, and ErrorOf hands the raised error back so
// that its kind and message can be compared. Where a call could have written something, the
// selection is read afterwards to show that it did not. The last tests need no scene and look at
// the module's exports and its resettable state.
class TargetMeshTest : public HostFixture {};

// A modifier that is not an Edit Poly.
class OtherModifier : public Modifier {
  public:
    Class_ID ClassID() const override { return {0x1234, 0x5678}; }
    std::string ClassName() const override { return "Bend"; }
};

// Calls fn and returns the script error it raised (failing the test when none was raised).
template <class Fn>
ScriptError ErrorOf(Fn&& fn) {
    // Catches script errors only; an exception of another type leaves this helper and fails the
    // test by itself.
    try {
        fn();
    } catch (const ScriptError& e) {
        return e;
    }
    // Reached only when fn returned normally. ADD_FAILURE records the failure without leaving the
    // function, so a placeholder error still has to be returned.
    ADD_FAILURE() << "no script error was raised";
    return ScriptError(ScriptErrorKind::Runtime, "");
}

TEST_F(TargetMeshTest, ResolvesTheLiveMeshOfEachPath) {
    ForBothPaths(fixtures::MakeBox(), [&](PathCase& c) {
        std::vector<Value> values = c.Args();
        // Without extra values c.Args() holds node, useModifier and modifier, hence the positions
        // 0, 1 and 2. In a TarvSetSel call they would be 0, 3 and 4, with the level and the bit
        // set between.
        tarvex::TargetMesh t = tarvex::ResolveTargetMesh(Args("Test", values), 0, 1, 2);
        EXPECT_EQ(t.mesh, c.mesh);
        EXPECT_EQ(t.useModifier, c.OnModifier());
        // The fields of the path not taken stay null, so code using the result has to look at
        // useModifier before it touches poly, node or mod.
        if (c.OnModifier()) {
            EXPECT_EQ(t.mod, c.mod);
            EXPECT_EQ(t.poly, nullptr);
            EXPECT_EQ(t.node, nullptr);
        } else {
            EXPECT_EQ(t.poly, c.poly);
            EXPECT_EQ(t.node, c.node);
            EXPECT_EQ(t.mod, nullptr);
        }
    });
}

TEST_F(TargetMeshTest, ANodeThatIsNotAnEditablePolyNamesTheExpectedKind) {
    SceneNode* node = TheScene().CreateNode(
        "Box001", std::make_unique<ParametricObject>(ParametricKind::Box, ParametricParams{}));
    ScriptError e = ErrorOf([&] {
        Call("TarvGetSel",
             {NodeArg(node), Value::Integer(1), Value::Integer(0), Value::Undefined()});
    });
    EXPECT_EQ(e.Kind(), ScriptErrorKind::WrongKind);
    EXPECT_NE(e.Message().find("Editable_Poly"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Box"), std::string::npos) << e.Message();
    // The lookup raises the error when called directly too, not just through a script function.
    EXPECT_THROW(tarvex::EditablePolyOf(node), ScriptError);
}

TEST_F(TargetMeshTest, AModifierThatIsNotAnEditPolyNamesTheExpectedKind) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    Modifier* bend = TheScene().AddModifier(node, std::make_unique<OtherModifier>());
    // The node is a proper editable poly and useModifier is 1, so the modifier is the one wrong
    // argument.
    ScriptError e = ErrorOf([&] {
        Call("TarvGetSel", {NodeArg(node), Value::Integer(1), Value::Integer(1), ModArg(bend)});
    });
    EXPECT_EQ(e.Kind(), ScriptErrorKind::WrongKind);
    EXPECT_NE(e.Message().find("Edit_Poly"), std::string::npos) << e.Message();
}

TEST_F(TargetMeshTest, WrongKindsOfEveryArgumentRaiseAndLeaveTheMeshAlone) {
    ForBothPaths(fixtures::MakeGrid(2, 2), [&](PathCase& c) {
        // Vertex 4 is selected while the failing calls below pass the set {1}. A call that wrote
        // before it had checked all its arguments would change the selection and fail the
        // comparison at the end.
        c.mesh->VertexSelect(Bits(9, {4}));
        const MNMesh before = *c.mesh;
        const Value node = NodeArg(c.node), mod = c.ModifierArg(), use = c.UseModifierArg();
        const Value bits = BitsValue(9, {1}), one = Value::Integer(1);
        const Value junk = Value::String("junk");
        // Each row spoils one argument. The modifier row passes 1 for useModifier on both paths,
        // because with 0 the modifier would not be read and nothing would be raised.
        const std::vector<std::vector<Value>> getCalls = {
            {c.OnModifier() ? node : junk, one, use, mod},  // node (looked at on its path only)
            {node, junk, use, mod},                         // level
            {node, one, junk, mod},                         // useModifier
            {node, one, Value::Integer(1), junk},           // modifier
        };
        const std::vector<std::vector<Value>> setCalls = {
            {c.OnModifier() ? node : Value::Point3(1, 2, 3), one, bits, use, mod},
            {node, Value::Point3(1, 2, 3), bits, use, mod},
            {node, one, Value::Array({one}), use, mod},  // a bit set, not an array
            {node, one, Value::Integer(2), use, mod},
            {node, one, bits, Value::Point3(0, 0, 0), mod},
            {node, one, bits, Value::Integer(1), Value::Integer(3)},
        };
        for (size_t k = 0; k < getCalls.size(); ++k) {
            if (k == 0 && c.OnModifier()) continue;  // the node is never looked at there
            EXPECT_THROW(Call("TarvGetSel", getCalls[k]), ScriptError) << "TarvGetSel case " << k;
        }
        for (size_t k = 0; k < setCalls.size(); ++k) {
            if (k == 0 && c.OnModifier()) continue;
            EXPECT_THROW(Call("TarvSetSel", setCalls[k]), ScriptError) << "TarvSetSel case " << k;
        }
        EXPECT_EQ(Selected(*c.mesh, 1), Selected(before, 1));
        EXPECT_MESH_VALID(*c.mesh);
    });
}

TEST_F(TargetMeshTest, TooFewArgumentsRaiseTheArgumentCountError) {
    ForBothPaths(fixtures::MakeGrid(1, 1), [&](PathCase& c) {
        const std::vector<Value> full = c.Args({Value::Integer(1), BitsValue(4, {0})});
        const std::vector<Value> fullGet = c.Args({Value::Integer(1)});
        // Tries every shorter list, from no arguments up to one missing.
        for (size_t n = 0; n < fullGet.size(); ++n) {
            std::vector<Value> args(fullGet.begin(), fullGet.begin() + long(n));
            if (!c.OnModifier() && n == 3) continue;  // the modifier is not read on this path
            ScriptError e = ErrorOf([&] { Call("TarvGetSel", args); });
            EXPECT_EQ(e.Kind(), ScriptErrorKind::ArgCount) << n << " arguments";
        }
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<Value> args(full.begin(), full.begin() + long(n));
            // The full list has 5 values, so with 4 only the modifier is missing, and the editable
            // poly path does not read it.
            if (!c.OnModifier() && n == 4) continue;
            ScriptError e = ErrorOf([&] { Call("TarvSetSel", args); });
            EXPECT_EQ(e.Kind(), ScriptErrorKind::ArgCount) << n << " arguments";
        }
        EXPECT_TRUE(Selected(*c.mesh, 1).empty());
    });
}

TEST_F(TargetMeshTest, DeletedNodeIsAScriptError) {
    SceneNode* node = MakePolyNode(fixtures::MakeBox());
    TheScene().DeleteNode(node);
    // The node value is made after the deletion, and using it must still end in a script error.
    EXPECT_THROW(Call("TarvGetSel",
                      {NodeArg(node), Value::Integer(1), Value::Integer(0), Value::Undefined()}),
                 ScriptError);
}

// The modifier of a deleted node is stale: the modifier path
// refuses it with an error naming it instead of editing a mesh no node shows.
TEST_F(TargetMeshTest, AStaleModifierIsAScriptError) {
    Engine();
    // The variable m keeps referring to the modifier after its node b is deleted. The second
    // object c stays alive as the counterpart.
    Run("b = convertToPoly (Plane name:\"Gone\"); addModifier b (Edit_Poly()); m = b.modifiers[1]");
    Run("c = convertToPoly (Plane name:\"Kept\"); addModifier c (Edit_Poly()); k = c.modifiers[1]");
    // The modifier works before the deletion, so the errors below come from the deletion alone.
    EXPECT_TRUE(Run("classOf (TarvGetSel b 1 1 m)").ToString() == "BitArray");
    Run("delete b");
    // The calls name the live node c together with the stale modifier m. The modifier path does
    // not look at the node, so the error has to come from checking the modifier.
    for (const char* call :
         {"TarvGetSel c 1 1 m", "TarvSetSel c 1 #{1} 1 m", "TarvLoop c false 1 m"}) {
        const std::string error = RunError(call);
        EXPECT_NE(error.find("Attempt to access deleted modifier Edit_Poly:Edit Poly"),
                  std::string::npos)
            << call << ": " << error;
    }
    EXPECT_EQ(RunError("TarvRing c 1 k"), "");  // a live node's modifier is fine
}

TEST(Library, ExportsDescribeTheModule) {
    EXPECT_STREQ(LibDescription(), "Tarvex Functions");
    EXPECT_EQ(LibVersion(), 0x23281500u);
    LibInit();  // does nothing
    EXPECT_NE(FindPrimitive("TarvGetSel"), nullptr);
    // The lookup ignores case, as names in scripts do.
    EXPECT_NE(FindPrimitive("tarvsetsel"), nullptr);
    EXPECT_NE(tarvex::ModuleInstance(), nullptr);
}

// Two containers whose emptiness can be read from outside, as a count and as a size of 0.
struct ProbeState {
    Tab<int> items;
    BitArray marks;
};
// Defined at namespace scope, so it already counts as module state when the test starts.
tarvex::ModuleState<ProbeState> g_probe;

TEST(ModuleState, StartsEmptyAndResetsToEmpty) {
    EXPECT_EQ(g_probe->items.Count(), 0);
    g_probe->items.Append(3);
    g_probe->marks.SetSize(100);
    // A lower bound, since other module state may exist in the same program.
    EXPECT_GE(tarvex::ModuleStateCount(), 1);
    // The reset is not told about g_probe; it has to find it among the module states and empty
    // both of its members.
    tarvex::ResetAllModuleState();
    EXPECT_EQ(g_probe->items.Count(), 0);
    EXPECT_EQ(g_probe->marks.GetSize(), 0);
}

}  // namespace
