// The Edit Poly modifier.
#include <algorithm>

#include "host/poly/poly_ops.h"
#include "host/scene/scene.h"
#include "host/scene/scene_undo.h"
#include "platform/mesh_levels.h"
#include "platform/script_engine.h"

namespace tarvex::host {

namespace {

// Distinct addresses as undo keys: the mesh snapshot and the vertex-move record of one
// modifier must not be confused.
const void* SnapshotKey(const EditPolyModifier* mod) {
    return mod;
}
const void* MoveKey(const EditPolyModifier* mod) {
    // The modifier is larger than one byte, so this address lies inside it and cannot equal a key
    // of another live modifier.
    return reinterpret_cast<const char*>(mod) + 1;
}

}  // namespace

EditPolyModifier::EditPolyModifier() = default;

BaseInterface* EditPolyModifier::GetInterface(Interface_ID id) {
    // The cast selects the EPolyMod base, so a caller can cast the returned pointer back to
    // EPolyMod.
    if (id == EPOLY_MOD_INTERFACE) return static_cast<EPolyMod*>(this);
    return nullptr;
}

void EditPolyModifier::SetInput(const MNMesh& input) {
    // The copy replaces the whole working mesh, selection level included, so the modifier's own
    // level has to be written back after it. No undo record is made here.
    output_ = input;
    output_.selLevel = MeshLevelOfEPolyLevel(Level());
    GeometryChanged();
}

// Called after edits and also handed to the undo records as their callback, so both paths report a
// change in the same way.
void EditPolyModifier::GeometryChanged() {
    RecordGeometryChanged(output_);
}

int EditPolyModifier::GetEPolySelLevel() {
    return SyncedLevel(output_);
}

void EditPolyModifier::SetEPolySelLevel(int level) {
    SetLevel(output_, level);
}

// Makes the selection at one level equal to `sel` and leaves the other two levels alone. `level`
// is a mesh level (MNM_SL_*), not the level number that SetEPolySelLevel takes; anything outside
// vertex to face is refused before a flag is touched.
bool EditPolyModifier::EpModSetSelection(int level, const BitArray& sel, INode*) {
    if (level < MNM_SL_VERTEX || level > MNM_SL_FACE) return false;
    undo::UndoSystem& hold = undo::TheUndo();
    std::unique_ptr<detail::LevelSelectRestore> record;
    // Without an open hold the record stays null and the flags change with no undo.
    if (hold.Holding())
        record = std::make_unique<detail::LevelSelectRestore>(&output_, level,
                                                              [this] { MarkForRedraw(owner); });
    // Only the flags that change are written, and recorded.
    const int n = LevelCount(output_, level);
    // A short `sel` counts as unset past its end: with 8 elements and 5 bits, elements 5 to 7 are
    // deselected. Testing `i < given` first keeps `sel` from being read out of range, and surplus
    // bits are ignored.
    const int given = std::min(n, sel.GetSize());
    auto write = [&](auto& elements) {
        for (int i = 0; i < n; ++i) {
            MNFlagged& el = elements[size_t(i)];
            const bool was = el.GetFlag(MN_SEL);
            if (was == (i < given && sel[i])) continue;
            // The old state is recorded before the flip. Past the test above, the wanted state is
            // the opposite of `was`, so `!was` is the right value to write.
            if (record) record->Add(i, was);
            el.SetFlag(MN_SEL, !was);
        }
    };
    // The three element arrays have different types, hence the generic lambda; at most one of
    // these lines runs.
    if (level == MNM_SL_VERTEX) write(output_.v);
    if (level == MNM_SL_EDGE) write(output_.e);
    if (level == MNM_SL_FACE) write(output_.f);
    if (record) hold.Put(std::move(record));
    MarkForRedraw(owner);
    return true;
}

void EditPolyModifier::EpModLocalDataChanged(DWORD parts) {
    RecordLocalDataChanged(output_, parts);
}

void EditPolyModifier::EpModRefreshScreen() {
    ++signals.refresh;
    MarkForRedraw(owner);
}

void EditPolyModifier::HoldTopologyChange() {
    // The edit passed in is empty, so this only asks for a snapshot of the mesh as it stands,
    // under the same key that the kernel operations use.
    detail::WithSnapshot(
        SnapshotKey(this), output_, [this] { GeometryChanged(); }, [] {});
}

void EditPolyModifier::EpModButtonOp(int op, INode*) {
    // Each operation goes through this wrapper, which pairs the undo record with the change
    // notice. The selection is read inside `fn`, when the edit itself runs.
    auto run = [&](auto&& fn) {
        detail::WithKernelRecord(
            SnapshotKey(this), output_, [this] { GeometryChanged(); }, fn);
        GeometryChanged();
    };
    switch (op) {
        case EPM_OP_DELETE_FACES:
            run([&] {
                poly::DeleteFaces(output_, SelectedElements(output_, MNM_SL_FACE),
                                  deleteIsolatedVerts);
            });
            break;
        case EPM_OP_COLLAPSE_EDGES:
            run([&] { poly::CollapseEdges(output_, SelectedElements(output_, MNM_SL_EDGE)); });
            break;
        case EPM_OP_REMOVE_ISO_VERTS:
            run([&] { poly::RemoveIsolatedVertices(output_); });
            break;
        case EPM_OP_CONNECT_EDGES: {
            // The values are positional: segments, pinch, slide.
            poly::ConnectSettings settings{connectEdgeSegments, connectEdgePinch, connectEdgeSlide};
            run([&] {
                poly::ConnectEdges(output_, SelectedElements(output_, MNM_SL_EDGE), settings);
            });
            break;
        }
        case EPM_OP_CONNECT_VERTICES:
            run([&] { poly::ConnectVertices(output_, SelectedElements(output_, MNM_SL_VERTEX)); });
            break;
        case EPM_OP_REMOVE_VERTICES:
            run([&] { poly::RemoveVertices(output_, SelectedElements(output_, MNM_SL_VERTEX)); });
            break;
        case EPM_OP_REMOVE_EDGES:
            run([&] { poly::RemoveEdges(output_, SelectedElements(output_, MNM_SL_EDGE)); });
            break;
        case EPM_OP_TESSELLATE: {
            auto mode =
                tessellateByFace ? poly::TessellateMode::ByFace : poly::TessellateMode::ByEdge;
            run([&] { poly::Tessellate(output_, SelectedElements(output_, MNM_SL_FACE), mode); });
            break;
        }
        // `run` is not called here, so an unknown operation leaves no undo record and sends no
        // change notice.
        default:
            break;  // operations this host does not offer do nothing, as unknown buttons would
    }
}

int EditPolyModifier::EpModCreateVertex(Point3 objectPoint, INode*) {
    int v = detail::WithKernelRecord(
        SnapshotKey(this), output_, [this] { GeometryChanged(); },
        [&] { return poly::CreateVertex(output_, objectPoint, false); });
    GeometryChanged();
    return v;
}

int EditPolyModifier::EpModDivideEdge(int edge, float fraction, INode*) {
    // The range test must come before the flag lookup, which indexes the edge array. A refused
    // edge returns -1 with nothing recorded.
    if (edge < 0 || edge >= output_.nume || output_.e[static_cast<size_t>(edge)].GetFlag(MN_DEAD))
        return -1;
    // The modifier's divide selects the new vertex, as the host's does.
    int v = detail::WithKernelRecord(
        SnapshotKey(this), output_, [this] { GeometryChanged(); },
        [&] { return poly::DivideEdge(output_, edge, fraction, true); });
    GeometryChanged();
    return v;
}

int EditPolyModifier::EpModCreateFace(Tab<int>* corners, INode*) {
    if (!corners || corners->Count() < 3) return -1;
    // Every corner is checked before recording starts, so one bad index rejects the face with mesh
    // and undo untouched.
    for (int c : *corners)
        if (c < 0 || c >= output_.numv) return -1;
    int f = detail::WithKernelRecord(
        SnapshotKey(this), output_, [this] { GeometryChanged(); },
        [&] { return poly::CreateFace(output_, corners->data(), corners->Count(), false); });
    GeometryChanged();
    return f;
}

int EditPolyModifier::EpMeshGetNumFaces(INode*) {
    return output_.numf;
}

// Puts all the set vertices on the same point, so placing vertices at different points takes one
// call each. For example, moving vertex 3 and then vertex 7 in one hold creates a record that
// saves 3, and the second call finds it by key and adds 7.
void EditPolyModifier::EpSetVertexPositions(const BitArray& verts, Point3 objectPoint, INode*) {
    undo::UndoSystem& hold = undo::TheUndo();
    // Continue this hold's record while it is the newest one (also while suspended), so that
    // undo of a run of single-vertex edits puts back every vertex of the run.
    auto* record = static_cast<detail::VertexMoveRestore*>(hold.LastRecordIfKeyed(MoveKey(this)));
    std::unique_ptr<detail::VertexMoveRestore> fresh;
    // With neither an earlier record nor an open hold, `record` stays null and the move cannot be
    // undone.
    if (!record && hold.Holding()) {
        fresh =
            std::make_unique<detail::VertexMoveRestore>(&output_, [this] { GeometryChanged(); });
        record = fresh.get();
    }
    // `verts` may be longer than the vertex array, so bits past the last vertex are ignored.
    const int n = std::min(verts.GetSize(), output_.numv);
    for (int i = verts.NextSet(0); i >= 0 && i < n; i = verts.NextSet(i + 1)) {
        // Save gets only the index and reads the position from the mesh, so it must run before the
        // new point is written.
        if (record) record->Save(i);
        output_.P(i) = objectPoint;
    }
    // Only a record created in this call is handed over; a continued one already belongs to the
    // undo system.
    if (fresh) hold.PutKeyed(MoveKey(this), std::move(fresh));
    GeometryChanged();
}

// Nothing runs until EpModCommit, and a later call replaces the operation waiting here.
void EditPolyModifier::EpModSetOperation(int op) {
    pendingOp_ = op;
}

void EditPolyModifier::EpModCommit(TimeValue) {
    ++commits;
    const int op = pendingOp_;
    // Cleared before the operation runs, so a second commit does not repeat it. Zero means nothing
    // is pending; such a commit is still counted.
    pendingOp_ = 0;
    if (op != 0) EpModButtonOp(op, nullptr);
}

}  // namespace tarvex::host
