// The signature table of the library's script functions (frame/function_signatures.cpp): 176
// distinct names, every library function the module registers has an entry, the entries keep
// the calling convention, and the README's function table names every function and says
// "yes" exactly for the families this build has in full.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "frame/function_signatures.h"
#include "platform/primitive.h"

namespace {

using tarvex::LibrarySignatures;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Library functions are global names; the host's `Tarvex.isEP` is a struct member.
bool IsLibraryFunction(const std::string& name) {
    return (name.rfind("Tarv", 0) == 0 || name.rfind("Kx", 0) == 0) &&
           name.find('.') == std::string::npos;
}

TEST(FunctionTable, HoldsEveryRegisteredFunctionOnce) {
    std::set<std::string> names;
    for (const FunctionSignature& s : LibrarySignatures()) {
        EXPECT_TRUE(names.insert(s.name).second) << s.name << " is listed twice";
        EXPECT_TRUE(IsLibraryFunction(s.name)) << s.name;
        EXPECT_EQ(FindSignature(s.name), &s) << s.name << " is not registered with the platform";
    }
    EXPECT_EQ(names.size(), 176u);
    for (const std::string& name : RegisteredPrimitiveNames())
        if (IsLibraryFunction(name)) {
            EXPECT_TRUE(names.count(name)) << name << " is registered but has no signature";
            EXPECT_NE(FindPrimitive(name)->Signature(), nullptr) << name;
        }
}

// Mesh functions take their node first and, where they have the modifier path, the modifier
// right after useModifier; functions without a node have no path.
TEST(FunctionTable, EntriesKeepTheCallingConvention) {
    for (const FunctionSignature& s : LibrarySignatures()) {
        SCOPED_TRACE(s.name);
        const int use = s.UseModifierPosition(), mod = s.ModifierPosition();
        if (s.paths & kModifierPath) {
            EXPECT_GE(use, 1);
            if (mod >= 0) {
                EXPECT_EQ(mod, use + 1);
            }
        } else {
            EXPECT_EQ(use, -1);
            EXPECT_EQ(mod, -1);
        }
        if (s.paths != 0) {
            EXPECT_EQ(s.NodePosition(), 0);
        }
        bool optionalSeen = false;
        for (const ArgSignature& a : s.args) {
            EXPECT_FALSE(optionalSeen && !a.optional)
                << a.name << ": an optional argument is followed by a required one";
            optionalSeen = optionalSeen || a.optional;
        }
    }
    EXPECT_EQ(FormatSignature(*FindSignature("TarvLoop")),
              "TarvLoop node extended:bool useModifier:int modifier -> ok");
}

TEST(FunctionTable, TheReadmeTableAgreesWithTheBuild) {
    const std::string readme = ReadFile(TARVEX_SOURCE_DIR "/README.md");
    std::map<std::string, bool> familyComplete;
    for (const FunctionSignature& s : LibrarySignatures()) {
        EXPECT_NE(readme.find("`" + s.name + "`"), std::string::npos) << s.name;
        auto [it, inserted] = familyComplete.emplace(s.family, true);
        it->second = it->second && FindPrimitive(s.name) != nullptr;
    }
    for (const auto& [family, complete] : familyComplete) {
        const size_t row = readme.find("| " + family + " |");
        ASSERT_NE(row, std::string::npos) << family << " has no row";
        const std::string line = readme.substr(row, readme.find('\n', row) - row);
        const std::string last = line.substr(line.rfind('|', line.size() - 2));
        EXPECT_EQ(last, complete ? "| yes |" : "| no |") << family;
    }
}

}  // namespace
