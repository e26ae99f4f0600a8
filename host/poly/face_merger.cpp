// Joining faces across edges (see face_merger.h).
#include "host/poly/face_merger.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "host/poly/array_growth.h"

namespace tarvex::host::poly {

namespace {

// Runs body(from, to) over [0, n) in chunks, in parallel when n is large. Each call must
// write only its own indices' results.
template <class Body>
void ForEachInChunks(size_t n, Body&& body) {
    constexpr size_t kGrain = 8192;
    if (n < 2 * kGrain) {
        body(size_t(0), n);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain),
                      [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
}

}  // namespace

struct FaceMerger::Buffers {
    std::vector<int> slotOfFace, nodeOfEdge, goneList;
    std::vector<char> gone;
    std::vector<Node> nodes;
    std::vector<Slot> slots;

    size_t Bytes() const {
        return (slotOfFace.capacity() + nodeOfEdge.capacity() + goneList.capacity()) * sizeof(int) +
               gone.capacity() + nodes.capacity() * sizeof(Node) + slots.capacity() * sizeof(Slot);
    }
};

FaceMerger::Buffers& FaceMerger::SpareBuffers() {
    thread_local Buffers spare;
    return spare;
}

void FaceMerger::SwapBuffers(Buffers& other) {
    slotOfFace_.swap(other.slotOfFace);
    nodeOfEdge_.swap(other.nodeOfEdge);
    goneList_.swap(other.goneList);
    gone_.swap(other.gone);
    nodes_.swap(other.nodes);
    slots_.swap(other.slots);
}

// A merger nested in another (none is today) finds the spare buffers taken and starts with
// empty ones.
FaceMerger::FaceMerger(const MNMesh& mesh) : ed_(nullptr), m_(mesh) {
    SwapBuffers(SpareBuffers());
    ReserveEmpty(slotOfFace_, size_t(mesh.numf));
    ReserveEmpty(nodeOfEdge_, size_t(mesh.nume) * 2);
    ReserveEmpty(gone_, size_t(mesh.nume));
    slotOfFace_.assign(size_t(mesh.numf), -1);
    nodeOfEdge_.assign(size_t(mesh.nume) * 2, -1);
    gone_.assign(size_t(mesh.nume), 0);
    goneList_.clear();
    nodes_.clear();
    slots_.clear();
}

FaceMerger::~FaceMerger() {
    Buffers& spare = SpareBuffers();
    Buffers mine;
    SwapBuffers(mine);
    if (mine.Bytes() >= spare.Bytes()) std::swap(mine, spare);
}

FaceMerger::FaceMerger(MeshEdit& ed) : FaceMerger(static_cast<const MNMesh&>(ed.mesh)) {
    ed_ = &ed;
}

bool CanJoinFaces(const MNMesh& mesh, int e) {
    return FaceMerger(mesh).CanJoin(e);
}

int FaceMerger::TouchFace(int f) {
    int& slot = slotOfFace_[size_t(f)];
    if (slot >= 0) return slot;
    slot = int(slots_.size());
    const MNFace& face = m_.f[size_t(f)];
    const int d = face.deg;
    const int base = int(nodes_.size());
    for (int k = 0; k < d; ++k) {
        const int e = face.edg[k];
        const int side = m_.e[size_t(e)].f1 == f ? 0 : 1;
        nodes_.push_back({face.vtx[k], e, base + (k + 1) % d, base + (k + d - 1) % d,
                          unsigned(slot), 1u, unsigned(side)});
        nodeOfEdge_[size_t(2 * e + side)] = base + k;
    }
    slots_.push_back({f, base, d, slot, d, f, 1, face.GetFlag(MN_SEL), base});
    return slot;
}

int FaceMerger::Find(int s) {
    while (slots_[size_t(s)].parent != s) {
        Slot& slot = slots_[size_t(s)];
        slot.parent = slots_[size_t(slot.parent)].parent;
        s = slot.parent;
    }
    return s;
}

int FaceMerger::NodeAt(int x, int e, int side) const {
    const MNEdge& edge = m_.e[size_t(e)];
    const int f = side == 0 ? edge.f1 : edge.f2;
    if (f < 0 || slotOfFace_[size_t(f)] < 0) return -1;
    const int n = nodeOfEdge_[size_t(2 * e + side)];
    const Node& node = nodes_[size_t(n)];
    if (node.vert == x) return n;
    // x is the far end of e in that face: the corner after the edge's start.
    const Slot& slot = slots_[size_t(node.slot)];
    return slot.base + (n - slot.base + 1) % slot.deg;
}

bool FaceMerger::OnRegion(int x, int root) {
    for (int e : m_.vedg[size_t(x)]) {
        for (int side = 0; side < 2; ++side) {
            const int n = NodeAt(x, e, side);
            if (n >= 0 && nodes_[size_t(n)].alive && Find(nodes_[size_t(n)].slot) == root)
                return true;
        }
    }
    return false;
}

int FaceMerger::SharedCorners(int a, int b) {
    const Slot& sa = slots_[size_t(a)];
    const Slot& sb = slots_[size_t(b)];
    const int small = sa.size <= sb.size ? a : b;
    const int other = small == a ? b : a;
    int shared = 0;
    if (sa.size * sb.size <= 64) {
        // Small outlines (the common case of two faces): compare them corner by corner.
        int verts[8];
        int count = 0;
        int n = slots_[size_t(small)].head;
        do {
            verts[count++] = nodes_[size_t(n)].vert;
            n = nodes_[size_t(n)].next;
        } while (n != slots_[size_t(small)].head);
        const int start = slots_[size_t(other)].head;
        n = start;
        do {
            const int v = nodes_[size_t(n)].vert;
            for (int k = 0; k < count; ++k) shared += verts[k] == v;
            n = nodes_[size_t(n)].next;
        } while (n != start);
        return shared;
    }
    const int start = slots_[size_t(small)].head;
    int n = start;
    do {
        if (OnRegion(nodes_[size_t(n)].vert, other)) ++shared;
        n = nodes_[size_t(n)].next;
    } while (n != start);
    return shared;
}

void FaceMerger::Reserve(int joins) {
    if (nodes_.empty() && slots_.empty()) {
        ReserveEmpty(nodes_, size_t(joins) * 8);
        ReserveEmpty(slots_, size_t(joins) * 2);
        return;
    }
    nodes_.reserve(nodes_.size() + size_t(joins) * 8);
    slots_.reserve(slots_.size() + size_t(joins) * 2);
}

FaceMerger::JoinPlan FaceMerger::Plan(int e) {
    JoinPlan plan;
    if (!EdgeLive(m_, e) || gone_[size_t(e)]) return plan;
    const MNEdge edge = m_.e[size_t(e)];
    if (edge.f2 < 0) return plan;
    const int a = Find(TouchFace(edge.f1));
    const int b = Find(TouchFace(edge.f2));
    if (a == b) return plan;
    auto next = [this](int n) { return nodes_[size_t(n)].next; };
    auto prev = [this](int n) { return nodes_[size_t(n)].prev; };
    auto edgeOf = [this](int n) { return nodes_[size_t(n)].edge; };

    // In the f1 side e leaves v1 (node na), in the f2 side it leaves v2 (node nb).
    const int na = nodeOfEdge_[size_t(2 * e)];
    const int nb = nodeOfEdge_[size_t(2 * e + 1)];
    const int limit = std::min(slots_[size_t(a)].size, slots_[size_t(b)].size);
    // The run of shared edges through e: at v1 the outline of a enters along the edge that
    // b's leaves along, and likewise at v2.
    int chain = 1, atV1 = 0, atV2 = 0;
    for (int l = prev(na), r = next(nb); chain < limit && edgeOf(l) == edgeOf(r);
         l = prev(l), r = next(r))
        ++chain, ++atV1;
    for (int l = prev(nb), r = next(na); chain < limit && edgeOf(l) == edgeOf(r);
         l = prev(l), r = next(r))
        ++chain, ++atV2;
    if (chain >= limit) return plan;  // one outline lies wholly on the other

    // The joined outline is simple exactly when the two outlines share no corner beyond the
    // run's chain + 1 vertices.
    if (SharedCorners(a, b) != chain + 1) return plan;
    const int size = slots_[size_t(a)].size + slots_[size_t(b)].size - 2 * chain;
    if (size < 3) return plan;
    return {true, a, b, chain, atV1, atV2, size};
}

bool FaceMerger::Join(int e) {
    const JoinPlan plan = Plan(e);
    if (!plan.ok) return false;
    const int a = plan.a, b = plan.b, atV1 = plan.atV1, atV2 = plan.atV2, size = plan.size;
    auto next = [this](int n) { return nodes_[size_t(n)].next; };
    auto prev = [this](int n) { return nodes_[size_t(n)].prev; };
    auto edgeOf = [this](int n) { return nodes_[size_t(n)].edge; };
    const int na = nodeOfEdge_[size_t(2 * e)];
    const int nb = nodeOfEdge_[size_t(2 * e + 1)];

    auto drop = [&](int node) { nodes_[size_t(node)].alive = 0; };
    auto markGone = [&](int edgeIndex) {
        gone_[size_t(edgeIndex)] = 1;
        goneList_.push_back(edgeIndex);
    };
    markGone(e);
    int l1 = prev(na), r1 = next(nb), l2 = prev(nb), r2 = next(na);
    drop(na);
    drop(nb);
    Link(l1, r1);
    Link(l2, r2);
    // Cancel the spur at each end: the corner whose edges in and out are one edge.
    auto cancel = [&](int& l, int& r, int count) {
        for (int i = 0; i < count; ++i) {
            markGone(edgeOf(l));
            const int nl = prev(l), nr = next(r);
            drop(l);
            drop(r);
            Link(nl, nr);
            l = nl;
            r = nr;
        }
    };
    cancel(l1, r1, atV1);
    cancel(l2, r2, atV2);

    Slot& sa = slots_[size_t(a)];
    Slot& sb = slots_[size_t(b)];
    const int root = sa.faces >= sb.faces ? a : b;
    const int child = root == a ? b : a;
    Slot& rs = slots_[size_t(root)];
    const Slot& cs = slots_[size_t(child)];
    rs.size = size;
    rs.minFace = std::min(rs.minFace, cs.minFace);
    rs.faces += cs.faces;
    rs.selected = rs.selected || cs.selected;
    rs.head = l1;
    slots_[size_t(child)].parent = root;
    joined_ = true;
    return true;
}

bool FaceMerger::Finish() {
    if (!joined_) return false;
    if (!ed_) throw std::logic_error("kernel: a checking face merger cannot write its joins");
    MeshEdit& ed = *ed_;
    // Each slot's region (the unions are done: reading the roots without shortening the
    // paths leaves the slots unchanged, so this runs in parallel), and the regions of two or
    // more faces by root in ascending order.
    const int ns = int(slots_.size());
    std::vector<int> rootOf(static_cast<size_t>(ns));
    ForEachInChunks(size_t(ns), [&](size_t from, size_t to) {
        for (size_t s = from; s < to; ++s) {
            int r = int(s);
            while (slots_[size_t(r)].parent != r) r = slots_[size_t(r)].parent;
            rootOf[s] = r;
        }
    });
    std::vector<int> regions;
    for (int r = 0; r < ns; ++r)
        if (rootOf[size_t(r)] == r && slots_[size_t(r)].faces > 1) regions.push_back(r);

    // The outline starts at the survivor's (the lowest face's) first corner still on it; when
    // none is, at the first such corner of the region's next face in index order.
    auto firstAliveOf = [&](int slot) {
        const Slot& s = slots_[size_t(slot)];
        for (int c = 0; c < s.deg; ++c)
            if (nodes_[size_t(s.base + c)].alive) return s.base + c;
        return -1;
    };
    std::vector<int> startNodes(regions.size());
    std::vector<char> lostStart(static_cast<size_t>(ns), 0);  // by root
    std::atomic<bool> anyLost = false;
    ForEachInChunks(regions.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const int r = regions[i];
            startNodes[i] = firstAliveOf(slotOfFace_[size_t(slots_[size_t(r)].minFace)]);
            if (startNodes[i] < 0) {
                lostStart[size_t(r)] = 1;
                anyLost.store(true, std::memory_order_relaxed);
            }
        }
    });
    if (anyLost.load()) {
        // Rare: the members of those regions, by face.
        std::vector<std::pair<int, int>> byRoot;  // (root, face slot)
        for (int s = 0; s < ns; ++s)
            if (lostStart[size_t(rootOf[size_t(s)])]) byRoot.emplace_back(rootOf[size_t(s)], s);
        std::sort(byRoot.begin(), byRoot.end(), [this](const auto& x, const auto& y) {
            if (x.first != y.first) return x.first < y.first;
            return slots_[size_t(x.second)].face < slots_[size_t(y.second)].face;
        });
        for (size_t i = 0; i < regions.size(); ++i) {
            if (startNodes[i] >= 0) continue;
            auto at = std::lower_bound(byRoot.begin(), byRoot.end(), std::pair(regions[i], -1));
            for (; at != byRoot.end() && at->first == regions[i]; ++at)
                if ((startNodes[i] = firstAliveOf(at->second)) >= 0) break;
        }
    }

