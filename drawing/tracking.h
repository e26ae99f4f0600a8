// The mouse-tracking mode: KxStartTrack pushes a command mode whose mouse callback hands every
// viewport mouse event to a script function, and pumps the host's messages until the tool
// ends. This header gives tests and the module's other sources a look at its state.
#pragma once

#include "platform/host.h"

namespace tarvex {

// The module-level flags of the tracking mode.
int TrackEndFlag();
int TrackCursorChoice();
int TrackCtrlDown();

// The one tracking command mode (class 9247, id 91169).
CommandMode& TrackingCommandMode();

// The module's cursor resources by group id (1 crosshair, 2 transparent); null otherwise.
const CursorResource* LoadModuleCursor(int groupId);

}  // namespace tarvex
