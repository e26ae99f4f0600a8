// The selection tools' example (examples/selection_tools.ms) runs to its end with the results
// it prints.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/settings.h"
#include "support/host_fixture.h"

namespace tarvex::testing {
namespace {

// Runs the example script in the host's engine, gathers everything it prints into one string, then
// looks for the expected lines in that string and for the expected pictures in the output folder.
// The settings' output directory points to a temporary folder during the run and gets its earlier
// value back before the checks start.
class SelectionToolsExample : public HostFixture {};

TEST_F(SelectionToolsExample, RunsWithTheResultsItShows) {
    namespace fs = std::filesystem;
    const fs::path out = fs::path(::testing::TempDir()) / "selection_tools_example";
    // Pictures left by an earlier run would satisfy the existence checks below even if this run
    // wrote none.
    fs::remove_all(out);
    const std::string saved = host::Settings().outDir;
    host::Settings().outDir = out.string();
    std::string printed;
    Engine().SetOutput([&](std::string_view text) { printed += text; });
    Engine().RunFile(TARVEX_SOURCE_DIR "/examples/selection_tools.ms");
    // The callback holds a reference to printed, so it is replaced before that string goes out of
    // scope.
    Engine().SetOutput({});
    host::Settings().outDir = saved;
    for (const char* line : {
             "similar faces by degree and area: 32\n",
             "and by normal: 1\n",
             "faces with their mirror images in X: #{1, 8, 10..11, 14..15, 20..21, 27, 30}\n",
             "filled between vertices 25 and 75: 35 vertices\n",
             "outline of a 4 x 3 block of faces: 14 edges, at sub-object level 2\n",
             "every other face: 32\n",
             "open edges: 32\n",
             "after max undo: [70,35,0]\n",
         })
        EXPECT_NE(printed.find(line), std::string::npos) << line << "in:\n" << printed;
    for (const char* picture : {"similar_select.png", "perspective_select.png",
                                "symmetry_select.png", "select_fill.png", "rotate_sel.png"})
        EXPECT_TRUE(fs::exists(out / picture)) << picture;
    fs::remove_all(out);
}

}  // namespace
}  // namespace tarvex::testing
