// The mouse-tracking mode: events and modifier flags reaching the script callback, the ways
// tracking ends, the keyboard shortcuts and the cursors.
#include "drawing/tracking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/view/input.h"
#include "platform/primitive.h"
#include "platform/script_error.h"
#include "support/mesh_fixtures.h"
#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

// A command mode that a callback can push to take over from the tracking mode.
class OtherMode : public CommandMode {
  public:
    // The value host.commandMode() reports while this mode is on top;
    // AnotherModeTakingOverEndsTracking looks for it to see that the pushed mode is still current
    // after tracking returns.
    int Class() override { return 1234; }
    int ID() override { return 1; }
    MouseCallBack* MouseProc(int* n) override {
        *n = 1;
        return nullptr;
    }
};
OtherMode otherMode;

// Only pushes the mode. The test that calls it has to take the mode off again with DeleteMode,
// because otherMode is a static object that outlives the test.
Value PushOtherMode(const Args&) {
    GetCOREInterface()->PushCommandMode(&otherMode);
    return Value::Ok();
}
// Registered under a script name, so a script callback can switch modes in the middle of an event,
// as taker does.
Primitive pushOtherMode("testPushOtherMode", PushOtherMode);

// The callback records every call as "event shift ctrl alt" in the global `events`, with
// what the host showed at that moment, and returns the global `answer`.
constexpr const char* kRecorder = R"(
global events = #()
global answer = #continue
global seen = #()
fn recorder ev s c a = (
    append events ((ev as string) + " " + (s as string) + " " + (c as string) + " " + (a as string))
    append seen #(host.prompt(), host.commandMode(), host.cursor())
    answer
)
)";

// The tests queue their mouse and key messages first and then run KxStartTrack, which works
// through the queue before it returns. A queue therefore needs something that ends tracking,
// usually an Escape press and release; what is left in it afterwards shows where tracking stopped.
class Tracking : public ViewFixture {
  protected:
    Tracking() {
        // Running the script for every test resets events, seen and answer, so no test sees what
        // an earlier one recorded.
        Run(kRecorder);
        // The keyboard shortcuts reach the host as named commands; the hook collects the names in
        // order, so a test can compare the whole sequence.
        engine_.Hooks().maxCommand = [this](std::string_view command) {
            maxCommands.emplace_back(command);
            return true;
        };
    }

    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (const Value& v : engine_.GetGlobal("events").AsArray()) out.push_back(v.AsString());
        return out;
    }
    // Both indices count from 0. The items are 0 for the prompt, 1 for the command mode and 2 for
    // the cursor, in the order in which recorder appends them.
    Value Seen(int call, int item) {
        return engine_.GetGlobal("seen").AsArray()[size_t(call)].AsArray()[size_t(item)];
    }
    // Posts a key press and release.
    static void Key(int code) {
        host::view::PostKey(true, code);
        host::view::PostKey(false, code);
    }
    static void Mouse(host::view::MouseAction a, int x, int y, host::view::KeyModifiers m = {}) {
        host::view::PostMouse(a, {x, y}, m);
    }

    std::vector<std::string> maxCommands;
};

using host::view::MouseAction;
// Windows virtual key codes. Escape is 0x1B, the same key as the 27 that
// DragReachesTheCallbackWithItsFlags posts from script.
constexpr int kEscape = 0x1B, kControl = 0x11, kZ = 0x5A, kA = 0x41, kF3 = 0x72, kF4 = 0x73;

// The same move message is reported as freeMove before the button goes down and as mouseMove while
// it is held; press and release both arrive as mousePoint. The flags belong to each message, so
// the shift of the press is gone in the move that follows it.
TEST_F(Tracking, DragReachesTheCallbackWithItsFlags) {
    Run(R"(
        host.postMouse #move [5, 5]
        host.postMouse #down [10, 10] shift:true
        host.postMouse #move [12, 10] alt:true
        host.postMouse #move [14, 11] shift:true ctrl:true alt:true
        host.postMouse #up [14, 12] ctrl:true
        host.postKey #down 27
        host.postKey #up 27
    )");
    const Value result = Run("KxStartTrack recorder");
    EXPECT_TRUE(result.IsOk());
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"freeMove false false false", "mousePoint true false false",
                                        "mouseMove false false true", "mouseMove true true true",
                                        "mousePoint false true false"}));
    // While tracking: the prompt, the mode and, after a free move, the crosshair.
    EXPECT_EQ(Seen(0, 0).AsString(), "Quillo");
    EXPECT_EQ(Seen(0, 1).AsInteger(), 9247);
    EXPECT_EQ(Seen(0, 2).AsInteger(), 1);
    // Afterwards: no prompt, no mode, the arrow; every viewport handed out was released.
    EXPECT_TRUE(Run("host.prompt()").IsUndefined());
    EXPECT_TRUE(Run("host.commandMode()").IsUndefined());
    EXPECT_EQ(Run("host.cursor()").AsInteger(), 0);
    EXPECT_EQ(host::view::Views().outstanding, 0);
    // The end flag still reads 1 after the run has returned.
    EXPECT_EQ(TrackEndFlag(), 1);
}

