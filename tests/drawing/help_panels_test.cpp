// The help panels: each opens one dialog of width 320 and its height, with its controls in
// order, named and worded as the tools describe them.
#include "drawing/help_panels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

// Opens help panels by calling their script functions and reads back the dialog that results: its
// size, colours, control names, texts and offsets. A table drives the checks that hold for every
// panel, while separate tests pin the full layout of one panel, a text that runs over two labels,
// and the two panels with an extra heading. The last test reads the generated rollout text itself,
// without opening a dialog. Tests that open several panels close the open dialogs first, because
// they read the first open dialog as the one under test.
struct PanelCase {
    const char* function;
    const char* rollout;
    const char* title;
    int height;
    int gestures;  // hyperlink + label pairs (continuation labels not counted)
    bool note;
};

// The rollout name carries the prefix of the panel's control names between "PD" and "helproll",
// and the first test cuts it out from there, so a new row must keep that form.
const PanelCase kPanels[] = {
    {"TarvHelpBuild", "PDbuhelproll", "Build tool quick info", 200, 8, false},
    {"TarvHelpConnect", "PDcohelproll", "Connect tool quick info", 252, 8, true},
    {"TarvHelpVedovEdud", "PDlupshelproll", "VedovEdud tool quick info", 180, 6, false},
    {"TarvHelpBorder", "PDborhelproll", "Border tool quick info", 214, 8, false},
    {"TarvHelpMove", "PDmohelproll", "Move tool quick info", 218, 8, false},
    {"TarvHelpOptimizer", "PDoptihelproll", "Optimizer tool quick info", 200, 8, false},
    {"TarvHelpRudiZiro", "PDtopohelproll", "RudiZiro tool quick info", 178, 4, true},
    {"TarvHelpReraDedo", "PDsurfhelproll", "ReraDedo tool quick info", 144, 3, true},
    {"TarvHelpZedeVadide", "PDdrawhelproll", "ZedeVadide tool quick info", 114, 3, false},
    {"TarvHelpRizeDiride", "PDstriphelproll", "RizeDiride tool quick info", 144, 5, false},
    {"TarvHelpPolyBranch", "PDbranchhelproll", "PolyBranch tool quick info", 130, 4, false},
    {"TarvHelpSplines", "PDsplinhelproll", "Draw splines tool quick info", 114, 3, false},
};

class HelpPanels : public ViewFixture {
  protected:
    // "kind name text" of every control of the one open dialog.
    std::vector<std::string> Controls(const host::DialogInfo& d) {
        // Type, name and caption are joined into one string, so a single vector comparison covers
        // order, naming and wording, and a failure prints readable lines.
        std::vector<std::string> out;
        for (const auto& c : d.controls) out.push_back(c.type + " " + c.name + " " + c.caption);
        return out;
    }
};

