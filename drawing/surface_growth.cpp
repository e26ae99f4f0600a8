// TarvReraDedo: grows a surface one face at a time from its open border. From the picked
// border edge it builds an equilateral triangle outward, in the plane of the edge's face, and
// closes it with a neighbouring border edge (a quad), an existing border vertex, or a new
// vertex at the apex, which can be snapped onto the surface of another node. Every new face is
// wound towards the viewer; afterwards every open hole of three edges in the mesh is closed.
// The tool edits only through the interfaces' own create and delete operations, which record
// their own undo; it keeps nothing between calls.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drawing/drag_write.h"
#include "drawing/screen_projection.h"
#include "frame/commit_undo.h"
#include "frame/ray_indexes.h"
#include "frame/scripted_edits.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/primitive.h"
#include "platform/ray_index.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

// Nearest-element searches start from this distance and replace it only when strictly
// closer, so the lowest index wins a tie.
constexpr float kFarAway = 5000000.0f;

// What one call works with: the resolved mesh, the node and its transforms.
struct Growth {
    TargetMesh target;
    INode* node = nullptr;
    NodeSpace space;
    Matrix3 rotation;  // of the node's transform alone: directions go to world space with it
    MNMesh& Mesh() const { return *target.mesh; }
};

// ---- the surface snap -----------------------------------------------------------------------

// A surface node's ray index (its evaluated triangle mesh, object space) and its transform.
struct Surface {
    std::shared_ptr<const RayIndex> index;
    Matrix3 toWorld;
    Matrix3 toObject;
};

struct SurfaceHit {
    Point3 point;   // world
    Point3 normal;  // world, unit, on the side facing the ray's origin
};

// This tool's triangle test: only triangles whose front faces the ray's origin (determinant
// at least 0.0001), the line parameter of any sign.
std::optional<float> FrontHit(const Point3& O, const Point3& Dr, const Point3& p0, const Point3& p1,
                              const Point3& p2) {
    const Point3 e1 = p1 - p2, e2 = p0 - p2;
    const Point3 q = Dr ^ e1;
    const float det = q % e2;
    if (!(det >= 0.0001f)) return std::nullopt;
    const Point3 s = O - p2;
    const float u = q % s;
    if (u < 0.0f || u > det) return std::nullopt;
    const Point3 r = s ^ e2;
    const float v = Dr % r;
    if (v < 0.0f || u + v > det) return std::nullopt;
    return (r % e1) / det;
}

// The nearest hit of the line through a world ray on the surface: the smallest t below
// 1000000 wins, the lowest triangle on equal t. The index only decides which triangles are
// tested.
std::optional<SurfaceHit> SurfaceRaycast(const Surface& surface, const Ray& worldRay) {
    const Point3 O = worldRay.p * surface.toObject;
    const Point3 Dr = VectorTransform(worldRay.dir, surface.toObject);
    const std::optional<RayHit> hit = surface.index->NearestWith(
        O, Dr, 1000000.0f, [&](int, const Point3& p0, const Point3& p1, const Point3& p2) {
            return FrontHit(O, Dr, p0, p1, p2);
        });
    if (!hit) return std::nullopt;
    const std::array<int, 3>& t = surface.index->Triangle(hit->triangle);
    const std::vector<Point3>& p = surface.index->Positions();
    const Point3 e1 = p[size_t(t[1])] - p[size_t(t[2])];
    const Point3 e2 = p[size_t(t[0])] - p[size_t(t[2])];
    return SurfaceHit{hit->point * surface.toWorld,
                      Normalize(-VectorTransform(e1 ^ e2, surface.toWorld))};
}

// ---- host edits -------------------------------------------------------------------------

// A new vertex at a world point; the index the host gave (-1 when it made none).
int PlaceVertexOp(const Growth& g, const Point3& world) {
    if (g.target.mod) {
        const int v = g.target.mod->EpModCreateVertex(world * g.space.toObject, nullptr);
        g.target.mod->EpModCommit(0);
        return v;
    }
    const int v = g.target.poly->EpfnCreateVertex(world, true);
    g.target.poly->RefreshScreen();
    return v;
}

