// Parses script text one top-level expression at a time, resolving names as it goes.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/script/ast.h"
#include "host/script/lexer.h"

namespace tarvex::host::script {

struct TopLevel {
    NodePtr node;
    int slotCount = 0;  // size of the frame the expression runs in
};

class Parser {
  public:
    Parser(Interp& in, std::string_view text, int fileId);
    ~Parser();

    // The next top-level expression, or nothing at the end of the text. Throws a Syntax
    // ScriptError (positioned; Incomplete() when the text ended inside an expression). The
    // separator rule between two top-level expressions is checked when the second is asked
    // for, so that the first one can run before a stray token after it is reported.
    std::optional<TopLevel> Next();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex::host::script
