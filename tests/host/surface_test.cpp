// The host's script surface: values of nodes and modifiers and their conversions, `$`, the
// registration mechanism, and the errors of bad arguments - every surface function called
// with too few arguments and with values of every kind raises script errors only and
// leaves every mesh valid.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/scene/core_interface.h"
#include "host/scene/obj_file.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "platform/mesh_check.h"
#include "platform/primitive.h"
#include "platform/script_error.h"
#include "tests/support/mesh_fixtures.h"

namespace tarvex::host {
namespace {

// Script text goes through a fresh engine into the host surface, and the tests compare the
// returned values, the raised errors and the collected warnings with the scene objects behind
// them. The scene and the undo history are global and outlive the fixture, so both are emptied
// before and after each test. The sweeps go around the script text and call the registered natives
// and constructors directly with values from a common pool. They check the meshes before and after
// each call.
class SurfaceTest : public ::testing::Test {
  protected:
    // The undo system and core interface are installed before the reset that uses the undo
    // history, and the host surface is in place before the engine is connected to it. The two
    // output callbacks append, so a test sees the text of every Run so far.
    void SetUp() override {
        undo::InstallUndoSystem();
        InstallCoreInterface();
        ResetScene();
        InstallHostSurface();
        ConnectScriptEngine(engine_);
        engine_.SetOutput([this](std::string_view text) { output_ += text; });
        engine_.SetWarningOutput([this](std::string_view text) { warnings_ += text; });
    }
    void TearDown() override { ResetScene(); }

    static void ResetScene() {
        // The history goes first, because its entries can refer to scene objects that the next
        // line drops.
        undo::TheUndo().Reset();
        TheScene().Reset();
    }

    Value Run(std::string_view text) { return engine_.Run(text); }

    // The error a text raises; fails the test when it raises none.
    ScriptError RunError(std::string_view text) {
        try {
            Run(text);
        } catch (const ScriptError& e) {
            return e;
        }
        // The failure is recorded here and the test goes on. The placeholder error below has kind
        // Runtime, so a caller checking for that kind would pass its own check, but the test has
        // already failed.
        ADD_FAILURE() << "no script error from: " << text;
        return ScriptError(ScriptErrorKind::Runtime, "");
    }

    // The mesh is moved into the new object and the scene keeps the node, so the returned pointer
    // is valid until the scene is reset.
    SceneNode* PolyNode(const std::string& name, MNMesh mesh) {
        return TheScene().CreateNode(name, std::make_unique<PolyObject>(std::move(mesh)));
    }