// The direction from the given world point towards the viewer of the active viewport.
Point3 TowardsViewer(const Growth& g, const Point3& world) {
    const ScreenProjection screen(g.node);
    if (!screen.View()) return Point3(0.0f, 0.0f, 1.0f);
    const Point2 s = screen.WorldToScreen(world);
    return -screen.View()->MapScreenToWorldRay(s.x, s.y).dir;
}

float Perimeter(const MNMesh& mesh, const int (&order)[4]) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) sum += Length(mesh.P(order[k]) - mesh.P(order[(k + 1) % 4]));
    return sum;
}

void DeleteFace(const Growth& g, int face) {
    BitArray one(g.Mesh().numf);
    one.Set(face);
    if (g.target.mod) {
        g.target.mod->EpModSetSelection(MNM_SL_FACE, one, nullptr);
        ExecuteMAXScriptScript("(modpanel.getcurrentobject()).deleteIsolatedverts = off", true);
        g.target.mod->EpModButtonOp(EPM_OP_DELETE_FACES, nullptr);
    } else {
        CommitSelection(g.target.node, g.target.poly, g.target.mesh, MNM_SL_FACE, one);
        g.target.poly->EpfnDelete(MNM_SL_FACE, MN_SEL, false);
    }
}

// A face over three or four vertices (ascending), wound towards the viewer: its index, or -1
// when the host made none or it still faced away and was deleted again.
int FacingFaceOp(const Growth& g, std::vector<int> corners) {
    const MNMesh& mesh = g.Mesh();
    Point3 centre;
    for (int v : corners) centre += mesh.P(v);
    centre /= float(corners.size());
    const Point3 toViewer = TowardsViewer(g, centre * g.space.toWorld);
    auto world = [&](int v) { return mesh.P(v) * g.space.toWorld; };
    auto facing = [&](int o0, int o1, int o2) {
        return toViewer % ((world(o1) - world(o0)) ^ (world(o2) - world(o0)));
    };
    if (corners.size() == 3) {
        if (!(facing(corners[0], corners[1], corners[2]) >= 0.0001f))
            std::swap(corners[0], corners[2]);
    } else {
        const int c0 = corners[0], c1 = corners[1], c2 = corners[2], c3 = corners[3];
        const int orders[3][4] = {{c0, c1, c2, c3}, {c0, c1, c3, c2}, {c0, c2, c1, c3}};
        int chosen = 0;
        for (int k = 1; k < 3; ++k)
            if (Perimeter(mesh, orders[k]) < Perimeter(mesh, orders[chosen])) chosen = k;
        corners.assign(orders[chosen], orders[chosen] + 4);
        if (facing(corners[0], corners[1], corners[2]) < 0.0001f)
            std::reverse(corners.begin(), corners.end());
    }

    int face = -1;
    Tab<int> list;
    for (int v : corners) list.Append(v);
    if (g.target.mod) {
        const int before = g.target.mod->EpMeshGetNumFaces(nullptr);
        face = g.target.mod->EpModCreateFace(&list, nullptr);
        g.target.mod->EpModCommit(0);
        if (g.target.mod->EpMeshGetNumFaces(nullptr) == before) face = -1;
    } else {
        face = g.target.poly->EpfnCreateFace(list.data(), list.Count(), true);
        g.target.poly->RefreshScreen();
    }
    if (face < 0 || face >= g.Mesh().numf) return -1;
    const Point3 normal = VectorTransform(g.Mesh().GetFaceNormal(face, true), g.rotation);
    if (normal % toViewer < 0.0f) {
        DeleteFace(g, face);
        return -1;
    }
    return face;
}

// Removes the edge between every pair of triangles meeting at an edge of the set; each
// triangle takes part in at most one merge.
void MergeTrianglePairs(const Growth& g, const BitArray& edges) {
    const MNMesh& mesh = g.Mesh();
    BitArray used(mesh.nume), remove(mesh.nume);
    auto triangle = [&](int face) {
        return face >= 0 && face < mesh.numf && mesh.f[size_t(face)].deg == 3;
    };
    edges.ForEachSet([&](int i) {
        if (i >= mesh.nume || used[i]) return;
        const MNEdge& e = mesh.e[size_t(i)];
        if (e.f2 < 0 || !triangle(e.f1) || !triangle(e.f2)) return;
        remove.Set(i);
        for (int face : {e.f1, e.f2})
            for (int ee : mesh.f[size_t(face)].edg) used.Set(ee);
    });
    RemoveEdgesOp(std::move(remove), g.target);
}