    // Two passes over the regions. The first, in order, saves every element the second will
    // write and does the session's bookkeeping (touched corners and edges, the faces that
    // die); the second writes each region's face, map faces and outline edges. Regions
    // write disjoint elements (an outline edge's slot on the region's side is the region's
    // own), so the second pass runs in parallel and writes through the mesh directly.
    std::vector<MapEdit> maps = ed.MapEdits();
    for (size_t i = 0; i < regions.size(); ++i) {
        const int r = regions[i], startNode = startNodes[i];
        const int survivor = slots_[size_t(r)].minFace;
        // The lists are sized here, on one thread, so that the parallel pass only fills them
        // (allocating millions of small blocks from many threads at once is far slower).
        const int size = slots_[size_t(r)].size;
        for (MapEdit& me : maps) me.F(survivor).tv.reserve(size);
        int n = startNode;
        do {
            const Node& node = nodes_[size_t(n)];
            if (slots_[size_t(node.slot)].face != survivor) {
                ed.Edge(node.edge);
                ed.TouchEdge(node.edge);
            }
            ed.TouchVert(node.vert);
            n = node.next;
        } while (n != startNode);
        MNFace& face = ed.Face(survivor);
        face.vtx.reserve(size);
        face.edg.reserve(size);
    }
    // Every face of a region but its survivor dies.
    for (int s = 0; s < ns; ++s) {
        const Slot& root = slots_[size_t(rootOf[size_t(s)])];
        const int f = slots_[size_t(s)].face;
        if (root.faces > 1 && f != root.minFace) {
            ed.Face(f).SetFlag(MN_DEAD);
            ed.NoteKilledFace(f);
        }
    }

