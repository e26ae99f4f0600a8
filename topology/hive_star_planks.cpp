// Hive, star, cross and plank patterns: TarvTopoHive (relaxed brick courses), TarvTopoStar and
// TarvTopoCross (random faces merged with their neighbours), TarvTopoPlanks1 to
// TarvTopoPlanks4 (runs of faces along edge rings merged into planks).
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "frame/scripted_edits.h"
#include "frame/topology_ops.h"
#include "platform/mesh_levels.h"
#include "platform/primitive.h"
#include "topology/topology_frame.h"
#include "topology/topology_pieces.h"

namespace tarvex::topology {

namespace {

// How far the ring runs of the plank pieces reach on each side.
constexpr int kRingSteps = 4;

// What the piece tools keep while placing pieces: the edges to remove and the visited faces.
struct Pieces {
    Pieces(const MNMesh& m, BitArray candidates)
        : mesh(m), remove(m.nume), visitedFaces(m.numf), candidateEdges(std::move(candidates)) {}

    bool EdgeVisited(int f1, int f2) const { return visitedFaces.Edge(f1, f2); }
    bool EdgeVisited(int edge) const { return visitedFaces.Edge(mesh, edge); }
    // The piece's edges that are neither visited nor outside the candidate edges go; the faces
    // beside them become visited.
    void Place(const std::vector<PieceEdge>& piece) {
        taken.clear();
        for (const PieceEdge& e : piece)
            if (candidateEdges[e.edge] && !EdgeVisited(e.f1, e.f2)) taken.push_back(e);
        for (const PieceEdge& e : taken) {
            remove.Set(e.edge);
            visitedFaces.VisitBeside(e.f1, e.f2);
        }
    }

    const MNMesh& mesh;
    BitArray remove;
    VisitedFaces visitedFaces;
    BitArray candidateEdges;  // EA (the candidate faces' edges) or the candidate edges
    std::vector<PieceEdge> taken;
};

// Visits the candidate faces in random order and places the piece `make` gives for each one
// not visited at its turn.
template <class MakeScratch, class Make>
void PlaceFacePieces(Pieces& pieces, const BitArray& candidateFaces, Random& random,
                     MakeScratch&& makeScratch, Make&& make) {
    const MNMesh& mesh = pieces.mesh;
    VisitPieces<std::vector<PieceEdge>>(
        RandomOrder(random, candidateFaces, mesh.numf), makeScratch,
        [&](auto& scratch, size_t, int face, std::vector<PieceEdge>& piece) {
            ListPieceEdges(mesh, make(scratch, face), piece);
        },
        [&](int face) { return pieces.visitedFaces.Face(face); }, [](int) {},
        [&](int, const std::vector<PieceEdge>& piece) { pieces.Place(piece); });
}

// The same over candidate edges, an edge being visited when a face beside it is.
template <class MakeScratch, class Make>
void PlaceEdgePieces(Pieces& pieces, Random& random, MakeScratch&& makeScratch, Make&& make) {
    const MNMesh& mesh = pieces.mesh;
    VisitPieces<std::vector<PieceEdge>>(
        RandomOrder(random, pieces.candidateEdges, mesh.nume), makeScratch,
        [&](auto& scratch, size_t, int edge, std::vector<PieceEdge>& piece) {
            ListPieceEdges(mesh, make(scratch, edge), piece);
        },
        [&](int edge) { return pieces.EdgeVisited(edge); },
        [&](int edge) { Prefetch(&mesh.e[size_t(edge)]); },
        [&](int, const std::vector<PieceEdge>& piece) { pieces.Place(piece); });
}

// The faces' edges with their ring labels and the face across each, and the faces beside
// every edge, copied out of the mesh once per call into arrays of their own (in parallel on
// large meshes, each entry written by one task): a piece grown along the rings then reads one
// short run per face, which also tells where to go next, instead of the mesh's larger records,
// a label lookup per edge met and the faces of each edge.
struct LabelledEdge {
    int edge, label;
    int across;  // the edge's other face (-1 on a border): its faces are this face and this one
};
struct FacePair {
    int f1, f2;
};

struct RingTable {
    // The table without its labels (see Label), which do not change what it is made of.
    explicit RingTable(const MNMesh& mesh) {
        // A mesh of quads alone (found in parallel) needs no table of where runs start.
        quads = AllFaces(mesh.numf, [&](int f) { return mesh.f[size_t(f)].deg == 4; });
        if (quads) {
            faceEdges.resize(size_t(mesh.numf) * 4);
        } else {
            faceStart.resize(size_t(mesh.numf) + 1);
            for (int f = 0; f < mesh.numf; ++f)
                faceStart[size_t(f) + 1] = faceStart[size_t(f)] + mesh.f[size_t(f)].deg;
            faceEdges.resize(size_t(faceStart.back()));
        }
        edgeFaces.resize(size_t(mesh.nume));
        auto fillFaces = [&](int from, int to) {
            for (int f = from; f < to; ++f) {
                const MNFace& face = mesh.f[size_t(f)];
                LabelledEdge* out = faceEdges.data() + Start(f);
                for (int k = 0; k < face.deg; ++k) {
                    const int e = face.edg[k];
                    out[k] = {e, -1, mesh.e[size_t(e)].OtherFace(f)};
                }
            }
        };
        auto fillEdges = [&](int from, int to) {
            for (int e = from; e < to; ++e)
                edgeFaces[size_t(e)] = {mesh.e[size_t(e)].f1, mesh.e[size_t(e)].f2};
        };
        ForRanges(mesh.numf, fillFaces);
        ForRanges(mesh.nume, fillEdges);
    }

