// The move and shift drags. A collect call remembers which vertices move and where they start,
// previews write positions straight into the mesh on every mouse move (no undo record, work
// only on the collected vertices), and an apply puts the start positions back and writes the
// last preview as one undoable edit.
//
// The move family: TarvMoveSetup (collect, or a preview with explicit world positions) and
// TarvMoveApply; TarvBorderDragVert makes the vertex such a drag then moves, with a quad over
// a border corner. The shift family, a soft brush: TarvShiftGetVerts (what the brush may
// move), TarvShiftCollect (weights falling off with the distance from the brush centre),
// TarvShiftMove (every weighted vertex follows the drag by its weight, with axis locks),
// TarvShiftApply and TarvShiftReset.
//
// A preview or apply without a collect, after a reset, or on a mesh whose vertex count is no
// longer the one of the collect does nothing and returns undefined: the remembered indices
// would name other vertices.
#include <algorithm>
#include <string>
#include <vector>

#include "drawing/drag_write.h"
#include "frame/module_state.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

// Points of the move preview whose x is at or below this keep their vertex where it is.
constexpr float kKeepPosition = -4900000.0f;

// The move drag. `members` are the collected vertices in ascending order; `start` and `result`
// run parallel to them.
struct MoveState {
    std::vector<int> members;
    std::vector<Point3> start;
    std::vector<Point3> result;
    int vertexCount = -1;  // of the mesh at collect; -1 before any collect
};

// The shift drag: the weighted vertices in ascending order, with parallel lists.
struct ShiftState {
    std::vector<int> members;
    std::vector<Point3> start;
    std::vector<Point3> world;
    std::vector<float> weight;
    std::vector<Point3> result;
    int vertexCount = -1;
};

ModuleState<MoveState> g_move;
ModuleState<ShiftState> g_shift;

bool CollectedFrom(int vertexCount, const MNMesh& mesh) {
    return vertexCount >= 0 && vertexCount == mesh.numv;
}

// ---- move ---------------------------------------------------------------------------------

void MoveCollect(const MNMesh& mesh, const BitArray& vertices) {
    MoveState& s = *g_move;
    s = MoveState{};
    vertices.ForEachSet([&](int v) {
        if (v >= mesh.numv) return;
        s.members.push_back(v);
        s.start.push_back(mesh.P(v));
    });
    // A member that no preview positions is applied at its start position: it stays put.
    s.result = s.start;
    s.vertexCount = mesh.numv;
}

// The number of entries of `positions` a preview over `vertices` reads.
int MovePositionsNeeded(const BitArray& vertices) {
    int needed = 0;
    for (int v : g_move->members)
        if (vertices[v]) ++needed;
    return needed;
}

// Every entry the preview reads must be there and be a point; checked before anything moves.
void CheckMovePositions(const Args& args, int pos, const std::vector<Value>& positions,
                        int needed) {
    if (int(positions.size()) < needed)
        ThrowIndexError(std::string(args.FunctionName()) + ": positions holds " +
                        std::to_string(positions.size()) + " points, " + std::to_string(needed) +
                        " needed");
    for (int k = 0; k < needed; ++k) {
        const Value& p = positions[size_t(k)];
        if (p.Kind() != ValueKind::Point3)
            ThrowWrongKindError(args.FunctionName(), pos + 1, "an array of Point3", p.KindName());
    }
}

void MovePreview(const Args& args, const TargetMesh& target, const BitArray& vertices) {
    constexpr int kPositionsPos = 5;
    const Value& positionsValue = args[kPositionsPos];
    if (!positionsValue.IsArray())
        ThrowWrongKindError(args.FunctionName(), kPositionsPos + 1, "Array",
                            positionsValue.KindName());
    const std::vector<Value>& positions = positionsValue.AsArray();
    CheckMovePositions(args, kPositionsPos, positions, MovePositionsNeeded(vertices));

    const NodeSpace space = NodeSpaceOf(CallNode(args, target));
    MoveState& s = *g_move;
    MNMesh& mesh = *target.mesh;
    size_t k = 0;
    for (size_t m = 0; m < s.members.size(); ++m) {
        const int v = s.members[m];
        if (!vertices[v]) continue;
        const Point3 world = positions[k++].AsPoint3();
        if (!(world.x > kKeepPosition)) continue;
        const Point3 p = world * space.toObject;
        if (!IsFinite(p)) continue;
        mesh.P(v) = p;
        s.result[m] = p;
    }
    EndPreview(target);
}

