// The ray index against the plain loops it replaces: the same hit triangle and the same t,
// bit for bit, for random meshes and random rays, and the same vertex lists.
#include "platform/ray_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "platform/poly_mesh.h"
#include "platform/tab.h"
#include "platform/tri_mesh.h"
#include "support/mesh_fixtures.h"

namespace {

using Triangles = std::vector<std::array<int, 3>>;

// The reference: every triangle in order, one-sided, strict t < best from `best`, any sign
// of t, exactly as the intersect tools define it.
std::optional<RayHit> BruteNearest(const std::vector<Point3>& pos, const Triangles& tris,
                                   const Point3& O, const Point3& R, float cutoff = 1e-7f,
                                   float best = 1000000.0f) {
    bool found = false;
    RayHit hit;
    const int n = static_cast<int>(pos.size());
    for (int i = 0; i < static_cast<int>(tris.size()); ++i) {
        const auto& tri = tris[static_cast<size_t>(i)];
        // A triangle with a corner index outside pos is passed over before any position is read,
        // yet it still uses up its index i, so the reported triangle numbers match the input list.
        if (tri[0] < 0 || tri[0] >= n || tri[1] < 0 || tri[1] >= n || tri[2] < 0 || tri[2] >= n)
            continue;
        const Point3 P0 = pos[static_cast<size_t>(tri[0])];
        const Point3 P1 = pos[static_cast<size_t>(tri[1])];
        const Point3 P2 = pos[static_cast<size_t>(tri[2])];
        const Point3 e1 = P1 - P2;
        const Point3 e2 = P0 - P2;
        const Point3 p = R ^ e1;
        const float det = e2 % p;
        // det is negative for a triangle seen from behind and zero for an edge-on or zero-area
        // one, so a positive cutoff drops these cases together and keeps the division below away
        // from zero.
        if (det < cutoff) continue;
        const Point3 s = O - P2;
        // u and w are the weights of P0 and P1 still multiplied by det, so they are compared with
        // det instead of 1. With det 2, a u of 0.5 means a weight of 0.25. The division waits
        // until a hit is certain.
        const float u = s % p;
        if (u < 0.0f || u > det) continue;
        const Point3 q = s ^ e2;
        const float w = R % q;
        if (w < 0.0f || u + w > det) continue;
        const float t = (e1 % q) / det;
        // t is not tested against zero, so a triangle behind the origin at t -2 replaces one at t
        // 3. A NaN t fails the comparison, which is how corners or origins with NaN coordinates
        // end as no hit.
        if (t < best) {
            best = t;
            hit = RayHit{i, t, O + R * t};
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return hit;
}

// Collects the hits between a and b, nearest first. The direction b - a is not normalised, so t
// runs from 0 at a to 1 at b. Indices are not checked here, so the triangles must name existing
// positions.
std::vector<RayHit> BruteSegment(const std::vector<Point3>& pos, const Triangles& tris,
                                 const Point3& a, const Point3& b, float cutoff) {
    std::vector<RayHit> out;
    for (int i = 0; i < static_cast<int>(tris.size()); ++i) {
        const auto& tri = tris[static_cast<size_t>(i)];
        const auto t = OneSidedRayTriangle(a, b - a, pos[static_cast<size_t>(tri[0])],
                                           pos[static_cast<size_t>(tri[1])],
                                           pos[static_cast<size_t>(tri[2])], cutoff);
        if (t && *t >= 0.0f && *t <= 1.0f) out.push_back(RayHit{i, *t, a + (b - a) * *t});
    }
    // The hits are gathered in triangle order and the sort is stable, so hits with equal t stay in
    // ascending triangle order. An unstable sort would make the expected list ambiguous.
    std::stable_sort(out.begin(), out.end(),
                     [](const RayHit& x, const RayHit& y) { return x.t < y.t; });
    return out;
}

// Sorts the accepted vertices by distance to p and cuts the list to k. An empty accept takes each
// vertex, and vertices with a non-finite position are left out, since a NaN distance would break
// the ordering the sort relies on.
std::vector<int> BruteNearestVertices(const std::vector<Point3>& pos, const Point3& p, int k,
                                      const std::function<bool(int)>& accept) {
    std::vector<int> all;
    for (int v = 0; v < static_cast<int>(pos.size()); ++v)
        if ((!accept || accept(v)) && IsFinite(pos[static_cast<size_t>(v)])) all.push_back(v);
    // Vertices enter in index order and the sort is stable, so of two equally far vertices the
    // lower index comes first.
    std::stable_sort(all.begin(), all.end(), [&](int a, int b) {
        return (p - pos[static_cast<size_t>(a)]).Length() <
               (p - pos[static_cast<size_t>(b)]).Length();
    });
    // A negative k gives an empty list, and a k above the number of candidates leaves them all.
    if (static_cast<int>(all.size()) > k) all.resize(static_cast<size_t>(std::max(k, 0)));
    return all;
}

void ExpectSameHit(const std::optional<RayHit>& got, const std::optional<RayHit>& want) {
    // A failed ASSERT returns from this helper alone, so the caller's loop goes on to the next
    // ray. It also guards the dereferences of got below.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) return;
    EXPECT_EQ(got->triangle, want->triangle);
    // Comparing bits is stricter than comparing values: 0.0 and -0.0 are equal as floats but
    // differ here, so a change in the order of arithmetic can show up.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got->t), std::bit_cast<std::uint32_t>(want->t));
    EXPECT_EQ(got->point, want->point);
}

// A triangle list with its positions. The entries of tris are indices into pos, and triangles
// share a corner by naming the same index.
struct Soup {
    std::vector<Point3> pos;
    Triangles tris;
};

// The grid split into triangles (shared edges and vertices, many equal t), lifted a little.
Soup GridSoup(int n, float cell) {
    Soup s;
    MNMesh grid = fixtures::MakeGrid(n, n, cell);
    for (int v = 0; v < grid.numv; ++v) {
        Point3 p = grid.P(v);
        // The remainders run 0, 2, 4, 1, 3 and repeat, so heights go from 0 to one cell in quarter
        // steps. With a cell of 0.5, vertex 1 is lifted to 0.25.
        p.z = float((v * 7) % 5) * 0.25f * cell;
        s.pos.push_back(p);
    }
    for (int f = 0; f < grid.numf; ++f) {
        const MNFace& face = *grid.F(f);
        // Each quad is cut along the diagonal from corner 0 to corner 2, so face f becomes
        // triangles 2f and 2f + 1, both with the winding of the quad.
        s.tris.push_back({face.vtx[0], face.vtx[1], face.vtx[2]});
        s.tris.push_back({face.vtx[0], face.vtx[2], face.vtx[3]});
    }
    return s;
}

// Random triangles of all sizes and orientations in a cube, overlapping, with some sharing
// corners, some degenerate and some of both windings of the same corners.
Soup RandomSoup(std::mt19937& rng, int count, float size) {
    std::uniform_real_distribution<float> coord(-size, size), small(-0.1f * size, 0.1f * size);
    Soup s;
    for (int i = 0; i < count; ++i) {
        // The compiler may evaluate the three draws in any order, so the coordinates can differ
        // between builds. The tests don't mind, because the index and the loop are given the same
        // soup.
        const Point3 c(coord(rng), coord(rng), coord(rng));
        const int base = static_cast<int>(s.pos.size());
        for (int k = 0; k < 3; ++k)
            s.pos.emplace_back(c + Point3(small(rng), small(rng), small(rng)));
        s.tris.push_back({base, base + 1, base + 2});
        // The same corners in reverse order face the other way, so a one-sided ray can hit one of
        // the pair from either side.
        if (i % 7 == 0) s.tris.push_back({base + 2, base + 1, base});
        // base is 3 * i, so i = 11 gives corners 33, 31 and 29, taken from three different
        // triangles. The check on base skips i = 0, where base - 4 would be negative.
        if (i % 11 == 0 && base > 3) s.tris.push_back({base, base - 2, base - 4});
        // Two equal corners make a triangle without area; its det is zero and stays below the
        // cutoff.
        if (i % 13 == 0) s.tris.push_back({base, base, base + 1});
    }
    return s;
}

// Rays from inside, outside and behind the geometry; rays aimed exactly at corners, at
// points of edges and grazing along triangle planes; axis-parallel directions.
std::vector<std::pair<Point3, Point3>> Rays(std::mt19937& rng, const Soup& s, int count,
                                            float size) {
    std::uniform_real_distribution<float> coord(-2.0f * size, 2.0f * size), unit(-1.0f, 1.0f),
        f01(0.0f, 1.0f);
    // The soup must hold at least one triangle, because an empty one would make the upper bound
    // -1, which the distribution does not allow.
    std::uniform_int_distribution<int> pickTri(0, static_cast<int>(s.tris.size()) - 1);
    std::vector<std::pair<Point3, Point3>> rays;
    for (int i = 0; i < count; ++i) {
        const Point3 O(coord(rng), coord(rng), coord(rng));
        const auto& tri = s.tris[static_cast<size_t>(pickTri(rng))];
        const Point3 P0 = s.pos[static_cast<size_t>(tri[0])],
                     P1 = s.pos[static_cast<size_t>(tri[1])],
                     P2 = s.pos[static_cast<size_t>(tri[2])];
        Point3 target;
        switch (i % 6) {
            case 0:
                target = P0;
                break;  // a corner
            case 1:
                target = P1 + (P2 - P1) * f01(rng);
                break;  // a point of an edge
            case 2:
                target = (P0 + P1 + P2) / 3.0f;
                break;  // inside
            case 3: {   // grazing the plane
                // The ray starts three edge lengths before P0 and runs along the edge, reaching P0
                // near t = 1 and P1 near t = 4/3. The small multiples of n lift and tilt it
                // slightly off the plane, where rounding decides between hit and miss.
                const Point3 along = (P1 - P0) * 3.0f;
                const Point3 n = (P1 - P0) ^ (P2 - P0);
                rays.emplace_back(P0 - along + n * (1e-3f * unit(rng)),
                                  along + n * (1e-4f * unit(rng)));
                continue;
            }
            case 4: {  // axis-parallel
                Point3 d;
                d[i % 3] = unit(rng) < 0 ? -1.0f : 1.0f;
                rays.emplace_back(O, d);
                continue;
            }
            default:
                rays.emplace_back(O, Point3(unit(rng), unit(rng), unit(rng)));
                continue;
        }
        // Scaling the direction moves the target away from t = 1: a factor of 0.5 puts it at t =
        // 2, and one near 1.5 at about t = 2/3.
        rays.emplace_back(O, (target - O) * (0.5f + f01(rng)));
    }
    return rays;
}

class RayIndexTest : public ::testing::Test {};

TEST_F(RayIndexTest, NearestHitIsTheLoopsHitOnRandomMeshesAndRays) {
    std::mt19937 rng(5);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Round 1 gets a size of 31 and round 2 one of 4000, where floats are much coarser. Round
        // 0 ignores this value: its grid has 24 cells of 0.5, hence the 12 passed to Rays.
        const float size = round == 2 ? 4000.0f : 1.0f + float(round) * 30.0f;
        Soup s = round == 0 ? GridSoup(24, 0.5f) : RandomSoup(rng, 700, size);
        RayIndex index;
        index.Build(s.pos, s.tris);
        ASSERT_EQ(index.TriangleCount(), static_cast<int>(s.tris.size()));
        for (const auto& [O, R] : Rays(rng, s, 600, round == 0 ? 12.0f : size)) {
            ExpectSameHit(index.Nearest(O, R), BruteNearest(s.pos, s.tris, O, R));
            // The second query starts from a best of 3, so hits at t = 3 or beyond must be
            // reported as a miss, and its larger cutoff drops more nearly edge-on triangles.
            ExpectSameHit(index.Nearest(O, R, 1e-4f, 3.0f),
                          BruteNearest(s.pos, s.tris, O, R, 1e-4f, 3.0f));
        }
    }
}

TEST_F(RayIndexTest, FewTrianglesAndCrowdedCellsGiveTheLoopsHit) {
    // Leaves are cut where the curve's tree splits: tiny meshes, and many triangles piled in
    // one cell of the curve between sparse ones, give leaves of every size from one to four.
    std::mt19937 rng(9);
    // The extra triangles of RandomSoup count too: for count 1 the sparse soup has 3 triangles and
    // the pile 5, so the smallest mesh here has 8.
    for (int count = 1; count <= 9; ++count) {
        SCOPED_TRACE(count);
        Soup s = RandomSoup(rng, count, 2.0f);
        Soup pile = RandomSoup(rng, 3 * count, 0.01f);
        // The pile's corners lie within 0.011 of the origin on each axis, so after the shift they
        // crowd around one point inside the sparse soup's range.
        for (Point3& p : pile.pos) p = p + Point3(1.5f, 1.5f, 1.5f);
        for (auto tri : pile.tris) {
            // The pile's indices move up by the number of positions already in s. The positions
            // must therefore be appended after this loop, or the offset would be too large.
            for (int& v : tri) v += static_cast<int>(s.pos.size());
            s.tris.push_back(tri);
        }
        s.pos.insert(s.pos.end(), pile.pos.begin(), pile.pos.end());
        RayIndex index;
        index.Build(s.pos, s.tris);
        for (const auto& [O, R] : Rays(rng, s, 200, 2.0f))
            ExpectSameHit(index.Nearest(O, R), BruteNearest(s.pos, s.tris, O, R));
    }
}

TEST_F(RayIndexTest, StraightDownOntoSharedCornersTakesTheLowestTriangle) {
    // Every ray meets several triangles at the same t (a shared corner or edge of a flat
    // grid): the loop keeps the first of them.
    Soup s = GridSoup(6, 1.0f);
    // GridSoup lifts the vertices, so they are flattened again before Build; otherwise
    // neighbouring triangles would not meet a ray at the same t.
    for (Point3& p : s.pos) p.z = 0.0f;
    RayIndex index;
    index.Build(s.pos, s.tris);
    // Steps of 0.5 are exact in floats, so the loop reaches 6. Whole coordinates land on corners,
    // one whole and one half on an edge, and two halves on the diagonal shared by a quad's two
    // triangles.
    for (float x = 0.0f; x <= 6.0f; x += 0.5f)
        for (float y = 0.0f; y <= 6.0f; y += 0.5f) {
            const Point3 O(x, y, 5.0f), R(0.0f, 0.0f, -1.0f);
            const auto want = BruteNearest(s.pos, s.tris, O, R);
            // Without this check the comparison would also pass if both sides missed.
            ASSERT_TRUE(want.has_value());
            ExpectSameHit(index.Nearest(O, R), want);
        }
}

TEST_F(RayIndexTest, OddInputGivesTheLoopsAnswer) {
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    Soup s = GridSoup(4, 1.0f);
    s.tris.push_back({0, 1, 999});       // names no position: never hit
    s.pos[7] = Point3(inf, 0.0f, 0.0f);  // triangles of vertex 7 cannot be boxed
    s.pos[12] = Point3(nan, 1.0f, 1.0f);
    RayIndex index;
    index.Build(s.pos, s.tris);
    // The zero direction makes det zero for finite triangles, so it can't hit them. For the
    // infinite and NaN rays the expected answer is whatever the loop's comparisons yield, not a
    // rule written down here.
    const std::pair<Point3, Point3> rays[] = {
        {{1.5f, 1.5f, 5.0f}, {0.0f, 0.0f, -1.0f}},
        {{1.5f, 1.5f, -5.0f}, {0.0f, 0.0f, 1.0f}},  // behind: the one-sided test skips them
        {{1.5f, 1.5f, 5.0f}, {0.0f, 0.0f, 0.0f}},   // no direction
        {{inf, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}},
        {{nan, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}},
        {{1.5f, 1.5f, 5.0f}, {0.0f, 1e-30f, -1.0f}},
        {{1.0f, 2.0f, 5.0f}, {-inf, 0.0f, -1.0f}},
    };
    for (const auto& [O, R] : rays)
        ExpectSameHit(index.Nearest(O, R), BruteNearest(s.pos, s.tris, O, R));

    // An index that was never built and one built from empty lists must both answer without a hit.
    RayIndex empty;
    EXPECT_FALSE(empty.Nearest({0, 0, 0}, {0, 0, 1}).has_value());
    std::vector<int> near;
    empty.KNearestVertices({0, 0, 0}, 3, {}, near);
    EXPECT_TRUE(near.empty());
    empty.Build({}, {});
    EXPECT_FALSE(empty.Nearest({0, 0, 0}, {0, 0, 1}).has_value());
}

TEST_F(RayIndexTest, BatchAnswersEveryRayInItsPlaceAsTheLoopDoes) {
    // Enough rays to be spread over threads and reordered; odd origins among them sort last.
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(21);
    Soup s = RandomSoup(rng, 500, 20.0f);
    RayIndex index;
    index.Build(s.pos, s.tris);
    std::vector<Point3> origins, dirs;
    for (const auto& [O, R] : Rays(rng, s, 3000, 20.0f)) origins.push_back(O), dirs.push_back(R);
    // Origin and direction go in at the same position to keep the pairs aligned. A NaN origin in
    // the middle also shows whether answers of a reordered batch return to their own slots.
    origins.insert(origins.begin() + 7, Point3(nan, 1.0f, 1.0f));
    dirs.insert(dirs.begin() + 7, Point3(0.0f, 0.0f, -1.0f));
    origins.push_back(Point3(1.0f, inf, 1.0f));
    dirs.push_back(Point3(0.0f, 0.0f, -1.0f));
    std::vector<std::optional<RayHit>> out(5);  // replaced
    // out is reused, so the second pass begins with the hits of the first. Those at t = 3 or
    // beyond have to be overwritten, not left standing.
    for (const float best : {1000000.0f, 3.0f}) {
        index.NearestBatch(origins, dirs, out, 1e-7f, best);
        ASSERT_EQ(out.size(), origins.size());
        for (size_t i = 0; i < origins.size(); ++i)
            ExpectSameHit(out[i], BruteNearest(s.pos, s.tris, origins[i], dirs[i], 1e-7f, best));
    }
    index.NearestBatch({}, {}, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(RayIndexTest, OwnTestsSegmentsAndNearestVerticesMatchTheirLoops) {
    std::mt19937 rng(9);
    Soup s = RandomSoup(rng, 500, 10.0f);
    RayIndex index;
    index.Build(s.pos, s.tris);
    // A two-sided test with its own cut-off, through the same traversal.
    auto twoSided = [](const Point3& O, const Point3& R, const Point3& p0, const Point3& p1,
                       const Point3& p2) -> std::optional<float> {
        // Swapping p0 and p2 reverses the winding and flips the sign of det, so a triangle passes
        // the cutoff in at most one of the two orders.
        if (auto t = OneSidedRayTriangle(O, R, p0, p1, p2, 0.0001f)) return t;
        return OneSidedRayTriangle(O, R, p2, p1, p0, 0.0001f);
    };
    for (const auto& [O, R] : Rays(rng, s, 400, 10.0f)) {
        std::optional<RayHit> want;
        for (int i = 0; i < static_cast<int>(s.tris.size()); ++i) {
            const auto& tri = s.tris[static_cast<size_t>(i)];
            auto t =
                twoSided(O, R, s.pos[static_cast<size_t>(tri[0])],
                         s.pos[static_cast<size_t>(tri[1])], s.pos[static_cast<size_t>(tri[2])]);
            // The limit is the best t so far, or 1000000 before the first hit. The strict
            // comparison keeps the lower index on ties, the same rule as in BruteNearest.
            if (t && *t < (want ? want->t : 1000000.0f)) want = RayHit{i, *t, O + R * *t};
        }
        ExpectSameHit(
            index.NearestWith(O, R, 1000000.0f,
                              [&](int, const Point3& p0, const Point3& p1, const Point3& p2) {
                                  return twoSided(O, R, p0, p1, p2);
                              }),
            want);

        std::vector<RayHit> hits;
        // The segment is three times R, so its t is a third of the ray's: a corner the ray meets
        // at t = 1.5 appears here at about 0.5, and hits behind O drop out.
        index.SegmentHits(O, O + R * 3.0f, 1e-7f, hits);
        const std::vector<RayHit> wantHits = BruteSegment(s.pos, s.tris, O, O + R * 3.0f, 1e-7f);
        ASSERT_EQ(hits.size(), wantHits.size());
        for (size_t k = 0; k < hits.size(); ++k) {
            EXPECT_EQ(hits[k].triangle, wantHits[k].triangle);
            EXPECT_EQ(hits[k].t, wantHits[k].t);
        }
    }

    // Nearest vertices on a grid, where many are equally far: ties go to the lower index.
    Soup grid = GridSoup(20, 1.0f);
    for (Point3& p : grid.pos) p.z = 0.0f;
    RayIndex gridIndex;
    gridIndex.Build(grid.pos, grid.tris);
    // The filter applies before the count, so k = 4 must give four even vertices, not the even
    // ones among the nearest four.
    auto even = [](int v) { return v % 2 == 0; };
    // The points are a vertex, a cell centre, a place off the grid and a corner. At (10, 10), k =
    // 4 takes the vertex and three of its four neighbours at distance 1, so the tie rule decides.
    // 500 exceeds the 441 vertices and asks for them all.
    for (const Point3& p :
         {Point3(10, 10, 0), Point3(3.5f, 7.5f, 0), Point3(-4, 30, 2), Point3(0, 0, 0)})
        for (int k : {1, 4, 9, 500}) {
            std::vector<int> got;
            gridIndex.KNearestVertices(p, k, {}, got);
            EXPECT_EQ(got, BruteNearestVertices(grid.pos, p, k, {}));
            gridIndex.KNearestVertices(p, k, even, got);
            EXPECT_EQ(got, BruteNearestVertices(grid.pos, p, k, even));
        }
}

TEST_F(RayIndexTest, PolyMeshTrianglesFollowTheFaceFans) {
    // A quad, a pentagon and a dead face: fans from corner 0, in face order.
    MNMesh mesh = MNMesh::FromPolygons(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1.5f, 2, 0}},
        {{0, 1, 2, 3}, {1, 4, 5, 6, 2}});
    RayIndex index = RayIndex::FromPolyMesh(mesh);
    // The quad gives 2 triangles and the pentagon 3. Triangle 4 is the pentagon's last, made of
    // its first corner and its last two: 1, 6, 2.
    ASSERT_EQ(index.TriangleCount(), 5);
    EXPECT_EQ(index.Triangle(0), (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(index.Triangle(1), (std::array<int, 3>{0, 2, 3}));
    EXPECT_EQ(index.Triangle(4), (std::array<int, 3>{1, 6, 2}));
    EXPECT_EQ(index.TriangleFace(1), 0);
    EXPECT_EQ(index.TriangleFace(2), 1);
    // The point lies beyond x = 1, outside the quad, and falls in triangle 3 with corners 1, 5, 6.
    const auto hit = index.Nearest({1.6f, 1.2f, 1.0f}, {0, 0, -1});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(index.TriangleFace(hit->triangle), 1);

    mesh.KillFace(0);
    // The dead quad adds no triangles, which leaves the pentagon's three.
    EXPECT_EQ(RayIndex::FromPolyMesh(mesh).TriangleCount(), 3);

    Mesh tri;
    mesh.OutToTri(tri);
    RayIndex fromTri = RayIndex::FromMesh(tri);
    EXPECT_EQ(fromTri.TriangleCount(), tri.getNumFaces());
    // For a triangle mesh the face number is that of the mesh's own triangle, not of the polygon
    // it was cut from.
    EXPECT_EQ(fromTri.TriangleFace(2), 2);
}

}  // namespace
