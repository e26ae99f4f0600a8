// Viewport picking against answers worked out here from the picking rules themselves: the
// host camera's projection of each world point floored to its pixel, facing as
// BackfacingFaces decides it, nearest strictly-smaller searches in index order. A rotated and
// scaled open cylinder (it has border edges and faces turned away) is seen in a perspective
// and an orthographic view, on both paths; the edge cases follow.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/topology_ops.h"
#include "support/mesh_fixtures.h"
#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

using host::view::LookAt;
using host::view::ViewType;

// The pixel a world point lands in, as the host's camera projects it.
Point2 Pixel(const Point3& world) {
    // Flooring gives whole pixel numbers kept in floats, so distances measured between two results
    // are distances between pixels, not between exact projected points.
    const auto s = host::view::Views().Active().camera().ProjectWorld(world);
    return {std::floor(s.x), std::floor(s.y)};
}

// Shared helpers for placing the cursor and choosing the active view. A projected pixel holds only
// for the view that was active when it was worked out, so tests set the view first.
class Picking : public ViewFixture {
  protected:
    // The cast drops any fraction. Cursors that are also stored in a Reference are whole numbers
    // already, so both sides measure from the same pixel.
    static void PlaceCursor(Point2 p) { host::view::SetCursorClientPos({int(p.x), int(p.y)}); }

    static void UsePerspective() {
        auto& view = host::view::Views().Active();
        view.SetType(ViewType::Perspective);
        view.SetViewTM(LookAt(Point3(120, -150, 90), Point3(0, 0, 10), Point3::ZAxis()));
    }
    static void UseFront() {
        auto& view = host::view::Views().Active();
        view.SetType(ViewType::Front);
        view.SetOrthoWidth(150.0f);
    }
};

// The picking rules, written out step by step over a mesh seen through `tm`.
struct Reference {
    // Held by reference, so the mesh must outlive this struct and later edits to its vertices show
    // up in the answers.
    const MNMesh& mesh;
    // Object to world; points are row vectors and multiply it from the left.
    Matrix3 tm;
    // One bit per face, set when the face looks away. It belongs to one view and one node
    // transform and must be rebuilt when either changes.
    BitArray back;
    // The one member a test changes between checks; the answers are worked out afresh from it on
    // each call.
    Point2 cursor;

    Point2 Screen(int v) const { return Pixel(mesh.P(v) * tm); }
    float Dist(int v) const { return Length(Screen(v) - cursor); }

