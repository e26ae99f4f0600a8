// Errors: messages, positions, call stacks, argument conversion of native functions, the
// library's own script texts, quiet and loud execution, the interrupt signal.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "script_fixture.h"

namespace {

// Failing scripts go through ErrorOf, which hands back the ScriptError so its message, kind,
// position and call stack can be checked, while ExecuteMAXScriptScript reports failure by
// returning false. Two tables drive parameterised tests. Native test functions become callable
// from scripts through Primitive objects at namespace scope, constructed before the tests start.
// Some of them share recorded and currentModifier with the tests, and LibraryTexts sets both up
// afresh for each of its tests. Lines and columns in ErrorCase count from 1.
struct ErrorCase {
    const char* script;
    const char* message;  // contained in the message
    int line;
    int column;
};

// Each row of kErrors runs as a separate test with a newly built fixture object, so one failing
// row does not hide the others.
class ErrorTable : public ScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTable, MessageAndPosition) {
    const ErrorCase& c = GetParam();
    ScriptError e = ErrorOf(c.script);
    EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.script << " -> " << e.Message();
    EXPECT_EQ(e.Position().file, "test.ms");
    EXPECT_EQ(e.Position().line, c.line) << c.script;
    EXPECT_EQ(e.Position().column, c.column) << c.script;
}

// The column marks the part that failed, not the start of the statement. An operator error points
// at the operator, so 1 + "a" gives column 3; a property error points at the property name, so
// undefined.foo after two spaces gives 13; a failed call points at where the call starts. In 1 + 2
// as string the conversion binds tighter, which leaves 1 + "2" and an error at the plus sign.
const ErrorCase kErrors[] = {
    {"x = (1 +", "Syntax error: unexpected end of script", 1, 9},
    {"x = 1\ny = )", "Syntax error: unexpected \")\"", 2, 5},
    {"if true 1", "expected \"then\"", 1, 9},
    {"\"abc", "unterminated string", 1, 1},
    {"x = 1 @ 2", "unexpected \"@\"", 1, 7},
    {"/* open", "unterminated comment", 1, 1},
    {"1 + \"a\"", "No \"+\" function for 1", 1, 3},
    {"1 + 2 as string", "No \"+\" function for 1", 1, 3},
    {"x = 1\n  undefined.foo", "Unknown property: \"foo\" in undefined", 2, 13},
    {"a = #(1)\na[0]", "index must be positive", 2, 2},
    {"5 / 0", "divide by zero", 1, 3},
    {"x = 5\nx 1", "Call needs function or class, got: 5", 2, 1},
    {"fn f a b = a\nf 1", "Argument count error: f wanted 2, got 1", 2, 1},
    {"if 1 then 2", "if expected true or false, got: 1", 1, 1},
    {"fn inner = undefined.x\nfn outer = inner()\nouter()", "Unknown property", 1, 22},
    {"throw \"my error\"", "my error", 1, 1},
    {"for i = 1 to 3 by 0 do ()", "step must not be 0", 1, 1},
    {"exit", "exit outside of a loop", 1, 1},
    {"max frobnicate", "unknown max command: frobnicate", 1, 1},
    {"#(1,2) as point3", "Unable to convert", 1, 8},
    {"sort #(1, \"a\")", "cannot compare", 1, 1},
    {"append 5 1", "append: argument 1 expected Array, got Integer", 1, 1},
    {"rollout r \"t\" (on nothere pressed do 1)", "no control named nothere", 1, 1},
    // A misspelt variable reads undefined; the error it leads to names it.
    {"box1 = 1\nbox11 + 1",
     "No \"+\" function for undefined and 1 -- box11 is not defined (did you mean box1", 2, 7},
    {"append nosuch 1",
     "append: argument 1 expected Array, got UndefinedClass -- nosuch is not defined", 1, 1},
    {"nosuch.count", "Unknown property: \"count\" in undefined -- nosuch is not defined", 1, 8},
    {"nosuch.foo()", "in undefined -- nosuch is not defined", 1, 8},
    {"nosuch[1]", "undefined cannot be indexed -- nosuch is not defined", 1, 7},
};
INSTANTIATE_TEST_SUITE_P(Errors, ErrorTable, ::testing::ValuesIn(kErrors));