TEST_F(Tracking, EscapeReleaseEnds) {
    // Three messages are queued here: Escape down, Escape up and a move. One is left at the end,
    // so tracking took both halves of the key and nothing more.
    Key(kEscape);
    Mouse(MouseAction::Move, 1, 1);
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(host::view::QueuedMessageCount(), 1);  // the move after Escape is left alone
}

TEST_F(Tracking, ExhaustedQueueEndsWithTheInterruptError) {
    // No Escape follows, so after this one move the queue is empty while tracking is still
    // running.
    Mouse(MouseAction::Move, 3, 3);
    try {
        engine_.Run("KxStartTrack recorder");
        ADD_FAILURE() << "tracking returned although the queue ran dry";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.Kind(), ScriptErrorKind::Interrupt);
    }
    // The move was delivered before the error was raised, and the checks below show that the
    // prompt and the mode are taken down on the error path too.
    EXPECT_EQ(Events(), (std::vector<std::string>{"freeMove false false false"}));
    EXPECT_TRUE(Run("host.prompt()").IsUndefined());
    EXPECT_TRUE(Run("host.commandMode()").IsUndefined());
    // The next script runs normally.
    EXPECT_EQ(Run("1 + 1").AsInteger(), 2);
}

TEST_F(Tracking, AnswerOtherThanContinueEndsAfterTheFirstEvent) {
    // recorder returns this global, so its first call already gives something other than
    // #continue. Of the three messages queued below, the press is used and two remain.
    Run("answer = ok");
    Mouse(MouseAction::Down, 1, 1);
    Mouse(MouseAction::Move, 2, 2);
    Mouse(MouseAction::Up, 3, 3);
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
    EXPECT_EQ(Events(), (std::vector<std::string>{"mousePoint false false false"}));
    EXPECT_EQ(host::view::QueuedMessageCount(), 2);
}

TEST_F(Tracking, RightButtonIsAnAbortAndItsReleaseIsDropped) {
    Mouse(MouseAction::RightDown, 1, 1);  // no drag: a property click
    Mouse(MouseAction::RightUp, 1, 1);
    Mouse(MouseAction::Down, 2, 2);
    Mouse(MouseAction::RightDown, 2, 2, {.shift = true});  // during a drag: an abort
    Mouse(MouseAction::RightUp, 2, 2);
    Mouse(MouseAction::Move, 3, 3);  // the drag was aborted: a free move
    Key(kEscape);
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
    // Six mouse messages give four events, because neither right release is reported. The second
    // abort carries the shift flag of its own press.
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "mouseAbort false false false", "mousePoint false false false",
                            "mouseAbort true false false", "freeMove false false false"}));
}

TEST_F(Tracking, ControlZUndoesOncePerKeyDownAndControlAIsRedo) {
    host::view::PostKey(true, kZ);  // without Control: dropped
    host::view::PostKey(true, kControl);
    host::view::PostKey(true, kZ);
    host::view::PostKey(true, kZ);  // key repeat
    host::view::PostKey(false, kZ);
    host::view::PostKey(true, kA);
    host::view::PostKey(false, kControl);
    host::view::PostKey(true, kZ);  // Control released: dropped
    Key(kEscape);
    // Taken just before the run, since the counter may already hold redraws from the setup; only
    // the difference is compared.
    const int redraws = host::view::Views().redraws;
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
    EXPECT_EQ(maxCommands, (std::vector<std::string>{"Undo", "Undo", "Redo"}));
    EXPECT_EQ(host::view::Views().redraws - redraws, 3);  // redrawviews() after each
    EXPECT_TRUE(Events().empty());
}

TEST_F(Tracking, ControlHeldAtTheEndOfARunStaysHeldForTheNext) {
    host::view::PostKey(true, kControl);
    Key(kEscape);
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
    // The first run ended without seeing Control released, so the state is kept. In the second run
    // the first Z therefore undoes without a new Control press, and the Z after the release does
    // nothing, which leaves one Undo.
    EXPECT_EQ(TrackCtrlDown(), 1);
    host::view::PostKey(true, kZ);
    host::view::PostKey(false, kControl);
    host::view::PostKey(true, kZ);
    Key(kEscape);
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
    EXPECT_EQ(maxCommands, (std::vector<std::string>{"Undo"}));
    EXPECT_EQ(TrackCtrlDown(), 0);
}

