// The notes about tools set up so that they find nothing to work on, their strict form, the
// file operations' notes and resetMaxFile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/settings.h"
#include "support/host_fixture.h"

namespace tarvex::host {
namespace {

namespace fs = std::filesystem;

// The fixture redirects the engine's warning output into one string, so the tests below can
// compare whole note texts exactly. Its constructor leaves B selected at object level and C
// unselected at edge level, and that starting state decides which notes a call earns. The
// table-driven tests run a set-up and one call per row, while the tests after them cover return
// values, strict mode, file operations and resetting the scene.
class BatchNotes : public tarvex::testing::HostFixture {
  protected:
    BatchNotes() {
        // The callback captures this and appends, so notes from several calls pile up in the order
        // they were written.
        Engine().SetWarningOutput([this](std::string_view text) { notes_ += text; });
        // B (3 x 3 x 3 segments) is selected and edited; C is another node at edge level.
        Run("b = convertToPoly (Box lengthsegs:3 widthsegs:3 heightsegs:3 name:\"B\")\n"
            "c = convertToPoly (Box name:\"C\")\n"
            "select c; subobjectLevel = 2; select b");
    }
    // The output callback points into this object, so it is replaced before notes_ is destroyed
    // and before the base fixture tears down. Strict is put back because some tests turn it on.
    ~BatchNotes() override {
        Engine().SetWarningOutput({});
        Settings().strict = false;
    }

    // The notes of one call (set-up first, its notes dropped), made in "call.ms".
    std::string NotesOf(const std::string& setup, const std::string& call) {
        Run(setup);
        // Clearing comes after the set-up, so only what the call itself writes is returned.
        notes_.clear();
        try {
            // The script name given here is what puts "call.ms:1:1" at the front of the expected
            // texts.
            Engine().Run(call, "call.ms");
        } catch (const ScriptError& e) {
            // ADD_FAILURE marks the test failed but lets it go on, which a function returning a
            // string needs: the fatal gtest macros return without a value.
            ADD_FAILURE() << call << ": " << e.Describe();
        }
        return notes_;
    }

    // The error of a call, with its place.
    std::string ErrorOf(const std::string& call) {
        try {
            Engine().Run(call, "call.ms");
        } catch (const ScriptError& e) {
            return e.Describe();
        }
        // This text equals none of the expected messages, so a call that succeeds by mistake fails
        // the comparison.
        return "no error";
    }

