// `tarvex view`: the live window. It shows the host's viewports (the active one filling the
// window, or the four-view layout), turns mouse and keyboard into the host's input queue and
// its own navigation and selection, and keeps the listener working in the terminal.
//
// Everything that touches the scene or the script engine runs on the main thread: lines typed
// in the terminal are read on a thread of their own and only handed over through a queue that
// the main loop drains between window events.
#pragma once

#include <string>

namespace tarvex::host {
class ScriptEngine;
}

namespace tarvex::app {

struct ViewOptions {
    std::string file;  // run first: a script, or an OBJ file to import
    int width = 1280, height = 720;
};

// Opens the window and runs until it is closed, the terminal's Ctrl+C arrives while no
// script is running, or the display is lost. Returns the program's exit code.
int RunLiveWindow(host::ScriptEngine& engine, const ViewOptions& options);

}  // namespace tarvex::app
