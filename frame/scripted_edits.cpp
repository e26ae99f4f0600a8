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

// The bits [from, to) set, in a set of `to` bits.
BitArray NewElements(int from, int to) {
    BitArray made(to);
    if (to > from) made.SetRange(from, to);
    return made;
}

void Run(const char* text) {
    ExecuteMAXScriptScript(text, true);
}

// Makes `set` the vertex or edge selection on the target's path, with undo: the host's
// operation records only what it touches, so the flags the hand-over flips are recorded here.
void HandOverSelection(int level, const BitArray& set, const TargetMesh& target) {
    CommitTargetSelection(target, level, set);
}

// Runs the host operation on `set` at `level`: the modifier's button operation or the
// Editable Poly's script command.
void SelectAndRun(int level, const BitArray& set, const TargetMesh& target, int modifierOp,
                  const char* script) {
    HandOverSelection(level, set, target);
    if (target.useModifier)
        target.mod->EpModButtonOp(modifierOp, nullptr);
    else
        Run(script);
}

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
    SelectAndRun(MNM_SL_VERTEX, vertices, target, EPM_OP_CONNECT_VERTICES,
                 "$.EditablePoly.ConnectVertices ()");
    return NewElements(before, mesh.nume);
}

BitArray ConnectEdgesOp(BitArray edges, const TargetMesh& target) {
    MNMesh& mesh = *target.mesh;
    const int before = mesh.numv;
    HandOverSelection(MNM_SL_EDGE, edges, target);
    if (target.useModifier) {
        Run("(modpanel.getcurrentobject()).connectEdgeSegments = 1");
        Run("try((modpanel.getcurrentobject()).connectEdgePinch = 0 ; "
            "(modpanel.getcurrentobject()).connectEdgeSlide = 0)catch()");
        target.mod->EpModButtonOp(EPM_OP_CONNECT_EDGES, nullptr);
    } else {
        Run("$.connectEdgeSegments = 1");
        Run("try($.connectEdgePinch = 0 ; $.connectEdgeSlide = 0)catch()");
        Run("$.EditablePoly.ConnectEdges ()");
    }
    return NewElements(before, mesh.numv);
}

void RemoveEdgesOp(BitArray edges, const TargetMesh& target) {
    SelectAndRun(MNM_SL_EDGE, edges, target, EPM_OP_REMOVE_EDGES, "$.remove selLevel:#Edge");
}

void RemoveVerticesOp(BitArray vertices, const TargetMesh& target) {
    SelectAndRun(MNM_SL_VERTEX, vertices, target, EPM_OP_REMOVE_VERTICES,
                 "$.remove selLevel:#Vertex");
}

}  // namespace tarvex
