// Loop and ring selection: TarvLoop, TarvRing, TarvModeLoopRing, TarvGrowLoop, TarvShrinkLoop
// and TarvGrowShrinkRing. Each works on the mesh's current selection level (edges only for
// TarvGrowShrinkRing), commits a selection through the path it resolved and refreshes.
#include <algorithm>
#include <utility>

#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/primitive.h"
#include "selection/loop_steps.h"

namespace tarvex {

// ---- Shared steps ---------------------------------------------------------------------------

void ExtendLoops(const MNMesh& mesh, BitArray& edges, bool extended) {
    if (extended)
        ExtendedEdgeLoop(mesh, edges);
    else
        mesh.SelectEdgeLoop(edges);
}

BitArray InnerEdges(const MNMesh& mesh, const BitArray& faces) {
    return ConvertSelection(MNM_SL_FACE, MNM_SL_EDGE, mesh, faces) - BorderEdges(mesh);
}

BitArray KeepQuads(const MNMesh& mesh, BitArray faces) {
    const int count = std::min(faces.GetSize(), mesh.numf);
    for (int f = faces.NextSet(0); f >= 0 && f < count; f = faces.NextSet(f + 1))
        if (mesh.f[size_t(f)].deg != 4) faces.Clear(f);
    return faces;
}

BitArray QuadFacesOfEdges(const MNMesh& mesh, const BitArray& edges) {
    return KeepQuads(mesh, EdgesToFaces(mesh, edges));
}

BitArray LoopGrowthStep(const MNMesh& mesh, const BitArray& edges) {
    BitArray grown = edges;
    grown.SetSize(std::max(edges.GetSize(), mesh.nume), 1);
    edges.ForEachSet([&](int e) {
        if (e >= mesh.nume) return;
        const MNEdge& edge = mesh.e[size_t(e)];
        for (int w : {edge.v1, edge.v2}) {
            const IntList& around = mesh.vedg[size_t(w)];
            const int valence = around.size();
            if (valence < 1 || valence > 4) continue;
            for (int x : around) {
                const MNEdge& other = mesh.e[size_t(x)];
                if (!EdgeOnFace(other, edge.f1) && !EdgeOnFace(other, edge.f2)) grown.Set(x);
            }
        }
    });
    return grown;
}

namespace {

// The two extensions the loop-or-ring switch of TarvModeLoopRing chooses between.
void ExtendByMode(const MNMesh& mesh, BitArray& edges, int mode) {
    if (mode == 1)
        mesh.SelectEdgeLoop(edges);
    else
        mesh.SelectEdgeRing(edges);
}

void Commit(const TargetMesh& target, int level, BitArray selection) {
    CommitTargetSelection(target, level, std::move(selection));
}

// The face bands across a face selection: the rings of its inner edges, then the rings of
// its other edges, turned back into quads, with the selection kept.
BitArray FaceBandsAcross(const MNMesh& mesh, const BitArray& faces, BitArray inner) {
    mesh.SelectEdgeRing(inner);
    BitArray outline = FacesToEdges(mesh, faces) - inner;
    mesh.SelectEdgeRing(outline);
    return QuadFacesOfEdges(mesh, outline) | faces;
}

// Number of edges of `edges` around vertex v.
int SelectedEdgesAt(const MNMesh& mesh, const BitArray& edges, int v) {
    int count = 0;
    for (int x : mesh.vedg[size_t(v)])
        if (edges[x]) ++count;
    return count;
}

// ---- Script functions -----------------------------------------------------------------------

// TarvLoop node extended useModifier modifier
Value TarvLoop(const Args& args) {
    const bool extended = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX: {
            const BitArray verts = SelectedElements(mesh, MNM_SL_VERTEX);
            BitArray edges = verts.ExactlyNSet(1)
                                 ? VerticesToEdges(mesh, verts)
                                 : ConvertSelection(MNM_SL_VERTEX, MNM_SL_EDGE, mesh, verts);
            ExtendLoops(mesh, edges, extended);
            Commit(target, MNM_SL_VERTEX, EdgesToVertices(mesh, edges));
            break;
        }
        case MNM_SL_EDGE: {
            BitArray edges = SelectedElements(mesh, MNM_SL_EDGE);
            ExtendLoops(mesh, edges, extended);
            Commit(target, MNM_SL_EDGE, std::move(edges));
            break;
        }
        case MNM_SL_FACE: {
            // Faces always follow rings: the ring of a face row's inner edges is its loop.
            const BitArray faces = SelectedElements(mesh, MNM_SL_FACE);
            BitArray edges =
                faces.AtLeastNSet(2) ? InnerEdges(mesh, faces) : FacesToEdges(mesh, faces);
            mesh.SelectEdgeRing(edges);
            Commit(target, MNM_SL_FACE, QuadFacesOfEdges(mesh, edges));
            break;
        }
        default:
            break;
    }
    RefreshTarget(target);
    return Value::Ok();
}

// TarvRing node useModifier modifier
Value TarvRing(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX: {
            BitArray edges = ConvertSelection(MNM_SL_VERTEX, MNM_SL_EDGE, mesh,
                                              SelectedElements(mesh, MNM_SL_VERTEX));
            mesh.SelectEdgeRing(edges);
            Commit(target, MNM_SL_VERTEX, EdgesToVertices(mesh, edges));
            break;
        }
        case MNM_SL_EDGE: {
            BitArray edges = SelectedElements(mesh, MNM_SL_EDGE);
            mesh.SelectEdgeRing(edges);
            Commit(target, MNM_SL_EDGE, std::move(edges));
            break;
        }
        case MNM_SL_FACE: {
            const BitArray faces = SelectedElements(mesh, MNM_SL_FACE);
            Commit(target, MNM_SL_FACE, FaceBandsAcross(mesh, faces, InnerEdges(mesh, faces)));
            break;
        }
        default:
            break;
    }
    RefreshTarget(target);
    return Value::Ok();
}

