// The canvas walk-through (examples/canvas.ms) runs to its end with the results it shows and
// leaves its pictures; the ball it paints keeps its mesh.
#include <gtest/gtest.h>

#include <filesystem>

#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

class CanvasExample : public ViewFixture {};

TEST_F(CanvasExample, PaintsClonesErasesAndProjects) {
    engine_.RunFile(TARVEX_SOURCE_DIR "/examples/canvas.ms");
    for (const char* line : {
             "TarvVCSetup: OK\n",
             "the canvas under the stroke: [248,87,25]\n",
             "the canvas under the clone:  [242,85,25]\n",
             "TarvVCSetMap: OK\n",
             "shown in the window \"Viewport Canvas\"\n",
             "the ball has 266 vertices as before\n",
         })
        EXPECT_NE(listener_.find(line), std::string::npos) << line << "in:\n" << listener_;
    // Erasing brought back the reference: no longer the paint colour.
    EXPECT_EQ(listener_.find("the canvas after erasing:    [248"), std::string::npos) << listener_;
    for (const char* picture :
         {"canvas_1_before.png", "canvas_2_painted.png", "Viewport_Canvas.png",
          "canvas_3_projected.png", "canvas_4_turned.png"})
        EXPECT_TRUE(std::filesystem::exists(OutDir() / picture)) << picture;
}

}  // namespace
}  // namespace tarvex::testing