BitArray VertexSet(const MNMesh& mesh, const std::vector<int>& vertices) {
    BitArray set(mesh.numv);
    for (int v : vertices)
        if (v >= 0 && v < mesh.numv) set.Set(v);
    return set;
}

// A facing face over the vertices, merged with its triangle neighbours when `connect` is set.
void AddFace(const Growth& g, const std::vector<int>& vertices, bool connect) {
    FacingFaceOp(g, vertices);
    if (connect) MergeTrianglePairs(g, VerticesToEdges(g.Mesh(), VertexSet(g.Mesh(), vertices)));
}

// The vertex set of a face over the picked edge and border edge i (three vertices when they
// share a corner), ascending.
std::vector<int> QuadCorners(int a, int b, const MNEdge& i) {
    std::vector<int> corners{a, b};
    for (int v : {i.v1, i.v2})
        if (std::find(corners.begin(), corners.end(), v) == corners.end()) corners.push_back(v);
    std::sort(corners.begin(), corners.end());
    return corners;
}

// ---- the call ---------------------------------------------------------------------------

struct Arguments {
    int edge = -1;
    int mode = 0;
    bool connect = false;
    float size = 0.0f;
    std::optional<Surface> surface;  // with mode 2 or more
};

// Converts and checks every argument before anything changes.
Arguments ReadArguments(const Args& args, const MNMesh& mesh) {
    Arguments a;
    a.edge = args.ZeroBasedIndex(1);
    a.mode = args.Int(2);
    a.connect = args.Int(3) != 0;
    a.size = args.Float(4);
    const std::string name(args.FunctionName());
    if (a.edge < 0 || a.edge >= mesh.nume)
        ThrowIndexError(name + ": edge " + std::to_string(args.Int(1)) +
                        " is not in the mesh (1 to " + std::to_string(mesh.nume) + ")");
    // A size of zero or below would build a degenerate triangle into the mesh.
    if (!(a.size > 0.0f) || !std::isfinite(a.size))
        ThrowRuntimeError(name + ": the face size must be a positive number, got " +
                          std::to_string(a.size));
    if (a.mode >= 2) {
        INode* node = args.Node(7);
        Surface surface;
        surface.index = RayIndexes().ForNode(*node, ScriptCurrentTime());
        if (!surface.index)
            ThrowRuntimeError(name + ": the surface node " + node->GetName() +
                              " has no triangle mesh");
        const NodeSpace space = NodeSpaceOf(node);
        surface.toWorld = space.toWorld;
        surface.toObject = space.toObject;
        a.surface = std::move(surface);
    }
    return a;
}

// The new corner of step 8 snapped onto the surface: the hit of the apex cast back along the
// surface normal under the cursor, or else of the view ray through the apex, when it lies
// within `size` of the apex. -1 when there is none.
int SnappedCorner(const Growth& g, const Arguments& a, const Point3& apex) {
    const ScreenProjection screen(g.node);
    const Point2 cursor = screen.Cursor();
    ViewExp* view = screen.View();
    if (!view) return -1;
    const std::optional<SurfaceHit> under =
        SurfaceRaycast(*a.surface, view->MapScreenToWorldRay(cursor.x, cursor.y));
    if (!under) return -1;
    const Point3 W = apex * g.space.toWorld;
    std::optional<SurfaceHit> hit =
        SurfaceRaycast(*a.surface, Ray(W + under->normal * a.size, -under->normal));
    if (!hit) {
        const Point2 s = screen.WorldToScreen(W);
        hit = SurfaceRaycast(*a.surface, view->MapScreenToWorldRay(s.x, s.y));
    }
    if (!hit || !(Length(hit->point * g.space.toObject - apex) < a.size)) return -1;
    return PlaceVertexOp(g, hit->point);
}

void RemoveIsolatedVertices(const Growth& g) {
    if (g.target.mod)
        g.target.mod->EpModButtonOp(EPM_OP_REMOVE_ISO_VERTS, nullptr);
    else
        g.target.poly->EpfnDeleteIsoVerts();
}

