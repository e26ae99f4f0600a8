// TarvGetSel and TarvSetSel: reading and committing the selection of one level.
#include "frame/commit_undo.h"
#include "frame/target_mesh.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"

namespace tarvex {

namespace {

// TarvGetSel(node, level, useModifier, modifier): the selected elements of level 3 faces,
// 2 edges, anything else vertices.
Value TarvGetSel(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const int level = args.Int(1);
    const bool edgesOrFaces = level == MNM_SL_EDGE || level == MNM_SL_FACE;
    return Value::BitArray(SelectedElements(*target.mesh, edgesOrFaces ? level : MNM_SL_VERTEX));
}

// TarvSetSel(node, level, selection, useModifier, modifier): commits the bit set, cut or
// padded to one bit per element of the level, as the selection of that level.
Value TarvSetSel(const Args& args) {
    const int level = args.Int(1);
    BitArray selection = args.BitArrayAt(2);
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE)
        selection.SetSize(LevelCount(*target.mesh, level), 1);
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
