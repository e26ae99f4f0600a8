// TarvGetSel and TarvSetSel: reading and committing the selection of one level.
#include "frame/commit_undo.h"
#include "frame/target_mesh.h"
#include "platform/primitive.h"

namespace tarvex {

namespace {

int LevelCount(const MNMesh& mesh, int level) {
    if (level == MNM_SL_VERTEX) return mesh.numv;
    if (level == MNM_SL_EDGE) return mesh.nume;
    if (level == MNM_SL_FACE) return mesh.numf;
    return -1;
}

// TarvGetSel(node, level, useModifier, modifier): the selected elements of level 3 faces,
// 2 edges, anything else vertices.
Value TarvGetSel(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const int level = args.Int(1);
    BitArray set;
    if (level == MNM_SL_FACE)
        target.mesh->getFacesByFlag(set, MN_SEL, 0);
    else if (level == MNM_SL_EDGE)
        target.mesh->getEdgesByFlag(set, MN_SEL, 0);
    else
        target.mesh->getVerticesByFlag(set, MN_SEL, 0);
    return Value::BitArray(std::move(set));
}

// TarvSetSel(node, level, selection, useModifier, modifier): commits the bit set, cut or
// padded to one bit per element of the level, as the selection of that level.
Value TarvSetSel(const Args& args) {
    const int level = args.Int(1);
    BitArray selection = args.BitArrayAt(2);
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const int count = LevelCount(*target.mesh, level);
    if (count >= 0) selection.SetSize(count, 1);
    if (target.mod)
        target.mod->EpModSetSelection(level, selection, nullptr);
    else
        CommitSelection(target.node, target.poly, target.mesh, level, std::move(selection));
    return Value::Ok();
}

const Primitive tarvGetSel("TarvGetSel", TarvGetSel, 0);
const Primitive tarvSetSel("TarvSetSel", TarvSetSel, 0);

}  // namespace

}  // namespace tarvex
