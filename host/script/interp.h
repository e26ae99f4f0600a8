// The evaluator's state and run-time objects: frames, closures, structs, rollouts, the
// global table, the hooks into the host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/script/ast.h"
#include "host/script/engine.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex::host::script {

struct GlobalCell {
    std::string name;
    Value value;
};

// The slots of one activation (function call, top-level expression, struct instance,
// rollout). Frames that a closure captured take part in cycle collection.
struct Frame final : HeapObject {
    Frame(int n, std::shared_ptr<Frame> p)
        : slots(static_cast<std::size_t>(n)), parent(std::move(p)) {}
    ~Frame() override { ReleaseValuesDeferred(std::move(slots)); }
    std::string ToString() const override { return "<frame>"; }
    std::string KindName() const override { return "Frame"; }
    void Traverse(HeapVisitor& v) const override {
        v.Visit(slots);
        if (parent) v.Visit(parent.get());
    }
    void ClearReferences() override {
        ReleaseValuesDeferred(std::move(slots));
        slots.clear();
        parent.reset();
    }
    std::vector<Value> slots;
    std::shared_ptr<Frame> parent;
    bool tracked = false;
};

void CaptureFrame(const std::shared_ptr<Frame>& frame);

struct Closure final : HeapObject {
    Closure(std::shared_ptr<FnInfo> i, std::shared_ptr<Frame> e)
        : info(std::move(i)), env(std::move(e)) {}
    std::string ToString() const override { return info->name + "()"; }
    std::string KindName() const override { return "ScriptFunction"; }
    void Traverse(HeapVisitor& v) const override {
        if (env) v.Visit(env.get());
    }
    void ClearReferences() override { env.reset(); }
    std::shared_ptr<FnInfo> info;
    std::shared_ptr<Frame> env;
};

Value MakeClosure(std::shared_ptr<FnInfo> info, const std::shared_ptr<Frame>& env);

struct StructInstanceObj;

struct StructDefObj final : HeapObject {
    std::string ToString() const override;
    std::string KindName() const override { return "StructDef"; }
    void Traverse(HeapVisitor& v) const override;
    void ClearReferences() override;
    std::shared_ptr<StructInfo> info;
    std::shared_ptr<Frame> env;
    std::shared_ptr<StructInstanceObj> prototype;  // answers calls made on the definition
};

struct StructInstanceObj final : HeapObject {
    std::string ToString() const override;
    std::string KindName() const override { return def ? def->info->name : "StructInstance"; }
    void Traverse(HeapVisitor& v) const override;
    void ClearReferences() override;
    int MemberSlot(std::string_view name) const;
    std::shared_ptr<StructDefObj> def;
    std::shared_ptr<Frame> frame;
};

struct ControlObj final : ScriptObject {
    std::string KindName() const override;
    std::string ToString() const override { return KindName() + ":" + name; }
    bool GetProperty(std::string_view property, Value& out) override;
    bool SetProperty(std::string_view property, const Value& value) override;
    void Traverse(HeapVisitor& v) const override;
    void ClearReferences() override;
    Value* Find(std::string_view property);
    std::string type;
    std::string name;
    std::string caption;
    std::vector<std::pair<std::string, Value>> properties;
    std::vector<std::pair<std::string, Value>> handlers;  // event name, function
};

struct RolloutObj final : HeapObject {
    std::string ToString() const override { return "Rollout:" + info->name; }
    std::string KindName() const override { return "RolloutClass"; }
    void Traverse(HeapVisitor& v) const override;
    void ClearReferences() override;
    std::shared_ptr<RolloutInfo> info;
    std::shared_ptr<Frame> frame;
    std::string title;
    std::vector<std::shared_ptr<ControlObj>> controls;
    std::vector<std::pair<std::string, Value>> handlers;  // the rollout's own events (open, close)
    bool open = false;
    int width = 0;
    int height = 0;
    bool hasBackground = false;
    float background[3] = {0, 0, 0};
};

// A class value: `Integer`, `Point3`, `color`... Conversion targets of `as`, results of
// `classOf`, and constructors where the language has them (`color 1 2 3`, `ray p d`).
struct ClassObj final : ScriptObject {
    explicit ClassObj(std::string n) : name(std::move(n)) {}
    std::string KindName() const override { return "Class"; }
    std::string ToString() const override { return name; }
    bool Call(const Args& args, Value& out) override;
    std::string name;
};

// Control flow. In blocks, branches, loop and function bodies it passes as a completion
// status (Interp::flow); where an expression that does not handle it would go on, it is
// thrown as one of these signals instead (never caught by script try/catch).
enum class Flow : unsigned char { Normal, Continue, Exit, Return };
struct ReturnSignal {
    Value value;
};
struct ExitSignal {
    Value value;
    bool hasValue = false;
};
struct ContinueSignal {};

class Interp {
  public:
    Interp();
    ~Interp();

    static Interp* Current();

    // ---- control flow -------------------------------------------------------------------
    // A pending `continue`, `exit` or `return` and its value, set by those nodes and taken by
    // the loop or function that ends it (see Node::EvaluateFlow).
    Flow flow = Flow::Normal;
    Value flowValue;
    bool flowHasValue = false;
    void SetFlow(Flow f, Value v = Value(), bool hasValue = false) {
        flow = f;
        flowValue = std::move(v);
        flowHasValue = hasValue;
    }
    // Ends the pending flow and hands back its value.
    Value TakeFlow() {
        flow = Flow::Normal;
        flowHasValue = false;
        return std::move(flowValue);
    }
    // Throws the pending flow as its signal (for parents that do not handle it).
    [[noreturn]] void ThrowPendingFlow();

