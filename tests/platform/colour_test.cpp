/*
 * Converts packed 8-bit RGB colours to HSV and back with RGBtoHSV and HSVtoRGB. A table fixes the
 * exact result for known colours, then a coarse sweep of the RGB cube bounds the round-trip error.
 */
#include "platform/colour.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ColourConversion, KnownColoursAndRoundTrip) {
    struct Case {
        int r, g, b, h, s, v;
    };
    // Hue spreads the full circle over 256 steps: blue at 240 degrees gives 170.67, rounded to
    // 171. Greys have no hue and store 0. The last row has saturation 100/200 of 255, which is
    // 127.5, rounded to 128.
    const Case cases[] = {{255, 0, 0, 0, 255, 255},    {0, 255, 0, 85, 255, 255},
                          {0, 0, 255, 171, 255, 255},  {128, 128, 128, 0, 0, 128},
                          {0, 0, 0, 0, 0, 0},          {255, 255, 0, 43, 255, 255},
                          {200, 100, 100, 0, 128, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        const DWORD hsv = RGBtoHSV(PackColour8(c.r, c.g, c.b));
        EXPECT_EQ(ColourComponent8(hsv, 0), c.h);
        EXPECT_EQ(ColourComponent8(hsv, 1), c.s);
        EXPECT_EQ(ColourComponent8(hsv, 2), c.v);
    }
    // Every colour comes back within the 256 steps of the hue (a little over one step of the
    // channels at full saturation).
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 13) {
                const DWORD back = HSVtoRGB(RGBtoHSV(PackColour8(r, g, b)));
                ASSERT_LE(std::abs(ColourComponent8(back, 0) - r), 3) << r << " " << g << " " << b;
                ASSERT_LE(std::abs(ColourComponent8(back, 1) - g), 3) << r << " " << g << " " << b;
                ASSERT_LE(std::abs(ColourComponent8(back, 2) - b), 3) << r << " " << g << " " << b;
            }
}

}  // namespace
