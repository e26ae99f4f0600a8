// The map tools' example (examples/maps.ms) runs to its end, opens every window and reads the
// band it drew back as the same selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/maps/map_support.h"

namespace tarvex::testing {
namespace {

class MapsExample : public MapFixture {};

TEST_F(MapsExample, BakesEveryMapAndReadsTheBandBack) {
    std::string printed;
    Engine().SetOutput([&](std::string_view text) { printed += text; });
    try {
        Engine().RunFile(TARVEX_SOURCE_DIR "/examples/maps.ms");
    } catch (const ScriptError& e) {
        ADD_FAILURE() << "the example stopped: " << e.Describe();
    }
    Engine().SetOutput({});
    EXPECT_NE(printed.find("Read back from the bitmap: 288 faces selected, the band had 288\n"),
              std::string::npos)
        << printed;
    std::vector<std::string> titles;
    for (const auto& shown : host::image::DisplayedBitmaps()) titles.push_back(shown.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Cavity Map", "Density Map", "Dust Map",
                                                "SubSurface Map", "Selection To Bitmap",
                                                "Texture Wrap", "Selection To Bitmap"}));
}

}  // namespace
}  // namespace tarvex::testing
