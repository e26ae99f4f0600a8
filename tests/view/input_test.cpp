// The input queue, the cursor, the command-mode stack and the delivery of mouse messages to
// the active command mode.
#include "host/view/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

using host::view::MouseAction;

// Drives the input queue and checks what comes out: messages in order, the cursor position, and
// the calls that reach the active command mode. Post queues a mouse event, Pump fetches and
// dispatches until the queue is empty, and a RecordingMode on the stack keeps each call as a
// Delivery. Posting alone delivers nothing, so tests can queue a whole gesture and compare the
// complete list afterwards. Modes are local objects pushed by address, so a test that pushes one
// also deletes it before it goes out of scope.
struct Delivery {
    int msg, point, flags;
    IPoint2 m;
    bool operator==(const Delivery&) const = default;
};

// Acts as its own mouse callback, so the mode handed to the stack and the object that records the
// calls are the same. Without a log, entering and leaving go unrecorded.
class RecordingMode : public CommandMode, public MouseCallBack {
  public:
    explicit RecordingMode(std::string name, std::vector<std::string>* log = nullptr)
        : name_(std::move(name)), log_(log) {}
    int Class() override { return 77; }
    int ID() override { return 1; }
    MouseCallBack* MouseProc(int* numPoints) override {
        *numPoints = 1;
        return this;
    }
    void EnterMode() override {
        if (log_) log_->push_back("enter " + name_);
    }
    void ExitMode() override {
        if (log_) log_->push_back("exit " + name_);
    }
    int proc(HWND, int msg, int point, int flags, IPoint2 m) override {
        delivered.push_back({msg, point, flags, m});
        return answer;
    }

    std::vector<Delivery> delivered;
    // Returned from proc for each message; a test sets it to 0 to refuse and so end a drag.
    int answer = 1;

  private:
    std::string name_;
    // Not owned; the vector has to outlive the mode, which may still log when it is taken off the
    // stack.
    std::vector<std::string>* log_;
};

class Input : public ViewFixture {
  protected:
    // Fetches and dispatches every queued message, as a modal loop does.
    static void Pump() {
        // GetMessage returns false once the queue is empty, which ends the loop where a real one
        // would wait.
        MSG msg;
        while (GetCOREInterface()->GetMessage(msg)) GetCOREInterface()->TranslateAndDispatch(msg);
    }
    static void Post(MouseAction a, int x, int y, host::view::KeyModifiers m = {}) {
        host::view::PostMouse(a, {x, y}, m);
    }
};

TEST_F(Input, OnlyTheActiveModeIsEntered) {
    std::vector<std::string> log;
    RecordingMode a("a", &log), b("b", &log);
    Interface* ip = GetCOREInterface();
    ip->PushCommandMode(&a);
    ip->PushCommandMode(&b);
    ip->DeleteMode(&b);
    // The old mode is left before the new one is entered, and deleting the top mode enters the one
    // below it again.
    EXPECT_EQ(log, (std::vector<std::string>{"enter a", "exit a", "enter b", "exit b", "enter a"}));
    // Removing a covered mode takes it out quietly; the active one stays.
    log.clear();
    ip->PushCommandMode(&b);
    ip->DeleteMode(&a);
    // Deleting a mode that is no longer on the stack changes nothing, so a repeated call is
    // harmless.
    ip->DeleteMode(&a);
    EXPECT_EQ(log, (std::vector<std::string>{"exit a", "enter b"}));
    EXPECT_EQ(host::view::ActiveCommandMode(), &b);
    ip->DeleteMode(&b);
    EXPECT_EQ(host::view::ActiveCommandMode(), nullptr);
}

