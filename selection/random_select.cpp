// Random, numeric and index selection, and rotate selection: TarvRandomGrowShrink,
// TarvRandomSelect, TarvEvenOdd, TarvNthselect, TarvNumericFaces, TarvNumericVerts,
// TarvNumericEdges and TarvRotateSel.
//
// The random tools draw from one host generator made for each call (Random's default
// construction takes its seed from the host's seed sequence), an index as rand() mod N.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "frame/vertex_writes.h"
#include "platform/primitive.h"
#include "platform/random.h"
#include "platform/script_engine.h"
#include "selection/loop_steps.h"

namespace tarvex {

namespace {

bool IsElementLevel(int level) {
    return level >= MNM_SL_VERTEX && level <= MNM_SL_FACE;
}

int DrawIndex(Random& random, int count) {
    return random.rand() % count;
}

// ---- TarvRandomGrowShrink, TarvRandomSelect -------------------------------------------------

// TarvRandomGrowShrink node grow useModifier modifier
//
// Grow keeps the selection and adds a random part of the two rings around it; shrink keeps
// the selection shrunk twice and a random part of what that takes away.
Value TarvRandomGrowShrink(const Args& args) {
    const bool grow = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (IsElementLevel(level)) {
        const int count = LevelCount(mesh, level);
        const BitArray selected = SelectedElements(mesh, level);
        BitArray base, band;
        if (grow) {
            base = selected;
            band = GrowSelection(level, mesh, GrowSelection(level, mesh, selected)) - selected;
        } else {
            base = ShrinkSelection(level, mesh, ShrinkSelection(level, mesh, selected));
            band = selected - base;
        }
        BitArray drawn(count);
        Random random;
        const int draws = grow ? count / 4 : count / 2;
        for (int k = 0; k < draws; ++k) drawn.Set(DrawIndex(random, count));
        CommitTargetSelection(target, level, base | (band & drawn));
    }
    RefreshTarget(target);
    return Value::Ok();
}

// The number of picks for a target of `count` x percent / 100: its next whole number, and
// none for a target of 0 or less.
std::int64_t PercentPicks(int count, int percent) {
    if (percent <= 0 || count <= 0) return 0;
    return (std::int64_t(count) * percent + 99) / 100;
}

// `picks` distinct indices below `count` (from `candidates` when given; picks no more than
// there are candidates): each draw is taken when it is a candidate not yet taken, and drawn
// again otherwise.
//
// The draws are made a batch at a time before they are tested. The generator is this call's
// own, so drawing past the last draw used changes nothing anyone sees, and the tests of a
// batch then overlap instead of each waiting for its draw and for the one before it. A test
// takes a draw by or-ing its bit into the word, whatever the bit was, so that the half of the
// draws that find their element taken cost no mispredicted branch.
BitArray DrawDistinct(Random& random, int count, std::int64_t picks, const BitArray* candidates) {
    BitArray result(count);
    BitArray::Word* taken = result.Words();
    BitArray sized;
    if (candidates && candidates->GetSize() != count) {
        sized = *candidates;
        sized.SetSize(count, 1);
        candidates = &sized;
    }
    const BitArray::Word* open = candidates ? candidates->Words() : nullptr;
    constexpr std::int64_t kBatch = 4096;
    std::vector<int> batch;
    std::int64_t left = picks;
    while (left > 0) {
        batch.resize(size_t(std::clamp<std::int64_t>(left, 64, kBatch)));
        for (int& i : batch) i = DrawIndex(random, count);
        for (int i : batch) {
            const size_t w = size_t(i >> 6);
            const BitArray::Word bit = BitArray::Word(1) << (i & 63);
            const BitArray::Word word = taken[w];
            const BitArray::Word fresh = bit & ~word & (open ? open[w] : ~BitArray::Word(0));
            taken[w] = word | fresh;
            left -= fresh != 0;
            if (left == 0) break;
        }
    }
    return result;
}

// TarvRandomSelect node percent number usePercent restrict useModifier modifier
//
// Replaces the selection by distinct random elements: a share (usePercent 1) or a number of
// them, drawn from the selection with `restrict`, from the whole level otherwise. Asking for
// more picks than there are candidates (a percent above 100, say) takes every candidate;
// at a level without elements nothing changes.
Value TarvRandomSelect(const Args& args) {
    const int percent = args.Int(1);
    const int number = args.Int(2);
    const bool usePercent = args.Int(3) == 1;
    const bool restrict = args.Bool(4);
    const TargetMesh target = ResolveTargetMesh(args, 0, 5, 6);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (IsElementLevel(level)) {
        const int count = LevelCount(mesh, level);
        const BitArray selected = SelectedElements(mesh, level);
        const int candidates = restrict ? selected.NumberSet() : count;
        std::int64_t picks = usePercent ? PercentPicks(candidates, percent)
                                        : std::max(0, std::min(candidates, number));
        picks = std::min<std::int64_t>(picks, candidates);
        Random random;
        CommitTargetSelection(target, level,
                              DrawDistinct(random, count, picks, restrict ? &selected : nullptr));
    }
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvEvenOdd, TarvNthselect -------------------------------------------------------------

// TarvEvenOdd node even step restrict useModifier modifier
//
// Every (step + 1)-th index from 0 (even nonzero) or 1. A negative step counts as 0, which
// takes every index from the start; at a level without elements nothing changes.
Value TarvEvenOdd(const Args& args) {
    const bool even = args.Int(1) != 0;
    const int step = args.Int(2);
    const bool restrict = args.Bool(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (IsElementLevel(level)) {
        const int count = LevelCount(mesh, level);
        const std::int64_t stride = std::int64_t(std::max(step, 0)) + 1;
        BitArray result(count);
        for (std::int64_t i = even ? 0 : 1; i < count; i += stride) result.Set(int(i));
        if (restrict) result &= SelectedElements(mesh, level);
        CommitTargetSelection(target, level, std::move(result));
    }
    RefreshTarget(target);
    return Value::Ok();
}

// TarvNthselect node n backward dropSelected useModifier modifier
//
// Face level only (elsewhere nothing happens at all): each selected face brings the face n
// numbers after it (or before it, backward), when there is one.
Value TarvNthselect(const Args& args) {
    const int n = args.Int(1);
    const bool backward = args.Bool(2);
    const bool dropSelected = args.Bool(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    if (mesh.selLevel != MNM_SL_FACE) return Value::Ok();
    const BitArray selected = SelectedElements(mesh, MNM_SL_FACE);
    BitArray result(mesh.numf);
    selected.ForEachSet([&](int i) {
        if (!dropSelected) result.Set(i);
        const std::int64_t other = backward ? std::int64_t(i) - n : std::int64_t(i) + n;
        if (other >= 0 && other < mesh.numf) result.Set(int(other));
    });
    CommitTargetSelection(target, MNM_SL_FACE, std::move(result));
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvNumericFaces, TarvNumericVerts, TarvNumericEdges -----------------------------------

bool HasBorderEdge(const MNMesh& mesh, int face) {
    for (int e : mesh.f[size_t(face)].edg)
        if (e >= 0 && mesh.e[size_t(e)].f2 < 0) return true;
    return false;
}

// TarvNumericFaces node mode value restrict useModifier modifier
//
// Mode 1 degree = value, 2 degree < value, 3 degree > value, 4 every face but quads, any
// other mode the faces on the open border. Committed at face level.
Value TarvNumericFaces(const Args& args) {
    const int mode = args.Int(1);
    const int value = args.Int(2);
    const bool restrict = args.Bool(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    BitArray result(mesh.numf);
    for (int f = 0; f < mesh.numf; ++f) {
        const int degree = mesh.f[size_t(f)].deg;
        bool keep = false;
        switch (mode) {
            case 1:
                keep = degree == value;
                break;
            case 2:
                keep = degree < value;
                break;
            case 3:
                keep = degree > value;
                break;
            case 4:
                keep = degree != 4;
                break;
            default:
                keep = HasBorderEdge(mesh, f);
                break;
        }
        if (keep) result.Set(f);
    }
    if (restrict) result &= SelectedElements(mesh, MNM_SL_FACE);
    CommitTargetSelection(target, MNM_SL_FACE, std::move(result));
    RefreshTarget(target);
    return Value::Ok();
}

// TarvNumericVerts node mode value restrict useModifier modifier
//
// Mode 1 valence = value, 2 valence < value, any other valence > value. Committed at vertex
// level.
Value TarvNumericVerts(const Args& args) {
    const int mode = args.Int(1);
    const int value = args.Int(2);
    const bool restrict = args.Bool(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const MNMesh& mesh = *target.mesh;
    BitArray result(mesh.numv);
    for (int v = 0; v < mesh.numv; ++v) {
        const int valence = mesh.Valence(v);
        if (mode == 1 ? valence == value : mode == 2 ? valence < value : valence > value)
            result.Set(v);
    }
    if (restrict) result &= SelectedElements(mesh, MNM_SL_VERTEX);
    CommitTargetSelection(target, MNM_SL_VERTEX, std::move(result));
    RefreshTarget(target);
    return Value::Ok();
}

// TarvNumericEdges node restrict useModifier modifier: the open edges, at edge level.
Value TarvNumericEdges(const Args& args) {
    const bool restrict = args.Bool(1);
    const TargetMesh target = ResolveTargetMesh(args, 0, 2, 3);
    const MNMesh& mesh = *target.mesh;
    BitArray result = BorderEdges(mesh);
    if (restrict) result &= SelectedElements(mesh, MNM_SL_EDGE);
    CommitTargetSelection(target, MNM_SL_EDGE, std::move(result));
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvRotateSel --------------------------------------------------------------------------

// The vertices a selection of the level moves; empty at any other level.
BitArray VerticesToRotate(const MNMesh& mesh, int level) {
    if (level == MNM_SL_VERTEX) return SelectedElements(mesh, level);
    if (level == MNM_SL_EDGE) return EdgesToVertices(mesh, SelectedElements(mesh, level));
    if (level == MNM_SL_FACE) return FacesToVertices(mesh, SelectedElements(mesh, level));
    return BitArray(mesh.numv);
}

// The faces whose mean normal axisMode 2 turns about.
BitArray FacesOfRotation(const MNMesh& mesh, int level, const BitArray& verts) {
    if (level == MNM_SL_VERTEX) return VerticesToFaces(mesh, verts);
    if (level == MNM_SL_EDGE) return EdgesToFaces(mesh, SelectedElements(mesh, level));
    return SelectedElements(mesh, MNM_SL_FACE);
}

// The world axis along which `axis` points most (X, then Y, then Z on ties), with the
// angle's sign flipped when `axis` points down it. A zero argument points along none.
Point3 DominantWorldAxis(const Point3& axis, float& angle) {
    if (axis == Point3()) return Point3();
    int pick = 0;
    if (std::fabs(axis.y) > std::fabs(axis.x)) pick = 1;
    if (std::fabs(axis.z) > std::fabs(axis[pick])) pick = 2;
    if (axis[pick] < 0.0f) angle = -angle;
    Point3 unit;
    unit[pick] = 1.0f;
    return unit;
}

// The object-space axis of the rotation, not yet unit length.
Point3 RotationAxis(const MNMesh& mesh, int level, const BitArray& verts, int axisMode, Point3 axis,
                    const Matrix3& worldToObject, float& angle) {
    if (axisMode == 2) {
        const BitArray faces = FacesOfRotation(mesh, level, verts);
        if (faces.AnyBitSet()) {
            Point3 sum;
            int count = 0;
            faces.ForEachSet([&](int f) {
                if (f >= mesh.numf) return;
                sum += mesh.GetFaceNormal(f, true);
                ++count;
            });
            return count > 0 ? sum / float(count) : Point3();
        }
    }
    if (axisMode == 1) axis = DominantWorldAxis(axis, angle);
    return VectorTransform(axis, worldToObject);
}

// TarvRotateSel node angle axisMode axis useModifier modifier
//
// Rotates the selected geometry about its mean position: axisMode 1 about the world axis
// nearest to `axis`, 2 about the mean normal of the selected faces, any other mode about
// `axis` itself (world space). Returns undefined, changing nothing, when nothing is
// selected or the axis has no direction (a zero argument, or normals that cancel out).
Value TarvRotateSel(const Args& args) {
    float angle = args.Float(1);
    const int axisMode = args.Int(2);
    const Point3 axisArg = args.Point3At(3);
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    INode* node = target.node ? target.node : args.Node(0);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    const BitArray verts = VerticesToRotate(mesh, level);
    if (!verts.AnyBitSet()) return Value::Undefined();

    Matrix3 worldToObject = Inverse(node ? node->GetObjectTM(ScriptCurrentTime()) : Matrix3());
    worldToObject.NoTrans();
    const Point3 axis =
        RotationAxis(mesh, level, verts, axisMode, axisArg, worldToObject, angle).Normalize();
    if (axis == Point3() || !IsFinite(axis)) return Value::Undefined();

    Point3 centre;
    int count = 0;
    verts.ForEachSet([&](int v) {
        centre += mesh.P(v);
        ++count;
    });
    centre = centre / float(count);
    Matrix3 rotation;
    Quat(axis, angle * 0.017453292f).MakeMatrix(rotation, false);
    const Matrix3 move = TransMatrix(-centre) * rotation * TransMatrix(centre);

    std::vector<VertexTarget> targets;
    verts.ForEachSet([&](int v) {
        const Point3 p = mesh.P(v) * move;
        // Positions that were not finite give no finite target, and are left as they are.
        if (IsFinite(p)) targets.push_back({v, p});
    });
    WriteVertexTargets(target, targets);
    return Value::Ok();
}

const Primitive tarvRandomGrowShrink("TarvRandomGrowShrink", TarvRandomGrowShrink);
const Primitive tarvRandomSelect("TarvRandomSelect", TarvRandomSelect);
const Primitive tarvEvenOdd("TarvEvenOdd", TarvEvenOdd);
const Primitive tarvNthselect("TarvNthselect", TarvNthselect);
const Primitive tarvNumericFaces("TarvNumericFaces", TarvNumericFaces);
const Primitive tarvNumericVerts("TarvNumericVerts", TarvNumericVerts);
const Primitive tarvNumericEdges("TarvNumericEdges", TarvNumericEdges);
const Primitive tarvRotateSel("TarvRotateSel", TarvRotateSel);

}  // namespace

}  // namespace tarvex
