// The host fixture (support/host_fixture.h) with a script engine of its own connected to the
// scene ($name, max undo, ...), the output folder in the build tree (one per test) and what
// the listener printed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/image/bitmaps.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/view/input.h"
#include "host/view/view_services.h"
#include "host/view/viewport.h"
#include "platform/host.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"
#include "support/host_fixture.h"

namespace tarvex::testing {

class ViewFixture : public HostFixture {
  protected:
    ViewFixture() {
        outDir_ = std::filesystem::path(TARVEX_BINARY_DIR) / "test-out" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(outDir_);
        host::image::SetOutputFolder(outDir_.string());
        engine_.SetOutput([this](std::string_view text) { listener_ += text; });
        host::InstallHostSurface();
        host::ConnectScriptEngine(engine_);
    }
    ~ViewFixture() override { host::view::ResetViewServices(); }

    // Runs script text through this fixture's engine; a script error fails the test.
    Value Run(std::string_view text) {
        try {
            return engine_.Run(text);
        } catch (const ScriptError& e) {
            ADD_FAILURE() << "script error: " << e.Describe() << "\nin: " << text;
            return Value::Undefined();
        }
    }

    host::view::Viewport& Active() { return host::view::Views().Active(); }
    const std::filesystem::path& OutDir() const { return outDir_; }

    host::ScriptEngine engine_;
    std::string listener_;

  private:
    std::filesystem::path outDir_;
};

}  // namespace tarvex::testing
