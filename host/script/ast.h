// The syntax tree. Names are resolved while parsing: a local variable is a slot in the
// frame of its function (or of the top-level expression, a struct instance or a rollout),
// reached by walking `hops` frames outwards; a global is a cell of the engine's table or a
// name looked up when it runs (user globals, then the registry of primitives and host
// globals).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/script_value.h"

struct GlobalEntry;

namespace tarvex::host::script {

class Interp;
struct GlobalCell;

struct SrcPos {
    int file = 0;  // index into the engine's table of file names
    int line = 0;
    int column = 0;
};

class Node;

// Frees a syntax tree without recursion: a script of one long operator chain (a million
// terms) makes a tree as deep as it is long, and freeing it node by node through the
// members' destructors would overflow the stack. Nodes hand their children over
// (ReleaseChildren) and are deleted childless, from an explicit stack.
struct NodeDeleter {
    NodeDeleter() = default;
    template <class T>
    NodeDeleter(const std::default_delete<T>&) noexcept {}  // NOLINT: make_unique results convert
    void operator()(Node* node) const;
};

class Node {
  public:
    explicit Node(SrcPos p) : pos(p) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Evaluates and stamps the position of this node on an error that has none yet, so that
    // the innermost failing expression is the one reported. A `continue`, `exit` or `return`
    // that this node leaves pending (see Interp::flow) is raised as a signal here, so that a
    // parent that does not handle control flow is left as a throw would leave it.
    Value Evaluate(Interp& in);
    // The same, leaving a pending `continue`, `exit` or `return` in Interp::flow for the
    // caller: blocks, branches, loops and function bodies pass control flow on this way
    // without throwing. A caller must test the flow right after each call.
    Value EvaluateFlow(Interp& in);
    virtual Value Eval(Interp& in) = 0;

    virtual bool IsAssignable() const { return false; }
    // Stores into the place this node names (only for assignable nodes).
    virtual void Assign(Interp& in, const Value& value);
    // Heads that juxtaposed operands make a call of (`f a b`): names, properties, indexes,
    // parenthesised expressions.
    virtual bool IsCallable() const { return false; }
    // Moves the children out (for NodeDeleter); node kinds that chain without bound override it.
    virtual void ReleaseChildren(std::vector<Node*>& out) { (void)out; }

    SrcPos pos;
};

using NodePtr = std::unique_ptr<Node, NodeDeleter>;

inline void TakeChild(NodePtr& child, std::vector<Node*>& out) {
    if (child) out.push_back(child.release());
}

enum class BinOp { Add, Sub, Mul, Div, Pow, Eq, Ne, Lt, Gt, Le, Ge };

// What a function definition compiles to; shared by every closure made from it.
struct FnInfo {
    struct KeyParam {
        std::string name;
        int slot = 0;
        NodePtr defaultValue;  // null: unsupplied
    };
    std::string name;
    std::vector<int> positional;  // slots of the positional parameters, in order
    std::vector<KeyParam> keywords;
    NodePtr body;
    int slotCount = 0;
    SrcPos pos;
};

struct StructInfo {
    struct Member {
        std::string name;
        int slot = 0;
        NodePtr init;                // default value (null: undefined)
        std::shared_ptr<FnInfo> fn;  // member function
    };
    std::string name;
    std::vector<Member> members;
    int slotCount = 0;
    SrcPos pos;
};

struct RolloutInfo {
    struct Control {
        std::string type;
        std::string name;
        int slot = 0;
        NodePtr caption;  // null: the control's name
        std::vector<std::pair<std::string, NodePtr>> params;
    };
    struct Handler {
        std::string control;  // control name, or the rollout's own name for open/close
        std::string event;
        std::shared_ptr<FnInfo> fn;
    };
    struct Local {
        int slot = 0;
        NodePtr init;
    };
    struct Function {
        int slot = 0;
        std::shared_ptr<FnInfo> fn;
    };
    std::string name;
    NodePtr title;
    std::vector<std::pair<std::string, NodePtr>> params;  // rollout keyword parameters
    std::vector<Control> controls;
    std::vector<Handler> handlers;
    std::vector<Local> locals;
    std::vector<Function> functions;
    // Names of everything addressable as `rollout.name`, with their slots.
    std::vector<std::pair<std::string, int>> members;
    int slotCount = 0;
    SrcPos pos;
};

// ---------------------------------------------------------------------------------------
// Nodes

struct ConstNode final : Node {
    ConstNode(SrcPos p, Value v) : Node(p), value(std::move(v)) {}
    Value Eval(Interp&) override { return value; }
    Value value;
};

// A string literal makes a fresh string each time: strings are mutable and shared.
struct StringNode final : Node {
    StringNode(SrcPos p, std::string t) : Node(p), text(std::move(t)) {}
    Value Eval(Interp&) override { return Value::String(text); }
    std::string text;
};

struct PointNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    std::vector<NodePtr> items;  // 2 or 3
};

