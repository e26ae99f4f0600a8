/*
 * Converts packed 8-bit colours between red-green-blue and hue-saturation-value, working in sixths
 * of the colour wheel in both directions. Each component is rounded to a byte, so a round trip can
 * be slightly off: green (0, 255, 0) gets hue 85 and comes back as (2, 255, 0).
 */
#include "platform/colour.h"

#include <algorithm>
#include <cmath>

DWORD RGBtoHSV(DWORD rgb) {
    const int r = ColourComponent8(rgb, 0), g = ColourComponent8(rgb, 1),
              b = ColourComponent8(rgb, 2);
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    const int delta = high - low;
    // Black and greys leave here, so neither division below can be by zero.
    if (high == 0 || delta == 0) return PackColour8(0, 0, high);
    // Adding high / 2 rounds to nearest: delta 100 of high 200 gives 128.
    const int saturation = (delta * 255 + high / 2) / high;
    // The hue in sixths of the wheel, 0..6, from the channel that is highest.
    double sixths = 0.0;
    if (high == r)
        sixths = double(g - b) / delta;
    else if (high == g)
        sixths = 2.0 + double(b - r) / delta;
    else
        sixths = 4.0 + double(r - g) / delta;
    if (sixths < 0.0) sixths += 6.0;
    // The mask wraps a hue rounded up to 256 back to 0, as for (255, 0, 1).
    const int hue = int(std::floor(sixths * 256.0 / 6.0 + 0.5)) & 0xff;
    return PackColour8(hue, saturation, high);
}

DWORD HSVtoRGB(DWORD hsv) {
    const int h = ColourComponent8(hsv, 0), s = ColourComponent8(hsv, 1),
              v = ColourComponent8(hsv, 2);
    if (s == 0) return PackColour8(v, v, v);
    const double sixths = h * 6.0 / 256.0;
    // The largest hue, 255, gives 5.98, so the default case below is sector 5.
    const int sector = int(sixths);  // 0..5
    const double within = sixths - sector;
    const double sat = s / 255.0;
    auto round8 = [](double c) { return std::clamp(int(std::floor(c + 0.5)), 0, 255); };
    const int p = round8(v * (1.0 - sat));
    const int q = round8(v * (1.0 - sat * within));
    const int t = round8(v * (1.0 - sat * (1.0 - within)));
    switch (sector) {
        case 0:
            return PackColour8(v, t, p);
        case 1:
            return PackColour8(q, v, p);
        case 2:
            return PackColour8(p, v, t);
        case 3:
            return PackColour8(p, q, v);
        case 4:
            return PackColour8(t, p, v);
        default:
            return PackColour8(v, p, q);
    }
}
