// The X display's lost-connection handler, kept apart: the X headers' macros clash with the
// rest of the program's names.
#include "app/display_lost.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace tarvex::app {

namespace {
void (*lostCallback)() = nullptr;
}

void OnDisplayLost(void (*callback)()) {
    lostCallback = callback;
    // Xlib ends the program when the handler returns; it ends here after the callback instead.
    XSetIOErrorHandler([](Display*) -> int {
        if (lostCallback) lostCallback();
        std::_Exit(3);
    });
}

}  // namespace tarvex::app