    // A vertex gets in through at least one face that looks towards the viewer, so one on the
    // silhouette counts even if its other faces are turned away. Hidden vertices stay out. A
    // vertex without faces is not added here, which suits the cylinder and the grid this struct is
    // used on, as they have none.
    BitArray Visible() const {
        BitArray set(mesh.numv);
        for (int f = 0; f < mesh.numf; ++f)
            if (!back[f])
                for (int v : mesh.f[size_t(f)].vtx)
                    if (!mesh.v[size_t(v)].GetFlag(MN_HIDDEN)) set.Set(v);
        return set;
    }
    // An edge with a face on both sides is never a border edge. A border edge whose face is turned
    // away is left out, so the far rim of an open cylinder can drop out in part.
    BitArray BorderEdges() const {
        BitArray set(mesh.nume);
        for (int e = 0; e < mesh.nume; ++e) {
            const MNEdge& edge = mesh.e[size_t(e)];
            if ((edge.f1 < 0 || edge.f2 < 0) && !back[edge.f1]) set.Set(e);
        }
        return set;
    }
    // Takes both ends of each border edge in BorderEdges, so facing is already accounted for; the
    // hidden flag is not looked at here.
    BitArray BorderVerts() const {
        BitArray set(mesh.numv);
        for (int e : BorderEdges().ToIndices()) {
            set.Set(mesh.e[size_t(e)].v1);
            set.Set(mesh.e[size_t(e)].v2);
        }
        return set;
    }
    // The comparison is strict, so of two vertices at the same distance the lower index wins. The
    // result is the 1-based number and the distance in pixels: vertex 4 at 5 pixels gives (5, 5).
    // With no candidate nearer than the starting limit it is (0, 50000).
    Point2 NearestVert(const BitArray& candidates) const {
        int best = -1;
        float bestDist = 50000.0f;
        for (int v = 0; v < mesh.numv; ++v)
            if (candidates[v] && Dist(v) < bestDist) best = v, bestDist = Dist(v);
        return {float(best + 1), bestDist};
    }
    // Returns the first edge in index order that passes, not the closest one. The second value
    // tells how far along the edge the cursor is, measured from v1: 5 pixels from v1 on a 20 pixel
    // edge gives 0.25. No match gives (0, 0).
    Point2 EdgeByPosition(const BitArray& edges) const {
        for (int e = 0; e < mesh.nume; ++e) {
            if (!edges[e]) continue;
            const Point2 a = Screen(mesh.e[size_t(e)].v1), b = Screen(mesh.e[size_t(e)].v2);
            const Point2 ab = b - a, ap = cursor - a;
            const float len = Length(ab);
            // The cross product is the area of the parallelogram on ab and ap, so dividing by the
            // base length leaves the cursor's distance from the line. With ab = (10, 0) and ap =
            // (4, 1) that is 10 / 10 = 1 pixel. A zero-length edge gives 0 / 0, which fails the
            // test below.
            const float line = std::fabs(ab.x * ap.y - ab.y * ap.x) / len;
            // The line runs on past both ends, so the two length checks limit the match to the
            // edge's surroundings. They are strict: a cursor exactly on v1 is a full edge length
            // from v2 and does not match.
            if (line < 2.0f && Length(ap) < len && Length(cursor - b) < len)
                return {float(e + 1), std::clamp(Length(ap) / len, 0.02f, 0.98f)};
        }
        return {0.0f, 0.0f};
    }
    // Compares the directions from the cursor to the two ends. The cosine is -1 when the cursor
    // lies between them and near 1 when both lie the same way, so the smallest score is the edge
    // seen under the widest angle. No distance limit applies, so a far edge can win.
    Point2 EdgeByAngle(const BitArray& edges) const {
        int best = -1;
        // Above any cosine, so the first candidate is taken; it is also the score returned when
        // there is none, as (0, 100).
        float score = 100.0f;
        for (int e = 0; e < mesh.nume; ++e) {
            if (!edges[e]) continue;
            const Point2 a = Screen(mesh.e[size_t(e)].v1), b = Screen(mesh.e[size_t(e)].v2);
            const float dot = DotProd(Normalize(a - cursor), Normalize(b - cursor));
            if (dot < score) best = e, score = dot;
        }
        return {float(best + 1), score};
    }
    // The edges of the (up to) eight visible vertices nearest the cursor, by the slot rule.
    BitArray EdgesOfNearest8() const {
        // Capped by the vertex count, so a small mesh gets fewer slots. An empty mesh gets none,
        // and the loop that looks for the largest slot then never runs.
        const int k = std::min(8, mesh.numv);
        std::vector<float> dist(size_t(k), 50000.0f);
        std::vector<int> slot(size_t(k), -1);
        const BitArray visible = Visible();
        for (int v = 0; v < mesh.numv; ++v) {
            if (!visible[v]) continue;
            // Picks the first of the largest entries, so unused slots at 50000 fill in order and
            // after that the farthest kept vertex is the one to go. With two slots and distances
            // 5, 3, 4 the slots hold 5 and 3, then 4 replaces 5. An equal distance does not
            // replace, so the earlier vertex stays.
            const size_t s = size_t(std::max_element(dist.begin(), dist.end()) - dist.begin());
            if (Dist(v) < dist[s]) dist[s] = Dist(v), slot[s] = v;
        }
        BitArray edges(mesh.nume);
        // Slots still at -1 were never filled, as when fewer vertices are visible than there are
        // slots. One end among the kept vertices is enough for an edge to count; its other end may
        // be turned away.
        for (int v : slot)
            if (v >= 0)
                for (int e : mesh.vedg[size_t(v)]) edges.Set(e);
        return edges;
    }
    // Measures to the projected face centre, not to the face's outline, so a cursor inside a large
    // face can be given a smaller neighbour. The result is the 1-based face number, or 0 for none.
    int NearestFace() const {
        int best = -1;
        float bestDist = 50000.0f;
        for (int f = 0; f < mesh.numf; ++f) {
            if (back[f]) continue;
            const float d = Length(Pixel(mesh.GetFaceCenter(f) * tm) - cursor);
            if (d < bestDist) best = f, bestDist = d;
        }
        return best + 1;
    }
};