// TarvMoveSetup(node, vertices, collect, useModifier, modifier, positions)
Value TarvMoveSetup(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const BitArray& vertices = args.BitArrayAt(1);
    if (args.Bool(2)) {
        MoveCollect(*target.mesh, vertices);
        return Value::Ok();
    }
    if (!CollectedFrom(g_move->vertexCount, *target.mesh)) return Value::Undefined();
    MovePreview(args, target, vertices);
    return Value::Ok();
}

// TarvMoveApply(node, useModifier, modifier)
Value TarvMoveApply(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const MoveState& s = *g_move;
    if (!CollectedFrom(s.vertexCount, *target.mesh)) return Value::Undefined();
    ApplyDrag(target, s.members, s.start, s.result);
    return Value::Ok();
}

// Creates the vertex of TarvBorderDragVert at a world point; its index.
int CreateVertexAt(const TargetMesh& target, const Point3& world, const Matrix3& toObject) {
    if (target.mod) {
        const int v = target.mod->EpModCreateVertex(world * toObject, nullptr);
        target.mod->EpModCommit(0);
        return v;
    }
    return target.poly->EpfnCreateVertex(world, true);
}

// Creates a face over the corners; its index, or -1 when the host made none.
int CreateFaceOver(const TargetMesh& target, Tab<int>& corners) {
    if (target.mod) {
        const int before = target.mod->EpMeshGetNumFaces(nullptr);
        const int face = target.mod->EpModCreateFace(&corners, nullptr);
        target.mod->EpModCommit(0);
        return target.mod->EpMeshGetNumFaces(nullptr) == before ? -1 : face;
    }
    const int face = target.poly->EpfnCreateFace(corners.data(), corners.Count(), true);
    target.poly->RefreshScreen();
    return face;
}

// TarvBorderDragVert(node, vertexNumber, point, useModifier, modifier): a new vertex at the
// point and a quad from it over the border corner at the vertex. A vertex with fewer than two
// border neighbours (no open border, or a border loop of two edges) has no corner to cover:
// nothing is made and the result is undefined.
Value TarvBorderDragVert(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    MNMesh& mesh = *target.mesh;
    const int v = args.ZeroBasedIndex(1);
    const Point3 point = args.Point3At(2);
    if (v < 0 || v >= mesh.numv)
        ThrowIndexError(std::string(args.FunctionName()) + ": vertex " +
                        std::to_string(args.Int(1)) + " is not in the mesh (1 to " +
                        std::to_string(mesh.numv) + ")");

    // The border neighbours of v, ascending: the other ends of its open-border edges.
    std::vector<int> neighbours;
    for (int ee : mesh.vedg[size_t(v)]) {
        const MNEdge& edge = mesh.e[size_t(ee)];
        if (edge.f2 >= 0 || edge.GetFlag(MN_DEAD)) continue;
        const int w = edge.OtherVert(v);
        if (std::find(neighbours.begin(), neighbours.end(), w) == neighbours.end())
            neighbours.push_back(w);
    }
    if (neighbours.size() < 2) return Value::Undefined();
    std::sort(neighbours.begin(), neighbours.end());

    const NodeSpace space = NodeSpaceOf(CallNode(args, target));
    // A vertex at no finite place would poison every later computation on the mesh.
    if (!IsFinite(point) || !IsFinite(point * space.toObject))
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the point " +
                          Value::Point3(point).ToString() + " has no finite place in the object");
    const int a = CreateVertexAt(target, point, space.toObject);
    if (a < 0) return Value::Undefined();
    const int vertexCount = target.mesh->numv;
    Tab<int> corners;
    for (int c : {a, neighbours[0], v, neighbours[1]}) corners.Append(c);
    if (CreateFaceOver(target, corners) < 0) return Value::Undefined();
    BitArray made(vertexCount);
    made.Set(a);
    return Value::BitArray(std::move(made));
}

// ---- shift --------------------------------------------------------------------------------

// TarvShiftGetVerts(node, selectedOnly, frontOnly, useModifier, modifier): the vertices the
// brush may move.
Value TarvShiftGetVerts(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 3, 4);
    const bool selectedOnly = args.Bool(1);
    const bool frontOnly = args.Bool(2);
    const MNMesh& mesh = *target.mesh;
    BitArray set(mesh.numv);
    if (selectedOnly)
        mesh.getVerticesByFlag(set, MN_SEL, 0);
    else
        set.SetAll();
    if (frontOnly)
        set -= ConvertSelection(MNM_SL_FACE, MNM_SL_VERTEX, mesh,
                                BackfacingFaces(mesh, CallNode(args, target)));
    BitArray hidden;
    mesh.getVerticesByFlag(hidden, MN_HIDDEN, 0);
    set -= hidden;
    set.SetSize(mesh.numv, 1);
    return Value::BitArray(std::move(set));
}

