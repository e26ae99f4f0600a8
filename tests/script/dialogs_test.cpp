// Rollout definitions, createDialog/destroyDialog and the registry of open dialogs, with a
// quick-info panel written the way the drawing tools write theirs.
#include "platform/script_engine.h"
#include "script_fixture.h"

namespace {

// Scripts that define a rollout and call createDialog run on the fixture's engine, and the tests
// read the result back as dialog structures, as script expressions through Eval, or as text
// collected in output. Press and Change stand in for the user: they find a dialog by its rollout
// name, run the matching handler, and return false when there is nothing to act on. A script
// therefore has to create its dialog before a test can press or change anything in it.
const char* kPanel =
    "rollout PDbuhelproll \"Build tool quick info\"\n"
    "(\n"
    "  hyperlink buhyp \"Click : \" enabled:false align:#left color:(color 0 115 20)\n"
    "  label buhlab1 \"Create vertices on grid or surface\" offset:[-34,-20]\n"
    "  hyperlink buhyp2 \"Click-Drag+Shift : \" enabled:false align:#left color:(color 0 115 20)\n"
    "  label buhlab2 \"Fill in gaps with quad polygons\" offset:[12,-20]\n"
    "  label hlab \"---------------------------------------------------------------\"\n"
    "  button hbutt \"Close\" height:20 width:60 align:#center\n"
    "  on hbutt pressed do destroyDialog PDbuhelproll\n"
    ")\n"
    "createDialog PDbuhelproll 320 200 bgcolor:(color 197 190 180)\n";

TEST_F(ScriptTest, PanelTextOpensOneDialogWithItsControlsInOrder) {
    // Passing false makes execution loud, so the text of a script error is in output when this
    // assertion fails.
    ASSERT_TRUE(ExecuteMAXScriptScript(kPanel, false)) << output;
    auto dialogs = engine.OpenDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const auto& d = dialogs[0];
    EXPECT_EQ(d.name, "PDbuhelproll");
    EXPECT_EQ(d.title, "Build tool quick info");
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(d.height, 200);
    // Must stop the test here, because the next check dereferences the optional.
    ASSERT_TRUE(d.background.has_value());
    // Wrapping the colour in a Value compares it in script notation, the same form the panel text
    // used.
    EXPECT_EQ(Value::Color(*d.background).ToString(), "(color 197 190 180)");
    std::vector<std::string> names;
    for (const auto& c : d.controls) names.push_back(c.type + " " + c.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"hyperlink buhyp", "label buhlab1", "hyperlink buhyp2",
                                        "label buhlab2", "label hlab", "button hbutt"}));
    const auto* link = d.Find("buhyp");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->caption, "Click : ");
    EXPECT_EQ(link->Find("enabled")->ToString(), "false");
    EXPECT_EQ(link->Find("align")->ToString(), "#left");
    EXPECT_EQ(link->Find("color")->ToString(), "(color 0 115 20)");
    EXPECT_EQ(d.Find("buhlab1")->Find("offset")->ToString(), "[-34,-20]");
    EXPECT_EQ(d.Find("hbutt")->Find("width")->ToString(), "60");
}

// The second run defines the rollout again and calls createDialog under the same name, which must
// replace or keep the open dialog instead of adding a second entry.
TEST_F(ScriptTest, RunningThePanelAgainKeepsOneDialog) {
    ExecuteMAXScriptScript(kPanel, false);
    ExecuteMAXScriptScript(kPanel, false);
    EXPECT_EQ(engine.OpenDialogs().size(), 1u);
}

TEST_F(ScriptTest, PressingCloseDestroysTheDialog) {
    ExecuteMAXScriptScript(kPanel, false);
    // The dialog is destroyed from inside its own button handler, so Press has to survive the
    // dialog going away while the handler is still running.
    EXPECT_TRUE(engine.Press("PDbuhelproll", "hbutt"));
    EXPECT_TRUE(engine.OpenDialogs().empty());
    EXPECT_FALSE(engine.Press("PDbuhelproll", "hbutt"));  // gone
    // The rollout value outlives its dialog: open still answers, with false, where an undefined
    // global would raise an error.
    EXPECT_EQ(Eval("PDbuhelproll.open"), "false");
}