    ScriptEngine engine_;
    std::string output_;
    std::string warnings_;  // notes of failed file operations
};

TEST_F(SurfaceTest, DollarIsTheSelectedNodeTheSelectionOrUndefined) {
    EXPECT_TRUE(Run("$").IsUndefined());
    Run("a = Box name:\"A\"; b = Box name:\"B\"");
    Run("select a");
    EXPECT_TRUE(Run("$ == a").IsTrue());
    Run("selectMore b");
    // With one node selected `$` is that node itself, and with two it is a collection that has a
    // count and can be indexed from 1.
    EXPECT_EQ(Run("$.count").AsInteger(), 2);
    EXPECT_TRUE(Run("$[2] == b").IsTrue());
    EXPECT_TRUE(Run("$b == b").IsTrue());
    // An unknown name gives undefined and raises no error, so scripts can test whether a node
    // exists.
    EXPECT_TRUE(Run("$nobody").IsUndefined());
    Run("clearSelection()");
    EXPECT_TRUE(Run("$").IsUndefined());
    // `objects` is every live node, whatever the selection, read when used.
    Run("c = Box name:\"C\"; delete b");
    EXPECT_EQ(Run("for o in objects collect o.name").ToString(), "#(\"A\", \"C\")");
    // With B deleted, C moves up to the second place: the list is read from the live scene and has
    // no gaps.
    EXPECT_TRUE(Run("objects[2] == c").IsTrue());
}

TEST_F(SurfaceTest, NodeAndModifierValuesConvertToTheSceneObjects) {
    SceneNode* node = PolyNode("P", fixtures::MakeGrid(2, 2));
    Value v = Run("$P");
    ASSERT_TRUE(v.IsObject());
    EXPECT_EQ(v.AsObject()->AsNode(), node);
    // The same node gives the same value, so scripts can compare them.
    EXPECT_EQ(Run("$P").AsObject(), v.AsObject());

    Run("m = Edit_Poly(); addModifier $P m");
    Value m = Run("m");
    auto* mod = dynamic_cast<EditPolyModifier*>(m.AsObject()->AsModifier());
    ASSERT_NE(mod, nullptr);
    ASSERT_EQ(node->Derived(false)->NumModifiers(), 1);
    // The modifier was created before it had a node, so its output can only have been filled when
    // it was added: the 2 by 2 grid gives four faces.
    EXPECT_EQ(mod->output().numf, 4);  // made from the stack below it

    // Conversions through Args, as the tool library reads them.
    std::vector<Value> argv{v, m};
    Args args("f", argv);
    EXPECT_EQ(args.Node(0), node);
    EXPECT_EQ(args.Modifier(1), mod);
    // Node and modifier values do not stand in for each other, even though this modifier sits on
    // that very node.
    EXPECT_THROW(args.Node(1), ScriptError);
    EXPECT_THROW(args.Modifier(0), ScriptError);

    // The script variable and `v` both outlive the node. The value can still be asked whether its
    // node is deleted, but converting it or reading a property through it raises a script error.
    Run("kept = $P; delete $P");
    EXPECT_TRUE(v.AsObject()->IsDeleted());
    EXPECT_THROW(args.Node(0), ScriptError);
    EXPECT_EQ(RunError("kept.pos").Kind(), ScriptErrorKind::Runtime);
}

TEST_F(SurfaceTest, RegisteredPolyAndModifierEntriesAreReachedFromScripts) {
    int calls = 0;
    // The callback adds its argument to the face count of the mesh it was given, so each route
    // below has its own result: 10 + 4 = 14, 1 + 4 = 5 and 0 + 4 = 4. It refers to locals of this
    // test and may be called only while the test runs.
    RegisterPolyMethod("TestPolyMethod", [&](const PolyTarget& t, const Args& a) {
        ++calls;
        EXPECT_NE(t.poly, nullptr);
        return Value::Integer(a.Count() > 0 ? a.Int(0) + t.poly->mesh().numf : -1);
    });
    int setting = 3;
    RegisterPolyProperty(
        "testSetting", [&](const PolyTarget&) { return Value::Integer(setting); },
        [&](const PolyTarget&, const Value& v) { setting = v.AsInteger(); });
    // Registered without a setter, so reading works and the assignment below has to raise an
    // error.
    RegisterPolyProperty("testReadOnly", [](const PolyTarget&) { return Value::Ok(); });
    RegisterModMethod("TestModMethod", [](const PolyTarget& t, const Args&) {
        return Value::Bool(t.mod != nullptr && t.node != nullptr);
    });
    PolyNode("P", fixtures::MakeGrid(2, 2));
    Run("select $P");
    // On the node, on its Editable Poly interface and on the base object.
    EXPECT_EQ(Run("$.TestPolyMethod 10").AsInteger(), 14);
    // Written in lower case on purpose: registered names are matched without regard to case, as
    // are the property names below.
    EXPECT_EQ(Run("$.EditablePoly.testpolymethod 1").AsInteger(), 5);
    EXPECT_EQ(Run("$.baseObject.TestPolyMethod 0").AsInteger(), 4);
    EXPECT_EQ(calls, 3);
    Run("$.testSetting = 7");
    EXPECT_EQ(setting, 7);
    EXPECT_EQ(Run("$.EditablePoly.TESTSETTING").AsInteger(), 7);
    RunError("$.testReadOnly = 1");
    // Modifier entries answer on the modifier only.
    Run("addModifier $ (Edit_Poly())");
    EXPECT_TRUE(Run("(modpanel.getcurrentobject()).TestModMethod()").IsTrue());
    // The same call that succeeded on the modifier fails on the node carrying it, so modifier
    // entries do not leak to nodes.
    RunError("$.TestModMethod()");
    // A node whose base object is not an Editable Poly has no EditablePoly interface.
    Run("b = Box()");
    RunError("b.EditablePoly");
    RunError("b.TestPolyMethod 1");
}

// A small scene and one value of every kind the surface meets, for the sweeps below.
struct Pool {
    // The order is the same on each build, so a sweep can rebuild the scene and still pick the
    // same kind by its index.
    std::vector<Value> values;
    Value polyNode;  // a node whose object is an Editable Poly
    Value modifier;  // an Edit Poly modifier on another node
};

// Expects an empty scene and fills it, so a caller resets first. `path` is among the values, which
// lets file functions that accept a string write to a known place that the test can remove.
Pool ValuesOfEveryKind(const std::string& path) {
    Scene& scene = TheScene();
    SceneNode* poly =
        scene.CreateNode("SweepPoly", std::make_unique<PolyObject>(fixtures::MakeGrid(2, 2)));
    SceneNode* withMod =
        scene.CreateNode("SweepMod", std::make_unique<PolyObject>(fixtures::MakeGrid(1, 1)));
    Modifier* mod = scene.AddModifier(withMod, std::make_unique<EditPolyModifier>());
    // Gives functions that work on the current selection or the current panel object a real target
    // instead of letting them stop early.
    scene.selection = {withMod};
    scene.modPanelCurrent = mod;
    SceneNode* box = scene.CreateNode(
        "SweepBox", std::make_unique<ParametricObject>(ParametricKind::Box, ParametricParams{}));
    SceneNode* gone = scene.CreateNode(
        "SweepGone", std::make_unique<ParametricObject>(ParametricKind::Box, ParametricParams{}));
    // The pointer is still wrapped as a value below, which adds a reference to a deleted node to
    // the kinds.
    scene.DeleteNode(gone);
    auto global = [](const char* name) { return FindGlobalEntry(name)->Get(); };
    Value unapplied;
    // Calling the constructor without arguments yields a modifier that sits on no node, unlike
    // `mod`, which has one.
    global("Edit_Poly").AsObject()->Call(Args("Edit_Poly", {}), unapplied);
    std::vector<Value> angle{Value::Integer(90), Value::Point3(0, 0, 1)};
    BitArray bits(41);
    bits.SetRange(0, 3);
    // Bit 40 is beyond every element of the grids: the larger one has 9 vertices, 12 edges and 4
    // faces. A function that indexes with the set bits unchecked would run past its arrays.
    bits.Set(40);
    std::vector<Value> values{
        Value::Undefined(),
        Value::Ok(),
        Value::True(),
        Value::Integer(0),
        Value::Integer(1),
        Value::Integer(-7),
        Value::Integer(1 << 30),
        Value::Float(2.5f),
        Value::String(""),
        Value::String(path),
        Value::Name("edge"),
        Value::Point3(1, 2, 3),
        Value::Point2(1, 2),
        Value::BitArray(bits),
        Value::BitArray(BitArray()),
        Value::Array(),
        Value::Array({Value::Integer(1), Value::Integer(2)}),
        Value::Array({NodeValue(poly), NodeValue(box)}),
        NodeValue(poly),
        NodeValue(box),
        NodeValue(gone),
        ModifierValue(mod),
        unapplied,
        ObjectValue(poly->object),
        ObjectValue(box->object),
        global("selection"),
        Value::Quat(Quat()),
        Value::Matrix3(Matrix3()),
        CallNative("angleAxis", FindPrimitive("angleAxis")->Function(), Args("angleAxis", angle)),
        global("Box"),
    };
    // The two targets are also returned by name, so the method sweep does not depend on their
    // places in the list.
    return Pool{values, NodeValue(poly), ModifierValue(mod)};
}

// What CheckMesh says of each mesh of the scene ("" when valid), with the mesh's name.
struct MeshFault {
    std::string mesh;
    std::string fault;
};
// Lists the base mesh and the top of the stack separately, since a modifier works on its own copy
// and either can break without the other.
std::vector<MeshFault> MeshFaults() {
    std::vector<MeshFault> faults;
    for (SceneNode* node : TheScene().Nodes()) {
        // Null for a parametric box, which has no editable mesh to check.
        if (PolyObject* poly = node->BasePoly())
            faults.push_back({node->name, CheckMesh(poly->mesh())});
        // TopMesh may use this as storage for its result, so the check has to finish before it
        // goes out of scope.
        MNMesh scratch;
        if (const MNMesh* top = node->TopMesh(scratch))
            faults.push_back({node->name + " (top)", CheckMesh(*top)});
    }
    return faults;
}

// Runs `call`, which may raise script errors only, and checks that no mesh that was valid
// became invalid.
void ExpectScriptErrorsOnly(const std::string& what, const std::function<void()>& call) {
    // Holds names and fault texts, not pointers, so it stays usable when the call deletes nodes or
    // replaces their meshes.
    const std::vector<MeshFault> before = MeshFaults();
    try {
        call();
    } catch (const ScriptError&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << " threw a C++ exception: " << e.what();
    }
    std::map<std::string, std::string> faultBefore;
    for (const MeshFault& m : before) faultBefore[m.mesh] = m.fault;
    // Looking up an unknown name inserts an empty fault, which reads as valid. A mesh that the
    // call itself created must therefore be valid too, while one that was already faulty is
    // skipped.
    for (const MeshFault& m : MeshFaults())
        if (faultBefore[m.mesh].empty()) {
            EXPECT_EQ(m.fault, "") << what << " broke " << m.mesh;
        }
    while (undo::TheUndo().Depth() > 0) undo::TheUndo().Cancel();
}

TEST_F(SurfaceTest, EveryFunctionWithBadArgumentsRaisesScriptErrorsOnly) {
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / "surface_sweep.obj").string();
    std::vector<std::string> names = SurfaceFunctionNames();
    names.insert(names.end(), {"TarvGetSel", "TarvSetSel"});
    // This pool serves just to count the kinds. Its nodes are thrown away by the reset before the
    // first call.
    const size_t kinds = ValuesOfEveryKind(path).values.size();
    for (const std::string& name : names) {
        const GlobalEntry* entry = FindGlobalEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        // Every position gets the kind under test, so each call tries one kind everywhere;
        // with no arguments at all the kind does not matter.
        for (int count = 0; count <= 4; ++count) {
            // A call without arguments runs once and the other counts run once per kind. With 30
            // kinds that makes 1 + 4 x 30 = 121 calls for each function.
            for (size_t kind = 0; kind < (count == 0 ? 1 : kinds); ++kind) {
                // An earlier call may have deleted or edited nodes, so each call gets a new scene.
                // The pool is built after the reset because its values refer to the scene's
                // objects.
                ResetScene();
                std::vector<Value> pool = ValuesOfEveryKind(path).values;
                std::vector<Value> argv(size_t(count), pool[kind]);
                ExpectScriptErrorsOnly(
                    name + " x" + std::to_string(count) + " of " + pool[kind].ToString(),
                    [&] { CallNative(name, entry->value.AsNative(), Args(name, argv)); });
            }
        }
    }
    // Some of the functions may have written to the path they were given.
    std::filesystem::remove(path);
}

TEST_F(SurfaceTest, ConstructorsAndMethodsWithBadArgumentsRaiseScriptErrorsOnly) {
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / "surface_sweep.obj").string();
    const size_t kinds = ValuesOfEveryKind(path).values.size();
    const char* classes[] = {"Plane", "Box", "Cylinder", "Sphere", "Torus", "Edit_Poly"};
    // Each class is tried with each keyword, so a class also meets keywords that belong to others,
    // and `bogus` is not a keyword of any.
    const char* keywords[] = {"length",     "width",  "height",  "lengthsegs", "widthsegs",
                              "heightsegs", "radius", "radius1", "radius2",    "capsegs",
                              "sides",      "segs",   "pos",     "name",       "bogus"};
    const char* methods[] = {"GetSelection",  "SetSelection",  "GetNumVertices",
                             "GetNumEdges",   "GetNumFaces",   "GetVertex",
                             "GetEdgeVertex", "GetFaceDegree", "GetFaceVertex"};
    for (size_t kind = 0; kind < kinds; ++kind) {
        // The scene is rebuilt once per kind and not once per call, so nodes made by one
        // constructor are still there for the next. The mesh check compares with the state just
        // before each call, which keeps a fault with the call that caused it.
        ResetScene();
        Pool pool = ValuesOfEveryKind(path);
        // Refers into `pool`, which lives to the end of this pass and is not changed in it.
        const Value& v = pool.values[kind];
        for (const char* cls : classes) {
            ScriptObject* constructor = FindGlobalEntry(cls)->Get().AsObject();
            for (const char* kw : keywords) {
                std::vector<KeywordArg> kws{KeywordArg{kw, v}};
                ExpectScriptErrorsOnly(std::string(cls) + " " + kw + ":" + v.ToString(), [&] {
                    Value out;
                    constructor->Call(Args(cls, {}, kws), out);
                });
            }
            std::vector<Value> positional{v};
            ExpectScriptErrorsOnly(std::string(cls) + " " + v.ToString(), [&] {
                Value out;
                constructor->Call(Args(cls, positional), out);
            });
        }
        // The methods on the modifier and on the Editable Poly node, with 0 to 2 arguments.
        Value targets[] = {pool.modifier, pool.polyNode};
        // Both targets answer to the same method names but reach different meshes: the modifier's
        // output and the node's base object.
        for (Value& target : targets)
            for (const char* method : methods)
                for (int count = 0; count <= 2; ++count) {
                    std::vector<Value> argv(size_t(count), v);
                    ExpectScriptErrorsOnly(
                        std::string(method) + " x" + std::to_string(count) + " of " + v.ToString(),
                        [&] {
                            Value out;
                            target.AsObject()->CallMethod(method, Args(method, argv), out);
                        });
                }
    }
}