TEST_F(Input, ButtonsAndMovesBecomeCommandModeMessages) {
    RecordingMode mode("m");
    GetCOREInterface()->PushCommandMode(&mode);
    Post(MouseAction::Move, 1, 2);
    // A press reports point 0 and starts a drag; until the release, moves arrive as MOUSE_MOVE
    // with point 1, and the release is point 1 as well. Flags come from the event itself, so each
    // of these carries its own modifier.
    Post(MouseAction::Down, 3, 4, {.shift = true});
    Post(MouseAction::Move, 5, 6, {.ctrl = true});
    Post(MouseAction::Up, 7, 8, {.alt = true});
    Post(MouseAction::Up, 7, 8);  // no drag any more: nothing
    Post(MouseAction::RightDown, 9, 9);
    Post(MouseAction::RightUp, 9, 9);
    Post(MouseAction::Down, 10, 10);
    // A right press during a drag aborts it and is not reported as a property click, so the move
    // after it is a free move again.
    Post(MouseAction::RightDown, 11, 11, {.shift = true, .ctrl = true, .alt = true});
    Post(MouseAction::Move, 12, 12);
    host::view::PostKey(true, 'Z');
    Pump();
    // Eleven events are posted and eight delivered: the second release, the right release and the
    // key produce nothing for the mode.
    EXPECT_EQ(mode.delivered, (std::vector<Delivery>{
                                  {MOUSE_FREEMOVE, 0, 0, {1, 2}},
                                  {MOUSE_POINT, 0, MOUSE_SHIFT, {3, 4}},
                                  {MOUSE_MOVE, 1, MOUSE_CTRL, {5, 6}},
                                  {MOUSE_POINT, 1, MOUSE_ALT, {7, 8}},
                                  {MOUSE_PROPCLICK, 0, 0, {9, 9}},
                                  {MOUSE_POINT, 0, 0, {10, 10}},
                                  {MOUSE_ABORT, 0, MOUSE_SHIFT | MOUSE_CTRL | MOUSE_ALT, {11, 11}},
                                  {MOUSE_FREEMOVE, 0, 0, {12, 12}}}));
    GetCOREInterface()->DeleteMode(&mode);
}

TEST_F(Input, CallbackRefusingEndsTheDrag) {
    RecordingMode mode("m");
    GetCOREInterface()->PushCommandMode(&mode);
    Post(MouseAction::Down, 1, 1);
    Post(MouseAction::Move, 2, 2);
    Post(MouseAction::Move, 3, 3);
    Post(MouseAction::Up, 4, 4);
    MSG msg;
    // The press alone is handled while answer is still 1, so a drag is under way when the refusals
    // begin.
    GetCOREInterface()->GetMessage(msg);
    GetCOREInterface()->TranslateAndDispatch(msg);
    mode.answer = 0;
    Pump();
    // The press, the refused move and one free move make three.
    ASSERT_EQ(mode.delivered.size(), 3u);
    EXPECT_EQ(mode.delivered[1].msg, MOUSE_MOVE);
    EXPECT_EQ(mode.delivered[2].msg, MOUSE_FREEMOVE);  // the drag ended; the release is dropped
    GetCOREInterface()->DeleteMode(&mode);
}

TEST_F(Input, CursorFollowsTheMessageBeingHandled) {
    Interface* ip = GetCOREInterface();
    // Both moves are queued before either is fetched, so reading (30, 40) first shows that the
    // cursor follows the fetched message and not the latest post.
    Post(MouseAction::Move, 30, 40);
    Post(MouseAction::Move, 50, 60);
    HWND window = Active().GetHWnd();
    MSG msg;
    ASSERT_TRUE(ip->GetMessage(msg));
    EXPECT_EQ(msg.hwnd, window);
    const IPoint2 screen = ip->GetCursorPos();
    EXPECT_NE(screen, IPoint2(30, 40));  // screen and client positions differ
    EXPECT_EQ(ip->ScreenToClient(window, screen), IPoint2(30, 40));
    // The script sees client coordinates, while GetCursorPos gives screen coordinates that need
    // converting.
    EXPECT_EQ(Run("mouse.pos").AsPoint2(), Point2(30.0f, 40.0f));
    ASSERT_TRUE(ip->GetMessage(msg));
    EXPECT_EQ(Run("mouse.pos").AsPoint2(), Point2(50.0f, 60.0f));
    EXPECT_FALSE(ip->GetMessage(msg));  // an empty queue: quitting

    Run("host.setCursor [7, 9]");
    EXPECT_EQ(ip->ScreenToClient(window, ip->GetCursorPos()), IPoint2(7, 9));
    // The other viewports sit elsewhere on the screen.
    HWND first = host::view::Views().At(0).GetHWnd();
    EXPECT_NE(ip->ScreenToClient(first, ip->GetCursorPos()), IPoint2(7, 9));
}

