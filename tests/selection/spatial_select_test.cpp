// View-based and spatial selection on both paths: TarvPerspectiveSelect, TarvPerspectiveGrow,
// TarvDistanceSelect, TarvNormalSelect, TarvSelectHalf and TarvSymmetrySelect (also against
// a plain reference on random symmetric meshes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "frame/topology_ops.h"
#include "random_meshes.h"
#include "selection_cases.h"

namespace seltest {
namespace {

using Cases = std::vector<SelectionCase>;
using tarvex::testing::Call;
using tarvex::testing::Selected;

// The unit cube centred on the origin (the numbering of fixtures::MakeBox).
MNMesh CentredBox() {
    MNMesh box = fixtures::MakeBox();
    // Half a unit off each coordinate puts the planes x = 0, y = 0 and z = 0 through the middle of
    // the cube. The half and mirror cases below rely on this: opposite corners and faces become
    // mirror images, and the side faces have their centroids exactly on a dividing plane.
    for (int v = 0; v < box.numv; ++v) box.P(v) = box.P(v) - Point3(0.5f, 0.5f, 0.5f);
    return box;
}

std::vector<int> Range(int n) {
    std::vector<int> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[size_t(i)] = i;
    return out;
}

// The list is taken by value, so the caller's copy stays whole. std::erase drops the items equal
// to a given value and keeps the rest in order; a value that is not in the list changes nothing.
std::vector<int> Without(std::vector<int> items, std::initializer_list<int> gone) {
    for (int g : gone) std::erase(items, g);
    return items;
}

class SpatialSelectTest : public SelectionToolTest {};

TEST_F(SpatialSelectTest, PerspectiveSelect) {
    const MNMesh box = fixtures::MakeBox();
    // The flat grid has 16 faces and 25 vertices. Faces run from 0 to 3 in both directions and
    // vertices from 0 to 4, hence the different upper limits in the two loops below; they collect
    // 12 border faces and 16 border vertices.
    const Grid g(4, 4);
    std::vector<int> borderFaces, borderVerts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            if (i == 0 || j == 0 || i == 3 || j == 3) borderFaces.push_back(g.F(i, j));
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            if (i == 0 || j == 0 || i == 4 || j == 4) borderVerts.push_back(g.V(i, j));
    const std::vector<int> borderEdges = tarvex::BorderEdges(g.mesh).ToIndices();
    const Value up = P(0, 0, 1);
    // The arguments are the angle limit in degrees, the direction, the outline flag and the
    // restrict flag. The limit itself is excluded: at 90 degrees the side faces of the box,
    // exactly square to the direction, stay out and the top face 1 remains. Without restrict the
    // old selection is replaced, so a zero direction also clears the face selected beforehand.
    CheckAll("TarvPerspectiveSelect", Cases{
                                          {"faces turned up within 90 degrees",
                                           box,
                                           3,
                                           {},
                                           {F(90), up, kFalse, kFalse},
                                           {3, {1}},
                                           Value::Ok()},
                                          {"restrict keeps to the selected faces",
                                           box,
                                           3,
                                           {{3, {0, 2, 3}}},
                                           {F(90), up, kFalse, kTrue},
                                           {3, {}}},
                                          {"restrict at face level, the top selected",
                                           box,
                                           3,
                                           {{3, {1, 2}}},
                                           {F(90), up, kFalse, kTrue},
                                           {3, {1}}},
                                          {"vertex level: the vertices of those faces",
                                           box,
                                           1,
                                           {},
                                           {F(90), up, kFalse, kFalse},
                                           {1, {4, 5, 6, 7}}},
                                          {"face outline of a flat grid: its border faces",
                                           g.mesh,
                                           3,
                                           {},
                                           {F(90), up, kTrue, kFalse},
                                           {3, borderFaces}},
                                          {"edge outline of a flat grid: its border edges",
                                           g.mesh,
                                           2,
                                           {},
                                           {F(90), up, kTrue, kFalse},
                                           {2, borderEdges}},
                                          {"vertex outline of a flat grid: its border vertices",
                                           g.mesh,
                                           1,
                                           {},
                                           {F(90), up, kTrue, kFalse},
                                           {1, borderVerts}},
                                          {"a zero direction selects nothing",
                                           box,
                                           3,
                                           {{3, {1}}},
                                           {F(180), P(0, 0, 0), kFalse, kFalse},
                                           {3, {}}},
                                          {"a direction of any length is made unit",
                                           box,
                                           3,
                                           {},
                                           {F(10), P(0, 0, 7), kFalse, kFalse},
                                           {3, {1}}},
                                      });
}

// World-space face normals measured from the transformed positions themselves (turned
// outwards again where the transform mirrors, which reverses the corners' order).
std::vector<Point3> WorldNormalsFromPositions(MNMesh mesh, const Matrix3& tm) {
    // The mesh is a copy, so moving its vertices leaves the caller's mesh alone. Moving the points
    // first and measuring afterwards gives the right tilt under uneven scale: with scale (1, 3,
    // 0.5) a normal along (0, 1, 1) must turn towards (0, 1/3, 2), while sending the normal itself
    // through the matrix would give (0, 3, 0.5).
    for (int v = 0; v < mesh.numv; ++v) mesh.P(v) = mesh.P(v) * tm;
    std::vector<Point3> out;
    for (int f = 0; f < mesh.numf; ++f)
        out.push_back(mesh.GetFaceNormal(f, true) * (tm.Parity() ? -1.0f : 1.0f));
    return out;
}

// An angle halfway between two neighbouring face angles near the middle, so that rounding
// cannot move a face across it.
float AngleInAGap(std::vector<float> angles) {
    // Sorting works on a copy, so the caller's list keeps its order by face index.
    std::sort(angles.begin(), angles.end());
    // The search starts at the middle and moves to a wider gap if the middle third has one. With
    // 10, 20, 30, 40, 58, 60, 70, 80, 90 it starts at the gap from 58 to 60, finds the wider one
    // from 40 to 58 and returns 49. Staying near the middle leaves faces on both sides of the
    // limit. At least three values are needed, since the entry after the starting one is read.
    size_t best = angles.size() / 2;
    for (size_t k = angles.size() / 3; k + 1 < angles.size() * 2 / 3; ++k)
        if (angles[k + 1] - angles[k] > angles[best + 1] - angles[best]) best = k;
    return 0.5f * (angles[best] + angles[best + 1]);
}

// On scaled and rotated nodes both tools measure true world angles: a node scaled by 2
// keeps every face (the plain transform would double the normals and drop them all), and
// non-uniform scales tilt normals as the surface itself tilts.
TEST_F(SpatialSelectTest, ScaledNodesMeasureWorldNormals) {
    struct Transform {
        const char* name;
        Point3 scale;
        Quat rotation;
    };
    const Transform transforms[] = {
        {"uniform scale 2", {2, 2, 2}, Quat()},
        {"non-uniform scale", {1, 3, 0.5f}, Quat()},
        {"non-uniform scale and rotation", {0.5f, 2, 1.5f}, Quat(Point3(1, 2, 3), 0.7f)},
        {"mirroring scale", {-1, 1, 2}, Quat()},
    };
    const MNMesh start = RandomGridMesh(8, 8, 7);
    // The direction is tilted off the Z axis, and is made unit here so that its dot product with a
    // unit normal is the cosine of their angle.
    const Point3 direction = Normalize(Point3(0.3f, -0.2f, 1.0f));
    for (const Transform& t : transforms)
        ForBothPaths(start, [&](PathCase& path) {
            SCOPED_TRACE(t.name);
            // Scale and rotation must be set before the object matrix is read, because the
            // expected normals are computed from that matrix. The node is fresh for each path, so
            // no transform carries over from the previous round.
            path.node->scale = t.scale;
            path.node->rotation = t.rotation;
            const Matrix3 tm = path.node->GetObjectTM(0);
            const std::vector<Point3> world = WorldNormalsFromPositions(*path.mesh, tm);
            // Rounding can push the dot product of two unit vectors slightly past 1, where acos
            // returns NaN and would upset the sorting, hence the clamp. The factor 57.29578 turns
            // radians into degrees, the unit the tool takes.
            std::vector<float> angles;
            for (const Point3& n : world)
                angles.push_back(std::acos(std::clamp(n % direction, -1.0f, 1.0f)) * 57.29578f);
            const float maxAngle = AngleInAGap(angles);
            std::vector<int> facing;
            for (int f = 0; f < path.mesh->numf; ++f)
                if (angles[size_t(f)] < maxAngle) facing.push_back(f);
            // The limit has to split the mesh. If no face or the whole mesh were expected, a tool
            // that ignored the angle could still pass.
            ASSERT_FALSE(facing.empty());
            ASSERT_LT(facing.size(), size_t(path.mesh->numf));

            Prepare(*path.mesh, 3, {});
            Call("TarvPerspectiveSelect",
                 path.Args({F(maxAngle), Value::Point3(direction), kFalse, kFalse}));
            EXPECT_EQ(Selected(*path.mesh, 3), facing);

            std::vector<int> within90;
            for (int f = 0; f < path.mesh->numf; ++f)
                if (angles[size_t(f)] < 90.0f) within90.push_back(f);
            if (t.scale == Point3(2, 2, 2)) {
                EXPECT_EQ(within90.size(), size_t(path.mesh->numf))
                    << "every face turns towards it";
            }
            Prepare(*path.mesh, 3, {});
            // The direction is given at double length on purpose: the tool makes it unit, so the
            // result must match the angles measured with the unit direction.
            Call("TarvPerspectiveSelect",
                 path.Args({F(90), Value::Point3(direction * 2.0f), kFalse, kFalse}));
            EXPECT_EQ(Selected(*path.mesh, 3), within90);

            // The world normals' z components, and a threshold in a gap between them.
            std::vector<float> zs;
            for (const Point3& n : world) zs.push_back(n.z);
            const float threshold = AngleInAGap(zs);
            std::vector<int> steep;
            for (int f = 0; f < path.mesh->numf; ++f)
                if (zs[size_t(f)] > threshold) steep.push_back(f);
            Prepare(*path.mesh, 3, {});
            // The angle argument maps to a limit on the normal's component along the axis in a
            // straight line, not through a cosine: the limit is 1 - angle / 90. Solving for the
            // angle gives this expression, so a threshold of 0.5 is passed as 45 although a normal
            // with z = 0.5 leans 60 degrees from the axis.
            Call("TarvNormalSelect", path.Args({I(3), F((1.0f - threshold) * 90.0f), kFalse}));
            EXPECT_EQ(Selected(*path.mesh, 3), steep);
        });
}

TEST_F(SpatialSelectTest, PerspectiveGrowAndDistance) {
    const Grid g(4, 4);
    // The point (2, 2, 1) lies 1 above the centre vertex, so radius 0.5 sets the limit at 1 + 0.5
    // = 1.5. The four direct neighbours are at 1.414 and get in; the diagonal ones at 1.732 do
    // not. With radius 0 the limit equals the nearest distance, and as the comparison is strict
    // nothing is selected.
    const std::vector<int> cross{g.V(2, 2), g.V(1, 2), g.V(3, 2), g.V(2, 1), g.V(2, 3)};
    CheckAll(
        "TarvPerspectiveGrow",
        Cases{
            {"radius 0: the nearest vertex lies on the threshold",
             g.mesh,
             1,
             {{1, {0}}},
             {F(0), P(2, 2, 1)},
             {1, {}},
             Value::Ok()},
            {"radius 0.5 above a vertex: it and its four neighbours",
             g.mesh,
             1,
             {},
             {F(0.5f), P(2, 2, 1)},
             {1, cross}},
            {"faces by their centroids",
             g.mesh,
             3,
             {},
             {F(0.1f), P(1.5f, 1.5f, 0)},
             {3, {g.F(1, 1)}}},
            {"edges by their midpoints", g.mesh, 2, {}, {F(0.1f), P(0.5f, 0, 0)}, {2, {g.H(0, 0)}}},
        });
    // The two points supply only a length; distances are measured from the origin of the object.
    // For (1, 1, 1) and (1, 1, 5) the length is 4 and 50 percent gives 2, so vertices farther than
    // 2 from the origin are expected, and one at exactly 2, such as (2, 0, 0), is not.
    std::vector<int> far;
    for (int v = 0; v < g.mesh.numv; ++v)
        if (Length(g.mesh.P(v)) > 2.0f) far.push_back(v);
    // In the face case the limit is 40 percent of 10, which is 4. The centroids (3.5, 2.5) and
    // (2.5, 3.5) lie 4.30 from the origin and (3.5, 3.5) lies 4.95 away, while (3.5, 1.5) at 3.81
    // falls short.
    CheckAll("TarvDistanceSelect", Cases{
                                       {"percent 0: all but the vertex at the origin",
                                        g.mesh,
                                        1,
                                        {},
                                        {F(0), P(0, 0, 0), P(4, 0, 0)},
                                        {1, Without(Range(g.mesh.numv), {0})},
                                        Value::Ok()},
                                       {"half the distance between the points",
                                        g.mesh,
                                        1,
                                        {},
                                        {F(50), P(1, 1, 1), P(1, 1, 5)},
                                        {1, far}},
                                       {"faces by their centroids",
                                        g.mesh,
                                        3,
                                        {},
                                        {F(40), P(0, 0, 0), P(0, 10, 0)},
                                        {3, {g.F(3, 2), g.F(2, 3), g.F(3, 3)}}},
                                   });
    // The point is carried into object space: moving the node and the point together
    // changes nothing.
    ForBothPaths(g.mesh, [&](PathCase& path) {
        // The point moves by the same offset as the node: (2, 2, 1) + (10, -3, 2) = (12, -1, 3).
        path.node->pos = Point3(10, -3, 2);
        Prepare(*path.mesh, 1, {});
        Call("TarvPerspectiveGrow", path.Args({F(0.5f), P(12, -1, 3)}));
        // The cross is listed centre first, whereas the selection is read back in ascending order,
        // so it has to be sorted before comparing.
        EXPECT_EQ(Selected(*path.mesh, 1), Sorted(cross));
    });
}

TEST_F(SpatialSelectTest, NormalSelectAndHalves) {
    const MNMesh box = CentredBox();
    // The arguments are the axis counted from 1, the angle and the invert flag. Inverting is not
    // the plain complement: at angle 0 the limit is 1, and the top face, whose component is
    // exactly 1, is neither above nor below it, so it is missing from both results.
    CheckAll("TarvNormalSelect",
             Cases{
                 {"angle 0 selects no face",
                  box,
                  3,
                  {{3, {1}}},
                  {I(3), F(0), kFalse},
                  {3, {}},
                  Value::Ok()},
                 {"angle 0 inverted: all but the face aligned with the axis",
                  box,
                  3,
                  {},
                  {I(3), F(0), kTrue},
                  {3, {0, 2, 3, 4, 5}}},
                 {"axis 1 is X, at vertex level the face's vertices",
                  box,
                  1,
                  {},
                  {I(1), F(45), kFalse},
                  {1, {1, 3, 5, 7}}},
                 {"axis 2 is Y, at edge level the face's edges",
                  box,
                  2,
                  {},
                  {I(2), F(45), kFalse},
                  {2, tarvex::FacesToEdges(box, SetOf(6, {3})).ToIndices()}},
                 {"any other axis is Z", box, 3, {}, {I(7), F(45), kFalse}, {3, {1}}},
             });
    // Faces are judged by which side they lie on, with the plane itself counted in both halves.
    // For X, faces 0 to 3 are centred on the plane and appear in both results, while 5 and 4
    // appear in one each. The upper Z half holds the top and the four sides, which together touch
    // all eight corners, so the vertex case expects the whole range.
    CheckAll(
        "TarvSelectHalf",
        Cases{
            {"faces on the plane belong to the positive half",
             box,
             3,
             {},
             {I(1), kTrue, kFalse},
             {3, {0, 1, 2, 3, 5}},
             Value::Ok()},
            {"and to the negative half", box, 3, {}, {I(1), kFalse, kFalse}, {3, {0, 1, 2, 3, 4}}},
            {"restrict keeps to the selection",
             box,
             3,
             {{3, {4, 5}}},
             {I(3), kTrue, kTrue},
             {3, {4, 5}}},
            {"vertex level: the vertices of the half's faces",
             box,
             1,
             {},
             {I(3), kTrue, kFalse},
             {1, Range(8)}},
            {"edge level with restrict", box, 2, {{2, {0}}}, {I(3), kFalse, kTrue}, {2, {0}}},
            {"object level commits nothing", box, 0, {{3, {4}}}, {I(1), kTrue, kFalse}, {3, {4}}},
        });
}

// ---- TarvSymmetrySelect ---------------------------------------------------------------------

Point3 PositionOf(const MNMesh& m, int level, int i) {
    // Vertices stand for themselves, edges for their midpoint, and the remaining level, faces, for
    // the plain mean of their corners, without weighting by area.
    if (level == 1) return m.P(i);
    if (level == 2) return (m.P(m.e[size_t(i)].v1) + m.P(m.e[size_t(i)].v2)) * 0.5f;
    Point3 sum;
    for (int v : m.f[size_t(i)].vtx) sum += m.P(v);
    return sum * (1.0f / float(m.f[size_t(i)].deg));
}

// Every selected element, in ascending order with the set growing as it goes, compared
// with every unselected one.
std::vector<int> ReferenceSymmetry(const MNMesh& m, int level, int axis,
                                   const std::vector<int>& selected) {
    const int count = LevelCount(m, level);
    std::vector<bool> in(size_t(count), false);
    for (int s : selected) in[size_t(s)] = true;
    // The order of this pass is part of the result. If 5 is selected and finds 2 and 8, then 8 is
    // reached later and searches in turn, while 2 has already been passed and does not. Any faster
    // method has to keep this rule to give the same set.
    for (int s = 0; s < count; ++s) {
        if (!in[size_t(s)]) continue;
        const Point3 p = PositionOf(m, level, s);
        for (int i = 0; i < count; ++i) {
            if (in[size_t(i)]) continue;
            Point3 q = PositionOf(m, level, i);
            // Negating one coordinate mirrors the candidate in the plane through the origin. The
            // partner may miss by less than 0.001, measured as a distance over the three
            // coordinates together.
            q[axis] = -q[axis];
            if (Length(q - p) < 0.001f) in[size_t(i)] = true;
        }
    }
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        if (in[size_t(i)]) out.push_back(i);
    return out;
}

TEST_F(SpatialSelectTest, SymmetrySelect) {
    const MNMesh box = CentredBox();
    // The axis is counted from 0 here, unlike in TarvNormalSelect and TarvSelectHalf, where X is
    // 1. The top face has its centroid on the plane x = 0, so its mirror image is the face itself
    // and nothing is added.
    CheckAll(
        "TarvSymmetrySelect",
        Cases{
            {"one vertex selects its mirror vertex",
             box,
             1,
             {{1, {0}}},
             {I(0)},
             {1, {0, 1}},
             Value::Ok()},
            {"axis 2 mirrors in Z", box, 1, {{1, {6}}}, {I(2)}, {1, {2, 6}}},
            {"a face on the mirror plane finds only itself", box, 3, {{3, {1}}}, {I(0)}, {3, {1}}},
            {"a side face selects the opposite side", box, 3, {{3, {4}}}, {I(0)}, {3, {4, 5}}},
            {"edges by their midpoints",
             box,
             2,
             {{2, {Edge(box, 0, 2)}}},
             {I(0)},
             {2, {Edge(box, 0, 2), Edge(box, 1, 3)}}},
        });
    ForBothPaths(box, [&](PathCase& path) {
        Prepare(*path.mesh, 1, {{1, {0}}});
        // These are the values just outside the valid range at either end. Since a refused call
        // must leave the selection alone, one Prepare before the loop serves both rounds, and the
        // check after the try block runs whether or not an error came.
        for (int axis : {-1, 3}) {
            try {
                Call("TarvSymmetrySelect", path.Args({I(axis)}));
                ADD_FAILURE() << "axis " << axis << " was accepted";
            } catch (const ScriptError& e) {
                EXPECT_NE(e.Message().find("0 (X), 1 (Y) or 2 (Z)"), std::string::npos)
                    << e.Message();
            }
            EXPECT_EQ(Selected(*path.mesh, 1), (std::vector<int>{0}))
                << "a refused axis changes nothing";
        }
    });
}

// The spatial hash gives the plain definition's result, at every level and axis, with
// elements found during the pass acting as sources in turn.
TEST_F(SpatialSelectTest, SymmetryMatchesTheReferenceOnRandomMeshes) {
    // Two seeds, three axes and three levels make 18 calls. The count of grown selections guards
    // against an empty test: more than half the calls must have found a partner, otherwise
    // matching the reference would prove little.
    int calls = 0, grown = 0;
    for (unsigned seed : {3u, 4u})
        for (int axis = 0; axis < 3; ++axis) {
            // The mesh is symmetric in X; swapping X with the axis makes it symmetric there.
            MNMesh start = RandomSymmetricMesh(6, 7, seed);
            // For axis 0 this swaps x with itself and changes nothing. For the others it moves the
            // plane of symmetry from x = 0 to y = 0 or z = 0.
            for (int v = 0; v < start.numv; ++v) std::swap(start.P(v).x, start.P(v)[axis]);
            PathCase path = SetupPath(tarvex::testing::Path::EditablePoly, start);
            MNMesh& mesh = *path.mesh;
            std::mt19937 rng(seed + 10 * unsigned(axis));
            for (int level = 1; level <= 3; ++level) {
                std::vector<int> picked;
                std::uniform_int_distribution<int> roll(0, 9);
                // About one element in ten is picked. The generator runs on through the three
                // levels, so they draw different picks, yet a run with the same seed and axis
                // repeats them.
                for (int i = 0; i < LevelCount(mesh, level); ++i)
                    if (roll(rng) == 0) picked.push_back(i);
                SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level) +
                             " axis " + std::to_string(axis));
                Prepare(mesh, level, {{level, picked}});
                Call("TarvSymmetrySelect", CallArgs(path, {I(axis)}));
                const std::vector<int> expected = ReferenceSymmetry(mesh, level, axis, picked);
                ASSERT_EQ(Selected(mesh, level), expected);
                ++calls;
                if (expected.size() > picked.size()) ++grown;
            }
        }
    EXPECT_GT(grown, calls / 2);
}

