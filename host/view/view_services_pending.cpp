// Defaults of the view services until the viewport layer defines them (see view_services.h).
#include <algorithm>

#include "host/view/view_services.h"

namespace tarvex::host::view {

namespace {
// The function-local static is built on first use, so a caller running during static
// initialisation still finds a constructed stack.
std::vector<CommandMode*>& Modes() {
    static std::vector<CommandMode*> modes;
    return modes;
}
}  // namespace

ViewExp* GetActiveViewExp() { return nullptr; }
void ReleaseViewExp(ViewExp*) {}
ViewExp* GetViewExp(HWND) { return nullptr; }
void RedrawViews(TimeValue, DWORD) {}

// Every non-null push is entered and stacked, even a repeat, and the mode below is not exited.
void PushCommandMode(CommandMode* mode) {
    if (!mode) return;
    Modes().push_back(mode);
    mode->EnterMode();
}

// Takes out the earliest matching entry and exits the mode wherever it stood; the mode below is
// not entered again.
void DeleteMode(CommandMode* mode) {
    auto& modes = Modes();
    auto it = std::find(modes.begin(), modes.end(), mode);
    if (it == modes.end()) return;
    modes.erase(it);
    mode->ExitMode();
}

std::vector<CommandMode*> CommandModes() { return Modes(); }

bool GetMessage(MSG&) { return false; }
void TranslateAndDispatch(const MSG&) {}
int PointEventGuard() { return 0; }

IPoint2 GetCursorPos() { return {}; }
IPoint2 ScreenToClient(HWND, IPoint2 screen) { return screen; }
void SetCursor(int) {}

void ResetViewServices() { Modes().clear(); }

}  // namespace tarvex::host::view
