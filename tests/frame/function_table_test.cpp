// The table of the library's script functions that examples/functions.ms keeps (and the
// README shows): 176 distinct names, and every library function the module registers is one
// of them, spelt exactly, so a misspelt registration or a table gone stale shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/primitive.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsLibraryFunction(const std::string& name) {
    // Dotted names (the struct function Tarvex.isEP of the host surface) are not library functions.
    return (name.rfind("Tarv", 0) == 0 || name.rfind("Kx", 0) == 0) && name.find('.') == std::string::npos;
}

// The quoted library names ("Tarv..." and "Kx...") of a text, each as often as it occurs.
std::multiset<std::string> QuotedLibraryNames(const std::string& text) {
    std::multiset<std::string> names;
    for (size_t open = text.find('"'); open != std::string::npos;) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string word = text.substr(open + 1, close - open - 1);
        const bool identifier = std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
        if (identifier && IsLibraryFunction(word)) names.insert(word);
        open = text.find('"', close + 1);
    }
    return names;
}

TEST(FunctionTable, HoldsEveryRegisteredFunctionOnce) {
    const std::multiset<std::string> table = QuotedLibraryNames(ReadFile(TARVEX_SOURCE_DIR "/examples/functions.ms"));
    const std::set<std::string> distinct(table.begin(), table.end());
    EXPECT_EQ(table.size(), 176u);
    EXPECT_EQ(distinct.size(), table.size()) << "a name is listed twice";
    for (const std::string& name : RegisteredPrimitiveNames())
        if (IsLibraryFunction(name)) {
            EXPECT_TRUE(distinct.count(name)) << name << " is registered but not in the table";
        }
}

TEST(FunctionTable, TheReadmeNamesEveryFunction) {
    const std::string readme = ReadFile(TARVEX_SOURCE_DIR "/README.md");
    const std::multiset<std::string> table = QuotedLibraryNames(ReadFile(TARVEX_SOURCE_DIR "/examples/functions.ms"));
    for (const std::string& name : std::set<std::string>(table.begin(), table.end()))
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name;
}

}  // namespace
