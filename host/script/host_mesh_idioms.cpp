// The usual mesh-scripting idioms: adjacency and face queries of `polyop`
// (getEdgesUsingFace, getVertsUsingEdge, getFacesUsingEdge, getFaceCenter, getFaceNormal,
// getBorderFromEdge), the element collections of an Editable Poly node ($.verts, $.edges,
// $.faces, $.selectedVerts, $.selectedEdges, $.selectedFaces), $.center and
// nodeGetBoundingBox. Positions are in world space, as polyop.getVert gives them.
#include <fmt/format.h>

#include <deque>

#include "host/scene/scene.h"
#include "host/script/host_records.h"
#include "host/script/host_values.h"
#include "platform/script_engine.h"

namespace tarvex::host {
namespace {

const MNMesh& MeshOf(const PolyTarget& t) {
    return t.poly->mesh();
}

bool Live(const MNMesh& m, int level, int i) {
    if (level == 1) return !m.v[size_t(i)].GetFlag(MN_DEAD);
    if (level == 2) return !m.e[size_t(i)].GetFlag(MN_DEAD);
    return !m.f[size_t(i)].GetFlag(MN_DEAD);
}

Value GetEdgesUsingFace(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    BitArray faces = ElementSetArg(a, 1, m.numf, "face");
    BitArray edges(m.nume);
    faces.ForEachSet([&](int f) {
        if (!Live(m, 3, f)) return;
        const MNFace& face = m.f[size_t(f)];
        for (int k = 0; k < face.deg; ++k) edges.Set(face.edg[k]);
    });
    return Value::BitArray(std::move(edges));
}

Value GetVertsUsingEdge(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    BitArray edges = ElementSetArg(a, 1, m.nume, "edge");
    BitArray verts(m.numv);
    edges.ForEachSet([&](int e) {
        if (!Live(m, 2, e)) return;
        verts.Set(m.e[size_t(e)].v1);
        verts.Set(m.e[size_t(e)].v2);
    });
    return Value::BitArray(std::move(verts));
}

Value GetFacesUsingEdge(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    BitArray edges = ElementSetArg(a, 1, m.nume, "edge");
    BitArray faces(m.numf);
    edges.ForEachSet([&](int e) {
        if (!Live(m, 2, e)) return;
        faces.Set(m.e[size_t(e)].f1);
        if (m.e[size_t(e)].f2 >= 0) faces.Set(m.e[size_t(e)].f2);
    });
    return Value::BitArray(std::move(faces));
}

// The world positions of a face's corners.
std::vector<Point3> FaceCorners(const PolyTarget& t, int f) {
    const MNMesh& m = MeshOf(t);
    const Matrix3 tm = TargetObjectTM(t);
    const MNFace& face = m.f[size_t(f)];
    std::vector<Point3> corners;
    for (int k = 0; k < face.deg; ++k) corners.push_back(m.P(face.vtx[k]) * tm);
    return corners;
}

int LiveFaceArg(const Args& a, const PolyTarget& t) {
    const int f = IndexArg(a, 1, MeshOf(t).numf, "face");
    if (!Live(MeshOf(t), 3, f))
        ThrowIndexError(fmt::format("{}: face {} was deleted", a.FunctionName(), f + 1));
    return f;
}

// getFaceCenter obj face: the mean of the face's corners.
Value GetFaceCenter(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    std::vector<Point3> corners = FaceCorners(t, LiveFaceArg(a, t));
    Point3 sum(0, 0, 0);
    for (const Point3& p : corners) sum += p;
    return Value::Point3(sum / float(corners.size()));
}

// getFaceNormal obj face: the unit normal of the face in world space, from its world corners
// (Newell's sum), so that scaled or mirrored nodes give the normal the picture shows.
Value GetFaceNormal(const Args& a) {
    PolyTarget t = PolyArg(a, 0);
    std::vector<Point3> c = FaceCorners(t, LiveFaceArg(a, t));
    Point3 n(0, 0, 0);
    for (size_t k = 0; k < c.size(); ++k) {
        const Point3& p = c[k];
        const Point3& q = c[(k + 1) % c.size()];
        n.x += (p.y - q.y) * (p.z + q.z);
        n.y += (p.z - q.z) * (p.x + q.x);
        n.z += (p.x - q.x) * (p.y + q.y);
    }
    const float length = Length(n);
    return Value::Point3(length > 0 ? n / length : n);
}

// getBorderFromEdge obj edge: the open edges reached from an open edge through shared
// vertices (the border it lies on); empty when the edge is not open.
Value GetBorderFromEdge(const Args& a) {
    const MNMesh& m = MeshOf(PolyArg(a, 0));
    const int start = IndexArg(a, 1, m.nume, "edge");
    BitArray border(m.nume);
    auto open = [&](int e) { return Live(m, 2, e) && m.e[size_t(e)].f2 < 0; };
    if (!open(start)) return Value::BitArray(std::move(border));
    std::deque<int> pending{start};
    border.Set(start);
    while (!pending.empty()) {
        const MNEdge& e = m.e[size_t(pending.front())];
        pending.pop_front();
        for (int v : {e.v1, e.v2}) {
            for (int next : m.vedg[size_t(v)]) {
                if (border[next] || !open(next)) continue;
                border.Set(next);
                pending.push_back(next);
            }
        }
    }
    return Value::BitArray(std::move(border));
}

// ---- Element collections ----------------------------------------------------------------

const char* LevelName(int level) {
    return level == 1 ? "vertex" : level == 2 ? "edge" : "face";
}
const char* LevelPluralName(int level) {
    return level == 1 ? "vertices" : level == 2 ? "edges" : "faces";
}

// Where a collection's elements live: through the node when there is one (its base object may
// be replaced), else the poly object itself.
struct ElementSource {
    SceneNode* node = nullptr;
    PolyObject* poly = nullptr;

