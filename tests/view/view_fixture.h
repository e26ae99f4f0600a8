// A clean host for the viewport, input and bitmap tests: the script engine, the core
// interface, an empty scene and the start-up viewport layout, with small helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/image/bitmaps.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/view/input.h"
#include "host/view/view_services.h"
#include "host/view/viewport.h"
#include "platform/host.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex::testing {

class ViewFixture : public ::testing::Test {
protected:
    ViewFixture() {
        host::InstallCoreInterface();
        host::TheScene().Reset();
        host::TheCoreInterface().Reset();
        host::view::ResetViewServices();
        ClearInterrupt();
        NeedsRedrawClear();
        outDir_ = std::filesystem::path(TARVEX_BINARY_DIR) / "test-out" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(outDir_);
        host::image::SetOutputFolder(outDir_.string());
        engine_.SetOutput([this](std::string_view text) { listener_ += text; });
    }
    ~ViewFixture() override {
        host::view::ResetViewServices();
        host::TheScene().Reset();
    }

    host::SceneNode* MakePolyNode(MNMesh mesh, const std::string& name = "Poly") {
        return host::TheScene().CreateNode(name, std::make_unique<host::PolyObject>(std::move(mesh)));
    }

    // Runs script text; a script error fails the test.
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