    // Writes every entry's ring label.
    void Label(const EdgeComponents& rings) {
        ForRanges(int(faceEdges.size()), [&](int from, int to) {
            for (int k = from; k < to; ++k)
                faceEdges[size_t(k)].label = rings.label[size_t(faceEdges[size_t(k)].edge)];
        });
    }

    // The edges of `face` with their labels. On a mesh of quads alone a face's run starts at
    // four times its number, and the piece saves a look-up (and a wait for memory) per face.
    const LabelledEdge* begin(int face) const { return faceEdges.data() + Start(face); }
    const LabelledEdge* end(int face) const { return faceEdges.data() + Start(face + 1); }
    // Asks for the memory of the face's run (a hint).
    void Warm(int face) const {
        Prefetch(begin(face));
        if (end(face) != begin(face)) Prefetch(end(face) - 1);
    }

    std::vector<int> faceStart;
    std::vector<LabelledEdge> faceEdges;
    std::vector<FacePair> edgeFaces;
    bool quads = false;

  private:
    size_t Start(int face) const {
        return quads ? size_t(face) * 4 : size_t(faceStart[size_t(face)]);
    }
    template <class Test>
    static bool AllFaces(int n, Test&& test) {
        if (n < int(kParallelElementsDefault)) {
            for (int f = 0; f < n; ++f)
                if (!test(f)) return false;
            return true;
        }
        return tbb::parallel_reduce(
            tbb::blocked_range<int>(0, n, 4096), true,
            [&](const tbb::blocked_range<int>& r, bool all) {
                for (int f = r.begin(); all && f < r.end(); ++f) all = test(f);
                return all;
            },
            [](bool a, bool b) { return a && b; });
    }
    template <class Fill>
    static void ForRanges(int n, Fill&& fill) {
        if (n < int(kParallelElementsDefault)) {
            fill(0, n);
            return;
        }
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096),
                          [&](const tbb::blocked_range<int>& r) { fill(r.begin(), r.end()); });
    }
};