TEST_F(HelpPanels, EachOpensOneDialogOfItsSize) {
    for (const PanelCase& p : kPanels) {
        SCOPED_TRACE(p.function);
        // Starts from no dialog, so that the count of one below can only come from this panel.
        for (const auto& d : engine_.OpenDialogs()) engine_.Run("destroyDialog " + d.name);
        // The panel functions take arguments and make no use of them: this call passes two, the
        // other tests pass none, and both open the panel.
        EXPECT_TRUE(Run(std::string(p.function) + " 1 \"ignored\"").IsOk());
        const auto dialogs = engine_.OpenDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        const host::DialogInfo& d = dialogs[0];
        EXPECT_EQ(d.name, p.rollout);
        EXPECT_EQ(d.title, p.title);
        EXPECT_EQ(d.width, 320);
        EXPECT_EQ(d.height, p.height);
        ASSERT_TRUE(d.background.has_value());
        // The channels are stored as fractions of one, so they are scaled back to 0..255 and
        // compared with a small tolerance for the rounding of floats.
        EXPECT_NEAR(d.background->r * 255.0f, 197.0f, 0.01f);
        EXPECT_NEAR(d.background->g * 255.0f, 190.0f, 0.01f);
        EXPECT_NEAR(d.background->b * 255.0f, 180.0f, 0.01f);

        // Gesture links in green, note and heading links in blue, all disabled; a separator
        // of 63 minus signs; the Close button last.
        int green = 0, blue = 0;
        // Links are told apart by a single channel each: a green of 115 marks a gesture, a blue of
        // 255 a note or heading. Labels are passed over, so continuation labels do not disturb the
        // count.
        for (const auto& c : d.controls) {
            if (c.type != "hyperlink") continue;
            // The value must be present and false; a link that merely lacks the property fails
            // here, before its colour is read.
            const Value* enabled = c.Find("enabled");
            ASSERT_TRUE(enabled && enabled->IsBool() && !enabled->AsBool()) << c.name;
            const Value* colour = c.Find("color");
            ASSERT_TRUE(colour) << c.name;
            const ::Color rgb = colour->AsColor();
            if (std::lround(rgb.g * 255) == 115) ++green;
            if (std::lround(rgb.b * 255) == 255) ++blue;
        }
        EXPECT_EQ(green, p.gestures);
        // The Border and Move panels have one more blue link, their screenspace heading, which the
        // table does not record. Neither has a note, so both must count exactly one.
        const bool heading = std::string(p.function) == "TarvHelpBorder" ||
                             std::string(p.function) == "TarvHelpMove";
        EXPECT_EQ(blue, (p.note ? 1 : 0) + (heading ? 1 : 0));
        // Drops the two letters "PD" in front and the eight of "helproll" behind, ten in all:
        // "PDbuhelproll" has 12 characters, so two are taken from position 2, giving "bu" and the
        // names "buhlab" and "buhbutt".
        const std::string shortName =
            std::string(p.rollout).substr(2, std::string(p.rollout).size() - 10);
        const host::DialogControl* sep = d.Find(shortName + "hlab");
        ASSERT_TRUE(sep);
        EXPECT_EQ(sep->caption, std::string(63, '-'));
        // The position is checked as well as the name: a control added after the Close button
        // would fail here.
        const auto& last = d.controls.back();
        EXPECT_EQ(last.type, "button");
        EXPECT_EQ(last.name, shortName + "hbutt");
        EXPECT_EQ(last.caption, "Close");
        ASSERT_TRUE(last.Find("width") && last.Find("height"));
        EXPECT_EQ(last.Find("width")->AsInteger(), 60);
        EXPECT_EQ(last.Find("height")->AsInteger(), 20);
        // The button's handler closes the dialog.
        EXPECT_TRUE(engine_.Press(p.rollout, shortName + "hbutt"));
        EXPECT_TRUE(engine_.OpenDialogs().empty());
    }
}

TEST_F(HelpPanels, ConnectControlsInOrderWithTheirOffsets) {
    Run("TarvHelpConnect()");
    // The description is copied out of the list, so it does not depend on the temporary that
    // OpenDialogs may return.
    const host::DialogInfo d = engine_.OpenDialogs().at(0);
    EXPECT_EQ(Controls(d), (std::vector<std::string>{
                               "hyperlink cohyp Click-Drag : ",
                               "label cohlab1 Draw connections between edges",
                               "hyperlink cohyp2 Click-Drag+Shift : ",
                               "label cohlab2 Draw connections in the middle of edges",
                               "hyperlink cohyp3 Click-Drag+Ctrl : ",
                               "label cohlab3 Draw connections between vertices",
                               "hyperlink cohyp4 Click-Drag+Shift+Alt : ",
                               "label cohlab4 Draw double connection between edges",
                               "hyperlink cohyp5 Click+Alt : ",
                               "label cohlab5 Remove vertex",
                               "hyperlink cohyp6 Click+Ctrl+Alt : ",
                               "label cohlab6 Remove edge",
                               "hyperlink cohyp7 Click+Ctrl+Shift : ",
                               "label cohlab7 Remove edgeloop",
                               "hyperlink cohyp8 Click-Drag+Ctrl+Alt+Shift : ",
                               "label cohlab8 Move vertices",
                               "label cohlab " + std::string(63, '-'),
                               "hyperlink cohyp9 Note : ",
                               "label cohlab9 If SetFlow is on, the connections will be",
                               "label cohlab10 automatically set to follow the meshflow",
                               "label cohlab11 " + std::string(63, '-'),
                               "button cohbutt Close",
                           }));
    // A label that follows a link is drawn up by 20 pixels onto the link's row, and its x offset
    // differs with the text beside it. A continuation label such as cohlab10 keeps y at 0 and so
    // stays on a row of its own.
    auto offset = [&](const char* name) { return d.Find(name)->Find("offset")->AsPoint2(); };
    EXPECT_EQ(offset("cohlab1"), Point2(-3.0f, -20.0f));
    EXPECT_EQ(offset("cohlab4"), Point2(56.0f, -20.0f));
    EXPECT_EQ(offset("cohlab9"), Point2(-16.0f, -20.0f));
    EXPECT_EQ(offset("cohlab10"), Point2(-18.0f, 0.0f));
    EXPECT_TRUE(NamesEqual(d.Find("cohyp")->Find("align")->AsName(), "left"));
}

