// Loop placement and slide, and the connect stroke.
//
// TarvPlaceLoop cuts a new loop across the ring of a picked edge at the picked point's
// relative position. The slide is a drag: TarvSlideLoopCollect when it starts (the selected
// chain, its sides, the grip vertex nearest the cursor and its two cross neighbours),
// TarvSlideLoop on every mouse move (a preview straight into the mesh, recomputed from the
// collect each time, touching only the loop's vertices), TarvSlideApply when it ends (one
// undoable edit) and TarvSlideReset when the tool is done; TarvGetSlideVert gives the grip.
// TarvPaintConnect cuts each newly selected edge of a stroke and connects the cut to the
// previous one; TarvSetPaintFlow gives the point an edge's middle should move to so that it
// follows the flow of the surface around it.
//
// A preview or apply without a collect, after a reset, or on a mesh whose vertex count is no
// longer the one of the collect does nothing and returns undefined.
#include "drawing/loop_slide.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "drawing/drag_write.h"
#include "drawing/screen_projection.h"
#include "frame/module_state.h"
#include "frame/scripted_edits.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "modelling/flow_target.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

// The frame of the grip: its world position, its cross neighbours A and B (world) and the
// unit screen directions from the grip to each.
enum SlideFrameEntry { kGrip, kNeighbourA, kNeighbourB, kDirectionA, kDirectionB, kFrameEntries };

// What a collect leaves for the slides and the apply. `loopVertices` are ascending; the
// other per-vertex lists run parallel to it. `farA` / `farB` are the far ends of each loop
// vertex's cross edges on the two sides (-1 for none): the collect finds them once, so that
// a preview only visits the loop.
struct SlideState {
    std::vector<int> loopVertices;
    std::vector<Point3> start;   // object space at collect
    std::vector<Point3> world;   // world space at collect
    std::vector<Point3> result;  // object space of the last slide
    std::vector<Point3> frame;   // kFrameEntries entries after a collect, else none
    BitArray sideA{1}, sideB{1};
    std::vector<int> farA, farB;
    bool hasA = false, hasB = false;  // whether the grip has neighbour A / B
    int vertexCount = -1;
};

ModuleState<SlideState> g_slide;

bool SlideCollected(const MNMesh& mesh) {
    const SlideState& s = *g_slide;
    return !s.loopVertices.empty() && s.vertexCount == mesh.numv && s.frame.size() == kFrameEntries;
}

int CheckedEdge(const Args& args, int pos, const MNMesh& mesh) {
    const int e = args.ZeroBasedIndex(pos);
    if (e < 0 || e >= mesh.nume)
        ThrowIndexError(std::string(args.FunctionName()) + ": edge " +
                        std::to_string(args.Int(pos)) + " is not in the mesh (1 to " +
                        std::to_string(mesh.nume) + ")");
    return e;
}

Point3 Flat(const Point2& p) {
    return Point3(p.x, p.y, 0.0f);
}

// ---- slide: collect -------------------------------------------------------------------------

// The edges at v that are not in the grown loop, ascending.
void CrossEdges(const MNMesh& mesh, int v, const BitArray& grown, std::vector<int>& out) {
    out.clear();
    for (int ee : mesh.vedg[size_t(v)])
        if (!grown[ee]) out.push_back(ee);
    std::sort(out.begin(), out.end());
}

// A pass only has to look again at a vertex when a side edge appeared on one of its chain
// faces since it last looked (a vertex finds nothing as long as its faces carry no side edge),
// so each pass visits only such vertices, in the ascending order the whole pass would: the
// result is that of the full passes, at a cost near linear in the chain.
class SidePropagation {
  public:
    SidePropagation(const MNMesh& mesh, const std::vector<int>& loopVertices, const BitArray& grown,
                    const BitArray& chainFaces, BitArray& S, BitArray& U)
        : mesh_(mesh), loop_(loopVertices), grown_(grown), chainFaces_(chainFaces), S_(S), U_(U) {}

