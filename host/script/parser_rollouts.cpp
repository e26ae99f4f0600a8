// Grammar rules of rollout definitions and their controls and handlers.
#include "host/script/parser_impl.h"

namespace tarvex::host::script {

// rollout_def ::= "rollout" name arg_operand { name ":" arg_operand } "(" rollout_clauses
NodePtr Parser::Impl::ParseRollout() {
    auto n = std::make_unique<RolloutDefNode>(Here());
    Advance();
    SrcPos namePos = Here();
    std::string name = ExpectIdent("a rollout name");
    // Declared before the body's scope opens, so the name lands in the surrounding scope and the
    // clauses can already refer to it.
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
    // Read only after the clauses, because each new member takes a slot of this frame.
    info->slotCount = frame.slots;
    n->info = std::move(info);
    return n;
}

// Clauses up to and including the closing bracket.
// rollout_clauses ::= { clause separator } ")"
// clause ::= "local" name [ "=" expr ] { "," ... } | fn_def
//        | "on" name name { name } "do" expr | "group" arg_operand "(" rollout_clauses
//        | control_type name [ arg_operand ] { name ":" arg_operand }
void Parser::Impl::ParseRolloutClauses(RolloutInfo& info, Scope& s) {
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
                    // The initialiser is parsed before the name gets its slot, so in `local a = a`
                    // the right-hand `a` cannot mean the variable being introduced.
                    local.init = ParseExpr();
                }
                local.slot = RolloutMember(info, s, name, namePos);
                info.locals.push_back(std::move(local));
                if (Cur().kind != Tok::Comma) break;
                Advance();
            }
        } else if (AtKw("fn") || AtKw("function")) {
            // The name is only peeked at, since ParseFn still has to start at the keyword. Taking
            // the slot first lets the function's body refer to the function itself.
            std::string fname = PeekTok().text;
            int slot = RolloutMember(info, s, fname, pos);
            RolloutInfo::Function f;
            f.slot = slot;
            ParseFn(&f.fn);
            info.functions.push_back(std::move(f));
        } else if (AtKw("on")) {
            Advance();
            RolloutInfo::Handler h;
            // Neither name is looked up here, so a handler may come before the control it names.
            h.control = ExpectIdent("a control name");
            h.event = ExpectIdent("an event name");
            auto fn = std::make_shared<FnInfo>();
            // For `on btn pressed do ...` the function is named "btn.pressed".
            fn->name = h.control + "." + h.event;
            fn->pos = pos;
            FrameScope frame;
            frame.parent = s.frame;
            ScopeGuard handler(*this, ScopeKind::Function, &frame);
            while (Cur().kind == Tok::Ident && !IsReserved(Cur())) {
                // Taken before DeclareSlot raises the count: the current count is the slot the
                // parameter is about to get.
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
            // Passing the same info and scope makes the group's contents plain members of the
            // rollout. The call also consumes the group's own closing bracket.
            ParseRolloutClauses(info, s);
        } else {
            RolloutInfo::Control c;
            c.type = ExpectIdent("a control type");
            SrcPos namePos = Here();
            c.name = ExpectIdent("a control name");
            // The keyword test comes first so that in `button b width:80` the word `width` is not
            // taken for a caption.
            if (!AtKeywordArg() && AtArgument()) c.caption = ParseArgOperand();
            while (AtKeywordArg()) {
                std::string key = Cur().text;
                Advance();
                Advance();
                c.params.emplace_back(std::move(key), ParseArgOperand());
            }
            // As with locals, the slot is taken last, so the arguments are parsed before the
            // control's name is declared.
            c.slot = RolloutMember(info, s, c.name, namePos);
            info.controls.push_back(std::move(c));
        }
        Tok k = Cur().kind;
        if (k != Tok::Newline && k != Tok::Semicolon && k != Tok::RParen) Unexpected();
        SkipSeparators();
        // Input that runs out after a clause is reported as a missing bracket, instead of as a
        // missing control type on the next turn.
        if (Cur().kind == Tok::End || Cur().kind == Tok::Error)
            Fail(Cur(), "Syntax error: expected \")\", got " + Quoted(Cur()));
    }
    Advance();
}

// Finds or creates the slot of a member. The lookup goes through LowerName, so `Foo` and `foo`
// share one slot and the second adds no entry to info.members. For a new name DeclareSlot raises
// the frame's count, say from 3 to 4, and the new slot is 3. `s` must be the rollout's own scope,
// or the slots would be counted in another frame.
int Parser::Impl::RolloutMember(RolloutInfo& info, Scope& s, const std::string& name, SrcPos pos) {
    auto it = s.names.find(LowerName(name));
    if (it != s.names.end()) return it->second.slot;
    DeclareSlot(s, name, pos);
    info.members.emplace_back(name, s.frame->slots - 1);
    return s.frame->slots - 1;
}

}  // namespace tarvex::host::script
