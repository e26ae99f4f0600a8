// The Editable Poly object.
#include <algorithm>

#include "host/poly/poly_ops.h"
#include "host/scene/scene.h"
#include "host/scene/scene_undo.h"
#include "platform/mesh_levels.h"
#include "platform/script_engine.h"

namespace tarvex::host {

// Border folds into edge and element into face, since both pairs share one kind of mesh component.
// Any other value gives the object level.
int MeshLevelOfEPolyLevel(int epLevel) {
    switch (epLevel) {
        case EP_SL_VERTEX:
            return MNM_SL_VERTEX;
        case EP_SL_EDGE:
        case EP_SL_BORDER:
            return MNM_SL_EDGE;
        case EP_SL_FACE:
        case EP_SL_ELEMENT:
            return MNM_SL_FACE;
        default:
            return MNM_SL_OBJECT;
    }
}

// Not a full inverse of MeshLevelOfEPolyLevel: EP_SL_BORDER becomes MNM_SL_EDGE there and comes
// back here as EP_SL_EDGE, so a round trip loses border and element.
int EPolyLevelOfMeshLevel(int meshLevel) {
    switch (meshLevel) {
        case MNM_SL_VERTEX:
            return EP_SL_VERTEX;
        case MNM_SL_EDGE:
            return EP_SL_EDGE;
        case MNM_SL_FACE:
            return EP_SL_FACE;
        default:
            return EP_SL_OBJECT;
    }
}

namespace {

// The range tests must come first, because they stop a negative or too large index before it
// reaches the array. A dead edge still occupies its slot, so the flag needs its own test.
bool EdgeUsable(const MNMesh& m, int e) {
    return e >= 0 && e < m.nume && !m.e[static_cast<size_t>(e)].GetFlag(MN_DEAD);
}

}  // namespace

PolyObject::PolyObject() = default;
// The level is read from mesh_, not from the parameter, which has already been moved from.
PolyObject::PolyObject(MNMesh mesh) : mesh_(std::move(mesh)) {
    AdoptLevelOf(mesh_);
}

BaseInterface* PolyObject::GetInterface(Interface_ID id) {
    if (id == EPOLY_INTERFACE) return static_cast<EPoly*>(this);
    return nullptr;
}

void PolyObject::NotifyGeometryChanged() {
    RecordGeometryChanged(mesh_);
}

void PolyObject::LocalDataChanged(DWORD parts) {
    RecordLocalDataChanged(mesh_, parts);
}

void PolyObject::RefreshScreen() {
    ++signals.refresh;
    MarkForRedraw(owner);
}

int PolyObject::GetEPolySelLevel() {
    return SyncedLevel(mesh_);
}

void PolyObject::SetEPolySelLevel(int level) {
    SetLevel(mesh_, level);
}

// The action passed to WithSnapshot is empty, so this call itself edits nothing.
void PolyObject::HoldTopologyChange() {
    detail::WithSnapshot(
        this, mesh_, [this] { NotifyGeometryChanged(); }, [] {});
}

// op edits mesh_ in place while the kernel record is open. Unlike the Epfn edits, no
// NotifyGeometryChanged call follows here.
void PolyObject::RunTopologyChange(const std::function<void(MNMesh&)>& op) {
    detail::WithKernelRecord(
        this, mesh_, [this] { NotifyGeometryChanged(); }, [&] { op(mesh_); });
}

int PolyObject::EpfnCreateVertex(Point3 worldPoint, bool select) {
    Point3 local = worldPoint;
    // The mesh stores object-space points. With an owner moved by (10, 0, 0), world (12, 0, 0)
    // becomes local (2, 0, 0); without an owner the point is taken as local already.
    if (owner) local = worldPoint * Inverse(owner->GetObjectTM(0));
    int v = detail::WithKernelRecord(
        this, mesh_, [this] { NotifyGeometryChanged(); },
        [&] { return poly::CreateVertex(mesh_, local, select); });
    NotifyGeometryChanged();
    return v;
}

int PolyObject::EpfnDivideEdge(int edge, float fraction, bool select) {
    // Returning before the record opens means a bad edge leaves neither a record nor a change
    // notice.
    if (!EdgeUsable(mesh_, edge)) return -1;
    int v = detail::WithKernelRecord(
        this, mesh_, [this] { NotifyGeometryChanged(); },
        [&] { return poly::DivideEdge(mesh_, edge, fraction, select); });
    NotifyGeometryChanged();
    return v;
}

int PolyObject::EpfnCreateFace(const int* corners, int count, bool select) {
    if (!corners || count < 3) return -1;
    // Every corner is checked before the record opens: with numv 8, indices 0 to 7 pass and 8
    // returns -1.
    for (int k = 0; k < count; ++k)
        if (corners[k] < 0 || corners[k] >= mesh_.numv) return -1;
    int f = detail::WithKernelRecord(
        this, mesh_, [this] { NotifyGeometryChanged(); },
        [&] { return poly::CreateFace(mesh_, corners, count, select); });
    NotifyGeometryChanged();
    return f;
}

bool PolyObject::EpfnDelete(int level, DWORD flags, bool deleteIsolatedVerts) {
    // level is a mesh level (MNM_SL_), not an EP_SL_ one, and the object level is refused.
    if (level < MNM_SL_VERTEX || level > MNM_SL_FACE || flags == 0) return false;
    // The set is gathered before the record opens, so when no element matches, the method returns
    // false with nothing recorded or notified.
    BitArray set = ElementsWithFlags(mesh_, level, flags);
    if (set.IsEmpty()) return false;
    detail::WithKernelRecord(
        this, mesh_, [this] { NotifyGeometryChanged(); },
        [&] {
            if (level == MNM_SL_VERTEX) poly::DeleteVertices(mesh_, set, deleteIsolatedVerts);
            if (level == MNM_SL_EDGE) poly::DeleteEdges(mesh_, set, deleteIsolatedVerts);
            if (level == MNM_SL_FACE) poly::DeleteFaces(mesh_, set, deleteIsolatedVerts);
        });
    NotifyGeometryChanged();
    return true;
}

// The change notice goes out even when there was no isolated vertex to remove.
void PolyObject::EpfnDeleteIsoVerts() {
    detail::WithKernelRecord(
        this, mesh_, [this] { NotifyGeometryChanged(); },
        [&] { poly::RemoveIsolatedVertices(mesh_); });
    NotifyGeometryChanged();
}

}  // namespace tarvex::host
