// The help panels: one "quick info" window per drawing tool, listing its mouse and key
// gestures. Each panel is a rollout definition built from the texts below and run through the
// host's script execution with errors shown; the functions ignore their arguments and return
// ok whatever the script engine reports.
#include "drawing/help_panels.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/primitive.h"
#include "platform/script_engine.h"

namespace tarvex {
namespace {

// One gesture row: the gesture text becomes a coloured hyperlink and the action a label lifted
// onto the same row. Most table entries give three values, so `more` stays null and no second
// label is written. The offsets are fixed per text, so changing a text can call for a new offset.
struct Gesture {
    const char* gesture;
    const char* action;
    int offset;                  // x offset of the action label
    const char* more = nullptr;  // second line of a long action
    int moreOffset = 0;
};

// The optional note below the gesture list, as one or two rows of text. A null `second` means a
// single row, and `secondOffset` is then not read.
struct NoteText {
    const char* first;
    int firstOffset;
    const char* second;
    int secondOffset;
};

// The table fills this struct by position, so the order of the fields matters. An entry that stops
// after `gestures` gets no heading, no note and generated control names. To set a later field an
// entry must spell out those before it, which is why the Connect entry passes -1 ahead of its
// note.
struct PanelText {
    const char* rollout;  // PD<short>helproll
    // Prefix of the generated control names and of the separator and button names, so it must be
    // usable inside a script identifier.
    const char* shortName;
    const char* title;
    // Dialog height, passed on as it stands. It is not worked out from the rows, so adding a
    // gesture or a note line means raising it by hand.
    int height;
    std::vector<Gesture> gestures;
    // Border and Move: the "Working in screenspace : " heading goes before this gesture.
    int headingBefore = -1;
    // Null for no note. Otherwise it points at one of the file-level constants, which outlive the
    // table.
    const NoteText* note = nullptr;
    // Border and Move name their hyperlinks and labels explicitly, in order of appearance.
    std::vector<const char*> hyperlinkNames = {};
    // The two lists are counted separately. The heading uses up a hyperlink name but no label
    // name, so Border has nine hyperlink names for its eight gestures and eight label names; the
    // sixth hyperlink name, borhyp48, goes to the heading.
    std::vector<const char*> labelNames = {};
};

constexpr const char* kSeparator =
    "---------------------------------------------------------------";
// Pasted unquoted into the script as the value of `color:`, so it has to be a complete script
// expression, parentheses included.
constexpr const char* kGestureColour = "(color 0 115 20)";
constexpr const char* kNoteColour = "(color 0 0 255)";

const NoteText kConnectNote{"If SetFlow is on, the connections will be", -16,
                            "automatically set to follow the meshflow", -18};
const NoteText kRudiZiroNote{"If autoweld is on the created mesh will be", -12,
                             "automatically welded to the selected poly object", 2};
const NoteText kReraDedoNote{"This tool always works with unit distance", -16, nullptr, 0};

// The position in this table is the panel index used by the Panel<I> primitives and by
// HelpPanelScript, so an entry added or moved anywhere but at the end shifts the panels after it.
// The table is built on the first call and lives until the program ends, so references into it
// stay valid.
const std::vector<PanelText>& Panels() {
    static const std::vector<PanelText> panels = {
        {"PDbuhelproll",
         "bu",
         "Build tool quick info",
         200,
         {{"Click : ", "Create vertices on grid or surface", -34},
          {"Click-Drag+Shift : ", "Fill in gaps with quad polygons", 12},
          {"Click+Ctrl+Shift : ", "Create polygons step by step", 5},
          {"Drag+Shift+Alt : ", "Select vertices. Click to create polygon", 26},
          {"Click+Ctrl : ", "Delete polygon", -54},
          {"Click+Alt : ", "Remove vertex", -56},
          {"Click+Ctrl+Alt : ", "Remove edge", -38},
          {"Click-Drag+Ctrl+Alt+Shift : ", "Move vertices", 14}}},
        {"PDcohelproll",
         "co",
         "Connect tool quick info",
         252,
         {{"Click-Drag : ", "Draw connections between edges", -3},
          {"Click-Drag+Shift : ", "Draw connections in the middle of edges", 38},
          {"Click-Drag+Ctrl : ", "Draw connections between vertices", 22},
          {"Click-Drag+Shift+Alt : ", "Draw double connection between edges", 56},
          {"Click+Alt : ", "Remove vertex", -56},
          {"Click+Ctrl+Alt : ", "Remove edge", -38},
          {"Click+Ctrl+Shift : ", "Remove edgeloop", -20},
          {"Click-Drag+Ctrl+Alt+Shift : ", "Move vertices", 14}},
         -1,
         &kConnectNote},
        {"PDlupshelproll",
         "lups",
         "VedovEdud tool quick info",
         180,
         {{"Click: ", "Insert loop on edgering", -58},
          {"Click+Shift : ", "Insert loop on edgering and fit to meshflow", 14},
          {"Click+Ctrl : ", "Select edgeloop", -54},
          {"Click-Drag+Alt : ", "Slide selected edges/edgeloop", 6},
          {"Click-Drag+Alt+Ctrl : ", "Slide selected edges/edgeloop - make the", 53,
           "the distance to sides the same for all verts in loop", 38},
          {"Click+Ctrl+Shift : ", "Remove edgeloop", -20}}},
        {"PDborhelproll",
         "bor",
         "Border tool quick info",
         214,
         {{"Click-Drag : ", "Create polygon by dragging from vertex", 8},
          {"Click-Drag+Shift : ", "Create polygon by dragging from edge", 32},
          {"Click-Drag+Shift+Ctrl : ", "Create polygon between 2 edges", 42},
          {"Click+Ctrl : ", "Delete polygon and its isolated vertices", 0},
          {"Click-Drag+Ctrl+Alt+Shift : ", "Move vertices", 14},
          {"Click+Drag+Alt : ", "Create polygon by dragging from vertex", 30},
          {"Click+Drag+Alt+Shift : ", "Create polygon by dragging from edge", 54},
          {"Click-Drag+Alt+Ctrl : ", "Move vertices", -10}},
         5,
         nullptr,
         {"borhyp", "borhyp2", "borhyp3", "borhyp4", "borhyp8", "borhyp48", "borhyp5", "borhyp52",
          "borhyp88"},
         {"borhlab1", "borhlab2", "borhlab3", "borhlab4", "borhlab8", "borhlab5", "borhlab52",
          "borhlab88"}},
        {"PDmohelproll",
         "mo",
         "Move tool quick info",
         218,
         {{"Click-Drag : ", "Move vertex", -54},
          {"Click-Drag+Shift : ", "Move edge", -30},
          {"Click-Drag+Ctrl : ", "Move polygon", -30},
          {"Click-Drag+Shift+Ctrl : ", "Move edgeloop", 2},
          {"Click-Drag+Shift+Ctrl+Alt : ", "Move element", 14},
          {"Click-Drag+Alt : ", "Move vertex", -36},
          {"Click-Drag+Alt+Shift : ", "Move edge", -11},
          {"Click-Drag+Alt+Ctrl : ", "Move face", -16}},
         5,
         nullptr,
         {"mohyp", "mohyp2", "mohyp3", "mohyp7", "mohyp8", "borhyp48", "mohyp4", "mohyp5",
          "mohyp6"},
         {"mohlab1", "mohlab2", "mohlab3", "mohlab7", "mohlab8", "mohlab4", "mohlab5", "mohlab6"}},
        {"PDoptihelproll",
         "opti",
         "Optimizer tool quick info",
         200,
         {{"Click : ", "Collapse edges", -76},
          {"Click+Ctrl+Shift : ", "Remove edgeloop", -20},
          {"Click-Drag+Shift : ", "Target weld vertices", -12},
          {"Click+Shift+Alt : ", "Collapse edgerings", -22},
          {"Click+Alt : ", "Remove vertex", -56},
          {"Click+Ctrl+Alt : ", "Remove edge", -38},
          {"Click-Drag+Ctrl : ", "Draw connections between vertices", 21},
          {"Click-Drag+Ctrl+Alt+Shift : ", "Move vertices", 14}}},
        {"PDtopohelproll",
         "topo",
         "RudiZiro tool quick info",
         178,
         {{"Click-Drag : ", "Draw topology lines", -38},
          {"Click-Drag+Shift : ", "Continue line from closest endpoint", 24},
          {"Click+Ctrl : ", "Delete line", -66},
          {"Right-Click : ", "Exit tool and create polygon mesh", -6}},
         -1,
         &kRudiZiroNote},
        {"PDsurfhelproll",
         "surf",
         "ReraDedo tool quick info",
         144,
         {{"Click-Drag : ", "Paint surface", -54},
          {"Click-Drag+Shift : ", "Continue surface from exsisting border", 30},
          {"Click+Ctrl : ", "Delete polygon", -56}},
         -1,
         &kReraDedoNote},
        {"PDdrawhelproll",
         "draw",
         "ZedeVadide tool quick info",
         114,
         {{"Click-Drag : ", "Draw polygon shape", -36},
          {"Click+Ctrl : ", "Delete polygon", -56},
          {"Click-Drag+Ctrl+Alt+Shift : ", "Move polygon", 14}}},
        {"PDstriphelproll",
         "strip",
         "RizeDiride tool quick info",
         144,
         {{"Click-Drag : ", "Draw polygon strips", -40},
          {"Click-Drag+Shift : ", "Start strip from exsisting edge", 10},
          {"Click-Drag+Alt : ", "Close active strip by dragging to edge", 20},
          {"Click+Ctrl : ", "Delete strip", -64},
          {"Click-Drag+Ctrl+Alt+Shift : ", "Move strip", 4}}},
        {"PDbranchhelproll",
         "branch",
         "PolyBranch tool quick info",
         130,
         {{"Click-Drag : ", "Draw extrusions from polygons", -16},
          {"Click-Drag+Shift : ", "Draw extrusions from selected polygons", 36},
          {"Click+Ctrl : ", "Select polygon", -54},
          {"Click+Ctrl+Alt : ", "Select/deselect additional polygons", 12}}},
        {"PDsplinhelproll",
         "splin",
         "Draw splines tool quick info",
         114,
         {{"Click-Drag : ", "Draw spline", -58},
          {"Click+Ctrl : ", "Delete spline", -60},
          {"Click-Drag+Ctrl+Alt+Shift : ", "Move spline", 10}}},
    };
    return panels;
}

// Quotes a text as a script string literal (the texts hold no quotes or backslashes).
std::string Quoted(const char* text) {
    // Only wraps the text and escapes nothing: a quote inside it would end the literal early and
    // break the whole rollout.
    return std::string("\"") + text + "\"";
}

// Builds the script of one panel by appending to `out_` while counting the controls written,
// because control names depend on order of appearance. The counters are not reset, so a writer is
// good for one Build only; a second would carry on numbering where the first ended.
class PanelWriter {
  public:
    explicit PanelWriter(const PanelText& panel) : panel_(panel) {}