TEST_F(SurfaceTest, PropertiesWithWrongKindsRaiseScriptErrorsAndChangeNothing) {
    Run("b = Box name:\"B\" pos:[1,2,3]; m = Edit_Poly(); addModifier b m");
    // Besides wrong kinds, the list holds values of the right kind that are refused for their
    // content: an empty name, a negative height, 1e9 segments and a rotation about an axis of zero
    // length.
    const char* cases[] = {
        "b.pos = 3",
        "b.pos = \"x\"",
        "b.rotation = [1,2,3]",
        "b.scale = #foo",
        "b.transform = 1",
        "b.isHidden = 3.5",
        "b.name = 4",
        "b.name = \"\"",
        "b.baseObject = 1",
        "b.modifiers = 1",
        "b.height = \"tall\"",
        "b.height = -2",
        "b.lengthsegs = 1e9",
        "b.noSuchProperty = 1",
        "m.name = \"x\"",
        "rotate b [1,2,3]",
        "move b 5",
        "scale b \"x\"",
        "angleAxis 90 [0,0,0]; rotate b (angleAxis 90 [0,0,0])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        RunError(text);
        // Checked after each text and not once at the end, so a change made before the error was
        // raised is reported with the text that made it. The height of 25 is the one the box got
        // without a height keyword.
        EXPECT_TRUE(
            Run("b.pos == [1,2,3] and b.scale == [1,1,1] and b.name == \"B\" and b.height == 25")
                .IsTrue());
    }
}

