// The evaluator's core: running text, applying functions, properties and items of values,
// structs and rollouts.
#include "host/script/interp.h"

#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/script/parser.h"
#include "platform/name_suggestions.h"

namespace tarvex::host::script {

namespace {

// Script text enters through Run, which evaluates one top-level expression after another, each in
// a fresh frame. Calls reach Apply, which swaps in a frame for script functions and hands native
// ones to the library hook. Property and item access work on the resulting values, and dialogs run
// their handlers back through Apply. All of these share the active frame, the pending flow state
// and this pointer, through which code without an Interp argument finds its engine. It is one
// pointer for the process, so nested engines must restore it when they finish.
Interp* current = nullptr;

// Upper bounds on what one script assignment can allocate: 16,777,216 array items, 67,108,864 bits
// and as many string characters. A mistyped index such as 2000000000 then ends in a script error
// instead of exhausting memory.
constexpr std::size_t kMaxArrayItems = std::size_t(1) << 24;
constexpr int kMaxBits = 1 << 26;
constexpr std::size_t kMaxStringLength = std::size_t(1) << 26;

// Makes a frame the active one for a C++ scope. The destructor puts the caller's frame back on a
// thrown error or signal too; otherwise a script that catches the error would go on with the
// callee's locals.
struct FrameSwap {
    Interp& in;
    std::shared_ptr<Frame> saved;
    FrameSwap(Interp& i, std::shared_ptr<Frame> f) : in(i), saved(std::move(i.frame)) {
        in.frame = std::move(f);
    }
    ~FrameSwap() { in.frame = std::move(saved); }
};

// Counts nesting for the length of a scope and stays correct when an exception leaves it. Run
// depends on this, because it treats depth 0 on entry and depth 1 in its error handler as the
// outermost run.
struct DepthCount {
    int& depth;
    explicit DepthCount(int& d) : depth(d) { ++depth; }
    ~DepthCount() { --depth; }
};

bool Is(std::string_view a, std::string_view b) {
    return NamesEqual(a, b);
}

// Maps a component name to its 0-based position, or -1 when the kind has no such component. Colors
// take the short and long names (g and green both give 1), and z is refused for a Point2.
int ComponentIndex(ValueKind kind, std::string_view name) {
    if (kind == ValueKind::Color) {
        if (Is(name, "r") || Is(name, "red")) return 0;
        if (Is(name, "g") || Is(name, "green")) return 1;
        if (Is(name, "b") || Is(name, "blue")) return 2;
        return -1;
    }
    if (Is(name, "x")) return 0;
    if (Is(name, "y")) return 1;
    if (Is(name, "z") && kind == ValueKind::Point3) return 2;
    return -1;
}

// The fourth row holds the translation, so row4, translation and pos all give index 3. Any other
// name gives -1, which callers turn into an unknown property error.
int RowIndex(std::string_view name) {
    if (Is(name, "row1")) return 0;
    if (Is(name, "row2")) return 1;
    if (Is(name, "row3")) return 2;
    if (Is(name, "row4") || Is(name, "translation") || Is(name, "pos")) return 3;
    return -1;
}

// Builds a changed copy and leaves v alone; for Point3 [1,2,3], i = 1 and f = 9 the result is
// [1,9,3]. The index is not checked here, so callers must have validated it for the kind.
Value WithComponent(const Value& v, int i, float f) {
    const float* c = v.Components();
    float n[3] = {c[0], c[1], c[2]};
    n[i] = f;
    switch (v.Kind()) {
        case ValueKind::Point2:
            return Value::Point2(n[0], n[1]);
        case ValueKind::Color:
            return Value::Color(n[0], n[1], n[2]);
        default:
            return Value::Point3(n[0], n[1], n[2]);
    }
}

// Integers and floats pass; anything else is a conversion error, so a numeric string is not parsed
// silently.
float NumberArg(const Value& v) {
    if (!v.IsNumber()) ThrowConversionError(v.ToString(), "Float");
    return v.AsFloat();
}

// A new size for `.count`: a non-negative integer within the limit.
int CountArg(const Value& v, std::size_t limit) {
    if (!v.IsInteger()) ThrowConversionError(v.ToString(), "Integer");
    int n = v.AsInteger();
    // The sign test has to come before the cast below: -1 cast to size_t is a huge number and
    // would be reported as too large instead of negative.
    if (n < 0) ThrowIndexError("Runtime error: count must not be negative, got: " + v.ToString());
    if (static_cast<std::size_t>(n) > limit)
        ThrowRuntimeError("Runtime error: collection too large");
    return n;
}

// Meant for Point2, Point3 and Color only; every other kind would also answer 3.
int ComponentCount(ValueKind k) {
    return k == ValueKind::Point2 ? 2 : 3;
}

}  // namespace

// Registers a frame with the cycle collector the first time something long-lived refers to it.
// Frames of ordinary calls are never registered and go away by reference count alone. The tracked
// flag keeps a frame shared by several closures from being registered twice.
void CaptureFrame(const std::shared_ptr<Frame>& frame) {
    if (frame && !frame->tracked) {
        frame->tracked = true;
        TrackHeapObject(frame);
    }
}

// A closure and the frame it was made in can refer to each other, since the frame may store the
// closure, so both are tracked. Without an environment the closure has no such link, and reference
// counting is enough.
Value MakeClosure(std::shared_ptr<FnInfo> info, const std::shared_ptr<Frame>& env) {
    auto c = std::make_shared<Closure>(std::move(info), env);
    if (env) {
        CaptureFrame(env);
        TrackHeapObject(c);
    }
    return Value::Heap(ValueKind::Function, c);
}

// ---------------------------------------------------------------------------------------
// Run-time objects

std::string StructDefObj::ToString() const {
    // Gives text such as #Struct:Foo(size:<data>; grow:<fn>), with the members in declaration
    // order.
    std::string out = "#Struct:" + info->name + "(";
    for (std::size_t i = 0; i < info->members.size(); ++i) {
        if (i > 0) out += "; ";
        out += info->members[i].name + (info->members[i].fn ? ":<fn>" : ":<data>");
    }
    return out + ")";
}

// The prototype is an instance that points back to this definition, a cycle that reference counts
// cannot free. Any shared reference added to this class must be visited here and dropped in
// ClearReferences.
void StructDefObj::Traverse(HeapVisitor& v) const {
    if (env) v.Visit(env.get());
    if (prototype) v.Visit(prototype.get());
}

// Breaks the cycles through this object, so its other methods must cope with both pointers being
// null afterwards.
void StructDefObj::ClearReferences() {
    env.reset();
    prototype.reset();
}

// Searches without regard to how the script spelled the name, as NamesEqual compares. Gives -1 for
// an unknown member and also once ClearReferences has dropped the definition.
int StructInstanceObj::MemberSlot(std::string_view name) const {
    if (!def) return -1;
    for (const auto& m : def->info->members) {
        if (NamesEqual(m.name, name)) return m.slot;
    }
    return -1;
}

std::string StructInstanceObj::ToString() const {
    // Both pointers are null after ClearReferences, and the object may still be printed then.
    if (!def || !frame) return "(struct)";
    std::string out = "(" + def->info->name;
    for (const auto& m : def->info->members) {
        // Methods are left out, so an instance prints as (Foo size:3) even when Foo also has
        // functions.
        if (m.fn) continue;
        out += " " + m.name + ":" + frame->slots[static_cast<std::size_t>(m.slot)].ToString();
    }
    return out + ")";
}

// Method closures live in the frame's slots and have that same frame as their environment, so
// every instance with a method is part of a cycle.
void StructInstanceObj::Traverse(HeapVisitor& v) const {
    if (def) v.Visit(def.get());
    if (frame) v.Visit(frame.get());
}

void StructInstanceObj::ClearReferences() {
    def.reset();
    frame.reset();
}

// Capitalizes an ASCII first letter only: type button gives ButtonControl. An empty type gives
// just Control.
std::string ControlObj::KindName() const {
    std::string k = type;
    if (!k.empty() && k[0] >= 'a' && k[0] <= 'z') k[0] = static_cast<char>(k[0] - 'a' + 'A');
    return k + "Control";
}

// Returns a pointer into the property list, so it is for immediate use and must not be kept while
// properties are added or cleared.
Value* ControlObj::Find(std::string_view property) {
    for (auto& [key, value] : properties) {
        if (NamesEqual(key, property)) return &value;
    }
    return nullptr;
}

bool ControlObj::GetProperty(std::string_view property, Value& out) {
    if (Is(property, "caption") || Is(property, "text")) {
        out = Value::String(caption);
        return true;
    }
    if (Is(property, "name")) {
        out = Value::String(name);
        return true;
    }
    if (Value* v = Find(property)) {
        out = *v;
        return true;
    }
    // Checked after the stored properties, so these are defaults: a control reports true until a
    // script has set the property, and the stored value from then on.
    if (Is(property, "enabled") || Is(property, "visible")) {
        out = Value::True();
        return true;
    }
    return false;
}

// Accepts any name. Caption and text are two names for one field that holds the display text of
// the value; other names are stored as given, which is why this never returns false.
bool ControlObj::SetProperty(std::string_view property, const Value& value) {
    if (Is(property, "caption") || Is(property, "text")) {
        caption = value.ToDisplayString();
        return true;
    }
    if (Value* v = Find(property)) {
        *v = value;
    } else {
        properties.emplace_back(std::string(property), value);
    }
    return true;
}

void ControlObj::Traverse(HeapVisitor& v) const {
    for (const auto& [key, value] : properties) v.Visit(value);
    for (const auto& [key, value] : handlers) v.Visit(value);
}

void ControlObj::ClearReferences() {
    properties.clear();
    handlers.clear();
}

// The frame, the controls and the event handlers can each lead back to the rollout through
// closures, so all three are reported.
void RolloutObj::Traverse(HeapVisitor& v) const {
    if (frame) v.Visit(frame.get());
    for (const auto& c : controls) v.Visit(c.get());
    for (const auto& [key, value] : handlers) v.Visit(value);
}

// The rollout's info stays, so its name remains readable. The frame becomes null, which is why
// property access tests r->frame before using a member slot.
void RolloutObj::ClearReferences() {
    frame.reset();
    controls.clear();
    handlers.clear();
}

// ---------------------------------------------------------------------------------------
// Interp

// The engine that built-in functions act on: the one most recently created or running.
struct CurrentScope {
    // Holds the previous engine, so that one engine running inside a call of another hands the
    // built-ins back to the outer one at the end, errors included.
    Interp* saved;
    explicit CurrentScope(Interp* in) : saved(current) { current = in; }
    ~CurrentScope() { current = saved; }
};

Interp::Interp() {
    // Set before the built-ins are registered, so that Current() already gives this engine during
    // registration.
    current = this;
    RegisterBuiltins(*this);
    SetStackLimit();
}

Interp::~Interp() {
    // Open dialogs are dropped without running their close handlers or the dialogClosed hook,
    // since no script should run while the engine is being taken down.
    openDialogs_.clear();
    frame.reset();
    // Cells are shared pointers and may outlive the map. Emptying each value first releases the
    // data even where something else still holds the cell.
    for (auto& [name, cell] : globals) cell->value = Value();
    globals.clear();
    caught.clear();
    // What this engine made and nobody else holds now only references itself: free those
    // cycles (a collection, not a clear, so that another engine's data stays intact).
    CollectCycles();
    if (current == this) current = nullptr;
}

Interp* Interp::Current() {
    return current;
}

void Interp::SetStackLimit() {
    // The bounds of a thread's stack do not change: ask once per thread (reading them is slow).
    thread_local std::uintptr_t cached = 0;
    // Zero means this thread has not been asked yet. The cache belongs to the thread and the limit
    // to the engine, so an engine that moves to another thread picks up that thread's bounds at
    // its next outermost Run.
    if (cached != 0) {
        stackLimit_ = cached;
        return;
    }
    // Its destructor copies the computed limit into the cache on every way out, the fallback
    // return below as well as the normal end.
    struct Store {
        Interp& in;
        ~Store() { cached = in.stackLimit_; }
    } store{*this};
    pthread_attr_t attr;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    // The queried bounds are used only if they are plausible: the stack grows down, so the current
    // frame address cannot lie below the lowest address of the stack.
    if (low == nullptr || size == 0 || here < bottom) {
        stackLimit_ = here - (std::uintptr_t(4) << 20);  // unknown bounds: allow 4 MB from here
        return;
    }
    // Keep a reserve for error handling, sanitizers and native functions.
    const std::uintptr_t reserve = std::min<std::uintptr_t>(size / 4, std::uintptr_t(1) << 20);
    // The limit lies above the true end by a quarter of the stack, at most 1 MB. An 8 MB stack
    // keeps 1 MB in reserve and a 2 MB stack keeps 512 KB.
    stackLimit_ = bottom + reserve;
}

void Interp::StackOverflow() const {
    ThrowRuntimeError("Runtime error: stack overflow (recursion too deep)");
}

// The key must already be in lower case, as DeclareGlobal stores it; a mixed-case name is simply
// not found. Null means undeclared.
std::shared_ptr<GlobalCell> Interp::FindGlobal(const std::string& lower) const {
    auto it = globals.find(lower);
    return it == globals.end() ? nullptr : it->second;
}

std::shared_ptr<GlobalCell> Interp::DeclareGlobal(const std::string& name) {
    std::string lower = LowerName(name);
    // Looking up with [] creates an empty entry for a new name, which is filled just below.
    // Declaring an existing global again returns its cell with the value untouched, and the cell
    // keeps the spelling of the first declaration.
    auto& cell = globals[lower];
    if (!cell) {
        cell = std::make_shared<GlobalCell>();
        cell->name = name;
        ++userGlobalGeneration_;
    }
    return cell;
}

// The id is the index in files_, and source positions store only that number. Entries must
// therefore not be removed or reordered while positions refer to them.
int Interp::FileId(std::string_view file) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i] == file) return static_cast<int>(i);
    }
    files_.emplace_back(file);
    return static_cast<int>(files_.size() - 1);
}

