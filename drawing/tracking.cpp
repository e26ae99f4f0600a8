// The mouse-tracking mode: KxStartTrack and KxEndTrack, the tracking command mode and its
// mouse callback, and the modal message loop with its keyboard shortcuts.
#include "drawing/tracking.h"

#include <vector>

#include "frame/module_state.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"
#include "platform/script_value.h"

namespace tarvex {
namespace {

// The tracking mode's flags, kept between calls as module-level state (emptied at load and
// unload, and between tests by ResetAllModuleState).
struct TrackState {
    int trackEnd = 0;       // 1: the loop must end
    int trackCursor = 1;    // the module cursor shown on free moves
    int ctrlDown = 0;       // Control held, as seen by the loop; never reset when a loop starts
    bool tracking = false;  // a loop is running
};
ModuleState<TrackState> g_track;

// The class and identifier the tracking command mode reports to the host (0x241f and
// 0x16421): fixed, so that scripts and the host can tell this mode from others on the stack.
constexpr int kModeClass = 9247;
constexpr int kModeId = 91169;
constexpr const char* kPrompt = "Quillo";

// Virtual-key codes of the host's keyboard messages (the message's wParam).
constexpr std::uintptr_t VK_CONTROL = 0x11;
constexpr std::uintptr_t VK_ESCAPE = 0x1B;
constexpr std::uintptr_t VK_F3 = 0x72;
constexpr std::uintptr_t VK_F4 = 0x73;
constexpr std::uintptr_t VK_A = 0x41;
constexpr std::uintptr_t VK_Z = 0x5A;

class TrackMouseCallBack : public MouseCallBack {
  public:
    ~TrackMouseCallBack() override = default;
    int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;
    void pan(IPoint2) override {}
    int override(int mode) override { return mode; }
    bool SupportTransformGizmo() override { return false; }
    void DeactivateTransformGizmo() override {}
    bool SupportAutoGrid() override { return false; }
    bool TolerateOrthoMode() override { return false; }

    Value* resultSlot = nullptr;  // where the loop keeps the last callback result
    Value scriptFunction;         // the callback; cleared after a script error
    bool hasScriptFunction = false;

  private:
    int RunCallback(const Value& event, int flags);
};

class TrackMouseCommandMode : public CommandMode {
  public:
    int Class() override { return kModeClass; }
    int SuperClass() override { return 0; }
    int ID() override { return kModeId; }
    MouseCallBack* MouseProc(int* numPoints) override {
        if (numPoints) *numPoints = 1;
        return &callBack;
    }
    ChangeForegroundCallback* ChangeFGProc() override { return nullptr; }
    bool ChangeFG(CommandMode*) override { return false; }
    void EnterMode() override {
        if (Interface* ip = GetCOREInterface()) ip->PushPrompt(kPrompt);
    }
    void ExitMode() override {
        g_track->trackEnd = 1;
        if (Interface* ip = GetCOREInterface()) {
            ip->PopPrompt();
            ip->SetCursor(IDC_ARROW);
        }
    }