TEST_F(SurfaceTest, IndexErrorsNameTheFunctionAndTheRange) {
    PolyNode("P", fixtures::MakeGrid(2, 2));
    // The grid has 9 vertices and scripts count from 1, so 10 is the first index too high and 0,
    // used for a face below, is the first too low.
    ScriptError e = RunError("polyop.getVert $P 10");
    EXPECT_EQ(e.Kind(), ScriptErrorKind::IndexOutOfRange);
    EXPECT_NE(e.Message().find("polyop.getVert"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("1 to 9"), std::string::npos) << e.Message();
    EXPECT_EQ(RunError("polyop.getFaceVerts $P 0").Kind(), ScriptErrorKind::IndexOutOfRange);
    EXPECT_EQ(RunError("polyop.getMapVert $P 2 1").Kind(), ScriptErrorKind::IndexOutOfRange);
    // A missing argument and an argument of the wrong kind are kept apart from a bad index, so
    // each has its own error kind. The last line passes a parametric box where an Editable Poly is
    // needed.
    EXPECT_EQ(RunError("polyop.getVert $P").Kind(), ScriptErrorKind::ArgCount);
    EXPECT_EQ(RunError("polyop.getVert (Box()) 1").Kind(), ScriptErrorKind::WrongKind);
}

TEST_F(SurfaceTest, BooleanKeywordsTakeOnlyTrueOrFalse) {
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / "surface_bool_keyword.obj").string();
    struct Case {
        const char* call;  // ends in the keyword, given 1 and then true
        const char* error;
    };
    const Case cases[] = {
        {"exportFile \"@PATH@\" #noPrompt selectedOnly:",
         "exportFile: selectedOnly: expects true or false, got 1"},
        {"polyop.setFaceSmoothGroup $P 1 1 add:",
         "polyop.setFaceSmoothGroup: add: expects true or false, got 1"},
        {"polyop.divideEdge $P 1 0.5 select:",
         "polyop.divideEdge: select: expects true or false, got 1"},
        {"polyop.deleteFaces $P #{1} delIsoVerts:",
         "polyop.deleteFaces: delIsoVerts: expects true or false, got 1"},
        {"$P.EditablePoly.delete #Face deleteIsoVerts:",
         "delete: deleteIsoVerts: expects true or false, got 1"},
    };
    for (const Case& c : cases) {
        // Each case starts with a new grid, because the accepted calls change it, for example by
        // deleting a face.
        ResetScene();
        PolyNode("P", fixtures::MakeGrid(2, 2));
        std::string call = c.call;
        // Of the five calls only the export has the placeholder, and the others pass unchanged.
        if (const size_t at = call.find("@PATH@"); at != std::string::npos)
            call.replace(at, std::string("@PATH@").size(), path);
        // The same text is run twice. First 1 must be refused with exactly this message, then
        // `true` must go through, which shows that the rest of the call was right and the keyword
        // alone caused the error.
        EXPECT_EQ(RunError(call + "1").Message(), c.error) << call;
        Run(call + "true");
    }
    std::filesystem::remove(path);
}

