// Pattern selection: TarvPattern1 to TarvPattern8, TarvPatternDots, TarvPatternChecker,
// TarvPatternGrowline (fixed chains of the five pattern steps, at any selection level) and
// TarvPatternOnering (faces only). Each call replaces the selection by the pattern made from
// it, so calling again transforms the previous result.
#include <initializer_list>
#include <utility>

#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/primitive.h"
#include "selection/loop_steps.h"

namespace tarvex {

namespace {

// The faces around a face set: every face sharing an edge with it.
BitArray FacesAround(const MNMesh& mesh, const BitArray& faces) {
    return EdgesToFaces(mesh, FacesToEdges(mesh, faces));
}
// The edges around an edge set: every edge of the faces beside it.
BitArray EdgesAround(const MNMesh& mesh, const BitArray& edges) {
    return FacesToEdges(mesh, EdgesToFaces(mesh, edges));
}
// The vertices around a vertex set: every vertex joined to it by an edge.
BitArray VerticesAround(const MNMesh& mesh, const BitArray& verts) {
    return EdgesToVertices(mesh, VerticesToEdges(mesh, verts));
}

// `set` without its inner part: the elements that ShrinkSelection takes away.
BitArray RimOf(const MNMesh& mesh, int level, const BitArray& set) {
    return set - (ShrinkSelection(level, mesh, set) & set);
}

}  // namespace

BitArray RimStep(const MNMesh& mesh, int level, const BitArray& set) {
    switch (level) {
        case MNM_SL_VERTEX:
            return RimOf(mesh, level, VerticesAround(mesh, set));
        case MNM_SL_EDGE: {
            const BitArray grown = EdgesAround(mesh, GrowSelection(level, mesh, set));
            return grown - ShrinkSelection(level, mesh, grown);
        }
        case MNM_SL_FACE:
            return RimOf(mesh, level, FacesAround(mesh, set));
        default:
            return set;
    }
}

BitArray WideRimStep(const MNMesh& mesh, int level, const BitArray& set) {
    switch (level) {
        case MNM_SL_VERTEX:
            return RimOf(mesh, level, VerticesAround(mesh, VerticesAround(mesh, set)));
        case MNM_SL_EDGE: {
            const BitArray grown = EdgesAround(mesh, GrowSelection(level, mesh, set));
            return grown - EdgesAround(mesh, ShrinkSelection(level, mesh, grown));
        }
        case MNM_SL_FACE: {
            const BitArray around = FacesAround(mesh, set);
            const BitArray inside = ShrinkSelection(level, mesh, around) & around;
            return around - FacesAround(mesh, inside);
        }
        default:
            return set;
    }
}

BitArray DiagonalStep(const MNMesh& mesh, int level, const BitArray& set) {
    switch (level) {
        case MNM_SL_VERTEX:
            return FacesToVertices(mesh, VerticesToFaces(mesh, set)) -
                   GrowSelection(level, mesh, set);
        case MNM_SL_EDGE: {
            const BitArray grown = GrowSelection(level, mesh, set);
            return set | (EdgesAround(mesh, grown) - grown);
        }
        case MNM_SL_FACE:
            return GrowSelection(level, mesh, set) - FacesAround(mesh, set);
        default:
            return set;
    }
}

BitArray AdjacentStep(const MNMesh& mesh, int level, const BitArray& set) {
    switch (level) {
        case MNM_SL_VERTEX:
            return GrowSelection(level, mesh, set) - set;
        case MNM_SL_EDGE:
            return VerticesToEdges(mesh, EdgesToVertices(mesh, set)) - set;
        case MNM_SL_FACE:
            return set | (GrowSelection(level, mesh, set) - FacesAround(mesh, set));
        default:
            return set;
    }
}

BitArray AroundStep(const MNMesh& mesh, int level, const BitArray& set) {
    switch (level) {
        case MNM_SL_VERTEX:
            return FacesToVertices(mesh, VerticesToFaces(mesh, set)) - set;
        case MNM_SL_EDGE: {
            const BitArray grown = GrowSelection(level, mesh, set);
            return EdgesAround(mesh, grown) - grown;
        }
        case MNM_SL_FACE:
            return GrowSelection(level, mesh, set) - set;
        default:
            return set;
    }
}

namespace {

using PatternStep = BitArray (*)(const MNMesh&, int, const BitArray&);

// Commits a pattern. The Editable Poly path leaves the refresh to the object's own change
// notification; the modifier needs its refresh to show the new selection.
void CommitPattern(const TargetMesh& target, int level, BitArray pattern) {
    CommitTargetSelection(target, level, std::move(pattern));
    if (target.useModifier) RefreshTarget(target);
}

// Applies the steps in order to the selection of the current level and commits the result
// at that level (an empty set at a level other than vertex, edge or face).
Value ApplyPattern(const Args& args, std::initializer_list<PatternStep> steps) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    BitArray set = SelectedElements(mesh, level);
    for (PatternStep step : steps) set = step(mesh, level, set);
    CommitPattern(target, level, std::move(set));
    return Value::Ok();
}

// TarvPattern1 .. TarvPatternGrowline: node useModifier modifier
Value TarvPattern1(const Args& args) {
    return ApplyPattern(args, {RimStep});
}
Value TarvPattern2(const Args& args) {
    return ApplyPattern(args, {WideRimStep});
}
Value TarvPattern3(const Args& args) {
    return ApplyPattern(args, {DiagonalStep, AroundStep, RimStep, RimStep, AroundStep});
}
Value TarvPattern4(const Args& args) {
    return ApplyPattern(args, {DiagonalStep, WideRimStep});
}
Value TarvPattern5(const Args& args) {
    return ApplyPattern(args, {RimStep, AroundStep});
}
Value TarvPattern6(const Args& args) {
    return ApplyPattern(args, {AroundStep, RimStep, AroundStep});
}
Value TarvPattern7(const Args& args) {
    return ApplyPattern(args,
                        {DiagonalStep, AroundStep, RimStep, AdjacentStep, RimStep, AroundStep});
}
Value TarvPattern8(const Args& args) {
    return ApplyPattern(args, {RimStep, AroundStep, DiagonalStep, AroundStep, RimStep, AroundStep});
}
Value TarvPatternDots(const Args& args) {
    return ApplyPattern(args, {DiagonalStep});
}
Value TarvPatternChecker(const Args& args) {
    return ApplyPattern(args, {AdjacentStep});
}
Value TarvPatternGrowline(const Args& args) {
    return ApplyPattern(args, {AroundStep});
}

// The faces of a one-face-wide ring around a face selection: the faces outside it that touch
// an outline edge which no loop from the selection's inside continues, plus the selection's
// faces on the mesh border.
BitArray OneRingAround(const MNMesh& mesh, const BitArray& faces) {
    const BitArray faceEdges = FacesToEdges(mesh, faces);
    const BitArray borderEdges = faceEdges & BorderEdges(mesh);
    const BitArray outline =
        faceEdges & FacesToEdges(mesh, GrowSelection(MNM_SL_FACE, mesh, faces) - faces);
    const BitArray borderFaces = EdgesToFaces(mesh, borderEdges);
    const BitArray borderVerts = EdgesToVertices(mesh, borderEdges);
    const BitArray innerVerts =
        ShrinkSelection(MNM_SL_VERTEX, mesh, FacesToVertices(mesh, faces)) - borderVerts;
    BitArray innerLoops = VerticesToEdges(mesh, innerVerts);
    mesh.SelectEdgeLoop(innerLoops);
    const BitArray freeOutline = (outline | borderEdges) - innerLoops;
    return (VerticesToFaces(mesh, EdgesToVertices(mesh, freeOutline)) - faces) | borderFaces;
}

// TarvPatternOnering node useModifier modifier
Value TarvPatternOnering(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MNMesh& mesh = *target.mesh;
    if (mesh.selLevel == MNM_SL_FACE)
        CommitPattern(target, MNM_SL_FACE,
                      OneRingAround(mesh, SelectedElements(mesh, MNM_SL_FACE)));
    return Value::Ok();
}

Primitive tarvPattern1Primitive("TarvPattern1", TarvPattern1);
Primitive tarvPattern2Primitive("TarvPattern2", TarvPattern2);
Primitive tarvPattern3Primitive("TarvPattern3", TarvPattern3);
Primitive tarvPattern4Primitive("TarvPattern4", TarvPattern4);
Primitive tarvPattern5Primitive("TarvPattern5", TarvPattern5);
Primitive tarvPattern6Primitive("TarvPattern6", TarvPattern6);
Primitive tarvPattern7Primitive("TarvPattern7", TarvPattern7);
Primitive tarvPattern8Primitive("TarvPattern8", TarvPattern8);
Primitive tarvPatternDotsPrimitive("TarvPatternDots", TarvPatternDots);
Primitive tarvPatternCheckerPrimitive("TarvPatternChecker", TarvPatternChecker);
Primitive tarvPatternGrowlinePrimitive("TarvPatternGrowline", TarvPatternGrowline);
Primitive tarvPatternOneringPrimitive("TarvPatternOnering", TarvPatternOnering);

}  // namespace

}  // namespace tarvex
