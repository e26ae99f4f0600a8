// Loading library modules from a plugin folder.
#include "host/plugins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/primitive.h"

namespace {

namespace fs = std::filesystem;
using tarvex::host::LoadPlugins;

fs::path TempFolder(const std::string& name) {
    fs::path dir =
        fs::temp_directory_path() / ("tarvex_plugins_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Plugins, AMissingFolderGivesOneWarning) {
    auto result = LoadPlugins("/nonexistent/tarvex/plugins");
    EXPECT_TRUE(result.loaded.empty());
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("/nonexistent/tarvex/plugins"), std::string::npos);
}

TEST(Plugins, AFileThatIsNoModuleIsSkippedWithAWarningNamingIt) {
    fs::path dir = TempFolder("bad");
    std::ofstream(dir / "Broken.dlx") << "not a shared object";
    std::ofstream(dir / "notes.txt") << "ignored: not a .dlx";
    auto result = LoadPlugins(dir);
    EXPECT_TRUE(result.loaded.empty());
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("Broken.dlx"), std::string::npos) << result.warnings[0];
    fs::remove_all(dir);
}

// Loading the real module re-registers the library's functions (the last registration wins);
// done in a child process so that the other tests keep this program's own functions.
TEST(PluginsDeathTest, LoadsTheToolModule) {
    const fs::path folder = fs::path(TARVEX_BINARY_DIR) / "bin" / "plugins";
    if (!fs::exists(folder / "KxTarvex.dlx")) GTEST_SKIP() << "KxTarvex.dlx not built";
    // The platform library starts threads; a plain fork could deadlock the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto result = LoadPlugins(folder);
            bool ok = result.warnings.empty() && result.loaded.size() == 1 &&
                      result.loaded[0].description == "Tarvex Functions" &&
                      result.loaded[0].version == tarvex::host::kHostLibVersion &&
                      tarvex::host::LoadedModules().size() == 1 &&
                      FindPrimitive("TarvGetSel") != nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