// Element sets given as arrays take the ascending order of a bit array: repeats count once
// and positions pair with the vertices sorted; a bad index anywhere is an index error; a
// moved node's transform is applied both ways.
TEST_F(SurfaceTest, PolyopElementArraysReadAsAscendingSets) {
    SceneNode* node = PolyNode("P", fixtures::MakeGrid(2, 2));
    const MNMesh& m = node->BasePoly()->mesh();
    // The set is {1, 3}, so two positions are enough for three entries: the first goes to vertex 1
    // and the second to vertex 3, although 3 was written first.
    Run("polyop.setVert $P #(3, 1, 3) #([1,0,7], [3,0,7])");
    EXPECT_EQ(m.P(0), Point3(1, 0, 7));
    EXPECT_EQ(m.P(2), Point3(3, 0, 7));
    EXPECT_EQ(RunError("polyop.setVert $P #(1, 10) [0,0,0]").Kind(),
              ScriptErrorKind::IndexOutOfRange);
    // Three entries make a set of two vertices, and a list with one position does not match it.
    // That is a runtime error, not an index error, because each index is valid.
    EXPECT_EQ(RunError("polyop.setVert $P #(1, 2, 1) #([0,0,0])").Kind(), ScriptErrorKind::Runtime);
    EXPECT_EQ(RunError("polyop.getEdgesUsingVert $P #(1, \"x\")").Kind(),
              ScriptErrorKind::WrongKind);
    // Vertex 5 is the centre of the grid, where four edges meet. The repeat does not count twice.
    EXPECT_EQ(Run("polyop.getEdgesUsingVert $P #(5, 5)").AsBitArray().NumberSet(), 4);
    // Faces 1 and 4 lie diagonally opposite and share just the centre: 4 + 4 - 1 = 7 vertices.
    EXPECT_EQ(Run("polyop.getVertsUsingFace $P #(4, 1)").AsBitArray().NumberSet(), 7);
    // Scripts give positions in world space and the mesh keeps them relative to the node. With the
    // node at x = 10, [11,1,0] is stored as (1,1,0) and read back as [11,1,0]. Moving the node
    // back later changes what is read and not what is stored.
    Run("$P.pos = [10, 0, 0]; polyop.setVert $P 5 [11, 1, 0]");
    EXPECT_EQ(m.P(4), Point3(1, 1, 0));
    EXPECT_TRUE(Run("polyop.getVert $P 5 == [11, 1, 0]").IsTrue());
    Run("$P.pos = [0, 0, 0]");
    EXPECT_TRUE(Run("polyop.getVert $P 5 == [1, 1, 0]").IsTrue());
}

