// The UV and shape tools: TarvPolyToUV and TarvUVToPoly turn mesh elements into the map
// vertices of a map channel and back, TarvUpdateUV tells the object its map data changed,
// TarvQuadrify chooses the edges whose removal pairs triangles into the squarest quads,
// TarvGeoPoly makes the selected faces regular polygons, and TarvSetSize gives the node the
// vertex positions of another node's mesh through world space.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "frame/commit_undo.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "frame/vertex_writes.h"
#include "platform/primitive.h"
#include "platform/script_error.h"
#include "platform/tri_mesh.h"

namespace tarvex {

namespace {

// The map channel `pos` names, or a script error when the mesh does not have it in use.
const MNMap& MapChannelArg(const Args& args, int pos, const MNMesh& mesh) {
    const int channel = args.Int(pos);
    const MNMap* map = mesh.M(channel);
    if (!map)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the mesh has no map channel " +
                          std::to_string(channel));
    return *map;
}

// The map vertex at corner k of map face f, or -1 when the map data does not have it.
int MapVertexAt(const MNMap& map, int f, int k) {
    const MNMapFace* mf = map.F(f);
    if (!mf || k < 0 || k >= mf->deg || k >= mf->tv.size()) return -1;
    const int tv = mf->tv[k];
    return tv >= 0 && tv < map.numv ? tv : -1;
}

// Calls fn(map vertex) for the map vertex of v in every face around v.
template <class Fn>
void ForEachMapVertexOf(const MNMesh& mesh, const MNMap& map, int v, Fn&& fn) {
    for (int f : mesh.vfac[static_cast<size_t>(v)]) {
        const int tv = MapVertexAt(map, f, mesh.F(f)->VertIndex(v));
        if (tv >= 0) fn(tv);
    }
}

// ---- map conversions ----------------------------------------------------------------------

// TarvPolyToUV(node, mapChannel, elements, level, useModifier, modifier): level 1 the map
// vertices of the vertices (a bit array), level 2 one point2 (a + 1, b + 1) per face of each
// edge naming its map vertices there; other levels undefined.
Value TarvPolyToUV(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const BitArray& elements = args.BitArrayAt(2);
    const int level = args.Int(3);
    if (level != 1 && level != 2) return Value::Undefined();
    const MNMesh& mesh = *target.mesh;
    const MNMap& map = MapChannelArg(args, 1, mesh);

    if (level == 1) {
        BitArray result(map.numv);
        elements.ForEachSet([&](int v) {
            if (v < mesh.numv) ForEachMapVertexOf(mesh, map, v, [&](int tv) { result.Set(tv); });
        });
        return Value::BitArray(std::move(result));
    }
    std::vector<Value> pairs;
    pairs.reserve(static_cast<size_t>(mesh.nume));
    std::vector<int> ends;
    elements.ForEachSet([&](int e) {
        if (e >= mesh.nume) return;
        const MNEdge& edge = *mesh.E(e);
        ends.clear();
        for (int v : {edge.v1, edge.v2})
            if (v >= 0 && v < mesh.numv)
                ForEachMapVertexOf(mesh, map, v, [&](int tv) { ends.push_back(tv); });
        for (int f : {edge.f1, edge.f2}) {
            if (f < 0) continue;
            const MNMapFace* mf = map.F(f);
            int a = -1, b = -1;
            for (int k = 0; mf && k < mf->deg && k < mf->tv.size(); ++k) {
                if (std::find(ends.begin(), ends.end(), mf->tv[k]) == ends.end()) continue;
                (a < 0 ? a : b) = mf->tv[k];
            }
            pairs.push_back(Value::Point2(float(a + 1), float(b + 1)));
        }
    });
    return Value::Array(std::move(pairs));
}

// TarvUVToPoly(node, mapChannel, elements, level, useModifier, modifier): the vertices (level
// 1) or the edges with both ends among them (level 2) of the face corners using a map vertex
// of `elements`; other levels undefined.
Value TarvUVToPoly(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const BitArray& elements = args.BitArrayAt(2);
    const int level = args.Int(3);
    if (level != 1 && level != 2) return Value::Undefined();
    const MNMesh& mesh = *target.mesh;
    const MNMap& map = MapChannelArg(args, 1, mesh);

    BitArray verts(mesh.numv);
    for (int f = 0; f < std::min(map.numf, mesh.numf); ++f) {
        const MNFace& face = *mesh.F(f);
        for (int k = 0; k < face.deg && k < face.vtx.size(); ++k) {
            const int tv = MapVertexAt(map, f, k);
            const int v = face.vtx[k];
            if (tv >= 0 && elements[tv] && v >= 0 && v < mesh.numv) verts.Set(v);
        }
    }
    if (level == 1) return Value::BitArray(std::move(verts));
    return Value::BitArray(ConvertSelection(MNM_SL_VERTEX, MNM_SL_EDGE, mesh, verts));
}

// TarvUpdateUV(node): tells the Editable Poly that its map data changed.
Value TarvUpdateUV(const Args& args) {
    EPoly* poly = EditablePolyOf(args.Node(0));
    poly->LocalDataChanged(PART_DISPLAY);
    poly->RefreshScreen();
    return Value::Ok();
}

// ---- TarvQuadrify -------------------------------------------------------------------------

// The angle between two directions in degrees; the dot product of the unit vectors is
// clamped so that rounding never takes it out of the arc cosine's range.
float AngleDegrees(const Point3& a, const Point3& b) {
    return std::acos(std::clamp(DotProd(Normalize(a), Normalize(b)), -1.0f, 1.0f)) * 57.29578f;
}

// The corner of triangle f that is neither a nor b.
int ThirdCorner(const MNFace& face, int a, int b) {
    for (int k = 0; k < 3; ++k)
        if (face.vtx[k] != a && face.vtx[k] != b) return face.vtx[k];
    return -1;
}

struct QuadRecord {
    float key;  // |S_A - 90| + |S_B - 90|: how far the quad's corners at the edge's ends are from
                // square
    int edge;
};

// The record of an edge between two triangles; none for other edges or when a side of the
// quad has no length (its angles do not exist).
std::optional<QuadRecord> QuadRecordOf(const MNMesh& mesh, int e) {
    const MNEdge& edge = *mesh.E(e);
    if (edge.f1 < 0 || edge.f2 < 0 || edge.GetFlag(MN_DEAD)) return std::nullopt;
    const MNFace& f1 = *mesh.F(edge.f1);
    const MNFace& f2 = *mesh.F(edge.f2);
    if (f1.deg != 3 || f2.deg != 3) return std::nullopt;
    const int c = ThirdCorner(f1, edge.v1, edge.v2), d = ThirdCorner(f2, edge.v1, edge.v2);
    if (c < 0 || d < 0) return std::nullopt;
    const Point3 xa = mesh.P(edge.v1), xb = mesh.P(edge.v2), xc = mesh.P(c), xd = mesh.P(d);
    for (const Point3& side : {xb - xa, xc - xa, xd - xa, xc - xb, xd - xb})
        if (!(side.LengthSquared() > 0.0f)) return std::nullopt;
    const float sa = AngleDegrees(xb - xa, xc - xa) + AngleDegrees(xb - xa, xd - xa);
    const float sb = AngleDegrees(xa - xb, xc - xb) + AngleDegrees(xa - xb, xd - xb);
    const float key = std::abs(sa - 90.0f) + std::abs(sb - 90.0f);
    if (!std::isfinite(key)) return std::nullopt;
    return QuadRecord{key, e};
}

// TarvQuadrify(node, selectedOnly, useModifier, modifier): the edges to remove so that pairs
// of triangles become the squarest quads; the mesh is not changed.
Value TarvQuadrify(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const bool selectedOnly = args.Bool(1);
    const MNMesh& mesh = *target.mesh;

    BitArray candidates(mesh.nume);
    if (!selectedOnly) {
        candidates = BitArray(mesh.nume, true);
    } else if (mesh.selLevel == MNM_SL_VERTEX) {
        BitArray verts;
        mesh.getVerticesByFlag(verts, MN_SEL, 0);
        candidates = VerticesToEdges(mesh, verts);
    } else if (mesh.selLevel == MNM_SL_EDGE) {
        mesh.getEdgesByFlag(candidates, MN_SEL, 0);
    } else if (mesh.selLevel == MNM_SL_FACE) {
        BitArray faces;
        mesh.getFacesByFlag(faces, MN_SEL, 0);
        candidates = FacesToEdges(mesh, faces);
    }

    std::vector<std::optional<QuadRecord>> perEdge(static_cast<size_t>(mesh.nume));
    tbb::parallel_for(tbb::blocked_range<int>(0, mesh.nume, 4096),
                      [&](const tbb::blocked_range<int>& r) {
                          for (int e = r.begin(); e < r.end(); ++e)
                              if (candidates[e])
                                  perEdge[static_cast<size_t>(e)] = QuadRecordOf(mesh, e);
                      });
    std::vector<QuadRecord> records;
    for (const auto& rec : perEdge)
        if (rec) records.push_back(*rec);
    // Equal keys are ordered by edge, so the choice is the same on every run.
    tbb::parallel_sort(records.begin(), records.end(),
                       [](const QuadRecord& a, const QuadRecord& b) {
                           return a.key < b.key || (a.key == b.key && a.edge < b.edge);
                       });

    BitArray chosen(mesh.nume), blocked(mesh.nume);
    for (const QuadRecord& rec : records) {
        if (blocked[rec.edge]) continue;
        chosen.Set(rec.edge);
        const MNEdge& edge = *mesh.E(rec.edge);
        for (int f : {edge.f1, edge.f2})
            for (int ed : mesh.F(f)->edg)
                if (ed >= 0 && ed < mesh.nume) blocked.Set(ed);
    }
    return Value::BitArray(std::move(chosen));
}

// ---- TarvGeoPoly --------------------------------------------------------------------------

// v turned by `angle` radians about the unit axis n (right-hand rule).
Point3 TurnAbout(const Point3& v, const Point3& n, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + (n ^ v) * s + n * (DotProd(n, v) * (1.0f - c));
}

Point3 Mean(const std::vector<Point3>& points) {
    Point3 sum;
    for (const Point3& p : points) sum += p;
    return sum / float(points.size());
}

float MeanDistance(const std::vector<Point3>& points, const Point3& centre) {
    float sum = 0.0f;
    for (const Point3& p : points) sum += Length(p - centre);
    return sum / float(points.size());
}

// The regular polygon face f becomes: corner k of the face's corner list goes to entry k.
std::vector<Point3> RegularPlacement(const MNMesh& mesh, int f) {
    const MNFace& face = *mesh.F(f);
    const int n = face.deg;
    auto P = [&](int k) { return mesh.P(face.vtx[k % n]); };
    float total = 0.0f;
    for (int k = 0; k < n; ++k) total += Length(P(k + 1) - P(k));
    const float mean = total / float(n);

    // Equal sides: each end of an edge moves along it by the edge's excess over the mean;
    // every corner lies on two edges and takes the middle of its two moved positions.
    std::vector<Point3> q(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const Point3 a = P(k), b = P(k + 1);
        const float excess = Length(b - a) - mean;
        q[static_cast<size_t>(k)] += a + Normalize(b - a) * excess;
        q[static_cast<size_t>((k + 1) % n)] += b + Normalize(a - b) * excess;
    }
    for (Point3& p : q) p *= 0.5f;

    // On a circle, then evenly round it from the first corner's direction.
    const Point3 m = Mean(q);
    const float r1 = MeanDistance(q, m);
    std::vector<Point3> q2(q.size());
    for (size_t k = 0; k < q.size(); ++k) q2[k] = m + Normalize(q[k] - m) * r1;
    const Point3 m2 = Mean(q2);
    const float r2 = MeanDistance(q2, m2);
    const Point3 u = Normalize(q[0] - m2);
    const Point3 normal = mesh.GetFaceNormal(f, true);
    const float step = DegToRad(360.0f / float(n));
    std::vector<Point3> placed(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        placed[static_cast<size_t>(k)] = m2 + TurnAbout(u, normal, float(k) * step) * r2;
    return placed;
}

// TarvGeoPoly(node, useModifier, modifier): every selected face becomes a regular polygon; a
// vertex shared by several takes the mean of their placements.
Value TarvGeoPoly(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    std::vector<Point3> sum(static_cast<size_t>(mesh.numv));
    std::vector<int> count(static_cast<size_t>(mesh.numv), 0);
    for (int f = 0; f < mesh.numf; ++f) {
        const MNFace& face = *mesh.F(f);
        if (!face.GetFlag(MN_SEL) || face.GetFlag(MN_DEAD) || face.deg < 3) continue;
        const std::vector<Point3> placed = RegularPlacement(mesh, f);
        for (int k = 0; k < face.deg; ++k) {
            const size_t v = static_cast<size_t>(face.vtx[k]);
            sum[v] += placed[static_cast<size_t>(k)];
            ++count[v];
        }
    }
    std::vector<VertexTarget> writes;
    for (int v = 0; v < mesh.numv; ++v) {
        if (count[static_cast<size_t>(v)] == 0) continue;
        // A face too degenerate to have a placement (no length, no normal) leaves its vertices.
        const Point3 p = sum[static_cast<size_t>(v)] / float(count[static_cast<size_t>(v)]);
        if (IsFinite(p)) writes.push_back({v, p});
    }
    WriteVertexTargets(target, writes);
    return Value::Ok();
}

// ---- TarvSetSize --------------------------------------------------------------------------

// TarvSetSize(node, sourceNode): every vertex of the node's Editable Poly moves to the world
// position of the source mesh's vertex of the same number.
Value TarvSetSize(const Args& args) {
    INode* node = args.Node(0);
    INode* source = args.Node(1);
    EPoly* poly = EditablePolyOf(node);
    MNMesh& mesh = *poly->GetMeshPtr();
    const TimeValue t = GetCOREInterface()->GetTime();
    Mesh sourceMesh;
    if (!source->EvalTriMesh(t, sourceMesh))
        ThrowRuntimeError("TarvSetSize: the source node does not evaluate to a triangle mesh");
    if (std::min(sourceMesh.getNumVerts(), static_cast<int>(sourceMesh.verts.size())) < mesh.numv)
        ThrowRuntimeError("TarvSetSize: the source mesh has " +
                          std::to_string(sourceMesh.getNumVerts()) + " vertices, fewer than the " +
                          std::to_string(mesh.numv) + " of the node");
    const Matrix3 sourceToWorld = source->GetObjectTM(t);
    const Matrix3 worldToTarget = Inverse(node->GetObjectTM(t));
    HoldVertexPositions(node);
    for (int v = 0; v < mesh.numv; ++v)
        mesh.P(v) = sourceMesh.getVert(v) * sourceToWorld * worldToTarget;
    poly->LocalDataChanged(PART_GEOM);
    poly->RefreshScreen();
    return Value::Ok();
}

const Primitive tarvPolyToUV("TarvPolyToUV", TarvPolyToUV, 0);
const Primitive tarvUVToPoly("TarvUVToPoly", TarvUVToPoly, 0);
const Primitive tarvUpdateUV("TarvUpdateUV", TarvUpdateUV, 0);
const Primitive tarvQuadrify("TarvQuadrify", TarvQuadrify, 0);
const Primitive tarvGeoPoly("TarvGeoPoly", TarvGeoPoly, 0);
const Primitive tarvSetSize("TarvSetSize", TarvSetSize, 0);

}  // namespace

}  // namespace tarvex
