// Grammar rules of the language's constructs: if, loops, case, functions, structs, try,
// declarations, return and exit, undo, with and max.
#include "host/script/parser_impl.h"

namespace tarvex::host::script {

// if_expr ::= "if" expr ( "then" expr [ "else" expr ] | "do" expr )
NodePtr Parser::Impl::ParseIf() {
    // Each rule in this group starts with its keyword as the current token and takes the position
    // from it before advancing.
    auto n = std::make_unique<IfNode>(Here());
    Advance();
    SkipNewlines();
    n->condition = ParseExpr();
    bool isDo = false;
    if (KeywordAhead("do")) {
        isDo = true;
    } else if (!KeywordAhead("then")) {
        // Reached only when the keyword is absent. The Advance below is meant to consume that
        // keyword, so it counts on ExpectKw not returning here; the other rules use the same
        // pattern.
        ExpectKw("then");
    }
    Advance();
    SkipNewlines();
    n->then = ParseExpr();
    // The `do` form takes no `else` and leaves one for an enclosing `if`: in `if a then if b do c
    // else d` the `else` belongs to `if a`.
    if (!isDo && KeywordAhead("else")) {
        Advance();
        SkipNewlines();
        n->otherwise = ParseExpr();
    }
    return n;
}

// while_expr ::= "while" expr "do" expr
NodePtr Parser::Impl::ParseWhile() {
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

// do_expr ::= "do" expr "while" expr
NodePtr Parser::Impl::ParseDoWhile() {
    auto n = std::make_unique<WhileNode>(Here());
    // Shares WhileNode with ParseWhile; this flag is what tells the two loop forms apart.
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

// for_expr ::= "for" name ( "=" expr "to" expr [ "by" expr ] | "in" expr )
//              [ "where" expr ] ( "do" | "collect" ) expr
NodePtr Parser::Impl::ParseFor() {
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
    // Opened only after the range or collection is parsed, so those expressions cannot see the
    // loop variable: in `for i = i to 9` the second i is an outer one. The `where` filter and the
    // body come later and do see it.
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

// case_expr ::= "case" [ expr ] "of" "(" { ( arg_operand | "default" ) ":" expr separator } ")"
NodePtr Parser::Impl::ParseCase() {
    auto n = std::make_unique<CaseNode>(Here());
    Advance();
    SkipNewlines();
    // With `case of` the subject stays null.
    if (!AtKw("of")) n->subject = ParseExpr();
    if (!KeywordAhead("of")) ExpectKw("of");
    Advance();
    SkipNewlines();
    Expect(Tok::LParen);
    ScopeGuard block(*this, ScopeKind::Block);
    SkipSeparators();
    while (Cur().kind != Tok::RParen) {
        NodePtr label;
        // `default` is special only right before a colon; elsewhere it is parsed as an ordinary
        // label. The default clause is stored with a null label, in its place among the others.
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
        // A clause must be closed by a separator or the final parenthesis, so two clauses cannot
        // follow each other on one line without a semicolon.
        if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::RParen) Unexpected();
        SkipSeparators();
    }
    Advance();
    return n;
}

// Parses `fn name params = body`. With `out` the caller binds the function (struct
// and rollout members); otherwise the name is declared here.
// fn_def ::= [ "mapped" ] ( "fn" | "function" ) name params "=" expr
NodePtr Parser::Impl::ParseFn(std::shared_ptr<FnInfo>* out) {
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
    // A function gets a frame of its own, linked to the enclosing one. It is declared before the
    // guard because the guard's scope points to it, and locals are destroyed in reverse order.
    FrameScope frame;
    frame.parent = scope->frame;
    ScopeGuard fnScope(*this, ScopeKind::Function, &frame);
    ParseParams(*info, fnScope.s);
    Expect(Tok::Assign);
    SkipNewlines();
    info->body = ParseExpr();
    // Read after the body is parsed, since locals declared in the body add slots to those of the
    // parameters.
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
// params ::= { name | name ":" [ arg_operand ] }
void Parser::Impl::ParseParams(FnInfo& info, Scope& s) {
    // Positional parameters are held back until the list is complete, because keyword ones may
    // stand between them. For `fn f a k:1 b = ...` a and b are declared first, as slots 0 and 1,
    // and k then gets slot 2.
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
        // `k: =` leaves the default null. Anything else after the colon is taken as the default,
        // so in `fn f k: b = ...` b is the default of k and not a second parameter.
        if (Cur().kind != Tok::Assign)
            key.defaultValue = ParseArgOperand();  // defaults see no parameters
        info.keywords.push_back(std::move(key));
    }
    for (auto& [name, pos] : positional) {
        // DeclareSlot takes the frame's next free slot, so the count before the call is the slot
        // the parameter will get.
        info.positional.push_back(s.frame->slots);
        DeclareSlot(s, name, pos);
    }
    for (auto& key : info.keywords) {
        key.slot = s.frame->slots;
        DeclareSlot(s, key.name, info.pos);
    }
}

// struct_def ::= "struct" name "(" { member ( separator | "," ) } ")"
// member     ::= "public" | "private" | fn_def | name [ "=" expr ]
NodePtr Parser::Impl::ParseStruct() {
    auto n = std::make_unique<StructDefNode>(Here());
    Advance();
    SrcPos namePos = Here();
    std::string name = ExpectIdent("a struct name");
    // Declared in the enclosing scope before the body is read, so that member functions can refer
    // to the struct by name.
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
        // Scope names are keyed in lower case, so a repeated member, even in another case, gets
        // one slot and one entry.
        if (members.s.names.count(LowerName(member)) == 0) {
            DeclareSlot(members.s, member, n->pos);
            StructInfo::Member m;
            m.name = member;
            m.slot = frame.slots - 1;
            info->members.push_back(std::move(m));
        }
    }
    // Hands out a reference into info->members, which stays valid because the vector does not grow
    // once the loop above is done.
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
            // Taken from the token after the keyword before ParseFn consumes it; with an out
            // pointer ParseFn returns no node and declares no local.
            std::string fname = PeekTok().text;
            std::shared_ptr<FnInfo> fn;
            ParseFn(&fn);
            memberFor(fname).fn = std::move(fn);
        } else {
            std::string mname = ExpectIdent("a struct member");
            if (Cur().kind == Tok::Assign) {
                Advance();
                SkipNewlines();
                // Parsed inside the struct's scope, so an initial value can name other members.
                // For `a = 1, a = 2` the second value replaces the first. A member without `=`
                // keeps a null init.
                memberFor(mname).init = ParseExpr();
            }
        }
        Tok k = Cur().kind;
        if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::Comma && k != Tok::RParen)
            Unexpected();
        SkipSeparatorsAndCommas();
    }
    Advance();
    // Taken at the end because the initial values are parsed in this frame too and may add slots.
    info->slotCount = frame.slots;
    n->info = std::move(info);
    return n;
}

