// Found by the property fuzzer: relaxation pass counts given as the largest integer ran for
// hours; counts past 1000 passes are clamped, so such calls end at once.
#include <gtest/gtest.h>

#include <limits>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

class PassLimits : public HostFixture {};

TEST_F(PassLimits, HugePassCountsAreClamped) {
    Engine();
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(3, 3));
    PolyOf(node)->selLevel = 3;
    const Value huge = Value::Integer(std::numeric_limits<int>::max());
    EXPECT_TRUE(Call("TarvTopoRelax", {NodeArg(node), huge, Value::Integer(0)}).IsOk());
    try {
        Call("TarvTopoTatter", {NodeArg(node), Value::Bool(false), Value::Integer(2),
                                Value::Integer(1), huge, Value::Integer(0), Value::Undefined()});
    } catch (const ScriptError&) {
    }
    EXPECT_MESH_VALID(*PolyOf(node));
}

}  // namespace
}  // namespace tarvex::testing
