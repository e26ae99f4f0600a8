// The progress bar that the canvas projection's own script line sets while it runs,
// "VDmainroll.VDprog.value = ...". The interface scripts that would define that rollout are
// not part of the host, so the host answers the name itself with a rollout holding one
// progress bar that keeps its value (readable as VDmainroll.VDprog.value). A script that
// defines a rollout of the same name hides this global, and the line then sets its bar.
#include <memory>
#include <string>

#include "platform/primitive.h"
#include "platform/script_value.h"

namespace tarvex::host {

namespace {

class CanvasProgressBar : public ScriptObject {
public:
    std::string KindName() const override { return "ProgressBarControl"; }
    bool GetProperty(std::string_view name, Value& out) override {
        if (!NamesEqual(name, "value")) return false;
        out = Value::Float(value_);
        return true;
    }
    bool SetProperty(std::string_view name, const Value& value) override {
        if (!NamesEqual(name, "value")) return false;
        value_ = value.AsFloat();
        return true;
    }

private:
    float value_ = 0.0f;
};

class CanvasProgressRollout : public ScriptObject {
public:
    std::string KindName() const override { return "Rollout"; }
    std::string ToString() const override { return "Rollout:VDmainroll"; }
    bool GetProperty(std::string_view name, Value& out) override {
        if (!NamesEqual(name, "VDprog")) return false;
        out = bar_;
        return true;
    }

private:
    Value bar_ = Value::Object(std::make_shared<CanvasProgressBar>());
};

[[maybe_unused]] const bool registered = [] {
    RegisterGlobalValue("VDmainroll", Value::Object(std::make_shared<CanvasProgressRollout>()));
    return true;
}();

}  // namespace

}  // namespace tarvex::host