// The weight of a vertex at distance d from the brush centre; false outside the outer radius.
bool ShiftWeight(float d, float innerRadius, float outerRadius, float strength, float& weight) {
    if (d < innerRadius) {
        weight = strength;
        return true;
    }
    if (!(d < outerRadius)) return false;
    const float t = (1.0f - (d - innerRadius) / (outerRadius - innerRadius)) * strength;
    weight = t + 0.5f * t * t * (1.0f - t);
    return true;
}

// TarvShiftCollect(node, vertices, innerRadius, outerRadius, strength, brushFrame, useModifier,
// modifier): the world position of the vertex nearest the brush centre.
Value TarvShiftCollect(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 6, 7);
    const BitArray& vertices = args.BitArrayAt(1);
    const float innerRadius = args.Float(2);
    const float outerRadius = args.Float(3);
    const float strength = args.Float(4);
    const Matrix3 brushFrame = args.MatrixAt(5);
    const NodeSpace space = NodeSpaceOf(CallNode(args, target));
    const MNMesh& mesh = *target.mesh;

    ShiftState& s = *g_shift;
    s = ShiftState{};
    float best = 500000.0f;
    Point3 nearest;
    vertices.ForEachSet([&](int i) {
        if (i >= mesh.numv) return;
        const Point3 world = mesh.P(i) * space.toWorld;
        Point3 inBrush = world * brushFrame;
        inBrush.z = 0.0f;
        const float d = Length(inBrush);
        if (d < best) {
            best = d;
            nearest = world;
        }
        float weight = 0.0f;
        if (!ShiftWeight(d, innerRadius, outerRadius, strength, weight)) return;
        s.members.push_back(i);
        s.start.push_back(mesh.P(i));
        s.world.push_back(world);
        s.weight.push_back(weight);
    });
    // Applied without a move, every weighted vertex stays at its start position.
    s.result = s.start;
    s.vertexCount = mesh.numv;
    return Value::Point3(nearest);
}

struct ShiftLocks {
    bool all[3];
    bool inSet[3];
};

// TarvShiftMove(node, offset, lockX, lockY, lockZ, lockSetX, lockSetY, lockSetZ, lockSet,
// useModifier, modifier): offset is the whole drag so far, applied to the collect positions.
Value TarvShiftMove(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 9, 10);
    const Point3 offset = args.Point3At(1);
    const ShiftLocks locks{{args.Bool(2), args.Bool(3), args.Bool(4)},
                           {args.Bool(5), args.Bool(6), args.Bool(7)}};
    const BitArray& lockSet = args.BitArrayAt(8);
    ShiftState& s = *g_shift;
    MNMesh& mesh = *target.mesh;
    if (!CollectedFrom(s.vertexCount, mesh)) return Value::Undefined();
    const NodeSpace space = NodeSpaceOf(CallNode(args, target));

    for (size_t k = 0; k < s.members.size(); ++k) {
        const int i = s.members[k];
        const Point3& W = s.world[k];
        Point3 Q = W + offset * s.weight[k];
        const bool locked = lockSet[i];
        for (int axis = 0; axis < 3; ++axis)
            if (locks.all[axis] || (locked && locks.inSet[axis])) Q[axis] = W[axis];
        const Point3 p = Q * space.toObject;
        if (!IsFinite(p)) continue;
        mesh.P(i) = p;
        s.result[k] = p;
    }
    EndPreview(target);
    return Value::Ok();
}

// TarvShiftApply(node, useModifier, modifier)
Value TarvShiftApply(const Args& args) {
    TargetMesh target = ResolveTargetMesh(args, 0, 1, 2);
    const ShiftState& s = *g_shift;
    if (!CollectedFrom(s.vertexCount, *target.mesh)) return Value::Undefined();
    ApplyDrag(target, s.members, s.start, s.result);
    return Value::Ok();
}

// TarvShiftReset()
Value TarvShiftReset(const Args&) {
    g_shift.Reset();
    return Value::Ok();
}

const Primitive tarvMoveSetup("TarvMoveSetup", TarvMoveSetup, 0);
const Primitive tarvMoveApply("TarvMoveApply", TarvMoveApply, 0);
const Primitive tarvBorderDragVert("TarvBorderDragVert", TarvBorderDragVert, 0);
const Primitive tarvShiftGetVerts("TarvShiftGetVerts", TarvShiftGetVerts, 0);
const Primitive tarvShiftCollect("TarvShiftCollect", TarvShiftCollect, 0);
const Primitive tarvShiftMove("TarvShiftMove", TarvShiftMove, 0);
const Primitive tarvShiftReset("TarvShiftReset", TarvShiftReset, 0);
const Primitive tarvShiftApply("TarvShiftApply", TarvShiftApply, 0);

}  // namespace

}  // namespace tarvex
