// The library's exports, found by name by the host when it loads KxTarvex.dlx.
#pragma once

#include "platform/host.h"

// The host's version stamp the library was built for: (release 9000 << 16) | (interface 21 << 8)
// | revision 0.
inline constexpr DWORD TARVEX_LIB_VERSION = (9000u << 16) | (21u << 8) | 0u;
static_assert(TARVEX_LIB_VERSION == 0x23281500u);

extern "C" {
// "Tarvex Functions".
__attribute__((visibility("default"))) const char* LibDescription();
__attribute__((visibility("default"))) DWORD LibVersion();
// Does no work: the script functions registered themselves when the module was loaded.
__attribute__((visibility("default"))) void LibInit();
}

namespace tarvex {
// The module's own instance handle (its load address), recorded when the module is loaded;
// resources carried inside the module are found through it.
const void* ModuleInstance();
}  // namespace tarvex
