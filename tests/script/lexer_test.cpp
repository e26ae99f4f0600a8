// Tokens: kinds, values, positions, spacing and the error token.
#include "host/script/lexer.h"

#include <gtest/gtest.h>

namespace {

using tarvex::host::script::Tok;
using tarvex::host::script::Tokenize;

// Joins the token kinds into one line so that a whole token list can be compared at once. Texts
// and positions are left to the second test.
std::string Kinds(const std::string& text) {
    std::string out;
    for (const auto& t : Tokenize(text)) {
        if (!out.empty()) out += ' ';
        out += std::string(tarvex::host::script::TokenName(t.kind));
    }
    return out;
}

struct LexCase {
    const char* text;
    const char* kinds;
};

class LexTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTable, Kinds) {
    EXPECT_EQ(Kinds(GetParam().text), GetParam().kinds) << GetParam().text;
}

// A minus is its own token even in front of a number. An integer too large for 32 bits becomes a
// float. 1..2 must not be read as the float "1." followed by a dot, though 2. alone is a float. A
// line end inside a block comment or after a backslash gives no token. An error token ends the
// list, with no end of script after it.
const LexCase kCases[] = {
    {"a.b[1] = -2.5", "identifier . identifier [ integer ] = - float end of script"},
    {"#(1, 2) #{1..3} #foo #'two words'",
     "#( integer , integer ) #{ integer .. integer } name name end of script"},
    {"x += 1; y -= 2 *= /= == != <= >= < > ^",
     "identifier += integer ; identifier -= integer *= /= == != <= >= < > ^ end of script"},
    {"f key:v ::g", "identifier identifier : identifier :: identifier end of script"},
    {"$ $Box01 $'a b'.pos", "$ $ $ . identifier end of script"},
    {"1 -- comment\n2 /* block\n */ 3", "integer end of line integer integer end of script"},
    {"a \\\n b", "identifier identifier end of script"},
    {"1.5e3 .5 2. 0x1f 1..2", "float float float integer integer .. integer end of script"},
    {"99999999999", "float end of script"},
    {"\"unterminated", "error"},
    {"x ` y", "identifier error"},
    {"12abc", "error"},
};
INSTANTIATE_TEST_SUITE_P(Lexer, LexTable, ::testing::ValuesIn(kCases));

TEST(Lexer, ValuesPositionsAndSpacing) {
    auto t = Tokenize("Foo \"a\\n\\\"b\" #Bar\n  0x10 $Sel");
    // Seven tokens: six that are checked and the end of script. The assertion stops the test
    // before it could index past the end.
    ASSERT_GE(t.size(), 7u);
    EXPECT_EQ(t[0].text, "Foo");
    EXPECT_EQ(t[0].lower, "foo");
    EXPECT_EQ(t[1].text, "a\n\"b");
    EXPECT_EQ(t[2].text, "Bar");
    EXPECT_EQ(t[3].kind, Tok::Newline);
    EXPECT_EQ(t[4].intValue, 16);
    EXPECT_EQ(t[4].line, 2);
    // Column 3, because columns count from 1 and two spaces come first.
    EXPECT_EQ(t[4].column, 3);
    EXPECT_EQ(t[5].text, "Sel");
    // Both halves hold a minus before a 1; only the spacing flag tells `f -1` from `x-1`.
    auto m = Tokenize("f -1 x-1");
    EXPECT_TRUE(m[1].spaceBefore);
    EXPECT_FALSE(m[2].spaceBefore);
    EXPECT_FALSE(m[4].spaceBefore);
}

}  // namespace