    std::string Build() {
        out_ = std::string("rollout ") + panel_.rollout + " " + Quoted(panel_.title) + "\n(\n";
        for (size_t i = 0; i < panel_.gestures.size(); ++i) {
            // `headingBefore` is a zero-based gesture index: 5 puts the heading between the fifth
            // and sixth gestures, and -1 matches none.
            if (int(i) == panel_.headingBefore)
                Hyperlink("Working in screenspace : ", "#center", kNoteColour);
            const Gesture& g = panel_.gestures[i];
            Hyperlink(g.gesture, "#left", kGestureColour);
            // A control is laid out below the one before it, so the y offset of -20 pulls the
            // action up beside its gesture. The continuation line uses 0 and stays on a row of its
            // own.
            Label(g.action, g.offset, -20);
            if (g.more) Label(g.more, g.moreOffset, 0);
        }
        // Written through Line, not Label, so it takes no number and leaves the label count alone.
        // Its bare name, such as cohlab, cannot clash with the generated ones, which start at
        // cohlab1.
        Line("label " + std::string(panel_.shortName) + "hlab " + Quoted(kSeparator));
        // The note continues the numbering of the gestures. Connect has eight of them, so its note
        // hyperlink is cohyp9, its two text rows are cohlab9 and cohlab10, and the closing
        // separator is cohlab11.
        if (panel_.note) {
            Hyperlink("Note : ", "#left", kNoteColour);
            Label(panel_.note->first, panel_.note->firstOffset, -20);
            if (panel_.note->second) Label(panel_.note->second, panel_.note->secondOffset, 0);
            Label(kSeparator);
        }
        const std::string button = std::string(panel_.shortName) + "hbutt";
        Line("button " + button + " \"Close\" height:20 width:60 align:#center");
        // The handler closes the dialog through the rollout's name, so this must be the same name
        // as in the rollout header and in createDialog.
        Line("on " + button + " pressed do destroyDialog " + panel_.rollout);
        // Closes the parenthesis opened after the rollout header. createDialog has to follow it,
        // since it needs the finished definition.
        out_ += ")\n";
        out_ += std::string("createDialog ") + panel_.rollout + " 320 " +
                std::to_string(panel_.height) + " bgcolor:(color 197 190 180)\n";
        return out_;
    }