// A strip of narrow quads across the mirror plane in X, its columns 0.0007 apart and its
// vertices numbered at random: every element lies within the tolerance of the mirror images
// of two or three others, so chains of partners run the length of the strip, and the
// numbering decides which elements of a chain the pass reaches as sources.
MNMesh MirrorChainStrip(int columns, unsigned seed) {
    // The list maps a place in the strip, row by row, to a vertex number. For 40 columns there are
    // 2 * 41 = 82 places.
    std::vector<int> order(static_cast<size_t>(2 * (columns + 1)));
    for (size_t k = 0; k < order.size(); ++k) order[k] = int(k);
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    MNMeshInput in;
    in.verts.resize(order.size());
    // The shift of 0.3 keeps columns from mirroring exactly onto each other. With 40 columns,
    // column 10 mirrors nearest to column 29 at 0.00028, then 30 at 0.00042 and 28 at 0.00098, all
    // under 0.001, while 31 at 0.00112 is out. From 28 the search leads back to 10, 11 and 12,
    // which is how a chain creeps along. The rows are 1 apart, so vertex chains stay within their
    // row.
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k <= columns; ++k)
            in.verts[size_t(order[size_t(row * (columns + 1) + k)])] = {
                (float(k) - 0.5f * float(columns) + 0.3f) * 0.0007f, float(row), 0.0f};
    // The corners go along the first row and back along the second, which keeps the quad from
    // crossing itself. For 40 columns, the first face uses places 0, 1, 42 and 41.
    for (int k = 0; k < columns; ++k) {
        const int a = order[size_t(k)], b = order[size_t(k + 1)];
        in.AddFace({a, b, order[size_t(columns + 2 + k)], order[size_t(columns + 1 + k)]});
    }
    return MNMesh::FromInput(in);
}

// Chains of many links: the partners are found batch by batch, and from the fourth batch
// on through the hash of every element.
TEST_F(SpatialSelectTest, SymmetryFollowsLongChainsOfPartners) {
    for (unsigned seed : {5u, 6u}) {
        PathCase path = SetupPath(tarvex::testing::Path::EditablePoly, MirrorChainStrip(40, seed));
        MNMesh& mesh = *path.mesh;
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level));
            // One low index and one from the middle of the numbering start the chains. With 40
            // columns the middle is 41 for vertices, 60 for edges and 20 for faces.
            const std::vector<int> picked{1, LevelCount(mesh, level) / 2};
            Prepare(mesh, level, {{level, picked}});
            Call("TarvSymmetrySelect", CallArgs(path, {I(0)}));
            const std::vector<int> expected = ReferenceSymmetry(mesh, level, 0, picked);
            // At least five elements beyond the two picked ones must be found. One source has at
            // most three partners here, so a much shorter result would mean that the chains were
            // not being followed.
            EXPECT_GT(expected.size(), picked.size() + 4);
            ASSERT_EQ(Selected(mesh, level), expected);
        }
    }
}

}  // namespace
}  // namespace seltest
