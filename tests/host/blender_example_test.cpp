// The example of docs/for_blender_users.md (examples/for_blender_users.ms) runs from any
// folder to its end with the results it shows, and its OBJ comes back with its materials.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/image/image_file.h"
#include "host/settings.h"
#include "support/host_fixture.h"

namespace tarvex::testing {
namespace {

class BlenderUsersExample : public HostFixture {};

TEST_F(BlenderUsersExample, RunsWithTheResultsItShows) {
    namespace fs = std::filesystem;
    const fs::path out = fs::path(::testing::TempDir()) / "for_blender_users_example";
    fs::remove_all(out);
    const std::string saved = host::Settings().outDir;
    host::Settings().outDir = out.string();
    // Run from another folder than the example's: it finds its mesh beside itself.
    const fs::path cwd = fs::current_path();
    fs::create_directories(out);
    fs::current_path(out);
    std::string printed;
    Engine().SetOutput([&](std::string_view text) { printed += text; });
    std::string warnings;
    Engine().SetWarningOutput([&](std::string_view text) { warnings += text; });
    try {
        Engine().RunFile(TARVEX_SOURCE_DIR "/examples/for_blender_users.ms");
    } catch (const ScriptError& e) {
        ADD_FAILURE() << e.Describe();
    }
    Engine().SetOutput({});
    Engine().SetWarningOutput({});
    fs::current_path(cwd);
    host::Settings().outDir = saved;
    EXPECT_EQ(warnings, "importFile: " TARVEX_SOURCE_DIR
                        "/examples/uv_sphere.obj:155: warning: dropped 62 'vn' normals (the "
                        "first on this line): normals come from the smoothing groups\n");
    for (const char* line : {
             "imported: 62 vertices, 72 faces\n",
             "materials of faces 1 and 30: 1 2\n",
             "equator loop: 12 edges\n",
             "ring: 5 edges\n",
             "every other edge of the loop: 6\n",
             "squashed: radii 1.0 and 0.5\n",
             "after circle: radii 1.0 and 1.0\n",
             "after one relax pass: 0.933013\n",
             "after the loop cut: 74 vertices, 84 faces\n",
             "after dissolving the equator: 62 vertices, 72 faces\n",
             "read back: 72 faces, materials of the first and the last face: 1 2\n",
         })
        EXPECT_NE(printed.find(line), std::string::npos) << line << "in:\n" << printed;
    // The exported file names the materials and their library as the imported one did.
    std::ifstream file(out / "uv_sphere_edited.obj");
    std::stringstream text;
    text << file.rdbuf();
    for (const char* line : {"mtllib uv_sphere.mtl\n", "usemtl Skin\n", "usemtl Band\n"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
    // The picture shows the whole loop, the half behind the sphere too.
    host::image::ImageData picture;
    ASSERT_EQ(host::image::ReadImageFile((out / "blender_equator_loop.png").string(), picture),
              BMMRES_SUCCESS);
    int red = 0;
    for (const BMM_Color_fl& c : picture.pixels) red += c.r > 0.8f && c.g < 0.2f && c.b < 0.2f;
    EXPECT_GT(red, 1500);
    fs::remove_all(out);
}

}  // namespace
}  // namespace tarvex::testing
