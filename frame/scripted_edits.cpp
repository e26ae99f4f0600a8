// Topology changes handed to the host's own modelling operations. On the Edit Poly modifier
// path they go through the modifier's interface; on the Editable Poly path the connect and
// remove operations run as short script commands on the current selection ("$"), so the
// node being edited must be the selected node (and, on the modifier path, the modifier the
// one shown in the modifier panel). The scripts run quietly: a failing command reports
// nothing, and the connect operations then return a set with no new elements.
#include "frame/scripted_edits.h"

#include "platform/script_engine.h"

namespace tarvex {

namespace {

// Writes `set` into the selected flags of every element of one level (bits beyond the set's
// size count as clear), with no undo record: the host operation that follows records its own.
template <class Element>
void ReplaceSelection(std::vector<Element>& elements, int count, const BitArray& set) {
    for (int i = 0; i < count; ++i) elements[size_t(i)].SetFlag(MN_SEL, set[i]);
}

// The bits [from, to) set, in a set of `to` bits.
BitArray NewElements(int from, int to) {
    BitArray made(to);
    if (to > from) made.SetRange(from, to);
    return made;
}

void Run(const char* text) { ExecuteMAXScriptScript(text, true); }

}  // namespace

int DivideEdgeOp(int edge, float fraction, const TargetMesh& target) {
    if (target.useModifier) {
        target.mod->SetEPolySelLevel(EP_SL_EDGE);
        target.mod->EpModDivideEdge(edge, fraction, nullptr);
        target.mod->EpModCommit(0);
    } else {
        target.poly->EpfnDivideEdge(edge, fraction, true);
    }
    return target.mesh->numv - 1;
}

BitArray ConnectVerticesOp(BitArray vertices, const TargetMesh& target) {
    MNMesh& mesh = *target.mesh;
    const int before = mesh.nume;
    if (target.useModifier) {
        target.mod->EpModSetSelection(MNM_SL_VERTEX, vertices, nullptr);
        target.mod->EpModButtonOp(EPM_OP_CONNECT_VERTICES, nullptr);
    } else {
        ReplaceSelection(mesh.v, mesh.numv, vertices);
        target.poly->LocalDataChanged(PART_SELECT);
        Run("$.EditablePoly.ConnectVertices ()");
    }
    return NewElements(before, mesh.nume);
}

BitArray ConnectEdgesOp(BitArray edges, const TargetMesh& target) {
    MNMesh& mesh = *target.mesh;
    const int before = mesh.numv;
    if (target.useModifier) {
        target.mod->EpModSetSelection(MNM_SL_EDGE, edges, nullptr);
        Run("(modpanel.getcurrentobject()).connectEdgeSegments = 1");
        Run("try((modpanel.getcurrentobject()).connectEdgePinch = 0 ; "
            "(modpanel.getcurrentobject()).connectEdgeSlide = 0)catch()");
        target.mod->EpModButtonOp(EPM_OP_CONNECT_EDGES, nullptr);
    } else {
        ReplaceSelection(mesh.e, mesh.nume, edges);
        target.poly->LocalDataChanged(PART_SELECT);
        Run("$.connectEdgeSegments = 1");
        Run("try($.connectEdgePinch = 0 ; $.connectEdgeSlide = 0)catch()");
        Run("$.EditablePoly.ConnectEdges ()");
    }
    return NewElements(before, mesh.numv);
}

void RemoveEdgesOp(BitArray edges, const TargetMesh& target) {
    if (target.useModifier) {
        target.mod->EpModSetSelection(MNM_SL_EDGE, edges, nullptr);
        target.mod->EpModButtonOp(EPM_OP_REMOVE_EDGES, nullptr);
        return;
    }
    MNMesh& mesh = *target.mesh;
    ReplaceSelection(mesh.e, mesh.nume, edges);
    target.poly->LocalDataChanged(PART_SELECT);
    Run("$.remove selLevel:#Edge");
}

void RemoveVerticesOp(BitArray vertices, const TargetMesh& target) {
    if (target.useModifier) {
        target.mod->EpModSetSelection(MNM_SL_VERTEX, vertices, nullptr);
        target.mod->EpModButtonOp(EPM_OP_REMOVE_VERTICES, nullptr);
        return;
    }
    MNMesh& mesh = *target.mesh;
    ReplaceSelection(mesh.v, mesh.numv, vertices);
    target.poly->LocalDataChanged(PART_SELECT);
    Run("$.remove selLevel:#Vertex");
}

}  // namespace tarvex
