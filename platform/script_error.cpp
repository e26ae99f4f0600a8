/*
 * Builds and throws the script engine's errors and turns them into text. The Throw functions pass
 * a message with its kind to ScriptError; source position and call frames are added to the
 * exception later, and Describe joins all three. The float conversions at the end use the same
 * path to report values an int cannot hold.
 */
#include "platform/script_error.h"

#include <fmt/format.h>

#include <cmath>
#include <sstream>

// The base class is initialised first and copies the message, so it can be moved into message_
// afterwards.
ScriptError::ScriptError(ScriptErrorKind kind, std::string message)
    : std::runtime_error(message), kind_(kind), message_(std::move(message)) {}

void ScriptError::SetPositionIfUnset(const ScriptSourcePos& pos) {
    if (!pos_.IsSet() && pos.IsSet()) pos_ = pos;
}

static std::string FormatPos(const ScriptSourcePos& pos) {
    if (!pos.IsSet()) return {};
    if (pos.file.empty()) return fmt::format("{}:{}", pos.line, pos.column);
    return fmt::format("{}:{}:{}", pos.file, pos.line, pos.column);
}

std::string ScriptError::Describe() const {
    std::string out = pos_.IsSet() ? FormatPos(pos_) + ": " + message_ : message_;
    // A runaway recursion leaves thousands of entries: show the innermost ones.
    constexpr std::size_t kShown = 10;
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        // With 25 entries, indices 0 to 9 are printed and index 10 adds "... 15 more".
        if (i == kShown) {
            out += "\n  ... " + std::to_string(stack_.size() - kShown) + " more";
            break;
        }
        const ScriptStackEntry& e = stack_[i];
        out += "\n  in " + e.function;
        if (e.call.IsSet()) out += " called at " + FormatPos(e.call);
    }
    return out;
}

void ThrowArgCountError(std::string_view function, int wanted, int got, bool atLeast) {
    throw ScriptError(ScriptErrorKind::ArgCount,
                      fmt::format("Argument count error: {} wanted {}{}, got {}", function,
                                  atLeast ? "at least " : "", wanted, got));
}

void ThrowWrongKindError(std::string_view function, int position, std::string_view expected,
                         std::string_view got) {
    throw ScriptError(ScriptErrorKind::WrongKind, fmt::format("{}: argument {} expected {}, got {}",
                                                              function, position, expected, got));
}

void ThrowConversionError(std::string_view what, std::string_view expected) {
    throw ScriptError(ScriptErrorKind::WrongKind,
                      fmt::format("Unable to convert: {} to type: {}", what, expected));
}

void ThrowIndexError(std::string message) {
    throw ScriptError(ScriptErrorKind::IndexOutOfRange, std::move(message));
}

void ThrowUnknownProperty(std::string_view property, std::string_view in) {
    throw ScriptError(ScriptErrorKind::UnknownProperty,
                      fmt::format("Unknown property: \"{}\" in {}", property, in));
}

void ThrowRuntimeError(std::string message) {
    throw ScriptError(ScriptErrorKind::Runtime, std::move(message));
}

void ThrowInterruptError() {
    throw ScriptError(ScriptErrorKind::Interrupt, "Interrupted");
}

namespace {
[[noreturn]] void OutOfIntRange(float value, std::string_view what) {
    std::ostringstream text;
    text << what << ": " << value << " is not an integer in range";
    ThrowRuntimeError(text.str());
}
}  // namespace

int TruncateToInt(float value, std::string_view what) {
    // The check must come before the cast, which is undefined for values out of range. The upper
    // bound is 2^31 with >=, because 2147483647 has no exact float and would round up to it;
    // -2147483648 is exact and allowed.
    if (!std::isfinite(value) || value >= 2147483648.0f || value < -2147483648.0f)
        OutOfIntRange(value, what);
    return static_cast<int>(value);
}

int FloorToInt(float value, std::string_view what) {
    // Rounds towards minus infinity, so -1.5 gives -2 where TruncateToInt alone gives -1. NaN and
    // infinities pass through floor and are rejected by the range check.
    return TruncateToInt(std::floor(value), what);
}