// try_expr ::= "try" expr "catch" expr
NodePtr Parser::Impl::ParseTry() {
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

// decl ::= ( "local" | "global" ) name [ "=" expr ] { "," name [ "=" expr ] }
NodePtr Parser::Impl::ParseDecl() {
    auto n = std::make_unique<DeclNode>(Here());
    // Has to be read before Advance moves past the keyword.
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
        // Declared after its initial value is parsed, so in `local x = x` the right-hand x is the
        // earlier one. In `local a = 1, b = a` the second item already sees a.
        NodePtr target = n->isGlobal ? DeclareGlobalName(name, pos) : DeclareLocal(name, pos);
        n->items.emplace_back(std::move(target), std::move(init));
        if (Cur().kind != Tok::Comma) break;
        Advance();
        SkipNewlines();
    }
    return n;
}

// return_expr ::= "return" [ expr ]
NodePtr Parser::Impl::ParseReturn() {
    auto n = std::make_unique<ReturnNode>(Here());
    Advance();
    // A bare `return` keeps a null value; AtExpressionEnd decides whether an expression follows.
    if (!AtExpressionEnd()) n->value = ParseExpr();
    return n;
}

// exit_expr ::= "exit" [ "with" expr ]
NodePtr Parser::Impl::ParseExit() {
    auto n = std::make_unique<ExitNode>(Here());
    Advance();
    if (AtKw("with")) {
        Advance();
        SkipNewlines();
        n->value = ParseExpr();
    }
    return n;
}