// The uneven scale, the rotation and the offset make object and world coordinates differ, so a
// pick that skipped the node transform would give other answers than Reference.
TEST_F(Picking, AgreesWithTheRulesOnARotatedScaledNodeInBothKindsOfView) {
    ForBothPaths(fixtures::MakeCylinder(8, 2, false), [&](PathCase& c) {
        c.node->scale = Point3(20, 15, 25);
        c.node->rotation = Quat(Point3(1, 1, 0).Normalize(), DegToRad(30.0f));
        c.node->pos = Point3(5, -3, 2);
        const MNMesh& mesh = *c.mesh;
        const BitArray allEdges(mesh.nume, true);
        for (bool perspective : {true, false}) {
            SCOPED_TRACE(perspective ? "perspective" : "front");
            perspective ? UsePerspective() : UseFront();
            // Built after the view is set, since facing depends on it. The facing bits come from
            // BackfacingFaces itself here; the large mesh test below works them out separately.
            Reference ref{mesh, c.node->GetObjectTM(0), BackfacingFaces(mesh, c.node), {}};
            // With no face turned away, or with all of them, the facing filter would make no
            // difference worth comparing, so both cases stop the test.
            ASSERT_TRUE(ref.back.AnyBitSet());
            ASSERT_FALSE(ref.back.SameBits(BitArray(mesh.numf, true)));
            // Cursor on a vertex, beside one, and on the middle of an edge.
            const Point2 mid = (ref.Screen(9) + ref.Screen(10)) * 0.5f;
            // The three cursors cover a distance of exactly 0, a near miss of whole pixels, and a
            // spot where position mode should find an edge.
            for (Point2 cursor : {ref.Screen(10), ref.Screen(3) + Point2(7, -4),
                                  Point2(std::floor(mid.x), std::floor(mid.y))}) {
                SCOPED_TRACE(::testing::Message() << "cursor " << cursor.x << ", " << cursor.y);
                PlaceCursor(cursor);
                ref.cursor = cursor;
                // Must be a real vertex: if both sides found nothing, the comparison would pass on
                // (0, 50000) alone.
                const Point2 nearest = ref.NearestVert(ref.Visible());
                ASSERT_GT(nearest.x, 0.0f);
                // Argument 0 offers the visible vertices, 1 those on border edges facing the
                // viewer.
                EXPECT_EQ(Call("TarvGetMouseVert", c.Args({Value::Integer(0)})).AsPoint2(),
                          nearest);
                EXPECT_EQ(Call("TarvGetMouseVert", c.Args({Value::Integer(1)})).AsPoint2(),
                          ref.NearestVert(ref.BorderVerts()));
                // This pick ignores facing, so vertices on the far side of the cylinder compete as
                // well.
                EXPECT_EQ(Call("TarvGetPSMouseVert", c.Args({Value::Undefined()})).AsPoint2(),
                          ref.NearestVert(BitArray(mesh.numv, true)));
                // Goes from vertex 9 to its faces and back to their vertices, which leaves 9
                // itself among the candidates.
                BitArray around =
                    FacesToVertices(mesh, VerticesToFaces(mesh, Bits(mesh.numv, {9})));
                EXPECT_EQ(
                    Call("TarvGetConnectVert", c.Args({BitsValue(mesh.numv, {9})})).AsPoint2(),
                    ref.NearestVert(around & ref.Visible()));
                EXPECT_EQ(Call("TarvGetMouseFace", c.Args()).AsInteger(), ref.NearestFace());
                // The first number chooses the rule, 0 for position and 1 for angle. The second
                // chooses the edges: 0 takes the set that is passed, 1 takes the edges around the
                // eight nearest visible vertices and is called with no set.
                EXPECT_EQ(Call("TarvGetMouseEdge", c.Args({Value::Integer(0), Value::Integer(0),
                                                           Value::BitArray(allEdges)}))
                              .AsPoint2(),
                          ref.EdgeByPosition(allEdges));
                // Angle mode answers with the bare edge number, so the score from the reference is
                // dropped before comparing.
                EXPECT_EQ(Call("TarvGetMouseEdge",
                               c.Args({Value::Integer(1), Value::Integer(1), Value::Undefined()}))
                              .AsInteger(),
                          int(ref.EdgeByAngle(ref.EdgesOfNearest8()).x));
                EXPECT_EQ(Call("TarvGetMouseEdge",
                               c.Args({Value::Integer(0), Value::Integer(1), Value::Undefined()}))
                              .AsPoint2(),
                          ref.EdgeByPosition(ref.EdgesOfNearest8()));
                // Both calls use the angle rule; the argument decides whether the score comes back
                // with the edge number.
                EXPECT_EQ(Call("TarvGetBorderEdge", c.Args({Value::Integer(1)})).AsPoint2(),
                          ref.EdgeByAngle(ref.BorderEdges()));
                EXPECT_EQ(Call("TarvGetBorderEdge", c.Args({Value::Integer(0)})).AsInteger(),
                          int(ref.EdgeByAngle(ref.BorderEdges()).x));
            }
            // The edge under the cursor was found (position mode is not vacuous).
            EXPECT_GT(ref.EdgeByPosition(allEdges).x, 0.0f);
        }
        // Checked after both views, so a pick that left a view outstanding on any of its calls
        // would show here.
        EXPECT_EQ(host::view::Views().outstanding, 0);
    });
}