// A global declaration is enough to count as setting a name: g.foo fails on undefined without the
// hint, although g was never assigned. In f nosuch the failure happens on the parameter a inside
// f, so the hint does not apply there either.
TEST_F(ScriptTest, OnlyNamesThatNothingSetAreCalledUndefined) {
    // A variable that holds undefined, the literal, and an error raised deeper inside a
    // script function are reported as they are.
    for (const char* script :
         {"x = undefined\nx.foo", "undefined.foo", "fn f a = a.foo\nf nosuch", "global g\ng.foo"})
        EXPECT_EQ(ErrorOf(script).Message().find("is not defined"), std::string::npos) << script;
}

TEST_F(ScriptTest, ErrorsCarryTheCallStackOfScriptFunctions) {
    ScriptError e = ErrorOf("fn inner = undefined.x\nfn outer = inner()\nouter()");
    ASSERT_EQ(e.CallStack().size(), 2u);
    EXPECT_EQ(e.CallStack()[0].function, "inner");
    EXPECT_EQ(e.CallStack()[0].call.line, 2);
    EXPECT_EQ(e.CallStack()[1].function, "outer");
    EXPECT_EQ(e.CallStack()[1].call.line, 3);
    EXPECT_EQ(e.Describe(),
              "test.ms:1:22: Unknown property: \"x\" in undefined\n"
              "  in inner called at test.ms:2:12\n"
              "  in outer called at test.ms:3:1");
}

TEST_F(ScriptTest, RunawayRecursionIsAScriptError) {
    // The addition still waits for the result of f, so each level has to keep its frame, and no
    // condition ever ends the recursion.
    ScriptError e = ErrorOf("fn f n = 1 + f (n + 1)\nf 1");
    EXPECT_NE(e.Message().find("stack overflow"), std::string::npos);
    EXPECT_NE(e.Describe().find("more"), std::string::npos);  // the stack listing is shortened
}

TEST_F(ScriptTest, DeepNestingIsASyntaxErrorNotACrash) {
    std::string deep(5000, '(');
    // The depth limit belongs to the parser, so the error kind is Syntax and nothing of the text
    // is evaluated.
    EXPECT_EQ(ErrorOf(deep + "1" + std::string(5000, ')')).Kind(), ScriptErrorKind::Syntax);
    std::string minus;
    // The space matters: two adjacent minus signs would start a script comment, and the operators
    // would not nest.
    for (int i = 0; i < 5000; ++i) minus += "- ";
    EXPECT_EQ(ErrorOf(minus + "1").Kind(), ScriptErrorKind::Syntax);
    EXPECT_EQ(ErrorOf(std::string(5000, '[') + "1").Kind(), ScriptErrorKind::Syntax);
}

// Operator chains build trees as deep as they are long without any bracket: evaluating one
// of a million terms stops with the stack-overflow error and freeing it must not recurse.
TEST_F(ScriptTest, AMillionTermChainIsAScriptErrorNotACrash) {
    std::string chain = "x = 1";
    for (int i = 0; i < 1000000; ++i) chain += " + 1";
    EXPECT_NE(ErrorOf(chain).Message().find("stack overflow"), std::string::npos);
    // Setting the text as a global hands it to execute as a value, without quoting a million terms
    // inside another script.
    engine.SetGlobal("longText", Value::String(chain));
    // Unlike an interrupt, a stack overflow can be caught by the script itself, even when it comes
    // from a nested execute.
    EXPECT_EQ(Eval("try (execute longText) catch (\"caught\")"), "\"caught\"");
    std::string members = "x";
    for (int i = 0; i < 300000; ++i) members += ".a";
    EXPECT_NO_FATAL_FAILURE(ErrorOf(members));  // parses, then fails on the first property
    // The engine must still evaluate normally after the failures above.
    EXPECT_EQ(Eval("1 + 1"), "2");
}

TEST_F(ScriptTest, DeeplyNestedDataIsReleasedAndPrintedSafely) {
    // Each pass wraps the previous array in a new one, giving 200000 levels while the outermost
    // array still has one element. Releasing that must not recurse once per level.
    EXPECT_EQ(Eval("a = #(); for i = 1 to 200000 do a = #(a); a.count"), "1");
    EXPECT_NE(Eval("a").find("..."), std::string::npos);
    // The array becomes its own second element, hence the count of 2 and an endless structure to
    // print.
    EXPECT_EQ(Eval("a = #(1); append a a; a.count"), "2");
    EXPECT_NE(Eval("a").find("..."), std::string::npos);  // a cycle prints bounded
}

