// The journal of an open editing session (see edit_journal.h).
#include "host/poly/edit_journal.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace tarvex::host::poly {

namespace {

thread_local EditJournal::StepHook stepHook = nullptr;

}  // namespace

// ---- KeySet ---------------------------------------------------------------------------------

bool KeySet::Insert(std::uint64_t key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> shift_);; i = (i + 1) & mask) {
        if (slots_[i] == key) return false;
        if (slots_[i] == kEmpty) {
            slots_[i] = key;
            ++count_;
            return true;
        }
    }
}

void KeySet::Grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    const size_t size = old.empty() ? 64 : old.size() * 2;
    slots_.assign(size, kEmpty);
    shift_ = 64 - std::countr_zero(size);
    count_ = 0;
    for (std::uint64_t key : old)
        if (key != kEmpty) Insert(key);
}

void KeySet::Clear() {
    if (count_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    count_ = 0;
}

// ---- EditJournal ----------------------------------------------------------------------------

EditJournal::EditJournal(MNMesh& mesh) : mesh_(mesh), revision_(mesh.Revision()) {
    start_ = {mesh.numv, mesh.nume, mesh.numf, mesh.v.size(), mesh.e.size(), mesh.f.size(),
              mesh.vedg.size(), mesh.vfac.size()};
    for (int ch = -NUM_HIDDENMAPS; ch < mesh.MNum(); ++ch)
        if (const MNMap* map = mesh.M(ch)) maps_.push_back({ch, map->numv, map->numf, map->v.size(), map->f.size()});
}

void EditJournal::Step() {
    if (stepHook) stepHook();
}

void EditJournal::SetStepHook(StepHook hook) { stepHook = hook; }

void EditJournal::SaveVertNow(int v) {
    Step();
    vertRecords_.push_back({v, mesh_.v[size_t(v)], mesh_.vedg[size_t(v)], mesh_.vfac[size_t(v)]});
}

void EditJournal::SaveEdgeNow(int e) {
    Step();
    edgeRecords_.push_back({e, mesh_.e[size_t(e)]});
}

void EditJournal::SaveFaceNow(int f) {
    Step();
    faceRecords_.push_back({f, mesh_.f[size_t(f)]});
}

const EditJournal::MapCounts* EditJournal::StartOf(int ch) const {
    for (const MapCounts& counts : maps_)
        if (counts.ch == ch) return &counts;
    return nullptr;
}

void EditJournal::SaveMapFace(int ch, int f) {
    const MapCounts* start = StartOf(ch);
    if (!start || f >= start->numf || !mapFaces_.Insert(MapKey(ch, f))) return;
    Step();
    mapFaceRecords_.push_back({ch, f, mesh_.M(ch)->f[size_t(f)]});
}

void EditJournal::SaveMapVert(int ch, int t) {
    const MapCounts* start = StartOf(ch);
    if (!start || t >= start->numv || !mapVerts_.Insert(MapKey(ch, t))) return;
    Step();
    mapVertRecords_.push_back({ch, t, mesh_.M(ch)->v[size_t(t)]});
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
    for (VertRecord& r : vertRecords_) {
        mesh_.v[size_t(r.index)] = r.vert;
        mesh_.vedg[size_t(r.index)] = std::move(r.vedg);
        mesh_.vfac[size_t(r.index)] = std::move(r.vfac);
    }
    for (EdgeRecord& r : edgeRecords_) mesh_.e[size_t(r.index)] = r.edge;
    for (FaceRecord& r : faceRecords_) mesh_.f[size_t(r.index)] = std::move(r.face);
    for (const MapCounts& start : maps_) {
        MNMap& map = *mesh_.M(start.ch);
        map.v.resize(start.v);
        map.f.resize(start.f);
        map.numv = start.numv;
        map.numf = start.numf;
    }
    for (MapFaceRecord& r : mapFaceRecords_) mesh_.M(r.ch)->f[size_t(r.index)] = std::move(r.face);
    for (const MapVertRecord& r : mapVertRecords_) mesh_.M(r.ch)->v[size_t(r.index)] = r.p;
    mesh_.RestoreRevision(revision_);
    Clear();
}

void EditJournal::Clear() {
    verts_.Clear();
    edges_.Clear();
    faces_.Clear();
    mapFaces_.Clear();
    mapVerts_.Clear();
    vertRecords_.clear();
    edgeRecords_.clear();
    faceRecords_.clear();
    mapFaceRecords_.clear();
    mapVertRecords_.clear();
}

}  // namespace tarvex::host::poly
