// The drag tools' walk-through (examples/drawing_slide_move.ms) runs to its end with the
// results it shows, and leaves its pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

// Runs the walk-through script once through the fixture's engine and then judges it by what it
// left behind. The listener text must hold twelve printed lines, which carry the counts, positions
// and distances of the steps, and the output directory must hold six pictures. The scene itself is
// not looked at.
class DragToolsExample : public ViewFixture {};

TEST_F(DragToolsExample, PlacesSlidesMovesShiftsAndGrows) {
    engine_.RunFile(TARVEX_SOURCE_DIR "/examples/drawing_slide_move.ms");
    // Each line is searched for on its own, so other output may stand between them and their order
    // is not checked; a missing line prints the whole listener.
    for (const char* line : {
             "vertices 35 -> 40, faces 28\n",
             "the new loop at x = #(-6.67, -6.67, -6.67, -6.67, -6.67)\n",
             "after max undo: 35 vertices\n",
             "proportional: row y = #(5.9, 5.9, 5.9, 5.9, 5.9, 5.9, 5.9)\n",
             "after max undo:  row y = #(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)\n",
             "even:         distance to the row above = #(7.1, 7.1, 7.1, 7.1, 7.1, 7.1, 7.1)\n",
             "moved: [3,3,6] [12,1,0]\n",
             "border drag made vertex #{10} and face #(10, 2, 1, 4) of 5\n",
             "81 vertices the brush may move, nearest to its centre [0,0,0]\n",
             "heights along the middle row: #(0.0, 0.0, 4.5, 8.0, 8.0, 8.0, 4.5, 0.0, 0.0)\n",
             "faces 10 (degrees #(4, 4, 4, 4, 4, 4, 4, 4, 4, 4)), vertices 18\n",
             "the new row at y = #(-13.66, -13.66, -13.66, -13.66, -13.66, -13.66)\n",
         })
        EXPECT_NE(listener_.find(line), std::string::npos) << line << "in:\n" << listener_;
    // Only the presence of a picture is tested, not its contents.
    for (const char* picture :
         {"drawing_1_place_loop.png", "drawing_2_slide.png", "drawing_3_even_slide.png",
          "drawing_4_move.png", "drawing_5_shift.png", "drawing_6_surface_growth.png"})
        EXPECT_TRUE(std::filesystem::exists(OutDir() / picture)) << picture;
}

}  // namespace
}  // namespace tarvex::testing