// ---- native functions: argument conversion -----------------------------------------

struct Recorded {
    int calls = 0;
    // Holds the arguments of the latest call only, in printed form, while calls keeps adding up
    // within a test.
    std::vector<std::string> args;
} recorded;

// Arguments are checked one by one as they are fetched, so the first bad one decides the error.
// Indexes start at 0 but messages count from 1: a.Int(1) complains about argument 2. A missing
// argument is noticed only when it is asked for, so three arguments pass Int(1) and Float(2), then
// fail at Bool(3) with "wanted at least 4, got 3". Argument 1 is never converted, so its kind does
// not matter.
Value TestTakesFive(const Args& a) {
    a.Int(1);
    a.Float(2);
    a.Bool(3);
    a.Point3At(4);
    return Value::Ok();
}
Primitive testTakesFive("TestTakesFive", TestTakesFive);

Value TestBits(const Args& a) {
    return Value::Integer(a.BitArrayAt(0).NumberSet());
}
Primitive testBits("TestBits", TestBits);

Value TestNode(const Args& a) {
    // For undefined the conversion itself raises the error, so the comparison is not reached in
    // the table's two TestNode rows.
    return Value::Bool(a.Node(0) != nullptr);
}
Primitive testNode("TestNode", TestNode);

// A standard exception leaving a native function has to arrive as a ScriptError, with the
// function's name put in front of its text.
Value TestThrowsStd(const Args&) {
    throw std::out_of_range("bad index");
}
Primitive testThrowsStd("TestThrowsStd", TestThrowsStd);

struct ConversionCase {
    const char* call;
    const char* message;
};

class ConversionTable : public ScriptTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTable, NamesFunctionPositionAndKinds) {
    // Compares the whole message, where ErrorTable looks for a fragment, so any change of wording
    // shows up here.
    EXPECT_EQ(ErrorOf(GetParam().call).Message(), GetParam().message) << GetParam().call;
}

// A Float is accepted for an Integer place only if it fits: 1e20 is refused here, while 2.9 is
// truncated in the test that follows.
const ConversionCase kConversions[] = {
    {"TestTakesFive 1 2 3", "Argument count error: TestTakesFive wanted at least 4, got 3"},
    {"TestTakesFive 1 [1,2,3] 3 true [0,0,0]",
     "TestTakesFive: argument 2 expected Integer, got Point3"},
    {"TestTakesFive 1 2 \"x\" true [0,0,0]",
     "TestTakesFive: argument 3 expected Float, got String"},
    {"TestTakesFive 1 2 3 #on [0,0,0]",
     "TestTakesFive: argument 4 expected BooleanClass, got Name"},
    // Only true and false are booleans: a 1 or a 0 in a boolean place is refused.
    {"TestTakesFive 1 2 3 1 [0,0,0]",
     "TestTakesFive: argument 4 expected BooleanClass, got Integer"},
    {"TestTakesFive 1 2 3 0 [0,0,0]",
     "TestTakesFive: argument 4 expected BooleanClass, got Integer"},
    {"TestTakesFive 1 2 3 true 5", "TestTakesFive: argument 5 expected Point3, got Integer"},
    {"TestTakesFive 1 1e20 3 true [0,0,0]",
     "TestTakesFive: argument 2 expected Integer, got Float"},
    {"TestBits #(1, 2)", "TestBits: argument 1 expected BitArray, got Array"},
    {"TestNode undefined", "TestNode: argument 1 expected Node, got UndefinedClass"},
    {"TestNode $", "TestNode: argument 1 expected Node, got UndefinedClass"},
    {"TestThrowsStd()", "Runtime error: TestThrowsStd: bad index"},
};
INSTANTIATE_TEST_SUITE_P(Args, ConversionTable, ::testing::ValuesIn(kConversions));

