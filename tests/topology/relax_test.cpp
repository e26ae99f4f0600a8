// RelaxVertices on both paths against its step-by-step definition, with the modifier path's
// one write of the last pass and its commits, and vertices without edges.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "frame/topology_ops.h"
#include "support/host_fixture.h"
#include "topology/topology_frame.h"
#include "topology_reference.h"

namespace tarvex::testing {
namespace {

namespace ref = reference;

// The mean of N = EdgesToVertices(VertexEdges(v)), summed in ascending order of N.
Point3 ReferenceMean(const MNMesh& m, int v, const std::vector<Point3>& positions) {
    const BitArray around = EdgesToVertices(m, VertexEdges(m, v));
    Point3 sum;
    for (int u : around.SetBits()) sum += positions[size_t(u)];
    return sum * (1.0f / float(around.NumberSet()));
}

std::vector<Point3> Positions(const MNMesh& m) {
    std::vector<Point3> p;
    for (int v = 0; v < m.numv; ++v) p.push_back(m.P(v));
    return p;
}

// Editable Poly: every mean written at once.
std::vector<Point3> RelaxedInPlace(const MNMesh& m, const BitArray& verts, int passes) {
    std::vector<Point3> p = Positions(m);
    for (int k = 0; k < passes; ++k)
        for (int v : verts.SetBits()) p[size_t(v)] = ReferenceMean(m, v, p);
    return p;
}

// Modifier: a copy updated at once except in the last pass, whose means all come from the
// pass before.
std::vector<Point3> RelaxedOnCopy(const MNMesh& m, const BitArray& verts, int passes) {
    std::vector<Point3> p = Positions(m);
    for (int k = 1; k < passes; ++k)
        for (int v : verts.SetBits()) p[size_t(v)] = ReferenceMean(m, v, p);
    std::vector<Point3> last = p;
    for (int v : verts.SetBits()) last[size_t(v)] = ReferenceMean(m, v, p);
    return last;
}

// An Edit Poly modifier noting its vertex writes: the single-vertex calls, and per call of
// many vertices the vertices sent and whether undo recording was suspended.
class NotingModifier : public host::EditPolyModifier {
  public:
    void EpSetVertexPositions(const BitArray& verts, Point3 p, INode* node = nullptr) override {
        ++singleWrites;
        EditPolyModifier::EpSetVertexPositions(verts, p, node);
    }
    void EpSetEachVertexPosition(std::span<const int> verts, std::span<const Point3> points,
                                 INode* node = nullptr) override {
        sent.emplace_back(verts.begin(), verts.end());
        suspendedAtWrite.push_back(host::undo::TheUndo().Suspended());
        EditPolyModifier::EpSetEachVertexPosition(verts, points, node);
    }
    int singleWrites = 0;
    std::vector<std::vector<int>> sent;
    void EpModCommit(TimeValue t) override {
        ++commits;
        EditPolyModifier::EpModCommit(t);
    }
    std::vector<bool> suspendedAtWrite;
    int commits = 0;
};

class RelaxVerticesTest : public HostFixture {
  protected:
    TargetMesh EditablePoly(MNMesh mesh) {
        SceneNode* node = MakePolyNode(std::move(mesh));
        TargetMesh t;
        t.node = node;
        t.poly = node->BasePoly();
        t.mesh = PolyOf(node);
        return t;
    }
    TargetMesh Modifier(MNMesh mesh, NotingModifier*& noting) {
        SceneNode* node = MakePolyNode(std::move(mesh));
        auto owned = std::make_unique<NotingModifier>();
        noting = owned.get();
        TheScene().AddModifier(node, std::move(owned));
        TheScene().modPanelCurrent = noting;
        TargetMesh t;
        t.useModifier = true;
        t.mod = noting;
        t.mesh = &noting->output();
        return t;
    }
};

TEST_F(RelaxVerticesTest, BothPathsFollowTheirDefinitionBitForBit) {
    for (unsigned seed : {2u, 5u}) {
        const MNMesh m = ref::IrregularMesh(seed);
        const BitArray verts = ref::RandomSubset(m.numv, seed) - EdgesToVertices(m, BorderEdges(m));
        const std::vector<Point3> inPlace = RelaxedInPlace(m, verts, 3),
                                  onCopy = RelaxedOnCopy(m, verts, 3);
        EXPECT_NE(inPlace, onCopy)
            << "the in-place result depends on the numbering, the copy's does not";

        TargetMesh ep = EditablePoly(m);
        topology::RelaxVertices(ep, verts, 3);
        EXPECT_EQ(Positions(*ep.mesh), inPlace);

        NotingModifier* noting = nullptr;
        TargetMesh mod = Modifier(m, noting);
        Undoable("relax", [&] { topology::RelaxVertices(mod, verts, 3); });
        EXPECT_EQ(Positions(*mod.mesh), onCopy);
        EXPECT_EQ(noting->commits, 3) << "a commit after every pass";
        // The last pass goes in one recorded call of every vertex, not one call per vertex.
        EXPECT_EQ(noting->singleWrites, 0);
        ASSERT_EQ(noting->sent.size(), 1u);
        std::vector<int> ascending;
        for (int v : verts.SetBits()) ascending.push_back(v);
        EXPECT_EQ(noting->sent[0], ascending);
        EXPECT_EQ(noting->suspendedAtWrite, std::vector<bool>{false});
        EXPECT_FALSE(Hold().Suspended());
        // Undo puts back every vertex of the run.
        ASSERT_TRUE(Hold().Undo());
        EXPECT_EQ(Positions(*mod.mesh), Positions(m));
    }
}

TEST_F(RelaxVerticesTest, TwoVerticesAreOneRecordedCallToo) {
    const MNMesh m = ref::IrregularMesh(3);
    NotingModifier* noting = nullptr;
    TargetMesh mod = Modifier(m, noting);
    Undoable("relax", [&] { topology::RelaxVertices(mod, Bits(m.numv, {5, 9}), 2); });
    EXPECT_EQ(noting->sent, (std::vector<std::vector<int>>{{5, 9}}));
    EXPECT_EQ(noting->suspendedAtWrite, (std::vector<bool>{false}));
    ASSERT_TRUE(Hold().Undo());
    EXPECT_EQ(Positions(*mod.mesh), Positions(m));
}

// On large lists the passes run at once, each following the one before: the same positions
// as one pass after the other, whether passes outnumber the threads or not (a low threshold
// takes that way here, with blocks of a few vertices).
TEST_F(RelaxVerticesTest, PassesRunAtOnceFollowTheDefinitionBitForBit) {
    const size_t usual = topology::ParallelThreshold();
    std::vector<MNMesh> meshes = ref::ComparisonMeshes();
    MNMesh large = fixtures::MakeGrid(40, 30);
    for (int v = 0; v < large.numv; ++v)
        large.P(v) += Point3(float(v % 7) * 0.03f, float(v % 5) * 0.05f, float(v % 3) * 0.1f);
    meshes.push_back(std::move(large));
    for (const MNMesh& m : meshes)
        for (int passes : {2, 5, 13}) {
            const BitArray verts =
                ref::RandomSubset(m.numv, unsigned(passes)) - EdgesToVertices(m, BorderEdges(m));
            TargetMesh ep = EditablePoly(m);
            topology::ParallelThreshold() = 0;
            topology::RelaxVertices(ep, verts, passes);
            topology::ParallelThreshold() = usual;
            EXPECT_EQ(Positions(*ep.mesh), RelaxedInPlace(m, verts, passes))
                << m.numv << " vertices, " << passes << " passes";
        }
}

TEST_F(RelaxVerticesTest, AVertexWithoutEdgesStaysWhereItIs) {
    // Vertex 4 belongs to no face.
    const MNMesh m = MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}},
                                          {{0, 1, 2, 3}});
    const BitArray verts = Bits(m.numv, {0, 4});
    TargetMesh ep = EditablePoly(m);
    topology::RelaxVertices(ep, verts, 2);
    EXPECT_EQ(ep.mesh->P(4), Point3(5, 5, 5));
    EXPECT_TRUE(IsFinite(ep.mesh->P(0)));

    NotingModifier* noting = nullptr;
    TargetMesh mod = Modifier(m, noting);
    topology::RelaxVertices(mod, verts, 2);
    EXPECT_EQ(mod.mesh->P(4), Point3(5, 5, 5));
}

}  // namespace
TEST_F(RelaxVerticesTest, AMeanThatOverflowsKeepsTheVertex) {
    // A 3 x 3 grid far out along x: the sum of the centre's neighbours overflows.
    std::vector<Point3> points;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) points.push_back({3e38f, float(i), float(j)});
    const MNMesh m =
        MNMesh::FromPolygons(points, {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}});
    const BitArray centre = Bits(m.numv, {4});
    TargetMesh ep = EditablePoly(m);
    topology::RelaxVertices(ep, centre, 3);
    EXPECT_EQ(ep.mesh->P(4), m.P(4));

    NotingModifier* noting = nullptr;
    TargetMesh mod = Modifier(m, noting);
    topology::RelaxVertices(mod, centre, 3);
    EXPECT_EQ(mod.mesh->P(4), m.P(4));
}

}  // namespace tarvex::testing
