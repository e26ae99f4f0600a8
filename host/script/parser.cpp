#include "host/script/parser.h"

#include <unordered_map>
#include <unordered_set>

#include "host/script/interp.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex::host::script {

namespace {

// Deeper nesting than this is refused as a syntax error rather than risking the stack.
constexpr int kMaxNesting = 200;

const std::unordered_set<std::string>& Reserved() {
  static const std::unordered_set<std::string> words = {
      "and",   "as",     "by",    "case",     "catch",  "collect",  "continue", "do",     "else",
      "exit",  "false",  "fn",    "for",      "function", "global", "if",       "in",     "local",
      "max",   "not",    "of",    "off",      "ok",     "on",       "or",       "return", "rollout",
      "struct", "then",  "to",    "true",     "try",    "undefined", "undo",    "unsupplied", "where",
      "while", "with"};
  return words;
}

// Frames: functions, the top-level expression, struct instances and rollouts own slots.
struct FrameScope {
  FrameScope* parent = nullptr;
  int slots = 0;
};

enum class ScopeKind { Root, Block, Function, Loop, Struct, Rollout };

struct Binding {
  int slot = -1;                       // local slot, or
  std::shared_ptr<GlobalCell> global;  // a global declared in this scope
};

struct Scope {
  Scope* parent = nullptr;
  FrameScope* frame = nullptr;
  ScopeKind kind = ScopeKind::Block;
  std::unordered_map<std::string, Binding> names;
  // Implicit declarations (first assignment of an unknown name) land in the nearest scope
  // that accepts them; a loop only holds its variable.
  bool AcceptsImplicit() const { return kind != ScopeKind::Loop; }
};

}  // namespace

struct Parser::Impl {
  Impl(Interp& interp, std::string_view text, int file) : in(interp), tokens(Tokenize(text)), fileId(file) {}

  Interp& in;
  std::vector<Token> tokens;
  std::size_t p = 0;
  int fileId;
  bool needSeparator = false;
  int depth = 0;
  Scope* scope = nullptr;

  // ---- tokens -------------------------------------------------------------------------

  const Token& Cur() const { return tokens[p]; }
  const Token& PeekTok(std::size_t k = 1) const {
    return tokens[std::min(p + k, tokens.size() - 1)];
  }
  void Advance() {
    if (tokens[p].kind != Tok::End && tokens[p].kind != Tok::Error) ++p;
  }
  SrcPos PosOf(const Token& t) const { return SrcPos{fileId, t.line, t.column}; }
  SrcPos Here() const { return PosOf(Cur()); }

  static bool IsKw(const Token& t, std::string_view kw) { return t.kind == Tok::Ident && t.lower == kw; }
  bool AtKw(std::string_view kw) const { return IsKw(Cur(), kw); }
  static bool IsReserved(const Token& t) { return t.kind == Tok::Ident && Reserved().count(t.lower) != 0; }

  [[noreturn]] void Fail(const Token& t, const std::string& message) {
    std::string text = message;
    bool incomplete = t.kind == Tok::End;
    if (t.kind == Tok::Error) {
      text = t.text;
      incomplete = t.text.find("unterminated") != std::string::npos;
    }
    ScriptError e(ScriptErrorKind::Syntax, text);
    e.SetPositionIfUnset(in.PosOf(PosOf(t)));
    e.SetIncomplete(incomplete);
    throw e;
  }
  [[noreturn]] void Unexpected() { Fail(Cur(), "Syntax error: unexpected " + Quoted(Cur())); }
  static std::string Quoted(const Token& t) {
    if (t.kind == Tok::End) return "end of script";
    if (t.kind == Tok::Newline) return "end of line";
    std::string out = "\"";
    out += DescribeToken(t);
    out += "\"";
    return out;
  }
  void Expect(Tok kind) {
    if (Cur().kind != kind) {
      Fail(Cur(), "Syntax error: expected \"" + std::string(TokenName(kind)) + "\", got " + Quoted(Cur()));
    }
    Advance();
  }
  void ExpectKw(std::string_view kw) {
    if (!AtKw(kw)) Fail(Cur(), "Syntax error: expected \"" + std::string(kw) + "\", got " + Quoted(Cur()));
    Advance();
  }
  void SkipNewlines() {
    while (Cur().kind == Tok::Newline) Advance();
  }
  void SkipSeparators() {
    while (Cur().kind == Tok::Newline || Cur().kind == Tok::Semicolon) Advance();
  }
  // True (and the newlines consumed) when the next token after any newlines is `kw`.
  bool KeywordAhead(std::string_view kw) {
    std::size_t q = p;
    while (tokens[q].kind == Tok::Newline) ++q;
    if (!IsKw(tokens[q], kw)) return false;
    p = q;
    return true;
  }
  std::string ExpectIdent(const char* what) {
    if (Cur().kind != Tok::Ident || IsReserved(Cur())) {
      Fail(Cur(), std::string("Syntax error: expected ") + what + ", got " + Quoted(Cur()));
    }
    std::string name = Cur().text;
    Advance();
    return name;
  }