    void Run() {
        const int n = int(loop_.size());
        // For each chain face, the loop vertices (by position in loop_) with a cross edge on it.
        for (int k = 0; k < n; ++k) {
            CrossEdges(mesh_, loop_[size_t(k)], grown_, scratch_);
            for (int j : scratch_)
                ForChainFaces(j, [&](int face) { watchers_.emplace_back(face, k); });
        }
        std::sort(watchers_.begin(), watchers_.end());
        watchers_.erase(std::unique(watchers_.begin(), watchers_.end()), watchers_.end());
        done_.assign(size_t(n), 0);
        scheduled_.assign(size_t(n), 1);  // the first pass looks at every vertex
        std::vector<int> next(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) next[size_t(k)] = k;
        while (!next.empty()) {
            // This pass, smallest position first; vertices scheduled below the current one
            // wait for the next pass, those above it are still looked at in this one.
            std::priority_queue<int, std::vector<int>, std::greater<int>> pass(std::greater<int>(),
                                                                               std::move(next));
            next.clear();
            while (!pass.empty()) {
                const int k = pass.top();
                pass.pop();
                scheduled_[size_t(k)] = 0;
                if (done_[size_t(k)]) continue;
                Settle(k, [&](int other) {
                    if (done_[size_t(other)] || scheduled_[size_t(other)]) return;
                    scheduled_[size_t(other)] = 1;
                    if (other > k)
                        pass.push(other);
                    else
                        next.push_back(other);
                });
            }
        }
    }

  private:
    template <class Fn>
    void ForChainFaces(int edge, Fn&& fn) const {
        const MNEdge& e = mesh_.e[size_t(edge)];
        if (e.f1 >= 0 && chainFaces_[e.f1]) fn(e.f1);
        if (e.f2 >= 0 && e.f2 != e.f1 && chainFaces_[e.f2]) fn(e.f2);
    }

    // Tries to settle loop vertex k (position in loop_); for every edge it adds to a side it
    // schedules the vertices that watch that edge's chain faces.
    template <class Schedule>
    void Settle(int k, Schedule&& schedule) {
        CrossEdges(mesh_, loop_[size_t(k)], grown_, scratch_);
        if (scratch_.empty()) {
            done_[size_t(k)] = 1;
            return;
        }
        for (int j : scratch_) {
            int lowest = -1;
            ForChainFaces(j, [&](int face) {
                for (int edge : mesh_.f[size_t(face)].edg)
                    if ((S_[edge] || U_[edge]) && (lowest < 0 || edge < lowest)) lowest = edge;
            });
            if (lowest < 0) continue;
            (S_[lowest] ? S_ : U_).Set(j);
            done_[size_t(k)] = 1;
            ForChainFaces(j, [&](int face) {
                auto first = std::lower_bound(watchers_.begin(), watchers_.end(),
                                              std::pair<int, int>(face, -1));
                for (auto it = first; it != watchers_.end() && it->first == face; ++it)
                    schedule(it->second);
            });
        }
    }

    const MNMesh& mesh_;
    const std::vector<int>& loop_;
    const BitArray& grown_;
    const BitArray& chainFaces_;
    BitArray& S_;
    BitArray& U_;
    std::vector<std::pair<int, int>> watchers_;  // (chain face, loop position), sorted
    std::vector<char> done_, scheduled_;
    std::vector<int> scratch_;
};

}  // namespace

void PropagateSlideSides(const MNMesh& mesh, const std::vector<int>& loopVertices,
                         const BitArray& grownLoop, const BitArray& chainFaces, BitArray& S,
                         BitArray& U) {
    SidePropagation(mesh, loopVertices, grownLoop, chainFaces, S, U).Run();
}