// The ring table, its ring labels and the random visiting order (`drawOrder`) are made at
// once, being independent of each other; then the labels are written into the table. The
// labels go to `rings` when asked for.
template <class DrawOrder>
RingTable TableBesideOrder(const MNMesh& mesh, DrawOrder&& drawOrder,
                           EdgeComponents* rings = nullptr) {
    EdgeComponents labels;
    std::optional<RingTable> table;
    auto label = [&] { labels = RingComponents(mesh); };
    auto make = [&] { table.emplace(mesh); };
    if (size_t(mesh.nume) < ParallelThreshold()) {
        label();
        make();
        drawOrder();
    } else {
        tbb::parallel_invoke(label, make, drawOrder);
    }
    table->Label(labels);
    if (rings) *rings = std::move(labels);
    return std::move(*table);
}

// A piece grown over the ring table: its edges, each once, with the faces beside them, and
// the faces whose edges were looked at.
struct RingPiece {
    RingPiece(int edges, int faces) : edges(edges), expanded(faces) {}
    void Clear(std::vector<PieceEdge>& out) {
        edges.Clear();
        expanded.Clear();
        out.clear();
    }
    void Add(const PieceEdge& e, std::vector<PieceEdge>& out) {
        if (edges.Add(e.edge)) out.push_back(e);
    }
    ScratchSet edges, expanded;
    std::vector<int> labels;
};

// Adds the edges of `face` that pass `keep` (given the edge and its ring label), unless the
// face was looked at before: its edges that pass are in the piece then.
template <class Keep>
void ExpandFace(const RingTable& table, int face, RingPiece& piece, std::vector<PieceEdge>& out,
                Keep&& keep) {
    if (face < 0 || !piece.expanded.Add(face)) return;
    for (const LabelledEdge* x = table.begin(face); x != table.end(face); ++x)
        if (keep(*x)) piece.Add({x->edge, face, x->across}, out);
}

// Grows the piece `out` (holding its start) `steps` times by the edges of the faces beside it
// that pass `keep`. Each step only needs the faces beside the edges the step before added, and
// of those only the faces not looked at yet: an older face's edges that pass are in already.
template <class Keep>
void GrowRun(const RingTable& table, RingPiece& piece, std::vector<PieceEdge>& out, int steps,
             Keep&& keep) {
    size_t from = 0;
    for (int step = 0; step < steps; ++step) {
        const size_t to = out.size();
        if (from == to) break;
        for (size_t k = from; k < to; ++k) {
            const PieceEdge beside = out[k];
            ExpandFace(table, beside.f1, piece, out, keep);
            ExpandFace(table, beside.f2, piece, out, keep);
        }
        from = to;
    }
}

// The rings through a face's edges, each once (a quad's opposite edges share one).
void AddLabel(std::vector<int>& labels, int label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
}

bool LabelAmong(const std::vector<int>& labels, int label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

BitArray ChooseCrossEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random) {
    Pieces pieces(mesh, FacesToEdges(mesh, candidateFaces));
    PlaceFacePieces(
        pieces, candidateFaces, random, [] { return std::vector<int>(); },
        [&](std::vector<int>& edges, int face) -> const std::vector<int>& {
            const MNFace& f = mesh.f[size_t(face)];
            edges.assign(f.edg.data(), f.edg.data() + f.deg);
            return edges;
        });
    return pieces.remove;
}

