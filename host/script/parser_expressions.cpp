// Grammar rules of expressions: assignment, the operator table, operands, calls and literals.
#include "host/script/parser_impl.h"

namespace tarvex::host::script {

// expr ::= if_expr | while_expr | do_expr | for_expr | case_expr | fn_def | struct_def
//        | try_expr | decl | return_expr | exit_expr | "continue" | undo_expr | with_expr
//        | max_command | rollout_def | assignment
NodePtr Parser::Impl::ParseExpr() {
    // ParseExpr and ParseOperand both count a level, so one pair of parentheses costs two of the
    // 200 that kMaxNesting allows: a literal inside 99 pairs reaches exactly 200 and parses, while
    // a hundredth pair is refused.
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
        // `mapped` is not a reserved word, so it stays usable as an ordinary name unless `fn`
        // follows directly. The word itself is dropped, and the function is parsed like a plain
        // `fn`.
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
    // Reserved words not handled above also come this way: `true` and its kin become literals in
    // ParseName, `not` is taken by ParseBinaryPrefix, and a stray `then` or `else` ends in
    // ParseName's syntax error.
    return ParseAssignment();
}

// Packs three answers into one int: -2 for a token that does not assign, -1 for plain `=`,
// otherwise the BinOp of a compound assignment. This holds as long as no BinOp used here has the
// value -1 or -2.
int Parser::Impl::AssignOp(Tok k) {
    switch (k) {
        case Tok::Assign:
            return -1;
        case Tok::PlusAssign:
            return static_cast<int>(BinOp::Add);
        case Tok::MinusAssign:
            return static_cast<int>(BinOp::Sub);
        case Tok::StarAssign:
            return static_cast<int>(BinOp::Mul);
        case Tok::SlashAssign:
            return static_cast<int>(BinOp::Div);
        default:
            return -2;
    }
}

// assignment ::= (name | binary(1)) assign_op expr | binary(1)
// assign_op  ::= "=" | "+=" | "-=" | "*=" | "/="
NodePtr Parser::Impl::ParseAssignment() {
    SrcPos pos = Here();
    NodePtr target;
    // A bare name must be caught before ParseBinary sees it, because ParseName resolves for
    // reading and would not declare an unknown name. The token after the name decides, so nothing
    // is consumed when this is not an assignment.
    if (Cur().kind == Tok::Ident && !IsReserved(Cur()) && AssignOp(PeekTok().kind) != -2) {
        std::string name = Cur().text;
        Advance();
        // Resolving before the right side is parsed puts a newly declared name in scope there: in
        // `x = x + 1` with x unknown inside a block, both uses get the same slot.
        target = Resolve(name, pos, true);
    } else {
        // Targets such as `a.b` or `a[2]` are read as ordinary expressions first. If no assignment
        // operator follows, that expression is already the whole result.
        target = ParseBinary(kOrLevel);
        if (AssignOp(Cur().kind) == -2) return target;
        if (!target->IsAssignable()) Fail(Cur(), "Syntax error: cannot assign to this expression");
    }
    SrcPos opPos = Here();
    int op = AssignOp(Cur().kind);
    Advance();
    SkipNewlines();
    // Going back to ParseExpr groups `a = b = 3` as `a = (b = 3)` and lets constructs such as `if`
    // stand on the right side.
    NodePtr value = ParseExpr();
    return std::make_unique<AssignNode>(opPos, std::move(target), op, std::move(value));
}

Parser::Impl::BinaryRule Parser::Impl::BinaryRuleAt(const Token& t) const {
    // `or` and `and` arrive as identifier tokens, so they are told apart by text before the switch
    // on kind. Their BinOp::Add is a filler that ParseBinary ignores when the logic flag is set.
    if (IsKw(t, "or")) return {1, false, true, BinOp::Add, false};
    if (IsKw(t, "and")) return {2, false, true, BinOp::Add, true};
    switch (t.kind) {
        case Tok::Eq:
            return {4, false, false, BinOp::Eq};
        case Tok::Ne:
            return {4, false, false, BinOp::Ne};
        case Tok::Lt:
            return {4, false, false, BinOp::Lt};
        case Tok::Gt:
            return {4, false, false, BinOp::Gt};
        case Tok::Le:
            return {4, false, false, BinOp::Le};
        case Tok::Ge:
            return {4, false, false, BinOp::Ge};
        case Tok::Plus:
            return {5, false, false, BinOp::Add};
        case Tok::Minus:
            return {5, false, false, BinOp::Sub};
        case Tok::Star:
            return {6, false, false, BinOp::Mul};
        case Tok::Slash:
            return {6, false, false, BinOp::Div};
        case Tok::Caret:
            return {kPowLevel, true, false, BinOp::Pow};
        default:
            // Level 0 is below the levels callers ask for, so an unknown token ends the loop in
            // ParseBinary and is left for the caller.
            return {};
    }
}

// binary(min) ::= prefix(min) { op binary(level(op) + (op is left-associative)) }
//                 while level(op) >= min
// Left-associative chains are a loop, so a long `a + b + c ...` recurses no deeper than
// the table has levels.
NodePtr Parser::Impl::ParseBinary(int minLevel) {
    // In `a - b - c` the first right side is read with level 6, stops at the second minus (level
    // 5), and the loop then wraps `a - b` as the new left side. In `a + b * c` that same level 6
    // lets the right side take `b * c` whole.
    NodePtr left = ParseBinaryPrefix(minLevel);
    for (BinaryRule rule = BinaryRuleAt(Cur()); rule.level >= minLevel && rule.level > 0;
         rule = BinaryRuleAt(Cur())) {
        SrcPos pos = Here();
        Advance();
        SkipNewlines();
        NodePtr right;
        if (rule.rightAssociative) {
            // Passing the same level back makes `2 ^ 3 ^ 2` mean `2 ^ (3 ^ 2)`, that is 512. Here
            // the recursion grows with the length of the chain, so it has to be counted against
            // the nesting limit.
            DepthGuard guard(*this);
            right = ParseBinary(rule.level);
        } else {
            right = ParseBinary(rule.level + 1);
        }
        if (rule.logic) {
            left = std::make_unique<LogicNode>(pos, rule.isAnd, std::move(left), std::move(right));
        } else {
            left = std::make_unique<BinaryNode>(pos, rule.op, std::move(left), std::move(right));
        }
    }
    return left;
}

// prefix(min) ::= "not" binary(3)   (only where min <= 3)
//               | as_expr
NodePtr Parser::Impl::ParseBinaryPrefix(int minLevel) {
    // `not a == b` negates the comparison, and `not a and b` negates just a, since `and` is below
    // level 3. The right side of `==` is read with level 5, so `a == not b` skips this branch and
    // is refused in ParseName; it needs parentheses.
    if (minLevel <= kNotLevel && AtKw("not")) {
        DepthGuard guard(*this);
        SrcPos pos = Here();
        Advance();
        return std::make_unique<NotNode>(pos, ParseBinary(kNotLevel));
    }
    return ParseAs();
}

// as_expr ::= unary { "as" operand }
NodePtr Parser::Impl::ParseAs() {
    // The sign and the call arguments are taken before `as`: `-x as t` converts the negated value,
    // and `f x as t` converts the result of the call. What follows `as` is a single operand that
    // takes no arguments.
    NodePtr e = ParseUnary();
    while (AtKw("as")) {
        SrcPos pos = Here();
        Advance();
        SkipNewlines();
        e = std::make_unique<AsNode>(pos, std::move(e), ParseOperand());
    }
    return e;
}

NodePtr Parser::Impl::Negate(SrcPos pos, NodePtr operand) {
    // Folding a literal's sign here makes `-5` one constant instead of an operation on 5.
    if (auto* c = dynamic_cast<ConstNode*>(operand.get())) {
        if (c->value.IsInteger()) {
            // Wraps like the host's 32-bit integers.
            return std::make_unique<ConstNode>(
                pos,
                Value::Integer(static_cast<int>(0u - static_cast<unsigned>(c->value.AsInteger()))));
        }
        if (c->value.IsFloat())
            return std::make_unique<ConstNode>(pos, Value::Float(-c->value.AsFloat()));
    }
    // Constants that are neither integer nor float also get here, so the parser does not refuse to
    // negate them.
    return std::make_unique<UnaryMinusNode>(pos, std::move(operand));
}

// unary ::= "-" unary | call
NodePtr Parser::Impl::ParseUnary() {
    // The sign binds tighter than the binary operators, `^` included: `-2 ^ 2` is `(-2) ^ 2`. The
    // operand may be a call, so `-f x` negates the result of f.
    if (Cur().kind == Tok::Minus) {
        DepthGuard guard(*this);
        SrcPos pos = Here();
        Advance();
        return Negate(pos, ParseUnary());
    }
    return ParseCall();
}

// An argument operand: an operand, or a unary minus applied to one.
// arg_operand ::= "-" arg_operand | operand
NodePtr Parser::Impl::ParseArgOperand() {
    // Unlike ParseUnary this stops at an operand and does not read a call: `f -g x` passes two
    // arguments to f, the negated g and x.
    if (Cur().kind == Tok::Minus) {
        DepthGuard guard(*this);
        SrcPos pos = Here();
        Advance();
        return Negate(pos, ParseArgOperand());
    }
    return ParseOperand();
}

bool Parser::Impl::StartsOperand(const Token& t) const {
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
        case Tok::DoubleColon:
            return true;
        case Tok::Ident:
            // Refusing other reserved words is what ends an argument list: in `if f x then y`,
            // `then` must not become a second argument of f. The literal words listed here have to
            // match those ParseName accepts.
            if (!IsReserved(t)) return true;
            return t.lower == "true" || t.lower == "false" || t.lower == "on" || t.lower == "off" ||
                   t.lower == "undefined" || t.lower == "ok" || t.lower == "unsupplied";
        default:
            return false;
    }
}

