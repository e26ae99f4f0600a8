/*
 * Forwards calls from native functions to the installed engine, and falls back to plain behaviour
 * when none is set. The engine pointer, interrupt flag, redraw flag and time context are state of
 * the whole process; of these, the interrupt flag alone is atomic. ScriptCurrentTime prefers the
 * time context, which ScopedScriptTime sets and restores, over the host's clock function.
 */
#include "platform/script_engine.h"

#include <atomic>
#include <cstdio>

#include "platform/primitive.h"
#include "platform/script_error.h"

namespace {

ScriptEngineServices* services = nullptr;
std::atomic<bool> interruptFlag{false};
bool redrawPending = false;
bool hasTimeContext = false;
int timeContext = 0;

// The function object is allocated once and never deleted, so it can still be called while other
// static objects are being destroyed at exit.
std::function<int()>& HostTimeSource() {
    static std::function<int()>* source = new std::function<int()>;
    return *source;
}

}  // namespace

void SetScriptEngineServices(ScriptEngineServices* s) {
    services = s;
}
ScriptEngineServices* GetScriptEngineServices() {
    return services;
}

bool ExecuteMAXScriptScript(const char* text, bool quietErrors) {
    if (services == nullptr || text == nullptr) return false;
    return services->ExecuteText(text, quietErrors);
}

Value ApplyFunction(const Value& fn, const std::vector<Value>& args) {
    if (services != nullptr) return services->Apply(fn, args);
    if (PrimitiveFn native = fn.AsNative())
        return CallNative("function", native, Args("function", args));
    ThrowRuntimeError("Runtime error: no script engine to apply " + fn.ToString());
}

void ListenerPrint(std::string_view text) {
    if (services != nullptr) {
        services->Print(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

namespace {
// Standard output is flushed first, so that a note follows what the script printed before it
// when both streams go to one terminal or file.
void WriteToStandardError(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void ScriptEngineServices::Warn(std::string_view text) {
    WriteToStandardError(text);
}

void ListenerWarn(std::string_view text) {
    if (services != nullptr) {
        services->Warn(text);
    } else {
        WriteToStandardError(text);
    }
}

void SignalInterrupt() {
    // Relaxed order is enough because the flag carries no other data that a reader would have to
    // see with it.
    interruptFlag.store(true, std::memory_order_relaxed);
}
bool CheckInterrupt() {
    return interruptFlag.load(std::memory_order_relaxed);
}
void ClearInterrupt() {
    interruptFlag.store(false, std::memory_order_relaxed);
}
void ThrowIfInterrupted() {
    if (CheckInterrupt()) ThrowInterruptError();
}

void NeedsRedrawSet() {
    redrawPending = true;
}
void NeedsRedrawClear() {
    redrawPending = false;
}
bool NeedsRedraw() {
    return redrawPending;
}

int ScriptCurrentTime() {
    if (hasTimeContext) return timeContext;
    const auto& source = HostTimeSource();
    return source ? source() : 0;
}

void SetHostTimeSource(std::function<int()> source) {
    HostTimeSource() = std::move(source);
}

// The initialisers save the outer context before the body overwrites it, so scopes nest: with 100
// set outside and 200 inside, the inner destructor brings back 100. Scopes must end in reverse
// order of their creation.
ScopedScriptTime::ScopedScriptTime(int time) : hadTime_(hasTimeContext), previous_(timeContext) {
    hasTimeContext = true;
    timeContext = time;
}

ScopedScriptTime::~ScopedScriptTime() {
    hasTimeContext = hadTime_;
    timeContext = previous_;
}
