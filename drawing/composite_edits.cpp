// Composite drawing edits: TarvCreateFace draws a polygon through a set of vertices, wound to
// face the viewer; TarvConnectDouble puts two vertices on an edge and ties them into the mesh
// around; TarvRemTris cleans up triangles along an open border.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "drawing/edit_steps.h"
#include "drawing/screen_projection.h"
#include "frame/commit_undo.h"
#include "frame/scripted_edits.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex {
namespace {

// ---- TarvCreateFace -------------------------------------------------------------------------

// A winding counts as facing the viewer only from this dot product on.
constexpr float kFacingMargin = 0.0001f;
constexpr float kDegreesPerRadian = 57.29578f;

// The direction from the listed vertices' centre towards the viewer, in world space: the
// reversed world ray through the centre's screen point.
Point3 DirectionToViewer(const MNMesh& mesh, const std::vector<int>& list, INode* node) {
    Point3 centre;
    for (int vv : list) centre += mesh.P(vv);
    centre /= float(list.size());
    const ScreenProjection view(node);
    if (!view.View()) return Point3(0.0f, 0.0f, 1.0f);
    const Point2 screen = view.ProjectToScreen(centre);
    return -view.View()->MapScreenToWorldRay(screen.x, screen.y).dir;
}

// True when the triangle a, b, c (world space) is wound to face `toViewer`.
bool FacesViewer(const Point3& a, const Point3& b, const Point3& c, const Point3& toViewer) {
    return DotProd(CrossProd(b - a, c - a), toViewer) >= kFacingMargin;
}

// Four corners: of the three ways round them, the one with the shortest perimeter, so that
// the face is never a bow-tie.
std::vector<int> ShortestQuad(const MNMesh& mesh, const std::vector<int>& list) {
    auto d = [&](int i, int j) {
        return Length(mesh.P(list[size_t(i)]) - mesh.P(list[size_t(j)]));
    };
    const float s1 = d(0, 1) + d(1, 2) + d(2, 3) + d(3, 0);
    const float s2 = d(0, 1) + d(1, 3) + d(3, 2) + d(2, 0);
    const float s3 = d(0, 2) + d(2, 1) + d(1, 3) + d(3, 0);
    std::array<int, 4> way;
    if (s1 <= s2)
        way = s1 <= s3 ? std::array{0, 1, 2, 3} : std::array{0, 2, 1, 3};
    else
        way = s2 <= s3 ? std::array{0, 1, 3, 2} : std::array{0, 2, 1, 3};
    std::vector<int> order;
    for (int k : way) order.push_back(list[size_t(k)]);
    return order;
}

// The angle in degrees between two unit vectors; rounding can take their dot product just
// outside -1 to 1, where the arc cosine has no value.
float AngleBetween(const Point3& a, const Point3& b) {
    return std::acos(std::clamp(DotProd(a, b), -1.0f, 1.0f)) * kDegreesPerRadian;
}

// Five or more corners: the first listed vertex, its nearest listed neighbour `ref`, then the
// others by their angle around the centre measured from the first, on the side of `ref`.
std::vector<int> FanOrder(const MNMesh& mesh, const std::vector<int>& list, Point3& centre) {
    centre = Point3();
    for (int vv : list) centre += mesh.P(vv);
    centre /= float(list.size());
    const int first = list[0];
    int ref = -1;
    float nearest = 500000.0f;
    for (size_t k = 1; k < list.size(); ++k) {
        const float dist = Length(mesh.P(list[k]) - mesh.P(first));
        if (dist < nearest) {
            nearest = dist;
            ref = list[k];
        }
    }
    if (ref < 0) ref = list[1];  // every other vertex at least that far: keep the listed order
    auto unit = [&](int vv) { return Normalize(mesh.P(vv) - centre); };
    const Point3 uFirst = unit(first), uRef = unit(ref);
    std::vector<std::pair<float, int>> keyed;
    for (int vv : list) {
        if (vv == first || vv == ref) continue;
        const Point3 u = unit(vv);
        const float a = AngleBetween(u, uFirst), b = AngleBetween(u, uRef);
        keyed.emplace_back(b <= a ? a : 360.0f - a, vv);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<int> order{first, ref};
    for (const auto& [key, vv] : keyed) order.push_back(vv);
    return order;
}

// The corners of the new face in a winding that faces the viewer.
std::vector<int> WindTowardsViewer(const MNMesh& mesh, const std::vector<int>& list, INode* node,
                                   const Point3& toViewer) {
    const Matrix3 tm = ObjectTransform(node);
    auto world = [&](int vv) { return mesh.P(vv) * tm; };
    std::vector<int> order;
    bool facing = false;
    if (list.size() == 3) {
        order = list;
        facing = FacesViewer(world(order[0]), world(order[1]), world(order[2]), toViewer);
    } else if (list.size() == 4) {
        order = ShortestQuad(mesh, list);
        facing = FacesViewer(world(order[0]), world(order[1]), world(order[2]), toViewer);
    } else {
        Point3 centre;
        order = FanOrder(mesh, list, centre);
        facing = FacesViewer(world(order[0]), world(order[1]), centre * tm, toViewer);
    }
    if (!facing) std::reverse(order.begin(), order.end());
    return order;
}

// Creates the face through the target's path; its index, or -1 when none was made.
int CreateFace(const TargetMesh& target, const std::vector<int>& order) {
    if (!target.useModifier) {
        const int face = target.poly->EpfnCreateFace(order.data(), int(order.size()), true);
        target.poly->RefreshScreen();
        return face;
    }
    const int before = target.mod->EpMeshGetNumFaces(nullptr);
    Tab<int> corners;
    for (int vv : order) corners.Append(1, &vv);
    const int face = target.mod->EpModCreateFace(&corners, nullptr);
    target.mod->EpModCommit(0);
    const int after = target.mod->EpMeshGetNumFaces(nullptr);
    if (after == before) return -1;
    return face >= 0 && face < after ? face : after - 1;
}

// Deletes the face just made again, leaving its corners in place.
void DeleteNewFace(const TargetMesh& target, int face) {
    BitArray only(target.mesh->numf);
    only.Set(face);
    if (!target.useModifier) {
        HandOverSelection(target, MNM_SL_FACE, only);
        target.poly->EpfnDelete(MNM_SL_FACE, MN_SEL, false);
        return;
    }
    target.mod->EpModSetSelection(MNM_SL_FACE, only, nullptr);
    RunQuietly("(modpanel.getcurrentobject()).deleteIsolatedverts = off");
    target.mod->EpModButtonOp(EPM_OP_DELETE_FACES, nullptr);
}

// TarvCreateFace node vertices useModifier modifier
// Fewer than three vertices give no polygon: undefined, nothing made and no undo step.
Value TarvCreateFace(const Args& args) {
    const BitArray& given = args.BitArrayAt(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    std::vector<int> list;
    given.ForEachSet([&](int vv) {
        if (vv < mesh.numv) list.push_back(vv);
    });
    if (list.size() < 3) return Value::Undefined();
    const Point3 toViewer = DirectionToViewer(mesh, list, node);
    const std::vector<int> order = WindTowardsViewer(mesh, list, node, toViewer);

    theHold.Begin();
    const int face = CreateFace(target, order);
    if (face >= 0) {
        const Point3 normal =
            VectorTransform(target.mesh->GetFaceNormal(face, true), ObjectTransform(node));
        if (DotProd(normal, toViewer) >= 0.0f) {
            theHold.Accept("Create Face");
            return Value::Integer(face + 1);
        }
        DeleteNewFace(target, face);
    }
    theHold.Cancel();
    return Value::Undefined();
}

// ---- TarvConnectDouble ----------------------------------------------------------------------

float EdgeLength(const MNMesh& mesh, int ee) {
    const MNEdge& edge = mesh.e[size_t(ee)];
    return Length(mesh.P(edge.v1) - mesh.P(edge.v2));
}

// TarvConnectDouble node edge connect unusedSet useModifier modifier
// When the first new vertex has fewer than two edges there is no second edge to divide: the
// function stops there and returns undefined.
Value TarvConnectDouble(const Args& args) {
    const bool connect = args.Int(2) != 0;
    const BitArray unused = args.BitArrayAt(3);
    (void)unused;
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    MNMesh& mesh = *target.mesh;
    const int edge = OneBasedIndexArg(args, 1, mesh.nume, "edge number");
    INode* node = TransformNode(args, target);
    BitArray previous;
    mesh.getVerticesByFlag(previous, MN_SEL, 0);

    const int a = DivideEdgeOp(edge, 0.33333f, target);
    if (a < 0 || a >= mesh.numv || mesh.vedg[size_t(a)].size() < 2) return Value::Undefined();
    const IntList& around = mesh.vedg[size_t(a)];
    const int longer =
        EdgeLength(mesh, around[0]) > EdgeLength(mesh, around[1]) ? around[0] : around[1];
    DivideEdgeOp(longer, 0.5f, target);

    // The two new vertices are the newest and stay the last two through the host operations
    // below (survivors keep their order), also if a removal takes vertices out before them.
    auto newPair = [&] {
        BitArray pair(mesh.numv);
        pair.Set(mesh.numv - 2);
        pair.Set(mesh.numv - 1);
        return pair;
    };
    previous.SetSize(mesh.numv, 1);
    BitArray faces;
    if (connect) {
        const BitArray joined = previous | newPair();
        ConnectVerticesOp(joined, target);
        // Connecting adds only edges and faces: `joined` still names the same vertices.
        RemoveEdgesOp(ConvertSelection(MNM_SL_FACE, MNM_SL_EDGE, mesh,
                                       ConvertSelection(MNM_SL_VERTEX, MNM_SL_FACE, mesh, joined)),
                      target);
        // The removal carried the selection of `joined` over to the vertices that survived it.
        BitArray previousNow;
        mesh.getVerticesByFlag(previousNow, MN_SEL, 0);
        previousNow.SetSize(mesh.numv, 1);
        previousNow -= newPair();
        faces = VerticesToFaces(mesh, newPair()) - VerticesToFaces(mesh, previousNow);
    } else {
        faces = VerticesToFaces(mesh, newPair());
    }
    faces -= BackfacingFaces(mesh, node);
    const BitArray pair = newPair();
    BitArray result = FacesToEdges(mesh, faces) - VerticesToEdges(mesh, pair);
    HandOverSelection(target, MNM_SL_VERTEX, pair);
    return Value::BitArray(std::move(result));
}

// ---- TarvRemTris ----------------------------------------------------------------------------

bool OnBorder(const MNFace& face, const BitArray& border) {
    for (int k = 0; k < face.deg; ++k)
        if (border[face.edg[k]]) return true;
    return false;
}

// A face's part of the border score: its degree when it is a triangle or a quad touching the
// border, else 0.
int BorderScore(const MNFace& face, const BitArray& border) {
    return (face.deg == 3 || face.deg == 4) && OnBorder(face, border) ? face.deg : 0;
}

int ThreeOrFour(int n) {
    return n == 3 || n == 4 ? n : 0;
}

void MarkEdges(const MNFace& face, BitArray& set) {
    for (int k = 0; k < face.deg; ++k) set.Set(face.edg[k]);
}

// TarvRemTris node (Editable Poly only)
Value TarvRemTris(const Args& args) {
    TargetMesh target;
    target.node = args.Node(0);
    target.poly = EditablePolyOf(target.node);
    target.mesh = target.poly->GetMeshPtr();
    MNMesh& mesh = *target.mesh;
    if (theHold.Holding()) {
        theHold.Put(
            std::make_unique<TarvSelectRestore>(target.node, target.poly, &mesh, MNM_SL_EDGE));
        theHold.Put(
            std::make_unique<TarvSelectRestore>(target.node, target.poly, &mesh, MNM_SL_VERTEX));
    }
    const BitArray border = BorderEdges(mesh);
    BitArray removeEdges(mesh.nume), removeVerts(mesh.numv), done(mesh.nume);
    for (int i = 0; i < mesh.nume; ++i) {
        if (border[i] || done[i]) continue;
        const MNEdge& edge = mesh.e[size_t(i)];
        if (edge.f1 < 0 || edge.f2 < 0 || edge.f1 >= mesh.numf || edge.f2 >= mesh.numf) continue;
        const MNFace& face1 = mesh.f[size_t(edge.f1)];
        const MNFace& face2 = mesh.f[size_t(edge.f2)];
        const int s = BorderScore(face1, border) + BorderScore(face2, border);
        if (s == 6) {  // two triangles on the border
            removeEdges.Set(i);
        } else if (s == 7) {  // a triangle and a quad on the border
            const int n1 = mesh.vedg[size_t(edge.v1)].size(),
                      n2 = mesh.vedg[size_t(edge.v2)].size();
            const int t = ThreeOrFour(n1) + ThreeOrFour(n2);
            if (t == 7) {
                removeEdges.Set(i);
                removeVerts.Set(n2 == 3 ? edge.v2 : edge.v1);
            } else if (t == 8) {
                removeEdges.Set(i);
                for (const MNFace* face : {&face1, &face2})
                    for (int k = 0; k < face->deg; ++k)
                        if (mesh.vedg[size_t(face->vtx[k])].size() == 2)
                            removeVerts.Set(face->vtx[k]);
            } else {
                continue;
            }
        } else {
            continue;
        }
        MarkEdges(face1, done);
        MarkEdges(face2, done);
    }
    RemoveEdgesOp(removeEdges, target);
    RemoveVerticesOp(removeVerts, target);

    // Collapse the border edges of the triangles left along the border.
    const BitArray borderNow = BorderEdges(mesh);
    BitArray triangleEdges(mesh.nume);
    borderNow.ForEachSet([&](int ee) {
        const int ff = mesh.e[size_t(ee)].f1;
        if (ff >= 0 && ff < mesh.numf && mesh.f[size_t(ff)].deg == 3) triangleEdges.Set(ee);
    });
    // Committed with a record of the flags it flips, so that redo repeats it before the
    // collapse.
    CommitSelection(target.node, target.poly, &mesh, MNM_SL_EDGE, triangleEdges);
    RunQuietly("$.EditablePoly.collapse #Edge");
    target.poly->RefreshScreen();
    return Value::Ok();
}

Primitive tarvCreateFacePrimitive("TarvCreateFace", TarvCreateFace);
Primitive tarvConnectDoublePrimitive("TarvConnectDouble", TarvConnectDouble);
Primitive tarvRemTrisPrimitive("TarvRemTris", TarvRemTris);

}  // namespace
}  // namespace tarvex
