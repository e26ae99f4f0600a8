// The modelling kernel's script surface: the Editable Poly object's topology methods and
// connect settings, the Edit Poly modifier's operations and settings, and the topology
// functions of `polyop`.
//
// Editable Poly (`$.EditablePoly.X ()`, or `$.X` for the properties), each working on the
// object's current selection:
//   ConnectVertices ()        connect the selected vertices (true when edges were made)
//   ConnectEdges ()           connect the selected edges with the object's connectEdge*
//                             settings (true when vertices were made)
//   collapse <level>          #Edge: the selected edges; #Vertex: the edges joining two
//                             selected vertices; #Face: the edges of the selected faces
//   tessellate <level>        #Face (#Polygon, #Element): the selected faces, by edge
//                             (tesselateBy 0) or by face (tesselateBy 1)
//   remove selLevel:<level>   #Vertex or #Edge (#Border); without it, the object's level
//   delete <level> deleteIsoVerts:<bool>   delete the selected vertices, edges or faces
//                             (deleteIsoVerts defaults to the deleteIsolatedVerts setting)
//   deleteIsoVerts ()         delete every vertex that no face uses
//   properties connectEdgeSegments, connectEdgePinch, connectEdgeSlide, tesselateBy,
//   deleteIsolatedVerts
// Edit Poly modifier (`(modpanel.getcurrentobject()).X`):
//   SetOperation <op>, Commit [time], ButtonOp <op> with op one of #Tessellate,
//   #ConnectEdges, #ConnectVertices, #RemoveVertex, #RemoveEdge, #CollapseEdge, #DeleteFace,
//   #RemoveIsoVerts; properties connectEdgeSegments, connectEdgePinch, connectEdgeSlide,
//   deleteIsolatedVerts, tessellateByFace.
// polyop: divideEdge <poly> <edge> <fraction> select:<bool>, createVert <poly> <point>
//   (world space), createPolygon <poly> <vertex array>, deleteFaces <poly> <faces>
//   delIsoVerts:<bool>, collapseEdges <poly> <edges>. Element numbers are one-based.
// Every change is recorded for undo while the undo system is holding (the kernel's sessions,
// at the cost of what they touched).
#include <fmt/format.h>

#include <string>