    PolyTarget Target() const {
        if (node == nullptr) return PolyTarget{nullptr, poly, nullptr};
        if (node->deleted) ThrowRuntimeError("the node of these elements was deleted");
        PolyObject* base = node->BasePoly();
        if (base == nullptr)
            ThrowRuntimeError(fmt::format("{} is no longer an Editable_Poly", node->name));
        return PolyTarget{node, base, nullptr};
    }
};

int LevelCount(const MNMesh& m, int level) {
    return level == 1 ? m.numv : level == 2 ? m.nume : m.numf;
}

// One vertex, edge or face: `.index`, and for vertices `.pos` (world, settable).
class ElementObject final : public ScriptObject {
  public:
    ElementObject(ElementSource s, int level, int index)
        : source_(s), level_(level), index_(index) {}
    std::string KindName() const override {
        return level_ == 1 ? "MeshVert" : level_ == 2 ? "MeshEdge" : "MeshFace";
    }
    std::string ToString() const override {
        return fmt::format("<{} {}>", LevelName(level_), index_ + 1);
    }
    std::vector<std::string> PropertyNames() const override {
        return level_ == 1 ? std::vector<std::string>{"index", "pos"}
                           : std::vector<std::string>{"index"};
    }
    bool GetProperty(std::string_view name, Value& out) override {
        if (Is(name, "index")) return out = Value::Integer(index_ + 1), true;
        if (level_ != 1 || !(Is(name, "pos") || Is(name, "position"))) return false;
        PolyTarget t = Checked();
        out = Value::Point3(MeshOf(t).P(index_) * TargetObjectTM(t));
        return true;
    }
    bool SetProperty(std::string_view name, const Value& value) override {
        if (Is(name, "index")) ThrowRuntimeError("index: the property is read-only");
        if (level_ != 1 || !(Is(name, "pos") || Is(name, "position"))) return false;
        const Point3 world = value.AsPoint3();
        PolyTarget t = Checked();
        const std::vector<int> one{index_};
        HoldRecord<MeshElementRecord<Point3>>(
            t.poly, one, PART_GEOM, [](const MNMesh& mm) { return mm.numv; },
            [](const MNMesh& mm, int i) { return mm.P(i); },
            [](MNMesh& mm, int i, const Point3& p) { mm.P(i) = p; });
        t.poly->mesh().P(index_) = world * Inverse(TargetObjectTM(t));
        t.poly->LocalDataChanged(PART_GEOM);
        NeedsRedrawSet();
        return true;
    }

  private:
    PolyTarget Checked() const {
        PolyTarget t = source_.Target();
        if (index_ >= LevelCount(MeshOf(t), level_))
            ThrowIndexError(fmt::format("{} {} no longer exists", LevelName(level_), index_ + 1));
        return t;
    }
    ElementSource source_;
    int level_;
    int index_;
};

// $.verts, $.selectedEdges...: the elements of a level (all live ones, or the selected ones),
// read when used so that they follow the mesh. `.count`, `[i]` (the i-th element of the
// collection), `for e in ...`, `as bitarray` and `as array`.
class ElementSetObject final : public ScriptObject {
  public:
    ElementSetObject(ElementSource s, int level, bool selectedOnly)
        : source_(s), level_(level), selected_(selectedOnly) {}
    std::string KindName() const override {
        return selected_ ? "SelectedElements" : "MeshElements";
    }
    std::string ToString() const override {
        return fmt::format("<{}{} set: {}>", selected_ ? "selected " : "", LevelName(level_),
                           Indices().size());
    }
    std::vector<std::string> PropertyNames() const override { return {"count"}; }
    bool GetProperty(std::string_view name, Value& out) override {
        if (!Is(name, "count")) return false;
        out = Value::Integer(int(Indices().size()));
        return true;
    }
    bool GetItem(const Value& index, Value& out) override {
        std::vector<int> indices = Indices();
        const int i = index.IsInteger() ? index.AsInteger() : 0;
        if (i < 1 || i > int(indices.size()))
            ThrowIndexError(fmt::format("Index out of range: {} of {} {}", index.ToString(),
                                        indices.size(), LevelPluralName(level_)));
        // All elements: [i] is element i itself, dead or not, as the mesh numbers them.
        out =
            Value::Object(std::make_shared<ElementObject>(source_, level_, indices[size_t(i - 1)]));
        return true;
    }
    bool Elements(std::vector<Value>& out) override {
        for (int i : Indices())
            out.push_back(Value::Object(std::make_shared<ElementObject>(source_, level_, i)));
        return true;
    }
    bool ToBitArray(BitArray& out) override {
        const MNMesh& m = MeshOf(source_.Target());
        out = BitArray(LevelCount(m, level_));
        for (int i : Indices()) out.Set(i);
        return true;
    }

