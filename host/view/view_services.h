// The viewport, window, cursor, message and command-mode services behind the core interface.
// The core interface (host/scene/core_interface.h) forwards each of these Interface methods to
// the free function of the same name here; the viewport layer defines them.
//
// Until that layer exists, host/view/view_services_pending.cpp defines them with simple
// defaults: no viewport (nullptr), the cursor at (0, 0), no messages (GetMessage reports that
// the application is quitting), a command-mode stack whose push calls the mode's EnterMode and
// whose delete calls its ExitMode, and a point-event guard of 0. The file that defines them
// for real replaces that one.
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
// Removes the mode wherever it is in the stack (ExitMode is called when it was there).
void DeleteMode(CommandMode* mode);
std::vector<CommandMode*> CommandModes();

bool GetMessage(MSG& msg);
void TranslateAndDispatch(const MSG& msg);
int PointEventGuard();

IPoint2 GetCursorPos();
IPoint2 ScreenToClient(HWND hwnd, IPoint2 screen);
void SetCursor(int libraryCursorId);

// Back to the start-up state (empty command-mode stack, ...); for the test fixtures.
void ResetViewServices();

}  // namespace tarvex::host::view