#include "host/poly/poly_ops.h"
#include "host/scene/scene.h"
#include "host/script/host_surface.h"
#include "host/script/host_values.h"
#include "platform/mesh_levels.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex::host {
namespace {

// ---- values -------------------------------------------------------------------------------

int IntOf(const Value& v, std::string_view what) {
    if (v.IsInteger() || v.IsFloat()) return v.AsInteger();
    if (v.IsBool()) return v.AsBool() ? 1 : 0;
    ThrowConversionError(fmt::format("{} ({})", v.ToString(), what), "Integer");
}

// The properties' setters take a number as well (the library's own texts set
// `tessellateByFace = 1`); keywords take only true or false (BoolKeywordArg).
bool BoolOf(const Value& v, std::string_view what) {
    if (v.IsBool()) return v.AsBool();
    if (v.IsInteger() || v.IsFloat()) return v.AsInteger() != 0;
    ThrowConversionError(fmt::format("{} ({})", v.ToString(), what), "BooleanClass");
}

// #Vertex 1, #Edge / #Border 2, #Face / #Polygon / #Element 3, #Object 0; -1 otherwise.
int MeshLevelOfName(std::string_view name) {
    if (Is(name, "vertex")) return MNM_SL_VERTEX;
    if (Is(name, "edge") || Is(name, "border")) return MNM_SL_EDGE;
    if (Is(name, "face") || Is(name, "polygon") || Is(name, "element")) return MNM_SL_FACE;
    if (Is(name, "object")) return MNM_SL_OBJECT;
    return -1;
}

int LevelArg(const Args& a, const Value& v, int position) {
    const int level = v.IsName() ? MeshLevelOfName(v.AsName()) : -1;
    if (level < 0)
        ThrowWrongKindError(a.FunctionName(), position, "#Vertex, #Edge or #Face", v.ToString());
    return level;
}

// Runs a topology change on an Editable Poly with its undo record and change signal.
template <class Op>
void ChangePoly(PolyObject* poly, Op&& op) {
    poly->RunTopologyChange(op);
    poly->NotifyGeometryChanged();
    NeedsRedrawSet();
}

// ---- Editable Poly methods ----------------------------------------------------------------

Value PolyConnectVertices(const PolyTarget& t, const Args&) {
    const int before = t.poly->mesh().nume;
    ChangePoly(t.poly,
               [](MNMesh& m) { poly::ConnectVertices(m, SelectedElements(m, MNM_SL_VERTEX)); });
    return Value::Bool(t.poly->mesh().nume != before);
}

Value PolyConnectEdges(const PolyTarget& t, const Args&) {
    const int before = t.poly->mesh().numv;
    const poly::ConnectSettings s{t.poly->connectEdgeSegments, t.poly->connectEdgePinch,
                                  t.poly->connectEdgeSlide};
    ChangePoly(t.poly,
               [&](MNMesh& m) { poly::ConnectEdges(m, SelectedElements(m, MNM_SL_EDGE), s); });
    return Value::Bool(t.poly->mesh().numv != before);
}

// The edges a collapse at `level` works on.
BitArray EdgesToCollapse(const MNMesh& m, int level) {
    if (level == MNM_SL_EDGE) return SelectedElements(m, MNM_SL_EDGE);
    BitArray edges(m.nume);
    const BitArray sel = SelectedElements(m, level);
    if (level == MNM_SL_VERTEX) {
        for (int e = 0; e < m.nume; ++e)
            if (sel[m.e[size_t(e)].v1] && sel[m.e[size_t(e)].v2]) edges.Set(e);
    } else if (level == MNM_SL_FACE) {
        sel.ForEachSet([&](int f) {
            for (int e : m.f[size_t(f)].edg) edges.Set(e);
        });
    }
    return edges;
}

Value PolyCollapse(const PolyTarget& t, const Args& a) {
    const int level = LevelArg(a, a[0], 1);
    if (level == MNM_SL_OBJECT) return Value::False();
    const int before = t.poly->mesh().numv;
    ChangePoly(t.poly, [&](MNMesh& m) { poly::CollapseEdges(m, EdgesToCollapse(m, level)); });
    return Value::Bool(t.poly->mesh().numv != before);
}

Value PolyTessellate(const PolyTarget& t, const Args& a) {
    if (LevelArg(a, a[0], 1) != MNM_SL_FACE) return Value::False();
    const auto mode =
        t.poly->tessellateBy == 1 ? poly::TessellateMode::ByFace : poly::TessellateMode::ByEdge;
    ChangePoly(t.poly,
               [&](MNMesh& m) { poly::Tessellate(m, SelectedElements(m, MNM_SL_FACE), mode); });
    return Value::True();
}

Value PolyRemove(const PolyTarget& t, const Args& a) {
    int level = t.poly->mesh().selLevel;
    if (const Value* given = a.Keyword("selLevel")) level = LevelArg(a, *given, 1);
    if (level != MNM_SL_VERTEX && level != MNM_SL_EDGE) return Value::False();
    ChangePoly(t.poly, [&](MNMesh& m) {
        if (level == MNM_SL_VERTEX)
            poly::RemoveVertices(m, SelectedElements(m, MNM_SL_VERTEX));
        else
            poly::RemoveEdges(m, SelectedElements(m, MNM_SL_EDGE));
    });
    return Value::True();
}

Value PolyDelete(const PolyTarget& t, const Args& a) {
    const int level = LevelArg(a, a[0], 1);
    bool isolated = t.poly->deleteIsolatedVerts;
    isolated = BoolKeywordArg(a, "deleteIsoVerts", isolated);
    if (level == MNM_SL_OBJECT) return Value::False();
    return Value::Bool(t.poly->EpfnDelete(level, MN_SEL, isolated));
}

Value PolyDeleteIsoVerts(const PolyTarget& t, const Args&) {
    ChangePoly(t.poly, [](MNMesh& m) { poly::RemoveIsolatedVertices(m); });
    return Value::True();
}

// ---- Edit Poly modifier methods -----------------------------------------------------------

int ModifierOperation(const Args& a, int pos) {
    const Value& v = a[pos];
    if (v.IsName()) {
        const std::string_view n = v.AsName();
        if (Is(n, "tessellate")) return EPM_OP_TESSELLATE;
        if (Is(n, "connectEdges")) return EPM_OP_CONNECT_EDGES;
        if (Is(n, "connectVertices")) return EPM_OP_CONNECT_VERTICES;
        if (Is(n, "removeVertex")) return EPM_OP_REMOVE_VERTICES;
        if (Is(n, "removeEdge")) return EPM_OP_REMOVE_EDGES;
        if (Is(n, "collapseEdge")) return EPM_OP_COLLAPSE_EDGES;
        if (Is(n, "deleteFace")) return EPM_OP_DELETE_FACES;
        if (Is(n, "removeIsoVerts")) return EPM_OP_REMOVE_ISO_VERTS;
        if (Is(n, "none")) return 0;
    }
    ThrowWrongKindError(a.FunctionName(), pos + 1, "an Edit Poly operation (#Tessellate, ...)",
                        v.ToString());
}

Value ModSetOperation(const PolyTarget& t, const Args& a) {
    t.mod->EpModSetOperation(ModifierOperation(a, 0));
    return Value::Ok();
}

Value ModCommit(const PolyTarget& t, const Args&) {
    t.mod->EpModCommit(0);
    NeedsRedrawSet();
    return Value::Ok();
}

Value ModButtonOp(const PolyTarget& t, const Args& a) {
    t.mod->EpModButtonOp(ModifierOperation(a, 0), nullptr);
    NeedsRedrawSet();
    return Value::True();
}

// ---- polyop -------------------------------------------------------------------------------

Value PolyopDivideEdge(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    const int edge = IndexArg(a, 1, t.poly->mesh().nume, "edge");
    const float fraction = a.Float(2);
    const bool select = BoolKeywordArg(a, "select", false);
    const int v = t.poly->EpfnDivideEdge(edge, fraction, select);
    NeedsRedrawSet();
    return v < 0 ? Value::Undefined() : Value::Integer(v + 1);
}

Value PolyopCreateVert(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    const int v = t.poly->EpfnCreateVertex(a.Point3At(1), false);
    NeedsRedrawSet();
    return Value::Integer(v + 1);
}

Value PolyopCreatePolygon(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    const Value& list = a[1];
    if (!list.IsArray())
        ThrowWrongKindError(a.FunctionName(), 2, "array of vertex indices", list.KindName());
    std::vector<int> corners;
    for (const Value& item : list.AsArray()) {
        if (!item.IsNumber())
            ThrowWrongKindError(a.FunctionName(), 2, "array of vertex indices", item.KindName());
        const int v = item.AsInteger();
        if (v < 1 || v > t.poly->mesh().numv)
            ThrowIndexError(fmt::format("{}: vertex index {} out of range (1 to {})",
                                        a.FunctionName(), v, t.poly->mesh().numv));
        corners.push_back(v - 1);
    }
    const int f = t.poly->EpfnCreateFace(corners.data(), int(corners.size()), false);
    NeedsRedrawSet();
    return f < 0 ? Value::Undefined() : Value::Integer(f + 1);
}

Value PolyopDeleteFaces(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    const BitArray faces = ElementSetArg(a, 1, t.poly->mesh().numf, "face");
    const bool isolated = BoolKeywordArg(a, "delIsoVerts", true);
    ChangePoly(t.poly, [&](MNMesh& m) { poly::DeleteFaces(m, faces, isolated); });
    return Value::Ok();
}

Value PolyopCollapseEdges(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    const BitArray edges = ElementSetArg(a, 1, t.poly->mesh().nume, "edge");
    ChangePoly(t.poly, [&](MNMesh& m) { poly::CollapseEdges(m, edges); });
    return Value::Ok();
}

// ---- registration -------------------------------------------------------------------------

template <class Field>
void PolyIntProperty(const char* name, Field field) {
    RegisterPolyProperty(
        name, [field](const PolyTarget& t) { return Value::Integer(int(t.poly->*field)); },
        [field, name](const PolyTarget& t, const Value& v) { t.poly->*field = IntOf(v, name); });
}

template <class Field>
void ModIntProperty(const char* name, Field field) {
    RegisterModProperty(
        name, [field](const PolyTarget& t) { return Value::Integer(int(t.mod->*field)); },
        [field, name](const PolyTarget& t, const Value& v) { t.mod->*field = IntOf(v, name); });
}

}  // namespace

