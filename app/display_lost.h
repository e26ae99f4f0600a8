// What happens when the connection to the display breaks (the X server went away).
#pragma once

namespace tarvex::app {

// Runs `callback` when the connection is lost, then ends the program with exit code 3 (the
// display cannot come back, and the window library cannot go on without it).
void OnDisplayLost(void (*callback)());

}  // namespace tarvex::app