TEST_F(Picking, LargeMeshesPickTheSameInParallel) {
    // Enough vertices and faces for the parallel passes; the grid is bent so that part of it
    // turns away from the view.
    MNMesh grid = fixtures::MakeGrid(200, 200, 1.0f, false);
    // The slope along y reaches 60 / 25 = 2.4, about 67 degrees, in both directions, so some of
    // the waves' sides turn away from the camera.
    for (int v = 0; v < grid.numv; ++v) grid.P(v).z = 60.0f * std::sin(grid.P(v).y / 25.0f);
    SceneNode* node = MakePolyNode(grid);
    node->rotation = Quat(Point3(0, 1, 1).Normalize(), DegToRad(20.0f));
    UsePerspective();
    // Replaces the camera placed by UsePerspective, whose target is close to the origin, with one
    // aimed at the middle of this much larger grid.
    host::view::Views().Active().SetViewTM(
        LookAt(Point3(100, -150, 250), Point3(100, 100, 0), Point3::ZAxis()));
    const MNMesh& mesh = *PolyOf(node);
    const Matrix3 tm = node->GetObjectTM(0);
    // Facing by the rule, face by face: the world normal against the view's direction.
    Matrix3 affine;
    host::view::Views().Active().GetAffineTM(affine);
    // Row 2 of the inverted view transform is the view's z axis in world space, which points at
    // the viewer. The one direction serves for all faces, even in perspective, so facing does not
    // depend on where a face lies.
    const Point3 towardsViewer = Inverse(affine).GetRow(2);
    BitArray back(mesh.numf);
    // A face seen exactly edge-on has a product of 0 and still counts as facing the viewer.
    for (int f = 0; f < mesh.numf; ++f)
        if (DotProd(VectorTransform(mesh.GetFaceNormal(f, true), tm), towardsViewer) < 0.0f)
            back.Set(f);
    ASSERT_TRUE(back.AnyBitSet());
    // Ties the bits worked out here to the function that the cylinder test takes its facing from.
    EXPECT_EQ(BackfacingFaces(mesh, node), back);
    Reference ref{mesh, tm, back, Point2(320, 240)};
    PlaceCursor(ref.cursor);
    // Node, one argument of the pick's own, then no modifier. The same list serves both vertex
    // picks below.
    std::vector<Value> args{NodeArg(node), Value::Integer(0), Value::Integer(0),
                            Value::Undefined()};
    EXPECT_EQ(Call("TarvGetMouseVert", args).AsPoint2(), ref.NearestVert(ref.Visible()));
    EXPECT_EQ(Call("TarvGetPSMouseVert", args).AsPoint2(),
              ref.NearestVert(BitArray(mesh.numv, true)));
    EXPECT_EQ(Call("TarvGetMouseFace", {NodeArg(node), Value::Integer(0), Value::Undefined()})
                  .AsInteger(),
              ref.NearestFace());
    EXPECT_EQ(Call("TarvGetMouseEdge", {NodeArg(node), Value::Integer(1), Value::Integer(1),
                                        Value::Undefined(), Value::Integer(0), Value::Undefined()})
                  .AsInteger(),
              int(ref.EdgeByAngle(ref.EdgesOfNearest8()).x));
}