ScriptSourcePos Interp::PosOf(const SrcPos& pos) const {
    ScriptSourcePos out;
    // A position with no valid file id keeps its line and column and gets an empty file name.
    if (pos.file >= 0 && static_cast<std::size_t>(pos.file) < files_.size())
        out.file = files_[static_cast<std::size_t>(pos.file)];
    out.line = pos.line;
    out.column = pos.column;
    return out;
}

Value Interp::Run(std::string_view text, std::string_view file,
                  const std::function<void(const Value&)>& onValue) {
    // Only the outermost run resets this state: an old interrupt request, the stack limit for the
    // current thread and any flow left pending. A nested run doing the same would swallow an
    // interrupt meant for the script around it.
    if (runDepth == 0) {
        ClearInterrupt();
        SetStackLimit();
        TakeFlow();
    }
    DepthCount depth(runDepth);
    CurrentScope scope(this);
    try {
        Parser parser(*this, text, FileId(file));
        Value last;
        // Each expression is evaluated before the next one is asked for, so its effects, such as
        // new globals, are in place by then and remain if a later expression fails.
        while (auto top = parser.Next()) {
            {
                // A top-level expression gets its own frame without a parent, so its locals do not
                // reach the next expression. The inner block ends before onValue, which puts the
                // previous frame back first.
                FrameSwap swap(*this, std::make_shared<Frame>(top->slotCount, nullptr));
                try {
                    last = top->node->EvaluateFlow(*this);
                    // Return, exit and continue can arrive as a pending flow state or as a thrown
                    // signal. Turning the pending state into its signal lets the handlers below
                    // deal with both.
                    if (flow != Flow::Normal) ThrowPendingFlow();
                } catch (ReturnSignal& r) {
                    // A top-level return ends only its own expression: its value becomes the
                    // result and the loop goes on with the next expression.
                    last = r.value;
                } catch (ExitSignal&) {
                    ScriptError e(ScriptErrorKind::Runtime,
                                  "Runtime error: exit outside of a loop");
                    // The position must be taken here, while the parsed expression still exists;
                    // the error would otherwise name no place in the source.
                    e.SetPositionIfUnset(PosOf(top->node->pos));
                    throw e;
                } catch (ContinueSignal&) {
                    ScriptError e(ScriptErrorKind::Runtime,
                                  "Runtime error: continue outside of a loop");
                    e.SetPositionIfUnset(PosOf(top->node->pos));
                    throw e;
                }
            }
            // Frees the parsed expression before the callback and the collection run. Functions it
            // defined live on through their shared FnInfo.
            top.reset();
            if (onValue) onValue(last);
            // The collector runs when the number of tracked objects passes a threshold that
            // follows the survivors: with 4,000 left the next run comes above 20,000, with 15,000
            // left above 30,000. The cost so stays in proportion to the live data.
            if (TrackedHeapObjectCount() > gcThreshold_) {
                CollectCycles();
                gcThreshold_ = std::max<std::size_t>(20000, 2 * TrackedHeapObjectCount());
            }
        }
        return last;
    } catch (ScriptError& e) {
        // The depth counter still includes this run, so 1 means the outermost. Nested runs leave
        // the interrupt set, and the scripts around them stop too.
        if (runDepth == 1 && e.Kind() == ScriptErrorKind::Interrupt) ClearInterrupt();
        throw;
    }
}

