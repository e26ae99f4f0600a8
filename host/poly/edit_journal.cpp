// The journal of an open editing session (see edit_journal.h).
#include "host/poly/edit_journal.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "host/poly/array_growth.h"

namespace tarvex::host::poly {

namespace {

thread_local EditJournal::StepHook stepHook = nullptr;
// Record lists of finished sessions, for the next session on the thread to reuse (a nested
// session finds them taken and starts with empty ones). Reusing their memory spares a large
// edit most of its journal's cost (fresh pages); the thread keeps the largest lists it used,
// at most about one copy of the elements of the largest edit it ran.
//
// Undo steps hand their lists back when dropped, which may happen while the program exits,
// after the thread's spare lists are gone: they are then freed instead.
struct SpareRecords {
    EditJournal::Records records;
    ~SpareRecords();
};
thread_local bool spareRecordsGone = false;  // trivially destructible: valid to the end
thread_local SpareRecords spareLists;
SpareRecords::~SpareRecords() {
    spareRecordsGone = true;
}

}  // namespace

// ---- IndexSet -------------------------------------------------------------------------------

bool IndexSet::InsertHashed(int i) {
    if ((count_ + 1) * 2 > slots_.size()) {
        Grow();
        if (!bits_.empty()) return Insert(i);
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = size_t((std::uint32_t(i) * 0x9E3779B1u) >> shift_);; at = (at + 1) & mask) {
        if (slots_[at] == i) return false;
        if (slots_[at] == kEmpty) {
            slots_[at] = i;
            ++count_;
            return true;
        }
    }
}

void IndexSet::Grow() {
    std::vector<int> old = std::move(slots_);
    if (count_ * 64 >= size_t(bound_)) {
        bits_.assign((size_t(bound_) + 63) / 64, 0);
        for (int i : old)
            if (i != kEmpty) bits_[size_t(i) >> 6] |= std::uint64_t(1) << (i & 63);
        return;
    }
    const size_t size = old.empty() ? 32 : old.size() * 2;
    slots_.assign(size, kEmpty);
    shift_ = 32 - std::countr_zero(size);
    count_ = 0;
    for (int i : old)
        if (i != kEmpty) InsertHashed(i);
}

// ---- EditJournal ----------------------------------------------------------------------------

EditJournal::EditJournal(MNMesh& mesh) : mesh_(mesh), revision_(mesh.Revision()) {
    start_ = {mesh.numv,     mesh.nume,     mesh.numf,        mesh.v.size(),
              mesh.e.size(), mesh.f.size(), mesh.vedg.size(), mesh.vfac.size()};
    verts_.SetBound(mesh.numv);
    edges_.SetBound(mesh.nume);
    faces_.SetBound(mesh.numf);
    maps_.resize(size_t(mesh.MNum() + NUM_HIDDENMAPS));
    for (int ch = -NUM_HIDDENMAPS; ch < mesh.MNum(); ++ch)
        if (const MNMap* map = mesh.M(ch)) {
            MapStart& start = maps_[size_t(ch + NUM_HIDDENMAPS)];
            start.used = true;
            start.numv = map->numv;
            start.numf = map->numf;
            start.v = map->v.size();
            start.f = map->f.size();
            start.faces.SetBound(map->numf);
            start.verts.SetBound(map->numv);
        }
    if (!spareRecordsGone) records_.Swap(spareLists.records);
}

void EditJournal::Records::Clear() {
    verts.clear();
    edges.clear();
    faces.clear();
    mapFaces.clear();
    mapVerts.clear();
}

void EditJournal::Records::Swap(Records& other) {
    verts.swap(other.verts);
    edges.swap(other.edges);
    faces.swap(other.faces);
    mapFaces.swap(other.mapFaces);
    mapVerts.swap(other.mapVerts);
}

size_t EditJournal::Records::Capacity() const {
    return verts.capacity() * sizeof(VertRecord) + edges.capacity() * sizeof(EdgeRecord) +
           faces.capacity() * sizeof(FaceRecord) + mapFaces.capacity() * sizeof(MapFaceRecord) +
           mapVerts.capacity() * sizeof(MapVertRecord);
}

void EditJournal::Recycle(Records& records) {
    records.Clear();
    if (!spareRecordsGone && spareLists.records.Capacity() <= records.Capacity())
        records.Swap(spareLists.records);
    Records().Swap(records);
}

EditJournal::~EditJournal() {
    Recycle(records_);
}

void EditJournal::Step() {
    if (stepHook) stepHook();
}

void EditJournal::SetStepHook(StepHook hook) {
    stepHook = hook;
}

// The records are built in place (one copy of the element, its lists included).
void EditJournal::SaveVertNow(int v) {
    Step();
    RoomFor(records_.verts, 1);
    records_.verts.emplace_back(v, mesh_.v[size_t(v)], mesh_.vedg[size_t(v)],
                                mesh_.vfac[size_t(v)]);
}

void EditJournal::SaveEdgeNow(int e) {
    Step();
    RoomFor(records_.edges, 1);
    records_.edges.emplace_back(e, mesh_.e[size_t(e)]);
}

void EditJournal::SaveFaceNow(int f) {
    Step();
    RoomFor(records_.faces, 1);
    records_.faces.emplace_back(f, mesh_.f[size_t(f)]);
}

void EditJournal::SaveMapFace(int ch, int f) {
    MapStart* start = StartOf(ch);
    if (!start || f >= start->numf || !start->faces.Insert(f)) return;
    Step();
    RoomFor(records_.mapFaces, 1);
    records_.mapFaces.emplace_back(ch, f, mesh_.M(ch)->f[size_t(f)]);
}

void EditJournal::SaveMapVert(int ch, int t) {
    MapStart* start = StartOf(ch);
    if (!start || t >= start->numv || !start->verts.Insert(t)) return;
    Step();
    RoomFor(records_.mapVerts, 1);
    records_.mapVerts.emplace_back(ch, t, mesh_.M(ch)->v[size_t(t)]);
}

void EditJournal::Rollback() {
    mesh_.v.resize(start_.v);
    mesh_.e.resize(start_.e);
    mesh_.f.resize(start_.f);
    mesh_.vedg.resize(start_.vedg);
    mesh_.vfac.resize(start_.vfac);
    mesh_.numv = start_.numv;
    mesh_.nume = start_.nume;
    mesh_.numf = start_.numf;
    for (VertRecord& r : records_.verts) {
        mesh_.v[size_t(r.index)] = r.vert;
        mesh_.vedg[size_t(r.index)] = std::move(r.vedg);
        mesh_.vfac[size_t(r.index)] = std::move(r.vfac);
    }
    for (EdgeRecord& r : records_.edges) mesh_.e[size_t(r.index)] = r.edge;
    for (FaceRecord& r : records_.faces) mesh_.f[size_t(r.index)] = std::move(r.face);
    for (int ch = -NUM_HIDDENMAPS; ch < int(maps_.size()) - NUM_HIDDENMAPS; ++ch) {
        const MapStart& start = maps_[size_t(ch + NUM_HIDDENMAPS)];
        if (!start.used) continue;
        MNMap& map = *mesh_.M(ch);
        map.v.resize(start.v);
        map.f.resize(start.f);
        map.numv = start.numv;
        map.numf = start.numf;
    }
    for (MapFaceRecord& r : records_.mapFaces)
        mesh_.M(r.ch)->f[size_t(r.index)] = std::move(r.face);
    for (const MapVertRecord& r : records_.mapVerts) mesh_.M(r.ch)->v[size_t(r.index)] = r.p;
    mesh_.RestoreRevision(revision_);
}

}  // namespace tarvex::host::poly
