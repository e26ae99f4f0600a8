// Help in the language: library parameters by name, the errors for misspelt names and
// keywords, booleans that only true and false give, printing a function, apropos,
// showProperties and getPropNames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/name_suggestions.h"
#include "platform/primitive.h"
#include "platform/script_error.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex {
namespace {

using testing::HostFixture;

// Checks the texts a script writer meets: near-name suggestions, errors, printed signatures and
// property listings. The two plain tests call the C++ helpers NearestNames, DidYouMean and
// BindKeywordArguments directly, without a scene. The fixture tests run script text on one grid
// node, so their results also pass through the interpreter. Each of these compares a returned
// value, an error message or, through Printed, the text sent to the engine's output. Globals and
// selection set by one script stay for later ones in the same test, so order matters.
class ScriptHelpTest : public HostFixture {
  protected:
    // The object is made current in the modify panel before subobjectLevel is set, since the level
    // belongs to the object shown there.
    void SetUp() override {
        host::SceneNode* node = MakePolyNode(fixtures::MakeGrid(3, 3), "Grid");
        host::TheScene().modPanelCurrent = node->BasePoly();
        Run("subobjectLevel = 2");
    }
    // The text a script prints.
    std::string Printed(std::string_view text) {
        std::string out;
        // The callback writes into the local string by reference, so it is taken off again before
        // the string goes out of scope.
        Engine().SetOutput([&out](std::string_view t) { out += t; });
        Run(text);
        Engine().SetOutput({});
        return out;
    }
};

TEST(NameSuggestions, OffersNearNamesOnlyNearestFirst) {
    const std::vector<std::string> names = {"TarvRing", "TarvLoop", "TarvLoops", "getNumVerts",
                                            "print"};
    // TarvLoop is one letter away and TarvLoops two, which fixes their order.
    EXPECT_EQ(NearestNames("TarvLop", names), (std::vector<std::string>{"TarvLoop", "TarvLoops"}));
    // Just the front is compared, as further near names may follow it.
    EXPECT_EQ(NearestNames("tarvloop", names).front(), "TarvLoop");  // case does not count
    EXPECT_EQ(NearestNames("getNumVretS", names),
              (std::vector<std::string>{"getNumVerts"}));  // a swap
    EXPECT_TRUE(NearestNames("selectByMaterial", names).empty());
    EXPECT_EQ(DidYouMean("prnt", names), " (did you mean print?)");
    EXPECT_EQ(DidYouMean("zzzzzz", names), "");
}

// Keywords move to their positions; parameters left out take their natural defaults.
TEST(KeywordBinding, PlacesNamedParametersAndFillsDefaults) {
    // The kinds decide what may be left out: flip, useModifier and modifier have the defaults
    // false, 0 and undefined, while node and amount have none. The optional extra comes last and
    // is dropped unless it is named.
    const FunctionSignature s{"F",
                              "test",
                              {{"node", ArgKind::Node},
                               {"amount", ArgKind::Float},
                               {"flip", ArgKind::Bool},
                               {"useModifier", ArgKind::UseModifier},
                               {"modifier", ArgKind::Modifier},
                               {"extra", ArgKind::Integer, ArgRole::Plain, 0, 0, true}}};
    const Value node = Value::String("n");
    // Results are compared as script text, so a string keeps its quotes and a float its decimal
    // point. The node is a plain string here: binding places values and leaves their kinds
    // unchecked.
    auto bind = [&](std::vector<Value> positional, std::vector<KeywordArg> keywords) {
        std::vector<std::string> out;
        for (const Value& v : BindKeywordArguments(s, positional, keywords))
            out.push_back(v.ToString());
        return out;
    };
    using V = std::vector<std::string>;
    // Without keywords nothing is filled in: two values in, two values out, although five
    // parameters are required.
    EXPECT_EQ(bind({node, Value::Float(2)}, {}), (V{"\"n\"", "2.0"}));  // no keywords: untouched
    // One keyword is enough to fill every required place: flip goes to position 3 whatever its
    // case, 0 and undefined follow, and extra stays off.
    EXPECT_EQ(bind({node, Value::Float(2)}, {{"FLIP", Value::True()}}),
              (V{"\"n\"", "2.0", "true", "0", "undefined"}));
    // Naming the sixth parameter fills the third to fifth with defaults, so that 7 lands in its
    // own place.
    EXPECT_EQ(bind({node, Value::Float(2)}, {{"extra", Value::Integer(7)}}),
              (V{"\"n\"", "2.0", "false", "0", "undefined", "7"}));
    // Position comes from the signature and not from the order of writing: amount is written first
    // but ends up second.
    EXPECT_EQ(bind({}, {{"amount", Value::Float(1)}, {"node", node}}),
              (V{"\"n\"", "1.0", "false", "0", "undefined"}));

    struct Bad {
        std::vector<Value> positional;
        std::vector<KeywordArg> keywords;
        const char* message;
    };
    // In turn: a gap at a parameter without a default, a parameter given twice, and a name the
    // signature lacks. Each message opens with the function's name, and positions count from 1.
    const Bad bad[] = {
        {{node},
         {{"flip", Value::True()}},
         "F: argument 2 (amount) must be given before the named ones"},
        {{node, Value::Float(1)},
         {{"amount", Value::Float(2)}},
         "F: amount: given both by position (argument 2)"},
        {{node, Value::Float(1)},
         {{"flp", Value::True()}},
         "F: unknown keyword argument flp: (did you mean flip?)"},
    };
    for (const Bad& b : bad) {
        try {
            BindKeywordArguments(s, b.positional, b.keywords);
            ADD_FAILURE() << "no error for " << b.message;
        } catch (const ScriptError& e) {
            // Only the start of the message is fixed, so the text after it may change freely.
            EXPECT_EQ(e.Message().rfind(b.message, 0), 0u) << e.Message();
        }
    }
}

// The result of the positional call is the reference, so the test holds whichever edges the loop
// picks. Edge 2 is selected again before each call, because the call before may have changed the
// selection and all three must start alike.
TEST_F(ScriptHelpTest, LibraryParametersByNameCallAsByPosition) {
    Run("$.EditablePoly.SetSelection #Edge #{2}");
    const std::string positional =
        Run("TarvLoop $ false 0 undefined; $.EditablePoly.GetSelection #Edge").ToString();
    Run("$.EditablePoly.SetSelection #Edge #{2}");
    // Here useModifier and modifier are left out, which must equal the 0 and undefined written in
    // the positional call.
    EXPECT_EQ(Run("TarvLoop $ extended:false; $.EditablePoly.GetSelection #Edge").ToString(),
              positional);
    Run("$.EditablePoly.SetSelection #Edge #{2}");
    EXPECT_EQ(Run("TarvLoop node:$ extended:false useModifier:0 modifier:undefined; "
                  "$.EditablePoly.GetSelection #Edge")
                  .ToString(),
              positional);
}

TEST_F(ScriptHelpTest, ErrorsNameWhatWasWrongAndOfferNearNames) {
    struct Case {
        const char* script;
        const char* message;  // the start of the error's message, or the part after "..."
    };
    // The scripts share one engine and scene. The second defines f and g so that gg has a near
    // name to offer. Both 5 and 1 are refused for a boolean, so no number passes as true. An
    // undefined argument is reported with the reason it is undefined, either a name never defined
    // or a node name not in the scene.
    const Case cases[] = {
        {"TarvLop $ false 0 undefined", "...TarvLop is not defined (did you mean TarvLoop"},
        {"f = 1; fn g = (1); gg()", "...gg is not defined (did you mean g"},
        {"TarvLoop nosuch false 0 undefined",
         "TarvLoop: argument 1 expected Node, got UndefinedClass -- nosuch is not defined"},
        {"TarvLoop $ extended:nosuch", "...-- nosuch is not defined"},
        {"hlep \"loop\"", "...hlep is not defined (did you mean help"},
        {"polyop.getVert $Gird 1", "...-- $Gird is undefined: no node has that name"},
        {"TarvLoop $ 5 0 undefined",
         "TarvLoop: argument 2 (extended) expected BooleanClass, got Integer"},
        {"TarvLoop $ 1 0 undefined",
         "TarvLoop: argument 2 (extended) expected BooleanClass, got Integer"},
        {"TarvCircleLoop $ selectLoop:true",
         "TarvCircleLoop: unknown keyword argument selectLoop: (did you mean "
         "selectLoops?) -- TarvCircleLoop node extendedLoop:bool"},
        {"TarvLoop $ false extended:true",
         "TarvLoop: extended: given both by position (argument 2) and by name"},
        {"print 1 colour:red", "print: unknown keyword argument colour:"},
        {"exportFile \"x.obj\" selectOnly:true",
         "exportFile: unknown keyword argument selectOnly:"},
        {"polyop.getNumVert $",
         "Unknown property: \"getNumVert\" in #Struct:polyop (did you mean getNumVerts"},
        {"$.numVert", "Unknown property: \"numVert\""},
        {"Box hieght:3", "Box: unknown parameter hieght: (did you mean height?)"},
        {"bx = Box(); bx.hieght = 3", "...@ [0,0,0] (did you mean height?)"},
        {"$.numVert = 3", "...@ [0,0,0] (did you mean numVerts?)"},
        // Last, as it leaves no node selected.
        {"clearSelection(); $.verts.count",
         "Unknown property: \"verts\" in undefined -- $ is undefined: no node is selected"},
        {"$.pos = [0,0,0]", "...-- $ is undefined: no node is selected"},
    };
    for (const Case& c : cases) {
        const std::string error = RunError(c.script);
        const std::string want = c.message;
        // Three leading dots mean the rest may stand anywhere in the error; without them the error
        // must begin with the text.
        if (want.rfind("...", 0) == 0)
            EXPECT_NE(error.find(want.substr(3)), std::string::npos) << c.script << "\n" << error;
        else
            EXPECT_EQ(error.rfind(want, 0), 0u) << c.script << "\n" << error;
    }
}

TEST_F(ScriptHelpTest, PrintingAndListingsShowSignaturesAndProperties) {
    EXPECT_EQ(Printed("print TarvLoop"),
              "TarvLoop node extended:bool useModifier:int modifier -> ok\n");
    EXPECT_EQ(Printed("print sqrt"), "sqrt()\n");  // no signature: the plain form

    // The capitals show that the search ignores case. The checks look for a name followed by a
    // space and a bracket, the form of a listed entry, so that a name merely mentioned in another
    // entry does not count.
    const std::string apropos = Printed("apropos \"LOOP\"");
    EXPECT_NE(apropos.find("TarvLoop (Loops and rings): TarvLoop node extended:bool"),
              std::string::npos);
    EXPECT_NE(apropos.find("TarvCircleLoop ("), std::string::npos);
    EXPECT_EQ(apropos.find("TarvRing ("), std::string::npos);
    EXPECT_EQ(Printed("apropos \"noSuchThingAnywhere\""),
              "-- nothing registered matches \"noSuchThingAnywhere\"\n");
    // Given a string, help searches as apropos does; given a function, it prints the signature as
    // print does.
    EXPECT_EQ(Printed("help \"LOOP\""), apropos);
    EXPECT_EQ(Printed("help TarvLoop"), Printed("print TarvLoop"));
    EXPECT_NE(Printed("help()").find("apropos \"text\""), std::string::npos);

    // The names are looked for one by one, so new properties or another order do not break the
    // test. A value without properties, such as 5, gives an empty array and no error.
    const std::string names = Run("getPropNames $").ToString();
    for (const char* n : {"#name", "#pos", "#numVerts", "#EditablePoly"})
        EXPECT_NE(names.find(n), std::string::npos) << n << " in " << names;
    EXPECT_EQ(Run("getPropNames [1,2,3]").ToString(), "#(#x, #y, #z)");
    EXPECT_EQ(Run("getPropNames 5").ToString(), "#()");

    const std::string shown = Printed("showProperties $");
    EXPECT_NE(shown.find("  .pos : Point3\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  .numFaces : Integer\n"), std::string::npos) << shown;
    // The return value tells a script whether there was anything to show.
    EXPECT_EQ(Run("showProperties 5").ToString(), "false");
}

}  // namespace
}  // namespace tarvex