TEST_F(Tracking, FunctionKeysToggleTheDisplay) {
    // A reference, so the checks at the end read the options as tracking left them; the next line
    // copies the starting values for comparison.
    auto& options = host::view::Views().options;
    const bool edged = options.edgedFaces, shaded = options.shaded;
    host::view::PostKey(true, kF4);
    // Each press toggles, even without a release in between. Three F3 presses flip shaded an odd
    // number of times, so it ends opposite to its start, as edgedFaces does after one F4.
    host::view::PostKey(true, kF3);
    host::view::PostKey(true, kF3);
    host::view::PostKey(true, kF3);
    Key(kEscape);
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
    EXPECT_EQ(options.edgedFaces, !edged);
    EXPECT_EQ(options.shaded, !shaded);
}

TEST_F(Tracking, EndTrackFromTheCallbackEndsAfterThatEvent) {
    // The callback still answers #continue, so only the KxEndTrack call can be what ends the run
    // before the release is reported.
    Run("fn ender ev s c a = (append events (ev as string); KxEndTrack(); #continue)");
    Mouse(MouseAction::Down, 1, 1);
    Mouse(MouseAction::Up, 1, 1);
    EXPECT_TRUE(Run("KxStartTrack ender").IsOk());
    EXPECT_EQ(Events(), (std::vector<std::string>{"mousePoint"}));
    // Calling it with no tracking running is allowed and returns ok.
    EXPECT_TRUE(Run("KxEndTrack()").IsOk());
}

TEST_F(Tracking, FailingCallbackEndsSilently) {
    // The event is appended before the failing expression, so one entry proves that the callback
    // was entered. The value 42 cannot be called at all and leaves events empty.
    Run("fn broken ev s c a = (append events (ev as string); undefined.nothing + 1)");
    for (const char* callback : {"broken", "42"}) {
        SCOPED_TRACE(callback);
        Run("events = #()");
        listener_.clear();
        Mouse(MouseAction::Move, 1, 1);
        Mouse(MouseAction::Move, 2, 2);
        Key(kEscape);
        EXPECT_TRUE(Run(std::string("KxStartTrack ") + callback).IsOk());
        EXPECT_EQ(Events().size(), std::string(callback) == "broken" ? 1u : 0u);
        EXPECT_EQ(listener_, "");
        // Four messages were queued: two moves, Escape down and Escape up. One was taken.
        EXPECT_EQ(host::view::QueuedMessageCount(), 3);  // it stopped after the first move
        // The queue outlives the loop pass; without this the next callback would start on the
        // leftover messages and the count above would be wrong.
        host::view::ClearMessageQueue();
    }
}

TEST_F(Tracking, AnotherModeTakingOverEndsTracking) {
    // Again the answer is #continue, so the end of tracking comes from the change of mode alone.
    Run("fn taker ev s c a = (append events (ev as string); testPushOtherMode(); #continue)");
    Mouse(MouseAction::Down, 1, 1);
    Mouse(MouseAction::Up, 1, 1);
    EXPECT_TRUE(Run("KxStartTrack taker").IsOk());
    EXPECT_EQ(Events(), (std::vector<std::string>{"mousePoint"}));
    // Tracking must remove its own mode without popping the one pushed above it.
    EXPECT_EQ(Run("host.commandMode()").AsInteger(), 1234);
    EXPECT_TRUE(Run("host.prompt()").IsUndefined());  // the prompt was popped exactly once
    GetCOREInterface()->DeleteMode(&otherMode);
}

// Nesting is unsupported: KxStartTrack inside a callback is a script error, and the outer run
// keeps its callback, its result and the events still queued for it.
TEST_F(Tracking, TrackingStartedInsideTheCallbackIsAScriptErrorAndTheOuterRunGoesOn) {
    // The inner error is caught in the script, so nester itself succeeds and returns #continue.
    // Each of the two outer events therefore adds two entries: its own name and then the error
    // text.
    Run(R"(fn nester ev s c a = (
        append events ("outer " + (ev as string))
        try (KxStartTrack recorder) catch (append events (getCurrentException()))
        #continue))");
    Mouse(MouseAction::Down, 1, 1);
    Mouse(MouseAction::Move, 2, 2);
    Key(kEscape);
    Mouse(MouseAction::Move, 3, 3);
    EXPECT_TRUE(Run("KxStartTrack nester").IsOk());
    const std::string nested =
        "KxStartTrack: tracking is already running; it cannot be started from its own callback";
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"outer mousePoint", nested, "outer mouseMove", nested}));
    EXPECT_EQ(host::view::QueuedMessageCount(), 1);  // the move after Escape is left alone
    EXPECT_TRUE(Run("host.commandMode()").IsUndefined());
    EXPECT_TRUE(Run("host.prompt()").IsUndefined());
    // Tracking can start again afterwards.
    host::view::ClearMessageQueue();
    Key(kEscape);
    EXPECT_TRUE(Run("KxStartTrack recorder").IsOk());
}