  private:
    std::vector<int> Indices() const {
        const MNMesh& m = MeshOf(source_.Target());
        const int count = LevelCount(m, level_);
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            if (!selected_) {
                out.push_back(i);
                continue;
            }
            const MNFlagged& e = level_ == 1   ? static_cast<const MNFlagged&>(m.v[size_t(i)])
                                 : level_ == 2 ? static_cast<const MNFlagged&>(m.e[size_t(i)])
                                               : static_cast<const MNFlagged&>(m.f[size_t(i)]);
            if (e.GetFlag(MN_SEL) && !e.GetFlag(MN_DEAD)) out.push_back(i);
        }
        return out;
    }
    ElementSource source_;
    int level_;
    bool selected_;
};

void RegisterElementSets() {
    struct Entry {
        const char* name;
        int level;
        bool selected;
    };
    static const Entry entries[] = {{"verts", 1, false},        {"edges", 2, false},
                                    {"faces", 3, false},        {"selectedVerts", 1, true},
                                    {"selectedEdges", 2, true}, {"selectedFaces", 3, true}};
    for (const Entry& e : entries) {
        RegisterPolyProperty(e.name, [e](const PolyTarget& t) {
            return Value::Object(std::make_shared<ElementSetObject>(ElementSource{t.node, t.poly},
                                                                    e.level, e.selected));
        });
    }
}

// ---- Bounds -----------------------------------------------------------------------------

// The corners of the node's evaluated mesh in the space of `toSpace` (world to that space).
Box3 NodeBounds(SceneNode* node, const Matrix3& toSpace) {
    MNMesh scratch;
    const MNMesh* mesh = node->TopMesh(scratch);
    Box3 box;
    if (mesh == nullptr) return box;
    const Matrix3 tm = node->GetObjectTM(0) * toSpace;
    for (int v = 0; v < mesh->numv; ++v)
        if (!mesh->v[size_t(v)].GetFlag(MN_DEAD)) box += mesh->P(v) * tm;
    return box;
}

SceneNode* NodeArgument(const Args& a, int pos) {
    auto* node = dynamic_cast<SceneNode*>(a.Node(pos));
    if (node == nullptr) ThrowWrongKindError(a.FunctionName(), pos + 1, "Node", a[pos].KindName());
    return node;
}

// nodeGetBoundingBox node tm: #(min, max) of the node's mesh in the coordinate system `tm`
// gives (the world for the identity).
Value NodeGetBoundingBox(const Args& a) {
    SceneNode* node = NodeArgument(a, 0);
    const Box3 box = NodeBounds(node, Inverse(a.MatrixAt(1)));
    if (box.IsEmpty()) return Value::Array({Value::Point3(0, 0, 0), Value::Point3(0, 0, 0)});
    return Value::Array({Value::Point3(box.pmin), Value::Point3(box.pmax)});
}

}  // namespace

void InstallMeshIdioms() {
    RegisterFunctions({
        {"polyop.getEdgesUsingFace", GetEdgesUsingFace},
        {"polyop.getVertsUsingEdge", GetVertsUsingEdge},
        {"polyop.getFacesUsingEdge", GetFacesUsingEdge},
        {"polyop.getFaceCenter", GetFaceCenter},
        {"polyop.getFaceNormal", GetFaceNormal},
        {"polyop.getBorderFromEdge", GetBorderFromEdge},
        {"nodeGetBoundingBox", NodeGetBoundingBox},
    });
    RegisterElementSets();
    // $.center: the middle of the node's world bounding box.
    RegisterPolyProperty("center", [](const PolyTarget& t) {
        if (t.node == nullptr) ThrowRuntimeError("center: the object is in no node");
        const Box3 box = NodeBounds(t.node, Matrix3());
        return Value::Point3(box.IsEmpty() ? t.node->pos : (box.pmin + box.pmax) / 2.0f);
    });
}

}  // namespace tarvex::host
