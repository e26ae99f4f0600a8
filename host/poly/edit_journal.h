// The journal of an open editing session: what it takes to put the mesh back as it was when
// the session opened, should the operation throw before it ends.
//
// The journal keeps the counts at the start (of the mesh and of every map channel in use)
// and the original of each element that existed then, saved the first time the session
// writes it: a vertex with its edge and face lists, an edge, a face, a map face, a map
// vertex. Elements appended during the session are not saved; rolling back cuts them off.
// So the cost is proportional to what the edit touches, never a copy of the mesh.
//
// Every write to an element that existed at the start must be preceded by its Save call
// (MeshEdit's accessors do this); a missed one is what the rollback tests look for.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/poly_mesh.h"

namespace tarvex::host::poly {

// A set of indices below a bound: the journal asks it at every write, so it must cost a few
// instructions, and never anything proportional to the mesh when the edit is small. It starts
// as an open-addressing hash table and turns into a bit map once it holds one index in 64 of
// the bound (from then on the bit map is the smaller and the faster of the two).
class IndexSet {
  public:
    void SetBound(int bound) { bound_ = bound; }
    // True when i was not there before (and is now).
    bool Insert(int i) {
        if (!bits_.empty()) {
            std::uint64_t& word = bits_[size_t(i) >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (i & 63);
            if (word & bit) return false;
            word |= bit;
            return true;
        }
        return InsertHashed(i);
    }

  private:
    bool InsertHashed(int i);
    void Grow();
    static constexpr int kEmpty = -1;
    std::vector<int> slots_;
    std::vector<std::uint64_t> bits_;
    size_t count_ = 0;
    int shift_ = 32;
    int bound_ = 0;
};

class EditRecord;

class EditJournal {
  public:
    explicit EditJournal(MNMesh& mesh);
    ~EditJournal();
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    // Save the original of an element about to be written. Elements appended during the
    // session, and elements saved before, cost one comparison or one set probe.
    void SaveVert(int v) {
        if (v < start_.numv && verts_.Insert(v)) SaveVertNow(v);
    }
    void SaveEdge(int e) {
        if (e < start_.nume && edges_.Insert(e)) SaveEdgeNow(e);
    }
    void SaveFace(int f) {
        if (f < start_.numf && faces_.Insert(f)) SaveFaceNow(f);
    }
    void SaveMapFace(int ch, int f);
    void SaveMapVert(int ch, int t);

    // A step of the session that saves nothing (an append, the start of the closing pass):
    // only the test hook sees it.
    static void Step();

    // Puts every saved element back, cuts off what was appended and restores the counts and
    // the geometry revision: the mesh is again exactly as it was at the start.
    void Rollback();
    // Test hook: called at every step of every session on this thread (each first save and
    // each append); a test throws from it to break an operation off at that point.
    using StepHook = void (*)();
    static void SetStepHook(StepHook hook);

  private:
    struct Counts {
        int numv = 0, nume = 0, numf = 0;
        size_t v = 0, e = 0, f = 0, vedg = 0, vfac = 0;
    };
    struct MapStart {
        bool used = false;
        int numv = 0, numf = 0;
        size_t v = 0, f = 0;
        IndexSet faces, verts;  // saved so far
    };

  public:
    struct VertRecord {
        int index;
        MNVert vert;
        IntList vedg, vfac;
    };
    struct EdgeRecord {
        int index;
        MNEdge edge;
    };
    struct FaceRecord {
        int index;
        MNFace face;
    };
    struct MapFaceRecord {
        int ch, index;
        MNMapFace face;
    };
    struct MapVertRecord {
        int ch, index;
        Point3 p;
    };

    // The record lists, kept per thread between sessions so that their memory is reused.
    struct Records {
        std::vector<VertRecord> verts;
        std::vector<EdgeRecord> edges;
        std::vector<FaceRecord> faces;
        std::vector<MapFaceRecord> mapFaces;
        std::vector<MapVertRecord> mapVerts;
        void Clear();
        void Swap(Records& other);
        size_t Capacity() const;
    };
    // Hands a record no longer needed (an undo step being dropped) to the thread's spare lists
    // when it is larger than them, so that the next large session writes into memory already
    // in use instead of fresh pages. Leaves `records` empty.
    static void Recycle(Records& records);

  private:
    // Takes over what a finished session saved (host/poly/edit_record.h).
    friend class EditRecord;
    void SaveVertNow(int v);
    void SaveEdgeNow(int e);
    void SaveFaceNow(int f);
    MapStart* StartOf(int ch) {
        const size_t at = size_t(ch + NUM_HIDDENMAPS);
        return at < maps_.size() && maps_[at].used ? &maps_[at] : nullptr;
    }

    MNMesh& mesh_;
    Counts start_;
    std::vector<MapStart> maps_;  // by channel + NUM_HIDDENMAPS
    std::uint64_t revision_;
    IndexSet verts_, edges_, faces_;
    Records records_;
};

}  // namespace tarvex::host::poly