    MNMesh& mesh = ed.mesh;  // every element written below was saved above
    auto writeRegion = [&](size_t i, IntList& vtx, IntList& edg, IntList& tv) {
        const Slot& root = slots_[size_t(regions[i])];
        const int survivor = root.minFace, startNode = startNodes[i];
        vtx.clear();
        edg.clear();
        int n = startNode;
        do {
            const Node& node = nodes_[size_t(n)];
            vtx.push_back(node.vert);
            edg.push_back(node.edge);
            const int from = slots_[size_t(node.slot)].face;
            if (from != survivor) {
                MNEdge& edge = mesh.e[size_t(node.edge)];
                (node.side == 0 ? edge.f1 : edge.f2) = survivor;
            }
            n = node.next;
        } while (n != startNode);
        ForEachMap(mesh, [&](MNMap& map) {
            tv.clear();
            int c = startNode;
            do {
                const Node& node = nodes_[size_t(c)];
                const Slot& from = slots_[size_t(node.slot)];
                tv.push_back(map.f[size_t(from.face)].tv[c - from.base]);
                c = node.next;
            } while (c != startNode);
            MNMapFace& mf = map.f[size_t(survivor)];
            mf.tv = tv;
            mf.deg = tv.size();
        });
        MNFace& face = mesh.f[size_t(survivor)];
        face.vtx = vtx;
        face.edg = edg;
        face.deg = vtx.size();
        if (root.selected) face.SetFlag(MN_SEL);
    };
    constexpr size_t kGrain = 2048;
    auto writeRange = [&](size_t from, size_t to) {
        IntList vtx, edg, tv;
        for (size_t i = from; i < to; ++i) writeRegion(i, vtx, edg, tv);
    };
    if (regions.size() < 2 * kGrain)
        writeRange(0, regions.size());
    else
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, regions.size(), kGrain),
            [&](const tbb::blocked_range<size_t>& r) { writeRange(r.begin(), r.end()); });
    ed.RequestCompaction();
    ed.KillEdges(goneList_);
    return true;
}

}  // namespace tarvex::host::poly
