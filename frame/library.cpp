#include "frame/library.h"

#include <dlfcn.h>

extern "C" {
const char* LibDescription() {
    return "Tarvex Functions";
}
DWORD LibVersion() {
    return TARVEX_LIB_VERSION;
}
void LibInit() {}
}

namespace tarvex {

namespace {
// Process attach: the module's load address is its instance handle.
const void* FindModuleInstance() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibInit), &info) != 0) return info.dli_fbase;
    return nullptr;
}
const void* const g_moduleInstance = FindModuleInstance();
}  // namespace

const void* ModuleInstance() {
    return g_moduleInstance;
}

}  // namespace tarvex
