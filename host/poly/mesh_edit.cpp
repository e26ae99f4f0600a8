// The editing session: bookkeeping while an operation runs, and the closing pass that
// restores every invariant and compacts the mesh.
#include "host/poly/mesh_edit.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "host/poly/edit_record.h"
#include "host/poly/parallel_index.h"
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

}  // namespace

void PrefaultPages(void* p, std::size_t bytes) {
    if (bytes == 0) return;
    constexpr std::size_t kPage = 4096, kPagesPerTask = 256;
    char* base = static_cast<char*>(p);
    // One byte of every page the range touches: at each page step, and its very last byte.
    const std::size_t steps = (bytes + kPage - 1) / kPage;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, steps, kPagesPerTask),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t k = r.begin(); k < r.end(); ++k) base[k * kPage] = 0;
                      });
    base[bytes - 1] = 0;
}

// ---- the session ----------------------------------------------------------------------------

namespace {
// The touched lists of finished sessions, for the next session on the thread to reuse (a
// nested session finds them taken and starts with empty ones): a large edit touches millions
// of elements, and growing fresh lists for them costs page faults.
thread_local std::vector<int> spareTouchedVerts, spareTouchedEdges;
}  // namespace

MeshEdit::MeshEdit(MNMesh& mesh)
    : mesh(mesh), journal_(mesh), startCounts_{mesh.numv, mesh.nume, mesh.numf} {
    touchedVerts_.swap(spareTouchedVerts);
    touchedEdges_.swap(spareTouchedEdges);
    touchedVerts_.clear();
    touchedEdges_.clear();
}

MeshEdit::~MeshEdit() {
    if (open_) {
        journal_.Rollback();
        mesh.ForgetSelection(0);
    }
    if (touchedVerts_.capacity() >= spareTouchedVerts.capacity())
        touchedVerts_.swap(spareTouchedVerts);
    if (touchedEdges_.capacity() >= spareTouchedEdges.capacity())
        touchedEdges_.swap(spareTouchedEdges);
}

// ---- bookkeeping ----------------------------------------------------------------------------

void MeshEdit::LinkEdge(int v, int e) {
    VertEdges(v).push_back(e);
    TouchVert(v);
}

void MeshEdit::UnlinkEdge(int v, int e) {
    IntList& list = VertEdges(v);
    const int at = list.IndexOf(e);
    if (at >= 0) list.erase(at);
    TouchVert(v);
}

void MeshEdit::ReplaceVertEdge(int v, int from, int to) {
    IntList& list = VertEdges(v);
    const int at = list.IndexOf(from);
    if (at >= 0) {
        list[at] = to;
    } else {
        list.push_back(to);
        TouchVert(v);
    }
}

void MeshEdit::ReplaceEdgeFace(int e, int from, int to) {
    MNEdge& edge = Edge(e);
    if (edge.f1 == from)
        edge.f1 = to;
    else if (edge.f2 == from)
        edge.f2 = to;
    TouchEdge(e);
}

void MeshEdit::Reserve(int verts, int edges, int faces) {
    // Arrays that must grow are moved at once, each on its own thread: a full 1M-face mesh
    // moves some 190 MB, most of it in the face and edge arrays.
    size_t bytes = 0;
    auto moves = [&](const auto& items, int extra) {
        if (items.size() + size_t(extra) > items.capacity())
            bytes += items.size() * sizeof(items[0]);
    };
    moves(mesh.v, verts);
    moves(mesh.vedg, verts);
    moves(mesh.vfac, verts);
    moves(mesh.e, edges);
    moves(mesh.f, faces);
    ForEachMap(mesh, [&](MNMap& map) {
        moves(map.f, faces);
        moves(map.v, verts);
    });
    if (bytes == 0) return;
    auto growMaps = [&](bool faceLists) {
        ForEachMap(mesh, [&](MNMap& map) {
            if (faceLists)
                RoomFor(map.f, size_t(faces));
            else
                RoomFor(map.v, size_t(verts));
        });
    };
    auto growVerts = [&] { RoomFor(mesh.v, size_t(verts)); };
    auto growVertEdges = [&] { RoomFor(mesh.vedg, size_t(verts)); };
    auto growVertFaces = [&] { RoomFor(mesh.vfac, size_t(verts)); };
    auto growEdges = [&] { RoomFor(mesh.e, size_t(edges)); };
    auto growFaces = [&] { RoomFor(mesh.f, size_t(faces)); };
    auto growMapFaces = [&] { growMaps(true); };
    auto growMapVerts = [&] { growMaps(false); };
    if (bytes < kLargeArrayBytes) {
        growVerts(), growVertEdges(), growVertFaces(), growEdges(), growFaces();
        growMapFaces(), growMapVerts();
        return;
    }
    tbb::parallel_invoke(growVerts, growVertEdges, growVertFaces, growEdges, growFaces,
                         growMapFaces, growMapVerts);
}

