// The undo system as scripts see it: `theHold.Begin`, `Accept`, `Cancel`, `Holding`,
// `Suspend`, `Resume`; `undo on ( … )`, `undo "label" on ( … )`, `undo off ( … )`;
// `max undo`, `max redo`; and `undoHistory()`, the names of the undoable entries.
#include <fmt/format.h>

#include "host/script/engine.h"
#include "host/script/host_values.h"
#include "host/undo/undo.h"
#include "platform/script_engine.h"

namespace tarvex::host {

// ---- undo on / undo off, max undo / max redo -------------------------------------------

namespace {

// `undo on` opens a hold around its body and accepts it under its label (the engine names
// the ones without a label; "Script" if it passes none); the engine cancels the hold instead when
// the body fails, so a failed body leaves the scene as it found it. Nested contexts merge into the
// outermost one, which makes the one history entry. `undo off` suspends recording around its body.
class HostUndoHooks : public UndoHooks {
  public:
    void Begin() override { theHold.Begin(); }
    void Accept(std::string_view label) override {
        theHold.Accept(label.empty() ? std::string("Script") : std::string(label));
    }
    void Cancel() override {
        theHold.Cancel();
        NeedsRedrawSet();
    }
    void Suspend() override { theHold.Suspend(); }
    void Resume() override { theHold.Resume(); }
};

// `max undo` / `max redo`; either does nothing when there is nothing to undo or redo, or
// while a hold is open (the history cannot move under an open hold).
bool RunMaxCommand(std::string_view command) {
    if (NamesEqual(command, "undo")) {
        undo::Undo();
    } else if (NamesEqual(command, "redo")) {
        undo::Redo();
    } else {
        return false;
    }
    NeedsRedrawSet();
    return true;
}

}  // namespace

void ConnectScriptEngine(ScriptEngine& engine) {
    static HostUndoHooks undoHooks;
    ScriptHooks& hooks = engine.Hooks();
    hooks.resolvePath = [](std::string_view path) {
        return path.empty() ? CurrentSelectionValue() : NodeByPathValue(path);
    };
    hooks.maxCommand = RunMaxCommand;
    hooks.undo = &undoHooks;
    hooks.libraryCall = CheckToolTarget;
}

namespace {

Value HoldBegin(const Args&) {
    theHold.Begin();
    return Value::Ok();
}

Value HoldAccept(const Args& args) {
    theHold.Accept(args.Count() > 0 ? args.String(0) : std::string("Script"));
    return Value::Ok();
}

Value HoldCancel(const Args&) {
    theHold.Cancel();
    NeedsRedrawSet();
    return Value::Ok();
}

Value HoldHolding(const Args&) {
    return Value::Bool(theHold.Holding() != 0);
}

Value HoldSuspend(const Args&) {
    theHold.Suspend();
    return Value::Ok();
}

Value HoldResume(const Args&) {
    theHold.Resume();  // more resumes than suspends are harmless
    return Value::Ok();
}

Value UndoHistory(const Args&) {
    std::vector<Value> names;
    for (const std::string& n : undo::History()) names.push_back(Value::String(n));
    return Value::Array(std::move(names));
}

}  // namespace

void InstallUndoFunctions() {
    RegisterFunctions({
        {"theHold.Begin", HoldBegin},
        {"theHold.Accept", HoldAccept},
        {"theHold.Cancel", HoldCancel},
        {"theHold.Holding", HoldHolding},
        {"theHold.Suspend", HoldSuspend},
        {"theHold.Resume", HoldResume},
        {"undoHistory", UndoHistory},
    });
}

}  // namespace tarvex::host