// Reports failure through the result instead of throwing. Quiet suppresses only the message, and
// both script errors and other standard exceptions give false. The text runs under an empty file
// name.
bool Interp::ExecuteQuietOrLoud(std::string_view text, bool quiet) {
    try {
        Run(text, {}, {});
        return true;
    } catch (const ScriptError& e) {
        if (!quiet) ReportError(e);
    } catch (const std::exception& e) {
        if (!quiet) Print(std::string("-- Runtime error: ") + e.what() + "\n");
    }
    return false;
}

// Writes the text as it is, without adding a line end, so callers supply their own.
void Interp::Print(std::string_view text) {
    if (output) {
        output(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

Value Interp::RunScriptFile(const std::string& path,
                            const std::function<void(const Value&)>& onValue) {
    std::stringstream text;
    {
        // Closed before the script runs, so that files running files keep no descriptors open.
        std::error_code ec;
        // Opening a folder for reading can succeed on Linux and fail only at the first read, so
        // folders are refused beforehand with a clear message.
        if (std::filesystem::is_directory(path, ec))
            ThrowRuntimeError("Runtime error: cannot read script file " + path +
                              ": it is a folder");
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // errno is copied first, because building the message may call library functions that
            // overwrite it.
            const std::error_code why(errno, std::generic_category());
            ThrowRuntimeError("Runtime error: cannot read script file " + path + ": " +
                              why.message());
        }
        text << in.rdbuf();
        if (in.bad()) ThrowRuntimeError("Runtime error: cannot read script file " + path);
    }
    // The top of this list is the file now running. PopFile removes it even when the script fails,
    // so a failed file does not stay behind as the current one.
    sourceFiles.push_back(path);
    struct PopFile {
        std::vector<std::string>& files;
        ~PopFile() { files.pop_back(); }
    } pop{sourceFiles};
    return Run(text.str(), path, onValue);
}

// Caches signatures by function pointer, so a native function's name is searched only on its first
// call. A change of the global registry's generation empties the cache, since stored pointers and
// misses may be out of date.
const FunctionSignature* Interp::SignatureOf(PrimitiveFn native, const std::string& name) {
    if (signaturesGeneration_ != GlobalRegistryGeneration()) {
        signatures_.clear();
        signaturesGeneration_ = GlobalRegistryGeneration();
    }
    // A function without a signature is cached as null too, which spares the search on every later
    // call.
    auto [it, fresh] = signatures_.try_emplace(native, nullptr);
    if (fresh) it->second = FindSignature(name);
    return it->second;
}

Value Interp::CallLibrary(const FunctionSignature& signature, PrimitiveFn native,
                          const std::string& name, std::span<const Value> args,
                          const SrcPos* callPos) {
    // Performs the actual call when invoked. With a hook installed, the hook decides whether and
    // when that happens and supplies the result. The lambda refers to this function's arguments,
    // so the hook must not keep it after returning.
    auto call = [&] { return CallNative(name, native, Args(name, args)); };
    if (!hooks.libraryCall) return call();
    return hooks.libraryCall(signature, args, callPos ? PosOf(*callPos) : ScriptSourcePos{}, call);
}

void Interp::ReportError(const ScriptError& error) {
    std::string text = error.Describe();
    std::string out = "-- ";
    // Puts the comment prefix on every line, so a two-line error prints as "-- first" and "--
    // second" and the whole output stays a script comment.
    for (char c : text) {
        out += c;
        if (c == '\n') out += "-- ";
    }
    Print(out + "\n");
}

Value Interp::Apply(const Value& fn, std::span<const Value> args,
                    std::span<const KeywordArg> keywords, const SrcPos* callPos) {
    // Checking at each call lets an interrupt stop endless recursion and loops that call
    // functions.
    ThrowIfInterrupted();
    CurrentScope scope(this);
    switch (fn.Kind()) {
        case ValueKind::Function: {
            if (PrimitiveFn native = fn.AsNative()) {
                std::string name = fn.NativeName();
                struct CallPosScope {
                    const SrcPos*& slot;
                    const SrcPos* saved;
                    ~CallPosScope() { slot = saved; }
                } keepPos{nativeCallPos, nativeCallPos};
                // Native code can read the call position from nativeCallPos while it runs.
                // CallPosScope restores the outer position afterwards, so nested native calls do
                // not leave theirs behind.
                nativeCallPos = callPos;
                const FunctionSignature* signature = SignatureOf(native, name);
                // Without a signature there is nothing to bind keywords to, so they go to the
                // function as given, and the library hook is bypassed.
                if (signature == nullptr)
                    return CallNative(name, native, Args(name, args, keywords));
                if (keywords.empty()) return CallLibrary(*signature, native, name, args, callPos);
                // Keywords are turned into positional arguments by the signature, so from here on
                // the hook and the function see one flat argument list.
                std::vector<Value> bound = BindKeywordArguments(*signature, args, keywords);
                return CallLibrary(*signature, native, name, bound, callPos);
            }
            auto closure = std::static_pointer_cast<Closure>(fn.HeapPtr());
            const FnInfo& info = *closure->info;
            // Positional arguments of script functions must match exactly in number. Only keyword
            // parameters may be left out.
            if (args.size() != info.positional.size()) {
                ThrowArgCountError(info.name, static_cast<int>(info.positional.size()),
                                   static_cast<int>(args.size()), false);
            }
            if (TrackedHeapObjectCount() > gcThreshold_) {
                CollectCycles();
                gcThreshold_ = std::max<std::size_t>(20000, 2 * TrackedHeapObjectCount());
            }
            auto f = std::make_shared<Frame>(info.slotCount, closure->env);
            // The parameters may sit in any slot of the frame; info.positional gives the slot of
            // each one in call order.
            for (std::size_t i = 0; i < args.size(); ++i)
                f->slots[static_cast<std::size_t>(info.positional[i])] = args[i];
            FrameSwap swap(*this, f);
            try {
                // Runs after the frame swap, so a default expression can use the positional
                // arguments and the keyword parameters declared before it. With neither an
                // argument nor a default the parameter becomes unsupplied.
                for (const auto& key : info.keywords) {
                    const Value* given = nullptr;
                    for (const auto& k : keywords) {
                        // The loop does not stop at a match, so of two equal keywords the last one
                        // counts. A keyword the function does not declare is not looked at.
                        if (NamesEqual(k.name, key.name)) given = &k.value;
                    }
                    Value v = given != nullptr   ? *given
                              : key.defaultValue ? key.defaultValue->Evaluate(*this)
                                                 : Value::Unsupplied();
                    f->slots[static_cast<std::size_t>(key.slot)] = std::move(v);
                }
                Value result = info.body->EvaluateFlow(*this);
                // A pending return is consumed here and becomes the result of the call. Any other
                // pending flow is thrown as its signal and ends in the errors below, so a function
                // cannot exit or continue a loop of its caller.
                if (flow == Flow::Return) return TakeFlow();
                if (flow != Flow::Normal) ThrowPendingFlow();
                return result;
            } catch (ReturnSignal& r) {
                return r.value;
            } catch (ExitSignal&) {
                ThrowRuntimeError("Runtime error: exit outside of a loop");
            } catch (ContinueSignal&) {
                ThrowRuntimeError("Runtime error: continue outside of a loop");
            } catch (ScriptError& e) {
                // Each script function the error passes through adds one entry, so the call stack
                // builds up from the innermost function outwards. The rethrow keeps the same error
                // object.
                ScriptStackEntry entry;
                entry.function = info.name;
                if (callPos != nullptr) entry.call = PosOf(*callPos);
                e.AddCallFrame(std::move(entry));
                throw;
            }
        }
        case ValueKind::StructDef:
            return Construct(std::static_pointer_cast<StructDefObj>(fn.HeapPtr()), args, keywords);
        case ValueKind::Object: {
            Value out;
            std::string name = fn.ToString();
            Args callArgs(name, args, keywords);
            // A false result means the object is not callable and leads to the type error at the
            // end. The keyword check follows the call because only then is it known which keywords
            // were read.
            if (fn.AsObject()->Call(callArgs, out)) {
                callArgs.CheckKeywordsRead();
                return out;
            }
            break;
        }
        default:
            break;
    }
    ThrowRuntimeError("Type error: Call needs function or class, got: " + fn.ToString());
}

Value Interp::CallMethod(const Value& object, const std::string& name, std::span<const Value> args,
                         std::span<const KeywordArg> keywords, const SrcPos& callPos) {
    // Host objects get the first chance to handle the name as a method. If they decline, or the
    // value is of another kind, the name is read as a property and its value is applied, which is
    // how the functions of a struct instance are called.
    if (ScriptObject* o = object.AsObject()) {
        Value out;
        ThrowIfInterrupted();
        try {
            Args callArgs(name, args, keywords);
            if (o->CallMethod(name, callArgs, out)) {
                callArgs.CheckKeywordsRead();
                return out;
            }
        } catch (const ScriptError&) {
            // Script errors pass unchanged, so their kind and position survive. Other standard
            // exceptions are converted below into a runtime error that names the method.
            throw;
        } catch (const std::exception& e) {
            ThrowRuntimeError("Runtime error: " + name + ": " + e.what());
        }
    }
    return Apply(GetProperty(object, name), args, keywords, &callPos);
}

// Creates an instance whose members are slots of one frame, with the definition's environment as
// parent. Members are filled in declaration order, so an initializer can use the ones declared
// before it.
Value Interp::Construct(const std::shared_ptr<StructDefObj>& def, std::span<const Value> args,
                        std::span<const KeywordArg> keywords) {
    const StructInfo& info = *def->info;
    auto instance = std::make_shared<StructInstanceObj>();
    instance->def = def;
    instance->frame = std::make_shared<Frame>(info.slotCount, def->env);
    // Tracked before any initializer runs, because the frame and its method closures refer to each
    // other and the collector must be able to find them even if an initializer throws.
    CaptureFrame(instance->frame);
    TrackHeapObject(instance);
    std::size_t dataMembers = 0;
    // Only data members take positional arguments. A struct with two data members and three
    // functions accepts at most two.
    for (const auto& m : info.members) dataMembers += m.fn ? 0 : 1;
    if (args.size() > dataMembers) {
        ThrowArgCountError(info.name, static_cast<int>(dataMembers), static_cast<int>(args.size()),
                           false);
    }
    FrameSwap swap(*this, instance->frame);
    std::size_t next = 0;
    for (const auto& m : info.members) {
        Value& slot = instance->frame->slots[static_cast<std::size_t>(m.slot)];
        if (m.fn) {
            // The instance's own frame is the environment, so a method sees and changes the
            // members of exactly this instance.
            slot = MakeClosure(m.fn, instance->frame);
            continue;
        }
        const Value* given = nullptr;
        for (const auto& k : keywords) {
            if (NamesEqual(k.name, m.name)) given = &k.value;
        }
        // A keyword goes before a positional argument, and that before the initializer. A member
        // with none of them keeps the slot's initial value.
        if (given != nullptr) {
            slot = *given;
        } else if (next < args.size()) {
            slot = args[next];
        } else if (m.init) {
            slot = m.init->Evaluate(*this);
        }
        // Counts data members, not arguments used, so the second positional argument belongs to
        // the second data member even when the first was given by keyword.
        ++next;
    }
    return Value::Heap(ValueKind::StructInstance, instance);
}

// ---------------------------------------------------------------------------------------
// Properties and items

Value Interp::GetProperty(const Value& object, std::string_view name) {
    // Cases that do not know the name break out to the common error at the end. Host objects throw
    // their own error instead, because they can list property names for a suggestion.
    switch (object.Kind()) {
        case ValueKind::Point2:
        case ValueKind::Point3:
        case ValueKind::Color: {
            int i = ComponentIndex(object.Kind(), name);
            if (i >= 0) return Value::Float(object.Components()[i]);
            if (object.Kind() == ValueKind::Color && (Is(name, "a") || Is(name, "alpha")))
                return Value::Float(255.0f);
            break;
        }
        case ValueKind::String:
            if (Is(name, "count"))
                return Value::Integer(static_cast<int>(object.AsString().size()));
            break;
        case ValueKind::Array:
            if (Is(name, "count")) return Value::Integer(static_cast<int>(object.AsArray().size()));
            break;
        case ValueKind::BitArray:
            if (Is(name, "count")) return Value::Integer(object.AsBitArray().GetSize());
            if (Is(name, "numberSet")) return Value::Integer(object.AsBitArray().NumberSet());
            if (Is(name, "isEmpty")) return Value::Bool(object.AsBitArray().IsEmpty());
            break;
        case ValueKind::Ray:
            if (Is(name, "pos")) return Value::Point3(object.AsRay().p);
            if (Is(name, "dir")) return Value::Point3(object.AsRay().dir);
            break;
        case ValueKind::Matrix3: {
            int row = RowIndex(name);
            if (row >= 0) return Value::Point3(object.AsMatrix3().GetRow(row));
            break;
        }
        case ValueKind::Quat: {
            ::Quat q = object.AsQuat();
            if (Is(name, "x")) return Value::Float(q.x);
            if (Is(name, "y")) return Value::Float(q.y);
            if (Is(name, "z")) return Value::Float(q.z);
            if (Is(name, "w")) return Value::Float(q.w);
            // AngAxis gives radians, while scripts work in degrees.
            if (Is(name, "angle")) return Value::Float(RadToDeg(AngAxis(q).angle));
            if (Is(name, "axis")) return Value::Point3(AngAxis(q).axis);
            break;
        }
        case ValueKind::StructInstance: {
            auto* s = static_cast<StructInstanceObj*>(object.HeapPtr().get());
            int slot = s->MemberSlot(name);
            if (slot >= 0 && s->frame) return s->frame->slots[static_cast<std::size_t>(slot)];
            break;
        }
        case ValueKind::StructDef: {
            auto def = std::static_pointer_cast<StructDefObj>(object.HeapPtr());
            // Members read from the definition itself come from one instance made without
            // arguments on first use and kept. Initializers therefore run at that first access,
            // and later accesses share the same values.
            if (!def->prototype) {
                Value proto = Construct(def, {}, {});
                def->prototype = std::static_pointer_cast<StructInstanceObj>(proto.HeapPtr());
            }
            int slot = def->prototype->MemberSlot(name);
            if (slot >= 0) return def->prototype->frame->slots[static_cast<std::size_t>(slot)];
            break;
        }
        case ValueKind::Rollout: {
            auto* r = static_cast<RolloutObj*>(object.HeapPtr().get());
            for (const auto& [member, slot] : r->info->members) {
                if (NamesEqual(member, name) && r->frame)
                    return r->frame->slots[static_cast<std::size_t>(slot)];
            }
            if (Is(name, "title")) return Value::String(r->title);
            if (Is(name, "name")) return Value::String(r->info->name);
            if (Is(name, "open")) return Value::Bool(r->open);
            if (Is(name, "width")) return Value::Integer(r->width);
            if (Is(name, "height")) return Value::Integer(r->height);
            break;
        }
        case ValueKind::Object: {
            Value out;
            if (object.AsObject()->GetProperty(name, out)) return out;
            throw ScriptError(ScriptErrorKind::UnknownProperty,
                              "Unknown property: \"" + std::string(name) + "\" in " +
                                  object.ToString() +
                                  DidYouMean(name, object.AsObject()->PropertyNames()));
        }
        default:
            break;
    }
    ThrowUnknownProperty(name, object.ToString());
}

Value Interp::SetProperty(const Value& object, std::string_view name, const Value& value,
                          bool& writeBack) {
    // Tells the caller what to do with the result. True means the object is a plain value and the
    // returned, changed copy must be stored where the object came from; false means it was changed
    // in place and the result is undefined.
    writeBack = false;
    switch (object.Kind()) {
        case ValueKind::Point2:
        case ValueKind::Point3:
        case ValueKind::Color: {
            int i = ComponentIndex(object.Kind(), name);
            if (i < 0) break;
            writeBack = true;
            // For p = [1,2,3], setting p.x to 5 returns [5,2,3], and p itself changes only when
            // the caller stores that.
            return WithComponent(object, i, NumberArg(value));
        }
        case ValueKind::Array:
            if (Is(name, "count")) {
                std::size_t n = static_cast<std::size_t>(CountArg(value, kMaxArrayItems));
                // A smaller count drops items from the end; a larger one adds undefined items.
                object.MutableArray().resize(n);
                return Value();
            }
            break;
        case ValueKind::BitArray:
            if (Is(name, "count")) {
                object.MutableBitArray().SetSize(
                    CountArg(value, static_cast<std::size_t>(kMaxBits)), 1);
                return Value();
            }
            break;
        case ValueKind::Ray: {
            ::Ray r = object.AsRay();
            if (Is(name, "pos")) {
                r.p = value.AsPoint3();
            } else if (Is(name, "dir")) {
                r.dir = value.AsPoint3();
            } else {
                break;
            }
            // Set only after a known name was found, so an unknown property reaches the error with
            // writeBack still false.
            writeBack = true;
            return Value::Ray(r);
        }
        case ValueKind::Matrix3: {
            int row = RowIndex(name);
            if (row < 0) break;
            ::Matrix3 m = object.AsMatrix3();
            m.SetRow(row, value.AsPoint3());
            writeBack = true;
            return Value::Matrix3(m);
        }
        case ValueKind::StructInstance: {
            auto* s = static_cast<StructInstanceObj*>(object.HeapPtr().get());
            int slot = s->MemberSlot(name);
            if (slot < 0 || !s->frame) break;
            s->frame->slots[static_cast<std::size_t>(slot)] = value;
            return Value();
        }
        case ValueKind::Rollout: {
            auto* r = static_cast<RolloutObj*>(object.HeapPtr().get());
            if (Is(name, "title")) {
                r->title = value.ToDisplayString();
                return Value();
            }
            for (const auto& [member, slot] : r->info->members) {
                if (NamesEqual(member, name) && r->frame) {
                    r->frame->slots[static_cast<std::size_t>(slot)] = value;
                    return Value();
                }
            }
            break;
        }
        case ValueKind::Object:
            if (object.AsObject()->SetProperty(name, value)) return Value();
            throw ScriptError(ScriptErrorKind::UnknownProperty,
                              "Unknown property: \"" + std::string(name) + "\" in " +
                                  object.ToString() +
                                  DidYouMean(name, object.AsObject()->PropertyNames()));
        default:
            break;
    }
    ThrowUnknownProperty(name, object.ToString());
}

Value Interp::GetItem(const Value& object, const Value& index) {
    switch (object.Kind()) {
        case ValueKind::Array: {
            const auto& items = object.AsArray();
            std::size_t i = static_cast<std::size_t>(ScriptIndex(index));
            // Reading past the end of an array gives undefined instead of an error, unlike
            // strings, points and matrices. Only the upper bound is tested, so i - 1 relies on
            // ScriptIndex giving at least 1.
            return i <= items.size() ? items[i - 1] : Value();
        }
        case ValueKind::BitArray:
            return Value::Bool(object.AsBitArray()[ScriptIndex(index) - 1]);
        case ValueKind::String: {
            const std::string& s = object.AsString();
            std::size_t i = static_cast<std::size_t>(ScriptIndex(index));
            if (i > s.size())
                ThrowIndexError("Index out of range: " + std::to_string(i) + " (string has " +
                                std::to_string(s.size()) + " characters)");
            return Value::String(s.substr(i - 1, 1));
        }
        case ValueKind::Point2:
        case ValueKind::Point3:
        case ValueKind::Color: {
            int i = ScriptIndex(index);
            // Script indexes start at 1, so a Point2 accepts 1 and 2, and index 2 reads component
            // 1.
            if (i > ComponentCount(object.Kind()))
                ThrowIndexError("Index out of range: " + std::to_string(i));
            return Value::Float(object.Components()[i - 1]);
        }
        case ValueKind::Matrix3: {
            int i = ScriptIndex(index);
            // A Matrix3 has four rows of three numbers; script index 4 is the translation row.
            if (i > 4) ThrowIndexError("Index out of range: " + std::to_string(i));
            return Value::Point3(object.AsMatrix3().GetRow(i - 1));
        }
        case ValueKind::Object: {
            Value out;
            if (object.AsObject()->GetItem(index, out)) return out;
            break;
        }
        default:
            break;
    }
    ThrowRuntimeError("Runtime error: " + object.ToString() + " cannot be indexed");
}

Value Interp::SetItem(const Value& object, const Value& index, const Value& value,
                      bool& writeBack) {
    writeBack = false;
    switch (object.Kind()) {
        case ValueKind::Array: {
            auto& items = object.MutableArray();
            std::size_t i = static_cast<std::size_t>(ScriptIndex(index));
            // Must come before the resize below, which would otherwise try to allocate whatever
            // size the script asked for.
            if (i > kMaxArrayItems) ThrowRuntimeError("Runtime error: array too large");
            // Writing past the end grows the array: with 3 items, setting item 6 makes the size 6
            // and leaves items 4 and 5 undefined.
            if (i > items.size()) items.resize(i);
            items[i - 1] = value;
            return Value();
        }
        case ValueKind::BitArray: {
            int i = ScriptIndex(index);
            if (i > kMaxBits) ThrowRuntimeError("Runtime error: bit array too large");
            ::BitArray& bits = object.MutableBitArray();
            // Writing past the end grows the set to exactly that index, for a false value as well:
            // with 8 bits, item 12 makes the size 12 and writes bit 11.
            if (i > bits.GetSize()) bits.SetSize(i, 1);
            bits.Set(i - 1, Truthy(value, "bit array item"));
            return Value();
        }
        case ValueKind::String: {
            std::string& s = object.MutableString();
            std::size_t i = static_cast<std::size_t>(ScriptIndex(index));
            if (i > s.size())
                ThrowIndexError("Index out of range: " + std::to_string(i) + " (string has " +
                                std::to_string(s.size()) + " characters)");
            if (!value.IsString()) ThrowConversionError(value.ToString(), "String");
            // A copy, because the value may be the very string that is being changed.
            std::string replacement = value.AsString();
            // Counts the character to be replaced as well, so the limit is stricter by one than
            // the final length. A replacement may have any length: putting "XY" at item 2 of "abc"
            // gives "aXYc".
            if (s.size() + replacement.size() > kMaxStringLength)
                ThrowRuntimeError("Runtime error: string too long");
            s.replace(i - 1, 1, replacement);
            return Value();
        }
        case ValueKind::Point2:
        case ValueKind::Point3:
        case ValueKind::Color: {
            int i = ScriptIndex(index);
            if (i > ComponentCount(object.Kind()))
                ThrowIndexError("Index out of range: " + std::to_string(i));
            // As in SetProperty, points, colors and matrices are copied, and the caller must store
            // the returned value.
            writeBack = true;
            return WithComponent(object, i - 1, NumberArg(value));
        }
        case ValueKind::Matrix3: {
            int i = ScriptIndex(index);
            if (i > 4) ThrowIndexError("Index out of range: " + std::to_string(i));
            ::Matrix3 m = object.AsMatrix3();
            m.SetRow(i - 1, value.AsPoint3());
            writeBack = true;
            return Value::Matrix3(m);
        }
        case ValueKind::Object:
            if (object.AsObject()->SetItem(index, value)) return Value();
            break;
        default:
            break;
    }
    ThrowRuntimeError("Runtime error: " + object.ToString() + " cannot be indexed");
}

// Returns a list of its own, so a script may change the collection while looping over it without
// disturbing the loop.
std::vector<Value> Interp::Elements(const Value& collection) {
    std::vector<Value> out;
    switch (collection.Kind()) {
        case ValueKind::Array:
            return collection.AsArray();
        case ValueKind::BitArray:
            // Yields the positions of the set bits, not true and false for each bit: bits 0 and 4
            // set give 1 and 5.
            collection.AsBitArray().ForEachSet(
                [&](int i) { out.push_back(Value::Integer(i + 1)); });
            return out;
        case ValueKind::String:
            for (char c : collection.AsString()) out.push_back(Value::String(std::string(1, c)));
            return out;
        case ValueKind::Object:
            if (collection.AsObject()->Elements(out)) return out;
            break;
        default:
            break;
    }
    ThrowRuntimeError("Runtime error: cannot iterate over " + collection.ToString());
}

Value Interp::ClassValue(const std::string& name) {
    // Shared by every engine, so that class values compare equal whichever engine made them.
    static auto* classes = new std::unordered_map<std::string, Value>;
    // The key ignores case, while the class value keeps the spelling of the first request. The map
    // is never freed, so class values remain valid until the program ends.
    auto& v = (*classes)[LowerName(name)];
    if (v.IsUndefined()) v = Value::Object(std::make_shared<ClassObj>(name));
    return v;
}

Value Interp::ClassOf(const Value& v) {
    // The class of a struct instance is its own definition, so two structs of the same name stay
    // distinct. Other values are classed by the name of their kind.
    if (v.Kind() == ValueKind::StructInstance) {
        auto* s = static_cast<StructInstanceObj*>(v.HeapPtr().get());
        if (s->def) return Value::Heap(ValueKind::StructDef, s->def);
    }
    return ClassValue(v.KindName());
}

// ---------------------------------------------------------------------------------------
// Dialogs

void Interp::CallHandler(const std::vector<std::pair<std::string, Value>>& handlers,
                         std::string_view event, std::span<const Value> args) {
    // Runs every handler registered for the event, in order; an event without handlers does
    // nothing. Handler values must be script closures, since the cast below does not check.
    for (const auto& [name, fn] : handlers) {
        if (!NamesEqual(name, event)) continue;
        const auto* closure = static_cast<const Closure*>(fn.HeapPtr().get());
        // Handlers declare their event arguments; give them what they declare.
        std::vector<Value> given(args.begin(), args.end());
        // Apply insists on the exact number of arguments. Surplus event arguments are cut off and
        // missing ones become undefined, so a handler that declares none can still serve an event
        // that sends one.
        given.resize(closure->info->positional.size());
        Apply(fn, given);
    }
}

void Interp::OpenDialog(const std::shared_ptr<RolloutObj>& rollout, int width, int height,
                        const Value* background) {
    // Opening a dialog of a name that is open already replaces it: one dialog per rollout name.
    for (std::size_t i = 0; i < openDialogs_.size(); ++i) {
        if (NamesEqual(openDialogs_[i]->info->name, rollout->info->name)) {
            CloseDialog(openDialogs_[i]);
            // The search has to stop here, since closing has erased an entry and may have run a
            // script that changed the list.
            break;
        }
    }
    rollout->open = true;
    rollout->width = width;
    rollout->height = height;
    rollout->hasBackground = background != nullptr;
    if (background != nullptr) {
        // Components are kept in the script's range of 0 to 255; DescribeDialog does the scaling.
        const float* c = background->Components();
        for (int i = 0; i < 3; ++i) rollout->background[i] = c[i];
    }
    // Listed before the open handler runs, so that the handler can already close this dialog or
    // replace it.
    openDialogs_.push_back(rollout);
    CallHandler(rollout->handlers, "open");
    // Described after the open handler, so captions and properties that it set are part of what
    // the hook receives.
    if (hooks.dialogOpened) hooks.dialogOpened(DescribeDialog(*rollout));
}

// Does nothing for a rollout that is not open: neither the handler nor the hook runs, so closing
// twice is harmless.
void Interp::CloseDialog(const std::shared_ptr<RolloutObj>& rollout) {
    for (auto it = openDialogs_.begin(); it != openDialogs_.end(); ++it) {
        if (it->get() != rollout.get()) continue;
        // The argument may be a reference to the very list entry erased next, as it is when
        // OpenDialog calls. This copy keeps the rollout alive, and only it is used from here on.
        std::shared_ptr<RolloutObj> keep = *it;
        // Removed before the close handler runs, so a handler that closes its own dialog finds
        // nothing and does not recurse.
        openDialogs_.erase(it);
        keep->open = false;
        CallHandler(keep->handlers, "close");
        if (hooks.dialogClosed) hooks.dialogClosed(keep->info->name);
        return;
    }
}

// Copies the rollout's present state for the host, with the controls in their order in the
// rollout. A caption changed afterwards does not show in a description already made.
DialogInfo DescribeDialog(const RolloutObj& r) {
    DialogInfo info;
    info.name = r.info->name;
    info.title = r.title;
    info.width = r.width;
    info.height = r.height;
    // Without a background the field keeps its default. Otherwise components are scaled from 0 to
    // 255 down to 0 to 1, so 51 becomes 0.2.
    if (r.hasBackground)
        info.background =
            Color(r.background[0] / 255.0f, r.background[1] / 255.0f, r.background[2] / 255.0f);
    for (const auto& c : r.controls) {
        DialogControl d;
        d.type = c->type;
        d.name = c->name;
        d.caption = c->caption;
        d.properties = c->properties;
        info.controls.push_back(std::move(d));
    }
    return info;
}

}  // namespace tarvex::host::script