void RegisterModellingSurface() {
    RegisterPolyMethod("ConnectVertices", PolyConnectVertices);
    RegisterPolyMethod("ConnectEdges", PolyConnectEdges);
    RegisterPolyMethod("collapse", PolyCollapse);
    RegisterPolyMethod("tessellate", PolyTessellate);
    RegisterPolyMethod("remove", PolyRemove);
    RegisterPolyMethod("delete", PolyDelete);
    RegisterPolyMethod("deleteIsoVerts", PolyDeleteIsoVerts);
    PolyIntProperty("connectEdgeSegments", &PolyObject::connectEdgeSegments);
    PolyIntProperty("connectEdgePinch", &PolyObject::connectEdgePinch);
    PolyIntProperty("connectEdgeSlide", &PolyObject::connectEdgeSlide);
    PolyIntProperty("tesselateBy", &PolyObject::tessellateBy);
    RegisterPolyProperty(
        "deleteIsolatedVerts",
        [](const PolyTarget& t) { return Value::Bool(t.poly->deleteIsolatedVerts); },
        [](const PolyTarget& t, const Value& v) {
            t.poly->deleteIsolatedVerts = BoolOf(v, "deleteIsolatedVerts");
        });

    RegisterModMethod("SetOperation", ModSetOperation);
    RegisterModMethod("Commit", ModCommit);
    RegisterModMethod("ButtonOp", ModButtonOp);
    ModIntProperty("connectEdgeSegments", &EditPolyModifier::connectEdgeSegments);
    ModIntProperty("connectEdgePinch", &EditPolyModifier::connectEdgePinch);
    ModIntProperty("connectEdgeSlide", &EditPolyModifier::connectEdgeSlide);
    RegisterModProperty(
        "deleteIsolatedVerts",
        [](const PolyTarget& t) { return Value::Bool(t.mod->deleteIsolatedVerts); },
        [](const PolyTarget& t, const Value& v) {
            t.mod->deleteIsolatedVerts = BoolOf(v, "deleteIsolatedVerts");
        });
    RegisterModProperty(
        "tessellateByFace",
        [](const PolyTarget& t) { return Value::Bool(t.mod->tessellateByFace); },
        [](const PolyTarget& t, const Value& v) {
            t.mod->tessellateByFace = BoolOf(v, "tessellateByFace");
        });

    RegisterFunctions({
        {"polyop.divideEdge", PolyopDivideEdge},
        {"polyop.createVert", PolyopCreateVert},
        {"polyop.createPolygon", PolyopCreatePolygon},
        {"polyop.deleteFaces", PolyopDeleteFaces},
        {"polyop.collapseEdges", PolyopCollapseEdges},
    });
}

}  // namespace tarvex::host
