// Conversions between vertex, edge and face sets and the shared selection operations.
//
// Every operation reads the mesh's arrays once: the conversions visit the set bits of their
// input (word by word), the grow/shrink/convert steps make one pass over the edges, faces or
// vertices; on large sets and meshes both run in parallel with the same result (see
// frame/parallel_bits.h). Dead elements are treated like live ones, as the
// tools expect; only indices that fall outside the arrays (possible in the records of dead
// elements or in a damaged mesh) are skipped, so a stale index never becomes a fault.
#include "frame/topology_ops.h"

#include <algorithm>
#include <bit>
#include <span>

#include "frame/parallel_bits.h"

namespace tarvex {
namespace {

// A set sized to n; sets of one level always have that level's element count.
BitArray Sized(int n) {
    return BitArray(std::max(n, 0));
}

// Sets bit i when it is a valid index of the set.
inline void SetIfIn(BitArray& set, int i) {
    if (i >= 0 && i < set.GetSize()) set.Set(i);
}
inline void ClearIfIn(BitArray& set, int i) {
    if (i >= 0 && i < set.GetSize()) set.Clear(i);
}

// The corners or edges of a face: deg entries, never more than the list holds.
inline std::span<const int> Corners(const MNFace& face) {
    return {face.vtx.data(), size_t(std::clamp(face.deg, 0, face.vtx.size()))};
}
inline std::span<const int> FaceEdgeList(const MNFace& face) {
    return {face.edg.data(), size_t(std::clamp(face.deg, 0, face.edg.size()))};
}

// A vertex's edge or face list; a vertex without a list has an empty one.
inline std::span<const int> VertEdges(const MNMesh& mesh, int vv) {
    if (vv < 0 || size_t(vv) >= mesh.vedg.size()) return {};
    const IntList& list = mesh.vedg[size_t(vv)];
    return {list.data(), size_t(list.size())};
}
inline std::span<const int> VertFaces(const MNMesh& mesh, int vv) {
    if (vv < 0 || size_t(vv) >= mesh.vfac.size()) return {};
    const IntList& list = mesh.vfac[size_t(vv)];
    return {list.data(), size_t(list.size())};
}

// Calls fn(index) for every set bit of `set` below `count` (bits beyond the mesh's
// element count name no element).
template <class Fn>
void ForEachIn(const BitArray& set, int count, Fn&& fn) {
    set.ForEachSet([&](int i) {
        if (i < count) fn(i);
    });
}

int FaceDegree(const MNMesh& mesh, int ff) {
    return ff >= 0 && ff < mesh.numf ? mesh.f[size_t(ff)].deg : 0;
}

// An inner edge of an n-gon: two faces, at least one of more than four corners. These are
// the edges along which ExtendedEdgeLoop continues.
bool IsNgonInnerEdge(const MNMesh& mesh, int ee) {
    const MNEdge& edge = mesh.e[size_t(ee)];
    return edge.f2 >= 0 && (FaceDegree(mesh, edge.f1) > 4 || FaceDegree(mesh, edge.f2) > 4);
}

// Adds to `found` (and to `added`) every n-gon inner edge connected to the edges already in
// `queue` through shared vertices and chains of such edges. `found` must already hold the
// queued edges. This reaches the same fixed point as repeating "add every qualifying edge
// at the ends of the frontier" until a pass adds nothing, in time linear in what it visits.
void GrowThroughNgons(const MNMesh& mesh, std::vector<int>& queue, BitArray& found) {
    for (size_t next = 0; next < queue.size(); ++next) {
        const MNEdge& edge = mesh.e[size_t(queue[next])];
        for (int end : {edge.v1, edge.v2})
            for (int ee : VertEdges(mesh, end)) {
                if (ee < 0 || ee >= mesh.nume || found[ee] || !IsNgonInnerEdge(mesh, ee)) continue;
                found.Set(ee);
                queue.push_back(ee);
            }
    }
}

// ExtendedEdgeLoop of a set that holds the single edge `seed`, in place and without a copy
// of the set. `found` is scratch of size nume, left clear on return.
void ExtendSeed(const MNMesh& mesh, int seed, BitArray& line, BitArray& found,
                std::vector<int>& queue) {
    mesh.SelectEdgeLoop(line);
    if (!IsNgonInnerEdge(mesh, seed)) return;
    queue.assign(1, seed);
    found.Set(seed);
    GrowThroughNgons(mesh, queue, found);
    for (int ee : queue) {
        line.Set(ee);
        found.Clear(ee);
    }
}

}  // namespace

// ---- adjacency conversions ---------------------------------------------------------------

BitArray EdgesToVertices(const MNMesh& mesh, const BitArray& edges) {
    BitArray out = Sized(mesh.numv);
    SpreadBits(edges, mesh.nume, out, [&](int ee, auto&& mark) {
        mark(mesh.e[size_t(ee)].v1);
        mark(mesh.e[size_t(ee)].v2);
    });
    return out;
}

BitArray FacesToVertices(const MNMesh& mesh, const BitArray& faces) {
    BitArray out = Sized(mesh.numv);
    SpreadBits(faces, mesh.numf, out, [&](int ff, auto&& mark) {
        for (int vv : Corners(mesh.f[size_t(ff)])) mark(vv);
    });
    return out;
}

BitArray FaceVertices(const MNMesh& mesh, int face) {
    BitArray out = Sized(mesh.numv);
    if (face >= 0 && face < mesh.numf)
        for (int vv : Corners(mesh.f[size_t(face)])) SetIfIn(out, vv);
    return out;
}

BitArray VerticesToEdges(const MNMesh& mesh, const BitArray& vertices) {
    BitArray out = Sized(mesh.nume);
    SpreadBits(vertices, mesh.numv, out, [&](int vv, auto&& mark) {
        for (int ee : VertEdges(mesh, vv)) mark(ee);
    });
    return out;
}

BitArray VertexEdges(const MNMesh& mesh, int vertex) {
    BitArray out = Sized(mesh.nume);
    if (vertex < mesh.numv)
        for (int ee : VertEdges(mesh, vertex)) SetIfIn(out, ee);
    return out;
}

BitArray FacesToEdges(const MNMesh& mesh, const BitArray& faces) {
    BitArray out = Sized(mesh.nume);
    SpreadBits(faces, mesh.numf, out, [&](int ff, auto&& mark) {
        for (int ee : FaceEdgeList(mesh.f[size_t(ff)])) mark(ee);
    });
    return out;
}

BitArray FaceEdges(const MNMesh& mesh, int face) {
    BitArray out = Sized(mesh.nume);
    if (face >= 0 && face < mesh.numf)
        for (int ee : FaceEdgeList(mesh.f[size_t(face)])) SetIfIn(out, ee);
    return out;
}

BitArray VertexFaces(const MNMesh& mesh, int vertex) {
    BitArray out = Sized(mesh.numf);
    if (vertex < mesh.numv)
        for (int ff : VertFaces(mesh, vertex)) SetIfIn(out, ff);
    return out;
}

BitArray EdgesToFaces(const MNMesh& mesh, const BitArray& edges) {
    BitArray out = Sized(mesh.numf);
    SpreadBits(edges, mesh.nume, out, [&](int ee, auto&& mark) {
        mark(mesh.e[size_t(ee)].f1);
        mark(mesh.e[size_t(ee)].f2);  // -1 on an open border: skipped
    });
    return out;
}

BitArray VerticesToFaces(const MNMesh& mesh, const BitArray& vertices) {
    BitArray out = Sized(mesh.numf);
    SpreadBits(vertices, mesh.numv, out, [&](int vv, auto&& mark) {
        for (int ff : VertFaces(mesh, vv)) mark(ff);
    });
    return out;
}

BitArray EdgeVertices(const MNMesh& mesh, int edge) {
    BitArray out = Sized(mesh.numv);
    if (edge >= 0 && edge < mesh.nume) {
        SetIfIn(out, mesh.e[size_t(edge)].v1);
        SetIfIn(out, mesh.e[size_t(edge)].v2);
    }
    return out;
}

BitArray EdgeFaces(const MNMesh& mesh, int edge) {
    BitArray out = Sized(mesh.numf);
    if (edge >= 0 && edge < mesh.nume) {
        SetIfIn(out, mesh.e[size_t(edge)].f1);
        SetIfIn(out, mesh.e[size_t(edge)].f2);
    }
    return out;
}

// ---- growing, shrinking, converting ------------------------------------------------------

namespace {

int LevelCount(const MNMesh& mesh, int level) {
    switch (level) {
        case 1:
            return mesh.numv;
        case 2:
            return mesh.nume;
        case 3:
            return mesh.numf;
        default:
            return -1;
    }
}

// The set copied and sized to the level's element count (bits kept). A set of another size
// would leave later writes out of range, and bits beyond the count name no element.
BitArray CopyForLevel(const BitArray& set, int count) {
    BitArray out = set;
    out.SetSize(count, 1);
    return out;
}

bool AnyCornerIn(const MNFace& face, const BitArray& verts) {
    for (int vv : Corners(face))
        if (verts[vv]) return true;
    return false;
}

}  // namespace

BitArray GrowSelection(int level, const MNMesh& mesh, const BitArray& set) {
    const int count = LevelCount(mesh, level);
    if (count < 0) return set;
    BitArray out = CopyForLevel(set, count);
    if (level == 1) {
        // Edges with one end in the set and one out bring in the other end.
        for (const MNEdge& edge : std::span(mesh.e.data(), size_t(mesh.nume))) {
            const bool in1 = set[edge.v1], in2 = set[edge.v2];
            if (in1 != in2) SetIfIn(out, in1 ? edge.v2 : edge.v1);
        }
    } else if (level == 2) {
        const BitArray ends = EdgesToVertices(mesh, set);
        SetBitsWhere(out, mesh.nume, [&](int ee) {
            const MNEdge& edge = mesh.e[size_t(ee)];
            return ends[edge.v1] || ends[edge.v2];
        });
    } else {
        const BitArray corners = FacesToVertices(mesh, set);
        SetBitsWhere(out, mesh.numf,
                     [&](int ff) { return !out[ff] && AnyCornerIn(mesh.f[size_t(ff)], corners); });
    }
    return out;
}

BitArray ShrinkSelection(int level, const MNMesh& mesh, const BitArray& set) {
    const int count = LevelCount(mesh, level);
    if (count < 0) return set;
    BitArray out = CopyForLevel(set, count);
    if (level == 1) {
        // Both ends of every edge that crosses the set's rim leave it.
        for (const MNEdge& edge : std::span(mesh.e.data(), size_t(mesh.nume))) {
            if (set[edge.v1] != set[edge.v2]) {
                ClearIfIn(out, edge.v1);
                ClearIfIn(out, edge.v2);
            }
        }
    } else if (level == 2) {
        BitArray outside = Sized(mesh.numv);
        for (int ee = 0; ee < mesh.nume; ++ee) {
            if (set[ee]) continue;
            SetIfIn(outside, mesh.e[size_t(ee)].v1);
            SetIfIn(outside, mesh.e[size_t(ee)].v2);
        }
        ForEachIn(out, mesh.nume, [&](int ee) {
            const MNEdge& edge = mesh.e[size_t(ee)];
            if (outside[edge.v1] || outside[edge.v2]) out.Clear(ee);
        });
    } else {
        BitArray outside = Sized(mesh.numv);
        for (int ff = 0; ff < mesh.numf; ++ff) {
            if (set[ff]) continue;
            for (int vv : Corners(mesh.f[size_t(ff)])) SetIfIn(outside, vv);
        }
        // Without a vertex outside no face leaves, and the faces need not be read.
        if (!outside.AnyBitSet()) return out;
        BitArray kept = Sized(count);
        SetBitsWhere(kept, count,
                     [&](int ff) { return out[ff] && !AnyCornerIn(mesh.f[size_t(ff)], outside); });
        return kept;
    }
    return out;
}

namespace {

template <class List>
bool AllIn(const List& items, const BitArray& set) {
    for (int i : items)
        if (!set[i]) return false;
    return true;
}

}  // namespace

BitArray ConvertSelection(int from, int to, const MNMesh& mesh, const BitArray& set) {
    if (from == to || LevelCount(mesh, from) < 0 || LevelCount(mesh, to) < 0) return BitArray();
    BitArray out = Sized(LevelCount(mesh, to));
    // Each target element is included when all of its neighbours of the source level are in
    // the set; an element without such neighbours is therefore included.
    if (from == 1 && to == 2) {
        for (int ee = 0; ee < mesh.nume; ++ee) {
            const MNEdge& edge = mesh.e[size_t(ee)];
            if (set[edge.v1] && set[edge.v2]) out.Set(ee);
        }
    } else if (from == 1 && to == 3) {
        for (int ff = 0; ff < mesh.numf; ++ff)
            if (AllIn(Corners(mesh.f[size_t(ff)]), set)) out.Set(ff);
    } else if (from == 2 && to == 1) {
        for (int vv = 0; vv < mesh.numv; ++vv)
            if (AllIn(VertEdges(mesh, vv), set)) out.Set(vv);
    } else if (from == 2 && to == 3) {
        for (int ff = 0; ff < mesh.numf; ++ff)
            if (AllIn(FaceEdgeList(mesh.f[size_t(ff)]), set)) out.Set(ff);
    } else if (from == 3 && to == 1) {
        for (int vv = 0; vv < mesh.numv; ++vv)
            if (AllIn(VertFaces(mesh, vv), set)) out.Set(vv);
    } else {  // 3 -> 2: an open-border edge lacks its second face and is never included
        for (int ee = 0; ee < mesh.nume; ++ee) {
            const MNEdge& edge = mesh.e[size_t(ee)];
            if (edge.f2 >= 0 && set[edge.f1] && set[edge.f2]) out.Set(ee);
        }
    }
    return out;
}

BitArray BorderEdges(const MNMesh& mesh) {
    BitArray out = Sized(mesh.nume);
    SetBitsWhere(out, mesh.nume, [&](int ee) {
        const MNEdge& edge = mesh.e[size_t(ee)];
        return edge.f2 < 0 && !edge.GetFlag(MN_DEAD);
    });
    return out;
}

// ---- the viewer ----------------------------------------------------------------------------

BitArray BackfacingFaces(const MNMesh& mesh, INode* node) {
    BitArray out = Sized(mesh.numf);
    // Without a host, a viewport or a node there is no viewer to turn away from: no face is
    // backfacing.
    Interface* ip = GetCOREInterface();
    if (!ip || !node) return out;
    ViewExp* vpt = ip->GetActiveViewExp();
    if (!vpt) return out;
    Matrix3 affine;
    vpt->GetAffineTM(affine);
    ip->ReleaseViewExp(vpt);
    // The view's z axis in world space points towards the viewer.
    const Point3 towardsViewerWorld = Inverse(affine).GetRow(2);
    Matrix3 worldToObject = Inverse(node->GetObjectTM(ip->GetTime()));
    worldToObject.NoTrans();
    const Point3 towardsViewer = towardsViewerWorld * worldToObject;
    // One direction for every face, in perspective views too. The faces are tested in parallel
    // on large meshes (one independent test each: the same set on any number of threads).
    SetBitsWhere(out, mesh.numf,
                 [&](int ff) { return mesh.GetFaceNormal(ff, true) % towardsViewer < 0.0f; });
    return out;
}

Point2 CursorPoint() {
    // Without a host the cursor is taken to be at the origin; without an active viewport
    // there is no client area to convert into, and the screen position is returned.
    Interface* ip = GetCOREInterface();
    if (!ip) return Point2();
    IPoint2 pos = ip->GetCursorPos();
    if (ViewExp* vpt = ip->GetActiveViewExp()) {
        pos = ip->ScreenToClient(vpt->GetHWnd(), pos);
        ip->ReleaseViewExp(vpt);
    }
    return Point2(float(pos.x), float(pos.y));
}

int MaxIndex(const Tab<float>& values) {
    float best = -100000.0f;
    int index = 0;
    for (int i = 0; i < values.Count(); ++i)
        if (values[i] > best) {  // strictly greater: the first of equal maxima wins
            best = values[i];
            index = i;
        }
    return index;
}

// ---- loops -------------------------------------------------------------------------------

void ExtendedEdgeLoop(const MNMesh& mesh, BitArray& set) {
    // `found`: the given edges that are n-gon inner edges, grown through every such edge
    // connected to them. It is taken from the set as given, before the loop extends it.
    BitArray found = Sized(mesh.nume);
    std::vector<int> queue;
    ForEachIn(set, mesh.nume, [&](int ee) {
        if (!IsNgonInnerEdge(mesh, ee)) return;
        found.Set(ee);
        queue.push_back(ee);
    });
    GrowThroughNgons(mesh, queue, found);
    mesh.SelectEdgeLoop(set);
    set |= found;
}

std::vector<std::vector<int>> SplitIntoLoopEdges(const MNMesh& mesh, const BitArray& set,
                                                 bool extended) {
    std::vector<std::vector<int>> chains;
    const int nume = mesh.nume;
    BitArray done = Sized(nume);
    // Scratch sets of size nume, cleared after each seed through the lists of what was set,
    // so that a seed costs the length of its line rather than the size of the mesh.
    BitArray line = Sized(nume), visited = Sized(nume);
    std::vector<int> queue, lineEdges, chain;

    // Plain loops partition the edges, so a seed on a loop already walked for an earlier
    // seed reuses it: `lineOf` numbers the loop of every selected edge met so far, indexed by
    // the edge's rank among the selected edges. Extended lines depend on their seed and are
    // formed anew for every seed.
    std::vector<int> rankBase, lineOf;
    if (!extended) {
        const int words = std::min(set.NumWords(), BitArray::WordsFor(nume));
        rankBase.resize(size_t(words) + 1);
        for (int w = 0; w < words; ++w)
            rankBase[size_t(w) + 1] = rankBase[size_t(w)] + std::popcount(set.Words()[w]);
        lineOf.assign(size_t(rankBase.back()), -1);
    }
    auto rank = [&](int ee) {
        const BitArray::Word below = (BitArray::Word(1) << (ee & 63)) - 1;
        return size_t(rankBase[size_t(ee >> 6)] + std::popcount(set.Words()[ee >> 6] & below));
    };

    // Lists the edges of `line` into lineEdges and clears it. A line is connected through
    // shared vertices (a loop runs edge to edge, and the n-gon edges are added by a search
    // from the seed through shared vertices), so a search from its seed over its own edges
    // finds all of them.
    auto takeLine = [&](int seed) {
        lineEdges.assign(1, seed);
        visited.Set(seed);
        for (size_t next = 0; next < lineEdges.size(); ++next) {
            const MNEdge& edge = mesh.e[size_t(lineEdges[next])];
            for (int end : {edge.v1, edge.v2})
                for (int ee : VertEdges(mesh, end)) {
                    if (ee < 0 || ee >= nume || !line[ee] || visited[ee]) continue;
                    visited.Set(ee);
                    lineEdges.push_back(ee);
                }
        }
        for (int ee : lineEdges) {
            visited.Clear(ee);
            line.Clear(ee);
        }
    };

    int lineCount = 0;
    ForEachIn(set, nume, [&](int seed) {
        if (done[seed]) return;
        if (extended) {
            line.Set(seed);
            ExtendSeed(mesh, seed, line, visited, queue);
        } else if (lineOf[rank(seed)] < 0) {
            line.Set(seed);
            mesh.SelectEdgeLoop(line);
            takeLine(seed);
            for (int ee : lineEdges)
                if (set[ee]) lineOf[rank(ee)] = lineCount;
            ++lineCount;
        }
        const int seedLine = extended ? -1 : lineOf[rank(seed)];
        // The selected edges on the seed's line.
        auto onLine = [&](int ee) {
            if (ee < 0 || ee >= nume || !set[ee]) return false;
            return extended ? line[ee] : lineOf[rank(ee)] == seedLine;
        };

        // Walk from each end of the seed, each walk with its own visited edges, always taking
        // the first suitable edge in the vertex's list.
        chain.assign(1, seed);
        for (int start : {mesh.e[size_t(seed)].v1, mesh.e[size_t(seed)].v2}) {
            int vv = start, prev = seed;
            queue.assign(1, seed);
            visited.Set(seed);
            while (true) {
                int next = -1;
                for (int ee : VertEdges(mesh, vv))
                    if (ee != prev && onLine(ee) && !visited[ee]) {
                        next = ee;
                        break;
                    }
                if (next < 0) break;
                chain.push_back(next);
                queue.push_back(next);
                visited.Set(next);
                prev = next;
                vv = mesh.e[size_t(next)].OtherVert(vv);
            }
            for (int ee : queue) visited.Clear(ee);
        }

        for (int ee : chain) done.Set(ee);
        chains.push_back(chain);
        if (extended) takeLine(seed);
    });
    return chains;
}

}  // namespace tarvex
