// An engine whose listener output is captured, for the script tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/script/engine.h"
#include "platform/script_error.h"

class ScriptTest : public ::testing::Test {
  protected:
    ScriptTest() {
        engine.SetOutput([this](std::string_view text) { output += text; });
    }

    // The printed form of the last value of `text`.
    std::string Eval(const std::string& text) { return engine.Run(text, "test.ms").ToString(); }

    // The error `text` raises (fails the test when it raises none).
    ScriptError ErrorOf(const std::string& text) {
        try {
            engine.Run(text, "test.ms");
        } catch (const ScriptError& e) {
            return e;
        }
        ADD_FAILURE() << "no error from: " << text;
        return ScriptError(ScriptErrorKind::Runtime, "none");
    }

    tarvex::host::ScriptEngine engine;
    std::string output;
};
