// Tokens of the script language. The lexer never throws: text it cannot read becomes an
// Error token at that place, so that a runner evaluating one top-level expression at a time
// runs everything before the fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvex::host::script {

enum class Tok {
    End,
    Newline,
    Int,
    Float,
    String,
    Name,   // #foo
    Ident,  // identifiers and keywords; `lower` holds the lower-case spelling
    Path,   // $ or $name; `text` holds what follows the '$'
    Error,  // `text` holds the message
    LParen,
    RParen,
    LBracket,
    RBracket,
    RBrace,
    HashParen,  // #(
    HashBrace,  // #{
    Comma,
    Semicolon,
    Colon,
    DoubleColon,
    Dot,
    DotDot,
    Plus,
    Minus,
    Star,
    Slash,
    Caret,
    Assign,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
};

struct Token {
    Tok kind = Tok::End;
    std::string text;   // identifier, string contents, name, path or error message
    std::string lower;  // identifiers: the lower-case form
    int intValue = 0;
    float floatValue = 0.0f;
    int line = 1;
    int column = 1;
    bool spaceBefore = true;  // whitespace, a comment or the start of text precedes it
};

// Splits the whole text; the last token is End (or an Error, which ends the list).
std::vector<Token> Tokenize(std::string_view text);

std::string_view TokenName(Tok kind);
// How a token reads in a message: "then", ")", "end of script".
std::string DescribeToken(const Token& token);

}  // namespace tarvex::host::script