namespace {

// The lowest far end of v's cross edges in `side` that is not a loop vertex; -1 for none.
int FarEnd(const MNMesh& mesh, int v, const BitArray& side, const BitArray& isLoopVertex) {
    int far = -1;
    for (int ee : mesh.vedg[size_t(v)]) {
        if (!side[ee]) continue;
        const int w = mesh.e[size_t(ee)].OtherVert(v);
        if (!isLoopVertex[w] && (far < 0 || w < far)) far = w;
    }
    return far;
}

// TarvSlideLoopCollect(node, useModifier, modifier)
Value TarvSlideLoopCollect(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    const NodeSpace space = NodeSpaceOf(CallNode(args, target));
    const ScreenProjection screen(CallNode(args, target));
    const Point2 m = screen.Cursor();

    BitArray selected;
    mesh.getEdgesByFlag(selected, MN_SEL, 0);
    const std::vector<std::vector<int>> chains = SplitIntoLoopEdges(mesh, selected, false);
    if (chains.empty()) return Value::False();
    BitArray K(mesh.nume);
    for (int ee : chains.front()) K.Set(ee);
    BitArray grown = K;
    mesh.SelectEdgeLoop(grown);

    SlideState& s = *g_slide;
    s.loopVertices.clear();
    s.start.clear();
    s.frame.resize(kFrameEntries);
    EdgesToVertices(mesh, K).ForEachSet([&](int v) {
        const int valence = mesh.Valence(v);
        if (valence == 3 || valence == 4) s.loopVertices.push_back(v);
    });
    if (s.loopVertices.empty()) return Value::False();
    const int n = int(s.loopVertices.size());

    BitArray S(mesh.nume), U(mesh.nume);
    std::vector<int> cross;
    CrossEdges(mesh, s.loopVertices.front(), grown, cross);
    if (cross.size() > 0) S.Set(cross[0]);
    if (cross.size() > 1) U.Set(cross[1]);
    BitArray chainFaces(mesh.numf);
    K.ForEachSet([&](int ee) {
        const MNEdge& e = mesh.e[size_t(ee)];
        if (e.f1 >= 0) chainFaces.Set(e.f1);
        if (e.f2 >= 0) chainFaces.Set(e.f2);
    });
    PropagateSlideSides(mesh, s.loopVertices, grown, chainFaces, S, U);

    // Positions, and the grip: the loop vertex nearest the cursor (the first of equals).
    s.start.resize(size_t(n));
    s.world.resize(size_t(n));
    int grip = s.loopVertices.front();
    float best = 50000.0f;
    for (int k = 0; k < n; ++k) {
        const int v = s.loopVertices[size_t(k)];
        s.start[size_t(k)] = mesh.P(v);
        s.world[size_t(k)] = mesh.P(v) * space.toWorld;
        const float dist = Length(m - screen.WorldToScreen(s.world[size_t(k)]));
        if (dist < best) {
            best = dist;
            grip = v;
        }
    }
    // Nothing slides before the first preview: an apply then writes the start positions.
    s.result = s.start;

    BitArray isLoopVertex(mesh.numv);
    for (int v : s.loopVertices) isLoopVertex.Set(v);
    std::vector<int> neighbours;
    CrossEdges(mesh, grip, grown, cross);
    for (int ee : cross) {
        const int w = mesh.e[size_t(ee)].OtherVert(grip);
        if (!isLoopVertex[w]) neighbours.push_back(w);
    }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());

    const Point3 gripWorld = mesh.P(grip) * space.toWorld;
    const Point2 gripScreen = screen.WorldToScreen(gripWorld);
    s.frame[kGrip] = gripWorld;
    s.hasA = neighbours.size() > 0;
    s.hasB = neighbours.size() > 1;
    int A = -1;
    if (s.hasA) {
        A = neighbours[0];
        s.frame[kNeighbourA] = mesh.P(A) * space.toWorld;
        s.frame[kDirectionA] =
            Flat(Normalize(screen.WorldToScreen(s.frame[kNeighbourA]) - gripScreen));
    }
    if (s.hasB) {
        s.frame[kNeighbourB] = mesh.P(neighbours[1]) * space.toWorld;
        s.frame[kDirectionB] =
            Flat(Normalize(screen.WorldToScreen(s.frame[kNeighbourB]) - gripScreen));
    }

    bool sAtA = false;
    if (A >= 0)
        for (int ee : mesh.vedg[size_t(A)]) sAtA = sAtA || S[ee];
    s.sideA = sAtA ? S : U;
    s.sideB = sAtA ? U : S;
    s.farA.resize(size_t(n));
    s.farB.resize(size_t(n));
    for (int k = 0; k < n; ++k) {
        s.farA[size_t(k)] = FarEnd(mesh, s.loopVertices[size_t(k)], s.sideA, isLoopVertex);
        s.farB[size_t(k)] = FarEnd(mesh, s.loopVertices[size_t(k)], s.sideB, isLoopVertex);
    }
    s.vertexCount = mesh.numv;

