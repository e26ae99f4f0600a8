// Hive, star, cross and plank patterns: TarvTopoHive (relaxed brick courses), TarvTopoStar and
// TarvTopoCross (random faces merged with their neighbours), TarvTopoPlanks1 to
// TarvTopoPlanks4 (runs of faces along edge rings merged into planks).
#include <algorithm>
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

// What the face-based tools keep while placing pieces: the edges to remove, the visited edges
// and faces, and EA, the edges of the candidate faces.
struct FacePieces {
    explicit FacePieces(const MNMesh& m, const BitArray& candidateFaces)
        : mesh(m),
          remove(m.nume),
          visitedEdges(m.nume),
          visitedFaces(m.numf),
          candidateEdges(FacesToEdges(m, candidateFaces)) {}

    // The piece's edges that are neither visited nor outside EA go; the faces beside them and
    // all of those faces' edges become visited.
    void Place(const std::vector<int>& piece) {
        taken.clear();
        for (int e : piece)
            if (!visitedEdges[e] && candidateEdges[e]) taken.push_back(e);
        for (int e : taken) {
            remove.Set(e);
            for (int face : {mesh.e[size_t(e)].f1, mesh.e[size_t(e)].f2})
                if (face >= 0) visitedFaces.Set(face);
        }
        VisitFacesOfEdges(mesh, taken, visitedEdges);
    }

    const MNMesh& mesh;
    BitArray remove, visitedEdges, visitedFaces, candidateEdges;
    std::vector<int> taken;
};

// The same for the edge-based plank tools: the piece's edges that are candidates and not
// visited go, and the edges of the faces beside them become visited.
struct EdgePieces {
    EdgePieces(const MNMesh& m, const BitArray& candidates)
        : mesh(m), remove(m.nume), visited(m.nume), candidateEdges(candidates) {}

    void Place(const std::vector<int>& piece) {
        taken.clear();
        for (int e : piece)
            if (!visited[e] && candidateEdges[e]) taken.push_back(e);
        for (int e : taken) remove.Set(e);
        VisitFacesOfEdges(mesh, taken, visited);
    }

    const MNMesh& mesh;
    BitArray remove, visited;
    const BitArray& candidateEdges;
    std::vector<int> taken;
};

// Grows `run` (holding its start) `steps` times by the edges of the faces beside it that
// pass `keep`. Each step only needs the faces beside the edges the step before added: the
// faces of older edges were looked at already.
template <class Keep>
void GrowRun(const MNMesh& mesh, ScratchSet& run, int steps, Keep&& keep) {
    size_t from = 0;
    for (int step = 0; step < steps; ++step) {
        const size_t to = run.Items().size();
        if (from == to) break;
        for (size_t k = from; k < to; ++k) {
            const MNEdge& e = mesh.e[size_t(run.Items()[k])];
            for (int face : {e.f1, e.f2}) {
                if (face < 0) continue;
                const MNFace& f = mesh.f[size_t(face)];
                for (int j = 0; j < f.deg; ++j)
                    if (keep(f.edg[j])) run.Add(f.edg[j]);
            }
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
    FacePieces pieces(mesh, candidateFaces);
    std::vector<int> piece;
    RandomVisitFaces(random, mesh, candidateFaces, pieces.visitedFaces, [&](int face) {
        if (pieces.visitedFaces[face]) return;
        const MNFace& f = mesh.f[size_t(face)];
        piece.assign(f.edg.data(), f.edg.data() + f.deg);
        pieces.Place(piece);
    });
    return pieces.remove;
}

BitArray ChooseStarEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random) {
    FacePieces pieces(mesh, candidateFaces);
    if (!candidateFaces.AnyBitSet()) return pieces.remove;
    const EdgeComponents rings = RingComponents(mesh);
    ScratchSet around(mesh.nume);
    std::vector<int> labels, piece;
    RandomVisitFaces(random, mesh, candidateFaces, pieces.visitedFaces, [&](int face) {
        if (pieces.visitedFaces[face]) return;
        const MNFace& f = mesh.f[size_t(face)];
        labels.clear();
        around.Clear();
        for (int k = 0; k < f.deg; ++k) {
            AddLabel(labels, rings.label[size_t(f.edg[k])]);
            EdgesOfEdgeFaces(mesh, f.edg[k], around);
        }
        piece.clear();
        for (int e : around.Items())
            if (LabelAmong(labels, rings.label[size_t(e)])) piece.push_back(e);
        pieces.Place(piece);
    });
    return pieces.remove;
}

BitArray ChoosePlankCrossEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random) {
    FacePieces pieces(mesh, candidateFaces);
    if (!candidateFaces.AnyBitSet()) return pieces.remove;
    const EdgeComponents rings = RingComponents(mesh);
    ScratchSet run(mesh.nume);
    std::vector<int> labels;
    RandomVisitFaces(random, mesh, candidateFaces, pieces.visitedFaces, [&](int face) {
        if (pieces.visitedFaces[face]) return;
        const MNFace& f = mesh.f[size_t(face)];
        labels.clear();
        run.Clear();
        for (int k = 0; k < f.deg; ++k) {
            AddLabel(labels, rings.label[size_t(f.edg[k])]);
            run.Add(f.edg[k]);
        }
        GrowRun(mesh, run, kRingSteps,
                [&](int e) { return LabelAmong(labels, rings.label[size_t(e)]); });
        pieces.Place(run.Items());
    });
    return pieces.remove;
}