TEST_F(Tracking, ChangesMadeByTheCallbackAreRedrawnAfterEachEvent) {
    MakePolyNode(fixtures::MakeBox(), "Crate");
    Run("fn mover ev s c a = ($Crate.pos = $Crate.pos + [1, 0, 0]; #continue)");
    Mouse(MouseAction::Move, 1, 1);
    Mouse(MouseAction::Move, 2, 2);
    Key(kEscape);
    // Creating the node may have left a redraw pending. Flushing it before the count is taken
    // keeps it out of the difference, which must be 2 for the two moves.
    Run("redrawViews()");
    const int before = host::view::Views().redraws;
    EXPECT_TRUE(Run("KxStartTrack mover").IsOk());
    EXPECT_EQ(host::view::Views().redraws - before, 2);
    EXPECT_FALSE(NeedsRedraw());
}

TEST_F(Tracking, SecondArgumentHidesThePointer) {
    for (const char* call :
         {"KxStartTrack recorder", "KxStartTrack recorder 0", "KxStartTrack recorder undefined"}) {
        SCOPED_TRACE(call);
        Run("seen = #()");
        Mouse(MouseAction::Move, 1, 1);
        Key(kEscape);
        EXPECT_TRUE(Run(call).IsOk());
        // What counts is that a second argument is present, not its value: 0 and undefined both
        // select cursor 2, and only the call without one gets the crosshair, cursor 1.
        const int expected = std::string(call) == "KxStartTrack recorder" ? 1 : 2;
        EXPECT_EQ(Seen(0, 2).AsInteger(), expected);
        EXPECT_EQ(TrackCursorChoice(), expected);
    }
}

TEST_F(Tracking, MissingCallbackIsAnArgumentError) {
    // The call fails before the tracking mode is pushed, so there is nothing to take down
    // afterwards.
    EXPECT_THROW(engine_.Run("KxStartTrack()"), ScriptError);
    EXPECT_TRUE(Run("host.commandMode()").IsUndefined());
}

TEST(TrackingCursors, CrosshairAndTransparentShapes) {
    const CursorResource* cross = LoadModuleCursor(1);
    const CursorResource* clear = LoadModuleCursor(2);
    ASSERT_TRUE(cross && clear);
    EXPECT_EQ(LoadModuleCursor(3), nullptr);
    // Bit 31 of a row is its leftmost pixel, so x = 16 reads bit 15. The masks combine as in
    // Windows cursors: an AND bit of 1 keeps the screen, inverted if the XOR bit is 1 as well; an
    // AND bit of 0 draws white for XOR 1 and black for XOR 0.
    auto pixel = [](const CursorResource& c, int x, int y) {
        const bool andBit = (c.andMask[y] >> (31 - x)) & 1u,
                   xorBit = (c.xorMask[y] >> (31 - x)) & 1u;
        return andBit ? (xorBit ? 'i' : '.') : (xorBit ? 'w' : 'b');  // '.': screen shows through
    };
    EXPECT_EQ(cross->groupId, 1);
    EXPECT_EQ(cross->width, 32);
    EXPECT_EQ(cross->hotX, 16);
    EXPECT_EQ(cross->hotY, 16);
    // The hot spot row: an open square of 5 pixels, black arms of 9 pixels, white ends.
    std::string row;
    for (int x = 0; x < 32; ++x) row += pixel(*cross, x, 16);
    // Counted from x = 0, the black arms cover 4 to 12 and 20 to 28 and the open middle covers 14
    // to 18, which puts the hot spot at 16 in its centre.
    EXPECT_EQ(row, "...wbbbbbbbbbw.....wbbbbbbbbbw..");
    std::string column;
    for (int y = 0; y < 32; ++y) column += pixel(*cross, 16, y);
    // The vertical arms match the horizontal ones pixel for pixel, so the same string serves for
    // both.
    EXPECT_EQ(column, row);
    // Outlined on both sides, and nothing far from the arms.
    EXPECT_EQ(pixel(*cross, 8, 15), 'w');
    EXPECT_EQ(pixel(*cross, 8, 17), 'w');
    EXPECT_EQ(pixel(*cross, 15, 15), '.');
    EXPECT_EQ(pixel(*cross, 2, 2), '.');
    // With every pixel see-through, this shape hides the pointer while a cursor is still set.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(pixel(*clear, x, y), '.');
}

}  // namespace
}  // namespace tarvex::testing