    CommitTargetSelection(target, MNM_SL_EDGE, K);
    return Value::True();
}

// ---- slide: preview, apply, reset ---------------------------------------------------------

// Every loop vertex back at its collected position (the slide that keeps them in place).
void SlideInPlace(MNMesh& mesh) {
    SlideState& s = *g_slide;
    for (size_t k = 0; k < s.loopVertices.size(); ++k) {
        mesh.P(s.loopVertices[k]) = s.start[k];
        s.result[k] = s.start[k];
    }
}

// TarvSlideLoop(node, constantDistance, useModifier, modifier)
Value TarvSlideLoop(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const bool constantDistance = args.Bool(1);
    MNMesh& mesh = *target.mesh;
    if (!SlideCollected(mesh)) return Value::Undefined();
    SlideState& s = *g_slide;
    INode* node = CallNode(args, target);
    const NodeSpace space = NodeSpaceOf(node);
    const ScreenProjection screen(node);
    const Point2 m = screen.Cursor();

    const Point3 Pg = s.frame[kGrip];
    const Point2 sG = screen.WorldToScreen(Pg);
    const Point3 d = Flat(Normalize(sG - m));
    // The cursor picks the neighbour on its own side of the grip.
    const bool towardsA = s.frame[kDirectionB] % d > s.frame[kDirectionA] % d;
    const bool hasTarget = towardsA ? s.hasA : s.hasB;
    const Point3 T = s.frame[towardsA ? kNeighbourA : kNeighbourB];
    const std::vector<int>& far = towardsA ? s.farA : s.farB;

    const Point2 sT = hasTarget ? screen.WorldToScreen(T) : sG;
    const Point2 axis = sT - sG;
    const float screenLength = Length(axis);
    // Without a neighbour on the cursor's side, or one that projects onto the grip, there is
    // no direction to slide in: the loop stays where it was collected.
    if (!hasTarget || !(screenLength > 0.0f)) {
        SlideInPlace(mesh);
        EndPreview(target);
        return Value::Ok();
    }
    // How far the cursor has moved from the grip along the direction to T.
    const Point2 fromGrip = m - sG;
    const float dist = std::fabs(fromGrip.x * axis.x + fromGrip.y * axis.y) / screenLength;
    const float t = std::min(std::fabs(dist - 1.0f) / screenLength, 0.99f);
    const float D = Length(T - (Pg + (T - Pg) * t));

    for (size_t k = 0; k < s.loopVertices.size(); ++k) {
        const int v = s.loopVertices[k];
        Point3 p = s.start[k];
        if (far[k] >= 0) {
            const Point3 Wf = mesh.P(far[k]) * space.toWorld;
            const Point3& W0 = s.world[k];
            const Point3 W = constantDistance ? Wf + Normalize(W0 - Wf) * D : W0 + (Wf - W0) * t;
            const Point3 slid = W * space.toObject;
            if (IsFinite(slid)) p = slid;
        }
        mesh.P(v) = p;
        s.result[k] = p;
    }
    EndPreview(target);
    return Value::Ok();
}

// TarvSlideApply(node, useModifier, modifier)
Value TarvSlideApply(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    if (!SlideCollected(*target.mesh)) return Value::Undefined();
    const SlideState& s = *g_slide;
    ApplyDrag(target, s.loopVertices, s.start, s.result);
    return Value::Ok();
}

// TarvSlideReset(): the loop, frame and world positions go; the start and result positions
// are left as they are (nothing reads them before the next collect).
Value TarvSlideReset(const Args&) {
    SlideState& s = *g_slide;
    s.loopVertices.clear();
    s.frame.clear();
    s.world.clear();
    s.sideA = BitArray(1);
    s.sideB = BitArray(1);
    s.farA.clear();
    s.farB.clear();
    s.hasA = s.hasB = false;
    s.vertexCount = -1;
    return Value::Ok();
}

