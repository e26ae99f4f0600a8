// TarvSimilarSelect on both paths, and against a plain reference: every selected element
// compared with every element, test by test, on random meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "random_meshes.h"
#include "selection_cases.h"

namespace seltest {
namespace {

using Cases = std::vector<SelectionCase>;
using tarvex::testing::Call;

// ---- The reference --------------------------------------------------------------------------

float Area(const MNMesh& m, int f) {
    // Relies on the unnormalized face normal being twice as long as the face's area: a unit square
    // gives length 2 and area 1.
    return Length(m.GetFaceNormal(f, false)) * 0.5f;
}
float EdgeLen(const MNMesh& m, int e) {
    return Length(m.P(m.e[size_t(e)].v2) - m.P(m.e[size_t(e)].v1));
}

// The band is relative to r, the selected element's value, and open at both ends, so the arguments
// cannot be swapped. With t = 0.01, r = 100 rejects q = 101, but r = 101 accepts q = 100 because
// its lower bound is 99.99. When r is 0 both bounds are 0 and nothing passes, not even q = 0.
bool Within(float r, float q, float t) {
    return r - r * t < q && q < r + r * t;
}

// Averages unit normals, so a large face counts no more than a small one.
Point3 VertexNormalOf(const MNMesh& m, int v) {
    Point3 sum;
    for (int f : m.vfac[size_t(v)]) sum += m.GetFaceNormal(f, true);
    return (sum / float(m.vfac[size_t(v)].size())).Normalize();  // NaN without faces
}

// A border edge has no second face (f2 is -1) and takes the normal of its only face; otherwise the
// result lies halfway between the two unit normals.
Point3 EdgeNormalOf(const MNMesh& m, int e) {
    const MNEdge& x = m.e[size_t(e)];
    if (x.f2 == -1) return m.GetFaceNormal(x.f1, true);
    return ((m.GetFaceNormal(x.f1, true) + m.GetFaceNormal(x.f2, true)) * 0.5f).Normalize();
}

float VertexLengthSum(const MNMesh& m, int v) {
    float sum = 0.0f;
    for (int e : m.vedg[size_t(v)]) sum += EdgeLen(m, e);
    return sum;
}
float VertexAreaSum(const MNMesh& m, int v) {
    float sum = 0.0f;
    for (int f : m.vfac[size_t(v)]) sum += Area(m, f);
    return sum;
}
float EdgeAreaSum(const MNMesh& m, int e) {
    const MNEdge& x = m.e[size_t(e)];
    return x.f2 != -1 ? Area(m, x.f1) + Area(m, x.f2) : Area(m, x.f1);
}
int FacesAt(const MNMesh& m, int v) {
    return m.vfac[size_t(v)].size();
}

// The corner test as written: the candidate's corners consume entries of T in face order.
bool CornersPair(const MNMesh& m, int s, int c) {
    // t holds the corner valences of the selected face s. Candidate corners that find no free
    // equal entry are ignored, so c may have more corners than s, but every entry of t must be
    // used up. For t = {2, 3, 3, 2} and candidate corners {3, 2, 2, 2, 3}, the third 2 finds
    // nothing and the result is still true; with the faces exchanged, one 2 stays unused and the
    // result is false.
    std::vector<int> t;
    for (int v : m.f[size_t(s)].vtx) t.push_back(m.Valence(v));
    std::vector<bool> used(t.size(), false);
    for (int v : m.f[size_t(c)].vtx)
        for (size_t k = 0; k < t.size(); ++k)
            if (!used[k] && t[k] == m.Valence(v)) {
                // One corner uses up one entry; without the break, a single corner of valence 3
                // would mark every 3 in t.
                used[k] = true;
                break;
            }
    return std::all_of(used.begin(), used.end(), [](bool u) { return u; });
}

// Here s is the selected element and c the candidate, an order that matters because Within and
// CornersPair are not symmetric. All switches that are on must pass, and with none on every
// candidate does. What p[k] tests depends on the level, and p[4] is read for vertices only.
bool SimilarTo(const MNMesh& m, int level, const bool p[5], int s, int c) {
    if (level == 1) {
        if (p[0] && m.Valence(c) != m.Valence(s)) return false;
        // Length sums at a vertex get half the tolerance of the other measures: a sum of 4 accepts
        // values strictly between 3.98 and 4.02.
        if (p[1] && !Within(VertexLengthSum(m, s), VertexLengthSum(m, c), 0.005f)) return false;
        if (p[2] && FacesAt(m, c) != FacesAt(m, s)) return false;
        if (p[3] && !Within(VertexAreaSum(m, s), VertexAreaSum(m, c), 0.01f)) return false;
        // The limit is a cosine, about 8.9 degrees. Negating >= instead of writing < makes a NaN
        // normal fail, so with this switch on a vertex without faces is not similar even to
        // itself.
        if (p[4] && !(VertexNormalOf(m, s) % VertexNormalOf(m, c) >= 0.988f)) return false;
        return true;
    }
    if (level == 2) {
        const MNEdge &a = m.e[size_t(s)], &b = m.e[size_t(c)];
        if (p[0] && !Within(EdgeLen(m, s), EdgeLen(m, c), 0.01f)) return false;
        if (p[1] && !Within(EdgeAreaSum(m, s), EdgeAreaSum(m, c), 0.01f)) return false;
        if (p[2]) {
            const int va1 = m.Valence(a.v1), va2 = m.Valence(a.v2), vb1 = m.Valence(b.v1),
                      vb2 = m.Valence(b.v2);
            // Valence alone does not tell border from interior: an interior vertex of valence 3
            // has three faces around it, a border vertex of valence 3 only two.
            if (FacesAt(m, b.v1) + FacesAt(m, b.v2) != FacesAt(m, a.v1) + FacesAt(m, a.v2))
                return false;
            // An edge's direction carries no meaning here, so end valences (3, 4) also match (4,
            // 3).
            if (!((vb1 == va1 && vb2 == va2) || (vb1 == va2 && vb2 == va1))) return false;
        }
        if (p[3] && !(EdgeNormalOf(m, s) % EdgeNormalOf(m, c) >= 0.988f)) return false;
        return true;
    }
    if (p[0] && m.f[size_t(c)].deg != m.f[size_t(s)].deg) return false;
    if (p[1] && !Within(Area(m, s), Area(m, c), 0.01f)) return false;
    if (p[2] && !CornersPair(m, s, c)) return false;
    // Faces must agree more closely than vertices or edges: a cosine of 0.996 is about 5.1
    // degrees.
    if (p[3] && !(m.GetFaceNormal(s, true) % m.GetFaceNormal(c, true) >= 0.996f)) return false;
    return true;
}

// Unites the matches of all selected elements, so a candidate needs to match only one of them. The
// selected elements are not added for their own sake; one that fails its own tests drops out
// unless another matches it. The result is in ascending order without duplicates, and an empty
// selection gives an empty result.
std::vector<int> ReferenceSimilar(const MNMesh& m, int level, const bool p[5],
                                  const std::vector<int>& selected) {
    std::vector<bool> in(size_t(LevelCount(m, level)), false);
    for (int s : selected)
        for (int c = 0; c < LevelCount(m, level); ++c)
            if (SimilarTo(m, level, p, s, c)) in[size_t(c)] = true;
    std::vector<int> out;
    for (size_t c = 0; c < in.size(); ++c)
        if (in[c]) out.push_back(int(c));
    return out;
}

std::vector<Value> Switches(const bool p[5]) {
    std::vector<Value> out;
    for (int k = 0; k < 5; ++k) out.push_back(Value::Integer(p[k] ? 1 : 0));
    return out;
}

// The list names switches by their numbers from 1 to 5, so {1, 3} gives 1, 0, 1, 0, 0. Any other
// number would index outside p.
std::vector<Value> Switches(std::initializer_list<int> on) {
    bool p[5] = {false, false, false, false, false};
    for (int k : on) p[k - 1] = true;
    return Switches(p);
}

// ---- Cases ----------------------------------------------------------------------------------

// A quad (face 0) and a pentagon (face 1) side by side: the pentagon has an extra corner on
// its bottom edge. Quad corner valences {2, 3, 3, 2}; pentagon {3, 2, 2, 2, 3}.
MNMesh QuadAndPentagon() {
    return MNMesh::FromPolygons(
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1.5f, 0, 0}},
        {{0, 1, 4, 3}, {1, 6, 2, 5, 4}});
}