  struct DepthGuard {
    Impl& impl;
    explicit DepthGuard(Impl& i) : impl(i) {
      if (++impl.depth > kMaxNesting) impl.Fail(impl.Cur(), "Syntax error: expression nested too deeply");
    }
    ~DepthGuard() { --impl.depth; }
  };

  struct ScopeGuard {
    Impl& impl;
    Scope s;
    ScopeGuard(Impl& i, ScopeKind kind, FrameScope* frame = nullptr) : impl(i) {
      s.parent = impl.scope;
      s.frame = frame != nullptr ? frame : impl.scope->frame;
      s.kind = kind;
      impl.scope = &s;
    }
    ~ScopeGuard() { impl.scope = s.parent; }
  };

  // ---- names --------------------------------------------------------------------------

  NodePtr Resolve(const std::string& name, SrcPos pos, bool forWrite) {
    std::string lower = LowerName(name);
    int hops = 0;
    FrameScope* frame = scope->frame;
    for (Scope* s = scope; s != nullptr; s = s->parent) {
      if (s->frame != frame) {
        ++hops;
        frame = s->frame;
      }
      auto it = s->names.find(lower);
      if (it != s->names.end()) {
        if (it->second.global) return std::make_unique<GlobalNode>(pos, it->second.global);
        return std::make_unique<LocalNode>(pos, hops, it->second.slot, name);
      }
    }
    if (auto cell = in.FindGlobal(lower)) return std::make_unique<GlobalNode>(pos, cell);
    if (!forWrite) return std::make_unique<DynGlobalNode>(pos, name);
    const GlobalEntry* entry = FindGlobalEntry(lower);
    if (entry != nullptr && entry->setter) return std::make_unique<DynGlobalNode>(pos, name);
    return DeclareImplicit(name, pos);
  }

  NodePtr DeclareImplicit(const std::string& name, SrcPos pos) {
    Scope* target = scope;
    while (!target->AcceptsImplicit()) target = target->parent;
    if (target->kind == ScopeKind::Root) return std::make_unique<GlobalNode>(pos, in.DeclareGlobal(name));
    int slot = target->frame->slots++;
    target->names[LowerName(name)] = Binding{slot, nullptr};
    return Resolve(name, pos, false);
  }

  // `local` (and the names of functions, structs and rollouts): in the current scope, or a
  // global at the top level.
  NodePtr DeclareLocal(const std::string& name, SrcPos pos) {
    Scope* target = scope;
    while (target->kind == ScopeKind::Loop) target = target->parent;
    if (target->kind == ScopeKind::Root) return DeclareGlobalName(name, pos);
    int slot = target->frame->slots++;
    target->names[LowerName(name)] = Binding{slot, nullptr};
    return Resolve(name, pos, false);
  }

  NodePtr DeclareGlobalName(const std::string& name, SrcPos pos) {
    auto cell = in.DeclareGlobal(name);
    if (scope->kind != ScopeKind::Root) scope->names[LowerName(name)] = Binding{-1, cell};
    return std::make_unique<GlobalNode>(pos, cell);
  }

  NodePtr DeclareSlot(Scope& s, const std::string& name, SrcPos pos) {
    int slot = s.frame->slots++;
    s.names[LowerName(name)] = Binding{slot, nullptr};
    return std::make_unique<LocalNode>(pos, 0, slot, name);
  }

  // ---- top level ----------------------------------------------------------------------

