// The progress bars the library's own script lines address when a long bake runs:
// "Kxtexprog.CBprog.value = ..." (map baking) and "VDmainroll.VDprog.value = ..." (canvas
// projection). The interface scripts that would define these rollouts are not part of the
// host, so the host answers the names itself: each is a global standing for a rollout with
// one progress bar, which draws a bar on standard error while a bake runs, only when
// standard error is a terminal (quiet otherwise, so piped output and tests see nothing).
//
// A script that defines a rollout of the same name hides the host's global (the usual rule
// for assigning to a registered name), and the library's lines then set its progress bar's
// value instead.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/primitive.h"
#include "platform/script_value.h"

namespace tarvex::host {

namespace {

// A progress bar that shows its value (0..100) as a terminal bar.
class TerminalProgressBar : public ScriptObject {
  public:
    explicit TerminalProgressBar(std::string label) : label_(std::move(label)) {}
    std::string KindName() const override { return "ProgressBarControl"; }

    bool GetProperty(std::string_view name, Value& out) override {
        if (!NamesEqual(name, "value")) return false;
        out = Value::Float(value_);
        return true;
    }
    bool SetProperty(std::string_view name, const Value& value) override {
        if (!NamesEqual(name, "value")) return false;
        value_ = value.AsFloat();
        Draw();
        return true;
    }

  private:
    void Draw() {
        if (!isatty(STDERR_FILENO)) return;
        const float clamped =
            std::isfinite(value_) ? std::fmin(std::fmax(value_, 0.0f), 100.0f) : 0.0f;
        const int percent = int(std::lround(clamped));
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(),
                     std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kWidth - filled), '-').c_str(), percent);
        if (percent >= 100) {
            std::fputc('\n', stderr);
            shown_ = -1;  // the next bake starts a new bar
        }
        std::fflush(stderr);
    }

    std::string label_;
    float value_ = 0.0f;
    int shown_ = -1;
};

// A rollout with one progress bar under its name.
class ProgressRollout : public ScriptObject {
  public:
    ProgressRollout(std::string name, std::string barName, std::string label)
        : name_(std::move(name)),
          barName_(std::move(barName)),
          bar_(Value::Object(std::make_shared<TerminalProgressBar>(std::move(label)))) {}
    std::string KindName() const override { return "Rollout"; }
    std::string ToString() const override { return "Rollout:" + name_; }
    bool GetProperty(std::string_view name, Value& out) override {
        if (!NamesEqual(name, barName_)) return false;
        out = bar_;
        return true;
    }

  private:
    std::string name_, barName_;
    Value bar_;
};

[[maybe_unused]] const bool registered = [] {
    RegisterGlobalValue("Kxtexprog", Value::Object(std::make_shared<ProgressRollout>(
                                         "Kxtexprog", "CBprog", "Baking")));
    RegisterGlobalValue("VDmainroll", Value::Object(std::make_shared<ProgressRollout>(
                                          "VDmainroll", "VDprog", "Projecting")));
    return true;
}();

}  // namespace

}  // namespace tarvex::host
