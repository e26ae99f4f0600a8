// The elements of a poly mesh by selection level, for code that works on whichever level it
// is given: MNM_SL_VERTEX (1), MNM_SL_EDGE (2) or MNM_SL_FACE (3). Any other level (the
// object level) has no elements.
#pragma once

#include "platform/bit_array.h"
#include "platform/poly_mesh.h"

namespace tarvex {

// The number of elements of the level; 0 for any other level.
inline int LevelCount(const MNMesh& m, int level) {
    if (level == MNM_SL_VERTEX) return m.numv;
    if (level == MNM_SL_EDGE) return m.nume;
    if (level == MNM_SL_FACE) return m.numf;
    return 0;
}

// The elements of the level carrying all of `flags`, one bit per element; an empty set of
// size 0 for any other level.
inline BitArray ElementsWithFlags(const MNMesh& m, int level, DWORD flags) {
    BitArray set;
    if (level == MNM_SL_VERTEX) m.getVerticesByFlag(set, flags);
    if (level == MNM_SL_EDGE) m.getEdgesByFlag(set, flags);
    if (level == MNM_SL_FACE) m.getFacesByFlag(set, flags);
    return set;
}

// The selected vertices, edges or faces.
inline BitArray SelectedElements(const MNMesh& m, int level) {
    return ElementsWithFlags(m, level, MN_SEL);
}

// Makes `set` the selection of the level (VertexSelect, EdgeSelect or FaceSelect); does
// nothing for any other level.
inline void SelectElements(MNMesh& m, int level, const BitArray& set) {
    if (level == MNM_SL_VERTEX) m.VertexSelect(set);
    if (level == MNM_SL_EDGE) m.EdgeSelect(set);
    if (level == MNM_SL_FACE) m.FaceSelect(set);
}

}  // namespace tarvex