// TarvGetSlideVert(): the grip vertex's world position at collect, or the origin.
Value TarvGetSlideVert(const Args&) {
    const SlideState& s = *g_slide;
    return Value::Point3(s.frame.size() > 1 ? s.frame[kGrip] : Point3());
}

// ---- loop placement -----------------------------------------------------------------------

}  // namespace

// Each pass looks only at the faces of the previous layer (the faces of the earlier layers
// add nothing new), so the walk is linear in the ring.
std::vector<std::pair<int, int>> LoopPlacementEdges(const MNMesh& mesh, int e, int a) {
    BitArray ring(mesh.nume);
    ring.Set(e);
    mesh.SelectEdgeRing(ring);
    BitArray visited(mesh.nume), around(mesh.nume), aSide(mesh.numv);
    visited.Set(e);
    aSide.Set(a);
    std::vector<std::pair<int, int>> placed{{e, a}};
    auto onSide = [&](int w) {
        if (aSide[w]) return true;
        for (int ee : mesh.vedg[size_t(w)])
            if (aSide[mesh.e[size_t(ee)].OtherVert(w)]) return true;
        return false;
    };
    std::vector<int> layer{e}, next;
    while (!layer.empty()) {
        next.clear();
        for (int x : layer) {
            const MNEdge& edge = mesh.e[size_t(x)];
            for (int face : {edge.f1, edge.f2}) {
                if (face < 0) continue;
                for (int y : mesh.f[size_t(face)].edg) {
                    if (around[y]) continue;
                    around.Set(y);
                    if (ring[y] && !visited[y]) next.push_back(y);
                }
            }
        }
        std::sort(next.begin(), next.end());
        for (int i : next) {
            visited.Set(i);
            const MNEdge& edge = mesh.e[size_t(i)];
            for (int w : {edge.v1, edge.v2}) {
                if (!onSide(w)) continue;
                aSide.Set(w);
                placed.emplace_back(i, w);
                break;
            }
        }
        std::swap(layer, next);
    }
    std::sort(placed.begin(), placed.end());
    return placed;
}

