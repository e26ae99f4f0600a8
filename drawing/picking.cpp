// Viewport picking: TarvGetMouseVert, TarvGetConnectVert, TarvGetMouseEdge, TarvGetBorderEdge,
// TarvGetMouseFace, TarvGetPSMouseVert and TarvGetDrawVerts. Each finds the element under the
// cursor in the active viewport's pixels, against the resolved mesh as it is at that moment:
// one pass over the candidates per call, nothing kept between calls. None changes the mesh.
#include <algorithm>
#include <cmath>
#include <vector>

#include "drawing/edit_steps.h"
#include "drawing/screen_projection.h"
#include "frame/parallel_bits.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/primitive.h"

namespace tarvex {
namespace {

// The distance every search starts from; a candidate must be strictly nearer.
constexpr float kFar = 50000.0f;
// The score the angle searches start from; any dot product of unit vectors is below it.
constexpr float kNoScore = 100.0f;
// Position mode: how near the line through an edge the cursor must be, in pixels.
constexpr float kLineTolerance = 2.0f;
constexpr float kMinPosition = 0.02f, kMaxPosition = 0.98f;

struct Nearest {
    int index = -1;
    float distance = kFar;
};

// The screen distance from the cursor of every candidate vertex, kFar for the others: the
// projections, the costly part of a pick, run in parallel on large meshes; the searches below
// then read the list in index order, so they choose exactly as a loop projecting one candidate
// after the other would.
std::vector<float> CandidateDistances(const MNMesh& mesh, const BitArray& candidates,
                                      const ScreenProjection& view) {
    std::vector<float> distances;
    FillList(distances, mesh.numv,
             [&](int vv) { return candidates[vv] ? view.CursorDistance(mesh.P(vv)) : kFar; });
    return distances;
}

// The candidate nearest the cursor on screen, the first of equal distances winning.
Nearest NearestVertex(const MNMesh& mesh, const BitArray& candidates,
                      const ScreenProjection& view) {
    const std::vector<float> distances = CandidateDistances(mesh, candidates, view);
    Nearest best;
    for (int vv = 0; vv < int(distances.size()); ++vv)
        if (distances[size_t(vv)] < best.distance) best = {vv, distances[size_t(vv)]};
    return best;
}

Value NearestValue(const Nearest& n) {
    return Value::Point2(float(n.index + 1), n.distance);
}

// The up to `k` candidates nearest the cursor, kept in k slots: each candidate replaces the
// slot holding the largest distance (the first on ties) when it is strictly nearer. Slots that
// no candidate filled hold -1.
std::vector<int> NearestSlots(const MNMesh& mesh, const BitArray& candidates, int k,
                              const ScreenProjection& view) {
    std::vector<int> slots(size_t(std::max(k, 0)), -1);
    if (k <= 0) return slots;
    Tab<float> slotDistances;
    slotDistances.SetCount(k);
    for (int s = 0; s < k; ++s) slotDistances[s] = kFar;
    const std::vector<float> distances = CandidateDistances(mesh, candidates, view);
    int largest = MaxIndex(slotDistances);
    for (int vv = 0; vv < int(distances.size()); ++vv) {
        const float d = distances[size_t(vv)];
        if (!(d < slotDistances[largest])) continue;
        slotDistances[largest] = d;
        slots[size_t(largest)] = vv;
        largest = MaxIndex(slotDistances);
    }
    return slots;
}

// The dot product of the unit vectors from the cursor to the edge's ends: the smaller, the
// wider the angle under which the cursor sees the edge.
float AngleScore(const MNMesh& mesh, const MNEdge& edge, const ScreenProjection& view) {
    const Point2 a = view.ProjectToScreen(mesh.P(edge.v1));
    const Point2 b = view.ProjectToScreen(mesh.P(edge.v2));
    const Point2 m = view.Cursor();
    return DotProd(Normalize(a - m), Normalize(b - m));
}

bool EdgeEndsInMesh(const MNMesh& mesh, const MNEdge& edge) {
    return edge.v1 >= 0 && edge.v1 < mesh.numv && edge.v2 >= 0 && edge.v2 < mesh.numv;
}

struct Scored {
    int index = -1;
    float score = kNoScore;
};

// The candidate edge with the strictly smallest angle score, the first of equal scores winning.
Scored WidestAngleEdge(const MNMesh& mesh, const BitArray& edges, const ScreenProjection& view) {
    Scored best;
    edges.ForEachSet([&](int ee) {
        if (ee >= mesh.nume) return;
        const MNEdge& edge = mesh.e[size_t(ee)];
        if (!EdgeEndsInMesh(mesh, edge)) return;
        const float score = AngleScore(mesh, edge, view);
        if (score < best.score) best = {ee, score};
    });
    return best;
}

// Position mode: the first candidate edge in index order that the cursor lies on (within the
// line tolerance, between its ends), with the clamped fraction of the way from v1.
Value EdgeUnderCursor(const MNMesh& mesh, const BitArray& edges, const ScreenProjection& view) {
    const Point2 p = view.Cursor();
    for (int ee = edges.NextSet(0); ee >= 0 && ee < mesh.nume; ee = edges.NextSet(ee + 1)) {
        const MNEdge& edge = mesh.e[size_t(ee)];
        if (!EdgeEndsInMesh(mesh, edge)) continue;
        const Point2 a = view.ProjectToScreen(mesh.P(edge.v1));
        const Point2 b = view.ProjectToScreen(mesh.P(edge.v2));
        const Point2 ab = b - a, ap = p - a;
        const float length = Length(ab);
        if (!(length > 0.0f)) continue;  // seen end-on: no line to lie on
        const float lineDistance = std::fabs(ab.x * ap.y - ab.y * ap.x) / length;
        const float toA = Length(ap), toB = Length(p - b);
        if (lineDistance < kLineTolerance && toA < length && toB < length)
            return Value::Point2(float(ee + 1),
                                 std::clamp(toA / length, kMinPosition, kMaxPosition));
    }
    return Value::Point2(0.0f, 0.0f);
}

// The edges of the (up to) eight visible vertices nearest the cursor.
BitArray EdgesNearCursor(const MNMesh& mesh, INode* node, const ScreenProjection& view) {
    BitArray visible(mesh.numv);
    VisibleVertices(mesh, visible, node);
    BitArray edges(mesh.nume);
    for (int vv : NearestSlots(mesh, visible, std::min(8, mesh.numv), view)) {
        if (vv < 0) continue;
        for (int ee : mesh.vedg[size_t(vv)])
            if (ee >= 0 && ee < mesh.nume) edges.Set(ee);
    }
    return edges;
}

// ---- Script functions -----------------------------------------------------------------------

// TarvGetMouseVert node borderOnly useModifier modifier
Value TarvGetMouseVert(const Args& args) {
    const bool borderOnly = args.Int(1) != 0;
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    BitArray candidates(mesh.numv);
    if (borderOnly)
        VisibleBorderVertices(mesh, candidates, node);
    else
        VisibleVertices(mesh, candidates, node);
    FacelessVertices(mesh, candidates);
    const ScreenProjection view(node);
    return NearestValue(NearestVertex(mesh, candidates, view));
}

// TarvGetConnectVert node vertices useModifier modifier
Value TarvGetConnectVert(const Args& args) {
    BitArray given = args.BitArrayAt(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    given.SetSize(mesh.numv, 1);
    // The vertices sharing a face with the given ones (the given ones among them), as far as
    // they face the viewer.
    BitArray visible(mesh.numv);
    VisibleVertices(mesh, visible, node);
    const BitArray candidates = FacesToVertices(mesh, VerticesToFaces(mesh, given)) & visible;
    const ScreenProjection view(node);
    return NearestValue(NearestVertex(mesh, candidates, view));
}

// TarvGetPSMouseVert node unused useModifier modifier
Value TarvGetPSMouseVert(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    // Every vertex that is not hidden, whichever way its faces turn.
    BitArray candidates(mesh.numv);
    SetBitsWhere(candidates, mesh.numv,
                 [&](int vv) { return !mesh.v[size_t(vv)].GetFlag(MN_HIDDEN); });
    const ScreenProjection view(node);
    return NearestValue(NearestVertex(mesh, candidates, view));
}

// TarvGetMouseEdge node byAngle nearVertices edges useModifier modifier
Value TarvGetMouseEdge(const Args& args) {
    const bool byAngle = args.Int(1) != 0;
    const bool nearVertices = args.Int(2) != 0;
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    const ScreenProjection view(node);
    const BitArray edges = nearVertices ? EdgesNearCursor(mesh, node, view) : args.BitArrayAt(3);
    if (!byAngle) return EdgeUnderCursor(mesh, edges, view);
    return Value::Integer(WidestAngleEdge(mesh, edges, view).index + 1);
}

// TarvGetBorderEdge node withScore useModifier modifier
Value TarvGetBorderEdge(const Args& args) {
    const bool withScore = args.Int(1) != 0;
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    const BitArray border = VisibleBorderEdges(mesh, BackfacingFaces(mesh, node));
    const ScreenProjection view(node);
    const Scored best = WidestAngleEdge(mesh, border, view);
    if (withScore) return Value::Point2(float(best.index + 1), best.score);
    return Value::Integer(best.index + 1);
}

// TarvGetMouseFace node useModifier modifier
Value TarvGetMouseFace(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    const BitArray backfacing = BackfacingFaces(mesh, node);
    const ScreenProjection view(node);
    // The centres' distances in parallel, then the nearest in index order.
    std::vector<float> distances;
    FillList(distances, mesh.numf, [&](int ff) {
        const MNFace& face = mesh.f[size_t(ff)];
        if (backfacing[ff] || face.GetFlag(MN_HIDDEN) || face.GetFlag(MN_DEAD)) return kFar;
        const int deg = std::clamp(face.deg, 0, face.vtx.size());
        if (deg == 0) return kFar;
        Point3 centre;
        for (int k = 0; k < deg; ++k) centre += mesh.P(face.vtx[k]);
        return view.CursorDistance(centre / float(deg));
    });
    Nearest best;
    for (int ff = 0; ff < int(distances.size()); ++ff)
        if (distances[size_t(ff)] < best.distance) best = {ff, distances[size_t(ff)]};
    return Value::Integer(best.index + 1);
}

// A vertex a new face may be drawn from: one without edges, or one on a visible open edge.
bool DrawableCorner(const MNMesh& mesh, int vv, const BitArray& borderEdges) {
    const IntList& around = mesh.vedg[size_t(vv)];
    if (around.size() == 0) return true;
    return std::any_of(around.begin(), around.end(), [&](int ee) { return borderEdges[ee]; });
}

// TarvGetDrawVerts node useModifier modifier
Value TarvGetDrawVerts(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    INode* node = TransformNode(args, target);
    const BitArray borderEdges = VisibleBorderEdges(mesh, BackfacingFaces(mesh, node));
    // The corners of the faces along the visible open edges, and the vertices without faces.
    BitArray candidates(mesh.numv);
    borderEdges.ForEachSet([&](int ee) {
        const int ff = mesh.e[size_t(ee)].f1;
        if (ff < 0 || ff >= mesh.numf) return;
        const MNFace& face = mesh.f[size_t(ff)];
        const int deg = std::clamp(face.deg, 0, face.vtx.size());
        for (int k = 0; k < deg; ++k) {
            const int vv = face.vtx[k];
            if (vv >= 0 && vv < mesh.numv && !mesh.v[size_t(vv)].GetFlag(MN_HIDDEN))
                candidates.Set(vv);
        }
    });
    FacelessVertices(mesh, candidates);
    if (!candidates.AtLeastNSet(4)) return Value::Undefined();
    const ScreenProjection view(node);
    BitArray corners(mesh.numv);
    for (int vv : NearestSlots(mesh, candidates, 4, view)) {
        if (vv < 0 || !DrawableCorner(mesh, vv, borderEdges)) return Value::Undefined();
        corners.Set(vv);
    }
    return Value::BitArray(std::move(corners));
}

Primitive tarvGetMouseVertPrimitive("TarvGetMouseVert", TarvGetMouseVert);
Primitive tarvGetConnectVertPrimitive("TarvGetConnectVert", TarvGetConnectVert);
Primitive tarvGetMouseEdgePrimitive("TarvGetMouseEdge", TarvGetMouseEdge);
Primitive tarvGetBorderEdgePrimitive("TarvGetBorderEdge", TarvGetBorderEdge);
Primitive tarvGetMouseFacePrimitive("TarvGetMouseFace", TarvGetMouseFace);
Primitive tarvGetPSMouseVertPrimitive("TarvGetPSMouseVert", TarvGetPSMouseVert);
Primitive tarvGetDrawVertsPrimitive("TarvGetDrawVerts", TarvGetDrawVerts);

}  // namespace
}  // namespace tarvex