    TrackMouseCallBack callBack;
};

// Built at load, destroyed at unload.
TrackMouseCommandMode theTrackMode;

int TrackMouseCallBack::proc(HWND hwnd, int msg, int /*point*/, int flags, IPoint2 /*m*/) {
    Interface* ip = GetCOREInterface();
    if (!ip) return 0;
    ViewExp* vpt = ip->GetViewExp(hwnd);  // held for the call only, as the host expects
    const Value* event = nullptr;
    switch (msg) {
        case MOUSE_ABORT:
            event = &n_mouseAbort;
            break;
        case MOUSE_POINT:
            if (ip->PointEventGuard() == 0) event = &n_mousePoint;
            break;
        case MOUSE_MOVE:
            event = &n_mouseMove;
            break;
        case MOUSE_FREEMOVE:
            if (const CursorResource* cursor = LoadModuleCursor(g_track->trackCursor))
                ip->SetCursorImage(*cursor);
            event = &n_freeMove;
            break;
        case MOUSE_PROPCLICK:
            event = &n_mouseAbort;
            break;
        default:
            break;
    }
    int result = 1;
    if (event && hasScriptFunction) result = RunCallback(*event, flags);
    if (result == 0) g_track->trackEnd = 1;
    ip->ReleaseViewExp(vpt);
    return result;
}

// Calls the script function with (event, shift, control, alt). A failing callback ends
// tracking silently: its error is swallowed, no further callbacks are made in this run and
// the stored result becomes undefined. Our engine keeps no frame state that an error could
// leave unbalanced, so unwinding needs no repair beyond that.
int TrackMouseCallBack::RunCallback(const Value& event, int flags) {
    // The slot of the loop that was running when the event arrived: a tracking loop started
    // from inside the callback points resultSlot at its own (by then gone) slot.
    Value* slot = resultSlot;
    Value result;
    try {
        const std::vector<Value> args = {event, Value::Bool((flags & MOUSE_SHIFT) != 0),
                                         Value::Bool((flags & MOUSE_CTRL) != 0),
                                         Value::Bool((flags & MOUSE_ALT) != 0)};
        result = ApplyFunction(scriptFunction, args);
    } catch (const ScriptError&) {
        scriptFunction = Value::Undefined();
        hasScriptFunction = false;
        result = Value::Undefined();
        ClearInterrupt();
    } catch (...) {
        scriptFunction = Value::Undefined();
        hasScriptFunction = false;
        result = Value::Undefined();
    }
    if (slot) *slot = result;
    if (NeedsRedraw()) {
        if (Interface* ip = GetCOREInterface()) ip->RedrawViews(ScriptCurrentTime(), REDRAW_NORMAL);
        NeedsRedrawClear();
    }
    return result.IsName() && result == n_continue ? 1 : 0;
}

void RunQuiet(const char* text) {
    ExecuteMAXScriptScript(text, true);
}

Value KxStartTrack(const Args& args) {
    // Any second argument hides the pointer during free moves; only the count matters.
    const Value& callback = args[0];
    if (!GetCOREInterface())
        ThrowRuntimeError("KxStartTrack: there is no host to track the mouse in");
    // One loop at a time: a second one started from the callback would take over the first
    // one's callback and result and end it on its own Escape.
    if (g_track->tracking)
        ThrowRuntimeError(
            "KxStartTrack: tracking is already running; it cannot be started from its own "
            "callback");
    struct Running {
        Running() { g_track->tracking = true; }
        ~Running() { g_track->tracking = false; }
    } running;
    g_track->trackCursor = args.Count() > 1 ? 2 : 1;

    TrackMouseCallBack& cb = theTrackMode.callBack;
    Value localResult;
    Value* const outerSlot = cb.resultSlot;
    g_track->trackEnd = 0;
    cb.resultSlot = &localResult;
    cb.scriptFunction = callback;
    cb.hasScriptFunction = true;

    Interface* ip = GetCOREInterface();
    ip->PushCommandMode(&theTrackMode);

    bool quitting = false;
    MSG msg;
    for (;;) {
        if (!ip->GetMessage(msg)) {
            quitting = true;
            break;
        }
        if (msg.message == WM_KEYDOWN) {
            if (g_track->ctrlDown == 1) {
                if (msg.wParam == VK_Z) {
                    RunQuiet("max Undo");
                    RunQuiet("redrawviews()");
                } else if (msg.wParam == VK_A) {
                    RunQuiet("max Redo");
                    RunQuiet("redrawviews()");
                }
            }
            // The host's action ids: 369 toggles edged faces, 272 shaded or wireframe display.
            if (msg.wParam == VK_F4) {
                RunQuiet("actionMan.executeAction 0 \"369\"");
                RunQuiet("redrawviews()");
            } else if (msg.wParam == VK_F3) {
                RunQuiet("actionMan.executeAction 0 \"272\"");
                RunQuiet("redrawviews()");
            } else if (msg.wParam == VK_CONTROL) {
                g_track->ctrlDown = 1;
            }
            continue;  // key presses never reach the host
        }
        if (msg.message == WM_KEYUP) {
            if (msg.wParam == VK_CONTROL) {
                g_track->ctrlDown = 0;
            } else if (msg.wParam == VK_ESCAPE) {
                g_track->trackEnd = 1;
                break;
            }
            continue;
        }
        if (msg.message == WM_RBUTTONUP) continue;
        ip->TranslateAndDispatch(msg);
        if (g_track->trackEnd == 1) break;
    }

    const bool interrupted = quitting && g_track->trackEnd != 1;
    ip->DeleteMode(&theTrackMode);
    // Never leave the callback pointing at this loop's slot once the loop is gone.
    cb.resultSlot = outerSlot;
    if (interrupted) ThrowInterruptError();
    return Value::Ok();
}

Value KxEndTrack(const Args&) {
    g_track->trackEnd = 1;
    return Value::Ok();
}

Primitive kxStartTrack("KxStartTrack", KxStartTrack);
Primitive kxEndTrack("KxEndTrack", KxEndTrack);

}  // namespace

int TrackEndFlag() {
    return g_track->trackEnd;
}
int TrackCursorChoice() {
    return g_track->trackCursor;
}
int TrackCtrlDown() {
    return g_track->ctrlDown;
}
CommandMode& TrackingCommandMode() {
    return theTrackMode;
}

}  // namespace tarvex
