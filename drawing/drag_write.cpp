#include "drawing/drag_write.h"

#include <vector>

#include "frame/vertex_writes.h"
#include "platform/script_engine.h"

namespace tarvex {

NodeSpace NodeSpaceOf(INode* node) {
    NodeSpace space;
    if (!node) return space;
    const Matrix3 tm = node->GetObjectTM(ScriptCurrentTime());
    Matrix3 inverse;
    if (TryInverse(tm, inverse)) {
        space.toWorld = tm;
        space.toObject = inverse;
    }
    return space;
}

INode* CallNode(const Args& args, const TargetMesh& target, int nodePos) {
    return target.node ? target.node : args.Node(nodePos);
}

void EndPreview(const TargetMesh& target) {
    SignalTargetChange(target, PART_GEOM);
    RefreshTarget(target);
}

void ApplyDrag(const TargetMesh& target, std::span<const int> vertices,
               std::span<const Point3> start, std::span<const Point3> final) {
    MNMesh& mesh = *target.mesh;
    std::vector<VertexTarget> targets;
    targets.reserve(vertices.size());
    // The collected lists may come from another mesh of the same vertex count (the drag state
    // outlives the mesh it was collected from); a position there that is not finite keeps the
    // vertex where it is.
    for (size_t k = 0; k < vertices.size(); ++k) {
        const int v = vertices[k];
        if (v < 0 || v >= mesh.numv) continue;
        if (IsFinite(start[k])) mesh.P(v) = start[k];
        targets.push_back({v, IsFinite(final[k]) ? final[k] : mesh.P(v)});
    }
    if (target.mod)
        WriteThroughModifier(*target.mod, targets, true);
    else
        WriteIntoEditablePoly(target, targets);
}

}  // namespace tarvex