bool Parser::Impl::AtKeywordArg() const {
    // The colon must touch the name, but reserved words are not excluded, so `to:` can be a
    // keyword.
    return Cur().kind == Tok::Ident && PeekTok().kind == Tok::Colon && !PeekTok().spaceBefore;
}

// Whether a call argument starts here. A minus sign starts one (`f -1`) when it is
// preceded by a space and directly followed by its operand.
bool Parser::Impl::AtArgument() const {
    if (AtKeywordArg()) return true;
    if (Cur().kind == Tok::Minus) {
        const Token& next = PeekTok();
        // For a callable a, `a -1` is a call, while `a - 1` and `a-1` fail this test and are left
        // to ParseBinary as subtractions.
        return Cur().spaceBefore && !next.spaceBefore && StartsOperand(next);
    }
    return StartsOperand(Cur());
}

// call ::= operand { argument }        (only when operand is callable)
// argument ::= name ":" arg_operand | arg_operand | "()"
NodePtr Parser::Impl::ParseCall() {
    NodePtr head = ParseOperand();
    if (!head->IsCallable() || !AtArgument()) return head;
    auto call = std::make_unique<CallNode>(head->pos, std::move(head));
    // Arguments are separated by nothing but their own ends, and nested calls need parentheses: `f
    // g x` passes both g and x to f, while `f (g x)` passes one result. Likewise `f x + 1` adds 1
    // to the result of `f x`.
    while (AtArgument()) {
        // This reading applies just to the first position. After another argument, as in `f 1 ()`,
        // the empty parentheses are parsed as an empty block and passed along.
        if (Cur().kind == Tok::LParen && PeekTok().kind == Tok::RParen && call->args.empty() &&
            call->keywords.empty()) {
            Advance();
            Advance();
            break;  // `f ()`: a call without arguments
        }
        // Keywords may stand between positional arguments: `f 1 k:2 3` gives the args 1 and 3 and
        // the keyword k.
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

// operand ::= factor { "." name | "[" expr "]" | "()" }   (no space before the suffix)
NodePtr Parser::Impl::ParseOperand() {
    DepthGuard guard(*this);
    NodePtr e = ParseFactor();
    while (true) {
        const Token& t = Cur();
        if (t.kind == Tok::Dot && !t.spaceBefore) {
            Advance();
            // Reserved words are accepted after the dot, so `x.max` reads a property.
            if (Cur().kind != Tok::Ident)
                Fail(Cur(), "Syntax error: expected a property name, got " + Quoted(Cur()));
            SrcPos pos = Here();
            std::string name = Cur().text;
            Advance();
            e = std::make_unique<PropertyNode>(pos, std::move(e), std::move(name));
        } else if (t.kind == Tok::LBracket && !t.spaceBefore) {
            // The missing space is what makes this an index: `a[1]` indexes a, while `a [1, 2]`
            // leaves the bracket to ParseCall, which passes a point to a callable a.
            SrcPos pos = Here();
            Advance();
            SkipNewlines();
            NodePtr index = ParseExpr();
            SkipNewlines();
            Expect(Tok::RBracket);
            e = std::make_unique<IndexNode>(pos, std::move(e), std::move(index));
        } else if (t.kind == Tok::LParen && !t.spaceBefore && PeekTok().kind == Tok::RParen &&
                   e->IsCallable()) {
            // Handling `f()` here lets it serve as an argument: `g f()` passes the result of f.
            // With something between the parentheses, `f(x)` does not match and ParseCall reads
            // `(x)` as the first argument.
            SrcPos pos = e->pos;
            Advance();
            Advance();
            e = std::make_unique<CallNode>(pos, std::move(e));
        } else {
            return e;
        }
    }
}

// factor ::= integer | float | string | #name | $path | "::" name | name_or_literal
//          | block | point | array | bit_array
NodePtr Parser::Impl::ParseFactor() {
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
            // The lookup skips the local scopes, so a local of the same name does not hide the
            // global. An unknown global is kept by name and not declared, even when `::x = 1`
            // assigns to it.
            if (auto cell = in.FindGlobal(LowerName(name)))
                return std::make_unique<GlobalNode>(pos, cell);
            return std::make_unique<DynGlobalNode>(pos, name);
        }
        case Tok::Ident:
            return ParseName();
        case Tok::LParen:
            return ParseBlock();
        case Tok::LBracket:
            return ParsePoint();
        case Tok::HashParen:
            return ParseArray();
        case Tok::HashBrace:
            return ParseBitArray();
        default:
            // Newlines end up here too, so a rule that allows a line break before an operand has
            // to skip it first. Unexpected does not return, hence no value after the switch.
            Unexpected();
    }
}

