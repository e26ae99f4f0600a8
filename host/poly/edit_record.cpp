// Undo and redo of finished editing sessions (see edit_record.h).
#include "host/poly/edit_record.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <utility>

#include "host/poly/mesh_edit.h"
#include "host/poly/parallel_index.h"

namespace tarvex::host::poly {

namespace {

thread_local RecordingScope* innermost = nullptr;

// The indices from `first` on whose element `dead` says is dead, ascending. Chunks are
// collected in parallel and joined in order, so the list is the sequential one.
template <class Dead>
std::vector<int> IndicesFrom(int first, int n, Dead&& dead) {
    constexpr int kChunk = 1 << 16;
    std::vector<int> out;
    first = std::max(0, std::min(first, n));
    const int chunks = (n - first + kChunk - 1) / kChunk;
    if (chunks <= 1) {
        for (int i = first; i < n; ++i)
            if (dead(i)) out.push_back(i);
        return out;
    }
    std::vector<std::vector<int>> parts(static_cast<size_t>(chunks));
    tbb::parallel_for(0, chunks, [&](int c) {
        const int from = first + c * kChunk, to = std::min(n, from + kChunk);
        for (int i = from; i < to; ++i)
            if (dead(i)) parts[size_t(c)].push_back(i);
    });
    size_t total = 0;
    for (const auto& part : parts) total += part.size();
    out.reserve(total);
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

template <class T>
std::vector<int> DeadFrom(const std::vector<T>& items, int first) {
    return IndicesFrom(first, int(items.size()),
                       [&](int i) { return items[size_t(i)].GetFlag(MN_DEAD); });
}

// The map vertices that no live face uses: what compaction drops from the channel.
std::vector<int> UnusedMapVerts(const MNMesh& mesh, const MNMap& map) {
    // Marks are only ever set to one, so the parallel marking gives the sequential result.
    std::vector<std::atomic<char>> used(static_cast<size_t>(map.numv));
    const int faces = std::min(int(map.f.size()), mesh.numf);
    ForEachIndex(faces, [&](int f) {
        if (mesh.f[size_t(f)].GetFlag(MN_DEAD)) return;
        for (int t : map.f[size_t(f)].tv)
            if (t >= 0 && t < map.numv) used[size_t(t)].store(1, std::memory_order_relaxed);
    });
    return IndicesFrom(0, map.numv,
                       [&](int t) { return !used[size_t(t)].load(std::memory_order_relaxed); });
}

// Compaction's renumbering backwards: the index before compaction of each index after it,
// for the indices from the first removed one on (those below kept theirs).
struct Inverse {
    int first = std::numeric_limits<int>::max();
    std::vector<int> tail;

    bool Moves() const { return !tail.empty(); }
    int operator()(int x) const { return x < first ? x : tail[size_t(x - first)]; }
};

// `gone`: the removed indices (ascending, before compaction); `count`: the count after it.
Inverse Invert(const std::vector<int>& gone, int count) {
    Inverse inv;
    if (gone.empty() || gone[0] >= count) return inv;
    inv.first = gone[0];
    inv.tail.resize(size_t(count - inv.first));
    int old = inv.first;
    size_t g = 0;
    for (int x = inv.first; x < count; ++x, ++old) {
        while (g < gone.size() && gone[g] == old) {
            ++g;
            ++old;
        }
        inv.tail[size_t(x - inv.first)] = old;
    }
    return inv;
}

void RemapList(IntList& list, const Inverse& inv) {
    for (int& x : list)
        if (x >= inv.first) x = inv.tail[size_t(x - inv.first)];
}

int RemapIndex(int x, const Inverse& inv) {
    return x < 0 ? x : inv(x);
}

// Puts fill(g) back at index gone[g] for every g, moving the kept elements up to the indices
// they had before compaction.
template <class T, class Fill>
void Reinsert(std::vector<T>& items, const std::vector<int>& gone, Fill&& fill) {
    if (gone.empty()) return;
    size_t from = items.size();
    items.resize(items.size() + gone.size());
    size_t g = gone.size();
    for (size_t i = items.size(); i-- > size_t(gone[0]);) {
        if (g > 0 && size_t(gone[g - 1]) == i)
            items[i] = fill(--g);
        else
            items[i] = std::move(items[--from]);
    }
}

// Moves items[from...] into `tail` (the mesh keeps its capacity, as a rollback does).
template <class T>
void CutTail(std::vector<T>& items, size_t from, std::vector<T>& tail) {
    tail.assign(std::make_move_iterator(items.begin() + std::ptrdiff_t(from)),
                std::make_move_iterator(items.end()));
    items.resize(from);
}

// Appends `tail` back and frees it.
template <class T>
void AppendTail(std::vector<T>& items, std::vector<T>& tail) {
    items.insert(items.end(), std::make_move_iterator(tail.begin()),
                 std::make_move_iterator(tail.end()));
    std::vector<T>().swap(tail);
}

// A step takes a journal's list over whole when the list's block is not much larger than its
// content (a list that grew to its size by doubling), so that keeping a large step costs
// nothing per element; else it copies the content into a list of exactly its size, and the
// journal keeps the block for the next session (the spare lists a small session took over
// from a large one).
template <class T>
bool TakesBlock(const std::vector<T>& from) {
    return from.capacity() <= 2 * from.size() + 64;
}
// The allocation of a copy (which may throw; `to` is empty).
template <class T>
void RoomToTakeOver(const std::vector<T>& from, std::vector<T>& to) {
    if (!TakesBlock(from)) to.reserve(from.size());
}
// Moves `from` into `to` after RoomToTakeOver (cannot throw); `from` is left empty.
template <class T>
void TakeOver(std::vector<T>& from, std::vector<T>& to) {
    if (TakesBlock(from)) {
        to.swap(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

size_t ListBytes(const IntList& list) {
    return list.capacity() > IntList::kInline ? sizeof(int) * size_t(list.capacity() + 1) : 0;
}

template <class T>
size_t VectorBytes(const std::vector<T>& items) {
    return items.capacity() * sizeof(T);
}

template <class T>
T Dead() {
    T item;
    item.SetFlag(MN_DEAD);
    return item;
}

// While alive, sessions record nothing (redo runs a compaction session of its own).
class NoRecording {
  public:
    NoRecording() : saved_(innermost) { innermost = nullptr; }
    ~NoRecording() { innermost = saved_; }
    NoRecording(const NoRecording&) = delete;
    NoRecording& operator=(const NoRecording&) = delete;

  private:
    RecordingScope* saved_;
};

}  // namespace

// ---- the step ---------------------------------------------------------------------------------

struct EditRecord::Step {
    // One map channel in use at the start.
    struct MapPart {
        int ch = 0;
        int startNumv = 0, startNumf = 0;  // at the start (the arrays' sizes too)
        int numv = 0, numf = 0;            // before compaction
        std::vector<int> dropped;          // map vertices compaction removed, ascending
        std::vector<Point3> droppedAt;     // and their positions
        // The map faces of the dead faces while the step is done (compaction drops them, and
        // a face's death does not save its map faces).
        std::vector<MNMapFace> deadFaces;
        std::vector<Point3> tailV;  // appended map vertices and faces, while undone
        std::vector<MNMapFace> tailF;
    };

    std::uint64_t revision = 0;  // the mesh's revision at the start
    int startNumv = 0, startNume = 0, startNumf = 0;
    int numv = 0, nume = 0, numf = 0;  // before compaction
    bool compacts = false;
    int firstDeadVert = 0, firstDeadEdge = 0, firstDeadFace = 0;
    std::vector<int> deadVerts, deadEdges, deadFaces;  // removed by compaction, ascending
    std::vector<MapPart> maps;
    // The saved elements: the originals while the step is done, the session's results while
    // it is undone (each undo and redo exchanges them with the mesh's).
    EditJournal::Records saved;
    // The elements the session appended, while the step is undone.
    std::vector<MNVert> tailV;
    std::vector<IntList> tailVedg, tailVfac;
    std::vector<MNEdge> tailE;
    std::vector<MNFace> tailF;

    Step() = default;
    // The saved lists go to the thread's spare lists (EditJournal::Recycle).
    ~Step() { EditJournal::Recycle(saved); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    size_t Bytes() const;
};

size_t EditRecord::Step::Bytes() const {
    size_t bytes = sizeof(Step) + VectorBytes(deadVerts) + VectorBytes(deadEdges) +
                   VectorBytes(deadFaces) + VectorBytes(maps) + VectorBytes(saved.verts) +
                   VectorBytes(saved.edges) + VectorBytes(saved.faces) +
                   VectorBytes(saved.mapFaces) + VectorBytes(saved.mapVerts) + VectorBytes(tailV) +
                   VectorBytes(tailVedg) + VectorBytes(tailVfac) + VectorBytes(tailE) +
                   VectorBytes(tailF);
    for (const auto& r : saved.verts) bytes += ListBytes(r.vedg) + ListBytes(r.vfac);
    for (const auto& r : saved.faces) bytes += ListBytes(r.face.vtx) + ListBytes(r.face.edg);
    for (const auto& r : saved.mapFaces) bytes += ListBytes(r.face.tv);
    for (const IntList& l : tailVedg) bytes += ListBytes(l);
    for (const IntList& l : tailVfac) bytes += ListBytes(l);
    for (const MNFace& f : tailF) bytes += ListBytes(f.vtx) + ListBytes(f.edg);
    for (const MapPart& part : maps) {
        bytes += VectorBytes(part.dropped) + VectorBytes(part.droppedAt) +
                 VectorBytes(part.deadFaces) + VectorBytes(part.tailV) + VectorBytes(part.tailF);
        for (const MNMapFace& f : part.deadFaces) bytes += ListBytes(f.tv);
        for (const MNMapFace& f : part.tailF) bytes += ListBytes(f.tv);
    }
    return bytes;
}

namespace {

// Moves the map faces of the dead faces out of the channel (compaction drops them next).
// Cannot fail once part.deadFaces has room for them.
void TakeDeadMapFaces(MNMesh& m, const std::vector<int>& deadFaces,
                      EditRecord::Step::MapPart& part) {
    MNMap& map = *m.M(part.ch);
    part.deadFaces.clear();
    for (int f : deadFaces) part.deadFaces.push_back(std::move(map.f[size_t(f)]));
}

// Exchanges every saved element with the mesh's.
void Exchange(MNMesh& m, EditJournal::Records& saved) {
    for (auto& r : saved.verts) {
        std::swap(m.v[size_t(r.index)], r.vert);
        std::swap(m.vedg[size_t(r.index)], r.vedg);
        std::swap(m.vfac[size_t(r.index)], r.vfac);
    }
    for (auto& r : saved.edges) std::swap(m.e[size_t(r.index)], r.edge);
    for (auto& r : saved.faces) std::swap(m.f[size_t(r.index)], r.face);
    for (auto& r : saved.mapFaces) std::swap(m.M(r.ch)->f[size_t(r.index)], r.face);
    for (auto& r : saved.mapVerts) std::swap(m.M(r.ch)->v[size_t(r.index)], r.p);
}

// From the state compaction left back to the one it started from: every reference mapped back,
// the removed elements back in their places as dead placeholders (for the faces and vertices
// that existed at the start, the saved originals replace them next) and the removed map
// vertices with their positions.
void Uncompact(MNMesh& m, EditRecord::Step& s) {
    const Inverse verts = Invert(s.deadVerts, m.numv);
    const Inverse edges = Invert(s.deadEdges, m.nume);
    const Inverse faces = Invert(s.deadFaces, m.numf);
    if (verts.Moves() || edges.Moves())
        ForEachIndex(m.numf, [&](int f) {
            MNFace& face = m.f[size_t(f)];
            RemapList(face.vtx, verts);
            RemapList(face.edg, edges);
        });
    if (verts.Moves() || faces.Moves())
        ForEachIndex(m.nume, [&](int e) {
            MNEdge& edge = m.e[size_t(e)];
            edge.v1 = RemapIndex(edge.v1, verts);
            edge.v2 = RemapIndex(edge.v2, verts);
            edge.f1 = RemapIndex(edge.f1, faces);
            edge.f2 = RemapIndex(edge.f2, faces);
        });
    if (edges.Moves() || faces.Moves())
        ForEachIndex(m.numv, [&](int v) {
            RemapList(m.vedg[size_t(v)], edges);
            RemapList(m.vfac[size_t(v)], faces);
        });
    for (EditRecord::Step::MapPart& part : s.maps) {
        MNMap& map = *m.M(part.ch);
        const Inverse tv = Invert(part.dropped, map.numv);
        if (tv.Moves())
            ForEachIndex(int(map.f.size()), [&](int f) { RemapList(map.f[size_t(f)].tv, tv); });
        Reinsert(map.v, part.dropped, [&](size_t g) { return part.droppedAt[g]; });
        Reinsert(map.f, s.deadFaces, [&](size_t g) { return std::move(part.deadFaces[g]); });
        part.deadFaces.clear();
        map.numv = part.numv;
        map.numf = part.numf;
    }
    Reinsert(m.v, s.deadVerts, [](size_t) { return Dead<MNVert>(); });
    Reinsert(m.vedg, s.deadVerts, [](size_t) { return IntList(); });
    Reinsert(m.vfac, s.deadVerts, [](size_t) { return IntList(); });
    Reinsert(m.e, s.deadEdges, [](size_t) { return Dead<MNEdge>(); });
    Reinsert(m.f, s.deadFaces, [](size_t) { return Dead<MNFace>(); });
    m.numv = s.numv;
    m.nume = s.nume;
    m.numf = s.numf;
}

}  // namespace

// ---- recording --------------------------------------------------------------------------------

RecordingScope::RecordingScope(MNMesh& mesh, EditRecord& record)
    : mesh(mesh), record(record), outer_(innermost) {
    innermost = this;
}

RecordingScope::~RecordingScope() {
    innermost = outer_;
}

EditRecord::EditRecord() = default;
EditRecord::~EditRecord() = default;

bool EditRecord::CanStartOn(const MNMesh& m) {
    const size_t nv = size_t(m.numv);
    if (m.v.size() != nv || m.vedg.size() != nv || m.vfac.size() != nv ||
        m.e.size() != size_t(m.nume) || m.f.size() != size_t(m.numf))
        return false;
    for (int ch = -NUM_HIDDENMAPS; ch < m.MNum(); ++ch)
        if (const MNMap* map = m.M(ch))
            if (map->v.size() != size_t(map->numv) || map->f.size() != size_t(m.numf) ||
                map->numf != m.numf)
                return false;
    return true;
}

void EditRecord::SessionFinished(MNMesh& mesh, EditJournal& journal, bool compacts,
                                 int firstDeadVert, int firstDeadEdge, int firstDeadFace) {
    RecordingScope* scope = innermost;
    while (scope && &scope->mesh != &mesh) scope = scope->outer_;
    if (!scope) return;

    auto step = std::make_unique<Step>();
    Step& s = *step;
    s.revision = journal.revision_;
    s.startNumv = journal.start_.numv;
    s.startNume = journal.start_.nume;
    s.startNumf = journal.start_.numf;
    s.numv = mesh.numv;
    s.nume = mesh.nume;
    s.numf = mesh.numf;
    s.compacts = compacts;
    s.firstDeadVert = firstDeadVert;
    s.firstDeadEdge = firstDeadEdge;
    s.firstDeadFace = firstDeadFace;
    if (compacts) {
        s.deadVerts = DeadFrom(mesh.v, firstDeadVert);
        s.deadEdges = DeadFrom(mesh.e, firstDeadEdge);
        s.deadFaces = DeadFrom(mesh.f, firstDeadFace);
    }
    for (int ch = -NUM_HIDDENMAPS; ch < int(journal.maps_.size()) - NUM_HIDDENMAPS; ++ch) {
        const EditJournal::MapStart& start = journal.maps_[size_t(ch + NUM_HIDDENMAPS)];
        if (!start.used) continue;
        const MNMap& map = *mesh.M(ch);
        Step::MapPart part;
        part.ch = ch;
        part.startNumv = start.numv;
        part.startNumf = start.numf;
        part.numv = map.numv;
        part.numf = map.numf;
        if (compacts) {
            part.dropped = UnusedMapVerts(mesh, map);
            part.droppedAt.reserve(part.dropped.size());
            for (int t : part.dropped) part.droppedAt.push_back(map.v[size_t(t)]);
            part.deadFaces.reserve(s.deadFaces.size());
        }
        s.maps.push_back(std::move(part));
    }

    // Room first, then the moves (which cannot fail): the journal is either left whole, for
    // the session's rollback, or emptied.
    EditJournal::Records& from = journal.records_;
    RoomToTakeOver(from.verts, s.saved.verts);
    RoomToTakeOver(from.edges, s.saved.edges);
    RoomToTakeOver(from.faces, s.saved.faces);
    RoomToTakeOver(from.mapFaces, s.saved.mapFaces);
    RoomToTakeOver(from.mapVerts, s.saved.mapVerts);
    std::vector<std::unique_ptr<Step>>& steps = scope->record.steps_;
    if (steps.size() == steps.capacity()) steps.reserve(2 * steps.size() + 1);
    TakeOver(from.verts, s.saved.verts);
    TakeOver(from.edges, s.saved.edges);
    TakeOver(from.faces, s.saved.faces);
    TakeOver(from.mapFaces, s.saved.mapFaces);
    TakeOver(from.mapVerts, s.saved.mapVerts);
    for (Step::MapPart& part : s.maps) TakeDeadMapFaces(mesh, s.deadFaces, part);
    steps.push_back(std::move(step));
}

// ---- undo and redo ----------------------------------------------------------------------------

void EditRecord::UndoStep(MNMesh& m, Step& s) {
    if (s.compacts) Uncompact(m, s);
    Exchange(m, s.saved);
    CutTail(m.v, size_t(s.startNumv), s.tailV);
    CutTail(m.vedg, size_t(s.startNumv), s.tailVedg);
    CutTail(m.vfac, size_t(s.startNumv), s.tailVfac);
    CutTail(m.e, size_t(s.startNume), s.tailE);
    CutTail(m.f, size_t(s.startNumf), s.tailF);
    for (Step::MapPart& part : s.maps) {
        MNMap& map = *m.M(part.ch);
        CutTail(map.v, size_t(part.startNumv), part.tailV);
        CutTail(map.f, size_t(part.startNumf), part.tailF);
        map.numv = part.startNumv;
        map.numf = part.startNumf;
    }
    m.numv = s.startNumv;
    m.nume = s.startNume;
    m.numf = s.startNumf;
    m.RestoreRevision(s.revision);
}

void EditRecord::RedoStep(MNMesh& m, Step& s) {
    AppendTail(m.v, s.tailV);
    AppendTail(m.vedg, s.tailVedg);
    AppendTail(m.vfac, s.tailVfac);
    AppendTail(m.e, s.tailE);
    AppendTail(m.f, s.tailF);
    for (Step::MapPart& part : s.maps) {
        MNMap& map = *m.M(part.ch);
        AppendTail(map.v, part.tailV);
        AppendTail(map.f, part.tailF);
        map.numv = part.numv;
        map.numf = part.numf;
    }
    Exchange(m, s.saved);
    m.numv = s.numv;
    m.nume = s.nume;
    m.numf = s.numf;
    if (!s.compacts) {
        m.BumpRevision();
        return;
    }
    // The session's own compaction, on the state it ran on.
    for (Step::MapPart& part : s.maps) TakeDeadMapFaces(m, s.deadFaces, part);
    NoRecording quiet;
    MeshEdit ed(m);
    ed.RequestCompaction();
    ed.NoteKilledVert(s.firstDeadVert);
    ed.NoteKilledEdge(s.firstDeadEdge);
    ed.NoteKilledFace(s.firstDeadFace);
    ed.Finish();
}

// Undo and redo move whole runs of elements in and out of the arrays (placeholders, tails), so
// a level can end with the count its kept selection set was made for while holding other
// elements: the kept sets are dropped and rebuilt from the flags at the next read.
void EditRecord::Undo(MNMesh& mesh) {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) UndoStep(mesh, **it);
    mesh.ForgetSelection(0);
}

void EditRecord::Redo(MNMesh& mesh) {
    for (auto& step : steps_) RedoStep(mesh, *step);
    mesh.ForgetSelection(0);
}

void EditRecord::DropSince(MNMesh& mesh, size_t count) {
    while (steps_.size() > count) {
        UndoStep(mesh, *steps_.back());
        steps_.pop_back();
    }
}

bool EditRecord::CountsMatch(const MNMesh& mesh, size_t since, const int (&before)[3]) const {
    int numv = before[0], nume = before[1], numf = before[2];
    if (steps_.size() > since) {
        const Step& last = *steps_.back();
        numv = last.numv - int(last.deadVerts.size());
        nume = last.nume - int(last.deadEdges.size());
        numf = last.numf - int(last.deadFaces.size());
    }
    return mesh.numv == numv && mesh.nume == nume && mesh.numf == numf;
}

namespace {
bool ArraysHoldCounts(const MNMesh& mesh) {
    return mesh.v.size() == size_t(mesh.numv) && mesh.e.size() == size_t(mesh.nume) &&
           mesh.f.size() == size_t(mesh.numf);
}
}  // namespace

bool EditRecord::FitsUndo(const MNMesh& mesh) const {
    const int none[3] = {mesh.numv, mesh.nume, mesh.numf};
    return ArraysHoldCounts(mesh) && CountsMatch(mesh, 0, none);
}

bool EditRecord::FitsRedo(const MNMesh& mesh) const {
    if (steps_.empty()) return true;
    const Step& first = *steps_.front();
    return ArraysHoldCounts(mesh) && mesh.numv == first.startNumv && mesh.nume == first.startNume &&
           mesh.numf == first.startNumf;
}

size_t EditRecord::Bytes() const {
    size_t bytes = sizeof(*this) + VectorBytes(steps_);
    for (const auto& step : steps_) bytes += step->Bytes();
    return bytes;
}

}  // namespace tarvex::host::poly