int MeshEdit::AddVert(const Point3& p, DWORD flags) {
    EditJournal::Step();
    MNVert vert(p);
    vert.flags = flags;
    RoomFor(mesh.v, 1);
    RoomFor(mesh.vedg, 1);
    RoomFor(mesh.vfac, 1);
    mesh.v.push_back(vert);
    mesh.vedg.emplace_back();
    mesh.vfac.emplace_back();
    const int v = mesh.numv++;
    TouchVert(v);
    return v;
}

int MeshEdit::AddEdge(int v1, int v2, int f1, int f2, DWORD flags) {
    EditJournal::Step();
    MNEdge edge;
    edge.v1 = v1;
    edge.v2 = v2;
    edge.f1 = f1;
    edge.f2 = f2;
    edge.flags = flags;
    RoomFor(mesh.e, 1);
    mesh.e.push_back(edge);
    const int e = mesh.nume++;
    LinkEdge(v1, e);
    LinkEdge(v2, e);
    TouchEdge(e);
    return e;
}

int MeshEdit::AddFace(const IntList& vtx, const IntList& edg, int like) {
    EditJournal::Step();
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
    RoomFor(mesh.f, 1);
    mesh.f.push_back(std::move(face));
    const int f = mesh.numf++;
    ForEachMap(mesh, [&](MNMap& map) {
        RoomFor(map.f, 1);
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
    MNFace& face = Face(f);
    face.SetFlag(MN_DEAD);
    NoteDead(firstDeadFace_, f);
    for (int k = 0; k < face.deg; ++k) {
        TouchVert(face.vtx[k]);
        const int e = face.edg[k];
        MNEdge& edge = Edge(e);
        if (edge.f1 == f) edge.f1 = -1;
        if (edge.f2 == f) edge.f2 = -1;
        if (edge.f1 < 0 && edge.f2 < 0)
            KillEdge(e);
        else
            TouchEdge(e);
    }
}

void MeshEdit::KillEdge(int e) {
    if (mesh.e[size_t(e)].GetFlag(MN_DEAD)) return;
    MNEdge& edge = Edge(e);
    edge.SetFlag(MN_DEAD);
    NoteDead(firstDeadEdge_, e);
    UnlinkEdge(edge.v1, e);
    UnlinkEdge(edge.v2, e);
}

void MeshEdit::KillEdges(const std::vector<int>& edges) {
    constexpr size_t kParallelFrom = 8192;
    if (edges.size() < kParallelFrom) {
        for (int e : edges) KillEdge(e);
        return;
    }
    thread_local std::vector<int> spareEnds;
    std::vector<int>& ends = spareEnds;  // this thread's, also inside the parallel pass
    ends.clear();
    for (int e : edges) {
        if (mesh.e[size_t(e)].GetFlag(MN_DEAD)) continue;
        MNEdge& edge = Edge(e);
        edge.SetFlag(MN_DEAD);
        NoteDead(firstDeadEdge_, e);
        for (const int v : {edge.v1, edge.v2}) {
            journal_.SaveVert(v);
            TouchVert(v);
            ends.push_back(v);
        }
    }
    // Each end's list loses its dead edges (only the ones killed here: a list holds exactly
    // the live edges otherwise), keeping the order of the others, as one erase per edge would.
    SortUnique(ends, mesh.numv);
    ForEachIndex(int(ends.size()), [&](int i) {
        IntList& list = mesh.vedg[size_t(ends[size_t(i)])];
        int kept = 0;
        for (int k = 0; k < list.size(); ++k)
            if (!mesh.e[size_t(list[k])].GetFlag(MN_DEAD)) list[kept++] = list[k];
        list.resize(kept);
    });
}

void MeshEdit::KillVert(int v) {
    if (!CanKillVert(mesh, v))
        throw std::logic_error("kernel: vertex " + std::to_string(v) + " killed with edges left");
    Vert(v).SetFlag(MN_DEAD);
    mesh.vedg[size_t(v)].clear();  // saved with the vertex
    mesh.vfac[size_t(v)].clear();
    NoteDead(firstDeadVert_, v);
}

void MeshEdit::KillEdgelessTouched() {
    SortTouchedVerts();  // KillVert touches nothing
    for (int v : touchedVerts_)
        if (CanKillVert(mesh, v)) KillVert(v);
}

void MeshEdit::SortTouchedVerts() {
    if (touchedVerts_.size() == vertsSortedAt_) return;
    SortUnique(touchedVerts_, mesh.numv);
    vertsSortedAt_ = touchedVerts_.size();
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
    if (edge.f1 < 0)
        throw std::logic_error("kernel: live edge " + std::to_string(e) + " without faces");
}

namespace {

// One entry per (face, edge) incidence at a vertex; each face at v has one edge leaving v and
// one entering it. In f1 an edge runs v1 -> v2, in f2 v2 -> v1.
struct Side {
    int face, edge;
    bool leaves;
};

// Scratch of OrderVertexLists: on the stack for the fans of up to kSmall faces (nearly every
// vertex), else in lists kept per thread.
struct FanScratch {
    static constexpr int kSmall = 16;
    Side sideBuf[2 * kSmall];
    int faceBuf[kSmall], leaveBuf[kSmall], enterBuf[kSmall], outEBuf[2 * kSmall], outFBuf[kSmall];
    char visitedBuf[kSmall];
    Side* sides;
    int *face, *leave, *enter, *outE, *outF;
    char* visited;

    explicit FanScratch(int edges) {
        if (edges <= kSmall) {
            sides = sideBuf;
            face = faceBuf, leave = leaveBuf, enter = enterBuf, outE = outEBuf, outF = outFBuf;
            visited = visitedBuf;
            return;
        }
        thread_local std::vector<Side> bigSides;
        thread_local std::vector<int> bigInts;
        thread_local std::vector<char> bigVisited;
        const size_t n = size_t(edges);  // at most one face per edge
        bigSides.resize(2 * n);
        bigInts.resize(6 * n);
        bigVisited.resize(n);
        sides = bigSides.data();
        face = bigInts.data(), leave = face + n, enter = leave + n, outF = enter + n;
        outE = outF + n;
        visited = bigVisited.data();
    }
};

// Out of line, so that the walk stays small enough to be inlined.
[[noreturn, gnu::noinline, gnu::cold]] void FanFault(int v, const std::string& what) {
    throw std::logic_error("kernel: vertex " + std::to_string(v) + " " + what);
}

}  // namespace

void OrderVertexLists(MNMesh& m, int v) {
    IntList& vedg = m.vedg[size_t(v)];
    IntList& vfac = m.vfac[size_t(v)];
    FanScratch s(vedg.size());
    int count = 0;
    for (int e : vedg) {
        const MNEdge& edge = m.e[size_t(e)];
        const bool fromV = edge.v1 == v;
        s.sides[count++] = {edge.f1, e, fromV};
        if (edge.f2 >= 0) s.sides[count++] = {edge.f2, e, !fromV};
    }
    // Ascending face, the leaving side first. (Sides with equal keys only occur at a vertex
    // that is not a corner of its faces, which is refused below whatever their order.)
    auto before = [](const Side& a, const Side& b) {
        return a.face != b.face ? a.face < b.face : a.leaves > b.leaves;
    };
    if (count <= 2 * FanScratch::kSmall) {
        for (int i = 1; i < count; ++i) {
            const Side x = s.sides[i];
            int j = i;
            for (; j > 0 && before(x, s.sides[j - 1]); --j) s.sides[j] = s.sides[j - 1];
            s.sides[j] = x;
        }
    } else {
        std::sort(s.sides, s.sides + count, before);
    }
    // Corner c (ascending face) has leave[c], enter[c].
    const int n = count / 2;
    if (count != 2 * n) FanFault(v, "has an unpaired face side");
    for (int c = 0; c < n; ++c) {
        const Side& a = s.sides[2 * c];
        const Side& b = s.sides[2 * c + 1];
        if (a.face != b.face || !a.leaves || b.leaves)
            FanFault(v, "face " + std::to_string(a.face) + " is not a corner of it");
        s.face[c] = a.face;
        s.leave[c] = a.edge;
        s.enter[c] = b.edge;
        s.visited[c] = 0;
    }
    auto cornerOf = [&](int f) { return int(std::lower_bound(s.face, s.face + n, f) - s.face); };
    int outEdges = 0, outFaces = 0;
    auto walk = [&](int start) {
        int c = start;
        while (true) {
            s.visited[c] = 1;
            s.outE[outEdges++] = s.leave[c];
            s.outF[outFaces++] = s.face[c];
            const MNEdge& in = m.e[size_t(s.enter[c])];
            const int next = in.OtherFace(s.face[c]);
            if (next < 0) {  // open fan: it ends with the border edge entering v
                s.outE[outEdges++] = s.enter[c];
                return;
            }
            const int nc = cornerOf(next);
            if (nc >= n || s.face[nc] != next) FanFault(v, "fan leaves its faces");
            if (nc == start || s.visited[nc]) return;
            c = nc;
        }
    };
    // Open fans start at the corner whose leaving edge is a border; by start face.
    for (int c = 0; c < n; ++c)
        if (!s.visited[c] && m.e[size_t(s.leave[c])].f2 < 0) walk(c);
    // Closed fans start at their lowest face; ascending.
    for (int c = 0; c < n; ++c)
        if (!s.visited[c]) walk(c);
    vedg.assign(s.outE, outEdges);
    vfac.assign(s.outF, outFaces);
}

void MeshEdit::RebuildVertLists(int v) {
    if (!VertLive(mesh, v)) return;
    OrderVertexLists(mesh, v);
}

void MeshEdit::Finish() {
    EditJournal::Step();
    SortUnique(touchedEdges_, mesh.nume);
    SortTouchedVerts();
    const std::vector<int>& verts = touchedVerts_;
    // The passes below write in parallel: their elements are saved here, in order.
    for (int e : touchedEdges_) journal_.SaveEdge(e);
    for (int v : verts) journal_.SaveVert(v);
    ForEachIndex(int(touchedEdges_.size()),
                 [&](int i) { NormaliseEdge(touchedEdges_[size_t(i)]); });
    ForEachIndex(int(verts.size()), [&](int i) { RebuildVertLists(verts[size_t(i)]); });
    touchedEdges_.clear();
    touchedVerts_.clear();
    vertsSortedAt_ = std::numeric_limits<size_t>::max();
    // An operation recorded for undo keeps what the session saved (edit_record.h).
    EditRecord::SessionFinished(mesh, journal_, killed_, firstDeadVert_, firstDeadEdge_,
                                firstDeadFace_);
    // From here on the changes are kept: compaction renumbers the whole mesh.
    open_ = false;
    // Elements were added or removed: the mesh's kept selection sets are dropped, since a
    // later session could bring a level back to the count a set was made for while holding
    // other elements (new ones are appended with their flags, dead ones cut from the end).
    const bool structureChanged = killed_ || mesh.numv != startCounts_[0] ||
                                  mesh.nume != startCounts_[1] || mesh.numf != startCounts_[2];
    if (killed_) Compact();
    if (structureChanged) mesh.ForgetSelection(0);
    killed_ = false;
    firstDeadVert_ = firstDeadEdge_ = firstDeadFace_ = std::numeric_limits<int>::max();
    mesh.BumpRevision();  // every kernel operation ends here: its geometry is new
#ifdef TARVEX_CHECKED
    const std::string fault = CheckMesh(mesh);
    if (!fault.empty()) throw std::logic_error("kernel left an invalid mesh: " + fault);
#endif
}

// ---- compaction -----------------------------------------------------------------------------
//
// Elements below the first one killed keep their index, so the renumbering is kept only for
// the tail from there (`Renumbering`), elements only move from there on, and a pass over a
// level's references is skipped when nothing it refers to moved. The result is the same as
// renumbering every element from zero.

namespace {

// New indices of the elements from `first` on (-1 for dead ones); those below keep theirs.
struct Renumbering {
    int first = 0;
    int count = 0;  // survivors
    std::vector<int> tail;

    bool Moves() const { return !tail.empty(); }
    int operator()(int x) const { return x < first ? x : tail[size_t(x - first)]; }
};

// Compaction works on chunks of this many elements in parallel.
constexpr int kCompactChunk = 1 << 14;

template <class T>
Renumbering Renumber(const std::vector<T>& items, int firstDead) {
    Renumbering r;
    const int n = int(items.size());
    r.first = std::min(firstDead, n);
    r.tail.resize(size_t(n - r.first));
    // Survivors per chunk, then each chunk numbers its own from the sum of those before it.
    const int chunks = (n - r.first + kCompactChunk - 1) / kCompactChunk;
    std::vector<int> live(size_t(chunks) + 1, 0);
    auto range = [&](int c) {
        const int from = r.first + c * kCompactChunk;
        return std::pair(from, std::min(n, from + kCompactChunk));
    };
    auto count = [&](int c) {
        const auto [from, to] = range(c);
        int k = 0;
        for (int i = from; i < to; ++i) k += !items[size_t(i)].GetFlag(MN_DEAD);
        live[size_t(c) + 1] = k;
    };
    auto number = [&](int c) {
        const auto [from, to] = range(c);
        int next = r.first + live[size_t(c)];
        for (int i = from; i < to; ++i)
            r.tail[size_t(i - r.first)] = items[size_t(i)].GetFlag(MN_DEAD) ? -1 : next++;
    };
    ForEachIndex(chunks, count, 1);
    for (int c = 0; c < chunks; ++c) live[size_t(c) + 1] += live[size_t(c)];
    ForEachIndex(chunks, number, 1);
    r.count = r.first + live[size_t(chunks)];
    return r;
}

// Moves the survivors to their new indices and cuts the array to their count. For plain
// elements each chunk first gathers its own survivors at its start (in parallel), then the
// chunks' runs move down to their places in order (each run lands at or below where it lies,
// so a forward move is safe); every survivor ends where the one-by-one move would put it.
// Elements owning memory (corner lists) move one by one on this thread: overwriting a dead
// one frees its lists, and frees from many threads into this thread's heap contend.
template <class T>
void Squeeze(std::vector<T>& items, const Renumbering& r) {
    const int n = int(items.size());
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (int i = r.first; i < n; ++i) {
            const int to = r.tail[size_t(i - r.first)];
            if (to >= 0 && to != i) items[size_t(to)] = std::move(items[size_t(i)]);
        }
        items.resize(size_t(r.count));
        return;
    }
    const int chunks = (n - r.first + kCompactChunk - 1) / kCompactChunk;
    std::vector<int> kept(static_cast<size_t>(chunks), 0);
    ForEachIndex(
        chunks,
        [&](int c) {
            const int from = r.first + c * kCompactChunk, to = std::min(n, from + kCompactChunk);
            int at = from;
            for (int i = from; i < to; ++i)
                if (r.tail[size_t(i - r.first)] >= 0) {
                    if (at != i) items[size_t(at)] = std::move(items[size_t(i)]);
                    ++at;
                }
            kept[size_t(c)] = at - from;
        },
        1);
    int to = r.first;
    for (int c = 0; c < chunks; ++c) {
        const int from = r.first + c * kCompactChunk;
        if (to != from)
            std::move(items.begin() + from, items.begin() + from + kept[size_t(c)],
                      items.begin() + to);
        to += kept[size_t(c)];
    }
    items.resize(size_t(r.count));
}

void RemapList(IntList& list, const Renumbering& r) {
    for (int& x : list)
        if (x >= r.first) x = r.tail[size_t(x - r.first)];
}

int RemapIndex(int x, const Renumbering& r) {
    return x < 0 ? -1 : r(x);
}

// Drops the map faces of dead faces and the map vertices no live face uses any more.
void CompactMap(MNMap& map, const Renumbering& faces) {
    const int numf = faces.count;
    auto faceLive = [&](size_t f) {
        return f < size_t(faces.first) + faces.tail.size() && faces(int(f)) >= 0;
    };
    // Marks are only ever set to one, so the parallel marking gives the sequential result.
    std::vector<std::atomic<char>> used(static_cast<size_t>(map.numv));
    ForEachIndex(int(map.f.size()), [&](int f) {
        if (!faceLive(size_t(f))) return;
        for (int t : map.f[size_t(f)].tv)
            if (t >= 0 && t < map.numv) used[size_t(t)].store(1, std::memory_order_relaxed);
    });
    int firstUnused = 0;
    while (firstUnused < map.numv && used[size_t(firstUnused)].load(std::memory_order_relaxed))
        ++firstUnused;
    if (firstUnused < map.numv) {
        Renumbering verts;
        verts.first = firstUnused;
        verts.tail.resize(size_t(map.numv - firstUnused));
        int next = firstUnused;
        for (int t = firstUnused; t < map.numv; ++t)
            verts.tail[size_t(t - firstUnused)] =
                used[size_t(t)].load(std::memory_order_relaxed) ? next++ : -1;
        verts.count = next;
        for (int t = firstUnused; t < map.numv; ++t)
            if (const int to = verts.tail[size_t(t - firstUnused)]; to >= 0)
                map.v[size_t(to)] = map.v[size_t(t)];
        map.v.resize(size_t(next));
        map.numv = next;
        ForEachIndex(int(map.f.size()), [&](int f) {
            if (faceLive(size_t(f))) RemapList(map.f[size_t(f)].tv, verts);
        });
    }
    if (int(map.f.size()) != numf || map.numf != numf) {
        if (map.f.size() == size_t(faces.first) + faces.tail.size()) {
            Squeeze(map.f, faces);
        } else {  // a channel whose face list is out of step with the mesh's
            Renumbering all;
            all.first = 0;
            all.count = numf;
            all.tail.resize(map.f.size());
            for (size_t f = 0; f < map.f.size(); ++f)
                all.tail[f] = faceLive(f) ? faces(int(f)) : -1;
            Squeeze(map.f, all);
        }
        map.numf = numf;
    }
}

}  // namespace

void MeshEdit::Compact() {
    const Renumbering verts = Renumber(mesh.v, firstDeadVert_);
    const Renumbering edges = Renumber(mesh.e, firstDeadEdge_);
    const Renumbering faces = Renumber(mesh.f, firstDeadFace_);

    if (verts.Moves() || edges.Moves())
        ForEachIndex(mesh.numf, [&](int f) {
            MNFace& face = mesh.f[size_t(f)];
            if (face.GetFlag(MN_DEAD)) return;
            RemapList(face.vtx, verts);
            RemapList(face.edg, edges);
        });
    if (verts.Moves() || faces.Moves())
        ForEachIndex(mesh.nume, [&](int e) {
            MNEdge& edge = mesh.e[size_t(e)];
            if (edge.GetFlag(MN_DEAD)) return;
            edge.v1 = RemapIndex(edge.v1, verts);
            edge.v2 = RemapIndex(edge.v2, verts);
            edge.f1 = RemapIndex(edge.f1, faces);
            edge.f2 = RemapIndex(edge.f2, faces);
        });
    if (edges.Moves() || faces.Moves())
        ForEachIndex(mesh.numv, [&](int v) {
            if (verts(v) < 0) return;
            RemapList(mesh.vedg[size_t(v)], edges);
            RemapList(mesh.vfac[size_t(v)], faces);
        });
    ForEachMap(mesh, [&](MNMap& map) { CompactMap(map, faces); });

    Squeeze(mesh.v, verts);
    Squeeze(mesh.vedg, verts);
    Squeeze(mesh.vfac, verts);
    Squeeze(mesh.e, edges);
    Squeeze(mesh.f, faces);
    mesh.numv = verts.count;
    mesh.nume = edges.count;
    mesh.numf = faces.count;
}

}  // namespace tarvex::host::poly
