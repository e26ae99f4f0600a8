// Region selection: TarvSelectFill, TarvSelectFillHole, TarvOutline, TarvSelectTops,
// TarvConvexConcave and TarvGetHardEdges. They select patches bounded by loops or by the
// selection, the outlines of regions, regions of valence-3 poles, elements by local
// curvature and the edges between smoothing groups. Each commits and refreshes.
#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/primitive.h"
#include "selection/loop_steps.h"
#include "selection/parallel_steps.h"

namespace tarvex {

// ---- Shared steps ---------------------------------------------------------------------------

namespace {

// Calls visit(n) for every element that GrowSelection adds to a set holding element i:
// the vertices joined to a vertex by an edge, the edges sharing an end with an edge, the
// faces sharing a corner with a face.
template <typename Visit>
void ForEachGrowthNeighbour(const MNMesh& mesh, int level, int i, Visit visit) {
    if (level == MNM_SL_VERTEX) {
        for (int e : mesh.vedg[size_t(i)]) visit(mesh.e[size_t(e)].OtherVert(i));
    } else if (level == MNM_SL_EDGE) {
        const MNEdge& edge = mesh.e[size_t(i)];
        for (int v : {edge.v1, edge.v2})
            for (int e : mesh.vedg[size_t(v)]) visit(e);
    } else {
        for (int v : mesh.f[size_t(i)].vtx)
            for (int f : mesh.vfac[size_t(v)]) visit(f);
    }
}

// Marks in `reached` (sized to `count`) every element that the walk reaches from the elements
// of `start` (marked already) through neighbours(i, visit), never entering `barrier`. What is
// reached does not depend on the order of the walk, so it goes block by block of neighbouring
// indices: meshes mostly number neighbours near each other, and a block's elements and their
// lists stay in the cache while the walk is inside it. An element reached in another block
// waits there until the walk comes to that block.
//
// Inside a block the elements waiting to be walked from are bits of one set, taken in sweeps
// up and down the block's indices: each sweep reads the mesh in index order, as the
// processor's prefetching expects, and takes on the way what it reaches ahead of itself; what
// it reaches behind itself waits for the sweep back. A sweep that takes fewer elements than
// the block has words did not pay for reading its words (a winding region), and the rest of
// the block is then walked depth first, so that the walk stays linear.
template <typename Neighbours>
void WalkByBlocks(int count, const std::vector<int>& start, BitArray& reached,
                  const BitArray& barrier, Neighbours neighbours) {
    using Word = BitArray::Word;
    constexpr int kBlockBits = 12;
    constexpr int kBlockWords = (1 << kBlockBits) / BitArray::kWordBits;
    reached.SetSize(count, 1);
    BitArray waitingSet(count);
    Word* waiting = waitingSet.Words();
    const int words = waitingSet.NumWords();
    std::vector<char> queued(size_t(count >> kBlockBits) + 1, 0);
    std::vector<int> blocks;  // blocks with waiting elements, in the order they got them
    auto wait = [&](int i) {
        waiting[i >> 6] |= Word(1) << (i & 63);
        const size_t b = size_t(i >> kBlockBits);
        if (!queued[b]) {
            queued[b] = 1;
            blocks.push_back(int(b));
        }
    };
    for (int i : start)
        if (i >= 0 && i < count) wait(i);
    // One test per neighbour instead of two.
    BitArray closedSet = reached | barrier;
    closedSet.SetSize(count, 1);
    Word* closed = closedSet.Words();
    Word* marked = reached.Words();
    std::vector<int> stack;
    for (size_t next = 0; next < blocks.size(); ++next) {
        const int b = blocks[next];
        queued[size_t(b)] = 0;
        const int w0 = b * kBlockWords, w1 = std::min(words, w0 + kBlockWords);
        bool depthFirst = false;
        auto visit = [&](int n) {
            if (n < 0 || n >= count) return;
            const int w = n >> 6;
            const Word bit = Word(1) << (n & 63);
            if (closed[w] & bit) return;
            closed[w] |= bit;
            marked[w] |= bit;
            if (w < w0 || w >= w1)
                wait(n);
            else if (depthFirst)
                stack.push_back(n);
            else
                waiting[w] |= bit;
        };
        for (bool up = true;; up = !up) {
            int taken = 0;
            if (up) {
                for (int w = w0; w < w1; ++w)
                    while (waiting[w] != 0) {
                        const int i = w * 64 + std::countr_zero(waiting[w]);
                        waiting[w] &= waiting[w] - 1;
                        ++taken;
                        neighbours(i, visit);
                    }
            } else {
                for (int w = w1 - 1; w >= w0; --w)
                    while (waiting[w] != 0) {
                        const int i = w * 64 + 63 - std::countl_zero(waiting[w]);
                        waiting[w] &= ~(Word(1) << (i & 63));
                        ++taken;
                        neighbours(i, visit);
                    }
            }
            bool left = false;
            for (int w = w0; w < w1 && !left; ++w) left = waiting[w] != 0;
            if (!left) break;
            if (taken < kBlockWords) {
                depthFirst = true;
                for (int w = w0; w < w1; ++w)
                    for (; waiting[w] != 0; waiting[w] &= waiting[w] - 1)
                        stack.push_back(w * 64 + std::countr_zero(waiting[w]));
                while (!stack.empty()) {
                    const int i = stack.back();
                    stack.pop_back();
                    neighbours(i, visit);
                }
                break;
            }
        }
    }
}

}  // namespace

BitArray FloodFill(const MNMesh& mesh, int level, const BitArray& seeds, const BitArray& barrier) {
    const int count = LevelCount(mesh, level);
    BitArray region = seeds;
    region.SetSize(count, 1);
    if (count == 0) return region;
    if (region.Intersects(barrier)) {
        // A seed on the barrier leaves the region at the first step, so the region may not
        // grow monotonically: that step is taken as defined, and ends the fill when it
        // keeps the count.
        BitArray next = GrowSelection(level, mesh, region) - barrier;
        next.SetSize(count, 1);
        if (next.NumberSet() == region.NumberSet()) return next;
        region = std::move(next);
    }
    // From a region off the barrier every step keeps what it has, so the fill ends with all
    // that growth reaches without crossing the barrier.
    if (level == MNM_SL_VERTEX) {
        WalkByBlocks(count, region.ToIndices(), region, barrier,
                     [&](int i, auto visit) { ForEachGrowthNeighbour(mesh, level, i, visit); });
        return region;
    }
    // Edges and faces reach each other through their vertices: the first element to come to
    // a vertex visits every element around it, and later ones pass it by, since what they
    // would visit there has been reached (or is on the barrier) already.
    BitArray passed(mesh.numv);
    WalkByBlocks(count, region.ToIndices(), region, barrier, [&](int i, auto visit) {
        auto through = [&](int v) {
            if (v < 0 || v >= mesh.numv || passed[v]) return;
            passed.Set(v);
            if (level == MNM_SL_EDGE)
                for (int e : mesh.vedg[size_t(v)]) visit(e);
            else
                for (int f : mesh.vfac[size_t(v)]) visit(f);
        };
        if (level == MNM_SL_EDGE) {
            through(mesh.e[size_t(i)].v1);
            through(mesh.e[size_t(i)].v2);
        } else {
            for (int v : mesh.f[size_t(i)].vtx) through(v);
        }
    });
    return region;
}

BitArray RegionRim(const MNMesh& mesh, int level, const BitArray& set) {
    if (level == MNM_SL_VERTEX)
        return (set - ShrinkSelection(level, mesh, set)) |
               (set & EdgesToVertices(mesh, BorderEdges(mesh)));
    if (level == MNM_SL_FACE)
        return (set - ShrinkSelection(level, mesh, set)) |
               (set & EdgesToFaces(mesh, BorderEdges(mesh)));
    return set;
}

BitArray OutlineEdges(const MNMesh& mesh, const BitArray& faces) {
    const BitArray edges = FacesToEdges(mesh, faces);
    return (edges - ConvertSelection(MNM_SL_FACE, MNM_SL_EDGE, mesh, faces)) |
           (edges & BorderEdges(mesh));
}

namespace {

// The seed that a fill starts from: the element among `candidates` whose position is
// nearest to `middle`, the first of equally near ones; element 0 when none is nearer than
// 500 000.
int NearestSeed(const MNMesh& mesh, int level, const BitArray& candidates, const Point3& middle) {
    return NearestCandidate(candidates, 500000.0f, 0, [&](int i) {
        return Distance(ElementPosition(mesh, level, i), middle);
    });
}

BitArray Single(int size, int i) {
    BitArray set(size);
    if (i >= 0 && i < size) set.Set(i);
    return set;
}

// ---- TarvSelectFill -------------------------------------------------------------------------

// The patch between two vertices, bounded by the loops through them, with the ring of
// barrier vertices around it.
BitArray FillBetweenVertices(const MNMesh& mesh, int a, int b) {
    BitArray ends = Single(mesh.numv, a);
    ends.Set(b);
    BitArray loops = VerticesToEdges(mesh, ends);
    mesh.SelectEdgeLoop(loops);
    const BitArray barrier = EdgesToVertices(mesh, loops);
    const Point3 middle = (mesh.P(a) + mesh.P(b)) * 0.5f;
    const IntList& around = mesh.vfac[size_t(a)];
    const int f0 = around.size() > 0 ? *std::min_element(around.begin(), around.end()) : 0;
    BitArray element(mesh.numf);
    mesh.ElementFromFace(f0, element);
    const BitArray candidates = FacesToVertices(mesh, element) - barrier;
    const int seed = NearestSeed(mesh, MNM_SL_VERTEX, candidates, middle);
    const BitArray region = FloodFill(mesh, MNM_SL_VERTEX, Single(mesh.numv, seed), barrier);
    return FacesToVertices(mesh, VerticesToFaces(mesh, region));
}

// The patch between two faces, bounded by the face loops crossing at each, grown by one ring.
BitArray FillBetweenFaces(const MNMesh& mesh, int a, int b) {
    BitArray pair = Single(mesh.numf, a);
    pair.Set(b);
    BitArray rings = FacesToEdges(mesh, pair);
    mesh.SelectEdgeRing(rings);
    const BitArray barrier = EdgesToFaces(mesh, rings);
    const Point3 middle = (FaceCentroid(mesh, a) + FaceCentroid(mesh, b)) * 0.5f;
    BitArray element(mesh.numf);
    mesh.ElementFromFace(a, element);
    const int seed = NearestSeed(mesh, MNM_SL_FACE, element - barrier, middle);
    const BitArray region = FloodFill(mesh, MNM_SL_FACE, Single(mesh.numf, seed), barrier);
    return GrowSelection(MNM_SL_FACE, mesh, region);
}

// TarvSelectFill node useModifier modifier: needs exactly two selected vertices or faces.
Value TarvSelectFill(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level == MNM_SL_VERTEX || level == MNM_SL_FACE) {
        const BitArray selected = SelectedElements(mesh, level);
        if (selected.ExactlyNSet(2)) {
            const int a = selected.FirstSet(), b = selected.NextSet(a + 1);
            CommitTargetSelection(target, level,
                                  level == MNM_SL_VERTEX ? FillBetweenVertices(mesh, a, b)
                                                         : FillBetweenFaces(mesh, a, b));
        }
    }
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvSelectFillHole ---------------------------------------------------------------------

// The selected elements none of whose neighbours (sharing a vertex) is selected: the seeds
// inside a selected boundary.
BitArray LoneElements(const MNMesh& mesh, int level, const BitArray& selected) {
    BitArray lone(selected.GetSize());
    selected.ForEachSet([&](int i) {
        // A vertex without edges has no neighbourhood to be alone in.
        bool alone = level != MNM_SL_VERTEX || mesh.Valence(i) > 0;
        ForEachGrowthNeighbour(mesh, level, i, [&](int n) {
            if (n != i && selected[n]) alone = false;
        });
        if (alone) lone.Set(i);
    });
    return lone;
}

// Edge level: from the seed edges, every face met across an edge of the region gives its
// edges to the region, except those of the barrier.
BitArray FillEdgesFrom(const MNMesh& mesh, const BitArray& seeds, const BitArray& barrier) {
    BitArray region = seeds;
    region.SetSize(mesh.nume, 1);
    // A face gives its edges once: later arrivals at it would find them reached.
    BitArray opened(mesh.numf);
    WalkByBlocks(mesh.nume, seeds.ToIndices(), region, barrier, [&](int i, auto visit) {
        const MNEdge& edge = mesh.e[size_t(i)];
        for (int f : {edge.f1, edge.f2}) {
            if (f < 0 || opened[f]) continue;
            opened.Set(f);
            for (int x : mesh.f[size_t(f)].edg) visit(x);
        }
    });
    return region;
}

// TarvSelectFillHole node useModifier modifier
Value TarvSelectFillHole(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE) {
        const BitArray selected = SelectedElements(mesh, level);
        const BitArray seeds = LoneElements(mesh, level, selected);
        const BitArray barrier = selected - seeds;
        const BitArray filled = level == MNM_SL_EDGE ? FillEdgesFrom(mesh, seeds, barrier)
                                                     : FloodFill(mesh, level, seeds, barrier);
        CommitTargetSelection(target, level, selected | filled);
    }
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvOutline, TarvSelectTops ------------------------------------------------------------

// TarvOutline node toEdges useModifier modifier
//
// At face level with `toEdges` the outline is given as edges and the object is switched to
// edge level.
Value TarvOutline(const Args& args) {
    const bool toEdges = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX:
            CommitTargetSelection(
                target, MNM_SL_VERTEX,
                RegionRim(mesh, MNM_SL_VERTEX, SelectedElements(mesh, MNM_SL_VERTEX)));
            break;
        case MNM_SL_EDGE:
            CommitTargetSelection(
                target, MNM_SL_EDGE,
                OutlineEdges(mesh, EdgesToFaces(mesh, SelectedElements(mesh, MNM_SL_EDGE))));
            break;
        case MNM_SL_FACE: {
            const BitArray faces = SelectedElements(mesh, MNM_SL_FACE);
            if (!toEdges) {
                CommitTargetSelection(target, MNM_SL_FACE, RegionRim(mesh, MNM_SL_FACE, faces));
                break;
            }
            CommitTargetSelection(target, MNM_SL_EDGE, OutlineEdges(mesh, faces));
            if (target.mod)
                target.mod->SetEPolySelLevel(EP_SL_EDGE);
            else
                target.poly->SetEPolySelLevel(EP_SL_EDGE);
            break;
        }
        default:
            break;
    }
    RefreshTarget(target);
    return Value::Ok();
}

// TarvSelectTops node restrict useModifier modifier: the regions of valence-3 poles.
Value TarvSelectTops(const Args& args) {
    const bool restrict = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE) {
        BitArray poles(mesh.numv);
        for (int v = 0; v < mesh.numv; ++v)
            if (mesh.Valence(v) == 3) poles.Set(v);
        const BitArray tops = ShrinkSelection(MNM_SL_FACE, mesh, VerticesToFaces(mesh, poles));
        const BitArray border = BorderEdges(mesh);
        BitArray result;
        if (level == MNM_SL_VERTEX)
            result = FacesToVertices(mesh, tops) - EdgesToVertices(mesh, border);
        else if (level == MNM_SL_EDGE)
            result = OutlineEdges(mesh, tops);
        else
            result = tops - EdgesToFaces(mesh, border);
        if (restrict) result &= SelectedElements(mesh, level);
        CommitTargetSelection(target, level, std::move(result));
    }
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvConvexConcave ----------------------------------------------------------------------

// The mean cosine between `normal` and the directions from vertex v to the other ends of
// its edges, leaving out the edges of face `skipFace` (-1: none). False when no edge counts.
bool MeanCosineAt(const MNMesh& mesh, int v, const Point3& normal, int skipFace, float& mean) {
    float sum = 0.0f;
    int count = 0;
    for (int e : mesh.vedg[size_t(v)]) {
        const MNEdge& edge = mesh.e[size_t(e)];
        if (EdgeOnFace(edge, skipFace)) continue;
        sum += normal % (mesh.P(edge.OtherVert(v)) - mesh.P(v)).Normalize();
        ++count;
    }
    if (count == 0) return false;
    mean = sum / float(count);
    return true;
}

// The element's mean cosine; false when it lacks what the measure needs.
bool ConvexityOf(const MNMesh& mesh, int level, int i, float& mean) {
    if (level == MNM_SL_VERTEX) {
        if (mesh.vfac[size_t(i)].size() == 0) return false;
        return MeanCosineAt(mesh, i, MeanVertexNormal(mesh, i), -1, mean);
    }
    if (level == MNM_SL_EDGE) {
        const MNEdge& edge = mesh.e[size_t(i)];
        const Point3 normal = EdgeNormal(mesh, i);
        float m1 = 0.0f, m2 = 0.0f;
        if (!MeanCosineAt(mesh, edge.v1, normal, -1, m1) ||
            !MeanCosineAt(mesh, edge.v2, normal, -1, m2))
            return false;
        mean = (m1 + m2) * 0.5f;
        return true;
    }
    const Point3 normal = mesh.GetFaceNormal(i, true);
    float sum = 0.0f;
    int counted = 0;
    for (int v : mesh.f[size_t(i)].vtx) {
        float corner = 0.0f;
        if (!MeanCosineAt(mesh, v, normal, i, corner)) continue;
        sum += corner;
        ++counted;
    }
    if (counted == 0) return false;
    mean = sum / float(counted);
    return true;
}

// TarvConvexConcave node threshold mode useModifier modifier
//
// Mode 1 selects means above -threshold, mode 2 means below +threshold, any other mode
// means below -threshold.
Value TarvConvexConcave(const Args& args) {
    const float threshold = args.Float(1);
    const int mode = args.Int(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE) {
        const float w = mode == 2 ? threshold : -threshold;
        BitArray result = ElementsWhere(LevelCount(mesh, level), [&](int i) {
            float mean = 0.0f;
            return ConvexityOf(mesh, level, i, mean) && (mode == 1 ? mean > w : mean < w);
        });
        CommitTargetSelection(target, level, std::move(result));
    }
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvGetHardEdges -----------------------------------------------------------------------

// TarvGetHardEdges node restrict useModifier modifier: the edges between faces of different
// smoothing groups, as the edge selection whatever the level.
Value TarvGetHardEdges(const Args& args) {
    const bool restrict = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    const BitArray selected = SelectedElements(mesh, MNM_SL_EDGE);
    BitArray hard = ElementsWhere(mesh.nume, [&](int e) {
        const MNEdge& edge = mesh.e[size_t(e)];
        if (edge.GetFlag(MN_DEAD) || edge.f2 < 0 || (restrict && !selected[e])) return false;
        return mesh.f[size_t(edge.f1)].smGroup != mesh.f[size_t(edge.f2)].smGroup;
    });
    CommitTargetSelection(target, MNM_SL_EDGE, std::move(hard));
    RefreshTarget(target);
    return Value::Ok();
}

const Primitive tarvSelectFill("TarvSelectFill", TarvSelectFill);
const Primitive tarvSelectFillHole("TarvSelectFillHole", TarvSelectFillHole);
const Primitive tarvOutline("TarvOutline", TarvOutline);
const Primitive tarvSelectTops("TarvSelectTops", TarvSelectTops);
const Primitive tarvConvexConcave("TarvConvexConcave", TarvConvexConcave);
const Primitive tarvGetHardEdges("TarvGetHardEdges", TarvGetHardEdges);

}  // namespace

}  // namespace tarvex
