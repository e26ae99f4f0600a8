// The viewport, window, cursor, message and command-mode services behind the core interface.
#include "host/view/view_services.h"

#include <algorithm>
#include <deque>

#include "host/image/bitmaps.h"
#include "host/view/input.h"
#include "host/view/viewport.h"

namespace tarvex::host::view {

namespace {

// One instance serves the whole program: the Post functions fill the queue and GetMessage drains
// it, while the last entry of modes is the active mode. The mode pointers are not owned, so a mode
// has to leave the stack before it is destroyed.
struct InputState {
    std::deque<MSG> queue;
    IPoint2 cursorScreen = ViewLayout::kScreenOrigin;
    std::vector<CommandMode*> modes;
    int shownCursor = 0;
    CursorResource cursorImage;
    bool dragging = false;
    std::function<bool()> source;
};

InputState& State() {
    static InputState state;
    return state;
}

bool IsMouseMessage(int message) {
    return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
           message == WM_RBUTTONDOWN || message == WM_RBUTTONUP;
}

int MouseFlags(std::uintptr_t wParam) {
    return ((wParam & MK_SHIFT) ? MOUSE_SHIFT : 0) | ((wParam & MK_CONTROL) ? MOUSE_CTRL : 0) |
           ((wParam & MK_ALT) ? MOUSE_ALT : 0);
}

}  // namespace

// ---- Messages -------------------------------------------------------------------------

std::intptr_t PackClientPos(IPoint2 client) {
    // Each coordinate is cut to 16 bits, x in the low half and y in the high half. Going through
    // uint16 first stops the sign bits of a negative x from spilling into y: (-1, 2) packs to
    // 0x0002ffff.
    return std::intptr_t((std::uint32_t(std::uint16_t(client.x))) |
                         (std::uint32_t(std::uint16_t(client.y)) << 16));
}

IPoint2 UnpackClientPos(std::intptr_t lParam) {
    const auto bits = std::uint32_t(lParam);
    // The int16 casts bring the sign back: 0x0002ffff gives x = -1 and y = 2.
    return {int(std::int16_t(bits & 0xffff)), int(std::int16_t(bits >> 16))};
}

void PostMouse(MouseAction action, IPoint2 client, KeyModifiers mods) {
    Viewport& vp = Views().Active();
    MSG msg;
    msg.hwnd = vp.GetHWnd();
    switch (action) {
        case MouseAction::Down:
            msg.message = WM_LBUTTONDOWN;
            break;
        case MouseAction::Move:
            msg.message = WM_MOUSEMOVE;
            break;
        case MouseAction::Up:
            msg.message = WM_LBUTTONUP;
            break;
        case MouseAction::RightDown:
            msg.message = WM_RBUTTONDOWN;
            break;
        case MouseAction::RightUp:
            msg.message = WM_RBUTTONUP;
            break;
    }
    msg.wParam =
        (mods.shift ? MK_SHIFT : 0) | (mods.ctrl ? MK_CONTROL : 0) | (mods.alt ? MK_ALT : 0);
    // Only the press itself carries a button flag. Moves posted during a drag hold just the
    // modifiers, so TranslateAndDispatch relies on its own dragging state and not on wParam.
    if (action == MouseAction::Down) msg.wParam |= MK_LBUTTON;
    if (action == MouseAction::RightDown) msg.wParam |= MK_RBUTTON;
    msg.lParam = PackClientPos(client);
    msg.pt = client + vp.ScreenOrigin();
    State().queue.push_back(msg);
}

void PostKey(bool down, int keyCode) {
    MSG msg;
    msg.hwnd = Views().Active().GetHWnd();
    msg.message = down ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = std::uintptr_t(keyCode);
    // This is the position of the last mouse message taken from the queue, or one set directly;
    // mouse messages still waiting do not count yet.
    msg.pt = State().cursorScreen;
    State().queue.push_back(msg);
}

void PostRawMessage(const MSG& msg) {
    State().queue.push_back(msg);
}
int QueuedMessageCount() {
    return int(State().queue.size());
}
void ClearMessageQueue() {
    State().queue.clear();
}

void SetInputSource(std::function<bool()> waitForInput) {
    State().source = std::move(waitForInput);
}

bool GetMessage(MSG& msg) {
    InputState& state = State();
    // The source is expected to post something before it returns true. If the queue is still empty
    // afterwards, it is simply asked again.
    while (state.queue.empty()) {
        // Nothing interactive attached, or the source has ended: quitting.
        if (!state.source || !state.source()) return false;
    }
    msg = state.queue.front();
    state.queue.pop_front();
    // The cursor moves when a message is taken out, not when it is posted, so a callback that asks
    // for the cursor sees the position of the message being handled and not that of a later one.
    if (IsMouseMessage(msg.message)) state.cursorScreen = msg.pt;
    return true;
}

void TranslateAndDispatch(const MSG& msg) {
    // Key messages and messages for windows outside the layout end here without reaching a command
    // mode.
    if (!IsMouseMessage(msg.message) || !Views().FromWindow(msg.hwnd)) return;
    InputState& state = State();
    CommandMode* mode = ActiveCommandMode();
    if (!mode) return;
    int numPoints = 1;
    MouseCallBack* callback = mode->MouseProc(&numPoints);
    if (!callback) return;
    const IPoint2 m = UnpackClientPos(msg.lParam);
    const int flags = MouseFlags(msg.wParam);
    auto deliver = [&](int mouseMsg, int point) {
        return callback->proc(msg.hwnd, mouseMsg, point, flags, m);
    };
    // A drag is a press (point 0), moves (point 1) and a release (point 1). Moves outside a drag
    // go out as free moves with point 0.
    switch (msg.message) {
        case WM_LBUTTONDOWN:
            if (state.dragging) break;  // a second press without a release
            // Set before the call so that DragInProgress is already true inside the callback.
            // Afterwards the flag is only ever cleared, so if the callback pushes a mode, which
            // ends the drag, that result stands.
            state.dragging = true;
            if (!deliver(MOUSE_POINT, 0)) state.dragging = false;
            break;
        case WM_MOUSEMOVE:
            if (state.dragging) {
                if (!deliver(MOUSE_MOVE, 1)) state.dragging = false;
            } else {
                deliver(MOUSE_FREEMOVE, 0);
            }
            break;
        case WM_LBUTTONUP:
            if (!state.dragging) break;
            // Cleared first, so the callback sees the drag as over while it handles the last
            // point.
            state.dragging = false;
            deliver(MOUSE_POINT, 1);
            break;
        case WM_RBUTTONDOWN:
            if (state.dragging) {
                // The left button may still be down; its later release is ignored because dragging
                // is already false.
                state.dragging = false;
                deliver(MOUSE_ABORT, 0);
            } else {
                deliver(MOUSE_PROPCLICK, 0);
            }
            break;
        default:
            break;  // the right button's release
    }
}

int PointEventGuard() {
    return 0;
}

// ---- Cursor ---------------------------------------------------------------------------

IPoint2 GetCursorPos() {
    return State().cursorScreen;
}

IPoint2 ScreenToClient(HWND hwnd, IPoint2 screen) {
    Viewport* vp = Views().FromWindow(hwnd);
    return vp ? screen - vp->ScreenOrigin() : screen;
}

IPoint2 CursorClientPos() {
    return State().cursorScreen - Views().Active().ScreenOrigin();
}

void SetCursorClientPos(IPoint2 client) {
    State().cursorScreen = client + Views().Active().ScreenOrigin();
}

void SetCursor(int libraryCursorId) {
    // Zero stands for the plain arrow, which is also what makes ShownCursorImage return null.
    State().shownCursor = libraryCursorId == IDC_ARROW ? 0 : libraryCursorId;
}

void SetCursorImage(const CursorResource& cursor) {
    State().cursorImage = cursor;
    State().shownCursor = cursor.groupId;
}

int ShownCursor() {
    return State().shownCursor;
}

const CursorResource* ShownCursorImage() {
    const InputState& state = State();
    // SetCursor leaves the stored image in place, so the image counts only while its group id is
    // the one shown.
    return state.shownCursor != 0 && state.cursorImage.groupId == state.shownCursor
               ? &state.cursorImage
               : nullptr;
}

// ---- Command modes --------------------------------------------------------------------

// Only the active mode is entered: pushing a mode exits the one below it, removing the active
// mode exits it and enters the one that becomes active again, and removing a mode further
// down takes it out quietly (it was exited when it was covered).
void PushCommandMode(CommandMode* mode) {
    if (!mode) return;
    auto& modes = State().modes;
    if (!modes.empty() && modes.back() == mode) return;  // already active
    // Erasing first keeps a mode in the stack at most once: pushing A onto A, B, C gives B, C, A
    // and exits C. The stack is complete before ExitMode and EnterMode run, so both see the new
    // order.
    std::erase(modes, mode);
    CommandMode* covered = modes.empty() ? nullptr : modes.back();
    modes.push_back(mode);
    State().dragging = false;
    if (covered) covered->ExitMode();
    mode->EnterMode();
}

void DeleteMode(CommandMode* mode) {
    auto& modes = State().modes;
    auto it = std::find(modes.begin(), modes.end(), mode);
    if (it == modes.end()) return;
    // Has to be worked out before the erase, which invalidates the iterator.
    const bool wasActive = std::next(it) == modes.end();
    modes.erase(it);
    if (!wasActive) return;
    State().dragging = false;
    mode->ExitMode();
    // The top is looked up after ExitMode, so changes that call makes to the stack are respected.
    if (!State().modes.empty()) State().modes.back()->EnterMode();
}

std::vector<CommandMode*> CommandModes() {
    return State().modes;
}

CommandMode* ActiveCommandMode() {
    const auto& modes = State().modes;
    return modes.empty() ? nullptr : modes.back();
}

bool DragInProgress() {
    return State().dragging;
}

// ---- Viewports ------------------------------------------------------------------------

ViewExp* GetActiveViewExp() {
    ++Views().outstanding;
    return &Views().Active();
}

void ReleaseViewExp(ViewExp* vpt) {
    // The count tracks views handed out and stops at zero. The viewport itself belongs to the
    // layout and is not freed here.
    if (vpt && Views().outstanding > 0) --Views().outstanding;
}

ViewExp* GetViewExp(HWND hwnd) {
    Viewport* vp = Views().FromWindow(hwnd);
    if (vp) ++Views().outstanding;
    return vp;
}

void RedrawViews(TimeValue, DWORD) {
    Views().RedrawAll();
}

void ResetViewServices() {
    // Modes are dropped without ExitMode, and the input source goes too. Views().Reset() then
    // builds new viewports, so view pointers obtained earlier must not be used afterwards.
    State() = InputState{};
    ClearKeyBindings();
    Views().Reset();
    image::ClearDisplayedBitmaps();
}

}  // namespace tarvex::host::view