struct ArrayNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    std::vector<NodePtr> items;
};

struct BitArrayNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    std::vector<std::pair<NodePtr, NodePtr>> items;  // single (second null) or range
};

struct PathNode final : Node {
    PathNode(SrcPos p, std::string t) : Node(p), path(std::move(t)) {}
    Value Eval(Interp& in) override;
    bool IsCallable() const override { return true; }
    std::string path;
};

struct LocalNode final : Node {
    LocalNode(SrcPos p, int h, int s, std::string n)
        : Node(p), hops(h), slot(s), name(std::move(n)) {}
    Value Eval(Interp& in) override;
    bool IsAssignable() const override { return true; }
    void Assign(Interp& in, const Value& value) override;
    bool IsCallable() const override { return true; }
    int hops;
    int slot;
    std::string name;
};

struct GlobalNode final : Node {
    GlobalNode(SrcPos p, std::shared_ptr<GlobalCell> c) : Node(p), cell(std::move(c)) {}
    Value Eval(Interp& in) override;
    bool IsAssignable() const override { return true; }
    void Assign(Interp& in, const Value& value) override;
    bool IsCallable() const override { return true; }
    std::shared_ptr<GlobalCell> cell;
};

// A name that was no variable when the expression was parsed: looked up when it runs, in the
// user globals and then in the registry (the result is cached per registry generation).
struct DynGlobalNode final : Node {
    DynGlobalNode(SrcPos p, std::string n);
    Value Eval(Interp& in) override;
    bool IsAssignable() const override { return true; }
    void Assign(Interp& in, const Value& value) override;
    bool IsCallable() const override { return true; }
    std::string name;
    std::string lower;
    std::uint64_t cachedGeneration = 0;
    std::shared_ptr<GlobalCell> cachedCell;
    const GlobalEntry* cachedEntry = nullptr;
};

struct PropertyNode final : Node {
    PropertyNode(SrcPos p, NodePtr o, std::string n)
        : Node(p), object(std::move(o)), name(std::move(n)) {}
    Value Eval(Interp& in) override;
    bool IsAssignable() const override { return true; }
    void Assign(Interp& in, const Value& value) override;
    bool IsCallable() const override { return true; }
    NodePtr object;
    std::string name;
    void ReleaseChildren(std::vector<Node*>& out) override { TakeChild(object, out); }
};

struct IndexNode final : Node {
    IndexNode(SrcPos p, NodePtr o, NodePtr i)
        : Node(p), object(std::move(o)), index(std::move(i)) {}
    Value Eval(Interp& in) override;
    bool IsAssignable() const override { return true; }
    void Assign(Interp& in, const Value& value) override;
    bool IsCallable() const override { return true; }
    NodePtr object;
    NodePtr index;
    void ReleaseChildren(std::vector<Node*>& out) override {
        TakeChild(object, out);
        TakeChild(index, out);
    }
};

struct CallNode final : Node {
    CallNode(SrcPos p, NodePtr f) : Node(p), function(std::move(f)) {}
    Value Eval(Interp& in) override;
    bool IsCallable() const override { return true; }
    NodePtr function;
    std::vector<NodePtr> args;
    std::vector<std::pair<std::string, NodePtr>> keywords;
    void ReleaseChildren(std::vector<Node*>& out) override {
        TakeChild(function, out);
        for (NodePtr& a : args) TakeChild(a, out);
        for (auto& k : keywords) TakeChild(k.second, out);
    }
};

struct ParenNode final : Node {
    ParenNode(SrcPos p, NodePtr e) : Node(p), inner(std::move(e)) {}
    Value Eval(Interp& in) override { return inner->EvaluateFlow(in); }
    bool IsAssignable() const override { return inner->IsAssignable(); }
    void Assign(Interp& in, const Value& value) override { inner->Assign(in, value); }
    bool IsCallable() const override { return true; }
    NodePtr inner;
    void ReleaseChildren(std::vector<Node*>& out) override { TakeChild(inner, out); }
};