// A grid in the z = 0 plane, 10 units a cell, seen from straight above.
class FlatPicking : public Picking {
  protected:
    // Sets the view as well as making the node, so call it before PixelOf. The view is 100 units
    // wide, which leaves room around the small grids used here.
    SceneNode* TopNode(MNMesh mesh) {
        SceneNode* node = MakePolyNode(std::move(mesh));
        auto& view = host::view::Views().Active();
        view.SetType(ViewType::Top);
        view.SetOrthoWidth(100.0f);
        return node;
    }
    SceneNode* TopGrid(int n) { return TopNode(fixtures::MakeGrid(n, n, 10.0f)); }
    // Reads the vertex and the node transform at the time of the call; after turning the node or
    // adding a vertex the pixel has to be asked for again.
    Point2 PixelOf(SceneNode* node, int v) {
        return Pixel(PolyOf(node)->P(v) * node->GetObjectTM(0));
    }
    // Puts the pick's own arguments between the node and the closing pair that says no modifier is
    // used, so these edge cases run on the node's own mesh.
    Value Pick(const char* name, SceneNode* node, std::initializer_list<Value> own = {}) {
        std::vector<Value> args{NodeArg(node)};
        args.insert(args.end(), own.begin(), own.end());
        args.push_back(Value::Integer(0));
        args.push_back(Value::Undefined());
        return Call(name, args);
    }
};

TEST_F(FlatPicking, AnEmptyMeshOffersNothing) {
    SceneNode* node = TopNode(MNMesh());
    ASSERT_EQ(PolyOf(node)->numv, 0);
    // The answer of a vertex search that never found a candidate: number 0 and the starting
    // distance.
    const Point2 none(0, 50000);
    EXPECT_EQ(Pick("TarvGetMouseVert", node, {Value::Integer(0)}).AsPoint2(), none);
    EXPECT_EQ(Pick("TarvGetPSMouseVert", node, {Value::Undefined()}).AsPoint2(), none);
    // The set names vertex 2 of 4 while the mesh has none, so a set larger than the mesh must be
    // harmless here.
    EXPECT_EQ(Pick("TarvGetConnectVert", node, {BitsValue(4, {2})}).AsPoint2(), none);
    EXPECT_EQ(
        Pick("TarvGetMouseEdge", node, {Value::Integer(0), Value::Integer(1), Value::Undefined()})
            .AsPoint2(),
        Point2(0, 0));
    EXPECT_EQ(
        Pick("TarvGetMouseEdge", node, {Value::Integer(1), Value::Integer(1), Value::Undefined()})
            .AsInteger(),
        0);
    // 100 is the starting score of the angle rule, left unchanged as there are no border edges.
    EXPECT_EQ(Pick("TarvGetBorderEdge", node, {Value::Integer(1)}).AsPoint2(), Point2(0, 100));
    EXPECT_EQ(Pick("TarvGetMouseFace", node).AsInteger(), 0);
    EXPECT_TRUE(Pick("TarvGetDrawVerts", node).IsUndefined());
}

