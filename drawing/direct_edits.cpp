// Direct edits of the drawing tools: TarvCreateVert, TarvDivideEdge, TarvGetSingleVert,
// TarvSetSingleVert, TarvGetEdgeVerts, TarvAddMod, TarvConnectVerts, TarvConnectEdges,
// TarvRemoveVerts, TarvRemoveEdges, TarvRemoveLoopEdges, TarvDeleteFace, TarvCollapseEdges and
// the queries TarvGetVE, TarvGetVF, TarvGetElement and TarvGetKxo_selectedges. Each is one
// small step of an interactive tool, on both paths. Element numbers are checked against the
// mesh first: a number outside it is a script error and nothing is changed.
#include <cmath>
#include <memory>
#include <utility>

#include "drawing/edit_steps.h"
#include "frame/commit_undo.h"
#include "frame/scripted_edits.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "frame/vertex_writes.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex {
namespace {

// ---- Queries ------------------------------------------------------------------------------

// TarvGetSingleVert node vertex useModifier modifier
Value TarvGetSingleVert(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const int vv = OneBasedIndexArg(args, 1, target.mesh->numv, "vertex number");
    return Value::Point3(target.mesh->P(vv) * ObjectTransform(TransformNode(args, target)));
}

// TarvGetEdgeVerts node edge useModifier modifier
Value TarvGetEdgeVerts(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const int ee = OneBasedIndexArg(args, 1, target.mesh->nume, "edge number");
    const MNEdge& edge = target.mesh->e[size_t(ee)];
    return Value::Array({Value::Integer(edge.v1 + 1), Value::Integer(edge.v2 + 1)});
}

// TarvGetVE node edges useModifier modifier
Value TarvGetVE(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    return Value::BitArray(EdgesToVertices(mesh, SetArg(args, 1, mesh.nume)));
}

// TarvGetVF node faces useModifier modifier
Value TarvGetVF(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    return Value::BitArray(FacesToVertices(mesh, SetArg(args, 1, mesh.numf)));
}

// TarvGetElement node faceIndex useModifier modifier (the face index is zero-based)
Value TarvGetElement(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    const int ff = ZeroBasedIndexArg(args, 1, mesh.numf, "face index");
    BitArray element(mesh.numf);
    mesh.ElementFromFace(ff, element);
    return Value::BitArray(std::move(element));
}

// TarvGetKxo_selectedges node withoutExclude vertices exclude useModifier modifier
Value TarvGetKxo_selectedges(const Args& args) {
    const bool withoutExclude = args.Int(1) != 0;
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    const BitArray vertices = SetArg(args, 2, mesh.numv);
    BitArray faces = VerticesToFaces(mesh, vertices);
    if (!withoutExclude) faces -= VerticesToFaces(mesh, SetArg(args, 3, mesh.numv));
    faces -= BackfacingFaces(mesh, TransformNode(args, target));
    // The edges of those faces that touch none of the vertices: the ring around them.
    return Value::BitArray(FacesToEdges(mesh, faces) - VerticesToEdges(mesh, vertices));
}

// ---- Single edits -------------------------------------------------------------------------

// TarvCreateVert node worldPosition useModifier modifier
Value TarvCreateVert(const Args& args) {
    const Point3 world = args.Point3At(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    int made = -1;
    if (target.useModifier) {
        const Point3 local = world * Inverse(ObjectTransform(args.Node(0)));
        made = target.mod->EpModCreateVertex(local, nullptr);
        target.mod->EpModCommit(0);
    } else {
        made = target.poly->EpfnCreateVertex(world, true);
        target.poly->RefreshScreen();
    }
    return Value::Integer(made + 1);
}

// TarvDivideEdge node edge fraction useModifier modifier
Value TarvDivideEdge(const Args& args) {
    const float fraction = args.Float(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const int ee = OneBasedIndexArg(args, 1, target.mesh->nume, "edge number");
    if (!std::isfinite(fraction))
        ThrowRuntimeError(std::string(args.FunctionName()) +
                          ": the fraction must be a finite number");
    DivideEdgeOp(ee, fraction, target);
    return Value::Integer(target.mesh->numv);
}

// TarvSetSingleVert node vertex objectPosition useModifier modifier
Value TarvSetSingleVert(const Args& args) {
    const Point3 position = args.Point3At(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    MNMesh& mesh = *target.mesh;
    const int vv = OneBasedIndexArg(args, 1, mesh.numv, "vertex number");
    if (target.useModifier) {
        EditModeScope editMode(kVertexEditMode);
        BitArray single(mesh.numv);
        single.Set(vv);
        target.mod->EpSetVertexPositions(single, position, nullptr);
        target.mod->EpModCommit(0);
    } else {
        HoldVertexPositions(target.node);
        mesh.P(vv) = position;
        target.poly->LocalDataChanged(PART_GEOM);
    }
    return Value::Ok();
}

// TarvAddMod node
// Puts a new Edit Poly modifier on the node: a new derived object around the node's current
// object reference (also when that already is a modifier stack), holding the modifier with an
// identity modifier context, becomes the node's object.
Value TarvAddMod(const Args& args) {
    INode* node = args.Node(0);
    Interface* ip = GetCOREInterface();
    Object* current = node->GetObjectRef();
    if (!ip || !current)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": " + node->GetName() +
                          " has no object to modify");
    std::unique_ptr<Modifier> mod =
        ip->CreateModifierInstance(OSM_CLASS_ID, EDIT_POLY_MODIFIER_CLASS_ID);
    if (!mod)
        ThrowRuntimeError(std::string(args.FunctionName()) +
                          ": the host offers no Edit Poly modifier");
    IDerivedObject* derived = ip->CreateDerivedObject(current);
    derived->AddModifier(std::move(mod), std::make_unique<ModContext>(), 0);
    node->SetObjectRef(derived);
    return Value::Ok();
}

// ---- Set edits ----------------------------------------------------------------------------

// TarvConnectVerts node vertices useModifier modifier
Value TarvConnectVerts(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    return Value::BitArray(ConnectVerticesOp(SetArg(args, 1, target.mesh->numv), target));
}

// TarvConnectEdges node edges useModifier modifier
Value TarvConnectEdges(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    return Value::BitArray(ConnectEdgesOp(SetArg(args, 1, target.mesh->nume), target));
}

// TarvRemoveVerts node vertices useModifier modifier
Value TarvRemoveVerts(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    RemoveVerticesOp(SetArg(args, 1, target.mesh->numv), target);
    return Value::Ok();
}

// TarvRemoveEdges node edges useModifier modifier
Value TarvRemoveEdges(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    RemoveEdgesOp(SetArg(args, 1, target.mesh->nume), target);
    return Value::Ok();
}

// The selected vertices that have exactly two edges.
BitArray SelectedTwoEdgeVertices(const MNMesh& mesh) {
    BitArray selected;
    mesh.getVerticesByFlag(selected, MN_SEL, 0);
    selected.SetSize(mesh.numv, 1);
    BitArray two(mesh.numv);
    selected.ForEachSet([&](int vv) {
        if (vv < mesh.numv && mesh.vedg[size_t(vv)].size() == 2) two.Set(vv);
    });
    return two;
}

// TarvRemoveLoopEdges node edges useModifier modifier
// Removes the whole loops of the edges, then the vertices the removal left with two edges.
Value TarvRemoveLoopEdges(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    MNMesh& mesh = *target.mesh;
    BitArray edges = SetArg(args, 1, mesh.nume);
    if (!target.useModifier && theHold.Holding())
        theHold.Put(
            std::make_unique<TarvSelectRestore>(target.node, target.poly, &mesh, MNM_SL_VERTEX));
    mesh.SelectEdgeLoop(edges);
    // The loops' vertices are marked as the vertex selection, which the removal carries over
    // to the vertices that survive it.
    HandOverSelection(target, MNM_SL_VERTEX, EdgesToVertices(mesh, edges));
    RemoveEdgesOp(edges, target);
    RemoveVerticesOp(SelectedTwoEdgeVertices(mesh), target);
    return Value::Ok();
}

// TarvDeleteFace node face deleteIsolated useModifier modifier modifierDeletesIsolated
Value TarvDeleteFace(const Args& args) {
    const bool deleteIsolated = args.Bool(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const int ff = OneBasedIndexArg(args, 1, target.mesh->numf, "face number");
    BitArray face(target.mesh->numf);
    face.Set(ff);
    if (!target.useModifier) {
        HandOverSelection(target, MNM_SL_FACE, face);
        target.poly->EpfnDelete(MNM_SL_FACE, MN_SEL, deleteIsolated);
        return Value::Ok();
    }
    // The modifier deletes isolated vertices by its own setting, which the caller knows: it is
    // switched for this delete only when it differs from what is asked.
    const bool modifierDeletesIsolated = args.Bool(5);
    constexpr const char* kOff = "(modpanel.getcurrentobject()).deleteIsolatedverts = off";
    constexpr const char* kOn = "(modpanel.getcurrentobject()).deleteIsolatedverts = on";
    target.mod->EpModSetSelection(MNM_SL_FACE, face, nullptr);
    const bool switched = deleteIsolated != modifierDeletesIsolated;
    if (switched) RunQuietly(deleteIsolated ? kOn : kOff);
    target.mod->EpModButtonOp(EPM_OP_DELETE_FACES, nullptr);
    if (switched) RunQuietly(modifierDeletesIsolated ? kOn : kOff);
    return Value::Ok();
}

// TarvCollapseEdges node edges wholeRing useModifier modifier
Value TarvCollapseEdges(const Args& args) {
    const bool wholeRing = args.Bool(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const MNMesh& mesh = *target.mesh;
    BitArray edges = SetArg(args, 1, mesh.nume);
    if (wholeRing) mesh.SelectEdgeRing(edges);
    HandOverSelection(target, MNM_SL_EDGE, edges);
    if (target.useModifier)
        target.mod->EpModButtonOp(EPM_OP_COLLAPSE_EDGES, nullptr);
    else
        RunQuietly("$.EditablePoly.collapse #Edge");
    return Value::Ok();
}

Primitive tarvCreateVertPrimitive("TarvCreateVert", TarvCreateVert);
Primitive tarvDivideEdgePrimitive("TarvDivideEdge", TarvDivideEdge);
Primitive tarvGetSingleVertPrimitive("TarvGetSingleVert", TarvGetSingleVert);
Primitive tarvSetSingleVertPrimitive("TarvSetSingleVert", TarvSetSingleVert);
Primitive tarvGetEdgeVertsPrimitive("TarvGetEdgeVerts", TarvGetEdgeVerts);
Primitive tarvAddModPrimitive("TarvAddMod", TarvAddMod);
Primitive tarvConnectVertsPrimitive("TarvConnectVerts", TarvConnectVerts);
Primitive tarvConnectEdgesPrimitive("TarvConnectEdges", TarvConnectEdges);
Primitive tarvRemoveVertsPrimitive("TarvRemoveVerts", TarvRemoveVerts);
Primitive tarvRemoveEdgesPrimitive("TarvRemoveEdges", TarvRemoveEdges);
Primitive tarvRemoveLoopEdgesPrimitive("TarvRemoveLoopEdges", TarvRemoveLoopEdges);
Primitive tarvDeleteFacePrimitive("TarvDeleteFace", TarvDeleteFace);
Primitive tarvGetVEPrimitive("TarvGetVE", TarvGetVE);
Primitive tarvGetVFPrimitive("TarvGetVF", TarvGetVF);
Primitive tarvGetElementPrimitive("TarvGetElement", TarvGetElement);
Primitive tarvGetKxoSelectedgesPrimitive("TarvGetKxo_selectedges", TarvGetKxo_selectedges);
Primitive tarvCollapseEdgesPrimitive("TarvCollapseEdges", TarvCollapseEdges);

}  // namespace
}  // namespace tarvex