  private:
    void Line(const std::string& text) { out_ += "\t" + text + "\n"; }

    void Hyperlink(const char* text, const char* align, const char* colour) {
        // Counted before the name is made, since HyperlinkName expects the one-based number of the
        // control being written.
        ++hyperlinks_;
        Line("hyperlink " + HyperlinkName() + " " + Quoted(text) + " enabled:false align:" + align +
             " color:" + colour);
    }

    void Label(const char* text, int x, int y) {
        ++labels_;
        Line("label " + LabelName() + " " + Quoted(text) + " offset:[" + std::to_string(x) + "," +
             std::to_string(y) + "]");
    }

    // A label without an offset (the second separator).
    void Label(const char* text) {
        ++labels_;
        Line("label " + LabelName() + " " + Quoted(text));
    }

    std::string HyperlinkName() const {
        // Explicit names are used up first. With an empty list this test fails from the first
        // hyperlink on and every name is generated: buhyp, buhyp2, buhyp3. The count must be at
        // least 1 here, or the index would wrap around.
        if (size_t(hyperlinks_) <= panel_.hyperlinkNames.size())
            return panel_.hyperlinkNames[size_t(hyperlinks_ - 1)];
        const std::string base = std::string(panel_.shortName) + "hyp";
        return hyperlinks_ == 1 ? base : base + std::to_string(hyperlinks_);
    }

