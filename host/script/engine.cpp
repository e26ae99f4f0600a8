/*
 * Gives the host one object through which it runs script text and files, reads and sets globals,
 * and drives open dialogs. Most calls pass straight to the interpreter held in interp_, which
 * keeps the output, hooks, globals and dialogs between calls. While it is installed as the
 * platform's engine services, calls made there come back through ExecuteText, Apply, Print and
 * Warn. Press and Change stand in for the user: they find a live dialog and control by name and
 * run its handlers, while OpenDialogs and FindDialog hand out descriptions made at the time of the
 * call.
 */
#include "host/script/engine.h"

#include <fmt/format.h>

#include "host/script/interp.h"
#include "host/script/parser.h"

namespace tarvex::host {

using script::Interp;

const Value* DialogControl::Find(std::string_view property) const {
    for (const auto& [key, value] : properties) {
        if (NamesEqual(key, property)) return &value;
    }
    return nullptr;
}

// The pointer leads into this object's own list. FindDialog returns its DialogInfo by value, so
// store that result before calling this on it.
const DialogControl* DialogInfo::Find(std::string_view control) const {
    for (const auto& c : controls) {
        if (NamesEqual(c.name, control)) return &c;
    }
    return nullptr;
}

// A 200x100 dialog named tools with title Tools and one button opens with: +-- dialog tools
// "Tools" 200x100, then |  button go "Go", then the closing +--.
std::string RenderDialog(const DialogInfo& d) {
    std::string out = fmt::format("+-- dialog {} \"{}\" {}x{}", d.name, d.title, d.width, d.height);
    if (d.background) {
        out += fmt::format(" bgcolor:{}", Value::Color(*d.background).ToString());
    }
    out += "\n";
    for (const auto& c : d.controls) {
        out += fmt::format("|  {} {} \"{}\"", c.type, c.name, c.caption);
        for (const auto& [key, value] : c.properties) out += " " + key + ":" + value.ToString();
        out += "\n";
    }
    out += "+--\n";
    return out;
}

ScriptEngine::ScriptEngine() : interp_(std::make_unique<Interp>()) {
    SetScriptEngineServices(this);
}

ScriptEngine::~ScriptEngine() {
    // A later engine may have installed itself since; clearing without this test would remove that
    // one.
    if (GetScriptEngineServices() == this) SetScriptEngineServices(nullptr);
}

ScriptHooks& ScriptEngine::Hooks() {
    return interp_->hooks;
}

void ScriptEngine::SetOutput(std::function<void(std::string_view)> output) {
    interp_->output = std::move(output);
}

void ScriptEngine::SetWarningOutput(std::function<void(std::string_view)> warnings) {
    interp_->warnings = std::move(warnings);
}

void ScriptEngine::SetRandomSeed(unsigned seed) {
    interp_->random.seed(seed);
}

Value ScriptEngine::Run(std::string_view text, std::string_view file,
                        const std::function<void(const Value&)>& onValue) {
    return interp_->Run(text, file, onValue);
}

// Parses to the end without running anything. Any other syntax error gives false, so the reader
// stops asking for lines and Run can report it.
bool ScriptEngine::IsIncomplete(std::string_view text) {
    try {
        script::Parser parser(*interp_, text, interp_->FileId({}));
        while (parser.Next()) {
        }
    } catch (const ScriptError& e) {
        return e.Kind() == ScriptErrorKind::Syntax && e.Incomplete();
    }
    return false;
}

Value ScriptEngine::RunFile(const std::string& path,
                            const std::function<void(const Value&)>& onValue) {
    return interp_->RunScriptFile(path, onValue);
}

void ScriptEngine::SetGlobal(std::string_view name, const Value& value) {
    interp_->DeclareGlobal(std::string(name))->value = value;
}

Value ScriptEngine::GetGlobal(std::string_view name) const {
    // Globals are looked up by their lower-case name.
    auto cell = interp_->FindGlobal(LowerName(name));
    return cell ? cell->value : Value();
}

std::vector<DialogInfo> ScriptEngine::OpenDialogs() const {
    std::vector<DialogInfo> out;
    for (const auto& r : interp_->OpenDialogs()) out.push_back(script::DescribeDialog(*r));
    return out;
}

std::optional<DialogInfo> ScriptEngine::FindDialog(std::string_view name) const {
    for (const auto& r : interp_->OpenDialogs()) {
        if (NamesEqual(r->info->name, name)) return script::DescribeDialog(*r);
    }
    return std::nullopt;
}

bool ScriptEngine::Press(std::string_view dialog, std::string_view control,
                         std::string_view event) {
    for (const auto& r : interp_->OpenDialogs()) {
        if (!NamesEqual(r->info->name, dialog)) continue;
        std::shared_ptr<script::RolloutObj> keep = r;  // the handler may close the dialog
        for (const auto& c : keep->controls) {
            if (!NamesEqual(c->name, control)) continue;
            bool has = false;
            for (const auto& [e, fn] : c->handlers) has = has || NamesEqual(e, event);
            // Tested first, so that a missing handler is reported as false and not as a press that
            // ran.
            if (!has) return false;
            // A copy, so the list stays whole if the handler changes the control's own.
            auto handlers = c->handlers;
            interp_->CallHandler(handlers, event);
            // Leaving at once matters: the handler may have changed the list of open dialogs that
            // the outer loop walks.
            return true;
        }
        return false;
    }
    return false;
}

bool ScriptEngine::Change(std::string_view dialog, std::string_view control, const Value& value) {
    for (const auto& r : interp_->OpenDialogs()) {
        if (!NamesEqual(r->info->name, dialog)) continue;
        std::shared_ptr<script::RolloutObj> keep = r;  // the handler may close the dialog
        for (const auto& c : keep->controls) {
            if (!NamesEqual(c->name, control)) continue;
            const bool isCheck =
                NamesEqual(c->type, "checkbox") || NamesEqual(c->type, "checkbutton");
            // Set before the handler runs, so a handler that reads the control sees the new value.
            // With true, a checkbox gets checked = true and its handler receives true.
            c->SetProperty(isCheck ? "checked" : "value", value);
            auto handlers = c->handlers;
            const Value args[] = {value};
            interp_->CallHandler(handlers, "changed", args);
            return true;
        }
        return false;
    }
    return false;
}

std::size_t ScriptEngine::CollectGarbage() {
    return CollectCycles();
}

bool ScriptEngine::ExecuteText(std::string_view text, bool quietErrors) {
    return interp_->ExecuteQuietOrLoud(text, quietErrors);
}

Value ScriptEngine::Apply(const Value& fn, std::span<const Value> args) {
    return interp_->Apply(fn, args);
}

void ScriptEngine::Print(std::string_view text) {
    interp_->Print(text);
}

void ScriptEngine::Warn(std::string_view text) {
    if (interp_->warnings) {
        interp_->warnings(text);
    } else {
        // The qualified name calls the base version; a plain Warn(text) would call this override
        // again without end.
        ScriptEngineServices::Warn(text);
    }
}

}  // namespace tarvex::host