// undo_expr ::= "undo" [ string ] arg_operand expr
NodePtr Parser::Impl::ParseUndo() {
    auto n = std::make_unique<UndoNode>(Here());
    Advance();
    NodePtr first = ParseArgOperand();
    // A string literal is the label only when another argument follows it: `undo "Move" on (...)`
    // has a label, `undo off (...)` does not. A lone string is taken as the enable operand.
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

// with_expr ::= "with" ( "undo" ... | name arg_operand expr )
NodePtr Parser::Impl::ParseWith() {
    SrcPos pos = Here();
    Advance();
    // ParseUndo expects `undo` as the current token, and that is where this leaves it.
    if (AtKw("undo")) return ParseUndo();
    auto n = std::make_unique<ContextNode>(pos);
    ExpectIdent("a context name");  // redraw, animate, quiet...
    // Parsed so that the body starts at the right token, then dropped along with the context name;
    // only the body goes into the node.
    NodePtr enable = ParseArgOperand();
    (void)enable;
    SkipNewlines();
    n->body = ParseExpr();
    return n;
}

// max_command ::= "max" ( name | integer ) { name | integer }
NodePtr Parser::Impl::ParseMax() {
    SrcPos pos = Here();
    Advance();
    std::string command;
    // Joins the words with single spaces. Integers are written back from their value, so `max tool
    // 007` gives "tool 7". Keywords are Ident tokens too and are taken as words.
    while (Cur().kind == Tok::Ident || Cur().kind == Tok::Int) {
        if (!command.empty()) command += ' ';
        command += Cur().kind == Tok::Int ? std::to_string(Cur().intValue) : Cur().text;
        Advance();
    }
    if (command.empty())
        Fail(Cur(), "Syntax error: expected a command name after \"max\", got " + Quoted(Cur()));
    return std::make_unique<MaxNode>(pos, std::move(command));
}

// Accepts any mix and number of separators, so blank lines, doubled commas and a trailing comma
// before the closing parenthesis are all allowed.
void Parser::Impl::SkipSeparatorsAndCommas() {
    while (Cur().kind == Tok::Newline || Cur().kind == Tok::Semicolon || Cur().kind == Tok::Comma)
        Advance();
}

// Scans the struct body ahead for the names of its members.
std::vector<std::string> Parser::Impl::StructMemberNames() const {
    std::vector<std::string> names;
    // The scan starts just after the struct's opening parenthesis, so a closing bracket met at
    // level 0 ends the body. It only reads ahead; the parse position p does not move.
    int level = 0;
    bool atStart = true;
    for (std::size_t q = p; q < tokens.size(); ++q) {
        const Token& t = tokens[q];
        // Ends the scan without a message; the parse that follows meets the same token and deals
        // with it there.
        if (t.kind == Tok::End || t.kind == Tok::Error) break;
        if (t.kind == Tok::LParen || t.kind == Tok::LBracket || t.kind == Tok::HashParen ||
            t.kind == Tok::HashBrace) {
            // Tokens inside brackets are passed over, so the comma in `a = #(1, 2), b` does not
            // make 2 look like the start of a member.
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
            // Leaves atStart set, so the name after the access word still counts as a member.
            if (t.lower == "public" || t.lower == "private") continue;
            // Records the name that follows the keyword; atStart is cleared below, so that name is
            // not added a second time.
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

// Tells ParseReturn that no value follows. The three keywords are there because a bare `return`
// can stand before them, as in `if a then return else b`, `try return catch b` or `do return while
// c`.
bool Parser::Impl::AtExpressionEnd() const {
    Tok k = Cur().kind;
    return k == Tok::Newline || k == Tok::Semicolon || k == Tok::RParen || k == Tok::End ||
           k == Tok::Comma || k == Tok::RBracket || AtKw("else") || AtKw("catch") || AtKw("while");
}

}  // namespace tarvex::host::script