TEST_F(FlatPicking, AMeshSeenFromBehindOffersOnlyItsFacelessVertices) {
    SceneNode* node = TopGrid(2);
    node->rotation = Quat(Point3::XAxis(), PI);  // the grid now faces away from the top view
    // Placed after the turn, so the cursor sits exactly on vertex 4 where it is now seen, and a
    // distance of 0 still does not make it a candidate.
    PlaceCursor(PixelOf(node, 4));
    EXPECT_EQ(Pick("TarvGetMouseVert", node, {Value::Integer(0)}).AsPoint2(), Point2(0, 50000));
    EXPECT_EQ(Pick("TarvGetMouseVert", node, {Value::Integer(1)}).AsPoint2(), Point2(0, 50000));
    EXPECT_EQ(Pick("TarvGetMouseFace", node).AsInteger(), 0);
    // The far side is still there for the pick that ignores facing.
    EXPECT_EQ(Pick("TarvGetPSMouseVert", node, {Value::Undefined()}).AsPoint2(), Point2(5, 0));
    // A vertex without faces is always a candidate.
    const int lone = PolyOf(node)->NewVert(Point3(15, -5, 0));
    // Brings the mesh's connection data up to date with the new vertex before anything picks from
    // it.
    PolyOf(node)->FillInMesh();
    // An offset of 3 and 4 pixels makes the expected distance exactly 5. The pick is in border
    // mode, so the lone vertex is offered there although it is on no edge.
    PlaceCursor(PixelOf(node, lone) + Point2(3, 4));
    EXPECT_EQ(Pick("TarvGetMouseVert", node, {Value::Integer(1)}).AsPoint2(),
              Point2(float(lone + 1), 5));
}

TEST_F(FlatPicking, HiddenVerticesAndFacesAreNotPicked) {
    SceneNode* node = TopGrid(2);
    MNMesh& mesh = *PolyOf(node);
    mesh.v[4].SetFlag(MN_HIDDEN);
    mesh.f[0].SetFlag(MN_HIDDEN);
    // One pixel from the hidden vertex, which would win if it were a candidate; the other grid
    // vertices are much farther away.
    PlaceCursor(PixelOf(node, 4) + Point2(1, 0));
    const Point2 got = Pick("TarvGetMouseVert", node, {Value::Integer(0)}).AsPoint2();
    EXPECT_NE(got.x, 5.0f);
    // Ignoring facing does not mean ignoring the hidden flag.
    EXPECT_NE(Pick("TarvGetPSMouseVert", node, {Value::Undefined()}).AsPoint2().x, 5.0f);
    // The middle of the diagonal from 0 to 4 is the centre of the first quad, so face number 1
    // would be the nearest if it were not hidden.
    PlaceCursor((PixelOf(node, 0) + PixelOf(node, 4)) * 0.5f);
    EXPECT_NE(Pick("TarvGetMouseFace", node).AsInteger(), 1);
}

