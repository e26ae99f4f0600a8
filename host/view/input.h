// The host's input: a queue of window messages that scripts and tests fill, the mouse cursor,
// the cursor shape shown, and the command-mode stack that mouse messages are delivered to.
//
// Posting a mouse message gives it the active viewport's window, the client position and the
// matching screen position; the cursor moves there when the message is fetched (the cursor
// follows the message being handled). Fetching from an empty queue reports that the
// application is quitting, unless a live input source is attached (a window): then fetching
// waits on the source until it posts a message, and reports quitting when it says no more
// input will come.
//
// Delivery (TranslateAndDispatch of a message for a viewport window) turns button and move
// messages into the active command mode's mouse messages: a left press is point 0, a move
// while the button is held is a move (point 1), the release is point 1; a move without a
// button is a free move; a right press is an abort while the left button is held and a
// property click otherwise; a right release is not delivered. When the callback answers 0
// during a drag the drag ends there (later moves are free moves).
//
// Key messages stay in the queue until a loop fetches them: the host itself consumes none.
// The tracking loop keeps Control held from one run to the next until a Control key-up
// reaches a run, so a key-up posted while no run is live must wait for the next one; any
// window of the host that fetches messages between runs has to leave key messages in the
// queue (or hand them on) rather than swallow them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace tarvex::host::view {

// Bits of a mouse message's wParam.
inline constexpr std::uintptr_t MK_LBUTTON = 0x1;
inline constexpr std::uintptr_t MK_RBUTTON = 0x2;
inline constexpr std::uintptr_t MK_SHIFT = 0x4;
inline constexpr std::uintptr_t MK_CONTROL = 0x8;
inline constexpr std::uintptr_t MK_ALT = 0x20;

enum class MouseAction { Down, Move, Up, RightDown, RightUp };

struct KeyModifiers {
    bool shift = false, ctrl = false, alt = false;
};

// Client position packed into lParam (16 bits each, signed).
std::intptr_t PackClientPos(IPoint2 client);
IPoint2 UnpackClientPos(std::intptr_t lParam);

void PostMouse(MouseAction action, IPoint2 client, KeyModifiers mods);
void PostKey(bool down, int keyCode);
void PostRawMessage(const MSG& msg);
int QueuedMessageCount();
void ClearMessageQueue();

// The live input source: waits for input and posts it; answers false when no more input
// will come (the window closed, the user interrupted). An empty function detaches it.
void SetInputSource(std::function<bool()> waitForInput);

// Keys that scripts bound with host.bindKey: runs the function bound to the key code and
// answers true, or answers false when none is bound. Script errors propagate.
bool RunKeyBinding(int keyCode);
void ClearKeyBindings();

// The cursor in client pixels of the active viewport.
IPoint2 CursorClientPos();
void SetCursorClientPos(IPoint2 client);

// The cursor shown: 0 for the system arrow, else the group id of a module's cursor.
int ShownCursor();
// The image of the module cursor shown, or null for the arrow.
const CursorResource* ShownCursorImage();
void SetCursorImage(const CursorResource& cursor);

// The active command mode (top of the stack), or null.
CommandMode* ActiveCommandMode();
// True while the left button is held in a drag that a command mode follows.
bool DragInProgress();

}  // namespace tarvex::host::view
