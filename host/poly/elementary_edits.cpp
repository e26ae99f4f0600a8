// The kernel's elementary edits (sketches and preconditions in mesh_edit.h).
#include <stdexcept>

#include "host/poly/mesh_edit.h"

namespace tarvex::host::poly {

namespace {

// Weighting both ends avoids the difference b - a, which could overflow for huge opposite
// coordinates, and gives b itself at t = 1.
Point3 Lerp(const Point3& a, const Point3& b, float t) {
    return a * (1.0f - t) + b * t;
}

// The mean of every step-th corner of a face. Corners beyond half the float range overflow the
// plain sum; their mean is then taken of the corners scaled down first, finite as they are.
Point3 CornerMean(const MNMesh& m, const IntList& vtx, int step, int count) {
    Point3 sum;
    for (int k = 0; k < vtx.size(); k += step) sum += m.P(vtx[k]);
    sum /= float(count);
    if (IsFinite(sum)) return sum;
    Point3 scaled;
    for (int k = 0; k < vtx.size(); k += step) scaled += m.P(vtx[k]) / float(count);
    return IsFinite(scaled) ? scaled : sum;
}

// The position k found here means that e leaves corner k and ends at corner k + 1, wrapping at the
// end; the edits index map corners by it too.
int EdgePosition(const MNFace& face, int e, int f) {
    const int k = face.EdgeIndex(e);
    if (k < 0)
        throw std::logic_error("kernel: edge " + std::to_string(e) + " is not in face " +
                               std::to_string(f));
    return k;
}

void SetMapCorners(MNMapFace& mf, IntList tv) {
    // The size is read before the move, which may leave tv empty.
    mf.deg = tv.size();
    mf.tv = std::move(tv);
}

bool Joined(const MNMesh& m, int a, int b) {
    for (int e : m.vedg[size_t(a)])
        if (m.e[size_t(e)].OtherVert(a) == b) return true;
    return false;
}

// A broken precondition is the calling operation's fault; its session rolls back.
void Require(bool ok, const char* edit) {
    if (!ok)
        throw std::logic_error(std::string("kernel: ") + edit + " called against its precondition");
}

}  // namespace

// ---- preconditions --------------------------------------------------------------------------

bool CanSplitEdge(const MNMesh& m, int e, float t) {
    // An edge without an f1 is refused because SplitEdge reads that face unconditionally. A NaN t
    // fails the comparisons; 0 and 1 pass and put the new vertex on an end.
    return EdgeLive(m, e) && m.e[size_t(e)].f1 >= 0 && t >= 0.0f && t <= 1.0f;
}

bool CanSplitFace(const MNMesh& m, int f, int i, int j) {
    if (!FaceLive(m, f)) return false;
    const MNFace& face = m.f[size_t(f)];
    // Expects i < j. Neighbouring corners are refused, including the pair 0 and deg - 1 that meets
    // across the wrap, so a quad can be cut only at (0, 2) or (1, 3).
    if (i < 0 || j >= face.deg || j - i < 2 || (i == 0 && j == face.deg - 1)) return false;
    // An edge between the two corners may exist outside this face; the cut would then make a
    // second one.
    return !Joined(m, face.vtx[i], face.vtx[j]);
}

bool CanPokeFace(const MNMesh& m, int f, bool everyOther) {
    // Every-other spokes end at alternate corners, which closes up around the face only when the
    // degree is even.
    return FaceLive(m, f) && (!everyOther || m.f[size_t(f)].deg % 2 == 0);
}

bool CanJoinEdges(const MNMesh& m, int v) {
    if (!VertLive(m, v)) return false;
    const IntList& around = m.vedg[size_t(v)];
    if (around.size() != 2) return false;
    const int u = m.e[size_t(around[0])].OtherVert(v), w = m.e[size_t(around[1])].OtherVert(v);
    // The merged edge will run from u to w, so it must not collapse to one vertex or double an
    // existing edge.
    if (u == w || Joined(m, u, w)) return false;
    for (int e : around)
        for (int f : {m.e[size_t(e)].f1, m.e[size_t(e)].f2})
            if (f >= 0 && m.f[size_t(f)].deg < 4) return false;
    return true;
}

// ---- edits ----------------------------------------------------------------------------------

int SplitEdge(MeshEdit& ed, int e, float t) {
    const MNMesh& m = ed.mesh;
    Require(CanSplitEdge(m, e, t), "SplitEdge");
    // A copy, because e's v2 is overwritten below while the old end is still needed.
    const MNEdge old = m.e[size_t(e)];
    const int f1 = old.f1, f2 = old.f2;
    const int k1 = EdgePosition(m.f[size_t(f1)], e, f1);
    const int k2 = f2 >= 0 ? EdgePosition(m.f[size_t(f2)], e, f2) : -1;

    const int n = ed.AddVert(Lerp(m.P(old.v1), m.P(old.v2), t));
    MNEdge half = old;
    half.v1 = n;
    const int e2 = ed.AppendEdge(half);
    ed.Edge(e).v2 = n;
    // v2 sees the appended half where it saw e: same place in its rotation.
    ed.ReplaceVertEdge(old.v2, e, e2);
    ed.VertEdges(n).push_back(e);
    ed.VertEdges(n).push_back(e2);

    // In f1 the edge runs v1 -> v2: v1 [e] n [e2] v2. In f2 it runs v2 -> v1: v2 [e2] n [e] v1.
    ed.ForEachMapEdit([&](MapEdit& me) {
        // Map corners are matched by position, as each side of the edge may have its own map
        // vertices. When both faces use the same pair, they share one new vertex; otherwise there
        // is a seam and each side gets its own.
        const MNMap& map = me.map;
        const int a1 = map.f[size_t(f1)].tv[k1],
                  a2 = map.f[size_t(f1)].tv[(k1 + 1) % map.f[size_t(f1)].deg];
        const int na = me.NewVert(Lerp(map.V(a1), map.V(a2), t));
        MNMapFace& a = me.F(f1);
        a.tv.insert(k1 + 1, na);
        a.deg = a.tv.size();
        if (f2 < 0) return;
        const int b2 = map.f[size_t(f2)].tv[k2],
                  b1 = map.f[size_t(f2)].tv[(k2 + 1) % map.f[size_t(f2)].deg];
        const int nb = (b1 == a1 && b2 == a2) ? na : me.NewVert(Lerp(map.V(b1), map.V(b2), t));
        MNMapFace& b = me.F(f2);
        b.tv.insert(k2 + 1, nb);
        b.deg = b.tv.size();
    });
    // With k1 = 0, corners (v1, v2, x) and edges (e, p, q) become (v1, n, v2, x) and (e, e2, p,
    // q).
    MNFace& a = ed.Face(f1);
    a.vtx.insert(k1 + 1, n);
    a.edg.insert(k1 + 1, e2);
    a.deg = a.vtx.size();
    if (f2 >= 0) {
        MNFace& b = ed.Face(f2);
        b.vtx.insert(k2 + 1, n);
        // Here the far half comes first: with k2 = 0, corners (v2, v1, y) and edges (e, r, s)
        // become (v2, n, v1, y) and (e2, e, r, s).
        b.edg[k2] = e2;
        b.edg.insert(k2 + 1, e);
        b.deg = b.vtx.size();
    }
    return n;
}

// The new face g takes corners i to j and f keeps the rest plus both ends. Cutting a hexagon at
// (1, 4) gives g corners 1, 2, 3, 4 and leaves f with 0, 1, 4, 5.
int SplitFace(MeshEdit& ed, int f, int i, int j) {
    const MNMesh& m = ed.mesh;
    Require(CanSplitFace(m, f, i, j), "SplitFace");
    const int g = m.numf;
    // The new edge's index is used in both faces before AddEdge creates it at the end, so no other
    // edge may be added in between.
    const int ne = m.nume;
    IntList gv, ge;
    {
        const MNFace& face = m.f[size_t(f)];
        gv.assign(face.vtx.data() + i, j - i + 1);
        ge.assign(face.edg.data() + i, j - i);
        ge.push_back(ne);
    }
    ed.AddFace(gv, ge, f);
    // Taken after AddFace, which may move the face array.
    MNFace& face = ed.Face(f);
    const int vi = face.vtx[i], vj = face.vtx[j];
    // Stops before the last entry, the new edge, which does not exist yet.
    for (int k = 0; k + 1 < ge.size(); ++k) ed.ReplaceEdgeFace(ge[k], f, g);
    for (int k = i + 1; k < j; ++k) ed.TouchVert(face.vtx[k]);
    face.edg[i] = ne;
    face.vtx.erase(i + 1, j - i - 1);
    face.edg.erase(i + 1, j - i - 1);
    face.deg = face.vtx.size();
    ed.ForEachMapEdit([&](MapEdit& me) {
        MNMapFace& mf = me.F(f);
        // g's corners are copied out before the erase removes the inner ones from f.
        SetMapCorners(me.F(g), IntList(mf.tv.data() + i, j - i + 1));
        mf.tv.erase(i + 1, j - i - 1);
        mf.deg = mf.tv.size();
    });
    // f (lower) has the new edge running vi -> vj, g runs it back.
    ed.AddEdge(vi, vj, f, g);
    return g;
}

int PokeFace(MeshEdit& ed, int f, bool everyOther) {
    const MNMesh& m = ed.mesh;
    Require(CanPokeFace(m, f, everyOther), "PokeFace");
    // Copies, because piece 0 overwrites f's own lists while later pieces still read the old ones.
    const IntList vtx = m.f[size_t(f)].vtx;
    const IntList edg = m.f[size_t(f)].edg;
    const int d = vtx.size();
    const int step = everyOther ? 2 : 1;
    // A hexagon gives six triangles, or three quads with everyOther.
    const int pieces = d / step;
    auto at = [d](int k) { return ((k % d) + d) % d; };

    // With everyOther the mean is of the even corners, while the spokes end at the odd ones.
    const int c = ed.AddVert(CornerMean(m, vtx, step, pieces));

    const int firstFace = m.numf;
    // Faces and spokes are referred to by index before they exist, so the loops below must add
    // them in ascending order.
    const int firstSpoke = m.nume;
    auto pieceFace = [&](int q) { return q == 0 ? f : firstFace + q - 1; };
    auto spoke = [&](int s) { return firstSpoke + ((s % pieces) + pieces) % pieces; };

    // Piece q's corners (as positions in f, -1 for the centre) and edges.
    auto pieceLists = [&](int q, IntList& pv, IntList& pe) {
        pv.clear();
        pe.clear();
        if (!everyOther) {
            pv = {vtx[q], vtx[at(q + 1)], c};
            pe = {edg[q], spoke(q + 1), spoke(q)};
        } else {
            // For a hexagon, piece 0 has corners 0, 1, centre, 5 and edges 0, spoke 0, spoke 2, 5.
            pv = {vtx[2 * q], vtx[2 * q + 1], c, vtx[at(2 * q - 1)]};
            pe = {edg[2 * q], spoke(q), spoke(q - 1), edg[at(2 * q - 1)]};
        }
    };
    // Must list corners in the same order as pieceLists, since map corners correspond to face
    // corners by position.
    auto pieceMap = [&](int q, const IntList& tv, int centreTv) {
        if (!everyOther) return IntList{tv[q], tv[at(q + 1)], centreTv};
        return IntList{tv[2 * q], tv[2 * q + 1], centreTv, tv[at(2 * q - 1)]};
    };

    IntList pv, pe;
    for (int q = 1; q < pieces; ++q) {
        pieceLists(q, pv, pe);
        ed.AddFace(pv, pe, f);
    }
    ed.ForEachMapEdit([&](MapEdit& me) {
        // Copied because piece 0 replaces this map face before the other pieces are built.
        const IntList tv = me.map.f[size_t(f)].tv;
        Point3 mc;
        for (int k = 0; k < d; k += step) mc += me.map.V(tv[k]);
        const int ct = me.NewVert(mc / float(pieces));
        for (int q = 0; q < pieces; ++q) SetMapCorners(me.F(pieceFace(q)), pieceMap(q, tv, ct));
    });
    for (int q = 0; q < pieces; ++q) {
        pieceLists(q, pv, pe);
        if (q == 0) {
            MNFace& face = ed.Face(f);
            face.vtx = pv;
            face.edg = pe;
            face.deg = pv.size();
        }
        // Only the old rim edges change face here; spokes get both faces when they are added
        // below.
        for (int k = 0; k < pe.size(); ++k)
            if (pe[k] < firstSpoke && q != 0) ed.ReplaceEdgeFace(pe[k], f, pieceFace(q));
    }
    for (int k = 0; k < d; ++k) ed.TouchVert(vtx[k]);
    // Spoke s lies between pieces; it runs from its rim corner to the centre in the first.
    for (int s = 0; s < pieces; ++s) {
        // Triangle piece s - 1 runs from corner s to the centre and piece s runs back; for s = 0
        // the first is the last piece.
        if (!everyOther)
            ed.AddEdge(vtx[s], c, pieceFace(at(s - 1) % pieces), pieceFace(s));
        else
            ed.AddEdge(vtx[2 * s + 1], c, pieceFace(s), pieceFace((s + 1) % pieces));
    }
    return c;
}

bool JoinEdges(MeshEdit& ed, int v) {
    const MNMesh& m = ed.mesh;
    if (!CanJoinEdges(m, v)) return false;
    const int a = m.vedg[size_t(v)][0], b = m.vedg[size_t(v)][1];
    const std::vector<int> faces = ed.FacesAround(v);

    // The lower index survives. The dropped edge's far end is read now, while its ends are intact.
    const int keep = std::min(a, b), drop = std::max(a, b);
    const int dropEnd = m.e[size_t(drop)].OtherVert(v);
    for (int f : faces) {
        MNFace& face = ed.Face(f);
        const int k = face.VertIndex(v);
        const int d = face.deg;
        // The edge into v becomes keep and the one out of v is erased, whichever was which. For
        // corners (v, p, q, w) with edges (a, x, y, b), this leaves (p, q, w) with (x, y, keep).
        face.edg[(k + d - 1) % d] = keep;
        face.vtx.erase(k);
        face.edg.erase(k);
        face.deg = face.vtx.size();
        ed.ForEachMapEdit([&](MapEdit& me) {
            MNMapFace& mf = me.F(f);
            mf.tv.erase(k);
            mf.deg = mf.tv.size();
        });
    }
    // The surviving edge's ends as its reference face now has them.
    MNEdge& edge = ed.Edge(keep);
    // f1 sees the edge as v1 -> v2 and f2 sees it reversed, so the ends are swapped when only f2
    // exists. This needs the face lists already rewritten.
    const int ref = edge.f1 >= 0 ? edge.f1 : edge.f2;
    const MNFace& face = m.f[size_t(ref)];
    const int k = face.EdgeIndex(keep);
    const int from = face.vtx[k], to = face.vtx[(k + 1) % face.deg];
    edge.v1 = ref == edge.f1 ? from : to;
    edge.v2 = ref == edge.f1 ? to : from;

    ed.Edge(drop).SetFlag(MN_DEAD);
    ed.NoteKilledEdge(drop);
    // The far end of keep already lists it; only this end must exchange drop for keep, in the same
    // place.
    ed.ReplaceVertEdge(dropEnd, drop, keep);
    ed.VertEdges(v).clear();
    ed.KillVert(v);
    return true;
}

}  // namespace tarvex::host::poly
