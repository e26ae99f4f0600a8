// Native script functions and the global registry the script engine resolves names in.
//
// A native function receives its argument values in an `Args` and returns one Value. The
// accessors of `Args` convert with the engine's conversions and raise the script errors the
// caller sees: reading past the count is the argument-count error, a wrong kind names the
// function, the 1-based position, the expected kind and the kind given. A native function
// therefore checks no counts or kinds itself.
//
// Registration. Constructing a `Primitive` registers its name; destroying it (module unload)
// removes it. Lookup is case-insensitive. A dotted name registers a member of a struct-like
// global: `Primitive("polyop.getNumVerts", fn)` makes `polyop.getNumVerts $` callable from
// scripts, and `polyop` itself evaluates to an object whose properties are its members. The
// host adds global variables with `RegisterGlobalValue` (a constant, e.g. a ScriptObject such
// as `theHold`) or `RegisterGlobalAccessor` (native get/set, e.g. `subobjectLevel`). A script
// assignment to an accessor global goes to its setter; assigning to a name registered
// without a setter declares a script variable of that name that hides the registered one.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/function_signature.h"
#include "platform/script_value.h"

struct KeywordArg {
    std::string name;  // as written in the call
    Value value;
};

class Args {
  public:
    Args(std::string_view function, std::span<const Value> positional,
         std::span<const KeywordArg> keywords = {})
        : function_(function), positional_(positional), keywords_(keywords) {}

    int Count() const { return static_cast<int>(positional_.size()); }
    std::string_view FunctionName() const { return function_; }
    std::span<const Value> Positional() const { return positional_; }
    // Every keyword, for functions that read them all themselves (marks them all as read).
    std::span<const KeywordArg> Keywords() const {
        usedKeywords_ = ~std::uint64_t(0);
        return keywords_;
    }

    // The raw value at position i (0-based); i >= Count() raises the argument-count error.
    const Value& operator[](int i) const;

    // Converting accessors (0-based position; messages count from 1).
    int Int(int i) const;  // Integer; Float truncates; true/false give 1/0
    // A one-based element number (Int) as a zero-based index. The smallest integer has no
    // index below it and stays itself (negative: callers reject it as out of range) instead of
    // overflowing.
    int ZeroBasedIndex(int i) const;
    float Float(int i) const;         // Float or Integer
    bool Bool(int i) const;           // true/false/on/off only; anything else (1, 0...) is an error
    std::string String(int i) const;  // String or Name
    ::Point2 Point2At(int i) const;
    ::Point3 Point3At(int i) const;  // Point3 (a Color converts)
    ::Color ColorAt(int i) const;    // Color (a Point3 converts)
    ::Ray RayAt(int i) const;
    ::Matrix3 MatrixAt(int i) const;
    ::Quat QuatAt(int i) const;
    const ::BitArray& BitArrayAt(int i) const;  // must be a bit array: no conversion
    INode* Node(int i) const;                   // a node object; deleted nodes raise an error
    ::Modifier* Modifier(int i) const;
    ScriptObject* Object(int i) const;  // any ScriptObject

    // Keyword arguments `name:value` (case-insensitive); nullptr when not given.
    const Value* Keyword(std::string_view name) const;
    // Raises the unknown-keyword error for a keyword the function never asked for. A native
    // function reads its keywords with Keyword(), so after the call every keyword given but
    // never read is one the function does not have.
    void CheckKeywordsRead() const;
    // For functions that act before they have read every keyword (writing a file, say): raises
    // the unknown-keyword error up front for any keyword not in `names`.
    void AcceptKeywords(std::initializer_list<std::string_view> names) const;

  private:
    [[noreturn]] void WrongKind(int i, std::string_view expected) const;

    std::string_view function_;
    std::span<const Value> positional_;
    std::span<const KeywordArg> keywords_;
    mutable std::uint64_t usedKeywords_ =
        0;  // bit k: keyword k was read (beyond 64: all count read)
};

class Primitive {
  public:
    Primitive(const char* name, PrimitiveFn fn, int flags = 0);
    ~Primitive();
    Primitive(const Primitive&) = delete;
    Primitive& operator=(const Primitive&) = delete;

    const char* Name() const { return name_; }
    PrimitiveFn Function() const { return fn_; }
    int Flags() const { return flags_; }
    // The signature its module registered for it (platform/function_signature.h), or nullptr.
    const FunctionSignature* Signature() const { return FindSignature(name_); }

  private:
    const char* name_;
    PrimitiveFn fn_;
    int flags_;
};

using GlobalGetter = std::function<Value()>;
using GlobalSetter = std::function<void(const Value&)>;

// What a name found in the registry stands for.
struct GlobalEntry {
    std::string name;          // as registered
    Value value;               // primitives: a Function value; constants: the value
    GlobalGetter getter;       // set for accessor globals
    GlobalSetter setter;       // set for assignable accessor globals
    bool isNamespace = false;  // a struct-like global made of dotted primitive names

    Value Get() const { return getter ? getter() : value; }
};

// Finds a registered primitive, global or struct-like namespace (case-insensitive); a dotted
// name finds a member ("polyop.getNumVerts"). nullptr when absent.
const GlobalEntry* FindGlobalEntry(std::string_view name);
// Finds a registered primitive only.
const Primitive* FindPrimitive(std::string_view name);
void RegisterGlobalValue(std::string_view name, Value value);
void RegisterGlobalAccessor(std::string_view name, GlobalGetter getter, GlobalSetter setter = {});
void UnregisterGlobal(std::string_view name);
// The registered primitive names, in registration order.
std::vector<std::string> RegisteredPrimitiveNames();
// Grows whenever the registry changes, so that callers may cache lookups.
std::uint64_t GlobalRegistryGeneration();
// Calls a native function value with these arguments; converts stray C++ exceptions into
// script errors and raises the unknown-keyword error for keywords the function did not read.
Value CallNative(std::string_view name, PrimitiveFn fn, const Args& args);

// Keyword arguments that name parameters of a function's signature, moved to their positions:
// `TarvCircleLoop $ selectLoops:true` calls as `TarvCircleLoop $ false true 0 undefined`.
// Once a call names a parameter, the ones it leaves out take their natural defaults where they
// have one (flags false, the useModifier switch 0, the modifier and unused arguments
// undefined); optional parameters past the last one given stay left out, and any other
// parameter left out before one given is an error naming it. A keyword that names no
// parameter is an error before the call (offering the nearest parameter names), and so is
// naming a parameter that is also given by position. Returns the positional arguments.
std::vector<Value> BindKeywordArguments(const FunctionSignature& signature,
                                        std::span<const Value> positional,
                                        std::span<const KeywordArg> keywords);
