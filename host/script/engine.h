// The host's script engine: runs script text and files, answers the platform's engine
// services (ExecuteMAXScriptScript, ApplyFunction, ListenerPrint), keeps the dialogs that
// scripts open and lets the host plug its scene into the language through hooks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/function_signature.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"
#include "platform/script_value.h"

namespace tarvex::host {

namespace script {
class Interp;
}

// `undo on (...)`, `undo "label" on (...)` and `undo off (...)` call these. The defaults do
// nothing. An error inside `undo on` cancels the hold, so that a failed script leaves the
// scene as it found it.
class UndoHooks {
  public:
    virtual ~UndoHooks() = default;
    virtual void Begin() {}
    virtual void Accept(std::string_view label) { (void)label; }
    virtual void Cancel() {}
    virtual void Suspend() {}
    virtual void Resume() {}
};

// One control of an open dialog, in definition order.
struct DialogControl {
    std::string type;  // "button", "label", "hyperlink"...
    std::string name;
    std::string caption;
    std::vector<std::pair<std::string, Value>>
        properties;  // keyword parameters as given (enabled, align...)
    const Value* Find(std::string_view property) const;
};

struct DialogInfo {
    std::string name;  // the rollout's name
    std::string title;
    int width = 0;
    int height = 0;
    std::optional<Color> background;  // host units (0-1)
    std::vector<DialogControl> controls;
    const DialogControl* Find(std::string_view control) const;
};

// The text rendering that tarvex prints when a dialog opens.
std::string RenderDialog(const DialogInfo& dialog);

struct ScriptHooks {
    // `$` (path empty) and `$name`: the current selection and named nodes. Without it both
    // are undefined.
    std::function<Value(std::string_view path)> resolvePath;
    // `max <command>`: returns true when the host knows the command.
    std::function<bool(std::string_view command)> maxCommand;
    UndoHooks* undo = nullptr;  // null: no undo system
    std::function<void(const DialogInfo&)> dialogOpened;
    std::function<void(std::string_view name)> dialogClosed;
    // Wraps every call of a native function with a registered signature (the library's tools):
    // receives the positional arguments the function gets (keywords already bound), the place
    // of the call and the call itself, and returns the call's value. It may write notes before
    // or after the call, or raise a ScriptError.
    std::function<Value(const FunctionSignature& signature, std::span<const Value> args,
                        const ScriptSourcePos& where, const std::function<Value()>& call)>
        libraryCall;
};

class ScriptEngine final : public ScriptEngineServices {
  public:
    // Installs itself as the platform's script engine (and removes itself when destroyed).
    ScriptEngine();
    ~ScriptEngine() override;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    ScriptHooks& Hooks();
    // Where the listener and `print` write; default standard output.
    void SetOutput(std::function<void(std::string_view)> output);
    // Where notes go (ListenerWarn: failed file operations, tools with nothing to work on);
    // default standard error.
    void SetWarningOutput(std::function<void(std::string_view)> warnings);
    void SetRandomSeed(unsigned seed);

    // Runs text one top-level expression at a time. `onValue` receives the value of each one
    // (the listener prints them). Returns the last value; throws the first ScriptError with
    // its position in `file`. The interrupt signal is cleared when this call starts from the
    // outside and when an interrupt leaves it.
    Value Run(std::string_view text, std::string_view file = {},
              const std::function<void(const Value&)>& onValue = {});
    // True when the text ends inside an unfinished expression (an interactive reader then asks
    // for another line). Nothing is evaluated.
    bool IsIncomplete(std::string_view text);
    // Reads and runs a file; an unreadable file is a ScriptError. While it runs, the file is the
    // one getSourceFileName() names.
    Value RunFile(const std::string& path, const std::function<void(const Value&)>& onValue = {});

    void SetGlobal(std::string_view name, const Value& value);
    Value GetGlobal(std::string_view name) const;  // undefined when absent

    // Open dialogs, in the order they were opened.
    std::vector<DialogInfo> OpenDialogs() const;
    std::optional<DialogInfo> FindDialog(std::string_view name) const;
    // Runs the `pressed` handler of a button (or any event of any control); false when the
    // dialog, the control or the handler does not exist. Script errors propagate.
    bool Press(std::string_view dialog, std::string_view control,
               std::string_view event = "pressed");
    // A value control of an open dialog changed by the user: a checkbox's `checked` or a
    // spinner's `value` becomes `value`, then its `changed` handler runs with it. False when
    // there is no such dialog or control.
    bool Change(std::string_view dialog, std::string_view control, const Value& value);

    // Frees script data that only references itself (closures and their frames, structs).
    std::size_t CollectGarbage();

    // ScriptEngineServices
    bool ExecuteText(std::string_view text, bool quietErrors) override;
    Value Apply(const Value& fn, std::span<const Value> args) override;
    void Print(std::string_view text) override;
    void Warn(std::string_view text) override;

    script::Interp& Interpreter() { return *interp_; }

  private:
    std::unique_ptr<script::Interp> interp_;
};

}  // namespace tarvex::host
