// The parser's working state (tokens, errors, scopes and name resolution, the top level)
// and the grammar rules it reads, one function per rule, each opened by the rule it reads.
// The rules live in three files: parser_expressions.cpp (assignment, the operator table,
// operands, calls, literals), parser_constructs.cpp (if, loops, case, functions, structs,
// try, declarations, undo, with, max) and parser_rollouts.cpp (rollout definitions).
// Private to the script engine.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/script/interp.h"
#include "host/script/parser.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex::host::script {

namespace parser_detail {

// Deeper nesting than this is refused as a syntax error rather than risking the stack.
inline constexpr int kMaxNesting = 200;

inline const std::unordered_set<std::string>& Reserved() {
    static const std::unordered_set<std::string> words = {
        "and",       "as",     "by",         "case",   "catch", "collect",  "continue", "do",
        "else",      "exit",   "false",      "fn",     "for",   "function", "global",   "if",
        "in",        "local",  "max",        "not",    "of",    "off",      "ok",       "on",
        "or",        "return", "rollout",    "struct", "then",  "to",       "true",     "try",
        "undefined", "undo",   "unsupplied", "where",  "while", "with"};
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

}  // namespace parser_detail

using namespace parser_detail;

struct Parser::Impl {
    Impl(Interp& interp, std::string_view text, int file)
        : in(interp), tokens(Tokenize(text)), fileId(file) {}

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

    static bool IsKw(const Token& t, std::string_view kw) {
        return t.kind == Tok::Ident && t.lower == kw;
    }
    bool AtKw(std::string_view kw) const { return IsKw(Cur(), kw); }
    static bool IsReserved(const Token& t) {
        return t.kind == Tok::Ident && Reserved().count(t.lower) != 0;
    }

    // At the end of the text, the bracket still open that the script most likely forgot: the
    // innermost one of those not closed before the end, or empty when every one is closed.
    std::string UnclosedBracket() const {
        std::vector<const Token*> open;
        for (std::size_t q = 0; q < p && q < tokens.size(); ++q) {
            const Token& t = tokens[q];
            if (t.kind == Tok::LParen || t.kind == Tok::LBracket || t.kind == Tok::HashParen ||
                t.kind == Tok::HashBrace)
                open.push_back(&t);
            else if ((t.kind == Tok::RParen || t.kind == Tok::RBracket || t.kind == Tok::RBrace) &&
                     !open.empty())
                open.pop_back();
        }
        if (open.empty()) return {};
        const Token& t = *open.back();
        const char* bracket = t.kind == Tok::LParen      ? "("
                              : t.kind == Tok::LBracket  ? "["
                              : t.kind == Tok::HashParen ? "#("
                                                         : "#{";
        return " -- the \"" + std::string(bracket) + "\" opened at line " + std::to_string(t.line) +
               ", column " + std::to_string(t.column) + " is not closed";
    }

    [[noreturn]] void Fail(const Token& t, const std::string& message) {
        std::string text = message;
        bool incomplete = t.kind == Tok::End;
        if (incomplete) text += UnclosedBracket();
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
            const bool closing =
                kind == Tok::RParen || kind == Tok::RBracket || kind == Tok::RBrace;
            Fail(Cur(),
                 "Syntax error: expected \"" + std::string(TokenName(kind)) + "\", got " +
                     Quoted(Cur()) +
                     (closing && Cur().kind != Tok::End ? UnclosedBracket() : std::string()));
        }
        Advance();
    }
    void ExpectKw(std::string_view kw) {
        if (!AtKw(kw))
            Fail(Cur(), "Syntax error: expected \"" + std::string(kw) + "\", got " + Quoted(Cur()));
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
            if (++impl.depth > kMaxNesting)
                impl.Fail(impl.Cur(), "Syntax error: expression nested too deeply");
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
        if (target->kind == ScopeKind::Root)
            return std::make_unique<GlobalNode>(pos, in.DeclareGlobal(name));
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
    NodePtr ParseExpr();
    static int AssignOp(Tok k);
    NodePtr ParseAssignment();

    // ---- binary operators: one precedence table ----------------------------------------
    //
    //   level 1  a or b           left, short-circuit
    //   level 2  a and b          left, short-circuit
    //   level 3  not a            prefix; its operand is a level-3 expression
    //   level 4  == != < > <= >=  left
    //   level 5  + -              left
    //   level 6  * /              left
    //   level 7  ^                right
    //   operand  as-expression    (ParseAs)
    //
    // A newline may follow any binary operator.

    static constexpr int kOrLevel = 1, kNotLevel = 3, kPowLevel = 7;

    struct BinaryRule {
        int level = 0;  // 0: not a binary operator
        bool rightAssociative = false;
        bool logic = false;  // and/or (LogicNode) rather than arithmetic or comparison
        BinOp op = BinOp::Add;
        bool isAnd = false;
    };
    BinaryRule BinaryRuleAt(const Token& t) const;
    NodePtr ParseBinary(int minLevel);
    NodePtr ParseBinaryPrefix(int minLevel);
    NodePtr ParseAs();
    static NodePtr Negate(SrcPos pos, NodePtr operand);
    NodePtr ParseUnary();
    NodePtr ParseArgOperand();
    bool StartsOperand(const Token& t) const;
    bool AtKeywordArg() const;
    bool AtArgument() const;
    NodePtr ParseCall();
    NodePtr ParseOperand();
    NodePtr ParseFactor();
    NodePtr ParseName();
    NodePtr ParseBlock();
    std::vector<NodePtr> ParseList(Tok close);
    NodePtr ParsePoint();
    NodePtr ParseArray();
    NodePtr ParseBitArray();

    // ---- constructs ---------------------------------------------------------------------
    NodePtr ParseIf();
    NodePtr ParseWhile();
    NodePtr ParseDoWhile();
    NodePtr ParseFor();
    NodePtr ParseCase();
    NodePtr ParseFn(std::shared_ptr<FnInfo>* out);
    void ParseParams(FnInfo& info, Scope& s);
    NodePtr ParseStruct();
    void SkipSeparatorsAndCommas();
    std::vector<std::string> StructMemberNames() const;
    NodePtr ParseTry();
    NodePtr ParseDecl();
    bool AtExpressionEnd() const;
    NodePtr ParseReturn();
    NodePtr ParseExit();
    NodePtr ParseUndo();
    NodePtr ParseWith();
    NodePtr ParseMax();
    NodePtr ParseRollout();
    int RolloutMember(RolloutInfo& info, Scope& s, const std::string& name, SrcPos pos);
    void ParseRolloutClauses(RolloutInfo& info, Scope& s);
};

}  // namespace tarvex::host::script