namespace {

// Visits `order` and places the pieces `make(piece, element, out)` grows over the ring table.
// On large meshes the pieces are warmed in two stages: `first` asks for the element's own
// entries, `second` (which reads them) for the faces the piece goes to from there.
template <class Visited, class Ahead, class First, class Second, class Make>
void PlaceTablePieces(Pieces& pieces, const std::vector<int>& order, Visited&& visited,
                      Ahead&& ahead, First&& first, Second&& second, Make&& make) {
    const MNMesh& mesh = pieces.mesh;
    VisitPieces<std::vector<PieceEdge>, 2>(
        order, [&] { return RingPiece(mesh.nume, mesh.numf); },
        [&](RingPiece& piece, size_t, int x, std::vector<PieceEdge>& out) {
            piece.Clear(out);
            make(piece, x, out);
        },
        visited, ahead, [&](int, const std::vector<PieceEdge>& out) { pieces.Place(out); },
        [&](int stage, int x) {
            if (stage == 0)
                first(x);
            else
                second(x);
        });
}

// The face-based ring pieces: the first stage warms the face's run, the second the runs of
// the faces across its edges.
template <class Make>
void PlaceFaceTablePieces(Pieces& pieces, const RingTable& table, const std::vector<int>& order,
                          Make&& make) {
    PlaceTablePieces(
        pieces, order, [&](int face) { return pieces.visitedFaces.Face(face); }, [](int) {},
        [&](int face) { table.Warm(face); },
        [&](int face) {
            for (const LabelledEdge* x = table.begin(face); x != table.end(face); ++x)
                if (x->across >= 0) table.Warm(x->across);
        },
        make);
}

// Starts a face-based piece with the face's edges, noting their rings in piece.labels.
void StartWithFace(const RingTable& table, int face, RingPiece& piece,
                   std::vector<PieceEdge>& out) {
    piece.labels.clear();
    for (const LabelledEdge* x = table.begin(face); x != table.end(face); ++x)
        AddLabel(piece.labels, x->label);
    ExpandFace(table, face, piece, out, [](const LabelledEdge&) { return true; });
}

}  // namespace

namespace {

// The pieces of the candidate faces in random order, each the face's edges grown `steps` times
// along the face's rings.
BitArray ChooseFaceRingRuns(const MNMesh& mesh, const BitArray& candidateFaces, Random& random,
                            int steps) {
    Pieces pieces(mesh, FacesToEdges(mesh, candidateFaces));
    if (!candidateFaces.AnyBitSet()) return pieces.remove;
    std::vector<int> order;
    const RingTable table =
        TableBesideOrder(mesh, [&] { order = RandomOrder(random, candidateFaces, mesh.numf); });
    PlaceFaceTablePieces(
        pieces, table, order, [&](RingPiece& piece, int face, std::vector<PieceEdge>& out) {
            StartWithFace(table, face, piece, out);
            GrowRun(table, piece, out, steps,
                    [&](const LabelledEdge& x) { return LabelAmong(piece.labels, x.label); });
        });
    return pieces.remove;
}

}  // namespace

// The edges of the faces beside the face's edges that lie on the face's rings: one step of
// growth from the face's edges.
BitArray ChooseStarEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random) {
    return ChooseFaceRingRuns(mesh, candidateFaces, random, 1);
}

// The same grown kRingSteps times: the cross planks.
BitArray ChoosePlankCrossEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random) {
    return ChooseFaceRingRuns(mesh, candidateFaces, random, kRingSteps);
}

BitArray ChooseRingRunEdges(const MNMesh& mesh, const BitArray& candidateEdges, Random& random) {
    Pieces pieces(mesh, candidateEdges);
    if (!candidateEdges.AnyBitSet()) return pieces.remove;
    std::vector<int> order;
    EdgeComponents rings;
    const RingTable table = TableBesideOrder(
        mesh, [&] { order = RandomOrder(random, pieces.candidateEdges, mesh.nume); }, &rings);
    PlaceTablePieces(
        pieces, order,
        [&](int edge) {
            const FacePair beside = table.edgeFaces[size_t(edge)];
            return pieces.EdgeVisited(beside.f1, beside.f2);
        },
        [&](int edge) { Prefetch(&table.edgeFaces[size_t(edge)]); },
        [&](int edge) {
            Prefetch(&table.edgeFaces[size_t(edge)]);
            Prefetch(&rings.label[size_t(edge)]);
        },
        [&](int edge) {
            const FacePair beside = table.edgeFaces[size_t(edge)];
            for (int face : {beside.f1, beside.f2})
                if (face >= 0) table.Warm(face);
        },
        [&](RingPiece& piece, int edge, std::vector<PieceEdge>& out) {
            const int ring = rings.label[size_t(edge)];
            const FacePair beside = table.edgeFaces[size_t(edge)];
            piece.Add({edge, beside.f1, beside.f2}, out);
            GrowRun(table, piece, out, kRingSteps,
                    [&](const LabelledEdge& x) { return x.label == ring; });
        });
    return pieces.remove;
}

