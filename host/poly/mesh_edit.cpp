// The editing session: bookkeeping while an operation runs, and the closing pass that
// restores every invariant and compacts the mesh.
#include "host/poly/mesh_edit.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/mesh_check.h"

namespace tarvex::host::poly {

namespace {

// Makes `list` (indices below `universe`) ascending without repeats: by sorting when it is
// short, through a bit map when it is long, so that the cost stays O(k + universe / 64).
void SortUnique(std::vector<int>& list, int universe) {
    if (list.size() < 2048 || int(list.size()) < universe / 64) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return;
    }
    std::vector<std::uint64_t> bits(size_t(universe + 63) / 64, 0);
    for (int i : list) bits[size_t(i) >> 6] |= std::uint64_t(1) << (i & 63);
    list.clear();
    for (size_t w = 0; w < bits.size(); ++w)
        for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
            list.push_back(int(w * 64 + size_t(std::countr_zero(b))));
}

// Runs body(i) for i in [0, n): in parallel when n is large. Each call must touch only its
// own element, so that the result does not depend on the scheduling.
template <class Body>
void ForEachIndex(int n, Body&& body) {
    constexpr int kGrain = 4096;
    if (n < 2 * kGrain) {
        for (int i = 0; i < n; ++i) body(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, n, kGrain), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) body(i);
    });
}

}  // namespace

// ---- bookkeeping ----------------------------------------------------------------------------

void MeshEdit::LinkEdge(int v, int e) {
    mesh.vedg[size_t(v)].push_back(e);
    TouchVert(v);
}

void MeshEdit::UnlinkEdge(int v, int e) {
    IntList& list = mesh.vedg[size_t(v)];
    const int at = list.IndexOf(e);
    if (at >= 0) list.erase(at);
    TouchVert(v);
}

void MeshEdit::ReplaceVertEdge(int v, int from, int to) {
    IntList& list = mesh.vedg[size_t(v)];
    const int at = list.IndexOf(from);
    if (at >= 0) {
        list[at] = to;
    } else {
        list.push_back(to);
        TouchVert(v);
    }
}

void MeshEdit::ReplaceEdgeFace(int e, int from, int to) {
    MNEdge& edge = mesh.e[size_t(e)];
    if (edge.f1 == from)
        edge.f1 = to;
    else if (edge.f2 == from)
        edge.f2 = to;
    TouchEdge(e);
}

void MeshEdit::Reserve(int verts, int edges, int faces) {
    const size_t nv = size_t(mesh.numv + verts), ne = size_t(mesh.nume + edges), nf = size_t(mesh.numf + faces);
    mesh.v.reserve(nv);
    mesh.vedg.reserve(nv);
    mesh.vfac.reserve(nv);
    mesh.e.reserve(ne);
    mesh.f.reserve(nf);
    ForEachMap(mesh, [&](MNMap& map) {
        map.f.reserve(nf);
        map.v.reserve(map.v.size() + size_t(verts));
    });
}

int MeshEdit::AddVert(const Point3& p, DWORD flags) {
    MNVert vert(p);
    vert.flags = flags;
    mesh.v.push_back(vert);
    mesh.vedg.emplace_back();
    mesh.vfac.emplace_back();
    const int v = mesh.numv++;
    TouchVert(v);
    return v;
}

int MeshEdit::AddEdge(int v1, int v2, int f1, int f2, DWORD flags) {
    MNEdge edge;
    edge.v1 = v1;
    edge.v2 = v2;
    edge.f1 = f1;
    edge.f2 = f2;
    edge.flags = flags;
    mesh.e.push_back(edge);
    const int e = mesh.nume++;
    LinkEdge(v1, e);
    LinkEdge(v2, e);
    TouchEdge(e);
    return e;
}

int MeshEdit::AddFace(const IntList& vtx, const IntList& edg, int like) {
    MNFace face;
    if (like >= 0) {
        const MNFace& proto = mesh.f[size_t(like)];
        face.flags = proto.flags;
        face.smGroup = proto.smGroup;
        face.material = proto.material;
    }
    face.deg = vtx.size();
    face.vtx = vtx;
    face.edg = edg;
    mesh.f.push_back(std::move(face));
    const int f = mesh.numf++;
    ForEachMap(mesh, [&](MNMap& map) {
        map.f.emplace_back(vtx.size());
        ++map.numf;
    });
    return f;
}