TEST_F(Input, ViewportsOfWindows) {
    Interface* ip = GetCOREInterface();
    ViewExp* vp = ip->GetViewExp(Active().GetHWnd());
    EXPECT_EQ(vp, &Active());
    ip->ReleaseViewExp(vp);
    EXPECT_EQ(ip->GetViewExp(nullptr), nullptr);
    // The null lookup above must not count as a view handed out, or this balance of gets and
    // releases would be off.
    EXPECT_EQ(host::view::Views().outstanding, 0);
    // Messages for other windows are not delivered.
    RecordingMode mode("m");
    ip->PushCommandMode(&mode);
    MSG msg;
    msg.message = WM_LBUTTONDOWN;
    ip->TranslateAndDispatch(msg);
    EXPECT_TRUE(mode.delivered.empty());
    ip->DeleteMode(&mode);
}

TEST_F(Input, ScriptsFillTheQueue) {
    Run(R"(host.postMouse #down [3, 4] shift:true alt:true
           host.postMouse #rightUp [3, 4]
           host.postKey #up 27)");
    EXPECT_EQ(Run("host.queued()").AsInteger(), 3);
    MSG msg;
    Interface* ip = GetCOREInterface();
    ip->GetMessage(msg);
    EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
    EXPECT_EQ(host::view::UnpackClientPos(msg.lParam), IPoint2(3, 4));
    // Masking keeps the modifier bits alone, so other bits in wParam cannot affect the comparison.
    // Control was not given and must be absent.
    EXPECT_EQ(msg.wParam & (host::view::MK_SHIFT | host::view::MK_CONTROL | host::view::MK_ALT),
              host::view::MK_SHIFT | host::view::MK_ALT);
    ip->GetMessage(msg);
    EXPECT_EQ(msg.message, WM_RBUTTONUP);
    ip->GetMessage(msg);
    EXPECT_EQ(msg.message, WM_KEYUP);
    EXPECT_EQ(msg.wParam, 27u);
    // In turn: an unknown action, a missing position, a position that is not a point, a key code
    // out of range, an unknown key direction and a modifier that is not a boolean.
    for (const char* bad : {"host.postMouse #wiggle [1, 1]", "host.postMouse #down",
                            "host.postMouse #down 5", "host.postKey #down 70000",
                            "host.postKey #sideways 27", "host.postMouse #down [1, 1] shift:3.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(engine_.Run(bad), ScriptError);
    }
    // The three valid messages were fetched above, so a count of 0 shows that the rejected calls
    // queued nothing before they threw.
    EXPECT_EQ(host::view::QueuedMessageCount(), 0);
}

TEST_F(Input, NegativeClientPositionsSurviveTheMessage) {
    // Positions left of or above the window are negative. Both are packed into one lParam, and
    // reading a 16-bit half back without its sign would turn -5 into 65531.
    Post(MouseAction::Move, -5, -300);
    MSG msg;
    GetCOREInterface()->GetMessage(msg);
    EXPECT_EQ(host::view::UnpackClientPos(msg.lParam), IPoint2(-5, -300));
}

}  // namespace
}  // namespace tarvex::testing
