// The build tools' example (examples/build_tools.ms, the pictures of docs/build_tools.md) runs
// to its end and every build leaves quads only.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/settings.h"
#include "support/host_fixture.h"

namespace tarvex::testing {
namespace {

// The script runs with its output folder pointed at a temporary directory and its printed text
// gathered in a string, then the test checks that text for face counts and the folder for PNG
// files.
class BuildToolsExample : public HostFixture {};

TEST_F(BuildToolsExample, EveryBuildLeavesQuadsAndEveryPictureIsWritten) {
    namespace fs = std::filesystem;
    const fs::path out = fs::path(::testing::TempDir()) / "build_tools_example";
    // Pictures left by an earlier run would otherwise be counted below.
    fs::remove_all(out);
    const std::string saved = host::Settings().outDir;
    host::Settings().outDir = out.string();
    std::string printed;
    Engine().SetOutput([&](std::string_view text) { printed += text; });
    Engine().RunFile(TARVEX_SOURCE_DIR "/examples/build_tools.ms");
    // The callback holds a reference to the local string, so it is replaced before that string
    // goes out of scope.
    Engine().SetOutput({});
    host::Settings().outDir = saved;
    // Each line may appear anywhere in the text, so order is not checked.
    for (const char* line : {
             "loop ends cut: 44 faces, 2 not quads\n",
             "TarvBuildEnd: 50 faces, 0 not quads\n",
             "TarvBuildCornerLoop: 44 faces, 0 not quads\n",
             "TarvBuildEndLoops: 98 faces, 0 not quads\n",
             "TarvDistanceConnect: 42 faces, 0 not quads\n",
             "TarvRemoveLoop: 30 faces, 0 not quads\n",
         })
        EXPECT_NE(printed.find(line), std::string::npos) << line << "in:\n" << printed;
    int pictures = 0;
    // The comparison adds 1 for a PNG and 0 for other entries.
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
        pictures += entry.path().extension() == ".png";
    EXPECT_EQ(pictures, 10);
    fs::remove_all(out);
}

}  // namespace
}  // namespace tarvex::testing