std::vector<int> MeshEdit::FacesAround(int v) const {
    std::vector<int> faces;
    for (int e : mesh.vedg[size_t(v)]) {
        const MNEdge& edge = mesh.e[size_t(e)];
        if (edge.f1 >= 0) faces.push_back(edge.f1);
        if (edge.f2 >= 0) faces.push_back(edge.f2);
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

void MeshEdit::KillFace(int f) {
    MNFace& face = mesh.f[size_t(f)];
    face.SetFlag(MN_DEAD);
    killed_ = true;
    for (int k = 0; k < face.deg; ++k) {
        TouchVert(face.vtx[k]);
        const int e = face.edg[k];
        MNEdge& edge = mesh.e[size_t(e)];
        if (edge.f1 == f) edge.f1 = -1;
        if (edge.f2 == f) edge.f2 = -1;
        if (edge.f1 < 0 && edge.f2 < 0)
            KillEdge(e);
        else
            TouchEdge(e);
    }
}

void MeshEdit::KillEdge(int e) {
    MNEdge& edge = mesh.e[size_t(e)];
    if (edge.GetFlag(MN_DEAD)) return;
    edge.SetFlag(MN_DEAD);
    killed_ = true;
    UnlinkEdge(edge.v1, e);
    UnlinkEdge(edge.v2, e);
}

void MeshEdit::KillVert(int v) {
    mesh.v[size_t(v)].SetFlag(MN_DEAD);
    mesh.vedg[size_t(v)].clear();
    mesh.vfac[size_t(v)].clear();
    killed_ = true;
}

void MeshEdit::KillEdgelessTouched() {
    for (int v : TouchedVerts())
        if (VertLive(mesh, v) && mesh.vedg[size_t(v)].empty()) KillVert(v);
}

std::vector<int> MeshEdit::TouchedVerts() const {
    std::vector<int> list = touchedVerts_;
    SortUnique(list, mesh.numv);
    return list;
}

// ---- closing pass ---------------------------------------------------------------------------

void MeshEdit::NormaliseEdge(int e) {
    MNEdge& edge = mesh.e[size_t(e)];
    if (edge.GetFlag(MN_DEAD)) return;
    // Swapping the faces reverses the edge, which keeps v1 -> v2 in f1.
    if (edge.f1 < 0 || (edge.f2 >= 0 && edge.f2 < edge.f1)) {
        std::swap(edge.f1, edge.f2);
        std::swap(edge.v1, edge.v2);
    }
    if (edge.f1 < 0) throw std::logic_error("kernel: live edge " + std::to_string(e) + " without faces");
}

void OrderVertexLists(MNMesh& m, int v) {
    IntList& vedg = m.vedg[size_t(v)];
    IntList& vfac = m.vfac[size_t(v)];
    // One entry per (face, edge) incidence; each face at v has one edge leaving v and one
    // entering it. In f1 an edge runs v1 -> v2, in f2 v2 -> v1. Scratch lists are kept per
    // thread: this runs for every vertex an operation touches.
    struct Side {
        int face, edge;
        bool leaves;
    };
    thread_local std::vector<Side> sides;
    thread_local std::vector<int> face, leave, enter;
    thread_local std::vector<char> visited;
    sides.clear();
    for (int e : vedg) {
        const MNEdge& edge = m.e[size_t(e)];
        const bool fromV = edge.v1 == v;
        sides.push_back({edge.f1, e, fromV});
        if (edge.f2 >= 0) sides.push_back({edge.f2, e, !fromV});
    }
    std::sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) {
        return a.face != b.face ? a.face < b.face : a.leaves > b.leaves;
    });
    // Corner c (ascending face) has leave[c], enter[c].
    const int n = int(sides.size()) / 2;
    if (int(sides.size()) != 2 * n)
        throw std::logic_error("kernel: vertex " + std::to_string(v) + " has an unpaired face side");
    face.resize(size_t(n));
    leave.resize(size_t(n));
    enter.resize(size_t(n));
    visited.assign(size_t(n), 0);
    for (int c = 0; c < n; ++c) {
        const Side& a = sides[size_t(2 * c)];
        const Side& b = sides[size_t(2 * c + 1)];
        if (a.face != b.face || !a.leaves || b.leaves)
            throw std::logic_error("kernel: vertex " + std::to_string(v) + " face " +
                                   std::to_string(a.face) + " is not a corner of it");
        face[size_t(c)] = a.face;
        leave[size_t(c)] = a.edge;
        enter[size_t(c)] = b.edge;
    }
    auto cornerOf = [&](int f) {
        auto it = std::lower_bound(face.begin(), face.end(), f);
        return int(it - face.begin());
    };
    IntList outE, outF;
    outE.reserve(vedg.size());
    outF.reserve(n);
    auto walk = [&](int start) {
        int c = start;
        while (true) {
            visited[size_t(c)] = 1;
            outE.push_back(leave[size_t(c)]);
            outF.push_back(face[size_t(c)]);
            const MNEdge& in = m.e[size_t(enter[size_t(c)])];
            const int next = in.OtherFace(face[size_t(c)]);
            if (next < 0) {  // open fan: it ends with the border edge entering v
                outE.push_back(enter[size_t(c)]);
                return;
            }
            const int nc = cornerOf(next);
            if (nc >= n || face[size_t(nc)] != next)
                throw std::logic_error("kernel: vertex " + std::to_string(v) + " fan leaves its faces");
            if (nc == start || visited[size_t(nc)]) return;
            c = nc;
        }
    };
    // Open fans start at the corner whose leaving edge is a border; by start face.
    for (int c = 0; c < n; ++c)
        if (!visited[size_t(c)] && m.e[size_t(leave[size_t(c)])].f2 < 0) walk(c);
    // Closed fans start at their lowest face; ascending.
    for (int c = 0; c < n; ++c)
        if (!visited[size_t(c)]) walk(c);
    vedg = std::move(outE);
    vfac = std::move(outF);
}

