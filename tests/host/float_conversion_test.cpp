// Floats that stand for integers (levels, segment counts, cursor and pixel positions) are
// range-checked: a value no int holds is a script error naming what it was for, never
// undefined behaviour (the test build traps float-cast-overflow).
#include <gtest/gtest.h>

#include <string>

#include "support/host_fixture.h"

namespace tarvex::testing {
namespace {

class FloatConversion : public HostFixture {};

TEST_F(FloatConversion, HugeAndNonFiniteFloatsAreScriptErrors) {
    Engine();
    Run("b = convertToPoly (Plane()); select b; bm = openBitmap \"\"");
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"subobjectLevel = 1e38", "subobjectLevel: 1e+38 is not an integer in range"},
        {"subobjectLevel = -1e38 * 1e38", "subobjectLevel: -inf is not an integer in range"},
        {"host.setCursor [1e38, -1e38]", "host.setCursor: 1e+38 is not an integer in range"},
        {"host.postMouse #move [3, -1e38]", "host.postMouse: -1e+38 is not an integer in range"},
        {"Plane lengthsegs:-1e38", "Plane: lengthsegs: -1e+38 is not an integer in range"},
        {"Box widthsegs:3e9", "widthsegs must be at most 10000"},
    };
    for (const Case& c : cases)
        EXPECT_NE(RunError(c.script).find(c.message), std::string::npos)
            << c.script << ": " << RunError(c.script);
    // In range they still convert as before.
    EXPECT_EQ(Run("p = Plane lengthsegs:-3.5; p.lengthsegs").AsInteger(), 1);
    EXPECT_EQ(RunError("host.setCursor [10.7, 3.2]"), "");
}

}  // namespace
}  // namespace tarvex::testing