struct UnaryMinusNode final : Node {
    UnaryMinusNode(SrcPos p, NodePtr e) : Node(p), operand(std::move(e)) {}
    Value Eval(Interp& in) override;
    NodePtr operand;
    void ReleaseChildren(std::vector<Node*>& out) override { TakeChild(operand, out); }
};

struct NotNode final : Node {
    NotNode(SrcPos p, NodePtr e) : Node(p), operand(std::move(e)) {}
    Value Eval(Interp& in) override;
    NodePtr operand;
    void ReleaseChildren(std::vector<Node*>& out) override { TakeChild(operand, out); }
};

struct LogicNode final : Node {
    LogicNode(SrcPos p, bool isAnd, NodePtr l, NodePtr r)
        : Node(p), isAnd(isAnd), left(std::move(l)), right(std::move(r)) {}
    Value Eval(Interp& in) override;
    bool isAnd;
    NodePtr left, right;
    void ReleaseChildren(std::vector<Node*>& out) override {
        TakeChild(left, out);
        TakeChild(right, out);
    }
};

struct BinaryNode final : Node {
    BinaryNode(SrcPos p, BinOp o, NodePtr l, NodePtr r)
        : Node(p), op(o), left(std::move(l)), right(std::move(r)) {}
    Value Eval(Interp& in) override;
    BinOp op;
    NodePtr left, right;
    void ReleaseChildren(std::vector<Node*>& out) override {
        TakeChild(left, out);
        TakeChild(right, out);
    }
};

struct AsNode final : Node {
    AsNode(SrcPos p, NodePtr e, NodePtr c) : Node(p), operand(std::move(e)), target(std::move(c)) {}
    Value Eval(Interp& in) override;
    NodePtr operand, target;
    void ReleaseChildren(std::vector<Node*>& out) override {
        TakeChild(operand, out);
        TakeChild(target, out);
    }
};

struct AssignNode final : Node {
    AssignNode(SrcPos p, NodePtr t, int o, NodePtr v)
        : Node(p), target(std::move(t)), op(o), value(std::move(v)) {}
    Value Eval(Interp& in) override;
    NodePtr target;
    int op;  // -1 plain, else a BinOp (Add, Sub, Mul, Div)
    NodePtr value;
    void ReleaseChildren(std::vector<Node*>& out) override {
        TakeChild(target, out);
        TakeChild(value, out);
    }
};

struct BlockNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    std::vector<NodePtr> items;
    void ReleaseChildren(std::vector<Node*>& out) override {
        for (NodePtr& item : items) TakeChild(item, out);
    }
};

struct IfNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    NodePtr condition, then, otherwise;
};

struct WhileNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    bool doFirst = false;  // do ... while
    NodePtr condition, body;
};

struct ForNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    NodePtr variable;      // an assignable node
    NodePtr from, to, by;  // numeric loop (to non-null)
    NodePtr collection;    // `in` loop
    NodePtr where;
    NodePtr body;
    bool collect = false;
};

struct ExitNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    NodePtr value;
};

struct ContinueNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
};

struct ReturnNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    NodePtr value;
};

struct CaseNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    NodePtr subject;                                   // null: the labels are conditions
    std::vector<std::pair<NodePtr, NodePtr>> clauses;  // label (null: default), expression
};

struct TryNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    NodePtr body, handler;
};

struct FnDefNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    std::shared_ptr<FnInfo> info;
    NodePtr target;  // where the function is bound (its name)
};

struct StructDefNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    std::shared_ptr<StructInfo> info;
    NodePtr target;
};

struct RolloutDefNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    std::shared_ptr<RolloutInfo> info;
    NodePtr target;
};

// `local a = 1, b` and `global g = 2`: each target with its initial value (null: undefined
// for locals, unchanged for globals).
struct DeclNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    bool isGlobal = false;
    std::vector<std::pair<NodePtr, NodePtr>> items;
};

struct UndoNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override;
    NodePtr label;   // null: no label
    NodePtr enable;  // on/off or any boolean expression
    NodePtr body;
};

struct MaxNode final : Node {
    MaxNode(SrcPos p, std::string c) : Node(p), command(std::move(c)) {}
    Value Eval(Interp& in) override;
    std::string command;
};

// `with redraw off expr` and friends: the context is accepted and the body evaluated.
struct ContextNode final : Node {
    using Node::Node;
    Value Eval(Interp& in) override { return body->Evaluate(in); }
    NodePtr body;
};

}  // namespace tarvex::host::script