    // ---- names --------------------------------------------------------------------------
    std::shared_ptr<GlobalCell> FindGlobal(const std::string& lower) const;
    std::shared_ptr<GlobalCell> DeclareGlobal(const std::string& name);
    std::uint64_t NameGeneration() const {
        return userGlobalGeneration_ + GlobalRegistryGeneration();
    }
    int FileId(std::string_view file);
    ScriptSourcePos PosOf(const SrcPos& pos) const;

    // ---- running ------------------------------------------------------------------------
    // Parses and evaluates one top-level expression at a time; throws the first error.
    Value Run(std::string_view text, std::string_view file,
              const std::function<void(const Value&)>& onValue);
    // Reads and runs a script file (filein, tarvex run); the file is the source file
    // (getSourceFileName) while it runs. An unreadable file is a runtime error.
    Value RunScriptFile(const std::string& path,
                        const std::function<void(const Value&)>& onValue = {});
    bool ExecuteQuietOrLoud(std::string_view text, bool quiet);
    Value Apply(const Value& fn, std::span<const Value> args,
                std::span<const KeywordArg> keywords = {}, const SrcPos* callPos = nullptr);
    Value CallMethod(const Value& object, const std::string& name, std::span<const Value> args,
                     std::span<const KeywordArg> keywords, const SrcPos& callPos);
    void Print(std::string_view text);
    void ReportError(const ScriptError& error);

    // Checks stack room and the interrupt signal; called at every evaluation step.
    void CheckStack() const {
        if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackLimit_)
            StackOverflow();
    }
    [[noreturn]] void StackOverflow() const;

    // ---- values -------------------------------------------------------------------------
    Value GetProperty(const Value& object, std::string_view name);
    // Returns the new value of `object` when it is a value kind that must be stored back
    // (points, strings...), else undefined with `writeBack` false.
    Value SetProperty(const Value& object, std::string_view name, const Value& value,
                      bool& writeBack);
    Value GetItem(const Value& object, const Value& index);
    Value SetItem(const Value& object, const Value& index, const Value& value, bool& writeBack);
    std::vector<Value> Elements(const Value& collection);
    Value ClassValue(const std::string& name);
    Value ClassOf(const Value& v);

    // ---- structures ---------------------------------------------------------------------
    Value Construct(const std::shared_ptr<StructDefObj>& def, std::span<const Value> args,
                    std::span<const KeywordArg> keywords);
    void OpenDialog(const std::shared_ptr<RolloutObj>& rollout, int width, int height,
                    const Value* background);
    void CloseDialog(const std::shared_ptr<RolloutObj>& rollout);
    std::vector<std::shared_ptr<RolloutObj>>& OpenDialogs() { return openDialogs_; }
    void CallHandler(const std::vector<std::pair<std::string, Value>>& handlers,
                     std::string_view event, std::span<const Value> args = {});

    // ---- state --------------------------------------------------------------------------
    std::shared_ptr<Frame> frame;  // the running activation
    ScriptHooks hooks;
    std::function<void(std::string_view)> output;
    std::function<void(std::string_view)> warnings;  // empty: standard error
    std::mt19937 random{0};
    std::vector<ScriptError> caught;  // errors being handled by catch blocks, innermost last
    std::unordered_map<std::string, std::shared_ptr<GlobalCell>> globals;
    int runDepth = 0;  // nesting of Run/Execute calls
    // The script files being run, innermost last (RunScriptFile).
    std::vector<std::string> sourceFiles;
    // Where the native function being applied was called from, when the call is in script
    // text (null otherwise): natives that run script text report errors through it.
    const SrcPos* nativeCallPos = nullptr;

  private:
    void SetStackLimit();
    // The registered signature of a native function, kept per function while the registry
    // stays the same.
    const FunctionSignature* SignatureOf(PrimitiveFn native, const std::string& name);
    // Calls a library function through the host's libraryCall hook (directly without one).
    Value CallLibrary(const FunctionSignature& signature, PrimitiveFn native,
                      const std::string& name, std::span<const Value> args, const SrcPos* callPos);

    std::uint64_t userGlobalGeneration_ = 0;
    std::vector<std::string> files_;
    std::vector<std::shared_ptr<RolloutObj>> openDialogs_;
    std::uintptr_t stackLimit_ = 0;
    std::size_t gcThreshold_ = 20000;
    std::unordered_map<PrimitiveFn, const FunctionSignature*> signatures_;
    std::uint64_t signaturesGeneration_ = 0;
};

DialogInfo DescribeDialog(const RolloutObj& rollout);

// Operators and conversions (ops.cpp).
Value BinaryOperation(BinOp op, const Value& a, const Value& b);
Value Negate(const Value& v);
bool Truthy(const Value& v, const char* context);
Value ConvertTo(const Value& v, const Value& target);
// A one-based index from a script value; throws for non-numbers and indices below 1.
int ScriptIndex(const Value& index);

// Registers the built-in functions and classes (builtins.cpp).
void RegisterBuiltins(Interp& in);
// Registers apropos, showProperties and getPropNames (builtins_help.cpp).
void RegisterHelpBuiltins();
// Registers the file-name and script-file functions: getSourceFileName, filein, getFiles,
// getFilenamePath, getFilenameFile, getFilenameType, doesFileExist (builtins_files.cpp).
void RegisterFileBuiltins();
// Registers stringStream and its reading functions (builtins_streams.cpp).
void RegisterStreamBuiltins();
// The text of a stringStream value, for `as string`; false for other values.
bool StringStreamText(const Value& v, std::string& text);
// Appends text to a stringStream value (the `to:` of print and format); false for other
// values.
bool WriteToStringStream(const Value& stream, std::string_view function, std::string_view text);
// Case-insensitive match with `*` (any run of characters) and `?` (any one character).
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace tarvex::host::script
