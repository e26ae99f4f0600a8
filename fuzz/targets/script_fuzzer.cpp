// libFuzzer target for the script engine with the host's whole script surface and the
// library's functions: any input must end with a value or a script error. The scene and the
// undo history are emptied after each input. Built by scripts/fuzz with clang
// (-fsanitize=fuzzer,address,undefined); the normal test suite runs a bounded random-mutation test
// of the same property instead.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "frame/module_state.h"
#include "host/image/bitmaps.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/undo/undo.h"
#include "host/view/view_services.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace {

// Endless loops are valid scripts: a watchdog raises the interrupt signal when one input has
// run for half a second, as Ctrl+C would.
std::atomic<long long> deadline{0};

long long Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StartWatchdog() {
    std::thread([] {
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            long long d = deadline.load();
            if (d != 0 && Now() > d) {
                SignalInterrupt();
                deadline.store(0);
            }
        }
    }).detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        tarvex::host::InstallHostSurface();
        tarvex::host::image::SetOutputFolder("/tmp/tarvex-script-fuzz");
        StartWatchdog();
        return true;
    }();
    (void)started;
    // A fresh engine per input: its variables may hold nodes of the scene emptied below.
    auto engine = std::make_unique<tarvex::host::ScriptEngine>();
    engine->SetOutput([](std::string_view) {});
    tarvex::host::ConnectScriptEngine(*engine);
    std::string text(reinterpret_cast<const char*>(data), size);
    deadline.store(Now() + 500);
    try {
        engine->Run(text, "fuzz.ms");
    } catch (const ScriptError&) {
    }
    deadline.store(0);
    engine.reset();
    tarvex::host::undo::TheUndo().Reset();
    tarvex::host::undo::InstallUndoSystem();
    tarvex::host::TheScene().Reset();
    tarvex::host::TheCoreInterface().Reset();
    tarvex::host::InstallCoreInterface();
    tarvex::host::view::ResetViewServices();
    tarvex::ResetAllModuleState();
    tarvex::host::image::FreeAllBitmaps();
    ClearInterrupt();
    return 0;
}