namespace {

struct LoopSegmentScratch {
    explicit LoopSegmentScratch(const MNMesh& mesh)
        : centre(mesh.nume), segment(mesh.nume), grown(mesh.nume), ends(mesh.numv) {}
    ScratchSet centre, segment, grown, ends;
    std::vector<int> seed = std::vector<int>(1);
};

struct StripScratch {
    explicit StripScratch(const MNMesh& mesh)
        : ring(mesh.nume), corners(mesh.numv), strip(mesh.numf), looked(mesh.numf) {}
    ScratchSet ring, corners, strip, looked;
    std::vector<int> inner;
};

}  // namespace

BitArray ChooseLoopSegmentEdges(const MNMesh& mesh, const BitArray& candidateEdges,
                                Random& random) {
    Pieces pieces(mesh, candidateEdges);
    if (!candidateEdges.AnyBitSet()) return pieces.remove;
    const EdgeComponents loops = LoopComponents(mesh);
    // The edges at the ends of `edges` that pass `keep`.
    auto edgesAtEnds = [&](ScratchSet& ends, const std::vector<int>& edges, ScratchSet& out,
                           auto&& keep) {
        ends.Clear();
        for (int e : edges) {
            ends.Add(mesh.e[size_t(e)].v1);
            ends.Add(mesh.e[size_t(e)].v2);
        }
        for (int v : ends.Items())
            for (int e : mesh.vedg[size_t(v)])
                if (keep(e)) out.Add(e);
    };
    PlaceEdgePieces(
        pieces, random, [&] { return LoopSegmentScratch(mesh); },
        [&](LoopSegmentScratch& s, int edge) -> const std::vector<int>& {
            auto onLoop = [&](int e) { return loops.Same(e, edge); };
            s.seed[0] = edge;
            s.centre.Clear();
            s.segment.Clear();
            s.grown.Clear();
            // The edge and its loop neighbours, then the segment of up to 5 edges along the
            // loop, then every edge at the segment's vertices.
            edgesAtEnds(s.ends, s.seed, s.centre, onLoop);
            edgesAtEnds(s.ends, s.centre.Items(), s.segment, onLoop);
            edgesAtEnds(s.ends, s.segment.Items(), s.grown, [](int) { return true; });
            return s.grown.Items();
        });
    return pieces.remove;
}

BitArray ChooseStripEdges(const MNMesh& mesh, const BitArray& candidateEdges, Random& random) {
    Pieces pieces(mesh, candidateEdges);
    if (!candidateEdges.AnyBitSet()) return pieces.remove;
    PlaceEdgePieces(
        pieces, random, [&] { return StripScratch(mesh); },
        [&](StripScratch& s, int edge) -> const std::vector<int>& {
            s.ring.Clear();
            s.corners.Clear();
            s.strip.Clear();
            s.looked.Clear();
            CollectRing(mesh, edge, s.ring);
            for (int e : s.ring.Items()) {
                s.corners.Add(mesh.e[size_t(e)].v1);
                s.corners.Add(mesh.e[size_t(e)].v2);
            }
            // The faces all of whose corners are ring vertices, and the edges between two of
            // them. A face is looked at once, at its first corner met.
            for (int v : s.corners.Items())
                for (int face : mesh.vfac[size_t(v)]) {
                    if (!s.looked.Add(face)) continue;
                    const MNFace& f = mesh.f[size_t(face)];
                    bool inside = true;
                    for (int k = 0; k < f.deg && inside; ++k) inside = s.corners.Has(f.vtx[k]);
                    if (inside) s.strip.Add(face);
                }
            s.inner.clear();
            for (int face : s.strip.Items()) {
                const MNFace& f = mesh.f[size_t(face)];
                for (int k = 0; k < f.deg; ++k) {
                    const MNEdge& e = mesh.e[size_t(f.edg[k])];
                    // Listed once, from its first face.
                    if (e.f1 == face && e.f2 >= 0 && s.strip.Has(e.f2)) s.inner.push_back(f.edg[k]);
                }
            }
            return s.inner;
        });
    return pieces.remove;
}

