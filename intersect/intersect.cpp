// The intersect tools: where a world-space ray first meets a node's surface (TarvIntersect),
// the normal there (TarvIntersectNormal), the face and barycentric weights there
// (TarvIntersectVC), the same hit on an Editable Poly or Edit Poly mesh (TarvPIntersect), and
// where two segments cross in the XY plane (TarvIntersectLines).
//
// The ray test is one-sided and takes the smallest line parameter of any sign below
// 1,000,000, the lowest triangle winning a tie. The triangles come from the library's kept
// ray indices (frame/ray_indexes.h), which give exactly the answer of testing every triangle
// in order and are rebuilt only when the geometry changed, so the drawing tools can cast a ray
// on every mouse move. The indices are in object space: the ray is carried into it.
#include <optional>

#include "frame/ray_indexes.h"
#include "frame/target_mesh.h"
#include "platform/primitive.h"
#include "platform/ray_index.h"

namespace tarvex {

namespace {

constexpr float kDetCutoff = 0.0000001f;

struct ObjectRay {
    Point3 origin;
    Point3 dir;
    Matrix3 toWorld;
};

// The ray in the node's object space at time t: origin times the inverse object transform,
// direction times its rotation part.
ObjectRay IntoObjectSpace(INode& node, const Ray& ray, TimeValue t) {
    const Matrix3 toWorld = node.GetObjectTM(t);
    const Matrix3& toObject = CachedInverse(toWorld);
    return ObjectRay{ray.p * toObject, VectorTransform(ray.dir, toObject), toWorld};
}

struct MeshHit {
    const RayIndex* index;  // the cache's, alive until the cache is next asked
    RayHit hit;
    Matrix3 toWorld;
};

// The nearest hit on the node's evaluated triangle mesh. A node that does not evaluate to a
// triangle mesh has no hit: these functions run inside tracking callbacks, where a script
// error would end the tool.
std::optional<MeshHit> NodeHit(const Args& args) {
    INode* node = args.Node(0);
    const Ray ray = args.RayAt(1);
    const TimeValue t = GetCOREInterface()->GetTime();
    const RayIndex* index = RayIndexes().NodeIndex(*node, t);
    if (!index) return std::nullopt;
    const ObjectRay r = IntoObjectSpace(*node, ray, t);
    const std::optional<RayHit> hit = index->Nearest(r.origin, r.dir, kDetCutoff);
    if (!hit) return std::nullopt;
    return MeshHit{index, *hit, r.toWorld};
}

const Point3& Corner(const RayIndex& index, int triangle, int k) {
    return index.Positions()[static_cast<size_t>(index.Triangle(triangle)[static_cast<size_t>(k)])];
}

// TarvIntersect(node, ray): the hit point in world space, or undefined.
Value TarvIntersect(const Args& args) {
    const std::optional<MeshHit> h = NodeHit(args);
    if (!h) return Value::Undefined();
    return Value::Point3(h->hit.point * h->toWorld);
}

// TarvIntersectNormal(node, ray): the unit normal (P1 - P0) x (P2 - P0) of the hit triangle in
// world space, or undefined.
Value TarvIntersectNormal(const Args& args) {
    const std::optional<MeshHit> h = NodeHit(args);
    if (!h) return Value::Undefined();
    const Point3& p0 = Corner(*h->index, h->hit.triangle, 0);
    const Point3& p1 = Corner(*h->index, h->hit.triangle, 1);
    const Point3& p2 = Corner(*h->index, h->hit.triangle, 2);
    const Point3 n = (p1 - p2) ^ (p0 - p2);
    return Value::Point3(Normalize(-VectorTransform(n, h->toWorld)));
}

// TarvIntersectVC(node, ray): #(face index + 1, barycentric weights of v0, v1, v2), or
// undefined.
Value TarvIntersectVC(const Args& args) {
    const std::optional<MeshHit> h = NodeHit(args);
    if (!h) return Value::Undefined();
    const Point3& p0 = Corner(*h->index, h->hit.triangle, 0);
    const Point3& p1 = Corner(*h->index, h->hit.triangle, 1);
    const Point3& p2 = Corner(*h->index, h->hit.triangle, 2);
    const Point3& H = h->hit.point;
    const float a0 = Length((H - p1) ^ (H - p2)) * 0.5f;
    const float a1 = Length((H - p2) ^ (H - p0)) * 0.5f;
    const float a2 = Length((H - p0) ^ (H - p1)) * 0.5f;
    const float k = 1.0f / (a0 + a1 + a2);
    return Value::Array({Value::Integer(h->index->TriangleFace(h->hit.triangle) + 1),
                         Value::Point3(a0 * k, a1 * k, a2 * k)});
}

// TarvPIntersect(node, ray, useModifier, modifier): the hit point in world space on the poly
// mesh (faces split into fans), or undefined.
Value TarvPIntersect(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    // The modifier path does not convert the node for the mesh, but the ray still needs the
    // node's transform.
    INode* node = args.Node(0);
    const Ray ray = args.RayAt(1);
    std::shared_ptr<const RayIndex> index = RayIndexes().ForPolyMesh(*target.mesh);
    const ObjectRay r = IntoObjectSpace(*node, ray, GetCOREInterface()->GetTime());
    const std::optional<RayHit> hit = index->Nearest(r.origin, r.dir, kDetCutoff);
    if (!hit) return Value::Undefined();
    return Value::Point3(hit->point * r.toWorld);
}

bool SameXY(const Point3& a, const Point3& b) {
    return a.x == b.x && a.y == b.y;
}

// Two directions from `from` pointing almost exactly apart: `from` lies on the segment
// between the two other points.
bool PointsApart(const Point3& from, const Point3& a, const Point3& b) {
    return DotProd(Normalize(a - from), Normalize(b - from)) < -0.9962f;
}

Value XY(const Point3& p) {
    return Value::Point2(p.x, p.y);
}

// TarvIntersectLines(A1, A2, B1, B2): where segment A1-A2 crosses segment B1-B2 in the XY
// plane (point2), or undefined.
Value TarvIntersectLines(const Args& args) {
    const Point3 a1 = args.Point3At(0), a2 = args.Point3At(1);
    const Point3 b1 = args.Point3At(2), b2 = args.Point3At(3);
    if (b1.x > a1.x && b1.x > a2.x && b2.x > a1.x && b2.x > a2.x) return Value::Undefined();
    if (b1.x < a1.x && b1.x < a2.x && b2.x < a1.x && b2.x < a2.x) return Value::Undefined();
    if (b1.y > a1.y && b1.y > a2.y && b2.y > a1.y && b2.y > a2.y) return Value::Undefined();
    if (b1.y < a1.y && b1.y < a2.y && b2.y < a1.y && b2.y < a2.y) return Value::Undefined();
    if (SameXY(b1, a1) || SameXY(b1, a2)) return XY(b1);
    if (SameXY(b2, a1) || SameXY(b2, a2)) return XY(b2);

    const auto flat = [](const Point3& p) { return Point3(p.x, p.y, 0.0f); };
    if (PointsApart(flat(a1), flat(b2), flat(b1))) return XY(a1);
    if (PointsApart(a2, b2, b1)) return XY(a2);
    if (PointsApart(b1, a2, a1)) return XY(b1);
    if (PointsApart(b2, a2, a1)) return XY(b2);

    const float k = 1.0f / ((b2.y - b1.y) * (a2.x - a1.x) - (a2.y - a1.y) * (b2.x - b1.x));
    const float r = ((a1.y - b1.y) * (b2.x - b1.x) - (b2.y - b1.y) * (a1.x - b1.x)) * k;
    const float s = ((a1.y - b1.y) * (a2.x - a1.x) - (a2.y - a1.y) * (a1.x - b1.x)) * k;
    if (!(r > 0.0f && r < 1.0f && s > 0.0f && s < 1.0f)) return Value::Undefined();
    return Value::Point2(a1.x + (a2.x - a1.x) * r, a1.y + (a2.y - a1.y) * r);
}

const Primitive tarvIntersect("TarvIntersect", TarvIntersect, 0);
const Primitive tarvIntersectNormal("TarvIntersectNormal", TarvIntersectNormal, 0);
const Primitive tarvIntersectVC("TarvIntersectVC", TarvIntersectVC, 0);
const Primitive tarvPIntersect("TarvPIntersect", TarvPIntersect, 0);
const Primitive tarvIntersectLines("TarvIntersectLines", TarvIntersectLines, 0);

}  // namespace

}  // namespace tarvex