// TarvModeLoopRing node mode previous useModifier modifier
//
// The calling script keeps the returned edge set and hands it back as `previous`, so that
// the difference between two calls tells which edges the user added or removed.
Value TarvModeLoopRing(const Args& args) {
    const int mode = args.Int(1);
    const BitArray& previousArg = args.BitArrayAt(2);
    const TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const MNMesh& mesh = *target.mesh;
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX: {
            const BitArray verts = SelectedElements(mesh, MNM_SL_VERTEX);
            if (!verts.AtLeastNSet(2)) break;
            BitArray edges = ConvertSelection(MNM_SL_VERTEX, MNM_SL_EDGE, mesh, verts);
            ExtendByMode(mesh, edges, mode);
            BitArray result = EdgesToVertices(mesh, edges);
            // One vertex fewer means the user just deselected an end: keep their choice.
            const bool droppedOne = result.NumberSet() == verts.NumberSet() - 1;
            if (!droppedOne || mode == 2) Commit(target, MNM_SL_VERTEX, std::move(result));
            break;
        }
        case MNM_SL_EDGE: {
            const BitArray edges = SelectedElements(mesh, MNM_SL_EDGE);
            if (edges.IsEmpty()) break;
            // Bits of `previous` beyond the edge count stand for no edge.
            BitArray previous = previousArg;
            previous.SetSize(mesh.nume, 1);
            const BitArray added = edges - previous;
            BitArray result;
            if (added.IsEmpty()) {
                BitArray removed = previous - edges;
                ExtendByMode(mesh, removed, mode);
                result = edges - removed;
            } else {
                BitArray extension = added;
                ExtendByMode(mesh, extension, mode);
                result = edges | extension;
            }
            Commit(target, MNM_SL_EDGE, result);
            return Value::BitArray(std::move(result));
        }
        case MNM_SL_FACE: {
            const BitArray faces = SelectedElements(mesh, MNM_SL_FACE);
            BitArray inner = InnerEdges(mesh, faces);
            if (mode != 1) {
                if (!inner.IsEmpty())
                    Commit(target, MNM_SL_FACE, FaceBandsAcross(mesh, faces, std::move(inner)));
            } else {
                mesh.SelectEdgeRing(inner);
                BitArray result = QuadFacesOfEdges(mesh, inner);
                if (result.NumberSet() != faces.NumberSet() - 1)
                    Commit(target, MNM_SL_FACE, std::move(result));
            }
            break;
        }
        default:
            break;
    }
    RefreshTarget(target);
    return Value::BitArray(previousArg);
}

// TarvGrowLoop node unused useModifier modifier
Value TarvGrowLoop(const Args& args) {
    args.Bool(1);  // converted for its kind only; growth has no switch
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX: {
            const BitArray edges = ConvertSelection(MNM_SL_VERTEX, MNM_SL_EDGE, mesh,
                                                    SelectedElements(mesh, MNM_SL_VERTEX));
            Commit(target, MNM_SL_VERTEX, EdgesToVertices(mesh, LoopGrowthStep(mesh, edges)));
            break;
        }
        case MNM_SL_EDGE:
            Commit(target, MNM_SL_EDGE, LoopGrowthStep(mesh, SelectedElements(mesh, MNM_SL_EDGE)));
            break;
        case MNM_SL_FACE: {
            // Inner edges carry the row on; the far edge of each end face (touching no inner
            // edge) adds the face beyond it.
            const BitArray faces = SelectedElements(mesh, MNM_SL_FACE);
            const BitArray inner = InnerEdges(mesh, faces);
            const BitArray farEdges =
                FacesToEdges(mesh, faces) - VerticesToEdges(mesh, EdgesToVertices(mesh, inner));
            Commit(target, MNM_SL_FACE, QuadFacesOfEdges(mesh, inner | farEdges));
            break;
        }
        default:
            break;
    }
    RefreshTarget(target);
    return Value::Ok();
}