    std::string notes_;
};

struct NoteCase {
    const char* what;
    const char* setup;
    const char* call;
    const char* notes;  // every note the call writes, "" for none
};

class ToolNotes : public BatchNotes, public ::testing::WithParamInterface<NoteCase> {};

// The comparison is for the whole text, so an extra note, a missing one or two in the wrong order
// all fail.
TEST_P(ToolNotes, NoteTheCallsThatFindNothingToWorkOn) {
    const NoteCase& c = GetParam();
    EXPECT_EQ(NotesOf(c.setup, c.call), c.notes) << c.what;
}

// Both macros join adjacent string literals, so their arguments must be literals too.
// OBJECT_LEVEL("TarvLoop", "B") begins "call.ms:1:1: note: TarvLoop: B is at object level". The
// closing newline lets two notes follow each other in one row.
#define OBJECT_LEVEL(tool, what)                                                \
    "call.ms:1:1: note: " tool ": " what                                        \
    " is at object level (subobjectLevel 0) and the call changed nothing; set " \
    "subobjectLevel to the level of the elements to work on first\n"
#define NOT_EDITED(tool, node, selected)                                            \
    "call.ms:1:1: note: " tool ": " node " is not the node being edited (" selected \
    "); select it first\n"

// An empty set-up keeps the fixture's state: B selected at level 0, C at level 2. That is why
// TarvLoop on C earns only the not-edited note at first, and the object-level note as well once
// "both at once" has set C to level 0.
const NoteCase kNoteCases[] = {
    {"set up as a user would", "subobjectLevel = 2; polyop.setEdgeSelection b #{1}",
     "TarvLoop b false 0 undefined", ""},
    {"after an import the level is 0", "", "TarvLoop b false 0 undefined",
     OBJECT_LEVEL("TarvLoop", "B")},
    {"a keyword call is checked as bound", "", "TarvCircleLoop b selectLoops:false",
     OBJECT_LEVEL("TarvCircleLoop", "B")},
    {"a topology pattern at object level", "", "TarvTopoHive b 0 undefined",
     OBJECT_LEVEL("TarvTopoHive", "B")},
    {"at object level a call that changes something is fine", "",
     "TarvGetHardEdges b false 0 undefined", ""},
    {"a tool naming its level works at object level", "", "TarvSetSel b 2 #{} 0 undefined", ""},
    {"a tool naming its elements works at object level", "",
     "TarvSetSingleVert b 1 (polyop.getVert b 1) 0 undefined", ""},
    {"a drag step may change nothing", "", "TarvAdjustSpinner2 b false 0 0 1 0 undefined", ""},
    {"a reading tool on another node", "", "TarvGetSel c 2 0 undefined", ""},
    {"an editing tool on another node", "", "TarvLoop c false 0 undefined",
     NOT_EDITED("TarvLoop", "C", "the selected node is B")},
    {"nothing selected", "subobjectLevel = 2; clearSelection()", "TarvRing b 0 undefined",
     NOT_EDITED("TarvRing", "B", "no node is selected")},
    {"two nodes selected", "subobjectLevel = 2; select #(b, c)", "TarvRing b 0 undefined",
     NOT_EDITED("TarvRing", "B", "2 nodes are selected")},
    {"both at once", "select c; subobjectLevel = 0; select b", "TarvLoop c false 0 undefined",
     NOT_EDITED("TarvLoop", "C", "the selected node is B") OBJECT_LEVEL("TarvLoop", "C")},
    {"the modifier shown in the panel", "addModifier b (Edit_Poly()); subobjectLevel = 2",
     "TarvRing b 1 (modPanel.getCurrentObject())", ""},
    {"a modifier at object level", "addModifier b (Edit_Poly())",
     "TarvRing b 1 (modPanel.getCurrentObject())", OBJECT_LEVEL("TarvRing", "the modifier on B")},
    {"a modifier not shown in the panel",
     "addModifier b (Edit_Poly()); m = modPanel.getCurrentObject(); subobjectLevel = 2; select c",
     "TarvRing b 1 m",
     "call.ms:1:1: note: TarvRing: the modifier passed is not the one shown in the modifier "
     "panel; select its node and show it with modPanel.setCurrentObject first\n"},
    {"a wrong argument is the tool's own error, without a note", "",
     "try (TarvLoop 5 false 0 undefined) catch ()", ""},
};
INSTANTIATE_TEST_SUITE_P(Calls, ToolNotes, ::testing::ValuesIn(kNoteCases));

TEST_F(BatchNotes, TheResultIsTheSameWithANote) {
    EXPECT_EQ(Run("TarvLoop b false 0 undefined").ToString(), "OK");
    EXPECT_EQ(Run("TarvTopoHive b 0 undefined").ToString(), "undefined");
    EXPECT_EQ(Run("TarvLoop c false 0 undefined").ToString(), "OK");
    // The notes of all three calls are in the string by now, so this looks for one tool's name and
    // not for an exact text.
    EXPECT_NE(notes_.find("TarvTopoHive"), std::string::npos) << notes_;
}

TEST_F(BatchNotes, StrictTurnsTheNotesIntoErrorsBeforeAnythingChanges) {
    Settings().strict = true;
    // The error is the object-level note without its "note: " mark and closing newline.
    EXPECT_EQ(ErrorOf("TarvLoop b false 0 undefined"),
              "call.ms:1:1: TarvLoop: B is at object level (subobjectLevel 0) and the call "
              "changed nothing; set subobjectLevel to the level of the elements to work on "
              "first");
    // On another node the error comes before the call: C's selection stays as it was.
    Run("polyop.setEdgeSelection c #{1}");
    EXPECT_EQ(ErrorOf("TarvLoop c false 0 undefined"),
              "call.ms:1:1: TarvLoop: C is not the node being edited (the selected node is B); "
              "select it first");
    EXPECT_EQ(Run("polyop.getEdgeSelection c").ToString(), "#{1}");
    // Under strict the text goes into the error alone and nothing reaches the warning output.
    EXPECT_EQ(notes_, "");
    // Set up properly, the same call runs.
    Run("subobjectLevel = 2; polyop.setEdgeSelection b #{1}");
    EXPECT_EQ(Run("TarvLoop b false 0 undefined").ToString(), "OK");
}

TEST_F(BatchNotes, FailedFileOperationsNoteOnTheWarningChannelOrStopWhenStrict) {
    const std::string missing = (fs::path(::testing::TempDir()) / "batch_missing.obj").string();
    const std::string folderless = (fs::path(::testing::TempDir()) / "no-such/x.obj").string();
    EXPECT_EQ(Run("importFile \"" + missing + "\" #noPrompt").ToString(), "false");
    EXPECT_EQ(Run("exportFile \"" + folderless + "\" #noPrompt").ToString(), "false");
    EXPECT_EQ(Run("openBitmap \"" + missing + ".png\"").ToString(), "undefined");
    // These calls went through Run and not "call.ms", and the expected notes carry no place. They
    // stand in call order because notes_ is not cleared in between.
    EXPECT_EQ(notes_, "importFile: " + missing + ": cannot open file: No such file or directory\n" +
                          "exportFile: " + folderless +
                          ": cannot write file: No such file or directory\n" +
                          "openBitmap: " + missing + ".png: cannot read the image file\n");
    Settings().strict = true;
    EXPECT_EQ(
        ErrorOf("importFile \"" + missing + "\" #noPrompt"),
        "call.ms:1:1: importFile: " + missing + ": cannot open file: No such file or directory");
    // "clearSelection(); " is 18 characters long, so exportFile starts at column 19: the place is
    // that of the failing call, not of the script's start.
    EXPECT_EQ(ErrorOf("clearSelection(); exportFile \"x.obj\" #noPrompt selectedOnly:true"),
              "call.ms:1:19: exportFile: no selected node has a surface to export");
    // A missing image stays a value a script may test.
    EXPECT_EQ(Run("openBitmap \"" + missing + ".png\"").ToString(), "undefined");
}

TEST_F(BatchNotes, ResetMaxFileEmptiesTheSceneAndTheUndoHistory) {
    Run("undo \"Move\" on (move b [1, 0, 0])");
    // Without an entry here, the later check for an empty history would prove nothing.
    ASSERT_EQ(Hold().History().size(), 1u);
    EXPECT_EQ(Run("resetMaxFile #noPrompt").ToString(), "OK");
    EXPECT_TRUE(TheScene().Nodes().empty());
    EXPECT_TRUE(TheScene().selection.empty());
    EXPECT_EQ(TheScene().modPanelCurrent, nullptr);
    EXPECT_TRUE(Hold().History().empty());
    EXPECT_EQ(Run("$").ToString(), "undefined");
    EXPECT_EQ(Run("$B").ToString(), "undefined");
    EXPECT_NE(RunError("b.pos"), "");  // a deleted node
    // This resets a scene that is already empty, and without the #noPrompt argument.
    EXPECT_EQ(Run("resetMaxFile()").ToString(), "OK");
    EXPECT_EQ(RunError("resetMaxFile #prompt"),
              "resetMaxFile: argument 1 expected #noPrompt, got #prompt");
    EXPECT_EQ(RunError("undo on (resetMaxFile #noPrompt)"),
              "resetMaxFile: not inside an undo context");
    // A new scene starts as the first did.
    EXPECT_EQ(Run("(Box()).name").ToString(), "\"Box001\"");
}

}  // namespace
}  // namespace tarvex::host