  std::optional<TopLevel> Next() {
    if (needSeparator) {
      Tok k = Cur().kind;
      if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::End) Unexpected();
      needSeparator = false;
    }
    SkipSeparators();
    if (Cur().kind == Tok::End) return std::nullopt;
    FrameScope top;
    Scope root;
    root.kind = ScopeKind::Root;
    root.frame = &top;
    scope = &root;
    struct Reset {
      Impl& impl;
      ~Reset() { impl.scope = nullptr; }
    } reset{*this};
    NodePtr node = ParseExpr();
    needSeparator = true;
    return TopLevel{std::move(node), top.slots};
  }

  // ---- expressions --------------------------------------------------------------------

  NodePtr ParseExpr() {
    DepthGuard guard(*this);
    const Token& t = Cur();
    if (t.kind == Tok::Ident) {
      const std::string& w = t.lower;
      if (w == "if") return ParseIf();
      if (w == "while") return ParseWhile();
      if (w == "do") return ParseDoWhile();
      if (w == "for") return ParseFor();
      if (w == "case") return ParseCase();
      if (w == "fn" || w == "function") return ParseFn(nullptr);
      if (w == "mapped" && IsKw(PeekTok(), "fn")) {
        Advance();
        return ParseFn(nullptr);
      }
      if (w == "struct") return ParseStruct();
      if (w == "try") return ParseTry();
      if (w == "local" || w == "global") return ParseDecl();
      if (w == "return") return ParseReturn();
      if (w == "exit") return ParseExit();
      if (w == "continue") {
        auto n = std::make_unique<ContinueNode>(Here());
        Advance();
        return n;
      }
      if (w == "undo") return ParseUndo();
      if (w == "with") return ParseWith();
      if (w == "max") return ParseMax();
      if (w == "rollout") return ParseRollout();
    }
    return ParseAssignment();
  }

  static int AssignOp(Tok k) {
    switch (k) {
      case Tok::Assign: return -1;
      case Tok::PlusAssign: return static_cast<int>(BinOp::Add);
      case Tok::MinusAssign: return static_cast<int>(BinOp::Sub);
      case Tok::StarAssign: return static_cast<int>(BinOp::Mul);
      case Tok::SlashAssign: return static_cast<int>(BinOp::Div);
      default: return -2;
    }
  }

  NodePtr ParseAssignment() {
    SrcPos pos = Here();
    NodePtr target;
    if (Cur().kind == Tok::Ident && !IsReserved(Cur()) && AssignOp(PeekTok().kind) != -2) {
      std::string name = Cur().text;
      Advance();
      target = Resolve(name, pos, true);
    } else {
      target = ParseOr();
      if (AssignOp(Cur().kind) == -2) return target;
      if (!target->IsAssignable()) Fail(Cur(), "Syntax error: cannot assign to this expression");
    }
    SrcPos opPos = Here();
    int op = AssignOp(Cur().kind);
    Advance();
    SkipNewlines();
    NodePtr value = ParseExpr();
    return std::make_unique<AssignNode>(opPos, std::move(target), op, std::move(value));
  }

  NodePtr ParseOr() {
    NodePtr left = ParseAnd();
    while (AtKw("or")) {
      SrcPos pos = Here();
      Advance();
      SkipNewlines();
      left = std::make_unique<LogicNode>(pos, false, std::move(left), ParseAnd());
    }
    return left;
  }

  NodePtr ParseAnd() {
    NodePtr left = ParseNot();
    while (AtKw("and")) {
      SrcPos pos = Here();
      Advance();
      SkipNewlines();
      left = std::make_unique<LogicNode>(pos, true, std::move(left), ParseNot());
    }
    return left;
  }

  NodePtr ParseNot() {
    if (AtKw("not")) {
      DepthGuard guard(*this);
      SrcPos pos = Here();
      Advance();
      return std::make_unique<NotNode>(pos, ParseNot());
    }
    return ParseCompare();
  }

  static bool CompareOp(Tok k, BinOp& op) {
    switch (k) {
      case Tok::Eq: op = BinOp::Eq; return true;
      case Tok::Ne: op = BinOp::Ne; return true;
      case Tok::Lt: op = BinOp::Lt; return true;
      case Tok::Gt: op = BinOp::Gt; return true;
      case Tok::Le: op = BinOp::Le; return true;
      case Tok::Ge: op = BinOp::Ge; return true;
      default: return false;
    }
  }

  NodePtr ParseCompare() {
    NodePtr left = ParseAdd();
    BinOp op;
    while (CompareOp(Cur().kind, op)) {
      SrcPos pos = Here();
      Advance();
      SkipNewlines();
      left = std::make_unique<BinaryNode>(pos, op, std::move(left), ParseAdd());
    }
    return left;
  }

  NodePtr ParseAdd() {
    NodePtr left = ParseMul();
    while (Cur().kind == Tok::Plus || Cur().kind == Tok::Minus) {
      BinOp op = Cur().kind == Tok::Plus ? BinOp::Add : BinOp::Sub;
      SrcPos pos = Here();
      Advance();
      SkipNewlines();
      left = std::make_unique<BinaryNode>(pos, op, std::move(left), ParseMul());
    }
    return left;
  }

  NodePtr ParseMul() {
    NodePtr left = ParsePow();
    while (Cur().kind == Tok::Star || Cur().kind == Tok::Slash) {
      BinOp op = Cur().kind == Tok::Star ? BinOp::Mul : BinOp::Div;
      SrcPos pos = Here();
      Advance();
      SkipNewlines();
      left = std::make_unique<BinaryNode>(pos, op, std::move(left), ParsePow());
    }
    return left;
  }

  NodePtr ParsePow() {
    DepthGuard guard(*this);
    NodePtr base = ParseAs();
    if (Cur().kind == Tok::Caret) {
      SrcPos pos = Here();
      Advance();
      SkipNewlines();
      return std::make_unique<BinaryNode>(pos, BinOp::Pow, std::move(base), ParsePow());
    }
    return base;
  }

  NodePtr ParseAs() {
    NodePtr e = ParseUnary();
    while (AtKw("as")) {
      SrcPos pos = Here();
      Advance();
      SkipNewlines();
      e = std::make_unique<AsNode>(pos, std::move(e), ParseOperand());
    }
    return e;
  }

  static NodePtr Negate(SrcPos pos, NodePtr operand) {
    if (auto* c = dynamic_cast<ConstNode*>(operand.get())) {
      if (c->value.IsInteger()) {
        // Wraps like the host's 32-bit integers.
        return std::make_unique<ConstNode>(
            pos, Value::Integer(static_cast<int>(0u - static_cast<unsigned>(c->value.AsInteger()))));
      }
      if (c->value.IsFloat()) return std::make_unique<ConstNode>(pos, Value::Float(-c->value.AsFloat()));
    }
    return std::make_unique<UnaryMinusNode>(pos, std::move(operand));
  }

  NodePtr ParseUnary() {
    if (Cur().kind == Tok::Minus) {
      DepthGuard guard(*this);
      SrcPos pos = Here();
      Advance();
      return Negate(pos, ParseUnary());
    }
    return ParseCall();
  }

  // An argument operand: an operand, or a unary minus applied to one.
  NodePtr ParseArgOperand() {
    if (Cur().kind == Tok::Minus) {
      DepthGuard guard(*this);
      SrcPos pos = Here();
      Advance();
      return Negate(pos, ParseArgOperand());
    }
    return ParseOperand();
  }

  bool StartsOperand(const Token& t) const {
    switch (t.kind) {
      case Tok::Int:
      case Tok::Float:
      case Tok::String:
      case Tok::Name:
      case Tok::Path:
      case Tok::LParen:
      case Tok::LBracket:
      case Tok::HashParen:
      case Tok::HashBrace:
      case Tok::DoubleColon: return true;
      case Tok::Ident:
        if (!IsReserved(t)) return true;
        return t.lower == "true" || t.lower == "false" || t.lower == "on" || t.lower == "off" ||
               t.lower == "undefined" || t.lower == "ok" || t.lower == "unsupplied";
      default: return false;
    }
  }

  bool AtKeywordArg() const {
    return Cur().kind == Tok::Ident && PeekTok().kind == Tok::Colon && !PeekTok().spaceBefore;
  }

  // Whether a call argument starts here. A minus sign starts one (`f -1`) when it is
  // preceded by a space and directly followed by its operand.
  bool AtArgument() const {
    if (AtKeywordArg()) return true;
    if (Cur().kind == Tok::Minus) {
      const Token& next = PeekTok();
      return Cur().spaceBefore && !next.spaceBefore && StartsOperand(next);
    }
    return StartsOperand(Cur());
  }

  NodePtr ParseCall() {
    NodePtr head = ParseOperand();
    if (!head->IsCallable() || !AtArgument()) return head;
    auto call = std::make_unique<CallNode>(head->pos, std::move(head));
    while (AtArgument()) {
      if (Cur().kind == Tok::LParen && PeekTok().kind == Tok::RParen && call->args.empty() &&
          call->keywords.empty()) {
        Advance();
        Advance();
        break;  // `f ()`: a call without arguments
      }
      if (AtKeywordArg()) {
        std::string key = Cur().text;
        Advance();
        Advance();
        call->keywords.emplace_back(std::move(key), ParseArgOperand());
      } else {
        call->args.push_back(ParseArgOperand());
      }
    }
    return call;
  }

  NodePtr ParseOperand() {
    DepthGuard guard(*this);
    NodePtr e = ParseFactor();
    while (true) {
      const Token& t = Cur();
      if (t.kind == Tok::Dot && !t.spaceBefore) {
        Advance();
        if (Cur().kind != Tok::Ident) Fail(Cur(), "Syntax error: expected a property name, got " + Quoted(Cur()));
        SrcPos pos = Here();
        std::string name = Cur().text;
        Advance();
        e = std::make_unique<PropertyNode>(pos, std::move(e), std::move(name));
      } else if (t.kind == Tok::LBracket && !t.spaceBefore) {
        SrcPos pos = Here();
        Advance();
        SkipNewlines();
        NodePtr index = ParseExpr();
        SkipNewlines();
        Expect(Tok::RBracket);
        e = std::make_unique<IndexNode>(pos, std::move(e), std::move(index));
      } else if (t.kind == Tok::LParen && !t.spaceBefore && PeekTok().kind == Tok::RParen && e->IsCallable()) {
        SrcPos pos = e->pos;
        Advance();
        Advance();
        e = std::make_unique<CallNode>(pos, std::move(e));
      } else {
        return e;
      }
    }
  }

  NodePtr ParseFactor() {
    const Token& t = Cur();
    SrcPos pos = Here();
    switch (t.kind) {
      case Tok::Int: {
        auto n = std::make_unique<ConstNode>(pos, Value::Integer(t.intValue));
        Advance();
        return n;
      }
      case Tok::Float: {
        auto n = std::make_unique<ConstNode>(pos, Value::Float(t.floatValue));
        Advance();
        return n;
      }
      case Tok::String: {
        auto n = std::make_unique<StringNode>(pos, t.text);
        Advance();
        return n;
      }
      case Tok::Name: {
        auto n = std::make_unique<ConstNode>(pos, Value::Name(t.text));
        Advance();
        return n;
      }
      case Tok::Path: {
        auto n = std::make_unique<PathNode>(pos, t.text);
        Advance();
        return n;
      }
      case Tok::DoubleColon: {
        Advance();
        std::string name = ExpectIdent("a global name");
        if (auto cell = in.FindGlobal(LowerName(name))) return std::make_unique<GlobalNode>(pos, cell);
        return std::make_unique<DynGlobalNode>(pos, name);
      }
      case Tok::Ident: return ParseName();
      case Tok::LParen: return ParseBlock();
      case Tok::LBracket: return ParsePoint();
      case Tok::HashParen: return ParseArray();
      case Tok::HashBrace: return ParseBitArray();
      default: Unexpected();
    }
  }

  NodePtr ParseName() {
    const Token& t = Cur();
    SrcPos pos = Here();
    const std::string& w = t.lower;
    Value literal;
    bool isLiteral = true;
    if (w == "true" || w == "on") {
      literal = Value::True();
    } else if (w == "false" || w == "off") {
      literal = Value::False();
    } else if (w == "undefined") {
      literal = Value::Undefined();
    } else if (w == "ok") {
      literal = Value::Ok();
    } else if (w == "unsupplied") {
      literal = Value::Unsupplied();
    } else {
      isLiteral = false;
    }
    if (isLiteral) {
      Advance();
      return std::make_unique<ConstNode>(pos, literal);
    }
    if (IsReserved(t)) Unexpected();
    std::string name = t.text;
    Advance();
    return Resolve(name, pos, false);
  }

  NodePtr ParseBlock() {
    SrcPos pos = Here();
    Expect(Tok::LParen);
    ScopeGuard block(*this, ScopeKind::Block);
    std::vector<NodePtr> items;
    SkipSeparators();
    while (Cur().kind != Tok::RParen) {
      if (Cur().kind == Tok::End || Cur().kind == Tok::Error) Fail(Cur(), "Syntax error: expected \")\", got " + Quoted(Cur()));
      items.push_back(ParseExpr());
      Tok k = Cur().kind;
      if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::RParen) Unexpected();
      SkipSeparators();
    }
    Advance();
    if (items.size() == 1) return std::make_unique<ParenNode>(pos, std::move(items[0]));
    auto b = std::make_unique<BlockNode>(pos);
    b->items = std::move(items);
    return b;
  }

  // Elements of brackets: newlines inside are free.
  std::vector<NodePtr> ParseList(Tok close) {
    std::vector<NodePtr> items;
    SkipNewlines();
    if (Cur().kind == close) {
      Advance();
      return items;
    }
    while (true) {
      SkipNewlines();
      items.push_back(ParseExpr());
      SkipNewlines();
      if (Cur().kind == Tok::Comma) {
        Advance();
        continue;
      }
      Expect(close);
      return items;
    }
  }

  NodePtr ParsePoint() {
    SrcPos pos = Here();
    const Token& open = Cur();
    Advance();
    auto n = std::make_unique<PointNode>(pos);
    n->items = ParseList(Tok::RBracket);
    if (n->items.size() != 2 && n->items.size() != 3) Fail(open, "Syntax error: a point needs 2 or 3 components");
    return n;
  }

  NodePtr ParseArray() {
    auto n = std::make_unique<ArrayNode>(Here());
    Advance();
    n->items = ParseList(Tok::RParen);
    return n;
  }

  NodePtr ParseBitArray() {
    auto n = std::make_unique<BitArrayNode>(Here());
    Advance();
    SkipNewlines();
    if (Cur().kind == Tok::RBrace) {
      Advance();
      return n;
    }
    while (true) {
      SkipNewlines();
      NodePtr first = ParseOr();
      NodePtr last;
      if (Cur().kind == Tok::DotDot) {
        Advance();
        SkipNewlines();
        last = ParseOr();
      }
      n->items.emplace_back(std::move(first), std::move(last));
      SkipNewlines();
      if (Cur().kind == Tok::Comma) {
        Advance();
        continue;
      }
      Expect(Tok::RBrace);
      return n;
    }
  }

  // ---- constructs ---------------------------------------------------------------------

  NodePtr ParseIf() {
    auto n = std::make_unique<IfNode>(Here());
    Advance();
    SkipNewlines();
    n->condition = ParseExpr();
    bool isDo = false;
    if (KeywordAhead("do")) {
      isDo = true;
    } else if (!KeywordAhead("then")) {
      ExpectKw("then");
    }
    Advance();
    SkipNewlines();
    n->then = ParseExpr();
    if (!isDo && KeywordAhead("else")) {
      Advance();
      SkipNewlines();
      n->otherwise = ParseExpr();
    }
    return n;
  }

  NodePtr ParseWhile() {
    auto n = std::make_unique<WhileNode>(Here());
    Advance();
    SkipNewlines();
    n->condition = ParseExpr();
    if (!KeywordAhead("do")) ExpectKw("do");
    Advance();
    SkipNewlines();
    n->body = ParseExpr();
    return n;
  }

  NodePtr ParseDoWhile() {
    auto n = std::make_unique<WhileNode>(Here());
    n->doFirst = true;
    Advance();
    SkipNewlines();
    n->body = ParseExpr();
    if (!KeywordAhead("while")) ExpectKw("while");
    Advance();
    SkipNewlines();
    n->condition = ParseExpr();
    return n;
  }

  NodePtr ParseFor() {
    auto n = std::make_unique<ForNode>(Here());
    Advance();
    SrcPos varPos = Here();
    std::string var = ExpectIdent("a loop variable");
    if (Cur().kind == Tok::Assign) {
      Advance();
      SkipNewlines();
      n->from = ParseExpr();
      if (!KeywordAhead("to")) ExpectKw("to");
      Advance();
      SkipNewlines();
      n->to = ParseExpr();
      if (KeywordAhead("by")) {
        Advance();
        SkipNewlines();
        n->by = ParseExpr();
      }
    } else {
      if (!KeywordAhead("in")) ExpectKw("in");
      Advance();
      SkipNewlines();
      n->collection = ParseExpr();
    }
    ScopeGuard loop(*this, ScopeKind::Loop);
    n->variable = DeclareSlot(loop.s, var, varPos);
    if (KeywordAhead("where")) {
      Advance();
      SkipNewlines();
      n->where = ParseExpr();
    }
    if (KeywordAhead("collect")) {
      n->collect = true;
    } else if (!KeywordAhead("do")) {
      ExpectKw("do");
    }
    Advance();
    SkipNewlines();
    n->body = ParseExpr();
    return n;
  }

  NodePtr ParseCase() {
    auto n = std::make_unique<CaseNode>(Here());
    Advance();
    SkipNewlines();
    if (!AtKw("of")) n->subject = ParseExpr();
    if (!KeywordAhead("of")) ExpectKw("of");
    Advance();
    SkipNewlines();
    Expect(Tok::LParen);
    ScopeGuard block(*this, ScopeKind::Block);
    SkipSeparators();
    while (Cur().kind != Tok::RParen) {
      NodePtr label;
      if (AtKw("default") && PeekTok().kind == Tok::Colon) {
        Advance();
      } else {
        label = ParseArgOperand();
      }
      Expect(Tok::Colon);
      SkipNewlines();
      NodePtr e = ParseExpr();
      n->clauses.emplace_back(std::move(label), std::move(e));
      Tok k = Cur().kind;
      if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::RParen) Unexpected();
      SkipSeparators();
    }
    Advance();
    return n;
  }

  // Parses `fn name params = body`. With `memberTarget` the caller binds the function (struct
  // and rollout members); otherwise the name is declared here.
  NodePtr ParseFn(std::shared_ptr<FnInfo>* out) {
    SrcPos pos = Here();
    Advance();  // fn / function
    SrcPos namePos = Here();
    std::string name = ExpectIdent("a function name");
    auto info = std::make_shared<FnInfo>();
    info->name = name;
    info->pos = pos;
    NodePtr target;
    if (out == nullptr) {
      // Declared before the body so that the function can call itself.
      target = DeclareLocal(name, namePos);
    }
    FrameScope frame;
    frame.parent = scope->frame;
    ScopeGuard fnScope(*this, ScopeKind::Function, &frame);
    ParseParams(*info, fnScope.s);
    Expect(Tok::Assign);
    SkipNewlines();
    info->body = ParseExpr();
    info->slotCount = frame.slots;
    if (out != nullptr) {
      *out = info;
      return nullptr;
    }
    auto n = std::make_unique<FnDefNode>(pos);
    n->info = std::move(info);
    n->target = std::move(target);
    return n;
  }

  // Positional parameters take the first slots (in order), keyword parameters the next ones.
  void ParseParams(FnInfo& info, Scope& s) {
    std::vector<std::pair<std::string, SrcPos>> positional;
    while (Cur().kind == Tok::Ident && !IsReserved(Cur())) {
      SrcPos pos = Here();
      std::string name = Cur().text;
      Advance();
      if (Cur().kind != Tok::Colon) {
        positional.emplace_back(std::move(name), pos);
        continue;
      }
      Advance();
      FnInfo::KeyParam key;
      key.name = std::move(name);
      if (Cur().kind != Tok::Assign) key.defaultValue = ParseArgOperand();  // defaults see no parameters
      info.keywords.push_back(std::move(key));
    }
    for (auto& [name, pos] : positional) {
      info.positional.push_back(s.frame->slots);
      DeclareSlot(s, name, pos);
    }
    for (auto& key : info.keywords) {
      key.slot = s.frame->slots;
      DeclareSlot(s, key.name, info.pos);
    }
  }

  NodePtr ParseStruct() {
    auto n = std::make_unique<StructDefNode>(Here());
    Advance();
    SrcPos namePos = Here();
    std::string name = ExpectIdent("a struct name");
    n->target = DeclareLocal(name, namePos);
    auto info = std::make_shared<StructInfo>();
    info->name = name;
    info->pos = n->pos;
    SkipNewlines();
    Expect(Tok::LParen);
    FrameScope frame;
    frame.parent = scope->frame;
    ScopeGuard members(*this, ScopeKind::Struct, &frame);
    // Every member is visible to every member function, wherever it is defined.
    for (const std::string& member : StructMemberNames()) {
      if (members.s.names.count(LowerName(member)) == 0) {
        DeclareSlot(members.s, member, n->pos);
        StructInfo::Member m;
        m.name = member;
        m.slot = frame.slots - 1;
        info->members.push_back(std::move(m));
      }
    }
    auto memberFor = [&](const std::string& member) -> StructInfo::Member& {
      for (auto& m : info->members) {
        if (NamesEqual(m.name, member)) return m;
      }
      return info->members.front();  // unreachable: every name was declared above
    };
    SkipSeparatorsAndCommas();
    while (Cur().kind != Tok::RParen) {
      if (AtKw("public") || AtKw("private")) {
        Advance();
        SkipSeparatorsAndCommas();
        continue;
      }
      if (AtKw("fn") || AtKw("function")) {
        std::string fname = PeekTok().text;
        std::shared_ptr<FnInfo> fn;
        ParseFn(&fn);
        memberFor(fname).fn = std::move(fn);
      } else {
        std::string mname = ExpectIdent("a struct member");
        if (Cur().kind == Tok::Assign) {
          Advance();
          SkipNewlines();
          memberFor(mname).init = ParseExpr();
        }
      }
      Tok k = Cur().kind;
      if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::Comma && k != Tok::RParen) Unexpected();
      SkipSeparatorsAndCommas();
    }
    Advance();
    info->slotCount = frame.slots;
    n->info = std::move(info);
    return n;
  }

  void SkipSeparatorsAndCommas() {
    while (Cur().kind == Tok::Newline || Cur().kind == Tok::Semicolon || Cur().kind == Tok::Comma) Advance();
  }

  // Scans the struct body ahead for the names of its members.
  std::vector<std::string> StructMemberNames() const {
    std::vector<std::string> names;
    int level = 0;
    bool atStart = true;
    for (std::size_t q = p; q < tokens.size(); ++q) {
      const Token& t = tokens[q];
      if (t.kind == Tok::End || t.kind == Tok::Error) break;
      if (t.kind == Tok::LParen || t.kind == Tok::LBracket || t.kind == Tok::HashParen || t.kind == Tok::HashBrace) {
        ++level;
        atStart = false;
        continue;
      }
      if (t.kind == Tok::RParen || t.kind == Tok::RBracket || t.kind == Tok::RBrace) {
        if (level == 0) break;
        --level;
        continue;
      }
      if (level != 0) continue;
      if (t.kind == Tok::Comma || t.kind == Tok::Newline || t.kind == Tok::Semicolon) {
        if (t.kind == Tok::Comma) atStart = true;
        continue;
      }
      if (atStart && t.kind == Tok::Ident) {
        if (t.lower == "public" || t.lower == "private") continue;
        if ((t.lower == "fn" || t.lower == "function") && q + 1 < tokens.size() &&
            tokens[q + 1].kind == Tok::Ident) {
          names.push_back(tokens[q + 1].text);
        } else if (!IsReserved(t)) {
          names.push_back(t.text);
        }
      }
      atStart = false;
    }
    return names;
  }

  NodePtr ParseTry() {
    auto n = std::make_unique<TryNode>(Here());
    Advance();
    SkipNewlines();
    n->body = ParseExpr();
    if (!KeywordAhead("catch")) ExpectKw("catch");
    Advance();
    SkipNewlines();
    n->handler = ParseExpr();
    return n;
  }

  NodePtr ParseDecl() {
    auto n = std::make_unique<DeclNode>(Here());
    n->isGlobal = AtKw("global");
    Advance();
    while (true) {
      SrcPos pos = Here();
      std::string name = ExpectIdent("a variable name");
      NodePtr init;
      if (Cur().kind == Tok::Assign) {
        Advance();
        SkipNewlines();
        init = ParseExpr();
      }
      NodePtr target = n->isGlobal ? DeclareGlobalName(name, pos) : DeclareLocal(name, pos);
      n->items.emplace_back(std::move(target), std::move(init));
      if (Cur().kind != Tok::Comma) break;
      Advance();
      SkipNewlines();
    }
    return n;
  }

  bool AtExpressionEnd() const {
    Tok k = Cur().kind;
    return k == Tok::Newline || k == Tok::Semicolon || k == Tok::RParen || k == Tok::End || k == Tok::Comma ||
           k == Tok::RBracket || AtKw("else") || AtKw("catch") || AtKw("while");
  }

  NodePtr ParseReturn() {
    auto n = std::make_unique<ReturnNode>(Here());
    Advance();
    if (!AtExpressionEnd()) n->value = ParseExpr();
    return n;
  }

  NodePtr ParseExit() {
    auto n = std::make_unique<ExitNode>(Here());
    Advance();
    if (AtKw("with")) {
      Advance();
      SkipNewlines();
      n->value = ParseExpr();
    }
    return n;
  }

  NodePtr ParseUndo() {
    auto n = std::make_unique<UndoNode>(Here());
    Advance();
    NodePtr first = ParseArgOperand();
    if (dynamic_cast<StringNode*>(first.get()) != nullptr && AtArgument()) {
      n->label = std::move(first);
      n->enable = ParseArgOperand();
    } else {
      n->enable = std::move(first);
    }
    SkipNewlines();
    n->body = ParseExpr();
    return n;
  }

  NodePtr ParseWith() {
    SrcPos pos = Here();
    Advance();
    if (AtKw("undo")) return ParseUndo();
    auto n = std::make_unique<ContextNode>(pos);
    ExpectIdent("a context name");  // redraw, animate, quiet...
    NodePtr enable = ParseArgOperand();
    (void)enable;
    SkipNewlines();
    n->body = ParseExpr();
    return n;
  }

  NodePtr ParseMax() {
    SrcPos pos = Here();
    Advance();
    std::string command;
    while (Cur().kind == Tok::Ident || Cur().kind == Tok::Int) {
      if (!command.empty()) command += ' ';
      command += Cur().kind == Tok::Int ? std::to_string(Cur().intValue) : Cur().text;
      Advance();
    }
    if (command.empty()) Fail(Cur(), "Syntax error: expected a command name after \"max\", got " + Quoted(Cur()));
    return std::make_unique<MaxNode>(pos, std::move(command));
  }

  NodePtr ParseRollout() {
    auto n = std::make_unique<RolloutDefNode>(Here());
    Advance();
    SrcPos namePos = Here();
    std::string name = ExpectIdent("a rollout name");
    n->target = DeclareLocal(name, namePos);
    auto info = std::make_shared<RolloutInfo>();
    info->name = name;
    info->pos = n->pos;
    FrameScope frame;
    frame.parent = scope->frame;
    ScopeGuard body(*this, ScopeKind::Rollout, &frame);
    info->title = ParseArgOperand();
    while (AtKeywordArg()) {
      std::string key = Cur().text;
      Advance();
      Advance();
      info->params.emplace_back(std::move(key), ParseArgOperand());
    }
    SkipNewlines();
    Expect(Tok::LParen);
    ParseRolloutClauses(*info, body.s);
    info->slotCount = frame.slots;
    n->info = std::move(info);
    return n;
  }

  int RolloutMember(RolloutInfo& info, Scope& s, const std::string& name, SrcPos pos) {
    auto it = s.names.find(LowerName(name));
    if (it != s.names.end()) return it->second.slot;
    DeclareSlot(s, name, pos);
    info.members.emplace_back(name, s.frame->slots - 1);
    return s.frame->slots - 1;
  }

  // Clauses up to and including the closing bracket.
  void ParseRolloutClauses(RolloutInfo& info, Scope& s) {
    SkipSeparators();
    while (Cur().kind != Tok::RParen) {
      DepthGuard guard(*this);
      SrcPos pos = Here();
      if (AtKw("local")) {
        Advance();
        while (true) {
          SrcPos namePos = Here();
          std::string name = ExpectIdent("a variable name");
          RolloutInfo::Local local;
          if (Cur().kind == Tok::Assign) {
            Advance();
            SkipNewlines();
            local.init = ParseExpr();
          }
          local.slot = RolloutMember(info, s, name, namePos);
          info.locals.push_back(std::move(local));
          if (Cur().kind != Tok::Comma) break;
          Advance();
        }
      } else if (AtKw("fn") || AtKw("function")) {
        std::string fname = PeekTok().text;
        int slot = RolloutMember(info, s, fname, pos);
        RolloutInfo::Function f;
        f.slot = slot;
        ParseFn(&f.fn);
        info.functions.push_back(std::move(f));
      } else if (AtKw("on")) {
        Advance();
        RolloutInfo::Handler h;
        h.control = ExpectIdent("a control name");
        h.event = ExpectIdent("an event name");
        auto fn = std::make_shared<FnInfo>();
        fn->name = h.control + "." + h.event;
        fn->pos = pos;
        FrameScope frame;
        frame.parent = s.frame;
        ScopeGuard handler(*this, ScopeKind::Function, &frame);
        while (Cur().kind == Tok::Ident && !IsReserved(Cur())) {
          fn->positional.push_back(frame.slots);
          DeclareSlot(handler.s, Cur().text, Here());
          Advance();
        }
        if (!KeywordAhead("do")) ExpectKw("do");
        Advance();
        SkipNewlines();
        fn->body = ParseExpr();
        fn->slotCount = frame.slots;
        h.fn = std::move(fn);
        info.handlers.push_back(std::move(h));
      } else if (AtKw("group")) {
        Advance();
        ParseArgOperand();  // the group's title
        SkipNewlines();
        Expect(Tok::LParen);
        ParseRolloutClauses(info, s);
      } else {
        RolloutInfo::Control c;
        c.type = ExpectIdent("a control type");
        SrcPos namePos = Here();
        c.name = ExpectIdent("a control name");
        if (!AtKeywordArg() && AtArgument()) c.caption = ParseArgOperand();
        while (AtKeywordArg()) {
          std::string key = Cur().text;
          Advance();
          Advance();
          c.params.emplace_back(std::move(key), ParseArgOperand());
        }
        c.slot = RolloutMember(info, s, c.name, namePos);
        info.controls.push_back(std::move(c));
      }
      Tok k = Cur().kind;
      if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::RParen) Unexpected();
      SkipSeparators();
      if (Cur().kind == Tok::End || Cur().kind == Tok::Error) Fail(Cur(), "Syntax error: expected \")\", got " + Quoted(Cur()));
    }
    Advance();
  }
};

Parser::Parser(Interp& in, std::string_view text, int fileId) : impl_(std::make_unique<Impl>(in, text, fileId)) {}
Parser::~Parser() = default;
std::optional<TopLevel> Parser::Next() { return impl_->Next(); }

}  // namespace tarvex::host::script