// Three quads in a row whose bottom and top edges are 1, 1.005 and 1.02 long.
MNMesh StretchedStrip() {
    const float xs[4] = {0.0f, 1.0f, 2.005f, 3.025f};
    std::vector<Point3> verts;
    // The bottom row becomes vertices 0..3 and the top row 4..7, so each quad joins i and i + 1 to
    // i + 5 and i + 4.
    for (int row = 0; row < 2; ++row)
        for (float x : xs) verts.emplace_back(x, float(row), 0.0f);
    return MNMesh::FromPolygons(verts, {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}});
}

class SimilarSelectTest : public SelectionToolTest {};

TEST_F(SimilarSelectTest, EdgeCases) {
    const Grid g(4, 4);
    std::vector<int> interior;
    for (int j = 1; j < 4; ++j)
        for (int i = 1; i < 4; ++i) interior.push_back(g.V(i, j));
    const MNMesh strip = StretchedStrip();
    const int unit = Edge(strip, 0, 1), longer = Edge(strip, 2, 3), longerTop = Edge(strip, 6, 7);
    // The upright edges are 1 long like the reference edge, and 1.005 lies inside its band of 0.99
    // to 1.01. Only the two edges of length 1.02 fall outside.
    std::vector<int> nearUnit;
    for (int e = 0; e < strip.nume; ++e)
        if (e != longer && e != longerTop) nearUnit.push_back(e);
    const MNMesh cyl = fixtures::MakeCylinder(8, 2, true);
    // Neighbouring side faces are turned by 45 degrees, a cosine of about 0.707, so side 3 can
    // match only the face in the other band with the same direction, 3 + 8 = 11.
    const int top = 17, side = 3;  // the top cap; side face 3 of the lower band
    const Value kOk = Value::Ok();
    std::vector<int> allEdges(size_t(g.mesh.nume));
    for (int e = 0; e < g.mesh.nume; ++e) allEdges[size_t(e)] = e;
    // Only the first case gives an expected return value; for the others the runner skips that
    // comparison.
    CheckAll(
        "TarvSimilarSelect",
        Cases{
            {"vertex valence: an interior vertex selects every interior vertex",
             g.mesh,
             1,
             {{1, {g.V(2, 2)}}},
             Switches({1}),
             {1, interior},
             kOk},
            {"edge length: 0.5 % longer is similar, 2 % longer is not",
             strip,
             2,
             {{2, {unit}}},
             Switches({1}),
             {2, nearUnit}},
            {"face corners: the pentagon pairs every corner valence of the quad",
             QuadAndPentagon(),
             3,
             {{3, {0}}},
             Switches({3}),
             {3, {0, 1}}},
            {"face corners and degree: the pentagon is not similar",
             QuadAndPentagon(),
             3,
             {{3, {0}}},
             Switches({1, 3}),
             {3, {0}}},
            {"face corners: the quad cannot pair the pentagon's three valence-2 corners",
             QuadAndPentagon(),
             3,
             {{3, {1}}},
             Switches({3}),
             {3, {1}}},
            {"face normal: the top cap alone faces up",
             cyl,
             3,
             {{3, {top}}},
             Switches({4}),
             {3, {top}}},
            {"face normal: side faces facing the same way",
             cyl,
             3,
             {{3, {side}}},
             Switches({4}),
             {3, {side, side + 8}}},
            {"two selected faces unite their similar sets",
             cyl,
             3,
             {{3, {top, side}}},
             Switches({4}),
             {3, {top, side, side + 8}}},
            {"no switch on: a selection becomes the whole level",
             g.mesh,
             2,
             {{2, {0}}},
             Switches({}),
             {2, allEdges}},
            {"no switch on: an empty selection stays empty", g.mesh, 3, {}, Switches({}), {3, {}}},
            {"object level changes nothing",
             g.mesh,
             0,
             {{3, {1}}},
             Switches({1, 2, 3, 4}),
             {3, {1}}},
        });
}

