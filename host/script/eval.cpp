// Evaluation of the syntax tree.
#include <cmath>
#include <initializer_list>
#include <span>

#include "host/script/interp.h"
#include "platform/name_suggestions.h"

namespace tarvex::host::script {

namespace {

// Script-made collections stop growing here: far beyond any real script, well before
// memory runs out.
constexpr std::size_t kMaxArrayItems = std::size_t(1) << 24;
// The highest bit number a bit array literal may name, 67,108,864. BitArrayNode::Eval tests both
// ends of a range against it before it allocates the bits.
constexpr int kMaxBits = 1 << 26;

// Makes another frame current for one scope. The destructor puts the old frame back on every way
// out, a thrown error or signal included. It keeps a reference to the interpreter, so it must not
// outlive it.
struct FrameSwap {
    Interp& in;
    std::shared_ptr<Frame> saved;
    FrameSwap(Interp& i, std::shared_ptr<Frame> f) : in(i), saved(std::move(i.frame)) {
        in.frame = std::move(f);
    }
    ~FrameSwap() { in.frame = std::move(saved); }
};

// Walks `hops` parent links up from the current frame; 0 is the current frame itself. A chain
// shorter than that raises a script error instead of giving null. The chain keeps ownership of the
// frame that the plain pointer names.
Frame* FrameAt(Interp& in, int hops) {
    Frame* f = in.frame.get();
    for (int h = 0; h < hops && f != nullptr; ++h) f = f->parent.get();
    if (f == nullptr) ThrowRuntimeError("Runtime error: variable out of scope");
    return f;
}

// The size is tested before the push, so an array can reach exactly kMaxArrayItems and the next
// item raises the error.
void PushCollected(std::vector<Value>& items, Value v) {
    if (items.size() >= kMaxArrayItems) ThrowRuntimeError("Runtime error: array too large");
    items.push_back(std::move(v));
}

}  // namespace

// Runs the node and leaves a pending continue, exit or return in `in.flow` for the caller to look
// at. Blocks, branches and loop bodies use this form; a caller that cannot handle a pending flow
// uses Evaluate.
Value Node::EvaluateFlow(Interp& in) {
    in.CheckStack();
    try {
        return Eval(in);
    } catch (ScriptError& e) {
        // The innermost node reaches this first and the outer ones find the position already set,
        // so an error keeps the place closest to its cause. RethrowNamingUnset relies on this to
        // tell an operand's error from the step's own.
        e.SetPositionIfUnset(in.PosOf(pos));
        throw;
    }
}

// For places that need a plain value, such as operands, arguments and conditions. A flow still
// pending there would be lost in the middle of an expression, so it is turned into a C++ signal
// that unwinds to a loop or function.
Value Node::Evaluate(Interp& in) {
    Value v = EvaluateFlow(in);
    if (in.flow != Flow::Normal) in.ThrowPendingFlow();
    return v;
}

void Interp::ThrowPendingFlow() {
    // The kind and the has-value flag are copied before TakeFlow is called, as AfterBody also does
    // with the flag, because the switch still needs them afterwards.
    const Flow f = flow;
    const bool hasValue = flowHasValue;
    Value v = TakeFlow();
    switch (f) {
        case Flow::Continue:
            throw ContinueSignal{};
        case Flow::Exit: {
            ExitSignal e;
            e.value = std::move(v);
            e.hasValue = hasValue;
            throw e;
        }
        case Flow::Return:
            throw ReturnSignal{std::move(v)};
        case Flow::Normal:
            break;
    }
    throw std::logic_error("ThrowPendingFlow without a pending flow");
}

// The default for nodes that cannot be stored to. Nodes for variables, properties and items
// override it.
void Node::Assign(Interp&, const Value&) {
    ThrowRuntimeError("Runtime error: cannot assign to this expression");
}

// Items are evaluated left to right and each must be a number. Two items make a Point2; otherwise
// a Point3 is made, whose components without an item stay 0.
Value PointNode::Eval(Interp& in) {
    float c[3] = {0, 0, 0};
    for (std::size_t i = 0; i < items.size(); ++i) {
        Value v = items[i]->Evaluate(in);
        if (!v.IsNumber()) ThrowConversionError(v.ToString(), "Float");
        c[i] = v.AsFloat();
    }
    return items.size() == 2 ? Value::Point2(c[0], c[1]) : Value::Point3(c[0], c[1], c[2]);
}

Value ArrayNode::Eval(Interp& in) {
    std::vector<Value> values;
    values.reserve(items.size());
    for (auto& item : items) values.push_back(item->Evaluate(in));
    return Value::Array(std::move(values));
}

// Works in two passes, because the size is known only once every range has been evaluated. For
// `#{2..4, 7}` the ranges become (1, 4) and (6, 7), the size becomes 7, and then both ranges are
// set.
Value BitArrayNode::Eval(Interp& in) {
    std::vector<std::pair<int, int>> ranges;
    int size = 0;
    for (auto& [first, last] : items) {
        int a = ScriptIndex(first->Evaluate(in));
        int b = last ? ScriptIndex(last->Evaluate(in)) : a;
        // Tested before the empty-range check, so a number that is too large is an error even in a
        // range that would add nothing.
        if (b > kMaxBits || a > kMaxBits) ThrowRuntimeError("Runtime error: bit array too large");
        if (b < a) continue;  // an empty range
        // Stored as a zero-based start and an end one past the last bit: 2..4 becomes (1, 4).
        ranges.emplace_back(a - 1, b);
        size = std::max(size, b);
    }
    ::BitArray bits(size);
    for (auto [a, b] : ranges) bits.SetRange(a, b, true);
    return Value::BitArray(std::move(bits));
}

Value PathNode::Eval(Interp& in) {
    if (in.hooks.resolvePath) return in.hooks.resolvePath(path);
    return Value();
}

Value LocalNode::Eval(Interp& in) {
    return FrameAt(in, hops)->slots[static_cast<std::size_t>(slot)];
}
// Writes into the shared frame itself, so a closure that holds the same frame sees the new value.
void LocalNode::Assign(Interp& in, const Value& value) {
    FrameAt(in, hops)->slots[static_cast<std::size_t>(slot)] = value;
}

Value GlobalNode::Eval(Interp&) {
    return cell->value;
}
void GlobalNode::Assign(Interp&, const Value& value) {
    cell->value = value;
}

DynGlobalNode::DynGlobalNode(SrcPos p, std::string n)
    : Node(p), name(std::move(n)), lower(LowerName(name)) {}

// Looks the name up again only when the interpreter's name generation has changed; a lookup that
// found nothing is remembered too. Whatever adds a global must therefore change the generation, or
// this node keeps its old answer. The value itself is read from the cell or entry each time, so
// assignments need no new generation.
Value DynGlobalNode::Eval(Interp& in) {
    std::uint64_t generation = in.NameGeneration();
    if (generation != cachedGeneration) {
        // A script global comes first and hides a registered one of the same name; the registered
        // entry is looked up only when there is no cell.
        cachedCell = in.FindGlobal(lower);
        cachedEntry = cachedCell ? nullptr : FindGlobalEntry(lower);
        cachedGeneration = generation;
    }
    if (cachedCell) return cachedCell->value;
    if (cachedEntry != nullptr) return cachedEntry->Get();
    return Value();
}

// Tries an existing script global, then the setter of a registered one, and at last declares a new
// script global. A registered entry without a setter also ends in that last step, and the new
// global hides it from then on, since Eval looks at cells first.
void DynGlobalNode::Assign(Interp& in, const Value& value) {
    if (auto cell = in.FindGlobal(lower)) {
        cell->value = value;
        return;
    }
    const GlobalEntry* entry = FindGlobalEntry(lower);
    if (entry != nullptr && entry->setter) {
        entry->setter(value);
        return;
    }
    in.DeclareGlobal(name)->value = value;
}

namespace {

// The names scripts can reach: the registered functions and globals and every global that
// holds a value; what a misspelt name is matched against.
std::vector<std::string> ReachableNames(Interp& in) {
    std::vector<std::string> names = RegisteredPrimitiveNames();
    for (const auto& [lower, cell] : in.globals) {
        if (!cell->value.IsUndefined()) names.push_back(cell->name);
    }
    return names;
}

// The name an operand reads when nothing ever set it (no variable, no registered global of
// that name), or empty: a misspelt variable reads undefined and the error comes later, at the
// function or operator it is handed to.
std::string UnsetName(Interp& in, const Node* operand) {
    auto* d = dynamic_cast<const DynGlobalNode*>(operand);
    // A global that exists but holds undefined is not reported: its cell is found, so the name is
    // no misspelling.
    if (d == nullptr || in.FindGlobal(d->lower) || FindGlobalEntry(d->lower)) return {};
    return d->name;
}

// Why a `$` or `$name` operand reads undefined, or empty when it is no such operand or reads
// a node: `$` is undefined while no node is selected (a new node is not selected).
std::string EmptyPathReason(Interp& in, const Node* operand) {
    auto* p = dynamic_cast<const PathNode*>(operand);
    // Resolves the path a second time, after the step has failed, so the answer describes the
    // scene at that moment and not at the first read.
    if (p == nullptr || !in.hooks.resolvePath || !in.hooks.resolvePath(p->path).IsUndefined())
        return {};
    if (p->path.empty()) return "$ is undefined: no node is selected (select one first)";
    return "$" + p->path + " is undefined: no node has that name";
}

// An error a step raised itself (not one placed deeper, inside a script function or an
// operand) is raised again naming the first of the step's operands that nothing ever set;
// otherwise this returns and the caller raises the error as it was.
void RethrowNamingUnset(Interp& in, const ScriptError& e, std::span<const Node* const> operands) {
    // Operands run through EvaluateFlow, which places their errors, so an error without a position
    // or call stack comes from the step itself. Interrupt and Thrown errors keep their message
    // unchanged in any case.
    if (e.Position().IsSet() || !e.CallStack().empty() || e.Kind() == ScriptErrorKind::Interrupt ||
        e.Kind() == ScriptErrorKind::Thrown)
        return;
    // Operands are tried in the order given and the first hit ends the search: when neither side
    // of `foo + bar` was ever set, only foo is named.
    for (const Node* operand : operands) {
        if (const std::string why = EmptyPathReason(in, operand); !why.empty())
            throw ScriptError(e.Kind(), e.Message() + " -- " + why);
        const std::string name = UnsetName(in, operand);
        if (name.empty()) continue;
        throw ScriptError(e.Kind(), e.Message() + " -- " + name + " is not defined" +
                                        DidYouMean(name, ReachableNames(in)));
    }
}

// Runs the step and returns its value. On a script error RethrowNamingUnset either throws a fuller
// one or returns, and then the bare `throw` passes on the original error object.
template <class Step>
Value NamingUnsetOperands(Interp& in, std::initializer_list<const Node*> operands, Step&& step) {
    try {
        return step();
    } catch (const ScriptError& e) {
        RethrowNamingUnset(in, e, std::span<const Node* const>(operands.begin(), operands.size()));
        throw;
    }
}

}  // namespace

Value PropertyNode::Eval(Interp& in) {
    return NamingUnsetOperands(in, {object.get()},
                               [&] { return in.GetProperty(object->Evaluate(in), name); });
}

// Sets the property on the evaluated object. When SetProperty asks for a write-back, the changed
// value must be stored where the object came from, so the assignment goes one level outwards. For
// `a.b.x = 1` that can mean setting x in the value of `a.b`, then assigning the result to `a.b`,
// which may in turn assign `a`.
void PropertyNode::Assign(Interp& in, const Value& value) {
    Value target = object->Evaluate(in);
    bool writeBack = false;
    Value changed = NamingUnsetOperands(
        in, {object.get()}, [&] { return in.SetProperty(target, name, value, writeBack); });
    if (!writeBack) return;
    // Tested only when a write-back is needed: an object that takes the change itself may come
    // from any expression, such as a call.
    if (!object->IsAssignable()) {
        ThrowRuntimeError("Runtime error: cannot set ." + name +
                          " of a value that is not stored anywhere");
    }
    object->Assign(in, changed);
}

Value IndexNode::Eval(Interp& in) {
    return NamingUnsetOperands(in, {object.get(), index.get()}, [&] {
        // Evaluated in its own statement because C++ leaves the order of function arguments open;
        // the object has to run before the index.
        Value target = object->Evaluate(in);
        return in.GetItem(target, index->Evaluate(in));
    });
}

// Follows the same write-back path as PropertyNode::Assign: the object is evaluated first, then
// the index, and the changed container is assigned outwards if SetItem asks for it.
void IndexNode::Assign(Interp& in, const Value& value) {
    Value target = object->Evaluate(in);
    Value i = index->Evaluate(in);
    bool writeBack = false;
    Value changed = in.SetItem(target, i, value, writeBack);
    if (!writeBack) return;
    if (!object->IsAssignable())
        ThrowRuntimeError(
            "Runtime error: cannot set an item of a value that is not stored anywhere");
    object->Assign(in, changed);
}

namespace {

// The name a call's function expression reads, or empty when it is no plain name.
std::string CalledName(const Node& function) {
    if (auto* d = dynamic_cast<const DynGlobalNode*>(&function)) return d->name;
    if (auto* g = dynamic_cast<const GlobalNode*>(&function)) return g->cell->name;
    if (auto* l = dynamic_cast<const LocalNode*>(&function)) return l->name;
    return {};
}

// Calling a name that holds nothing is almost always a misspelling: say which name it was and
// offer the registered names nearest to it.
[[noreturn]] void ThrowUndefinedCall(Interp& in, const std::string& name) {
    ThrowRuntimeError("Type error: Call needs function or class, got: undefined -- " + name +
                      " is not defined" + DidYouMean(name, ReachableNames(in)));
}

// The operands of a call whose values it hands on: the object of a method call, the
// arguments by position and by name.
std::vector<const Node*> CallOperands(const CallNode& call, const PropertyNode* method) {
    // The method's object goes in first, so an unset object is named before an unset argument. The
    // pointers stay owned by the call node.
    std::vector<const Node*> operands;
    if (method != nullptr) operands.push_back(method->object.get());
    for (const auto& a : call.args) operands.push_back(a.get());
    for (const auto& [key, node] : call.keywords) operands.push_back(node.get());
    return operands;
}

}  // namespace

// For `obj.name(...)` only the object is evaluated here and the name goes to CallMethod; the
// property is not read as a value first. For other calls the function expression gives the target
// that Apply calls.
Value CallNode::Eval(Interp& in) {
    auto* method = dynamic_cast<PropertyNode*>(function.get());
    Value target = method != nullptr ? method->object->Evaluate(in) : function->Evaluate(in);
    // Raised before the arguments are evaluated, so a call to a misspelt name runs none of their
    // side effects. An undefined result of an expression that is no plain name goes on to Apply.
    if (method == nullptr && target.IsUndefined()) {
        std::string name = CalledName(*function);
        if (!name.empty()) ThrowUndefinedCall(in, name);
    }
    std::vector<Value> values;
    values.reserve(args.size());
    for (auto& a : args) values.push_back(a->Evaluate(in));
    std::vector<KeywordArg> keys;
    keys.reserve(keywords.size());
    for (auto& [key, node] : keywords) keys.push_back(KeywordArg{key, node->Evaluate(in)});
    // Only the call itself is inside the try; the target and the arguments have been evaluated by
    // now, so their own errors do not pass through the renaming.
    try {
        if (method != nullptr) return in.CallMethod(target, method->name, values, keys, pos);
        return in.Apply(target, values, keys, &pos);
    } catch (const ScriptError& e) {
        RethrowNamingUnset(in, e, CallOperands(*this, method));
        throw;
    }
}

Value UnaryMinusNode::Eval(Interp& in) {
    return Negate(operand->Evaluate(in));
}

Value NotNode::Eval(Interp& in) {
    return Value::Bool(!Truthy(operand->Evaluate(in), "not"));
}

// The right side runs only when the left does not decide: `false and f()` never calls f. The
// result is a boolean, not the value of an operand.
Value LogicNode::Eval(Interp& in) {
    bool l = Truthy(left->Evaluate(in), isAnd ? "and" : "or");
    if (isAnd && !l) return Value::False();
    if (!isAnd && l) return Value::True();
    return Value::Bool(Truthy(right->Evaluate(in), isAnd ? "and" : "or"));
}

// Both operands are evaluated outside the wrapper, left first, so only the operator's own failure
// is reworded. If it rejects an undefined `foo` in `foo + 1`, the message gains that foo is not
// defined.
Value BinaryNode::Eval(Interp& in) {
    Value l = left->Evaluate(in);
    Value r = right->Evaluate(in);
    return NamingUnsetOperands(in, {left.get(), right.get()},
                               [&] { return BinaryOperation(op, l, r); });
}

Value AsNode::Eval(Interp& in) {
    Value v = operand->Evaluate(in);
    return ConvertTo(v, target->Evaluate(in));
}

// A negative op is a plain assignment; any other is the BinOp of a compound one. With x at 3, `x
// += 2` reads 3, evaluates 2, stores 5 and returns 5.
Value AssignNode::Eval(Interp& in) {
    if (op < 0) {
        Value v = value->Evaluate(in);
        target->Assign(in, v);
        return v;
    }
    // Read before the right side runs, so a right side that changes the target does not alter the
    // old value used here.
    Value old = target->Evaluate(in);
    Value v = BinaryOperation(static_cast<BinOp>(op), old, value->Evaluate(in));
    target->Assign(in, v);
    return v;
}

// Stops at the first item that leaves a flow pending, so nothing after an `exit` or `return` runs.
// The flow stays set for the loop or function around it. An empty block gives undefined.
Value BlockNode::Eval(Interp& in) {
    Value last;
    for (auto& item : items) {
        last = item->EvaluateFlow(in);
        if (in.flow != Flow::Normal) break;
    }
    return last;
}

Value IfNode::Eval(Interp& in) {
    // The condition must give a value, but the branch keeps its flow pending, so `if x then exit`
    // reaches the loop without a C++ exception.
    if (Truthy(condition->Evaluate(in), "if")) return then->EvaluateFlow(in);
    if (otherwise) return otherwise->EvaluateFlow(in);
    return Value();
}

namespace {

// What a loop does after one run of its body, given the pending flow.
enum class LoopStep { Next, Break };

// A `continue` ends the run, an `exit` ends the loop (its value in `exitValue`), a `return`
// ends the loop and stays pending for the function around it.
LoopStep AfterBody(Interp& in, bool& exited, Value& exitValue, bool& exitHasValue) {
    // The body's flow is settled here. Continue and Exit are taken off the interpreter; if they
    // stayed pending, the next Evaluate would throw them again as signals.
    switch (in.flow) {
        case Flow::Normal:
            return LoopStep::Next;
        case Flow::Continue:
            in.TakeFlow();
            return LoopStep::Next;
        case Flow::Exit:
            exited = true;
            // Must be read before TakeFlow: a bare `exit` and one with a value give the loop
            // different results.
            exitHasValue = in.flowHasValue;
            exitValue = in.TakeFlow();
            return LoopStep::Break;
        case Flow::Return:
            return LoopStep::Break;
    }
    return LoopStep::Next;
}

}  // namespace

// An exit reaches the loop in two ways: as a pending flow, which AfterBody turns into `exited`, or
// as an ExitSignal thrown from inside an expression, which the outer catch handles. Both give the
// exit's value, or undefined without one.
Value WhileNode::Eval(Interp& in) {
    Value last, exitValue;
    bool exited = false, exitHasValue = false;
    // One run of the body; false when the loop ends (an exit, or a return left pending).
    auto run = [&] {
        // Tested on each run, so that even a loop with an empty body can be interrupted.
        ThrowIfInterrupted();
        try {
            last = body->EvaluateFlow(in);
        } catch (ContinueSignal&) {  // thrown from inside an expression
            return true;
        }
        return AfterBody(in, exited, exitValue, exitHasValue) == LoopStep::Next;
    };
    try {
        if (doFirst) {
            do {
                // Leaving here skips the condition, which must not run after an exit or while a
                // return is pending.
                if (!run()) break;
            } while (Truthy(condition->Evaluate(in), "while"));
        } else {
            while (Truthy(condition->Evaluate(in), "while")) {
                if (!run()) break;
            }
        }
    } catch (ExitSignal& e) {
        return e.hasValue ? e.value : Value();
    }
    if (exited) return exitHasValue ? exitValue : Value();
    return last;
}

// Runs over a number range when `to` is given, else over the elements of a collection. Both forms
// share `step`, which assigns the variable, applies the `where` filter, runs the body and collects
// its value.
Value ForNode::Eval(Interp& in) {
    std::vector<Value> collected;
    Value exitValue;
    bool exited = false, exitHasValue = false;
    // One step of the loop; false when the loop ends (an exit, or a return left pending for
    // the function around it).
    auto step = [&](const Value& v) {
        ThrowIfInterrupted();
        variable->Assign(in, v);
        // A value that the filter rejects skips the body and collects nothing, but the loop goes
        // on.
        if (where && !Truthy(where->Evaluate(in), "where")) return true;
        Value r;
        try {
            r = body->EvaluateFlow(in);
        } catch (ContinueSignal&) {  // thrown from inside an expression
            return true;
        }
        // Handled before collecting, so a run ended by `continue` adds no item.
        if (in.flow != Flow::Normal)
            return AfterBody(in, exited, exitValue, exitHasValue) == LoopStep::Next;
        if (collect) PushCollected(collected, std::move(r));
        return true;
    };
    try {
        if (to) {
            // Start, bound and step are evaluated once, before the first run; changing the loop
            // variable or the bound's source in the body does not change the steps.
            Value a = from->Evaluate(in);
            Value b = to->Evaluate(in);
            Value s = by ? by->Evaluate(in) : Value::Integer(1);
            for (const Value* v : {&a, &b, &s}) {
                if (!v->IsNumber()) ThrowConversionError(v->ToString(), "Number");
            }
            if (s.AsFloat() == 0.0f)
                ThrowRuntimeError("Runtime error: for loop step must not be 0");
            // An integer start and step keep the variable an integer even with a fractional bound:
            // `1 to 3.7` is rounded down to 3 and runs 1, 2, 3.
            if (a.IsInteger() && s.IsInteger()) {
                // A 64-bit counter: the loop ends even when the bound is the largest integer.
                long long i = a.AsInteger(), inc = s.AsInteger();
                double end = b.IsInteger() ? b.AsInteger()
                                           : std::floor(static_cast<double>(b.AsFloat()) + 1e-9);
                // The sign of the step picks the direction of the test: `1 to 10 by 4` runs 1, 5,
                // 9 and `10 to 1 by -4` runs 10, 6, 2. A start already past the bound runs
                // nothing.
                for (; inc > 0 ? static_cast<double>(i) <= end : static_cast<double>(i) >= end;
                     i += inc) {
                    if (!step(Value::Integer(static_cast<int>(i)))) break;
                }
            } else {
                double i = a.AsFloat(), inc = s.AsFloat(), end = b.AsFloat();
                // A NaN in the start or step would make each comparison below false, and the end
                // test would never stop the loop.
                if (!std::isfinite(i) || !std::isfinite(inc))
                    ThrowRuntimeError("Runtime error: for loop bounds must be finite");
                for (long long k = 0;; ++k) {
                    // Computed from the step number and not by repeated adding, so rounding errors
                    // do not pile up.
                    double x = i + static_cast<double>(k) * inc;
                    // The tolerance keeps a bound that rounding just oversteps. For `0.0 to 1.0 by
                    // 0.1` step 10 gives about 1.000000015, over the bound by less than the
                    // allowed 0.0000001, so 1.0 still runs; step 11 gives 1.1 and ends the loop.
                    if (inc > 0 ? x > end + 1e-6 * std::fabs(inc) : x < end - 1e-6 * std::fabs(inc))
                        break;
                    if (!step(Value::Float(static_cast<float>(x)))) break;
                }
            }
        } else {
            // The elements are held in a list of their own, so a body that adds to or removes from
            // the collection does not disturb the iteration.
            std::vector<Value> items = in.Elements(collection->Evaluate(in));
            for (const Value& v : items) {
                if (!step(v)) break;
            }
        }
    } catch (ExitSignal& e) {
        // An exit's value replaces what was collected. A bare exit keeps it: collecting i over 1
        // to 5 with a bare exit at 3 gives 1 and 2.
        if (e.hasValue) return e.value;
        return collect ? Value::Array(std::move(collected)) : Value();
    }
    if (in.flow == Flow::Return) return Value();  // stays pending for the function
    if (exited) {
        if (exitHasValue) return exitValue;
        return collect ? Value::Array(std::move(collected)) : Value();
    }
    return collect ? Value::Array(std::move(collected)) : Value::Ok();
}

Value ExitNode::Eval(Interp& in) {
    if (value) {
        // Evaluated before the flow is set. In the other order Evaluate would see the pending exit
        // and throw it as a signal.
        Value v = value->Evaluate(in);
        in.SetFlow(Flow::Exit, std::move(v), true);
    } else {
        in.SetFlow(Flow::Exit);
    }
    return Value();
}

Value ContinueNode::Eval(Interp& in) {
    in.SetFlow(Flow::Continue);
    return Value();
}

Value ReturnNode::Eval(Interp& in) {
    Value v = value ? value->Evaluate(in) : Value();
    // The value travels in the interpreter, not in this node's result. A bare `return` is marked
    // as having a value as well, namely undefined.
    in.SetFlow(Flow::Return, std::move(v), true);
    return Value();
}

// With a subject each label is compared to it; without one each label is a condition. The first
// match wins and later labels are not evaluated.
Value CaseNode::Eval(Interp& in) {
    Value s = subject ? subject->Evaluate(in) : Value();
    Node* fallback = nullptr;
    for (auto& [label, expr] : clauses) {
        if (!label) {
            // The default may stand anywhere among the clauses: it is only remembered here and
            // runs after every label has failed. The first of several defaults is kept.
            if (fallback == nullptr) fallback = expr.get();
            continue;
        }
        Value l = label->Evaluate(in);
        bool match = subject ? (l == s) : Truthy(l, "case");
        if (match) return expr->EvaluateFlow(in);
    }
    return fallback != nullptr ? fallback->EvaluateFlow(in) : Value();
}

Value TryNode::Eval(Interp& in) {
    try {
        // Evaluate turns a pending return, exit or continue into a signal, which passes the
        // ScriptError handler, so leaving a try this way does not run its handler.
        return body->Evaluate(in);
    } catch (ScriptError& e) {
        if (e.Kind() == ScriptErrorKind::Interrupt) throw;  // an interrupt always reaches the top
        // A stack, because a handler may itself contain a try. The guard is made after the push
        // and removes the entry even when the handler throws.
        in.caught.push_back(e);
        struct Pop {
            Interp& in;
            ~Pop() { in.caught.pop_back(); }
        } pop{in};
        return handler->Evaluate(in);
    }
}

Value FnDefNode::Eval(Interp& in) {
    // The closure keeps the frame that is current at the definition, so its body can reach the
    // locals around it.
    Value fn = MakeClosure(info, in.frame);
    target->Assign(in, fn);
    return fn;
}

Value StructDefNode::Eval(Interp& in) {
    auto def = std::make_shared<StructDefObj>();
    def->info = info;
    def->env = in.frame;
    // `in.frame` is null outside any frame, and then there is nothing to capture.
    if (def->env) CaptureFrame(def->env);
    TrackHeapObject(def);
    Value v = Value::Heap(ValueKind::StructDef, def);
    target->Assign(in, v);
    return v;
}

// Builds the rollout in a fixed order: title, locals, controls, functions, handlers. The locals
// and controls are evaluated inside the rollout's own frame, whose parent is the defining one, so
// each sees what was filled in before it. The target is assigned last, so a definition that fails
// leaves it as it was.
Value RolloutDefNode::Eval(Interp& in) {
    auto r = std::make_shared<RolloutObj>();
    r->info = info;
    r->frame = std::make_shared<Frame>(info->slotCount, in.frame);
    if (in.frame) CaptureFrame(in.frame);
    CaptureFrame(r->frame);
    TrackHeapObject(r);
    // Evaluated before the frame is swapped, so the title sees the surrounding scope and not the
    // rollout's locals.
    Value title = info->title->Evaluate(in);
    r->title = title.ToDisplayString();
    {
        // The inner braces end the swap before the target is assigned below; a local target counts
        // its hops from the defining frame.
        FrameSwap swap(in, r->frame);
        for (auto& local : info->locals) {
            r->frame->slots[static_cast<std::size_t>(local.slot)] =
                local.init ? local.init->Evaluate(in) : Value();
        }
        for (auto& c : info->controls) {
            auto control = std::make_shared<ControlObj>();
            control->type = c.type;
            control->name = c.name;
            control->caption = c.caption ? c.caption->Evaluate(in).ToDisplayString() : c.name;
            for (auto& [key, node] : c.params)
                control->properties.emplace_back(key, node->Evaluate(in));
            TrackHeapObject(control);
            r->controls.push_back(control);
            // The control also fills a slot of the frame, so the rollout's functions and handlers
            // reach it like a local.
            r->frame->slots[static_cast<std::size_t>(c.slot)] = Value::Object(control);
        }
        for (auto& f : info->functions) {
            r->frame->slots[static_cast<std::size_t>(f.slot)] = MakeClosure(f.fn, r->frame);
        }
        for (auto& h : info->handlers) {
            Value fn = MakeClosure(h.fn, r->frame);
            // A handler that names the rollout itself belongs to the rollout; any other must name
            // one of its controls.
            if (NamesEqual(h.control, info->name)) {
                r->handlers.emplace_back(h.event, fn);
                continue;
            }
            bool found = false;
            // Does not stop at the first match: controls that share a name all get the handler.
            for (auto& control : r->controls) {
                if (NamesEqual(control->name, h.control)) {
                    control->handlers.emplace_back(h.event, fn);
                    found = true;
                }
            }
            if (!found)
                ThrowRuntimeError("Runtime error: rollout " + info->name +
                                  " has no control named " + h.control);
        }
    }
    Value v = Value::Heap(ValueKind::Rollout, r);
    target->Assign(in, v);
    return v;
}

Value DeclNode::Eval(Interp& in) {
    Value last;
    for (auto& [target, init] : items) {
        if (init) {
            last = init->Evaluate(in);
            target->Assign(in, last);
        } else if (isGlobal) {
            // A bare `global x` only reads the name and keeps the value it already has.
            last = target->Evaluate(in);
        } else {
            last = Value();
            // A bare `local x` is reset each time it is evaluated, since the slot could still hold
            // the value from an earlier run of the loop around it.
            target->Assign(in, last);
        }
    }
    return last;
}

// The label and the switch are evaluated before any hook is called, so an error in them leaves no
// undo step open. Without hooks the body simply runs.
Value UndoNode::Eval(Interp& in) {
    std::string text = label ? label->Evaluate(in).ToDisplayString() : "Script";
    bool enabled = Truthy(enable->Evaluate(in), "undo");
    UndoHooks* hooks = in.hooks.undo;
    if (hooks == nullptr) return body->Evaluate(in);
    if (!enabled) {
        hooks->Suspend();
        // Resumes recording on every way out of the body, thrown errors and signals included.
        struct Resume {
            UndoHooks* h;
            ~Resume() { h->Resume(); }
        } resume{hooks};
        return body->Evaluate(in);
    }
    // Each Begin is matched by one Cancel or Accept: a script error cancels the step, any other
    // ending accepts it under the label. The ScriptError handler has to come before the catch-all.
    hooks->Begin();
    Value result;
    try {
        result = body->Evaluate(in);
    } catch (ScriptError&) {
        hooks->Cancel();
        throw;
    } catch (...) {
        hooks->Accept(text);  // return, exit and continue leave the block normally
        throw;
    }
    hooks->Accept(text);
    return result;
}

Value MaxNode::Eval(Interp& in) {
    // A missing hook and a hook that returns false both end in the error below.
    if (in.hooks.maxCommand && in.hooks.maxCommand(command)) return Value::Ok();
    ThrowRuntimeError("Runtime error: unknown max command: " + command);
}

}  // namespace tarvex::host::script
