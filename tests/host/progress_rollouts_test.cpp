// The rollouts the host answers the library's progress lines with: each progress bar keeps
// the value a script line sets, and a script's own rollout of that name hides the host's.
#include <gtest/gtest.h>

#include "platform/primitive.h"
#include "platform/script_value.h"

namespace {

TEST(ProgressRollouts, TheBakeAndProjectionBarsTakeTheirValues) {
    for (const auto& [rollout, bar] :
         {std::pair{"Kxtexprog", "CBprog"}, std::pair{"VDmainroll", "VDprog"}}) {
        const GlobalEntry* entry = FindGlobalEntry(rollout);
        ASSERT_NE(entry, nullptr) << rollout;
        ScriptObject* object = entry->Get().AsObject();
        ASSERT_NE(object, nullptr) << rollout;
        Value progress;
        ASSERT_TRUE(object->GetProperty(bar, progress)) << bar;
        ASSERT_TRUE(progress.AsObject()->SetProperty("value", Value::Float(42.5f)));
        Value value;
        ASSERT_TRUE(progress.AsObject()->GetProperty("VALUE", value));
        EXPECT_EQ(value.AsFloat(), 42.5f);
        EXPECT_FALSE(object->GetProperty("noSuchBar", value));
    }
}

}  // namespace