TEST_F(SurfaceTest, PolyopEditsRecordOnlyWhatTheyChange) {
    SceneNode* node = PolyNode("P", fixtures::MakeGrid(100, 100));
    // Both edits share one hold opened by the script, so they form a single history entry and one
    // undo reverts the position and the selection together.
    Run("theHold.Begin(); polyop.setVert $P 1 [5,5,5]; polyop.setVertSelection $P #{1}");
    Run("theHold.Accept \"edit\"");
    ASSERT_EQ(undo::History().size(), 1u);
    EXPECT_EQ(node->BasePoly()->mesh().P(0), Point3(5, 5, 5));
    Run("max undo");
    EXPECT_EQ(node->BasePoly()->mesh().P(0), Point3(0, 0, 0));
    EXPECT_EQ(Run("(polyop.getVertSelection $P).numberSet").AsInteger(), 0);
    Run("max redo");
    EXPECT_EQ(node->BasePoly()->mesh().P(0), Point3(5, 5, 5));
    // The selection step keeps the one flag it flipped: another set behind its back stays.
    node->BasePoly()->mesh().v[7].SetFlag(MN_SEL);
    Run("max undo");
    // Undo clears the flag of vertex 0, script vertex 1, and leaves 7 alone. A step that restored
    // the whole selection would have cleared 7 too, and the redo below would then give {0} and not
    // {0, 7}.
    EXPECT_EQ(Run("polyop.getVertSelection $P").AsBitArray().ToIndices(), (std::vector<int>{7}));
    Run("max redo");
    EXPECT_EQ(Run("polyop.getVertSelection $P").AsBitArray().ToIndices(), (std::vector<int>{0, 7}));
}

