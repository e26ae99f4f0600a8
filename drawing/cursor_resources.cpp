// The module's two cursor resources, 32 x 32 monochrome with the hot spot at (16, 16):
// group 1 a crosshair of black one-pixel arms with a white outline, group 2 fully transparent.
#include <array>

#include "drawing/tracking.h"

namespace tarvex {
namespace {

constexpr int kSize = 32;
constexpr int kHot = 16;
constexpr int kGapHalf = 3;  // arms start 4 pixels out; with their outline that leaves
                             // an open square of 5 pixels around the hot spot
constexpr int kArm = 9;      // pixels per arm

constexpr bool IsArm(int x, int y) {
    const int dx = x - kHot, dy = y - kHot;
    const auto onArm = [](int along) {
        const int d = along < 0 ? -along : along;
        return d > kGapHalf && d <= kGapHalf + kArm;
    };
    return (dy == 0 && onArm(dx)) || (dx == 0 && onArm(dy));
}

constexpr bool IsOutline(int x, int y) {
    if (IsArm(x, y)) return false;
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox)
            if (IsArm(x + ox, y + oy)) return true;
    return false;
}

constexpr std::uint32_t Bit(int x) {
    return 1u << (31 - x);
}

constexpr CursorResource MakeCrosshair() {
    CursorResource c;
    c.groupId = 1;
    c.width = c.height = kSize;
    c.hotX = c.hotY = kHot;
    for (int y = 0; y < kSize; ++y) {
        std::uint32_t andRow = 0, xorRow = 0;
        for (int x = 0; x < kSize; ++x) {
            if (IsOutline(x, y))
                xorRow |= Bit(x);  // white
            else if (!IsArm(x, y))
                andRow |= Bit(x);  // transparent; arms stay black (both bits clear)
        }
        c.andMask[y] = andRow;
        c.xorMask[y] = xorRow;
    }
    return c;
}

constexpr CursorResource MakeTransparent() {
    CursorResource c;
    c.groupId = 2;
    c.width = c.height = kSize;
    c.hotX = c.hotY = kHot;
    for (int y = 0; y < kSize; ++y) {
        c.andMask[y] = 0xffffffffu;
        c.xorMask[y] = 0;
    }
    return c;
}

constexpr CursorResource kCrosshair = MakeCrosshair();
constexpr CursorResource kTransparent = MakeTransparent();

}  // namespace

const CursorResource* LoadModuleCursor(int groupId) {
    if (groupId == 1) return &kCrosshair;
    if (groupId == 2) return &kTransparent;
    return nullptr;
}

}  // namespace tarvex
