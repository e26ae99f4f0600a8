// Tessellation written element by element against its definition: the elementary edits run
// one after another in one session (every edge of the chosen faces split at its middle in
// edge order, then each chosen face poked in face order), compared bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/poly/edit_record.h"
#include "host/poly/mesh_edit.h"
#include "kernel_random.h"
#include "kernel_support.h"

namespace {

using namespace tarvex::host::poly;
using kernel_test::MeshDiff;
using kernel_test::RandomEditor;

void ReferenceTessellate(MNMesh& mesh, const BitArray& faces, TessellateMode mode) {
    std::vector<int> chosen;
    faces.ForEachSet([&](int f) {
        if (FaceLive(mesh, f)) chosen.push_back(f);
    });
    if (chosen.empty()) return;
    MeshEdit ed(mesh);
    if (mode == TessellateMode::ByEdge) {
        std::vector<int> edges;
        for (int f : chosen)
            for (int e : mesh.f[size_t(f)].edg) edges.push_back(e);
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        for (int e : edges) SplitEdge(ed, e, 0.5f);
    }
    for (int f : chosen) {
        ed.Face(f).SetFlag(MN_SEL);
        PokeFace(ed, f, mode == TessellateMode::ByEdge);
    }
    ed.Finish();
}

void ExpectSameAsReference(const MNMesh& start, const BitArray& faces) {
    for (TessellateMode mode : {TessellateMode::ByEdge, TessellateMode::ByFace}) {
        SCOPED_TRACE(mode == TessellateMode::ByEdge ? "by edge" : "by face");
        MNMesh fast = start, reference = start;
        Tessellate(fast, faces, mode);
        ReferenceTessellate(reference, faces, mode);
        ASSERT_EQ(CheckMesh(fast), "");
        ASSERT_EQ(MeshDiff(fast, reference), "");
    }
}

// Random meshes after random edits (vertices where several fans meet, n-gons, seams, borders),
// random face sets, a hidden map channel on some.
TEST(KernelTessellate, GivesWhatTheElementaryEditsGive) {
    for (int seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomEditor r(seed);
        MNMesh m = r.RandomMesh();
        if (seed % 4 == 0) m.InitMap(-1);
        if (seed % 5 == 0) m.InitMap(2);
        for (int k = r.Int(0, 6); k > 0; --k) r.ApplyRandom(m);
        ExpectSameAsReference(m, r.RandomSet(m.numf, r.Fraction()));
        ExpectSameAsReference(m, BitArray(m.numf, true));
    }
}

// Large enough for the passes to run in parallel; merged faces make n-gons and open borders
// run along the grid's edge.
TEST(KernelTessellate, GivesWhatTheElementaryEditsGiveOnALargeGrid) {
    RandomEditor r(7);
    MNMesh m = fixtures::MakeGrid(90, 80);
    RemoveEdges(m, r.RandomSet(m.nume, 0.1));
    ExpectSameAsReference(m, r.RandomSet(m.numf, 0.6));
    ExpectSameAsReference(m, BitArray(m.numf, true));
}

// The parallel passes under an undo record: undo gives back the mesh before bit for bit, redo
// the tessellated one.
TEST(KernelTessellate, UndoAndRedoOnALargeGridGiveBothMeshesBack) {
    RandomEditor r(11);
    MNMesh start = fixtures::MakeGrid(90, 80);
    RemoveEdges(start, r.RandomSet(start.nume, 0.1));
    for (TessellateMode mode : {TessellateMode::ByEdge, TessellateMode::ByFace}) {
        SCOPED_TRACE(mode == TessellateMode::ByEdge ? "by edge" : "by face");
        MNMesh m = start;
        EditRecord record;
        {
            RecordingScope scope(m, record);
            Tessellate(m, r.RandomSet(m.numf, 0.7), mode);
        }
        const MNMesh done = m;
        ASSERT_FALSE(record.Empty());
        record.Undo(m);
        EXPECT_EQ(MeshDiff(m, start), "");
        record.Redo(m);
        EXPECT_EQ(MeshDiff(m, done), "");
    }
}

}  // namespace