TEST_F(ScriptTest, OpenHooksSeeEachDialogAndItsRendering) {
    std::string rendered;
    // The hook has to be in place before Run, since createDialog calls it while the script is
    // executing.
    engine.Hooks().dialogOpened = [&](const tarvex::host::DialogInfo& d) {
        rendered += tarvex::host::RenderDialog(d);
    };
    engine.Run(
        "rollout r \"Hello\" (label l \"Hi\" offset:[1,2]\nbutton b \"OK\" "
        "enabled:false)\ncreateDialog r 100 50");
    // A control is rendered with just the parameters its definition gave: offset appears on the
    // label alone and enabled on the button alone.
    EXPECT_EQ(rendered,
              "+-- dialog r \"Hello\" 100x50\n"
              "|  label l \"Hi\" offset:[1,2]\n"
              "|  button b \"OK\" enabled:false\n"
              "+--\n");
}

TEST_F(ScriptTest, HandlersSeeRolloutLocalsAndControls) {
    engine.Run(
        "rollout r \"t\" (\n local clicks = 0\n label l \"none\"\n button b \"B\"\n"
        " fn describe = \"clicked \" + (clicks as string)\n"
        " on b pressed do (clicks += 1; l.caption = describe())\n"
        " on r open do print \"opened\"\n)\ncreateDialog r");
    // The rollout local lives as long as the rollout, not one handler call: clicks goes from 0 to
    // 1 to 2 over the two presses, and describe reads the new count each time.
    EXPECT_TRUE(engine.Press("r", "b"));
    EXPECT_TRUE(engine.Press("r", "b"));
    EXPECT_EQ(engine.FindDialog("r")->Find("l")->caption, "clicked 2");
    EXPECT_EQ(output, "\"opened\"\n");
    EXPECT_EQ(engine.FindDialog("r")->width, 160);  // the default size
}

// A value control changed in the window: the control keeps the value and its handler gets it.
TEST_F(ScriptTest, ChangedCheckboxesAndSpinnersRunTheirHandlers) {
    engine.Run(
        "rollout r \"t\" (\n checkbox c \"Flip\"\n spinner s \"Step\" range:[0,10,2] "
        "type:#integer\n"
        " on c changed state do print state\n on s changed v do print (v * 3)\n)\ncreateDialog r");
    EXPECT_TRUE(engine.Change("r", "c", Value::Bool(true)));
    // The handler receives the new value as v and prints 4 * 3, the 12 expected below.
    EXPECT_TRUE(engine.Change("r", "s", Value::Integer(4)));
    // An unknown control or dialog is reported by the return value alone; no handler runs, so
    // output holds just the two earlier lines.
    EXPECT_FALSE(engine.Change("r", "nosuch", Value::Integer(1)));
    EXPECT_FALSE(engine.Change("nosuch", "s", Value::Integer(1)));
    EXPECT_EQ(output, "true\n12\n");
    EXPECT_EQ(Eval("r.c.checked"), "true");
    EXPECT_EQ(Eval("r.s.value"), "4");
}

TEST_F(ScriptTest, DialogErrorsAreScriptErrors) {
    EXPECT_NE(
        ErrorOf("createDialog 5").Message().find("createDialog: argument 1 expected RolloutClass"),
        std::string::npos);
    EXPECT_NE(ErrorOf("rollout r \"t\" (label l \"x\")\ncreateDialog r \"wide\"")
                  .Message()
                  .find("argument 2 expected Integer"),
              std::string::npos);
    EXPECT_EQ(Eval("rollout r \"t\" (label l \"x\")\ndestroyDialog r"),
              "OK");  // not open: nothing to do
}

}  // namespace