TEST_F(ScriptTest, ConversionsAcceptTheHostsNeighbouringKinds) {
    EXPECT_EQ(Eval("TestTakesFive 1 2.9 3 true [0,0,0]"), "OK");     // Float truncates to Integer
    EXPECT_EQ(Eval("TestTakesFive 1 true 3 on [0,0,0]"), "OK");      // a switch given as a boolean
    EXPECT_EQ(Eval("TestTakesFive 1 2 3 off (color 1 2 3)"), "OK");  // colour as point
    EXPECT_EQ(Eval("TestBits #{1..4}"), "4");
}

// ---- the library's own script texts --------------------------------------------------

// Stands in for the modifier panel's current object: records what scripts set on it.
class FakeModifier final : public ScriptObject {
  public:
    // This name is what a script value prints as, giving the <Edit_Poly> seen in the recorded
    // arguments.
    std::string KindName() const override { return "Edit_Poly"; }
    bool GetProperty(std::string_view name, Value& out) override {
        for (auto& [k, v] : props) {
            if (NamesEqual(k, name)) {
                out = v;
                return true;
            }
        }
        return false;
    }
    // Returning false makes the assignment a script error. NamesEqual ignores case, so
    // deleteIsolatedverts in a script matches deleteIsolatedVerts here.
    bool SetProperty(std::string_view name, const Value& value) override {
        if (NamesEqual(name, "connectEdgePinch")) {
            // Stored under this fixed spelling, whereas the two names below keep the spelling the
            // script used.
            props.emplace_back("connectEdgePinch", value);
            return true;
        }
        if (!NamesEqual(name, "connectEdgeSegments") && !NamesEqual(name, "deleteIsolatedVerts"))
            return false;
        props.emplace_back(std::string(name), value);
        return true;
    }
    std::vector<std::pair<std::string, Value>> props;
};

// The native function is a plain function without captures, so the test hands it the object
// through this variable. It must be filled before a script asks for the current object.
std::shared_ptr<FakeModifier> currentModifier;

Value GetCurrentObject(const Args&) {
    return Value::Object(currentModifier);
}
// The dotted name makes the function reachable as a member of modPanel.
Primitive getCurrentObject("modPanel.getCurrentObject", GetCurrentObject);

Value TestBuildCorner(const Args& a) {
    recorded.calls++;
    recorded.args.clear();
    for (int i = 0; i < a.Count(); ++i) recorded.args.push_back(a[i].ToString());
    return Value::Ok();
}
Primitive testBuildCorner("TestBuildCorner", TestBuildCorner);

class LibraryTexts : public ScriptTest {
  protected:
    LibraryTexts() {
        currentModifier = std::make_shared<FakeModifier>();
        recorded = {};
        // The library texts call Tarvex.isEP(), so a struct with that function has to exist first;
        // it answers 0.
        engine.Run("struct TarvexStruct (fn isEP = 0); Tarvex = TarvexStruct()");
    }
    // Drops this file's share of the object, which would otherwise stay alive after the test.
    ~LibraryTexts() override { currentModifier.reset(); }
};

TEST_F(LibraryTexts, CallRunsBeforeTheStrayBracketIsReported) {
    // The text has one closing bracket too many, at column 64. Each statement is executed before
    // the rest of the text is parsed, so the call has taken effect by the time the error is found.
    const char* text = "TestBuildCorner $ (Tarvex.isEP()) (modpanel.getcurrentobject()))";
    EXPECT_FALSE(ExecuteMAXScriptScript(text));  // quiet: swallowed
    EXPECT_EQ(recorded.calls, 1);
    // Without a resolvePath hook $ is undefined, and isEP gives 0.
    EXPECT_EQ(recorded.args, (std::vector<std::string>{"undefined", "0", "<Edit_Poly>"}));
    EXPECT_EQ(output, "");

    EXPECT_FALSE(ExecuteMAXScriptScript(text, false));  // loud: on the listener
    EXPECT_EQ(recorded.calls, 2);
    // The text was not given a file name, so the position is just line and column.
    EXPECT_EQ(output, "-- 1:64: Syntax error: unexpected \")\"\n");
}

TEST_F(LibraryTexts, PropertyAssignmentOnAParenthesisedCall) {
    EXPECT_TRUE(ExecuteMAXScriptScript("(modpanel.getcurrentobject()).connectEdgeSegments = 2"));
    EXPECT_TRUE(ExecuteMAXScriptScript("(modpanel.getcurrentobject()).deleteIsolatedverts = off"));
    ASSERT_EQ(currentModifier->props.size(), 2u);
    EXPECT_EQ(currentModifier->props[0].second.ToString(), "2");
    EXPECT_EQ(currentModifier->props[1].second.ToString(), "false");
}

