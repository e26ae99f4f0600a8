// The `polyop` functions: queries and per-element edits of an Editable Poly's mesh. Element
// numbers are one-based, as scripts count; bit arrays pass unchanged (bit k is element k).
// Positions are in world space (the node's object transform applied). Edits inside a hold
// record undo for exactly what they change.
#include <fmt/format.h>

#include "host/script/host_records.h"
#include "host/script/host_values.h"
#include "platform/mesh_levels.h"
#include "platform/script_engine.h"

namespace tarvex::host {
namespace {

// Hands out the poly object's own mesh, not a copy, so a write through the reference changes the
// scene at once. The setters below therefore keep one order: check the arguments, hold a record,
// write, then call LocalDataChanged.
MNMesh& MeshOf(const PolyTarget& t) {
    return t.poly->mesh();
}

// Takes numbers that are already one-based: the caller adds the 1, whereas OneBasedList adds it
// itself.
Value Integers(std::initializer_list<int> oneBased) {
    std::vector<Value> items;
    for (int i : oneBased) items.push_back(Value::Integer(i));
    return Value::Array(std::move(items));
}

// Shifts stored zero-based numbers to script numbers, keeping their order: 0, 4, 7 with a count of
// 3 become 1, 5, 8. The count is passed separately because the face lists given here take their
// length from the face's deg.
template <class List>
Value OneBasedList(const List& zeroBased, int count) {
    std::vector<Value> items;
    items.reserve(size_t(count));
    for (int k = 0; k < count; ++k) items.push_back(Value::Integer(zeroBased[k] + 1));
    return Value::Array(std::move(items));
}

// Turns the one-based script number into a zero-based index below numv. The range covers deleted
// vertices too, since they keep their slot in the array and are only marked MN_DEAD.
int VertArg(const Args& a, int pos, const MNMesh& m) {
    return IndexArg(a, pos, m.numv, "vertex");
}
int EdgeArg(const Args& a, int pos, const MNMesh& m) {
    return IndexArg(a, pos, m.nume, "edge");
}
int FaceArg(const Args& a, int pos, const MNMesh& m) {
    return IndexArg(a, pos, m.numf, "face");
}

// A map channel argument: the channel must be in use.
const MNMap& MapArg(const Args& a, int pos, const MNMesh& m) {
    // The channel number is used as given, without the shift by one that element numbers get.
    const int ch = a.Int(pos);
    const MNMap* map = m.M(ch);
    if (!map)
        ThrowIndexError(fmt::format("{}: map channel {} is not in use", a.FunctionName(), ch));
    // The reference points into the mesh, so it holds only as long as the mesh keeps this channel.
    return *map;
}

// ---- Counts and positions ---------------------------------------------------------------

Value GetNumVerts(const Args& a) {
    // This is the size of the vertex array, deleted slots included, so it is the highest number a
    // script may pass and can exceed the number of live vertices.
    return Value::Integer(MeshOf(PolyArg(a, 0)).numv);
}
Value GetNumEdges(const Args& a) {
    return Value::Integer(MeshOf(PolyArg(a, 0)).nume);
}
Value GetNumFaces(const Args& a) {
    return Value::Integer(MeshOf(PolyArg(a, 0)).numf);
}

Value GetVert(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    const MNMesh& m = MeshOf(t);
    int v = VertArg(a, 1, m);
    // Stored positions are in object space; multiplying by the object transform on the right takes
    // them to world space. SetVert applies the opposite conversion.
    return Value::Point3(m.P(v) * TargetObjectTM(t));
}

// setVert obj verts pos: one world position for every vertex of the set, or an array of
// positions, one per vertex of the set in ascending order.
Value SetVert(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    MNMesh& m = MeshOf(t);
    // The indices come back zero-based and ascending, and positions[k] below belongs to verts[k].
    std::vector<int> verts = ElementIndicesArg(a, 1, m.numv, "vertex");
    const Value& where = a[2];
    std::vector<Point3> positions;
    if (where.IsArray()) {
        const auto& items = where.AsArray();
        if (items.size() != verts.size())
            ThrowRuntimeError(fmt::format("{}: {} positions given for {} vertices",
                                          a.FunctionName(), items.size(), verts.size()));
        // Every position is converted before the record is held and the first vertex moves, so an
        // error here leaves the mesh as it was.
        for (const Value& p : items) positions.push_back(p.AsPoint3());
    } else {
        // Repeating the single position once per vertex lets one write loop serve both forms of
        // the argument.
        positions.assign(verts.size(), a.Point3At(2));
    }
    // Computed once for the whole set, as all its vertices share the node's transform.
    const Matrix3 toObject = TargetWorldToObject(t);
    // Has to come before the write loop: the record reads the old positions through its getter,
    // and after the loop it would find only the new ones.
    HoldRecord<MeshElementRecord<Point3>>(
        t.poly, verts, PART_GEOM, [](const MNMesh& mm) { return mm.numv; },
        [](const MNMesh& mm, int i) { return mm.P(i); },
        [](MNMesh& mm, int i, const Point3& p) { mm.P(i) = p; });
    // For a node that is only moved by (10, 0, 0), the world position (12, 0, 0) is stored as (2,
    // 0, 0), and getVert gives (12, 0, 0) again.
    for (size_t k = 0; k < verts.size(); ++k) m.P(verts[k]) = positions[k] * toObject;
    t.poly->LocalDataChanged(PART_GEOM);
    NeedsRedrawSet();
    return Value::Ok();
}

// ---- Topology queries -------------------------------------------------------------------

Value GetEdgeVerts(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    const MNEdge& e = *m.E(EdgeArg(a, 1, m));
    return Integers({e.v1 + 1, e.v2 + 1});
}

Value GetEdgeFaces(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    const MNEdge& e = *m.E(EdgeArg(a, 1, m));
    // A negative f2 marks an open edge, which has f1 as its only face. With f1 = 3 and f2 = -1 the
    // script gets an array holding just 4; with f2 = 6 it gets 4 and 7.
    return e.f2 < 0 ? Integers({e.f1 + 1}) : Integers({e.f1 + 1, e.f2 + 1});
}

Value GetFaceVerts(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    const MNFace& f = *m.F(FaceArg(a, 1, m));
    // The corners keep the order stored in the face, which is what gives the face its direction.
    return OneBasedList(f.vtx, f.deg);
}

Value GetFaceEdges(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    const MNFace& f = *m.F(FaceArg(a, 1, m));
    return OneBasedList(f.edg, f.deg);
}

Value GetFaceDeg(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    return Value::Integer(m.F(FaceArg(a, 1, m))->deg);
}

// ---- Flags: selection and hiding --------------------------------------------------------

const char* LevelWord(int level) {
    // Levels are 1 for vertices, 2 for edges and anything else for faces; the word ends up in the
    // argument errors of SetFlags.
    return level == 1 ? "vertex" : level == 2 ? "edge" : "face";
}

// polyop.get<Level><Flag> / set<Level><Flag>: the elements of one level that carry one flag
// (selected or hidden), read as a bit array or set exactly on the given elements.
template <int level, DWORD flag>
Value GetFlags(const Args& a) {
    return Value::BitArray(ElementsWithFlags(MeshOf(PolyArg(a, 0)), level, flag));
}

// Level and flag are template arguments, so each instantiation is an ordinary function that the
// table in InstallPolyopFunctions can register under its own name.
template <int level, DWORD flag>
Value SetFlags(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    MNMesh& m = MeshOf(t);
    // The level chooses both the permitted range and the word for errors: SetFlags<2, MN_SEL>
    // accepts edges up to nume and calls them "edge".
    SetMeshFlags(t.poly, level, flag, ElementSetArg(a, 1, LevelCount(m, level), LevelWord(level)));
    NeedsRedrawSet();
    return Value::Ok();
}

// ---- Map channels -----------------------------------------------------------------------

Value GetNumMapVerts(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    return Value::Integer(MapArg(a, 1, m).numv);
}

Value GetMapVert(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    const MNMap& map = MapArg(a, 1, m);
    // Map vertices are texture coordinates, so no node transform is applied, unlike in GetVert.
    return Value::Point3(map.V(IndexArg(a, 2, map.numv, "map vertex")));
}

Value SetMapVert(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    MNMesh& m = MeshOf(t);
    const int ch = a.Int(1);
    // Besides giving the range for the index, this call makes sure the channel exists, which the
    // unchecked m.M(ch) in the write below relies on.
    const MNMap& map = MapArg(a, 1, m);
    const int mv = IndexArg(a, 2, map.numv, "map vertex");
    const Point3 uvw = a.Point3At(3);
    // The lambdas capture the channel number and look the map up on each call, instead of holding
    // a reference that could go stale. The count is 0 when the channel is absent, so no index is
    // in range then.
    HoldRecord<MeshElementRecord<Point3>>(
        t.poly, std::vector<int>{mv}, PART_DISPLAY,
        [ch](const MNMesh& mm) { return mm.M(ch) ? mm.M(ch)->numv : 0; },
        [ch](const MNMesh& mm, int i) { return mm.M(ch)->V(i); },
        [ch](MNMesh& mm, int i, const Point3& p) { mm.M(ch)->V(i) = p; });
    m.M(ch)->V(mv) = uvw;
    t.poly->LocalDataChanged(PART_DISPLAY);
    return Value::Ok();
}

Value GetMapFace(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    const MNMap& map = MapArg(a, 1, m);
    const MNMapFace* mf = map.F(IndexArg(a, 2, map.numf, "map face"));
    // These numbers refer to the channel's map vertices, as getMapVert takes them, not to the
    // mesh's vertices.
    return OneBasedList(mf->tv, mf->deg);
}

// ---- Smoothing groups -------------------------------------------------------------------

Value GetFaceSmoothGroup(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    // The groups are a 32-bit mask, so a face with the highest bit set gives a negative integer.
    // The cast in SetFaceSmoothGroup turns it back into the same bits.
    return Value::Integer(static_cast<int>(m.F(FaceArg(a, 1, m))->smGroup));
}

// setFaceSmoothGroup obj faces groups add:false - replaces (or with add:true adds to) the
// smoothing groups of every face of the set.
Value SetFaceSmoothGroup(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    MNMesh& m = MeshOf(t);
    std::vector<int> faces = ElementIndicesArg(a, 1, m.numf, "face");
    // The cast keeps the bit pattern, so -1 means all 32 groups.
    const DWORD groups = static_cast<DWORD>(a.Int(2));
    const bool adding = BoolKeywordArg(a, "add", false);
    HoldRecord<MeshElementRecord<DWORD>>(
        t.poly, faces, PART_DISPLAY, [](const MNMesh& mm) { return mm.numf; },
        [](const MNMesh& mm, int i) { return mm.F(i)->smGroup; },
        [](MNMesh& mm, int i, const DWORD& g) { mm.F(i)->smGroup = g; });
    // On a face with mask 1, groups 4 gives 5 when adding and 4 when replacing.
    for (int f : faces) m.F(f)->smGroup = adding ? (m.F(f)->smGroup | groups) : groups;
    t.poly->LocalDataChanged(PART_DISPLAY);
    return Value::Ok();
}

// getFaceMatID obj face - the face's material id (material + 1; the node's material names
// name them, see NodeFields). setFaceMatID obj faces id - sets it on every face of the set.
Value GetFaceMatID(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    return Value::Integer(int(m.F(FaceArg(a, 1, m))->material) + 1);
}

Value SetFaceMatID(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    MNMesh& m = MeshOf(t);
    std::vector<int> faces = ElementIndicesArg(a, 1, m.numf, "face");
    const int id = a.Int(2);
    // The id is stored less one in an unsigned short, which holds 0 to 65535. Without this check
    // 65537 would wrap round to 0 and read back as id 1.
    if (id < 1 || id > 65536)
        ThrowIndexError(fmt::format("{}: material id {} is not 1 to 65536", a.FunctionName(), id));
    HoldRecord<MeshElementRecord<unsigned short>>(
        t.poly, faces, PART_DISPLAY, [](const MNMesh& mm) { return mm.numf; },
        [](const MNMesh& mm, int i) { return mm.F(i)->material; },
        [](MNMesh& mm, int i, const unsigned short& g) { mm.F(i)->material = g; });
    for (int f : faces) m.F(f)->material = static_cast<unsigned short>(id - 1);
    t.poly->LocalDataChanged(PART_DISPLAY);
    return Value::Ok();
}

// ---- Adjacency --------------------------------------------------------------------------

Value GetOpenEdges(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    BitArray open(m.nume);
    // Deleted edges stay in the array, so they have to be passed over explicitly.
    for (int e = 0; e < m.nume; ++e)
        if (!m.e[size_t(e)].GetFlag(MN_DEAD) && m.e[size_t(e)].f2 < 0) open.Set(e);
    return Value::BitArray(std::move(open));
}

// The edges or faces around the given vertices, from each vertex's own list (vedg or vfac),
// so the cost is that of the vertices given and what they touch, not of the mesh.
template <class ListOf>
Value ElementsAroundVertices(const Args& a, int (*count)(const MNMesh&), ListOf&& listOf) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    BitArray around(count(m));
    for (int v : ElementIndicesArg(a, 1, m.numv, "vertex")) {
        if (m.v[size_t(v)].GetFlag(MN_DEAD)) continue;
        // Elements shared by several of the given vertices are met more than once, but setting a
        // bit again changes nothing.
        for (int element : listOf(m, v)) around.Set(element);
    }
    return Value::BitArray(std::move(around));
}

Value GetEdgesUsingVert(const Args& a) {
    // The list lambda spells out its reference return type; without it each call would copy the
    // vertex's list.
    return ElementsAroundVertices(
        a, [](const MNMesh& m) { return m.nume; },
        [](const MNMesh& m, int v) -> const IntList& { return m.vedg[size_t(v)]; });
}

Value GetFacesUsingVert(const Args& a) {
    return ElementsAroundVertices(
        a, [](const MNMesh& m) { return m.numf; },
        [](const MNMesh& m, int v) -> const IntList& { return m.vfac[size_t(v)]; });
}

Value GetVertsUsingFace(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    BitArray verts(m.numv);
    for (int f : ElementIndicesArg(a, 1, m.numf, "face")) {
        const MNFace& fc = m.f[size_t(f)];
        if (fc.GetFlag(MN_DEAD)) continue;
        for (int k = 0; k < fc.deg; ++k) verts.Set(fc.vtx[k]);
    }
    return Value::BitArray(std::move(verts));
}

Value GetElementsUsingFace(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    BitArray elements(m.numf);
    // Faces already reached from an earlier one are skipped, so each connected element is walked
    // once however many of its faces are given.
    for (int f : ElementIndicesArg(a, 1, m.numf, "face"))
        if (!elements[f] && !m.f[size_t(f)].GetFlag(MN_DEAD)) m.ElementFromFace(f, elements);
    // Keeps the result at one bit per face, with the bits gathered so far preserved.
    elements.SetSize(m.numf, 1);
    return Value::BitArray(std::move(elements));
}

}  // namespace

