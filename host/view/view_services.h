// The viewport, window, cursor, message and command-mode services behind the core interface.
// The core interface (host/scene/core_interface.h) forwards each of these Interface methods to
// the free function of the same name here; host/view/view_services.cpp defines them over the
// viewport layout (host/view/viewport.h) and the input queue (host/view/input.h).
#pragma once

#include <vector>

#include "platform/host.h"

namespace tarvex::host::view {

ViewExp* GetActiveViewExp();
void ReleaseViewExp(ViewExp* vpt);
ViewExp* GetViewExp(HWND hwnd);
void RedrawViews(TimeValue t, DWORD flags);

// The command-mode stack: the top is the active mode.
void PushCommandMode(CommandMode* mode);
// Only the active (top) mode is entered: pushing exits the mode it covers; removing the
// active mode exits it and re-enters the one below; removing a covered mode only takes it
// out of the stack.
void DeleteMode(CommandMode* mode);
std::vector<CommandMode*> CommandModes();

bool GetMessage(MSG& msg);
void TranslateAndDispatch(const MSG& msg);
int PointEventGuard();

IPoint2 GetCursorPos();
IPoint2 ScreenToClient(HWND hwnd, IPoint2 screen);
void SetCursor(int libraryCursorId);
void SetCursorImage(const CursorResource& cursor);

// Back to the start-up state (empty command-mode stack and message queue, the start-up
// viewport layout, no displayed frame buffers); for the test fixtures.
void ResetViewServices();

}  // namespace tarvex::host::view