namespace {

Value TarvTopoHive(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    if (LayBrickCourses(target, {{MNM_SL_EDGE}, true}) != BrickTileOutcome::Laid)
        return Value::Undefined();
    RelaxVertices(target, InnerVertices(*target.mesh), 4);
    return FinishTool(target, true);
}

using FaceChooser = BitArray (*)(const MNMesh&, const BitArray&, Random&);

BitArray FaceCandidates(const MNMesh& mesh, bool selectedOnly) {
    return CandidateSet(mesh, MNM_SL_FACE, selectedOnly, AtObjectLevel::Everything);
}
BitArray EdgeCandidates(const MNMesh& mesh, bool selectedOnly) {
    return CandidateSet(mesh, MNM_SL_EDGE, selectedOnly, AtObjectLevel::Everything);
}

// Chooses with `choose` over the candidates and removes what it chose; with `cleanup`, the
// vertices of the chosen inner edges then left with two edges go too.
Value RunPieces(const Args& args, bool faceBased, FaceChooser choose, bool cleanup) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE}});
    Random random;
    const MNMesh& mesh = *target.mesh;
    const BitArray candidates =
        faceBased ? FaceCandidates(mesh, selectedOnly) : EdgeCandidates(mesh, selectedOnly);
    const BitArray chosen = choose(mesh, candidates, random);
    if (cleanup) {
        const BitArray watch = EdgesToVertices(mesh, chosen - BorderEdges(mesh));
        TwoValentCleanup(target, RemoveEdgesTracking(target, chosen, watch));
    } else if (chosen.AnyBitSet()) {
        RemoveEdgesOp(chosen, target);
    }
    return FinishTool(target, false);
}

Value TarvTopoCross(const Args& args) {
    return RunPieces(args, true, ChooseCrossEdges, false);
}
Value TarvTopoPlanks1(const Args& args) {
    return RunPieces(args, false, ChooseRingRunEdges, true);
}
Value TarvTopoPlanks2(const Args& args) {
    return RunPieces(args, false, ChooseLoopSegmentEdges, false);
}
Value TarvTopoPlanks3(const Args& args) {
    return RunPieces(args, true, ChoosePlankCrossEdges, false);
}
Value TarvTopoPlanks4(const Args& args) {
    return RunPieces(args, false, ChooseStripEdges, true);
}

// The merged faces stay selected after the removal (the host keeps a face selected when the
// faces it was merged from were), and their inner vertices are relaxed once.
Value TarvTopoStar(const Args& args) {
    const bool selectedOnly = args.Bool(1);
    const TargetMesh target = StartTool(args, 0, 2, 3, {{MNM_SL_EDGE}, true});
    Random random;
    const MNMesh& mesh = *target.mesh;
    const BitArray chosen = ChooseStarEdges(mesh, FaceCandidates(mesh, selectedOnly), random);
    CommitFaceSelection(target, EdgesToFaces(mesh, chosen));
    if (chosen.AnyBitSet()) RemoveEdgesOp(chosen, target);
    RelaxVertices(target, SelectedFaceInnerVertices(mesh), 1);
    return FinishTool(target, true);
}

const Primitive tarvTopoHive("TarvTopoHive", TarvTopoHive, 0);
const Primitive tarvTopoStar("TarvTopoStar", TarvTopoStar, 0);
const Primitive tarvTopoCross("TarvTopoCross", TarvTopoCross, 0);
const Primitive tarvTopoPlanks1("TarvTopoPlanks1", TarvTopoPlanks1, 0);
const Primitive tarvTopoPlanks2("TarvTopoPlanks2", TarvTopoPlanks2, 0);
const Primitive tarvTopoPlanks3("TarvTopoPlanks3", TarvTopoPlanks3, 0);
const Primitive tarvTopoPlanks4("TarvTopoPlanks4", TarvTopoPlanks4, 0);

}  // namespace

}  // namespace tarvex::topology
