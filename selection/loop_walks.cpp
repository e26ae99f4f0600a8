// Loop walks: TarvStepLoop (the stretch of a loop between two selected elements), TarvDotLoop
// (every (k+1)-th element along the loops or rings through the selection) and TarvCenterLoop
// (a selected edge loop moved halfway between its two neighbouring loops).
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "frame/vertex_writes.h"
#include "platform/primitive.h"
#include "selection/loop_steps.h"

namespace tarvex {

void EdgeMarks::Mark(int edge) {
    if (bits_[edge]) return;
    bits_.Set(edge);
    marked_.push_back(edge);
}

void EdgeMarks::Reset() {
    for (int edge : marked_) bits_.Clear(edge);
    marked_.clear();
}

namespace {

bool EdgeTouches(const MNEdge& x, const MNEdge& other) {
    return x.Uses(other.v1) || x.Uses(other.v2);
}

// The face on the other side of edge x, seen from `face`.
int FaceAcross(const MNEdge& x, int face) {
    return x.f1 != face ? x.f1 : x.f2;
}

}  // namespace

WalkLists VertexLoopWalk(const MNMesh& mesh, int anchor, const BitArray& path, int target,
                         EdgeMarks& visited) {
    visited.Reset();
    WalkLists walk;
    walk.a = {anchor};
    walk.b = {anchor};
    bool firstStart = true;
    for (int start : mesh.vedg[size_t(anchor)]) {
        if (!path[start]) continue;
        std::vector<int>& list = firstStart ? walk.a : walk.b;
        bool& reached = firstStart ? walk.reachedA : walk.reachedB;
        firstStart = false;
        int x = start;
        int current = anchor;
        visited.Mark(x);
        while (path[x]) {
            const int next = mesh.e[size_t(x)].OtherVert(current);
            if (next == anchor) break;  // came round a closed loop
            list.push_back(next);
            if (next == target) {
                reached = true;
                break;
            }
            const int valence = mesh.Valence(next);
            if (valence != 3 && valence != 4) break;
            int y = -1;
            for (int candidate : mesh.vedg[size_t(next)])
                if (path[candidate] && candidate != x && !visited.Test(candidate)) {
                    y = candidate;
                    break;
                }
            if (y < 0) break;
            visited.Mark(y);
            x = y;
            current = next;
        }
    }
    return walk;
}

WalkLists EdgeLoopWalk(const MNMesh& mesh, int anchor, const BitArray* targets, bool skipNgons,
                       EdgeMarks& scratch) {
    WalkLists walk;
    const MNEdge& anchorEdge = mesh.e[size_t(anchor)];
    for (int side = 0; side < 2; ++side) {
        std::vector<int>& list = side == 0 ? walk.a : walk.b;
        bool& reached = side == 0 ? walk.reachedA : walk.reachedB;
        list = {anchor};
        // Marks the edges this side appended: a side never takes an edge twice, so a walk
        // caught in a cycle that misses its anchor still ends.
        scratch.Reset();
        scratch.Mark(anchor);
        int current = anchor;
        int w = side == 0 ? anchorEdge.v1 : anchorEdge.v2;
        while (true) {
            const IntList& around = mesh.vedg[size_t(w)];
            if (around.empty() || around.size() >= 5) break;
            // The faces beside the current edge hold the walk back; n-gons may be skipped.
            const MNEdge& edge = mesh.e[size_t(current)];
            int faceA = edge.f1, faceB = edge.f2;
            if (skipNgons) {
                if (faceA >= 0 && mesh.f[size_t(faceA)].deg > 4) faceA = -1;
                if (faceB >= 0 && mesh.f[size_t(faceB)].deg > 4) faceB = -1;
            }
            int onward = 0, x = -1;
            for (int candidate : around) {
                const MNEdge& c = mesh.e[size_t(candidate)];
                if (EdgeOnFace(c, faceA) || EdgeOnFace(c, faceB)) continue;
                ++onward;
                x = candidate;  // the last one counts
            }
            if (targets && onward > 0 && (*targets)[x]) {
                list.push_back(x);
                reached = true;
                break;
            }
            if (onward != 1 || x == anchor || scratch.Test(x)) break;
            list.push_back(x);
            scratch.Mark(x);
            w = mesh.e[size_t(x)].OtherVert(w);
            current = x;
        }
    }
    scratch.Reset();
    return walk;
}

WalkLists EdgeRingWalk(const MNMesh& mesh, int anchor, EdgeMarks& scratch) {
    WalkLists walk;
    const MNEdge& anchorEdge = mesh.e[size_t(anchor)];
    for (int side = 0; side < 2; ++side) {
        std::vector<int>& list = side == 0 ? walk.a : walk.b;
        list = {anchor};
        int face = side == 0 ? anchorEdge.f1 : anchorEdge.f2;
        scratch.Reset();  // as in EdgeLoopWalk: no edge twice on one side
        scratch.Mark(anchor);
        int current = anchor;
        while (face >= 0) {
            const MNFace& quad = mesh.f[size_t(face)];
            if (quad.deg != 4) break;
            const MNEdge& edge = mesh.e[size_t(current)];
            int x = -1;
            for (int candidate : quad.edg)
                if (!EdgeTouches(mesh.e[size_t(candidate)], edge)) {
                    x = candidate;
                    break;
                }
            if (x < 0) break;
            if (x != anchor && scratch.Test(x)) break;
            list.push_back(x);
            const MNEdge& opposite = mesh.e[size_t(x)];
            if (opposite.IsBorder() || x == anchor) break;
            scratch.Mark(x);
            face = FaceAcross(opposite, face);
            current = x;
        }
    }
    scratch.Reset();
    return walk;
}

WalkLists FaceRingWalk(const MNMesh& mesh, int anchor, int start0, int start1, const BitArray& ring,
                       int target, EdgeMarks& visited) {
    visited.Reset();
    WalkLists walk;
    for (int side = 0; side < 2; ++side) {
        std::vector<int>& list = side == 0 ? walk.a : walk.b;
        bool& reached = side == 0 ? walk.reachedA : walk.reachedB;
        list = {anchor};
        int x = side == 0 ? start0 : start1;
        visited.Mark(x);
        int face = anchor;
        while (true) {
            const MNEdge& edge = mesh.e[size_t(x)];
            if (edge.IsBorder()) break;
            const int next = FaceAcross(edge, face);
            if (next == target) {
                list.push_back(next);
                reached = true;
                break;
            }
            const MNFace& quad = mesh.f[size_t(next)];
            if (quad.deg != 4 || next == anchor) break;
            list.push_back(next);
            int y = -1;
            for (int k = 0; k < 4; ++k) {
                const int candidate = quad.edg[k];
                if (candidate != x && ring[candidate] && !visited.Test(candidate)) {
                    y = candidate;
                    break;
                }
            }
            if (y < 0) break;
            visited.Mark(y);
            x = y;
            face = next;
        }
    }
    return walk;
}

namespace {

int LevelCount(const MNMesh& mesh, int level) {
    switch (level) {
        case MNM_SL_VERTEX:
            return mesh.numv;
        case MNM_SL_EDGE:
            return mesh.nume;
        case MNM_SL_FACE:
            return mesh.numf;
        default:
            return 0;
    }
}

bool IsElementLevel(int level) {
    return level >= MNM_SL_VERTEX && level <= MNM_SL_FACE;
}

// True when some edge at vertex v lies in `edges`.
bool AnyEdgeAt(const MNMesh& mesh, int v, const BitArray& edges) {
    for (int x : mesh.vedg[size_t(v)])
        if (edges[x]) return true;
    return false;
}

bool AnyEdgeOf(const MNMesh& mesh, int face, const BitArray& edges) {
    for (int x : mesh.f[size_t(face)].edg)
        if (edges[x]) return true;
    return false;
}

// An inner edge beside an n-gon: the only kind of edge whose extended loop differs from the
// plain loop through it.
bool TouchesNgonInside(const MNMesh& mesh, int edge) {
    const MNEdge& x = mesh.e[size_t(edge)];
    return x.f2 >= 0 && (mesh.f[size_t(x.f1)].deg > 4 || mesh.f[size_t(x.f2)].deg > 4);
}

// The loop (or ring) through one edge, kept while the next edge asked for lies on it. The
// loop or ring through any edge of a loop or ring is that same loop or ring, so selecting
// many edges of one loop costs one extension instead of one per edge. An extended loop is
// only shared between edges away from n-gons, where it is the plain loop.
class LoopThroughEdge {
  public:
    enum class Kind { Loop, ExtendedLoop, Ring };
    LoopThroughEdge(const MNMesh& mesh, Kind kind) : mesh_(mesh), kind_(kind) {}