void MeshEdit::RebuildVertLists(int v) {
    if (!VertLive(mesh, v)) return;
    OrderVertexLists(mesh, v);
}

void MeshEdit::Finish() {
    SortUnique(touchedEdges_, mesh.nume);
    ForEachIndex(int(touchedEdges_.size()), [&](int i) { NormaliseEdge(touchedEdges_[size_t(i)]); });
    const std::vector<int> verts = TouchedVerts();
    ForEachIndex(int(verts.size()), [&](int i) { RebuildVertLists(verts[size_t(i)]); });
    touchedEdges_.clear();
    touchedVerts_.clear();
    if (killed_) Compact();
    killed_ = false;
    mesh.BumpRevision();  // every kernel operation ends here: its geometry is new
#ifdef TARVEX_CHECKED
    const std::string fault = CheckMesh(mesh);
    if (!fault.empty()) throw std::logic_error("kernel left an invalid mesh: " + fault);
#endif
}

// ---- compaction -----------------------------------------------------------------------------

namespace {

// New index of every element (-1 for dead ones); returns the survivor count.
template <class T>
int Renumber(const std::vector<T>& items, std::vector<int>& map) {
    map.resize(items.size());
    int next = 0;
    for (size_t i = 0; i < items.size(); ++i) map[i] = items[i].GetFlag(MN_DEAD) ? -1 : next++;
    return next;
}

template <class T>
void Squeeze(std::vector<T>& items, const std::vector<int>& map, int count) {
    for (size_t i = 0; i < items.size(); ++i)
        if (map[i] >= 0 && size_t(map[i]) != i) items[size_t(map[i])] = std::move(items[i]);
    items.resize(size_t(count));
}

void RemapList(IntList& list, const std::vector<int>& map) {
    for (int& x : list) x = map[size_t(x)];
}

int RemapIndex(int x, const std::vector<int>& map) { return x < 0 ? -1 : map[size_t(x)]; }

// Drops the map faces of dead faces and the map vertices no live face uses any more.
void CompactMap(MNMap& map, const std::vector<int>& fmap, int numf) {
    std::vector<char> used(static_cast<size_t>(map.numv), 0);
    for (size_t f = 0; f < map.f.size() && f < fmap.size(); ++f)
        if (fmap[f] >= 0)
            for (int t : map.f[f].tv)
                if (t >= 0 && t < map.numv) used[size_t(t)] = 1;
    std::vector<int> vmap(static_cast<size_t>(map.numv));
    int next = 0;
    for (int t = 0; t < map.numv; ++t) vmap[size_t(t)] = used[size_t(t)] ? next++ : -1;
    if (next != map.numv) {
        for (int t = 0; t < map.numv; ++t)
            if (vmap[size_t(t)] >= 0) map.v[size_t(vmap[size_t(t)])] = map.v[size_t(t)];
        map.v.resize(size_t(next));
        map.numv = next;
        for (size_t f = 0; f < map.f.size(); ++f)
            if (f < fmap.size() && fmap[f] >= 0) RemapList(map.f[f].tv, vmap);
    }
    if (int(map.f.size()) != numf || map.numf != numf) {
        Squeeze(map.f, fmap, numf);
        map.numf = numf;
    }
}

}  // namespace

void MeshEdit::Compact() {
    std::vector<int> vmap, emap, fmap;
    const int nv = Renumber(mesh.v, vmap);
    const int ne = Renumber(mesh.e, emap);
    const int nf = Renumber(mesh.f, fmap);

    ForEachIndex(mesh.numf, [&](int f) {
        MNFace& face = mesh.f[size_t(f)];
        if (face.GetFlag(MN_DEAD)) return;
        RemapList(face.vtx, vmap);
        RemapList(face.edg, emap);
    });
    ForEachIndex(mesh.nume, [&](int e) {
        MNEdge& edge = mesh.e[size_t(e)];
        if (edge.GetFlag(MN_DEAD)) return;
        edge.v1 = RemapIndex(edge.v1, vmap);
        edge.v2 = RemapIndex(edge.v2, vmap);
        edge.f1 = RemapIndex(edge.f1, fmap);
        edge.f2 = RemapIndex(edge.f2, fmap);
    });
    ForEachIndex(mesh.numv, [&](int v) {
        if (vmap[size_t(v)] < 0) return;
        RemapList(mesh.vedg[size_t(v)], emap);
        RemapList(mesh.vfac[size_t(v)], fmap);
    });
    ForEachMap(mesh, [&](MNMap& map) { CompactMap(map, fmap, nf); });

    Squeeze(mesh.v, vmap, nv);
    Squeeze(mesh.vedg, vmap, nv);
    Squeeze(mesh.vfac, vmap, nv);
    Squeeze(mesh.e, emap, ne);
    Squeeze(mesh.f, fmap, nf);
    mesh.numv = nv;
    mesh.nume = ne;
    mesh.numf = nf;
}

}  // namespace tarvex::host::poly