namespace {

void ClearEdgeSelection(const TargetMesh& target) {
    CommitTargetSelection(target, MNM_SL_EDGE, BitArray(target.mesh->nume));
}

// TarvPlaceLoop(node, edgeNumber, worldPoint, useModifier, modifier)
Value TarvPlaceLoop(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    MNMesh& mesh = *target.mesh;
    const int e = CheckedEdge(args, 1, mesh);
    const Point3 p = args.Point3At(2) * NodeSpaceOf(CallNode(args, target)).toObject;
    const int a = mesh.e[size_t(e)].v1, b = mesh.e[size_t(e)].v2;
    const float L = Length(mesh.P(a) - mesh.P(b));
    const float da = Length(p - mesh.P(a));
    const float db = Length(p - mesh.P(b));
    if (!(L > da && L > db)) return Value::Ok();
    const float f = da / L;

    std::vector<int> made;
    for (const auto& [i, sideEnd] : LoopPlacementEdges(mesh, e, a)) {
        const float fraction =
            std::clamp(mesh.e[size_t(i)].v1 == sideEnd ? f : 1.0f - f, 0.002f, 0.998f);
        made.push_back(DivideEdgeOp(i, fraction, target));
    }
    BitArray newVertices(mesh.numv);
    for (int v : made)
        if (v >= 0 && v < mesh.numv) newVertices.Set(v);
    ClearEdgeSelection(target);
    ConnectVerticesOp(std::move(newVertices), target);
    return Value::Ok();
}

// ---- paint flow and connect ---------------------------------------------------------------

// TarvSetPaintFlow(node, edgeNumber, useModifier, modifier): object space; the mesh is not
// changed.
Value TarvSetPaintFlow(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    const int e = CheckedEdge(args, 1, mesh);
    const MNEdge& edge = mesh.e[size_t(e)];
    FlowFaces F;
    F.Add(edge.f1);
    F.Add(edge.f2);
    const Point3 M = (mesh.P(edge.v1) + mesh.P(edge.v2)) / 2.0f;
    const float h = Length(mesh.P(edge.v1) - M);
    const Point3 Ca = FlowContinuation(mesh, edge.v1, edge.v2, M, h, F, FlowFaceRule::NearFaces);
    const Point3 Cb = FlowContinuation(mesh, edge.v2, edge.v1, M, h, F, FlowFaceRule::NearFaces);
    return Value::Point3(FlowPoint(M, Ca, Cb));
}

// Cuts edge i into three equal parts; the two new vertices.
std::pair<int, int> CutInThirds(const TargetMesh& target, int i) {
    const int w1 = DivideEdgeOp(i, 0.33333f, target);
    const MNMesh& mesh = *target.mesh;
    const IntList& parts = mesh.vedg[size_t(w1)];
    auto length = [&](int ee) {
        const MNEdge& edge = mesh.e[size_t(ee)];
        return Length(mesh.P(edge.v1) - mesh.P(edge.v2));
    };
    // The longer of the two parts (the second on equal lengths) is halved.
    int longer = parts.size() > 1 ? parts[1] : parts[0];
    if (parts.size() > 1 && length(parts[0]) > length(parts[1])) longer = parts[0];
    const int w2 = DivideEdgeOp(longer, 0.5f, target);
    return {w1, w2};
}

// TarvPaintConnect(node, doubleCut, previousEdges, useModifier, modifier): one step of a
// connect stroke; the edges around the new cut, which the next call gets as previousEdges.
Value TarvPaintConnect(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const bool doubleCut = args.Bool(1);
    BitArray previous = args.BitArrayAt(2);
    MNMesh& mesh = *target.mesh;
    previous.SetSize(mesh.nume, 1);
    BitArray selV, selE;
    mesh.getVerticesByFlag(selV, MN_SEL, 0);
    mesh.getEdgesByFlag(selE, MN_SEL, 0);
    BitArray fresh = selE;
    fresh -= previous;
    if (mesh.selLevel != MNM_SL_EDGE || fresh.IsEmpty())
        return Value::BitArray(BitArray(mesh.nume));
    const int i = fresh.FirstSet();

    BitArray cut;
    if (doubleCut) {
        const auto [w1, w2] = CutInThirds(target, i);
        cut = BitArray(mesh.numv);
        cut.Set(w1);
        cut.Set(w2);
        BitArray corners = selV;
        corners |= cut;
        ConnectVerticesOp(corners, target);
        // The edges the connect left inside the band between the previous double cut and
        // this one.
        const BitArray band = ConvertSelection(MNM_SL_VERTEX, MNM_SL_FACE, mesh, corners);
        RemoveEdgesOp(ConvertSelection(MNM_SL_FACE, MNM_SL_EDGE, mesh, band), target);
    } else {
        const int w = DivideEdgeOp(i, 0.5f, target);
        cut = BitArray(mesh.numv);
        cut.Set(w);
        BitArray corners = selV;
        corners |= cut;
        ConnectVerticesOp(std::move(corners), target);
    }
    cut.SetSize(mesh.numv, 1);
    const BitArray around = VerticesToEdges(mesh, cut);
    CommitTargetSelection(target, MNM_SL_VERTEX, cut);
    CommitTargetSelection(target, MNM_SL_EDGE, around);
    if (target.mod) target.mod->EpModRefreshScreen();
    return Value::BitArray(around);
}

const Primitive tarvPlaceLoop("TarvPlaceLoop", TarvPlaceLoop, 0);
const Primitive tarvSlideReset("TarvSlideReset", TarvSlideReset, 0);
const Primitive tarvGetSlideVert("TarvGetSlideVert", TarvGetSlideVert, 0);
const Primitive tarvSlideLoopCollect("TarvSlideLoopCollect", TarvSlideLoopCollect, 0);
const Primitive tarvSlideLoop("TarvSlideLoop", TarvSlideLoop, 0);
const Primitive tarvSlideApply("TarvSlideApply", TarvSlideApply, 0);
const Primitive tarvSetPaintFlow("TarvSetPaintFlow", TarvSetPaintFlow, 0);
const Primitive tarvPaintConnect("TarvPaintConnect", TarvPaintConnect, 0);

}  // namespace

}  // namespace tarvex
