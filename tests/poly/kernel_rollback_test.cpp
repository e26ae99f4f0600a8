// Rolling an open edit back when its operation throws: a fault is injected at every step of
// many operations on random meshes, and the mesh must come back bit for bit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/poly/edit_journal.h"
#include "host/poly/mesh_edit.h"
#include "kernel_random.h"
#include "kernel_support.h"

namespace {

using namespace tarvex::host::poly;
using kernel_test::MeshDiff;
using kernel_test::RandomEditor;

struct InjectedFault {};

// Counts the steps of every session; throws at step `throwAt` (never when it is negative).
int g_steps = 0;
int g_throwAt = -1;
void CountStep() {
    if (g_steps++ == g_throwAt) throw InjectedFault{};
}

class StepHook {
  public:
    StepHook() {
        g_steps = 0;
        g_throwAt = -1;
        EditJournal::SetStepHook(&CountStep);
    }
    ~StepHook() { EditJournal::SetStepHook(nullptr); }
};

// MeshDiff, plus what it leaves out: the arrays' lengths and the geometry revision.
std::string ExactDiff(const MNMesh& a, const MNMesh& b) {
    std::string diff = MeshDiff(a, b);
    if (!diff.empty()) return diff;
    if (a.v.size() != b.v.size() || a.vedg.size() != b.vedg.size() ||
        a.vfac.size() != b.vfac.size() || a.e.size() != b.e.size() || a.f.size() != b.f.size())
        return "array lengths";
    for (int ch = -NUM_HIDDENMAPS; ch < a.MNum(); ++ch)
        if (a.M(ch) &&
            (a.M(ch)->v.size() != b.M(ch)->v.size() || a.M(ch)->f.size() != b.M(ch)->f.size()))
            return "map channel " + std::to_string(ch) + " array lengths";
    if (a.Revision() != b.Revision()) return "revision";
    return {};
}

using Operation = std::function<void(MNMesh&)>;

// One of each of the kernel's operations, with arguments drawn for mesh m.
std::vector<std::pair<std::string, Operation>> Operations(MNMesh& m, RandomEditor& r) {
    auto anyOf = [&](int n) { return n > 0 ? r.Int(0, n - 1) : 0; };
    const int e = anyOf(m.nume), f = anyOf(m.numf), v = anyOf(m.numv);
    const float t = r.Real(0.0f, 1.0f);
    const BitArray verts = r.RandomSet(m.numv, r.Fraction()),
                   edges = r.RandomSet(m.nume, r.Fraction()),
                   faces = r.RandomSet(m.numf, r.Fraction());
    const ConnectSettings settings{r.Int(1, 3), r.Int(-100, 100), r.Int(-100, 100)};
    // A triangle on a border edge, to a vertex made beforehand.
    std::vector<int> corners;
    for (int b = 0; b < m.nume && corners.empty(); ++b)
        if (m.e[size_t(b)].f2 < 0) {
            const int apex = CreateVertex(m, {r.Real(-1, 1), r.Real(-1, 1), 2.0f}, false);
            corners = {m.e[size_t(b)].v2, m.e[size_t(b)].v1, apex};
        }
    return {
        {"divide edge", [=](MNMesh& x) { DivideEdge(x, e, t, true); }},
        {"create face",
         [=](MNMesh& x) { CreateFace(x, corners.data(), int(corners.size()), true); }},
        {"connect vertices", [=](MNMesh& x) { ConnectVertices(x, verts); }},
        {"connect edges", [=](MNMesh& x) { ConnectEdges(x, edges, settings); }},
        {"remove edges", [=](MNMesh& x) { RemoveEdges(x, edges); }},
        {"remove vertices", [=](MNMesh& x) { RemoveVertices(x, verts); }},
        {"collapse edges", [=](MNMesh& x) { CollapseEdges(x, edges); }},
        {"delete faces", [=](MNMesh& x) { DeleteFaces(x, faces, true); }},
        {"delete vertices", [=](MNMesh& x) { DeleteVertices(x, verts, false); }},
        {"delete edges", [=](MNMesh& x) { DeleteEdges(x, edges, true); }},
        {"tessellate by face", [=](MNMesh& x) { Tessellate(x, faces, TessellateMode::ByFace); }},
        {"tessellate by edge", [=](MNMesh& x) { Tessellate(x, faces, TessellateMode::ByEdge); }},
        {"split face", [=](MNMesh& x) { SplitFaceAt(x, f, 0, 2); }},
        {"join faces", [=](MNMesh& x) { JoinFacesAt(x, e); }},
        {"join edges", [=](MNMesh& x) { JoinEdgesAt(x, v); }},
    };
}

// The steps to break an operation off at: all of them when few, else a spread that always
// includes the first and the last (the closing pass).
std::vector<int> FaultPoints(int steps) {
    std::vector<int> points;
    const int most = 24;
    for (int k = 0; k < steps; ++k)
        if (steps <= most || k % (steps / most + 1) == 0 || k == steps - 1) points.push_back(k);
    return points;
}

TEST(KernelRollback, AnOperationBrokenOffAtAnyStepLeavesTheMeshAsItWas) {
    StepHook hook;
    int faultsTried = 0;
    for (int seed = 1; seed <= 30; ++seed) {
        RandomEditor r(seed);
        MNMesh m = r.RandomMesh();
        if (seed % 3 == 0) m.InitMap(-1);  // a hidden channel too
        for (int k = r.Int(0, 4); k > 0; --k) r.ApplyRandom(m);
        for (auto& [name, op] : Operations(m, r)) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << name);
            MNMesh done = m;
            g_steps = 0;
            g_throwAt = -1;
            op(done);
            const int steps = g_steps;
            for (int at : FaultPoints(steps)) {
                MNMesh broken = m;
                g_steps = 0;
                g_throwAt = at;
                EXPECT_THROW(op(broken), InjectedFault) << "at step " << at << " of " << steps;
                g_throwAt = -1;
                ASSERT_EQ(ExactDiff(broken, m), "") << "at step " << at << " of " << steps;
                ++faultsTried;
            }
            // A rolled-back mesh edits as the original does.
            if (steps > 0) {
                MNMesh again = m;
                g_throwAt = 0;
                g_steps = 0;
                EXPECT_THROW(op(again), InjectedFault);
                g_throwAt = -1;
                op(again);
                ASSERT_EQ(MeshDiff(again, done), "");
            }
        }
    }
    EXPECT_GT(faultsTried, 1000);  // the meshes gave the operations real work
}

// An elementary edit called against its precondition throws, and the session rolls back
// what the operation had done before it.
TEST(KernelRollback, ABrokenPreconditionRollsTheSessionBack) {
    const MNMesh start = fixtures::MakeGrid(2, 2);
    const std::vector<std::pair<std::string, std::function<void(MeshEdit&)>>> faults = {
        {"split edge out of 0..1", [](MeshEdit& ed) { SplitEdge(ed, 0, 1.5f); }},
        {"split face at neighbours", [](MeshEdit& ed) { SplitFace(ed, 1, 0, 1); }},
        {"poke a triangle by edge", [](MeshEdit& ed) { PokeFace(ed, ed.mesh.numf - 1, true); }},
        {"kill a vertex with edges", [](MeshEdit& ed) { ed.KillVert(4); }},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        MNMesh m = start;
        auto operation = [&] {
            MeshEdit ed(m);
            SplitEdge(ed, 3, 0.25f);
            PokeFace(ed, 0, false);  // face 0 is now a triangle fan, the last face a triangle
            ed.KillFace(2);
            fault(ed);
            ed.Finish();
        };
        EXPECT_THROW(operation(), std::logic_error);
        EXPECT_EQ(ExactDiff(m, start), "");
    }
}

}  // namespace
