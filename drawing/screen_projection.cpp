#include "drawing/screen_projection.h"

#include <algorithm>

#include "frame/parallel_bits.h"
#include "frame/topology_ops.h"

namespace tarvex {

ScreenProjection::ScreenProjection(INode* node) {
    Interface* ip = GetCOREInterface();
    if (!ip) return;
    if (node) objectTM_ = node->GetObjectTM(ip->GetTime());
    cursor_ = CursorPoint();
    view_ = ip->GetActiveViewExp();
    if (!view_) return;
    window_ = view_->getGW();
    if (window_) window_->setTransform(Matrix3());
}

ScreenProjection::~ScreenProjection() {
    if (view_) GetCOREInterface()->ReleaseViewExp(view_);
}

Point2 ScreenProjection::WorldToScreen(const Point3& worldPoint) const {
    if (!window_) return Point2();
    IPoint3 screen;
    window_->wTransPoint(worldPoint, screen);
    return Point2(float(screen.x), float(screen.y));
}

namespace {

bool Hidden(const MNMesh& mesh, int vv) {
    return mesh.v[size_t(vv)].GetFlag(MN_HIDDEN);
}

// Adds vertex vv unless it is hidden; indices outside the mesh (a damaged face or edge
// record) name no vertex and are skipped.
void AddShown(const MNMesh& mesh, BitArray& set, int vv) {
    if (vv >= 0 && vv < mesh.numv && vv < set.GetSize() && !Hidden(mesh, vv)) set.Set(vv);
}

bool OpenEdge(const MNEdge& edge) {
    return !edge.GetFlag(MN_DEAD) && (edge.f1 < 0 || edge.f2 < 0);
}

}  // namespace

void VisibleVertices(const MNMesh& mesh, BitArray& set, INode* node) {
    VisibleVertices(mesh, set, BackfacingFaces(mesh, node));
}

void VisibleVertices(const MNMesh& mesh, BitArray& set, const BitArray& backfacing) {
    // The corners of the faces turned towards the viewer, read from each vertex's face list:
    // a vertex is one of them when one of its faces is not turned away. One independent test
    // per vertex, in parallel on large meshes.
    const int count = std::min(mesh.numv, int(mesh.vfac.size()));
    SetBitsWhere(set, count, [&](int vv) {
        if (Hidden(mesh, vv)) return false;
        for (int ff : mesh.vfac[size_t(vv)])
            if (ff >= 0 && ff < mesh.numf && !backfacing[ff]) return true;
        return false;
    });
}

BitArray VisibleBorderEdges(const MNMesh& mesh, const BitArray& backfacing) {
    BitArray edges(mesh.nume);
    for (int ee = 0; ee < mesh.nume; ++ee) {
        const MNEdge& edge = mesh.e[size_t(ee)];
        // An edge without f1 has no face to be turned away.
        if (OpenEdge(edge) && !backfacing[edge.f1]) edges.Set(ee);
    }
    return edges;
}

void VisibleBorderVertices(const MNMesh& mesh, BitArray& set, INode* node) {
    VisibleBorderVertices(mesh, set, BackfacingFaces(mesh, node));
}

void VisibleBorderVertices(const MNMesh& mesh, BitArray& set, const BitArray& backfacing) {
    VisibleBorderEdges(mesh, backfacing).ForEachSet([&](int ee) {
        const MNEdge& edge = mesh.e[size_t(ee)];
        AddShown(mesh, set, edge.v1);
        AddShown(mesh, set, edge.v2);
    });
}

void FacelessVertices(const MNMesh& mesh, BitArray& set) {
    const int count = std::min(mesh.numv, set.GetSize());
    for (int vv = 0; vv < count; ++vv)
        if (size_t(vv) >= mesh.vfac.size() || mesh.vfac[size_t(vv)].size() == 0) set.Set(vv);
}

}  // namespace tarvex