    const BitArray& Through(int edge) {
        if (seed_ >= 0 && set_[edge] && SharedWith(edge)) return set_;
        set_ = BitArray(mesh_.nume);
        set_.Set(edge);
        switch (kind_) {
            case Kind::Loop:
                mesh_.SelectEdgeLoop(set_);
                break;
            case Kind::ExtendedLoop:
                ExtendedEdgeLoop(mesh_, set_);
                break;
            case Kind::Ring:
                mesh_.SelectEdgeRing(set_);
                break;
        }
        seed_ = edge;
        return set_;
    }

  private:
    bool SharedWith(int edge) const {
        if (kind_ != Kind::ExtendedLoop) return true;
        return !TouchesNgonInside(mesh_, seed_) && !TouchesNgonInside(mesh_, edge);
    }

    const MNMesh& mesh_;
    Kind kind_;
    BitArray set_;
    int seed_ = -1;
};

BitArray SetOf(const std::vector<int>& elements, int count) {
    BitArray set(count);
    for (int element : elements) set.Set(element);
    return set;
}

// The list TarvStepLoop selects: of the lists that reached the target the shorter (or with
// `longer` the longer; a tie takes B), or the two selected elements when none did.
std::vector<int> ChosenPath(WalkLists& walk, bool longer, int first, int second) {
    if (walk.reachedA && walk.reachedB) {
        const bool takeA = longer ? walk.a.size() > walk.b.size() : walk.a.size() < walk.b.size();
        return std::move(takeA ? walk.a : walk.b);
    }
    if (walk.reachedA) return std::move(walk.a);
    if (walk.reachedB) return std::move(walk.b);
    return {first, second};
}

// TarvStepLoop node extended longer useModifier modifier
Value TarvStepLoop(const Args& args) {
    const bool extended = args.Bool(1);
    const bool longer = args.Bool(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (!IsElementLevel(level)) {
        RefreshTarget(target);
        return Value::Ok();
    }
    const BitArray selected = SelectedElements(mesh, level);
    if (!selected.ExactlyNSet(2)) return Value::Undefined();
    const int first = selected.FirstSet();
    const int second = selected.NextSet(first + 1);
    EdgeMarks marks(mesh.nume);
    WalkLists walk;
    switch (level) {
        case MNM_SL_VERTEX: {
            // The first loop through an edge at the anchor that reaches the target vertex.
            BitArray path;
            for (int x : mesh.vedg[size_t(first)]) {
                BitArray loop(mesh.nume);
                loop.Set(x);
                ExtendLoops(mesh, loop, extended);
                if (AnyEdgeAt(mesh, second, loop)) {
                    path = std::move(loop);
                    break;
                }
            }
            if (path.GetSize() == 0) return Value::Undefined();
            walk = VertexLoopWalk(mesh, first, path, second, marks);
            break;
        }
        case MNM_SL_EDGE:
            walk = EdgeLoopWalk(mesh, first, &selected, extended, marks);
            break;
        case MNM_SL_FACE: {
            const MNFace& anchor = mesh.f[size_t(first)];
            BitArray ring;
            for (int x : anchor.edg) {
                BitArray candidate(mesh.nume);
                candidate.Set(x);
                mesh.SelectEdgeRing(candidate);
                if (AnyEdgeOf(mesh, second, candidate)) {
                    ring = std::move(candidate);
                    break;
                }
            }
            if (ring.GetSize() == 0) return Value::Undefined();
            std::vector<int> starts;
            for (int x : anchor.edg)
                if (ring[x]) starts.push_back(x);
            if (starts.size() != 2) return Value::Undefined();
            walk = FaceRingWalk(mesh, first, starts[0], starts[1], ring, second, marks);
            break;
        }
        default:
            break;
    }
    const std::vector<int> path = ChosenPath(walk, longer, first, second);
    CommitTargetSelection(target, level, SetOf(path, LevelCount(mesh, level)));
    RefreshTarget(target);
    return Value::Ok();
}

// Sets the elements at positions 0, step, 2 step, ... of a walk list.
void GatherDots(const std::vector<int>& list, std::int64_t step, BitArray& dots) {
    const auto length = std::int64_t(list.size());
    for (std::int64_t position = 0; position < length; position += step)
        dots.Set(list[size_t(position)]);
}

void GatherDots(const WalkLists& walk, std::int64_t step, BitArray& dots) {
    GatherDots(walk.a, step, dots);
    GatherDots(walk.b, step, dots);
}

// TarvDotLoop node spacing flip extended useModifier modifier
Value TarvDotLoop(const Args& args) {
    const int spacing = args.Int(1);
    const bool flip = args.Bool(2);
    const bool extended = args.Bool(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (!IsElementLevel(level)) {
        RefreshTarget(target);
        return Value::Ok();
    }
    // A negative spacing dots every element, as spacing 0 does: the step between dots is
    // never below 1. 64 bits keep the largest spacing from overflowing.
    const std::int64_t step = std::max<std::int64_t>(std::int64_t(spacing) + 1, 1);
    BitArray dots(LevelCount(mesh, level));
    EdgeMarks marks(mesh.nume);
    switch (level) {
        case MNM_SL_VERTEX: {
            const BitArray edges = ConvertSelection(MNM_SL_VERTEX, MNM_SL_EDGE, mesh,
                                                    SelectedElements(mesh, MNM_SL_VERTEX));
            LoopThroughEdge loops(
                mesh, extended ? LoopThroughEdge::Kind::ExtendedLoop : LoopThroughEdge::Kind::Loop);
            edges.ForEachSet([&](int e) {
                const MNEdge& edge = mesh.e[size_t(e)];
                const int anchor = flip ? edge.v1 : edge.v2;
                GatherDots(VertexLoopWalk(mesh, anchor, loops.Through(e), -1, marks), step, dots);
            });
            break;
        }
        case MNM_SL_EDGE:
            SelectedElements(mesh, MNM_SL_EDGE).ForEachSet([&](int e) {
                GatherDots(flip ? EdgeRingWalk(mesh, e, marks)
                                : EdgeLoopWalk(mesh, e, nullptr, extended, marks),
                           step, dots);
            });
            break;
        case MNM_SL_FACE: {
            const BitArray inner = InnerEdges(mesh, SelectedElements(mesh, MNM_SL_FACE));
            LoopThroughEdge rings(mesh, LoopThroughEdge::Kind::Ring);
            for (int e = inner.FirstSet(); e >= 0; e = inner.NextSet(e + 1)) {
                const MNEdge& edge = mesh.e[size_t(e)];
                const int anchor = flip ? edge.f2 : edge.f1;
                const BitArray& ring = rings.Through(e);
                int across = -1;
                for (int x : mesh.f[size_t(anchor)].edg)
                    if (x != e && ring[x]) {
                        across = x;
                        break;
                    }
                // An anchor face that the ring does not cross (not a quad) ends the whole
                // pass; the dots found so far are kept.
                if (across < 0) break;
                GatherDots(FaceRingWalk(mesh, anchor, e, across, ring, -1, marks), step, dots);
            }
            break;
        }
        default:
            break;
    }
    CommitTargetSelection(target, level, std::move(dots));
    RefreshTarget(target);
    return Value::Ok();
}

// One vertex of a centred loop and where it goes.
// The new positions of the vertices of `verts` that have exactly two edges off the loop set
// `loops`: halfway between the two vertices at the far ends of those edges. Vertices are
// taken in ascending order and a later one reads the new position of an earlier one.
std::vector<VertexTarget> CentredPositions(const MNMesh& mesh, const BitArray& verts,
                                           const BitArray& loops) {
    std::vector<VertexTarget> moves;
    std::unordered_map<int, Point3> moved;
    auto positionOf = [&](int v) {
        const auto found = moved.find(v);
        return found != moved.end() ? found->second : mesh.P(v);
    };
    verts.ForEachSet([&](int v) {
        if (v >= mesh.numv) return;
        int crossCount = 0;
        int ends[2] = {-1, -1};
        for (int x : mesh.vedg[size_t(v)]) {
            if (loops[x]) continue;
            if (crossCount < 2) ends[crossCount] = mesh.e[size_t(x)].OtherVert(v);
            ++crossCount;
        }
        if (crossCount != 2 || ends[0] == ends[1]) return;
        const int p = std::min(ends[0], ends[1]);
        const int q = std::max(ends[0], ends[1]);
        const Point3 centre = Midpoint(positionOf(q), positionOf(p));
        moved[v] = centre;
        moves.push_back({v, centre});
    });
    return moves;
}

// TarvCenterLoop node wholeLoop useModifier modifier
//
// Both paths compute the same positions: vertices are centred in ascending order, each
// reading the new positions of those before it; the positions are then written back through
// the target's path.
Value TarvCenterLoop(const Args& args) {
    const bool wholeLoop = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    MNMesh& mesh = *target.mesh;
    BitArray edges = SelectedElements(mesh, MNM_SL_EDGE);
    BitArray loops = edges;
    mesh.SelectEdgeLoop(loops);
    if (wholeLoop) {
        mesh.SelectEdgeLoop(edges);
        CommitTargetSelection(target, MNM_SL_EDGE, loops);
    }
    const std::vector<VertexTarget> moves =
        CentredPositions(mesh, EdgesToVertices(mesh, edges), loops);
    WriteVertexTargets(target, moves);
    return Value::Ok();
}

Primitive tarvStepLoopPrimitive("TarvStepLoop", TarvStepLoop);
Primitive tarvDotLoopPrimitive("TarvDotLoop", TarvDotLoop);
Primitive tarvCenterLoopPrimitive("TarvCenterLoop", TarvCenterLoop);

}  // namespace

}  // namespace tarvex
