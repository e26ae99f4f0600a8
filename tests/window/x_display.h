// The few X calls the window tests make, kept apart from the test code: the X headers'
// macros clash with the test framework's names.
#pragma once

#include <string>

namespace window_test {

// True when a client can connect to the display (":N").
bool CanConnect(const std::string& display);
// Asks a top-level window to close, as a window manager's close button does.
bool RequestClose(unsigned long window);

}  // namespace window_test
