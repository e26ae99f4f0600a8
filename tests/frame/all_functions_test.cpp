// Every script function of the library, called with too few arguments or with values of the
// wrong kinds: a script error or a normal result, never a crash, a hang or a damaged mesh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace {

using namespace tarvex::testing;

bool IsLibraryFunction(const std::string& name) {
    return name.rfind("Tarv", 0) == 0 || name.rfind("Kx", 0) == 0;
}

std::vector<std::string> LibraryFunctions() {
    std::vector<std::string> names;
    for (const std::string& name : RegisteredPrimitiveNames())
        if (IsLibraryFunction(name)) names.push_back(name);
    return names;
}

class AllFunctionsTest : public HostFixture {};

TEST_F(AllFunctionsTest, TheFrameFunctionsAreRegistered) {
    const auto names = LibraryFunctions();
    for (const char* name : {"TarvGetSel", "TarvSetSel"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_F(AllFunctionsTest, BadArgumentsNeverBreakTheMesh) {
    Engine();  // functions that run script text need an engine
    const auto names = LibraryFunctions();
    constexpr int kMaxArgs = 9;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A fresh node with a modifier for each function: what one function leaves in the
        // scene must not be blamed on the next.
        ResetHost();
        SceneNode* node = MakePolyNode(fixtures::MakeGrid(2, 2));
        EditPolyModifier* mod = AddEditPolyModifier(node);
        const std::vector<Value> fillers = {
            Value::Undefined(), Value::String("junk"), Value::Integer(-1),
            Value::Integer(1),  Value::Float(0.5f),    Value::Point3(1, 2, 3),
            BitsValue(3, {0}),  Value::Array({}),      NodeArg(node),
            ModArg(mod),
        };
        for (int count = 0; count <= kMaxArgs; ++count) {
            for (const Value& filler : fillers) {
                for (bool nodeFirst : {false, true}) {
                    std::vector<Value> args(static_cast<size_t>(count), filler);
                    if (nodeFirst && count > 0) args[0] = NodeArg(node);
                    try {
                        Call(name, args);
                    } catch (const ScriptError&) {
                        // the expected outcome for most of these calls
                    }
                    // Calls may legitimately open holds or suspend recording only while they run.
                    ASSERT_EQ(Hold().Depth(), 0) << count << " arguments of " << filler.ToString();
                    ASSERT_FALSE(Hold().Suspended())
                        << count << " arguments of " << filler.ToString();
                    ASSERT_MESH_VALID(*PolyOf(node))
                        << count << " arguments of " << filler.ToString();
                    ASSERT_MESH_VALID(*ModMesh(mod))
                        << count << " arguments of " << filler.ToString();
                }
            }
        }
    }
}

}  // namespace