TEST_F(HelpPanels, LongActionContinuesOnASecondLabel) {
    Run("TarvHelpVedovEdud()");
    const host::DialogInfo d = engine_.OpenDialogs().at(0);
    const auto controls = Controls(d);
    // The fixed indices below need at least 12 controls. Four gestures of two controls each fill 0
    // to 7, the fifth link is 8, its two labels are 9 and 10, and the sixth link follows at 11.
    ASSERT_GE(controls.size(), 12u);
    // The extra label takes the next label number, so from here on labels and links no longer
    // share numbers: lupshlab6 still belongs to the fifth link, not to lupshyp6.
    EXPECT_EQ(controls[9], "label lupshlab5 Slide selected edges/edgeloop - make the");
    EXPECT_EQ(controls[10], "label lupshlab6 the distance to sides the same for all verts in loop");
    EXPECT_EQ(controls[11], "hyperlink lupshyp6 Click+Ctrl+Shift : ");
    EXPECT_EQ(d.Find("lupshlab5")->Find("offset")->AsPoint2(), Point2(53.0f, -20.0f));
    EXPECT_EQ(d.Find("lupshlab6")->Find("offset")->AsPoint2(), Point2(38.0f, 0.0f));
}

TEST_F(HelpPanels, ScreenspaceGesturesFollowTheirHeading) {
    struct Expect {
        const char* function;
        std::vector<std::string> names;
    };
    // The numbers in these names do not rise along the panel, so the lists give the order of the
    // controls and must not be sorted.
    const Expect cases[] = {
        {"TarvHelpBorder",
         {"borhyp", "borhlab1", "borhyp2", "borhlab2", "borhyp3", "borhlab3", "borhyp4", "borhlab4",
          "borhyp8", "borhlab8", "borhyp48", "borhyp5", "borhlab5", "borhyp52", "borhlab52",
          "borhyp88", "borhlab88", "borhlab", "borhbutt"}},
        {"TarvHelpMove",
         {"mohyp", "mohlab1", "mohyp2", "mohlab2", "mohyp3", "mohlab3", "mohyp7", "mohlab7",
          "mohyp8", "mohlab8", "borhyp48", "mohyp4", "mohlab4", "mohyp5", "mohlab5", "mohyp6",
          "mohlab6", "mohlab", "mohbutt"}},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.function);
        for (const auto& d : engine_.OpenDialogs()) engine_.Run("destroyDialog " + d.name);
        Run(std::string(c.function) + "()");
        const host::DialogInfo d = engine_.OpenDialogs().at(0);
        std::vector<std::string> names;
        for (const auto& control : d.controls) names.push_back(control.name);
        EXPECT_EQ(names, c.names);
        // Both panels use the same name for the heading, so the Move panel has one control with
        // the Border panel's prefix.
        const host::DialogControl* heading = d.Find("borhyp48");
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->caption, "Working in screenspace : ");
        EXPECT_TRUE(NamesEqual(heading->Find("align")->AsName(), "center"));
    }
    // The loop leaves its last panel open, so this reads the Move panel: its first gesture after
    // the heading.
    EXPECT_EQ(engine_.OpenDialogs().at(0).Find("mohyp4")->caption, "Click-Drag+Alt : ");
}

TEST_F(HelpPanels, ScriptTextsAreWellFormed) {
    // Twelve panels have the indices 0 to 11, so 12 is the first index past the end and must give
    // an empty text.
    ASSERT_EQ(HelpPanelCount(), 12);
    EXPECT_EQ(HelpPanelScript(12), "");
    const std::string build = HelpPanelScript(0);
    // A search backwards that may start only at position 0 succeeds only when the text begins with
    // these words.
    EXPECT_EQ(build.rfind("rollout PDbuhelproll \"Build tool quick info\"\n(\n", 0), 0u);
    EXPECT_NE(
        build.find(
            "\thyperlink buhyp \"Click : \" enabled:false align:#left color:(color 0 115 20)\n"
            "\tlabel buhlab1 \"Create vertices on grid or surface\" offset:[-34,-20]\n"),
        std::string::npos);
    // The handler must name the same rollout that createDialog opens, or the Close button would
    // leave the dialog standing.
    EXPECT_NE(build.find("\ton buhbutt pressed do destroyDialog PDbuhelproll\n"),
              std::string::npos);
    EXPECT_NE(build.find("createDialog PDbuhelproll 320 200 bgcolor:(color 197 190 180)"),
              std::string::npos);
}

}  // namespace
}  // namespace tarvex::testing