TEST_F(FlatPicking, PositionModeTakesTheFirstEdgeInIndexOrderAndClampsTheFraction) {
    // Two collinear edges overlapping on screen: 0-1 long, 2-3 short and nearer in index
    // terms later; the cursor lies on both.
    MNMesh mesh;
    for (Point3 p : {Point3(-40, 0, 0), Point3(40, 0, 0), Point3(-10, 0, 0), Point3(10, 0, 0),
                     Point3(0, 20, 0), Point3(0, -20, 0)})
        mesh.NewVert(p);
    mesh.NewFace({0, 1, 4});
    mesh.NewFace({3, 2, 5});
    mesh.FillInMesh();
    SceneNode* node = TopNode(mesh);
    const MNMesh& m = *PolyOf(node);
    const int longEdge = m.FindEdgeFromVertToVert(0, 1), shortEdge = m.FindEdgeFromVertToVert(2, 3);
    // The test shows something only if the long edge comes first, because both edges pass at this
    // cursor.
    ASSERT_LT(longEdge, shortEdge);
    const Value both = BitsValue(m.nume, {longEdge, shortEdge});
    PlaceCursor(PixelOf(node, 2) + Point2(2, 0));
    const Point2 got =
        Pick("TarvGetMouseEdge", node, {Value::Integer(0), Value::Integer(0), both}).AsPoint2();
    EXPECT_EQ(got.x, float(longEdge + 1));
    // Just beside an end the fraction is raised to 0.02; just before the other, lowered to 0.98.
    const Value shortOnly = BitsValue(m.nume, {shortEdge});
    // Which end is v1 depends on how the mesh built the edge, so the steps below find the inward
    // direction from the pixels instead of assuming it.
    const MNEdge& e = m.e[size_t(shortEdge)];
    // One pixel in from v1 is a fraction below 0.02 on any edge longer than 50 pixels, so the
    // result is the clamp and not the measured value.
    PlaceCursor(PixelOf(node, e.v1) +
                (PixelOf(node, e.v2).x > PixelOf(node, e.v1).x ? Point2(1, 0) : Point2(-1, 0)));
    EXPECT_EQ(Pick("TarvGetMouseEdge", node, {Value::Integer(0), Value::Integer(0), shortOnly})
                  .AsPoint2(),
              Point2(float(shortEdge + 1), 0.02f));
    PlaceCursor(PixelOf(node, e.v2) +
                (PixelOf(node, e.v2).x > PixelOf(node, e.v1).x ? Point2(-1, 0) : Point2(1, 0)));
    EXPECT_EQ(Pick("TarvGetMouseEdge", node, {Value::Integer(0), Value::Integer(0), shortOnly})
                  .AsPoint2(),
              Point2(float(shortEdge + 1), 0.98f));
    // Off the line: nothing.
    PlaceCursor(PixelOf(node, 2) + Point2(2, 5));
    // Five pixels off the line is beyond the limit of 2, though the cursor is still between the
    // ends of both edges.
    EXPECT_EQ(
        Pick("TarvGetMouseEdge", node, {Value::Integer(0), Value::Integer(0), both}).AsPoint2(),
        Point2(0, 0));
    // Angle mode with no candidate edges.
    EXPECT_EQ(Pick("TarvGetMouseEdge", node,
                   {Value::Integer(1), Value::Integer(0), BitsValue(m.nume, {})})
                  .AsInteger(),
              0);
}

TEST_F(FlatPicking, AnEdgeSeenEndOnNeverQualifies) {
    // A vertical edge seen from above: both ends on one pixel.
    MNMesh mesh = MNMesh::FromPolygons({{0, 0, 0}, {0, 0, 10}, {20, 0, 0}}, {{0, 2, 1}});
    SceneNode* node = TopNode(mesh);
    const int upright = PolyOf(node)->FindEdgeFromVertToVert(0, 1);
    // The best possible cursor for this edge, directly on both ends. With a length of 0 no
    // distance can be smaller than the length, so it still does not match.
    PlaceCursor(PixelOf(node, 0));
    EXPECT_EQ(Pick("TarvGetMouseEdge", node,
                   {Value::Integer(0), Value::Integer(0), BitsValue(PolyOf(node)->nume, {upright})})
                  .AsPoint2(),
              Point2(0, 0));
}

