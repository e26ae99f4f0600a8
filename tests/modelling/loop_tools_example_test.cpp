// The loop tools' example (examples/loop_tools.ms) runs to its end with the results it shows.
#include <gtest/gtest.h>

#include "support/host_fixture.h"

namespace tarvex::testing {
namespace {

class LoopToolsExample : public HostFixture {};

TEST_F(LoopToolsExample, CirclesRelaxesSetsFlowAndUndoesASpinnerDrag) {
    std::string printed;
    // The callback writes into a local string, so it is removed again after the run, before that
    // string goes out of scope.
    Engine().SetOutput([&](std::string_view text) { printed += text; });
    Engine().RunFile(TARVEX_SOURCE_DIR "/examples/loop_tools.ms");
    Engine().SetOutput({});
    // Each line is searched for anywhere in the output, so other text and the order do not matter,
    // but spacing, digits and the line end must match exactly.
    for (const char* line : {
             "circled ring radii:  #(16.0, 16.0, 16.0, 16.0, 16.0, 16.0, 16.0, 16.0)\n",
             "after max undo:      #(16.0, 12.349, 7.0, 12.349, 16.0, 12.349, 7.0, 12.349)\n",
             "relaxed once:    #(0.0, -0.5, 0.0, 0.0, 0.0, 0.0, 0.0, -0.5, 0.0)\n",
             "after set flow:      #(6.68, 6.68, 6.68, 6.68, 6.68)\n",
             "rows beside, pulled in: -5.12 5.12\n",
             "after max undo:         -10.0 10.0\n",
         })
        EXPECT_NE(printed.find(line), std::string::npos) << line << "in:\n" << printed;
}

}  // namespace
}  // namespace tarvex::testing
