// Methods of the Edit Poly modifier (and the same queries on the Editable Poly interface):
// GetSelection, SetSelection, GetNumVertices, GetNumEdges, GetNumFaces, GetVertex,
// GetEdgeVertex, GetFaceDegree, GetFaceVertex. Element numbers are one-based; GetVertex
// gives world space (the node's object transform applied) like polyop.getVert.
#include <fmt/format.h>

#include "host/script/host_records.h"
#include "host/script/host_values.h"
#include "platform/mesh_levels.h"
#include "platform/script_engine.h"

namespace tarvex::host {
namespace {

// Gives the modifier's output mesh when the target has a modifier, else the poly's own mesh, so
// the poly must be set whenever the modifier is not. The result is a reference, not a copy.
MNMesh& TargetMesh(const PolyTarget& t) {
    if (t.mod) return *t.mod->EpModGetOutputMesh(nullptr);
    return t.poly->mesh();
}

// #Vertex, #Edge, #Border (edges), #Face, #Polygon, #Element (faces) as 1, 2, 3.
int LevelArg(const Args& a, int pos) {
    // `pos` is zero-based, while the error message counts arguments from one. An unknown name and
    // a value that is no name fall through to the same error.
    const Value& v = a[pos];
    if (v.IsName()) {
        std::string_view n = v.AsName();
        if (Is(n, "vertex")) return 1;
        if (Is(n, "edge") || Is(n, "border")) return 2;
        if (Is(n, "face") || Is(n, "polygon") || Is(n, "element")) return 3;
    }
    ThrowWrongKindError(a.FunctionName(), pos + 1, "#Vertex, #Edge or #Face", v.ToString());
}

Value GetSelection(const PolyTarget& t, const Args& a) {
    const int level = LevelArg(a, 0);
    const MNMesh& m = TargetMesh(t);
    return Value::BitArray(SelectedElements(m, level));
}

// SetSelection level bits: the bit set, cut or padded to the level's element count.
Value SetSelection(const PolyTarget& t, const Args& a) {
    const int level = LevelArg(a, 0);
    BitArray set = a.BitArrayAt(1);
    MNMesh& m = TargetMesh(t);
    // The 1 keeps the existing bits while resizing. On a mesh with 8 vertices, `#{1..20}` is cut
    // to its first 8 bits.
    set.SetSize(LevelCount(m, level), 1);
    // A modifier takes the selection through its own interface; for a plain poly the select flag
    // is set on the mesh elements.
    if (t.mod) {
        t.mod->EpModSetSelection(level, set, nullptr);
    } else {
        SetMeshFlags(t.poly, level, MN_SEL, set);
    }
    NeedsRedrawSet();
    return Value::True();
}

Value GetNumVertices(const PolyTarget& t, const Args&) {
    return Value::Integer(TargetMesh(t).numv);
}
Value GetNumEdges(const PolyTarget& t, const Args&) {
    return Value::Integer(TargetMesh(t).nume);
}
Value GetNumFaces(const PolyTarget& t, const Args&) {
    return Value::Integer(TargetMesh(t).numf);
}

Value GetVertex(const PolyTarget& t, const Args& a) {
    const MNMesh& m = TargetMesh(t);
    // IndexArg turns the script's one-based number into a zero-based index below the count given.
    const int v = IndexArg(a, 0, m.numv, "vertex");
    return Value::Point3(m.P(v) * TargetObjectTM(t));
}

Value GetEdgeVertex(const PolyTarget& t, const Args& a) {
    const MNMesh& m = TargetMesh(t);
    const MNEdge& e = *m.E(IndexArg(a, 0, m.nume, "edge"));
    const int end = IndexArg(a, 1, 2, "edge end");
    // The edge stores zero-based vertex numbers, so a stored 4 is returned as 5. End 1 gives v1
    // and end 2 gives v2.
    return Value::Integer((end == 0 ? e.v1 : e.v2) + 1);
}

Value GetFaceDegree(const PolyTarget& t, const Args& a) {
    const MNMesh& m = TargetMesh(t);
    return Value::Integer(m.F(IndexArg(a, 0, m.numf, "face"))->deg);
}

Value GetFaceVertex(const PolyTarget& t, const Args& a) {
    const MNMesh& m = TargetMesh(t);
    const MNFace& f = *m.F(IndexArg(a, 0, m.numf, "face"));
    // The limit is this face's own degree: a quad accepts corners 1 to 4, a triangle only 1 to 3.
    const int corner = IndexArg(a, 1, f.deg, "face corner");
    return Value::Integer(f.vtx[corner] + 1);
}

// One function can serve both tables because TargetMesh picks the mesh on each call. The first
// registration gets a copy and only the last may move the method, which is empty or unspecified
// afterwards.
void RegisterBoth(const char* name, SurfaceMethod method) {
    RegisterModMethod(name, method);
    RegisterPolyMethod(name, std::move(method));
}

}  // namespace

void InstallEditPolyMethods() {
    RegisterBoth("GetSelection", GetSelection);
    RegisterBoth("SetSelection", SetSelection);
    RegisterBoth("GetNumVertices", GetNumVertices);
    RegisterBoth("GetNumEdges", GetNumEdges);
    RegisterBoth("GetNumFaces", GetNumFaces);
    RegisterBoth("GetVertex", GetVertex);
    RegisterBoth("GetEdgeVertex", GetEdgeVertex);
    RegisterBoth("GetFaceDegree", GetFaceDegree);
    RegisterBoth("GetFaceVertex", GetFaceVertex);
    // Counts as properties of the Editable Poly (`$.numVerts`).
    RegisterPolyProperty("numVerts",
                         [](const PolyTarget& t) { return Value::Integer(t.poly->mesh().numv); });
    // Reads the poly directly without looking at the modifier, so it fits only targets that have a
    // poly.
    RegisterPolyProperty("numEdges",
                         [](const PolyTarget& t) { return Value::Integer(t.poly->mesh().nume); });
    RegisterPolyProperty("numFaces",
                         [](const PolyTarget& t) { return Value::Integer(t.poly->mesh().numf); });
}

}  // namespace tarvex::host