// Files that hold nothing to import fail with a message naming them (an empty file imports
// nothing, with a note); a scene with a non-finite position is not exported.
TEST_F(SurfaceTest, EmptyJunkAndNonFiniteFilesAreReported) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir());
    auto write = [&](const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before it is imported. Binary mode keeps the line ends as written.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string names = write("surface_names.obj", "o a\no b\n");
    const std::string empty = write("surface_empty.obj", "");
    // Object names without any vertices or faces make the import fail, whereas the empty file
    // below counts as a success with a note. Neither adds a node.
    EXPECT_FALSE(Run("importFile \"" + names + "\" #noPrompt").IsTrue());
    EXPECT_NE(warnings_.find("surface_names.obj: the file holds no geometry"), std::string::npos)
        << warnings_;
    EXPECT_TRUE(Run("importFile \"" + empty + "\" #noPrompt").IsTrue());
    EXPECT_NE(warnings_.find("surface_empty.obj: the file is empty; nothing imported"),
              std::string::npos)
        << warnings_;
    EXPECT_TRUE(TheScene().Nodes().empty());

    // In this format `#` starts a comment and a space separates words, so this name tests whether
    // a node's name survives both writing and reading.
    Run("b = convertToPoly (Box name:\"#1 crate\"); polyop.setVert b 2 [0, 0, 0]");
    const std::string out = (dir / "surface_round.obj").string();
    EXPECT_TRUE(Run("exportFile \"" + out + "\" #noPrompt").IsTrue());
    Run("delete b");
    EXPECT_TRUE(Run("importFile \"" + out + "\" #noPrompt").IsTrue());
    // Reading the name through `$` also shows that the imported node is left selected.
    EXPECT_EQ(Run("$.name").AsString(), "#1 crate");
    // The product is too large for a float and becomes infinity. The export must refuse it, and
    // the message counts vertices from 1, as the script does.
    Run("polyop.setVert $ 3 [0, 0, 1e38 * 1e38]");
    EXPECT_FALSE(Run("exportFile \"" + out + "\" #noPrompt").IsTrue());
    EXPECT_NE(warnings_.find("'#1 crate': vertex 3 has a non-finite position"), std::string::npos)
        << warnings_;
}

TEST_F(SurfaceTest, ImportingAMalformedFileReportsTheLineAndAddsNothing) {
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "surface_bad.obj";
    {
        std::ofstream out(path);
        // The first four lines are a complete triangle, and the fifth asks for vertex 7 where
        // three exist. An import that added objects while still reading would leave that triangle
        // in the scene.
        out << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 7\n";
    }
    // Gives the failed import a node and a selection that it could wrongly replace.
    Run("select (Box())");
    // Run twice to check two things: the result is a boolean and not an error, and its value is
    // false.
    EXPECT_TRUE(Run("importFile \"" + path.string() + "\" #noPrompt").IsBool());
    EXPECT_FALSE(Run("importFile \"" + path.string() + "\" #noPrompt").IsTrue());
    EXPECT_NE(warnings_.find("surface_bad.obj:5:"), std::string::npos) << warnings_;
    // The scene and the selection are as they were.
    EXPECT_EQ(TheScene().Nodes().size(), 1u);
    EXPECT_EQ(Run("selection.count").AsInteger(), 1);
    std::filesystem::remove(path);
}

