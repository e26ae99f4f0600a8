// Connect vertices and connect edges.
#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

namespace {

void SortUnique(std::vector<int>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

bool Neighbours(int i, int j, int deg) {
    const int gap = std::abs(i - j);
    return gap <= 1 || gap == deg - 1;
}

// Splits the piece of `pieces` (an original face and the pieces already cut from it) that
// has both x and y as corners, not neighbours. Returns the new edge or -1.
int SplitAcross(MeshEdit& ed, std::vector<int>& pieces, int x, int y) {
    const MNMesh& m = ed.mesh;
    for (int piece : pieces) {
        const MNFace& face = m.f[size_t(piece)];
        int i = face.VertIndex(x), j = face.VertIndex(y);
        if (i > j) std::swap(i, j);
        if (i < 0 || !CanSplitFace(m, piece, i, j)) continue;
        const int edge = m.nume;
        pieces.push_back(SplitFace(ed, piece, i, j));
        return edge;
    }
    return -1;
}

// An original face and the pieces already cut from it, with, for every selected corner, the
// positions in `list` of the pieces that have it as a corner (ascending). Finding the piece
// that two corners share then looks only at the few pieces around them, not at every piece:
// a face with many selected corners is cut into many pieces.
class Pieces {
  public:
    Pieces(const MNMesh& mesh, const BitArray& vertices, int face)
        : mesh_(mesh), vertices_(vertices), list_{face} {
        Index(0, true);
    }

    // Splits the first piece (in `list` order) that has both x and y as corners, not
    // neighbours. Returns the new edge or -1.
    int SplitAcross(MeshEdit& ed, int x, int y) {
        const std::set<int>& atX = at_[x];
        const std::set<int>& atY = at_[y];
        const std::set<int>& fewer = atX.size() <= atY.size() ? atX : atY;
        const std::set<int>& more = atX.size() <= atY.size() ? atY : atX;
        for (int pos : fewer) {
            if (!more.count(pos)) continue;
            const int piece = list_[size_t(pos)];
            const MNFace& face = mesh_.f[size_t(piece)];
            int i = face.VertIndex(x), j = face.VertIndex(y);
            if (i > j) std::swap(i, j);
            if (i < 0 || !CanSplitFace(mesh_, piece, i, j)) continue;
            const int edge = mesh_.nume;
            Index(pos, false);
            list_.push_back(SplitFace(ed, piece, i, j));
            Index(pos, true);
            Index(int(list_.size()) - 1, true);
            return edge;
        }
        return -1;
    }

  private:
    // Enters (or takes out) the piece at `pos` for each of its selected corners.
    void Index(int pos, bool enter) {
        const MNFace& face = mesh_.f[size_t(list_[size_t(pos)])];
        for (int k = 0; k < face.deg; ++k) {
            const int v = face.vtx[k];
            if (!vertices_[v]) continue;
            if (enter)
                at_[v].insert(pos);
            else
                at_[v].erase(pos);
        }
    }

    const MNMesh& mesh_;
    const BitArray& vertices_;
    std::vector<int> list_;
    std::unordered_map<int, std::set<int>> at_;
};

// Makes `edges` the whole edge selection.
void SelectOnly(MeshEdit& ed, const std::vector<int>& edges) {
    for (int e = 0; e < ed.mesh.nume; ++e)
        if (ed.mesh.e[size_t(e)].GetFlag(MN_SEL)) ed.Edge(e).ClearFlag(MN_SEL);
    for (int e : edges) ed.Edge(e).SetFlag(MN_SEL);
}

// The faces around a set of vertices, ascending.
std::vector<int> FacesOfVertices(const MNMesh& m, const BitArray& vertices) {
    std::vector<int> faces;
    vertices.ForEachSet([&](int v) {
        if (!VertLive(m, v)) return;
        for (int f : m.vfac[size_t(v)]) faces.push_back(f);
    });
    SortUnique(faces);
    return faces;
}

}  // namespace

// In each face the selected corners, in face order, are joined pair by pair: consecutive
// ones only (the last with the first when there are three or more), skipping pairs that an
// edge already joins. When every consecutive pair is joined by a face edge, the first and the
// third selected corners are joined instead. Where the chords enclose a polygon of four or
// more selected corners, it is cut into triangles by further chords.
void ConnectVertices(MNMesh& mesh, const BitArray& vertices) {
    MeshEdit ed(mesh);
    std::vector<int> made;
    for (int f : FacesOfVertices(mesh, vertices)) {
        std::vector<int> corners;  // selected corners in face order, with their positions
        std::vector<int> at;
        {
            const MNFace& face = mesh.f[size_t(f)];
            for (int k = 0; k < face.deg; ++k)
                if (vertices[face.vtx[k]]) {
                    corners.push_back(face.vtx[k]);
                    at.push_back(k);
                }
        }
        const int m = int(corners.size());
        if (m < 2) continue;
        const int deg = mesh.f[size_t(f)].deg;
        std::vector<std::pair<int, int>> chords;
        bool allAdjacent = true;
        const int pairs = m == 2 ? 1 : m;
        for (int i = 0; i < pairs; ++i) {
            const int j = (i + 1) % m;
            if (Neighbours(at[size_t(i)], at[size_t(j)], deg)) continue;
            allAdjacent = false;
            chords.push_back({corners[size_t(i)], corners[size_t(j)]});
        }
        if (allAdjacent && m >= 3 && !Neighbours(at[0], at[2], deg))
            chords.push_back({corners[0], corners[2]});
        Pieces pieces(mesh, vertices, f);
        for (auto [x, y] : chords) {
            const int e = pieces.SplitAcross(ed, x, y);
            if (e >= 0) made.push_back(e);
        }
        // The chords may enclose a polygon of four or more selected corners: every further
        // pair that still shares a piece, not next to each other there, is joined too, so
        // that polygon is cut into triangles (fanned from its first corner in face order).
        // The build tools rely on it: they remove exactly those diagonals again.
        if (m >= 4)
            for (int i = 0; i < m; ++i)
                for (int j = i + 2; j < m; ++j) {
                    const int e = pieces.SplitAcross(ed, corners[size_t(i)], corners[size_t(j)]);
                    if (e >= 0) made.push_back(e);
                }
    }
    if (!made.empty()) SelectOnly(ed, made);
    ed.Finish();
}

namespace {

// Cut positions along an edge, measured from its reference end, ascending.
//
// Without pinch and slide the cuts sit at i / (segments + 1). Pinch (-100..100) scales their
// spacing from nothing (all at one point) to double, but never so wide that the outer cuts
// reach the ends; slide (-100..100) shifts the group towards the far end (positive) or the
// reference end, stopping short of the end by a fraction of the room that was left there.
std::vector<float> CutPositions(const ConnectSettings& s) {
    const int n = std::clamp(s.segments, 1, kMaxConnectSegments);
    const float pinch = float(std::clamp(s.pinch, -100, 100));
    const float slide = float(std::clamp(s.slide, -100, 100));
    const float gap = std::min((1.0f + pinch / 100.0f) / float(n + 1), 1.0f / float(n));
    const float half = float(n - 1) * gap / 2.0f;
    const float room = 0.5f - half;
    const float centre = 0.5f + slide / 100.0f * room * float(n) / float(n + 1);
    std::vector<float> cuts;
    for (int i = 1; i <= n; ++i) cuts.push_back(centre + (float(i) - float(n + 1) / 2.0f) * gap);
    return cuts;
}

struct EdgePair {
    int face;
    int a, b;                 // a then b in face order
    bool aForward, bForward;  // the edge runs v1 -> v2 in the face
};

}  // namespace

// An edge is divided only when it pairs with another selected edge in one of its faces (the
// selected edges of a face pair with their neighbours in face order, the last with the first
// when there are three or more). Cut k of a (in face order) is joined to cut
// segments-1-k of b, so that cuts through a ring of quads run parallel and cuts around a
// corner nest. Where a face has three or more selected edges and there is more than one
// segment, such joins would cross: there only the cuts nearest each corner are joined.
void ConnectEdges(MNMesh& mesh, const BitArray& edges, const ConnectSettings& settings) {
    std::vector<int> faces;
    edges.ForEachSet([&](int e) {
        if (!EdgeLive(mesh, e)) return;
        faces.push_back(mesh.e[size_t(e)].f1);
        if (mesh.e[size_t(e)].f2 >= 0) faces.push_back(mesh.e[size_t(e)].f2);
    });
    SortUnique(faces);

    std::vector<EdgePair> pairs;
    std::vector<int> crowded;  // faces with three or more selected edges
    std::vector<int> paired;
    for (int f : faces) {
        const MNFace& face = mesh.f[size_t(f)];
        std::vector<int> sel;
        for (int k = 0; k < face.deg; ++k)
            if (edges[face.edg[k]]) sel.push_back(face.edg[k]);
        const int m = int(sel.size());
        if (m < 2) continue;
        if (m >= 3) crowded.push_back(f);
        for (int i = 0; i < (m == 2 ? 1 : m); ++i) {
            const int a = sel[size_t(i)], b = sel[size_t((i + 1) % m)];
            pairs.push_back({f, a, b, mesh.e[size_t(a)].f1 == f, mesh.e[size_t(b)].f1 == f});
            paired.push_back(a);
            paired.push_back(b);
        }
    }
    if (pairs.empty()) return;
    SortUnique(paired);

    // Reference ends, so that slid cuts mirror across each pair: in a pair's face the two
    // edges are read from opposite ends. Conflicting rings keep the first choice.
    // Per-edge data is indexed by the edge's place in `paired` (ascending).
    auto local = [&](int e) {
        return size_t(std::lower_bound(paired.begin(), paired.end(), e) - paired.begin());
    };
    const size_t np = paired.size();
    std::vector<int> ref(np, -1);
    std::vector<std::vector<int>> pairsOf(np);
    for (int p = 0; p < int(pairs.size()); ++p) {
        pairsOf[local(pairs[size_t(p)].a)].push_back(p);
        pairsOf[local(pairs[size_t(p)].b)].push_back(p);
    }
    for (size_t start = 0; start < np; ++start) {
        if (ref[start] >= 0) continue;
        ref[start] = 0;
        std::deque<int> queue{paired[start]};
        while (!queue.empty()) {
            const int e = queue.front();
            queue.pop_front();
            for (int p : pairsOf[local(e)]) {
                const EdgePair& pr = pairs[size_t(p)];
                const bool eIsA = pr.a == e;
                const int o = eIsA ? pr.b : pr.a;
                if (ref[local(o)] >= 0) continue;
                const bool eFwd = (ref[local(e)] == 0) == (eIsA ? pr.aForward : pr.bForward);
                const bool oFwdWanted = !eFwd;
                const bool oFaceFwd = eIsA ? pr.bForward : pr.aForward;
                ref[local(o)] = oFwdWanted == oFaceFwd ? 0 : 1;
                queue.push_back(o);
            }
        }
    }

    MeshEdit ed(mesh);
    const std::vector<float> cuts = CutPositions(settings);
    const int n = int(cuts.size());
    // Each cut adds a vertex and an edge; each pair joins n cuts by an edge and a face.
    const int cutCount = int(np) * n, joins = int(pairs.size()) * n;
    ed.Reserve(cutCount, cutCount + joins, joins);
    std::vector<std::vector<int>> cutVerts(np);  // from v1 to v2
    for (int e : paired) {
        std::vector<float> w;
        for (float u : cuts) w.push_back(ref[local(e)] == 0 ? u : 1.0f - u);
        std::sort(w.begin(), w.end());
        const Point3 p1 = mesh.P(mesh.e[size_t(e)].v1), p2 = mesh.P(mesh.e[size_t(e)].v2);
        int piece = e;
        float done = 0.0f;
        for (float t : w) {
            const float rel = done < 1.0f ? (t - done) / (1.0f - done) : 0.5f;
            const int v = SplitEdge(ed, piece, rel);
            ed.P(v) = p1 * (1.0f - t) + p2 * t;
            cutVerts[local(e)].push_back(v);
            piece = mesh.nume - 1;
            done = t;
        }
    }

    std::vector<int> made;
    for (size_t i = 0; i < pairs.size();) {
        const int f = pairs[i].face;
        const bool innermostOnly = n > 1 && std::binary_search(crowded.begin(), crowded.end(), f);
        std::vector<int> pieces{f};
        for (; i < pairs.size() && pairs[i].face == f; ++i) {
            const EdgePair& pr = pairs[i];
            std::vector<int> ca = cutVerts[local(pr.a)], cb = cutVerts[local(pr.b)];
            if (!pr.aForward) std::reverse(ca.begin(), ca.end());
            if (!pr.bForward) std::reverse(cb.begin(), cb.end());
            for (int k = innermostOnly ? n - 1 : 0; k < n; ++k) {
                const int e = SplitAcross(ed, pieces, ca[size_t(k)], cb[size_t(n - 1 - k)]);
                if (e >= 0) made.push_back(e);
            }
        }
    }
    SelectOnly(ed, made);
    ed.Finish();
}

}  // namespace tarvex::host::poly