    std::string LabelName() const {
        if (size_t(labels_) <= panel_.labelNames.size())
            return panel_.labelNames[size_t(labels_ - 1)];
        // Unlike hyperlinks, the first label carries its number too, as in buhlab1.
        return std::string(panel_.shortName) + "hlab" + std::to_string(labels_);
    }

    // Held by reference, so the panel must outlive the writer; entries of Panels() do.
    const PanelText& panel_;
    std::string out_;
    int hyperlinks_ = 0;
    int labels_ = 0;
};

Value ShowPanel(int index) {
    const std::string text = HelpPanelScript(index);
    ExecuteMAXScriptScript(text.c_str(), false);
    return Value::Ok();
}

// A primitive's function receives only the script arguments, so the panel index is fixed at
// compile time, which gives each panel a function of its own.
template <int I>
Value Panel(const Args&) {
    return ShowPanel(I);
}

// Each number must match the entry's position in Panels(): Panel<3> opens Border, the fourth
// entry. Nothing checks the pairing, so reordering the table without these lines would open the
// wrong panel.
Primitive helpBuild("TarvHelpBuild", Panel<0>);
Primitive helpConnect("TarvHelpConnect", Panel<1>);
Primitive helpVedovEdud("TarvHelpVedovEdud", Panel<2>);
Primitive helpBorder("TarvHelpBorder", Panel<3>);
Primitive helpMove("TarvHelpMove", Panel<4>);
Primitive helpOptimizer("TarvHelpOptimizer", Panel<5>);
Primitive helpRudiZiro("TarvHelpRudiZiro", Panel<6>);
Primitive helpReraDedo("TarvHelpReraDedo", Panel<7>);
Primitive helpZedeVadide("TarvHelpZedeVadide", Panel<8>);
Primitive helpRizeDiride("TarvHelpRizeDiride", Panel<9>);
Primitive helpPolyBranch("TarvHelpPolyBranch", Panel<10>);
Primitive helpSplines("TarvHelpSplines", Panel<11>);

}  // namespace

int HelpPanelCount() {
    return int(Panels().size());
}

std::string HelpPanelScript(int index) {
    // With twelve panels, 0 to 11 are valid, while -1 or 12 gives an empty string.
    if (index < 0 || index >= HelpPanelCount()) return {};
    // A fresh writer for each call starts the control numbering at 1 again, so the same index
    // gives the same text every time.
    return PanelWriter(Panels()[size_t(index)]).Build();
}

}  // namespace tarvex