// A file from a modeller: an edge of three faces is split, the dropped normals and groups are
// warned about once each on standard error, and the materials come back on export, also
// from a node whose mirroring transform makes the exporter rebuild the mesh.
TEST_F(SurfaceTest, ImportSplitsWarnsAndKeepsMaterialsForExport) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir());
    const std::string in = (dir / "surface_fin.obj").string();
    std::ofstream(in, std::ios::binary)
        << "mtllib fin.mtl\no Fin\nv 0 0 0\nv 0 0 1\nv 1 0 0\nv -1 0 0\nv 0 1 0\nvn 0 1 0\n"
           "g wing\nusemtl Steel\nf 1//1 2//1 3//1\nf 2 1 4\nusemtl Glass\nf 1 2 5\n";
    EXPECT_TRUE(Run("importFile \"" + in + "\" #noPrompt").IsTrue());
    const std::string& err = warnings_;
    EXPECT_NE(err.find("importFile: " + in + ":14: warning: 1 edge is used by three or more faces"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(in + ":8: warning: dropped 1 'vn' normal"), std::string::npos) << err;
    EXPECT_NE(err.find(in + ":9: warning: dropped 1 'g' group statement"), std::string::npos)
        << err;
    // The file has five vertices. Splitting the crowded edge gives one face its own copies of the
    // two end points, which makes seven.
    EXPECT_EQ(Run("polyop.getNumVerts $Fin").AsInteger(), 7);
    // Material ids count from 1 in order of first use: two faces with Steel and one with Glass.
    EXPECT_EQ(Run("for f = 1 to 3 collect polyop.getFaceMatID $Fin f").ToString(), "#(1, 1, 2)");
    // Changes face 2 from Steel to Glass, so the exported ids must be 1, 2, 2, which the reader's
    // meshes hold counted from 0 as 0, 1, 1.
    Run("polyop.setFaceMatID $Fin #{2} 2");
    EXPECT_EQ(Run("polyop.getFaceMatID $Fin 2").AsInteger(), 2);
    EXPECT_THROW(Run("polyop.setFaceMatID $Fin #{2} 0"), ScriptError);
    // A negative scale on one axis mirrors the node. The materials set above must stay with their
    // faces when the export rebuilds the mesh.
    Run("$Fin.scale = [-1, 1, 1]");
    const std::string out = (dir / "surface_fin_out.obj").string();
    EXPECT_TRUE(Run("exportFile \"" + out + "\" #noPrompt").IsTrue());
    const auto back = ReadObjObjects(out);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].materialNames, (std::vector<std::string>{"Steel", "Glass"}));
    EXPECT_EQ(back[0].materialLibraries, std::vector<std::string>{"fin.mtl"});
    std::vector<int> materials;
    for (const MNFace& f : back[0].mesh.f) materials.push_back(f.material);
    EXPECT_EQ(materials, (std::vector<int>{0, 1, 1}));
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

// A file with materials, their library, UVs with a seam, normals and groups goes through
// importFile and exportFile exactly: the exported text is what the reader's own meshes give.
TEST_F(SurfaceTest, ImportExportRoundTripIsExact) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir());
    // Vertex 2 has texture vertex 2 in the first face and 7 in the second, so the two faces meet
    // in a seam there. A mesh that kept one texture position for each vertex would lose it.
    const std::string text =
        "mtllib ball.mtl\no Ball\nv 0 0 0\nv 1.5 0 0\nv 2 0 0.25\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
        "vt 0 0\nvt 0.5 0\nvt 1 0\nvt 0 1\nvt 0.5 1\nvt 1 1\nvt 0.125 0.75\nvn 0 0 1\n"
        "g left\nusemtl Red\ns 1\nf 1/1/1 2/2/1 5/5/1 4/4/1\ng right\nusemtl Blue\ns 2\n"
        "f 2/7/1 3/3/1 6/6/1 5/5/1\n";
    const std::string in = (dir / "surface_exact.obj").string();
    const std::string out = (dir / "surface_exact_out.obj").string();
    std::ofstream(in, std::ios::binary) << text;
    EXPECT_TRUE(Run("importFile \"" + in + "\" #noPrompt").IsTrue());
    EXPECT_TRUE(Run("exportFile \"" + out + "\" #noPrompt").IsTrue());
    // Parses the same text directly, without a scene or a node, so the comparison shows whether
    // anything was changed on the way through importFile and exportFile.
    const auto expected = ParseObjObjects(text, "ball.obj");
    ObjWriteOptions options;
    // FormatObj gets mesh and material names for each object, but the library names go in through
    // the options. Without this line the expected text would lack its `mtllib`.
    options.materialLibraries = expected[0].materialLibraries;
    std::ifstream written(out, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(written)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(got, FormatObj({{"Ball", &expected[0].mesh, &expected[0].materialNames}}, options));
    // Both sides of the comparison come from the same reader and writer, so an error they share
    // would not show. These fixed lines do not depend on either, and the last one also shows that
    // the faces are written without their normals.
    for (const char* line : {"mtllib ball.mtl\n", "usemtl Red\n", "usemtl Blue\n",
                             "vt 0.125 0.75\n", "v 1.5 0 0\n", "f 2/7 3/3 6/6 5/5\n"})
        EXPECT_NE(got.find(line), std::string::npos) << line << " in\n" << got;
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

}  // namespace
}  // namespace tarvex::host