// The ends of vertex chains: selected vertices with exactly one selected edge between
// selected vertices.
BitArray ShrinkVertexChains(const MNMesh& mesh, const BitArray& verts) {
    const BitArray edges = ConvertSelection(MNM_SL_VERTEX, MNM_SL_EDGE, mesh, verts);
    BitArray result = verts;
    verts.ForEachSet([&](int v) {
        if (v < mesh.numv && SelectedEdgesAt(mesh, edges, v) == 1) result.Clear(v);
    });
    return result;
}

// Open chain ends: edges with one end free and the other joined to more selected edges.
BitArray ShrinkEdgeChains(const MNMesh& mesh, const BitArray& edges) {
    BitArray result = edges;
    edges.ForEachSet([&](int e) {
        if (e >= mesh.nume) return;
        const MNEdge& edge = mesh.e[size_t(e)];
        const int a = SelectedEdgesAt(mesh, edges, edge.v1);
        const int b = SelectedEdgesAt(mesh, edges, edge.v2);
        if ((a > 1 && b == 1) || (a == 1 && b > 1)) result.Clear(e);
    });
    return result;
}

// Faces with exactly one selected neighbour across their edges (a neighbour across two edges
// counts twice): the ends of face rows.
BitArray ShrinkFaceRows(const MNMesh& mesh, const BitArray& faces) {
    BitArray result = faces;
    faces.ForEachSet([&](int f) {
        if (f >= mesh.numf) return;
        int neighbours = 0;
        for (int x : mesh.f[size_t(f)].edg) {
            const MNEdge& edge = mesh.e[size_t(x)];
            if (edge.f2 != -1 && faces[edge.f2] && edge.f2 != f) ++neighbours;
            if (faces[edge.f1] && edge.f1 != f) ++neighbours;
        }
        if (neighbours == 1) result.Clear(f);
    });
    return result;
}

// TarvShrinkLoop node useModifier modifier
Value TarvShrinkLoop(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    switch (level) {
        case MNM_SL_VERTEX:
            Commit(target, level, ShrinkVertexChains(mesh, SelectedElements(mesh, level)));
            break;
        case MNM_SL_EDGE:
            Commit(target, level, ShrinkEdgeChains(mesh, SelectedElements(mesh, level)));
            break;
        case MNM_SL_FACE:
            Commit(target, level, ShrinkFaceRows(mesh, SelectedElements(mesh, level)));
            break;
        default:
            break;
    }
    RefreshTarget(target);
    return Value::Ok();
}

// Adds the opposite edge in every quad beside a selected edge.
BitArray GrowRings(const MNMesh& mesh, const BitArray& edges) {
    BitArray grown = edges;
    edges.ForEachSet([&](int e) {
        if (e >= mesh.nume) return;
        const MNEdge& edge = mesh.e[size_t(e)];
        for (int face : {edge.f1, edge.f2}) {
            if (face < 0) continue;
            const MNFace& quad = mesh.f[size_t(face)];
            if (quad.deg != 4) continue;
            int position = -1;  // the last position counts when an edge occurs twice
            for (int k = 0; k < 4; ++k)
                if (quad.edg[k] == e) position = k;
            if (position >= 0) grown.Set(quad.edg[(position + 2) % 4]);
        }
    });
    return grown;
}

// Removes the end edges of open rings (the edges of faces with exactly one selected edge)
// and every selected border edge.
BitArray ShrinkRings(const MNMesh& mesh, const BitArray& edges) {
    BitArray marked(mesh.nume);
    EdgesToFaces(mesh, edges).ForEachSet([&](int f) {
        const MNFace& face = mesh.f[size_t(f)];
        int inSet = 0;
        for (int x : face.edg)
            if (edges[x]) ++inSet;
        if (inSet == 1)
            for (int x : face.edg) marked.Set(x);
    });
    return edges - marked - BorderEdges(mesh);
}

// TarvGrowShrinkRing node shrink useModifier modifier
Value TarvGrowShrinkRing(const Args& args) {
    const bool shrink = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    const BitArray edges = SelectedElements(mesh, MNM_SL_EDGE);
    Commit(target, MNM_SL_EDGE, shrink ? ShrinkRings(mesh, edges) : GrowRings(mesh, edges));
    RefreshTarget(target);
    return Value::Ok();
}

Primitive tarvLoopPrimitive("TarvLoop", TarvLoop);
Primitive tarvRingPrimitive("TarvRing", TarvRing);
Primitive tarvModeLoopRingPrimitive("TarvModeLoopRing", TarvModeLoopRing);
Primitive tarvGrowLoopPrimitive("TarvGrowLoop", TarvGrowLoop);
Primitive tarvShrinkLoopPrimitive("TarvShrinkLoop", TarvShrinkLoop);
Primitive tarvGrowShrinkRingPrimitive("TarvGrowShrinkRing", TarvGrowShrinkRing);

}  // namespace

}  // namespace tarvex
