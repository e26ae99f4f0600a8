/*
 * Computes where a vertex should move so that the surface flows through it, only reading the mesh.
 * FlowTarget takes the two edges at k that are off the loop, collects the faces beside them,
 * extends the surface inwards from each far vertex with FlowContinuation and lets FlowPoint blend
 * the two results. VertexFlowTarget works without a loop, from the neighbours of k and the edges
 * that lead away from them. Both return nothing when the surroundings of k do not fit.
 */
#include "modelling/flow_target.h"

#include <algorithm>
#include <vector>

namespace tarvex {

namespace {

int FaceDegree(const MNMesh& mesh, int face) {
    return face >= 0 && face < mesh.numf ? mesh.f[size_t(face)].deg : 0;
}

bool HasFaceBelowFiveSides(const MNMesh& mesh, int face) {
    // The sign test is needed because FaceDegree gives 0 for a missing face, which would otherwise
    // pass as fewer than five sides.
    return face >= 0 && FaceDegree(mesh, face) < 5;
}

// Whether edge r belongs to Y, the edges that do not continue the cross-section.
bool InY(const MNMesh& mesh, const MNEdge& r, const FlowFaces& F, bool threeEdges,
         FlowFaceRule rule) {
    if (!threeEdges) return F.Has(r.f1) || F.Has(r.f2);  // G: the edges of the faces of F
    auto counts = [&](int face) {
        if (face < 0 || !HasFaceBelowFiveSides(mesh, face)) return false;
        // A quad outside F puts its edge into Y only under AllFaces; a face with five or more
        // sides does not count under either rule.
        return rule == FlowFaceRule::AllFaces || F.Has(face);
    };
    return counts(r.f1) || counts(r.f2);
}

}  // namespace

void FlowFaces::Add(int face) {
    // Open sides (negative indices) and repeats are dropped here, so callers can pass both faces
    // of an edge unchecked.
    if (face < 0 || Has(face) || count == 4) return;
    faces[count++] = face;
}

bool FlowFaces::Has(int face) const {
    return face >= 0 && std::find(faces, faces + count, face) != faces + count;
}

Point3 FlowContinuation(const MNMesh& mesh, int f, int o, const Point3& M, float h,
                        const FlowFaces& F, FlowFaceRule rule) {
    const IntList& R = mesh.vedg[size_t(f)];
    const bool threeEdges = R.size() == 3;
    int continuing = -1, count = 0;
    // In a regular quad grid f has four edges: the one to k and the two sideways ones touch faces
    // of F, which leaves exactly one edge leading outwards.
    for (int r : R) {
        if (InY(mesh, mesh.e[size_t(r)], F, threeEdges, rule)) continue;
        continuing = r;
        ++count;
    }
    const Point3 pf = mesh.P(f);
    if (count == 1) {
        const int q = mesh.e[size_t(continuing)].OtherVert(f);
        // Goes from q through f and a distance h beyond it: with f at x = 1, q at x = 3 and h = 1
        // the point lies at x = 0.
        return pf + Normalize(pf - mesh.P(q)) * h;
    }
    Point3 normalSum;
    int outside = 0;
    for (int face : mesh.vfac[size_t(f)]) {
        // The faces of F are left out so that the normal describes the surface around the
        // cross-section, not the part being moved.
        if (F.Has(face)) continue;
        normalSum += mesh.GetFaceNormal(face, true);
        ++outside;
    }
    if (outside == 0) return M;
    const Point3 N = Normalize(normalSum / float(outside));
    const Point3 d = Normalize(mesh.P(o) - pf);
    const Point3 t = (N ^ d) ^ N;  // d's part tangent to the surface at f
    // t is not normalized again, so the step shrinks as d tilts away from the tangent plane: at 60
    // degrees t has length 0.5 and the step is 0.575 h.
    return pf + t * (1.15f * h);
}

Point3 FlowPoint(const Point3& M, const Point3& Ca, const Point3& Cb) {
    const Point3 A = (Ca + Cb) / 2.0f;
    // Goes 35 percent of the way from M to A: with A at a distance of 2 the point lies 0.7 from M.
    return M + Normalize(A - M) * (0.35f * Length(A - M));
}

std::optional<FlowResult> FlowTarget(const MNMesh& mesh, int k, const BitArray& loopEdges,
                                     FlowFaceRule rule) {
    int cross[2] = {-1, -1}, count = 0;
    for (int ee : mesh.vedg[size_t(k)]) {
        if (loopEdges[ee]) continue;
        // Counting goes on past two without storing, so a vertex with three or more such edges is
        // refused and the array is not overrun.
        if (count < 2) cross[count] = ee;
        ++count;
    }
    if (count != 2) return std::nullopt;
    int a = mesh.e[size_t(cross[0])].OtherVert(k);
    int b = mesh.e[size_t(cross[1])].OtherVert(k);
    // h is measured from a, so a fixed choice of a keeps the result independent of the edge order
    // at k.
    if (b < a) std::swap(a, b);
    FlowFaces F;
    for (int ee : cross) {
        F.Add(mesh.e[size_t(ee)].f1);
        F.Add(mesh.e[size_t(ee)].f2);
    }
    const Point3 M = (mesh.P(a) + mesh.P(b)) / 2.0f;
    const float h = Length(mesh.P(a) - M);
    const Point3 Ca = FlowContinuation(mesh, a, b, M, h, F, rule);
    const Point3 Cb = FlowContinuation(mesh, b, a, M, h, F, rule);
    return FlowResult{FlowPoint(M, Ca, Cb), M};
}

std::optional<Point3> VertexFlowTarget(const MNMesh& mesh, int k) {
    const IntList& faces = mesh.vfac[size_t(k)];
    const IntList& edges = mesh.vedg[size_t(k)];
    if (faces.empty() || edges.empty()) return std::nullopt;
    auto inGk = [&](const MNEdge& e) {
        return std::find(faces.begin(), faces.end(), e.f1) != faces.end() ||
               (e.f2 >= 0 && std::find(faces.begin(), faces.end(), e.f2) != faces.end());
    };

    std::vector<int> ring;
    ring.reserve(size_t(edges.size()));
    Point3 Q;
    for (int ee : edges) {
        ring.push_back(mesh.e[size_t(ee)].OtherVert(k));
        Q += mesh.P(ring.back());
    }
    Q /= float(ring.size());
    auto onRing = [&](int v) { return std::find(ring.begin(), ring.end(), v) != ring.end(); };

    Point3 sum;
    int contributions = 0;
    for (int r : ring) {
        const Point3 pr = mesh.P(r);
        for (int ee : mesh.vedg[size_t(r)]) {
            const MNEdge& e = mesh.e[size_t(ee)];
            // Edges bordering a face around k, which include the spokes to k, lie inside the
            // neighbourhood; only edges leading away from it may contribute.
            if (inGk(e)) continue;
            const int s = e.OtherVert(r);
            // An edge between two ring vertices leaves the ring in no direction: it gives
            // nothing.
            if (s == k || onRing(s)) continue;
            // Extends the line from s through r by the distance from r to Q: with Q at 0, r at x =
            // 1 and s at x = 2 the contribution falls on Q, so a flat, even surface gives no pull.
            sum += pr + Normalize(pr - mesh.P(s)) * Length(pr - Q);
            ++contributions;
        }
    }
    if (contributions == 0) return std::nullopt;
    const Point3 A = sum / float(contributions);
    return Q + Normalize(A - Q) * (0.35f * Length(Q - A));
}

}  // namespace tarvex
