// The host's 8-bit colour conversions between red-green-blue and hue-saturation-value.
//
// Both sides are packed into one DWORD the same way: the first component (red or hue) in the
// low byte, the second (green or saturation) in the next, the third (blue or value) in the
// byte above; the top byte is ignored on input and 0 on output. Every component runs 0..255;
// hue 0..255 goes once round the colour wheel (0 red, about 85 green, about 170 blue).
#pragma once

#include "platform/math.h"

inline constexpr DWORD PackColour8(int first, int second, int third) {
    return DWORD(first & 0xff) | (DWORD(second & 0xff) << 8) | (DWORD(third & 0xff) << 16);
}
inline constexpr int ColourComponent8(DWORD packed, int k) {
    return int((packed >> (8 * k)) & 0xff);
}

// Red, green, blue to hue, saturation, value. Grey has hue 0 and saturation 0.
DWORD RGBtoHSV(DWORD rgb);
// Hue, saturation, value to red, green, blue; saturation 0 gives the grey of the value.
DWORD HSVtoRGB(DWORD hsv);
