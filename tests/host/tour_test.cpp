// The built-in example (examples/tour.ms) runs to its end and writes its OBJ files and its
// pictures, and every picture of a selection shows that selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "host/image/bitmaps.h"
#include "host/image/image_file.h"
#include "host/scene/obj_file.h"
#include "host/settings.h"
#include "support/host_fixture.h"

namespace tarvex::host {
namespace {

namespace fs = std::filesystem;

class TourTest : public tarvex::testing::HostFixture {
  protected:
    // Runs the tour into a fresh folder; returns what it printed.
    std::string RunTour(const fs::path& out) {
        fs::remove_all(out);
        const std::string saved = Settings().outDir;
        Settings().outDir = out.string();
        ::testing::internal::CaptureStdout();
        try {
            Engine().RunFile(TARVEX_SOURCE_DIR "/examples/tour.ms");
        } catch (const ScriptError& e) {
            ADD_FAILURE() << "the tour stopped: " << e.Describe();
        }
        Settings().outDir = saved;
        return ::testing::internal::GetCapturedStdout();
    }
};

// Pixels in the renderer's selection red (shaded or not): red well above green and blue.
int SelectionPixels(const image::ImageData& picture) {
    int count = 0;
    for (const BMM_Color_fl& c : picture.pixels)
        if (c.r > 0.3f && c.r > 2.5f * c.g && c.r > 2.5f * c.b) ++count;
    return count;
}

TEST_F(TourTest, RunsAndWritesItsFilesAndPictures) {
    const fs::path out = fs::path(::testing::TempDir()) / "tour_test_out";
    const std::string printed = RunTour(out);
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;

    // The whole scene (the five primitives and the drum), then two selected nodes only.
    EXPECT_EQ(ReadObjObjects((out / "tour_scene.obj").string()).size(), 6u);
    EXPECT_EQ(ReadObjObjects((out / "tour_crate_donut.obj").string()).size(), 2u);

    // Frame-buffer windows (the baked maps) are files of their own size, checked apart.
    std::set<std::string> windows;
    for (const auto& shown : image::DisplayedBitmaps())
        windows.insert(fs::path(shown.file).filename().string());
    EXPECT_TRUE(windows.count("Cavity_Map.png")) << "the tour bakes a cavity map";
    EXPECT_TRUE(fs::exists(out / "Cavity_Map.png"));
    std::set<std::string> pictures;
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".png" && !windows.count(entry.path().filename().string()))
            pictures.insert(entry.path().filename().string());
    EXPECT_GE(pictures.size(), 19u);
    for (const char* name : {"tour_similar.png", "tour_symmetry.png"})
        EXPECT_EQ(pictures.count(name), 1u) << name;
    for (const std::string& name : pictures) {
        SCOPED_TRACE(name);
        EXPECT_NE(printed.find(name), std::string::npos) << "the narration names every picture";
        image::ImageData picture;
        ASSERT_EQ(image::ReadImageFile((out / name).string(), picture), BMMRES_SUCCESS);
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 480);
        // The first picture shows the bare primitives; every other one shows a selection
        // large enough to see at a glance (300 pixels: a two-pixel loop across a third of
        // the view).
        if (name != "tour_01_primitives.png") {
            EXPECT_GE(SelectionPixels(picture), 300);
        }
    }
    fs::remove_all(out);
}

}  // namespace
}  // namespace tarvex::host