TEST_F(LibraryTexts, TryCatchAroundASemicolonSequence) {
    // The second assignment fails (no such property): the first one has happened, the error
    // is caught, the text succeeds.
    EXPECT_TRUE(
        ExecuteMAXScriptScript("try((modpanel.getcurrentobject()).connectEdgePinch = 0 ; "
                               "(modpanel.getcurrentobject()).connectEdgeSlide = 0)catch()"));
    // One entry means the refused connectEdgeSlide left nothing behind.
    ASSERT_EQ(currentModifier->props.size(), 1u);
    EXPECT_EQ(currentModifier->props[0].first, "connectEdgePinch");
}

TEST_F(LibraryTexts, StatementsOnTheSelectionFailQuietlyWithoutAScene) {
    EXPECT_FALSE(ExecuteMAXScriptScript("$.EditablePoly.ConnectVertices ()"));
    EXPECT_FALSE(ExecuteMAXScriptScript("$.tesselateBy = 0; $.EditablePoly.tessellate #Face"));
    // Kxtexprog is not defined in this test, so the line fails before it reaches the stray brace.
    EXPECT_FALSE(ExecuteMAXScriptScript("Kxtexprog.CBprog.value = 12.500000}"));
    EXPECT_FALSE(ExecuteMAXScriptScript("max Undo"));
    EXPECT_EQ(output, "");
}

TEST_F(LibraryTexts, ProgressLineSetsTheBarBeforeTheStrayBrace) {
    // Defining the rollout is enough: its controls hold values without createDialog, so the same
    // text now performs the assignment and only then fails on the brace.
    engine.Run("rollout Kxtexprog \"Progress\" (progressBar CBprog)");
    EXPECT_FALSE(ExecuteMAXScriptScript("Kxtexprog.CBprog.value = 12.500000}"));
    EXPECT_EQ(Eval("Kxtexprog.CBprog.value"), "12.5");
}

TEST_F(LibraryTexts, HostHooksAnswerSelectionAndMaxCommands) {
    std::vector<std::string> commands;
    // The hook gets all the words after max as one string, so select all arrives as a single
    // command. Returning true makes the statement succeed, where max Undo fails without a hook.
    engine.Hooks().maxCommand = [&](std::string_view c) {
        commands.emplace_back(c);
        return true;
    };
    // The path comes without the dollar sign and is empty for a bare $.
    engine.Hooks().resolvePath = [](std::string_view path) {
        return Value::String("node:" + std::string(path));
    };
    EXPECT_TRUE(ExecuteMAXScriptScript("max Undo"));
    EXPECT_TRUE(ExecuteMAXScriptScript("max select all"));
    EXPECT_EQ(commands, (std::vector<std::string>{"Undo", "select all"}));
    EXPECT_EQ(Eval("$"), "\"node:\"");
    EXPECT_EQ(Eval("$Box01"), "\"node:Box01\"");
}

// Logs the calls in sequence, so one string comparison checks both which hooks ran and their
// order.
class RecordingUndo final : public tarvex::host::UndoHooks {
  public:
    void Begin() override { log += "begin;"; }
    void Accept(std::string_view label) override { log += "accept " + std::string(label) + ";"; }
    void Cancel() override { log += "cancel;"; }
    void Suspend() override { log += "suspend;"; }
    void Resume() override { log += "resume;"; }
    std::string log;
};

TEST_F(ScriptTest, UndoContextsCallTheHostHooks) {
    RecordingUndo undo;
    engine.Hooks().undo = &undo;
    engine.Run("undo on (1)\nundo \"Create Face\" on (2)\nundo off (3)");
    // A context without a label is accepted as Script. An undo off block opens no record; it
    // suspends recording and resumes it afterwards.
    EXPECT_EQ(undo.log, "begin;accept Script;begin;accept Create Face;suspend;resume;");
    undo.log.clear();
    // An error inside the block must cancel the record and never accept it.
    ErrorOf("undo on (undefined.x)");
    EXPECT_EQ(undo.log, "begin;cancel;");
    // The engine holds a plain pointer to the local undo, so it must be cleared before that object
    // goes out of scope.
    engine.Hooks().undo = nullptr;
}

