// The one exception family of the script engine. Everything that fails while a script runs
// (the engine itself, a native function's argument conversion, a host operation) throws a
// ScriptError; the engine fills in the source position of the failing expression and the
// chain of script functions that led there, and reports it to whoever ran the script.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class ScriptErrorKind {
    ArgCount,         // a function got fewer (or more) arguments than it reads
    WrongKind,        // a value of the wrong kind where another was expected
    IndexOutOfRange,  // an index outside the collection
    UnknownProperty,  // no such property on the value
    Runtime,          // any other failure while running
    Interrupt,        // the interrupt signal stopped the script; try/catch does not stop it
    Syntax,           // the text is not a valid script
    Thrown,           // raised by the script itself with `throw`
};

struct ScriptSourcePos {
    std::string file;  // empty for text without a file (the listener, ExecuteMAXScriptScript)
    int line = 0;      // 1-based; 0 means "not known yet"
    int column = 0;    // 1-based
    bool IsSet() const { return line > 0; }
};

// One script-function activation that the error passed through, innermost first.
struct ScriptStackEntry {
    std::string function;
    ScriptSourcePos call;  // where the function was called
};

class ScriptError : public std::runtime_error {
  public:
    ScriptError(ScriptErrorKind kind, std::string message);

    ScriptErrorKind Kind() const { return kind_; }
    const std::string& Message() const { return message_; }
    const ScriptSourcePos& Position() const { return pos_; }
    const std::vector<ScriptStackEntry>& CallStack() const { return stack_; }

    // Set by the engine: the innermost position wins, later calls keep it.
    void SetPositionIfUnset(const ScriptSourcePos& pos);
    void AddCallFrame(ScriptStackEntry entry) { stack_.push_back(std::move(entry)); }

    // For syntax errors: true when the text ended while an expression was still open, so that
    // an interactive reader knows to ask for another line.
    bool Incomplete() const { return incomplete_; }
    void SetIncomplete(bool incomplete) { incomplete_ = incomplete; }

    // "FILE:LINE:COL: message" (or "LINE:COL: message" without a file, or just the message
    // without a position), followed by one "  in NAME called at ..." line per stack entry.
    std::string Describe() const;

  private:
    ScriptErrorKind kind_;
    std::string message_;
    ScriptSourcePos pos_;
    std::vector<ScriptStackEntry> stack_;
    bool incomplete_ = false;
};

// "Argument count error: NAME wanted at least WANTED, got GOT" (or "wanted WANTED" when exact).
[[noreturn]] void ThrowArgCountError(std::string_view function, int wanted, int got,
                                     bool atLeast = true);
// "NAME: argument POSITION expected EXPECTED, got GOT" (position is 1-based).
[[noreturn]] void ThrowWrongKindError(std::string_view function, int position,
                                      std::string_view expected, std::string_view got);
// A wrong kind outside a function call: "Unable to convert: WHAT to type: EXPECTED".
[[noreturn]] void ThrowConversionError(std::string_view what, std::string_view expected);
[[noreturn]] void ThrowIndexError(std::string message);
[[noreturn]] void ThrowUnknownProperty(std::string_view property, std::string_view in);
[[noreturn]] void ThrowRuntimeError(std::string message);
// A float truncated (or floored) to an int, for script values that stand for counts, levels
// or pixels: NaN, infinities and values no int holds are a runtime error naming `what`
// ("subobjectLevel: 1e+38 is not an integer in range") instead of undefined behaviour.
int TruncateToInt(float value, std::string_view what);
int FloorToInt(float value, std::string_view what);
[[noreturn]] void ThrowInterruptError();