// Grows one face from the picked edge (steps 2 to 9 of the tool).
void GrowFromEdge(const Growth& g, const Arguments& a) {
    const MNMesh& mesh = g.Mesh();
    const MNEdge& edge = mesh.e[size_t(a.edge)];
    const int ea = edge.v1, eb = edge.v2, F = edge.f1;
    const Point3 pa = mesh.P(ea), pb = mesh.P(eb);
    const BitArray border = BorderEdges(mesh);

    const Point3 M = (pa + pb) / 2.0f;
    const Point3 d0 = Normalize(M - mesh.GetFaceCenter(F));
    Point3 P = mesh.GetFaceNormal(F, true) ^ Normalize(pb - pa);
    if (d0 % P < 0.0f) P = -P;
    const float h = std::sqrt(a.size * a.size - (a.size / 2.0f) * (a.size / 2.0f));
    const Point3 apex = M + P * h;
    const Point3 quadProbe = (apex + M) / 2.0f;

    // A border edge whose middle is near the middle of the new triangle closes it as a quad.
    int quadEdge = -1;
    float best = kFarAway;
    border.ForEachSet([&](int i) {
        if (i == a.edge) return;
        const MNEdge& e = mesh.e[size_t(i)];
        const float d = Length((mesh.P(e.v1) + mesh.P(e.v2)) / 2.0f - quadProbe);
        if (d < 0.4f * a.size && d < best) {
            best = d;
            quadEdge = i;
        }
    });
    if (quadEdge >= 0) {
        AddFace(g, QuadCorners(ea, eb, mesh.e[size_t(quadEdge)]), a.connect);
        return;
    }

    // A border vertex near the apex becomes the third corner.
    int corner = -1;
    best = kFarAway;
    EdgesToVertices(mesh, border).ForEachSet([&](int j) {
        if (j == ea || j == eb) return;
        const float d = Length(mesh.P(j) - apex);
        if (d < 0.8333333f * a.size && d < best) {
            best = d;
            corner = j;
        }
    });
    if (corner < 0) {
        // A size near the end of the float range puts the apex at no finite place (found by the
        // property fuzzer): no vertex is made there, and so no face.
        if (!IsFinite(apex) || !IsFinite(apex * g.space.toWorld)) return;
        corner = a.surface ? SnappedCorner(g, a, apex) : PlaceVertexOp(g, apex * g.space.toWorld);
        if (corner < 0) return;
    }
    std::vector<int> triangle{ea, eb, corner};
    std::sort(triangle.begin(), triangle.end());
    AddFace(g, triangle, a.connect);
    RemoveIsolatedVertices(g);
}

// Closes every open hole of exactly three edges. A loop of another length is not looked at
// again; a three-edge hole that stays open is tried again from each of its edges.
void CloseThreeEdgeHoles(const Growth& g, bool connect) {
    const int n = g.Mesh().nume;
    BitArray visited(n);
    std::vector<int> loop;
    for (int k = 0; k < n; ++k) {
        const MNMesh& mesh = g.Mesh();
        if (k >= mesh.nume) break;
        if (visited[k] || mesh.e[size_t(k)].f2 >= 0) continue;
        mesh.BorderLoopFromEdge(k, loop);
        if (loop.size() != 3) {
            for (int ee : loop)
                if (ee < n) visited.Set(ee);
            continue;
        }
        std::vector<int> corners;
        for (int ee : loop)
            for (int v : {mesh.e[size_t(ee)].v1, mesh.e[size_t(ee)].v2}) corners.push_back(v);
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        if (corners.size() == 3) AddFace(g, corners, connect);
    }
}

// TarvReraDedo(node, edgeNumber, mode, connect, size, useModifier, modifier, surfaceNode)
Value TarvReraDedo(const Args& args) {
    Growth g;
    g.target = ResolveTargetMesh(args, 0, 5, 6);
    const Arguments a = ReadArguments(args, g.Mesh());
    g.node = CallNode(args, g.target);
    g.space = NodeSpaceOf(g.node);
    g.rotation = g.space.toWorld;
    g.rotation.NoScale().NoTrans();
    GrowFromEdge(g, a);
    CloseThreeEdgeHoles(g, a.connect);
    return Value::Ok();
}

const Primitive tarvReraDedo("TarvReraDedo", TarvReraDedo, 0);

}  // namespace

}  // namespace tarvex