// The names become available to scripts only once this has run. Selection and hiding have no
// functions of their own; their entries are instances of GetFlags and SetFlags.
void InstallPolyopFunctions() {
    RegisterFunctions({
        {"polyop.getNumVerts", GetNumVerts},
        {"polyop.getNumEdges", GetNumEdges},
        {"polyop.getNumFaces", GetNumFaces},
        {"polyop.getVert", GetVert},
        {"polyop.setVert", SetVert},
        {"polyop.getEdgeVerts", GetEdgeVerts},
        {"polyop.getEdgeFaces", GetEdgeFaces},
        {"polyop.getFaceVerts", GetFaceVerts},
        {"polyop.getFaceEdges", GetFaceEdges},
        {"polyop.getFaceDeg", GetFaceDeg},
        {"polyop.getVertSelection", GetFlags<1, MN_SEL>},
        {"polyop.setVertSelection", SetFlags<1, MN_SEL>},
        {"polyop.getEdgeSelection", GetFlags<2, MN_SEL>},
        {"polyop.setEdgeSelection", SetFlags<2, MN_SEL>},
        {"polyop.getFaceSelection", GetFlags<3, MN_SEL>},
        {"polyop.setFaceSelection", SetFlags<3, MN_SEL>},
        {"polyop.getNumMapVerts", GetNumMapVerts},
        {"polyop.getMapVert", GetMapVert},
        {"polyop.setMapVert", SetMapVert},
        {"polyop.getMapFace", GetMapFace},
        {"polyop.getFaceSmoothGroup", GetFaceSmoothGroup},
        {"polyop.setFaceSmoothGroup", SetFaceSmoothGroup},
        {"polyop.getFaceMatID", GetFaceMatID},
        {"polyop.setFaceMatID", SetFaceMatID},
        {"polyop.getHiddenVerts", GetFlags<1, MN_HIDDEN>},
        {"polyop.setHiddenVerts", SetFlags<1, MN_HIDDEN>},
        {"polyop.getHiddenFaces", GetFlags<3, MN_HIDDEN>},
        {"polyop.setHiddenFaces", SetFlags<3, MN_HIDDEN>},
        {"polyop.getOpenEdges", GetOpenEdges},
        {"polyop.getEdgesUsingVert", GetEdgesUsingVert},
        {"polyop.getFacesUsingVert", GetFacesUsingVert},
        {"polyop.getVertsUsingFace", GetVertsUsingFace},
        {"polyop.getElementsUsingFace", GetElementsUsingFace},
    });
}

}  // namespace tarvex::host
