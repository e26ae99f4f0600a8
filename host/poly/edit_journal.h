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

// A set of 64-bit keys with open addressing: the journal asks it for every write, so it
// must cost a few instructions, and it must not cost anything proportional to the mesh.
class KeySet {
public:
    // True when the key was not there before (and is now).
    bool Insert(std::uint64_t key);
    void Clear();
    bool Empty() const { return count_ == 0; }

private:
    void Grow();
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
    std::vector<std::uint64_t> slots_;
    size_t count_ = 0;
    int shift_ = 64;
};

class EditJournal {
public:
    explicit EditJournal(MNMesh& mesh);

    // Save the original of an element about to be written. Elements appended during the
    // session, and elements saved before, cost one comparison or one set probe.
    void SaveVert(int v) {
        if (v < start_.numv && verts_.Insert(std::uint64_t(v))) SaveVertNow(v);
    }
    void SaveEdge(int e) {
        if (e < start_.nume && edges_.Insert(std::uint64_t(e))) SaveEdgeNow(e);
    }
    void SaveFace(int f) {
        if (f < start_.numf && faces_.Insert(std::uint64_t(f))) SaveFaceNow(f);
    }
    void SaveMapFace(int ch, int f);
    void SaveMapVert(int ch, int t);

    // A step of the session that saves nothing (an append, the start of the closing pass):
    // only the test hook sees it.
    static void Step();

    // Puts every saved element back, cuts off what was appended and restores the counts and
    // the geometry revision: the mesh is again exactly as it was at the start.
    void Rollback();
    // Forgets everything (the session ends with its changes kept).
    void Clear();

    // Test hook: called at every step of every session on this thread (each first save and
    // each append); a test throws from it to break an operation off at that point.
    using StepHook = void (*)();
    static void SetStepHook(StepHook hook);

private:
    struct Counts {
        int numv = 0, nume = 0, numf = 0;
        size_t v = 0, e = 0, f = 0, vedg = 0, vfac = 0;
    };
    struct MapCounts {
        int ch = 0;
        int numv = 0, numf = 0;
        size_t v = 0, f = 0;
    };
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

    void SaveVertNow(int v);
    void SaveEdgeNow(int e);
    void SaveFaceNow(int f);
    const MapCounts* StartOf(int ch) const;
    static std::uint64_t MapKey(int ch, int index) {
        return (std::uint64_t(std::uint32_t(ch + NUM_HIDDENMAPS)) << 32) | std::uint32_t(index);
    }

    MNMesh& mesh_;
    Counts start_;
    std::vector<MapCounts> maps_;
    std::uint64_t revision_;
    KeySet verts_, edges_, faces_, mapFaces_, mapVerts_;
    std::vector<VertRecord> vertRecords_;
    std::vector<EdgeRecord> edgeRecords_;
    std::vector<FaceRecord> faceRecords_;
    std::vector<MapFaceRecord> mapFaceRecords_;
    std::vector<MapVertRecord> mapVertRecords_;
};

}  // namespace tarvex::host::poly