// The same string as fifth switch is accepted at face level, which reads four switches, and
// refused at vertex level, which reads all five.
TEST_F(SimilarSelectTest, SwitchesTheLevelDoesNotReadAreNotConverted) {
    ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& path) {
        Prepare(*path.mesh, 3, {{3, {4}}});
        const Value junk = Value::String("not a switch");
        Call("TarvSimilarSelect", path.Args({Value::Integer(1), Value::Integer(0),
                                             Value::Integer(0), Value::Integer(0), junk}));
        // All nine faces of the grid are quads, so matching by degree selects every one, which
        // shows that the call did its work despite the string.
        EXPECT_EQ(tarvex::testing::Selected(*path.mesh, 3).size(), 9u);
        Prepare(*path.mesh, 1, {{1, {5}}});
        EXPECT_THROW(
            Call("TarvSimilarSelect", path.Args({Value::Integer(1), Value::Integer(0),
                                                 Value::Integer(0), Value::Integer(0), junk})),
            ScriptError);
        EXPECT_EQ(tarvex::testing::Selected(*path.mesh, 1), (std::vector<int>{5}))
            << "a failed call changes nothing";
    });
}

// Every combination of switches at every level, with a few selected elements (answered in
// one pass) and with many (answered through the indexes), gives the reference's result.
TEST_F(SimilarSelectTest, MatchesTheReferenceOnRandomMeshes) {
    // Comparing with the reference would prove little if most answers were just the original
    // selection, so the calls whose result grew are counted. Two seeds, two shares and 32 + 16 +
    // 16 switch combinations make 256 calls, of which more than 128 must grow.
    int calls = 0, grown = 0;
    for (unsigned seed : {1u, 2u}) {
        const MNMesh start = RandomGridMesh(9, 8, seed);
        PathCase path = SetupPath(tarvex::testing::Path::EditablePoly, start);
        MNMesh& mesh = *path.mesh;
        std::mt19937 rng(seed);
        for (int level = 1; level <= 3; ++level) {
            const int count = LevelCount(mesh, level);
            // The share is the percentage of elements picked at random.
            for (int share : {2, 40}) {
                std::vector<int> picked;
                std::uniform_int_distribution<int> roll(0, 99);
                for (int i = 0; i < count; ++i)
                    if (roll(rng) < share) picked.push_back(i);
                // Keeps at most the first three picks, so that the small share stays a few
                // elements at every level. The pick may also be empty, which both sides must
                // answer with nothing.
                if (share == 2) picked.resize(std::min<size_t>(picked.size(), 3));
                // Vertices read five switches, giving 32 combinations; edges and faces read four,
                // giving 16 with the fifth switch left off.
                const int combinations = level == 1 ? 32 : 16;
                for (int bits = 0; bits < combinations; ++bits) {
                    bool p[5];
                    // Bit k stands for switch k + 1, so bits = 5 turns on the first and third.
                    for (int k = 0; k < 5; ++k) p[k] = (bits >> k) & 1;
                    SCOPED_TRACE("seed " + std::to_string(seed) + " level " +
                                 std::to_string(level) + " switches " + std::to_string(bits) +
                                 " selected " + std::to_string(picked.size()));
                    // The mesh is shared by all runs of a seed and the previous call changed its
                    // selection, so the starting picks are set again each time.
                    Prepare(mesh, level, {{level, picked}});
                    std::vector<Value> args = Switches(p);
                    Call("TarvSimilarSelect", CallArgs(path, args));
                    // The reference works from picked, not from the mesh's selected flags, which
                    // the call has already overwritten.
                    const std::vector<int> expected = ReferenceSimilar(mesh, level, p, picked);
                    ASSERT_EQ(tarvex::testing::Selected(mesh, level), expected);
                    ++calls;
                    if (expected.size() > picked.size()) ++grown;
                }
            }
        }
    }
    // The meshes are made so that most calls find similar elements beyond the selection.
    EXPECT_GT(grown, calls / 2);
}

}  // namespace
}  // namespace seltest