BitArray ChooseRingRunEdges(const MNMesh& mesh, const BitArray& candidateEdges, Random& random) {
    EdgePieces pieces(mesh, candidateEdges);
    if (!candidateEdges.AnyBitSet()) return pieces.remove;
    const EdgeComponents rings = RingComponents(mesh);
    ScratchSet run(mesh.nume);
    RandomVisitEdges(random, mesh, candidateEdges, pieces.visited, [&](int edge) {
        if (pieces.visited[edge]) return;
        run.Clear();
        run.Add(edge);
        GrowRun(mesh, run, kRingSteps, [&](int e) { return rings.Same(e, edge); });
        pieces.Place(run.Items());
    });
    return pieces.remove;
}

BitArray ChooseLoopSegmentEdges(const MNMesh& mesh, const BitArray& candidateEdges,
                                Random& random) {
    EdgePieces pieces(mesh, candidateEdges);
    if (!candidateEdges.AnyBitSet()) return pieces.remove;
    const EdgeComponents loops = LoopComponents(mesh);
    ScratchSet centre(mesh.nume), segment(mesh.nume), grown(mesh.nume), ends(mesh.numv);
    // The edges at the ends of `edges` that pass `keep`.
    auto edgesAtEnds = [&](const std::vector<int>& edges, ScratchSet& out, auto&& keep) {
        ends.Clear();
        for (int e : edges) {
            ends.Add(mesh.e[size_t(e)].v1);
            ends.Add(mesh.e[size_t(e)].v2);
        }
        for (int v : ends.Items())
            for (int e : mesh.vedg[size_t(v)])
                if (keep(e)) out.Add(e);
    };
    std::vector<int> seed(1);
    RandomVisitEdges(random, mesh, candidateEdges, pieces.visited, [&](int edge) {
        if (pieces.visited[edge]) return;
        auto onLoop = [&](int e) { return loops.Same(e, edge); };
        seed[0] = edge;
        centre.Clear();
        segment.Clear();
        grown.Clear();
        edgesAtEnds(seed, centre, onLoop);             // the edge and its loop neighbours
        edgesAtEnds(centre.Items(), segment, onLoop);  // the segment of up to 5 edges
        edgesAtEnds(segment.Items(), grown, [](int) { return true; });
        pieces.Place(grown.Items());
    });
    return pieces.remove;
}

BitArray ChooseStripEdges(const MNMesh& mesh, const BitArray& candidateEdges, Random& random) {
    EdgePieces pieces(mesh, candidateEdges);
    if (!candidateEdges.AnyBitSet()) return pieces.remove;
    ScratchSet ring(mesh.nume), corners(mesh.numv), strip(mesh.numf);
    std::vector<int> inner;
    RandomVisitEdges(random, mesh, candidateEdges, pieces.visited, [&](int edge) {
        if (pieces.visited[edge]) return;
        ring.Clear();
        corners.Clear();
        strip.Clear();
        CollectRing(mesh, edge, ring);
        for (int e : ring.Items()) {
            corners.Add(mesh.e[size_t(e)].v1);
            corners.Add(mesh.e[size_t(e)].v2);
        }
        // The faces all of whose corners are ring vertices, and the edges between two of them.
        for (int v : corners.Items())
            for (int face : mesh.vfac[size_t(v)]) {
                if (strip.Has(face)) continue;
                const MNFace& f = mesh.f[size_t(face)];
                bool inside = true;
                for (int k = 0; k < f.deg && inside; ++k) inside = corners.Has(f.vtx[k]);
                if (inside) strip.Add(face);
            }
        inner.clear();
        for (int face : strip.Items()) {
            const MNFace& f = mesh.f[size_t(face)];
            for (int k = 0; k < f.deg; ++k) {
                const MNEdge& e = mesh.e[size_t(f.edg[k])];
                // Listed once, from its first face.
                if (e.f1 == face && e.f2 >= 0 && strip.Has(e.f2)) inner.push_back(f.edg[k]);
            }
        }
        pieces.Place(inner);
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
