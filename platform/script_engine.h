// The services of the script engine that native functions use: running script text,
// applying a function value, the listener, the interrupt signal, the redraw flag and the
// script's current time.
//
// The platform side is a thin dispatcher: the engine (host/script) installs itself with
// SetScriptEngineServices at start-up. Without an engine, script text does not run
// (ExecuteMAXScriptScript returns false), only native functions can be applied and the
// listener writes to standard output.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/script_value.h"

class ScriptEngineServices {
  public:
    virtual ~ScriptEngineServices() = default;
    // Parses and evaluates one top-level expression at a time. Returns false when an error
    // stopped the text; quiet swallows the error, otherwise it is reported on the listener.
    virtual bool ExecuteText(std::string_view text, bool quietErrors) = 0;
    virtual Value Apply(const Value& fn, std::span<const Value> args) = 0;
    virtual void Print(std::string_view text) = 0;
    // Notes about work that did not happen without stopping the script (a file that could not
    // be read or written, a tool called where it finds nothing to work on). Standard error
    // unless the engine sends them elsewhere.
    virtual void Warn(std::string_view text);
};

void SetScriptEngineServices(ScriptEngineServices* services);
ScriptEngineServices* GetScriptEngineServices();

// Runs script text; no result. Errors never escape: quiet mode swallows them, loud mode
// reports them on the listener. Returns true when the whole text ran without an error.
bool ExecuteMAXScriptScript(const char* text, bool quietErrors = true);
// Applies a script or native function to positional arguments; script errors propagate.
Value ApplyFunction(const Value& fn, const std::vector<Value>& args);
// Writes text to the listener as it is (add "\n" yourself).
void ListenerPrint(std::string_view text);
// Writes a note to the engine's warning channel (standard error in tarvex), as it is.
void ListenerWarn(std::string_view text);

// The interrupt signal (Ctrl+C in the listener, Escape in the host). SignalInterrupt may be
// called from a signal handler or another thread. A running script checks the signal at
// every loop step and function call and stops with an Interrupt error; the engine clears the
// signal when that error reaches the outermost caller.
void SignalInterrupt();
bool CheckInterrupt();
void ClearInterrupt();
// Throws the Interrupt error when the signal is set.
void ThrowIfInterrupted();

// The pending-redraw state: set by functions that changed the scene, cleared by the host
// when it redraws.
void NeedsRedrawSet();
void NeedsRedrawClear();
bool NeedsRedraw();

// The script's current time: the innermost time context of the running script if any,
// else the host's current time (0 until the host installs its clock).
int ScriptCurrentTime();
void SetHostTimeSource(std::function<int()> source);
// Sets the script's time context for its lifetime.
class ScopedScriptTime {
  public:
    explicit ScopedScriptTime(int time);
    ~ScopedScriptTime();
    ScopedScriptTime(const ScopedScriptTime&) = delete;
    ScopedScriptTime& operator=(const ScopedScriptTime&) = delete;

  private:
    bool hadTime_;
    int previous_;
};