// name_or_literal ::= "true" | "on" | "false" | "off" | "undefined" | "ok" | "unsupplied" | name
NodePtr Parser::Impl::ParseName() {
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
    // The literals are reserved words themselves, so this check has to come after them.
    if (IsReserved(t)) Unexpected();
    std::string name = t.text;
    Advance();
    return Resolve(name, pos, false);
}

// block ::= "(" [ expr { separator expr } ] ")"     separator ::= newline | ";"
NodePtr Parser::Impl::ParseBlock() {
    SrcPos pos = Here();
    Expect(Tok::LParen);
    // The block gets its own names but shares the frame around it, so its locals take slots there.
    // At the top level `(x = 1)` with x unknown makes a block local, whereas a bare `x = 1` makes
    // a global.
    ScopeGuard block(*this, ScopeKind::Block);
    std::vector<NodePtr> items;
    SkipSeparators();
    while (Cur().kind != Tok::RParen) {
        // Caught here, a missing bracket is reported as such; ParseExpr would just call the end of
        // the script unexpected.
        if (Cur().kind == Tok::End || Cur().kind == Tok::Error)
            Fail(Cur(), "Syntax error: expected \")\", got " + Quoted(Cur()));
        items.push_back(ParseExpr());
        Tok k = Cur().kind;
        if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::RParen) Unexpected();
        SkipSeparators();
    }
    Advance();
    // `(1)` and `(1;)` both give a ParenNode; `()` gives a BlockNode without items.
    if (items.size() == 1) return std::make_unique<ParenNode>(pos, std::move(items[0]));
    auto b = std::make_unique<BlockNode>(pos);
    b->items = std::move(items);
    return b;
}

