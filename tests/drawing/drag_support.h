// Helpers of the drag-tool tests: a top view in which world units map to whole pixels, the
// cursor placed at a world point, and the loop-tool helpers (selection, positions, the
// recording modifier and the suspend counter).
#pragma once

#include <cmath>
#include <vector>

#include "host/view/input.h"
#include "host/view/viewport.h"
#include "modelling/loop_tools_support.h"

namespace tarvex::testing {

// The active viewport becomes a top view, 640 x 480 pixels, 10 pixels per world unit: the
// world point (x, y, z) shows at the pixel (320 + 10 x, 240 - 10 y).
inline void UseTopView() {
    host::view::Viewport& view = host::view::Views().Active();
    view.SetType(host::view::ViewType::Top);
    view.SetSize(640, 480);
    view.SetOrthoWidth(64.0f);
}

// The cursor over the world point (x, y) of the top view.
inline void CursorAt(float x, float y) {
    host::view::SetCursorClientPos(
        IPoint2{int(std::lround(320.0f + 10.0f * x)), int(std::lround(240.0f - 10.0f * y))});
}

// Bit-for-bit equality of all positions with a snapshot.
inline bool SamePositions(const MNMesh& mesh, const std::vector<Point3>& before) {
    return int(before.size()) == mesh.numv && UnchangedExcept(mesh, before);
}

class DragToolTest : public LoopToolTest {};

}  // namespace tarvex::testing
