// The built-in example (examples/tour.ms) runs to its end and writes its OBJ files.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/scene/obj_file.h"
#include "host/settings.h"
#include "support/host_fixture.h"

namespace tarvex::host {
namespace {

class TourTest : public tarvex::testing::HostFixture {};

TEST_F(TourTest, RunsAndWritesItsFiles) {
    namespace fs = std::filesystem;
    const fs::path out = fs::path(::testing::TempDir()) / "tour_test_out";
    fs::remove_all(out);
    const std::string saved = Settings().outDir;
    Settings().outDir = out.string();
    ::testing::internal::CaptureStdout();
    Engine().RunFile(TARVEX_SOURCE_DIR "/examples/tour.ms");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    Settings().outDir = saved;
    EXPECT_NE(printed.find("after max undo:             #{1..4}"), std::string::npos) << printed;
    EXPECT_NE(printed.find("after max redo:             #{5..8}"), std::string::npos) << printed;
    EXPECT_NE(printed.find("grid corners on the modifier: #{1, 5, 21, 25}"), std::string::npos) << printed;
    EXPECT_EQ(ReadObjObjects((out / "tour_scene.obj").string()).size(), 4u);
    EXPECT_EQ(ReadObjObjects((out / "tour_crate_donut.obj").string()).size(), 2u);
    fs::remove_all(out);
}

}  // namespace
}  // namespace tarvex::host