// Elements of brackets: newlines inside are free.
// list(close) ::= [ expr { "," expr } ] close          (newlines free inside)
std::vector<NodePtr> Parser::Impl::ParseList(Tok close) {
    std::vector<NodePtr> items;
    SkipNewlines();
    // The caller has already consumed the opening bracket. An empty list is recognised just here,
    // so a trailing comma as in `#(1, )` makes ParseExpr fail on the bracket.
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

// point ::= "[" expr "," expr [ "," expr ] "]"
NodePtr Parser::Impl::ParsePoint() {
    SrcPos pos = Here();
    // Kept so that a wrong count, as in `[1]`, is reported at the opening bracket; the reference
    // stays valid because parsing does not change the token list.
    const Token& open = Cur();
    Advance();
    auto n = std::make_unique<PointNode>(pos);
    n->items = ParseList(Tok::RBracket);
    if (n->items.size() != 2 && n->items.size() != 3)
        Fail(open, "Syntax error: a point needs 2 or 3 components");
    return n;
}

// array ::= "#(" list(")")
NodePtr Parser::Impl::ParseArray() {
    auto n = std::make_unique<ArrayNode>(Here());
    Advance();
    n->items = ParseList(Tok::RParen);
    return n;
}

// bit_array ::= "#{" [ binary(1) [ ".." binary(1) ] { "," ... } ] "}"
NodePtr Parser::Impl::ParseBitArray() {
    auto n = std::make_unique<BitArrayNode>(Here());
    Advance();
    SkipNewlines();
    if (Cur().kind == Tok::RBrace) {
        Advance();
        return n;
    }
    while (true) {
        SkipNewlines();
        // Elements are read below the level of assignment, so an `=` inside the braces is a syntax
        // error.
        NodePtr first = ParseBinary(kOrLevel);
        NodePtr last;
        if (Cur().kind == Tok::DotDot) {
            Advance();
            SkipNewlines();
            last = ParseBinary(kOrLevel);
        }
        // A null second part marks a single number: `#{1..3, 5}` gives the pairs (1, 3) and (5,
        // null). The order of the bounds is not checked here.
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

}  // namespace tarvex::host::script