TEST_F(ScriptTest, AccessorGlobalsAndStructLikeGlobals) {
    int level = 0;
    // Both lambdas refer to the local level, so the accessor has to be unregistered before this
    // test returns. Script assignments go through the setter, which is why level itself ends up as
    // 3.
    RegisterGlobalAccessor(
        "testLevel", [&] { return Value::Integer(level); },
        [&](const Value& v) { level = v.AsInteger(); });
    EXPECT_EQ(Eval("testLevel = 2; (testLevel = 3); testLevel"), "3");
    EXPECT_EQ(level, 3);
    UnregisterGlobal("testLevel");
    EXPECT_EQ(Eval("classOf modPanel"), "StructLikeGlobal");
}

// ---- the interrupt signal ----------------------------------------------------------

TEST_F(ScriptTest, InterruptStopsAnEndlessLoop) {
    // ErrorOf blocks this thread inside the endless loop, so the signal has to come from another
    // one; the delay gives the loop time to start.
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SignalInterrupt();
    });
    // The empty catch must not swallow the interrupt, or the loop would never end and the test
    // would hang.
    ScriptError e = ErrorOf("while true do (try (x = 1) catch ())");
    // Joining comes before the checks, because destroying a thread that is still joinable ends the
    // process.
    signaller.join();
    EXPECT_EQ(e.Kind(), ScriptErrorKind::Interrupt);
    EXPECT_FALSE(CheckInterrupt());  // cleared when it left the outermost run
    EXPECT_EQ(Eval("1 + 1"), "2");
}

TEST_F(ScriptTest, InterruptIsNotSwallowedByQuietNestedExecution) {
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SignalInterrupt();
    });
    // Each pass starts a nested run. The interrupt has to travel out through it to the outer loop,
    // not be cleared or turned into an ordinary failure on the way.
    ScriptError e = ErrorOf("while true do execute \"try (1) catch ()\"");
    signaller.join();
    EXPECT_EQ(e.Kind(), ScriptErrorKind::Interrupt);
}

TEST_F(ScriptTest, CyclesOfClosuresAndStructsAreCollected) {
    // Each loopy call leaves a struct whose next field is the struct itself, and a local function
    // that uses it. Such cycles keep themselves alive under reference counting alone, so it takes
    // the collector to free them.
    engine.Run(
        "struct Node2 (next, fn self = next)\nfn loopy = (local a = Node2(); a.next = a; fn g = a; "
        "ok)");
    engine.Run("for i = 1 to 500 do loopy()");
    // Has to be read before collecting, as it is the baseline the count must fall below.
    std::size_t before = TrackedHeapObjectCount();
    EXPECT_GT(engine.CollectGarbage(), 0u);
    EXPECT_LT(TrackedHeapObjectCount(), before);
    EXPECT_EQ(Eval("loopy()"), "OK");  // live data survived
}

}  // namespace

namespace {

TEST_F(ScriptTest, NativeCodeAppliesScriptCallbacksAndComparesNames) {
    // One function covers both outcomes: it returns #continue for #mousePoint and raises an error
    // for any other event.
    engine.Run(
        "fn track ev shift ctrl alt = (if ev == #mousePoint then #continue else (undefined.x))");
    // Looking up TRACK finds track, since global names ignore case.
    Value callback = engine.GetGlobal("TRACK");
    ASSERT_TRUE(callback.IsFunction());
    Value r =
        ApplyFunction(callback, {n_mousePoint, Value::False(), Value::False(), Value::False()});
    EXPECT_TRUE(r == n_continue);
    EXPECT_FALSE(r == n_mouseAbort);
    try {
        ApplyFunction(callback, {n_mouseMove, Value::False(), Value::False(), Value::False()});
        // Reached only if the call above did not throw.
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.Position().line, 1);
        // A call made from native code gets a stack entry too, so track is listed although no
        // script called it.
        ASSERT_EQ(e.CallStack().size(), 1u);
        EXPECT_EQ(e.CallStack()[0].function, "track");
    }
    EXPECT_THROW(ApplyFunction(callback, {n_mousePoint}), ScriptError);  // wanted 4, got 1
    ListenerPrint("to the listener\n");
    EXPECT_EQ(output, "to the listener\n");
}

}  // namespace