TEST_F(FlatPicking, DrawVertsFindsFourCornersOnTheBorderOrNone) {
    // A closed box has no border and no loose vertices.
    SceneNode* box = TopNode(fixtures::MakeBox());
    box->scale = Point3(20, 20, 20);
    PlaceCursor(PixelOf(box, 7));
    EXPECT_TRUE(Pick("TarvGetDrawVerts", box).IsUndefined());

    // Beside the end of a strip of quads: the end quad's four corners all lie on the border.
    TheScene().Reset();
    SceneNode* strip = TopNode(fixtures::MakeGrid(3, 1, 10.0f));
    // Nearest the strip's left end, so its four closest vertices are 0 and 1 of the lower row and
    // 4 and 5 of the upper one.
    PlaceCursor(PixelOf(strip, 0) + Point2(-3, 2));
    const Value got = Pick("TarvGetDrawVerts", strip);
    ASSERT_TRUE(got.IsBitArray());
    EXPECT_EQ(got.AsBitArray().ToIndices(), (std::vector<int>{0, 1, 4, 5}));
    // The set is sized to the mesh, not to the highest vertex found.
    EXPECT_EQ(got.AsBitArray().GetSize(), PolyOf(strip)->numv);

    // In the middle of a grid the nearest four are inner vertices, on no border edge.
    TheScene().Reset();
    SceneNode* grid = TopGrid(3);
    // With four vertices to a row, 5 and 10 are opposite corners of the middle cell, so the cursor
    // is equally near 5, 6, 9 and 10.
    PlaceCursor((PixelOf(grid, 5) + PixelOf(grid, 10)) * 0.5f);
    EXPECT_TRUE(Pick("TarvGetDrawVerts", grid).IsUndefined());
}

TEST_F(FlatPicking, FourLooseVerticesMakeADrawableQuad) {
    MNMesh mesh;
    for (Point3 p : {Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 10, 0), Point3(0, 10, 0)})
        mesh.NewVert(p);
    mesh.FillInMesh();
    SceneNode* node = TopNode(mesh);
    // Directly on one of them; with four vertices in all, the nearest four are the whole mesh
    // wherever the cursor is.
    PlaceCursor(PixelOf(node, 2));
    EXPECT_EQ(Pick("TarvGetDrawVerts", node).AsBitArray().ToIndices(),
              (std::vector<int>{0, 1, 2, 3}));
    // Three are not enough.
    PolyOf(node)->v[3].SetFlag(MN_DEAD);
    // Removes the vertex flagged dead, so the pick sees a mesh of three vertices and not four with
    // one marked.
    PolyOf(node)->CollapseDeadStructs();
    EXPECT_TRUE(Pick("TarvGetDrawVerts", node).IsUndefined());
}

TEST_F(FlatPicking, PostedMouseInputReachesPickingThroughTheTrackingCallback) {
    SceneNode* node = TopGrid(2);
    // Opposite corners of the grid, so the two picks must name different vertices and a cursor
    // that failed to follow the second event would be noticed.
    const Point2 a = PixelOf(node, 0), b = PixelOf(node, 8);
    // The list is global so that the test can read it after tracking has ended. Returning
    // #continue keeps tracking alive for the next event.
    Run(R"(
        global picks = #()
        fn pickUnderMouse ev s c a = (
            append picks (TarvGetMouseVert $ 0 0 undefined)
            #continue
        )
    )");
    // The input is queued before tracking starts and is handled inside KxStartTrack. The offset of
    // 2 and 1 pixels gives the distance of sqrt(5) expected below.
    host::view::PostMouse(host::view::MouseAction::Move, {int(a.x) + 2, int(a.y) - 1}, {});
    host::view::PostMouse(host::view::MouseAction::Down, {int(b.x), int(b.y)}, {});
    host::view::PostKey(true, 0x1B);
    host::view::PostKey(false, 0x1B);
    EXPECT_TRUE(Run("KxStartTrack pickUnderMouse").IsOk());
    const auto& picks = engine_.GetGlobal("picks").AsArray();
    // One pick for the move and one for the button press; the key events add none.
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].AsPoint2(), Point2(1, std::sqrt(5.0f)));
    EXPECT_EQ(picks[1].AsPoint2(), Point2(9, 0));
}

}  // namespace
}  // namespace tarvex::testing
