// The shared steps and the per-piece choices of the topology tools against the step-by-step
// reference (tests/topology/topology_reference.h) on regular and irregular meshes and many
// seeds: the same visiting order, the same alternate edges, the same loops and rings, the
// same pieces.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/mesh_fixtures.h"
#include "topology/topology_frame.h"
#include "topology/topology_pieces.h"
#include "topology_reference.h"

namespace tarvex::topology {
namespace {

namespace ref = tarvex::testing::reference;

TEST(RandomVisit, VisitsInTheOrderOfTheErasedList) {
    for (int size : {0, 1, 2, 3, 17, 64, 65, 1000}) {
        for (std::uint64_t seed : {1u, 7u, 99u}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", seed " + std::to_string(seed));
            const BitArray set = ref::RandomSubset(size * 2, unsigned(seed + size));
            const int count = set.GetSize() - size % 5;  // members at or beyond count are left out
            std::vector<int> fast, slow;
            Random a(seed), b(seed);
            RandomVisit(a, set, count, [&](int i) { fast.push_back(i); });
            ref::RandomVisit(b, set, count, [&](int i) { slow.push_back(i); });
            EXPECT_EQ(fast, slow);
            EXPECT_EQ(a.rand(), b.rand()) << "both drew as often";
        }
    }
}

// A list long enough that its halves are split between threads, with gaps in the set.
TEST(RandomVisit, VisitsALongListInTheOrderOfTheErasedList) {
    BitArray set(80000);
    for (int i = 0; i < set.GetSize(); ++i)
        if (i % 7 != 3) set.Set(i);
    std::vector<int> fast, slow;
    Random a(11), b(11);
    RandomVisit(a, set, set.GetSize() - 5, [&](int i) { fast.push_back(i); });
    ref::RandomVisit(b, set, set.GetSize() - 5, [&](int i) { slow.push_back(i); });
    EXPECT_EQ(fast, slow);
}

TEST(EdgeComponents, AreTheLoopsAndRingsOfEveryEdge) {
    for (const MNMesh& m : ref::ComparisonMeshes()) {
        const EdgeComponents loops = LoopComponents(m), rings = RingComponents(m);
        for (int e = 0; e < m.nume; ++e) {
            const BitArray loop = ref::LoopOf(m, ref::One(m.nume, e));
            const BitArray ring = ref::RingOf(m, ref::One(m.nume, e));
            for (int f = 0; f < m.nume; ++f) {
                ASSERT_EQ(loops.Same(e, f), loop[f]) << "loop of edge " << e << ", edge " << f;
                ASSERT_EQ(rings.Same(e, f), ring[f]) << "ring of edge " << e << ", edge " << f;
            }
        }
    }
}

TEST(AlternateEdges, OnAClosedLoopOfFiveTakesTheMeetingPair) {
    // The middle ring of an open tube of five sides is a closed loop of five edges.
    const MNMesh m = fixtures::MakeCylinder(5, 2, false);
    auto ringEdge = [&](int s) {
        return m.FindEdgeFromVertToVert(fixtures::CylVert(5, 1, s), fixtures::CylVert(5, 1, s + 1));
    };
    const BitArray start = ref::One(m.nume, ringEdge(0));
    const BitArray expected = [&] {
        BitArray e(m.nume);
        for (int s : {0, 2, 3}) e.Set(ringEdge(s));
        return e;
    }();
    EXPECT_EQ(AlternateEdges(m, start, false), expected);
    EXPECT_EQ(ref::AlternateEdges(m, start, false), expected);
}

TEST(AlternateEdges, MatchesTheReferenceFromEverySeedEdge) {
    for (const MNMesh& m : ref::ComparisonMeshes())
        for (bool ring : {false, true}) {
            for (int e = 0; e < m.nume; ++e) {
                const BitArray start = ref::One(m.nume, e);
                ASSERT_EQ(AlternateEdges(m, start, ring), ref::AlternateEdges(m, start, ring))
                    << (ring ? "ring" : "loop") << " from edge " << e;
            }
            const BitArray many = ref::RandomSubset(m.nume, unsigned(m.nume));
            EXPECT_EQ(AlternateEdges(m, many, ring), ref::AlternateEdges(m, many, ring));
        }
}

// Many seeds on a large mesh are shared between threads: the same edges as one after the
// other (a low threshold takes that way here).
TEST(AlternateEdges, SharedBetweenThreadsGatherTheSame) {
    const MNMesh m = fixtures::MakeGrid(30, 20);
    const size_t usual = ParallelThreshold();
    for (bool ring : {false, true}) {
        const BitArray seeds = ref::RandomSubset(m.nume, ring ? 5u : 6u);
        const BitArray inOrder = AlternateEdges(m, seeds, ring);
        ParallelThreshold() = 0;
        const BitArray shared = AlternateEdges(m, seeds, ring);
        ParallelThreshold() = usual;
        EXPECT_EQ(shared, inOrder) << (ring ? "ring" : "loop");
    }
}

TEST(BrickChoices, MatchTheReference) {
    for (const MNMesh& m : ref::ComparisonMeshes()) {
        for (unsigned seed = 0; seed < 4; ++seed) {
            const BitArray edges = ref::RandomSubset(m.nume, seed),
                           verts = ref::RandomSubset(m.numv, seed);
            EXPECT_EQ(ChooseBrickEdges(m, edges), ref::Brick(m, edges));
            EXPECT_EQ(ChooseBrickBlockCentres(m, verts), ref::Brick2(m, verts));
            EXPECT_EQ(ChooseBrickNeighbourEdges(m, edges), ref::Brick3(m, edges));
        }
        for (int e = 0; e < m.nume; ++e) {
            const std::optional<BitArray> fast = BrickCourseEdges(m, e);
            const BitArray slow = ref::BrickCourses(m, e);
            ASSERT_EQ(fast.has_value(), slow.GetSize() > 0) << "seed edge " << e;
            if (fast) {
                ASSERT_EQ(*fast, slow) << "seed edge " << e;
            }
        }
    }
}

// No face takes part in two pieces: the faces beside the removed edges of different pieces
// never meet. Here checked on the pair choice, where each piece is one edge.
TEST(PairChoices, MergeEveryFaceOnceAndNeverABorder) {
    for (const MNMesh& m : ref::ComparisonMeshes()) {
        const BitArray inner = BitArray(m.nume, true) - BorderEdges(m);
        Random random(5);
        const BitArray chosen = ChoosePairEdges(m, inner, random);
        EXPECT_FALSE(chosen.Intersects(BorderEdges(m)));
        std::vector<int> uses(size_t(m.numf), 0);
        for (int e : chosen.SetBits())
            for (int f : {m.e[size_t(e)].f1, m.e[size_t(e)].f2}) ++uses[size_t(f)];
        for (int f = 0; f < m.numf; ++f) EXPECT_LE(uses[size_t(f)], 1) << "face " << f;
    }
}

using Chooser = std::function<BitArray(const MNMesh&, const BitArray&, Random&)>;

struct PieceCase {
    const char* name;
    int level;  // of the candidates: 2 edges, 3 faces
    Chooser fast, slow;
};

TEST(PieceChoices, MatchTheReferenceOnRandomMeshesAndSeeds) {
    const std::vector<PieceCase> cases = {
        {"cross", 3, ChooseCrossEdges, ref::Cross},
        {"star", 3, ChooseStarEdges, ref::Star},
        {"planks3", 3, ChoosePlankCrossEdges, ref::Planks3},
        {"planks1", 2, ChooseRingRunEdges, ref::Planks1},
        {"planks2", 2, ChooseLoopSegmentEdges, ref::Planks2},
        {"planks4", 2, ChooseStripEdges, ref::Planks4},
        {"pairs", 2, ChoosePairEdges, ref::Pairs},
    };
    const std::vector<MNMesh> meshes = ref::ComparisonMeshes();
    for (const PieceCase& c : cases)
        for (size_t mi = 0; mi < meshes.size(); ++mi)
            for (std::uint64_t seed = 0; seed < 3; ++seed) {
                SCOPED_TRACE(std::string(c.name) + ", mesh " + std::to_string(mi) + ", seed " +
                             std::to_string(seed));
                const MNMesh& m = meshes[mi];
                const int count = c.level == 2 ? m.nume : m.numf;
                for (const BitArray& cand :
                     {BitArray(count, true), ref::RandomSubset(count, unsigned(seed + 11))}) {
                    Random a(seed), b(seed);
                    EXPECT_EQ(c.fast(m, cand, a), c.slow(m, cand, b));
                }
            }
}

// On large meshes the pieces are made ahead in parallel batches and placed in order: the same
// choice as making each piece at its turn, on any mesh (a low threshold takes that way here).
// Each way is checked against the reference elsewhere.
TEST(PieceChoices, MadeAheadInBatchesChooseTheSame) {
    struct Case {
        const char* name;
        bool faceBased;
        Chooser choose;
    };
    const std::vector<Case> cases = {
        {"cross", true, ChooseCrossEdges},          {"star", true, ChooseStarEdges},
        {"planks3", true, ChoosePlankCrossEdges},   {"planks1", false, ChooseRingRunEdges},
        {"planks2", false, ChooseLoopSegmentEdges}, {"planks4", false, ChooseStripEdges},
    };
    std::vector<MNMesh> meshes = ref::ComparisonMeshes();
    meshes.push_back(fixtures::MakeGrid(60, 40));
    const size_t usual = ParallelThreshold();
    for (const Case& c : cases)
        for (size_t mi = 0; mi < meshes.size(); ++mi) {
            SCOPED_TRACE(std::string(c.name) + ", mesh " + std::to_string(mi));
            const MNMesh& m = meshes[mi];
            const BitArray cand(c.faceBased ? m.numf : m.nume, true);
            Random a(mi), b(mi);
            ParallelThreshold() = usual;
            const BitArray atTheirTurn = c.choose(m, cand, a);
            ParallelThreshold() = 0;
            const BitArray madeAhead = c.choose(m, cand, b);
            ParallelThreshold() = usual;
            EXPECT_EQ(madeAhead, atTheirTurn);
        }
    // Tatter's pieces also depend on their place in the order (the spread).
    for (const auto& [base, spread] : {std::pair{2, 3}, std::pair{1, 0}, std::pair{2, -1}})
        for (size_t mi = 0; mi < meshes.size(); ++mi) {
            SCOPED_TRACE("tatter " + std::to_string(base) + "/" + std::to_string(spread) +
                         ", mesh " + std::to_string(mi));
            const MNMesh& m = meshes[mi];
            const BitArray cand = ref::RandomSubset(m.numv, unsigned(mi + 3));
            Random a(mi), b(mi);
            const BitArray atTheirTurn = ChooseTatterEdges(m, cand, base, spread, a);
            ParallelThreshold() = 0;
            const BitArray madeAhead = ChooseTatterEdges(m, cand, base, spread, b);
            ParallelThreshold() = usual;
            EXPECT_EQ(madeAhead, atTheirTurn);
        }
}

// A triangle and a pentagon have as many corners as two quads: the ring pieces must still
// read each face's own edges.
TEST(PieceChoices, MatchTheReferenceWhereDegreesAddUpAsQuadsWould) {
    // A 4 x 3 grid of vertices whose first two cells are a triangle and a pentagon.
    std::vector<Point3> verts;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) verts.emplace_back(float(x), float(y), 0.0f);
    auto at = [](int x, int y) { return y * 4 + x; };
    std::vector<std::vector<int>> faces = {
        {at(0, 0), at(1, 0), at(0, 1)},
        {at(1, 0), at(2, 0), at(2, 1), at(1, 1), at(0, 1)},
    };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            if (y > 0 || x > 1)
                faces.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
    const MNMesh m = MNMesh::FromPolygons(verts, faces);
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
        Random a(seed), b(seed);
        EXPECT_EQ(ChooseStarEdges(m, BitArray(m.numf, true), a),
                  ref::Star(m, BitArray(m.numf, true), b));
        Random c(seed), d(seed);
        EXPECT_EQ(ChoosePlankCrossEdges(m, BitArray(m.numf, true), c),
                  ref::Planks3(m, BitArray(m.numf, true), d));
        Random e(seed), f(seed);
        EXPECT_EQ(ChooseRingRunEdges(m, BitArray(m.nume, true), e),
                  ref::Planks1(m, BitArray(m.nume, true), f));
    }
}

TEST(TatterChoice, MatchesTheReference) {
    struct Sizes {
        int base, spread;
    };
    const std::vector<MNMesh> meshes = ref::ComparisonMeshes();
    for (const Sizes s : {Sizes{1, 1}, Sizes{2, 3}, Sizes{3, 1}, Sizes{0, 4}, Sizes{2, 0}})
        for (size_t mi = 0; mi < meshes.size(); ++mi) {
            SCOPED_TRACE("base " + std::to_string(s.base) + ", spread " + std::to_string(s.spread) +
                         ", mesh " + std::to_string(mi));
            const MNMesh& m = meshes[mi];
            for (const BitArray& cand :
                 {BitArray(m.numv, true), ref::RandomSubset(m.numv, unsigned(mi))}) {
                Random a(mi), b(mi);
                EXPECT_EQ(ChooseTatterEdges(m, cand, s.base, s.spread, a),
                          ref::Tatter(m, cand, s.base, s.spread, b));
            }
        }
}

}  // namespace
}  // namespace tarvex::topology
