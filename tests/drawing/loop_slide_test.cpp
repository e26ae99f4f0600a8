// Loop placement and slide, paint flow and paint connect, on both paths.
#include "drawing/loop_slide.h"

#include <algorithm>
#include <numeric>

#include "drag_support.h"
#include "frame/topology_ops.h"

namespace tarvex::testing {
namespace {

using fixtures::GridVert;

// Checks the loop slide, loop placement and paint tools through script calls, on the object and on
// the modifier path. A slide test places the cursor, collects the selected chain, previews with
// Slide and may end with Apply or Reset; what was collected stays with the tool between these
// calls. The two walks that spread over a mesh, side propagation and ring placement, are compared
// with plain, literal versions written here, on meshes that include renumbered grids, so that a
// result that leans on tidy numbering shows up.
std::vector<int> GridRow(int nx, int j, int from = 0, int to = -1) {
    std::vector<int> row;
    // A negative `to` stands for the last column: GridRow(6, 3) gives the seven vertices of row 3,
    // GridRow(7, j, 2, 5) the four from column 2 to column 5.
    for (int i = from; i <= (to < 0 ? nx : to); ++i) row.push_back(GridVert(nx, i, j));
    return row;
}

Value Collect(const PathCase& c) {
    return Call("TarvSlideLoopCollect", c.Args());
}
Value Slide(const PathCase& c, bool constantDistance = false) {
    return Call("TarvSlideLoop", c.Args({Value::Bool(constantDistance)}));
}
Value Apply(const PathCase& c) {
    return Call("TarvSlideApply", c.Args());
}
Value Reset() {
    return Call("TarvSlideReset", {});
}

// A 6 x 6 grid with row 3 selected.
MNMesh SlideGrid() {
    // Row 3 lies in the middle of the grid, so every vertex of the chain has a cross edge on both
    // sides and can slide either way.
    MNMesh grid = fixtures::MakeGrid(6, 6);
    SelectEdges(grid, PathEdges(grid, GridRow(6, 3)));
    return grid;
}

class LoopSlide : public DragToolTest {};

TEST_F(LoopSlide, TheCursorPicksTheSideAndTheFraction) {
    ForBothPaths(SlideGrid(), [&](PathCase& c) {
        UseTopView();
        CursorAt(2.0f, 3.5f);  // beside vertex (2, 3), towards row 4
        ASSERT_EQ(Collect(c), Value::True());
        // The edges are sorted by number because the selection is compared as a list, not as a
        // path.
        std::vector<int> row = PathEdges(*c.mesh, GridRow(6, 3));
        std::sort(row.begin(), row.end());
        EXPECT_EQ(Selected(*c.mesh, 2), row);
        // The grip is the chain vertex beside the cursor, and the call gives its position, not its
        // number.
        EXPECT_EQ(Call("TarvGetSlideVert", {}), Value::Point3(2, 3, 0));
        // The cursor 5 pixels from the grip along a 10-pixel cross edge: (5 - 1) / 10.
        const struct {
            float cursorY, rowY;
        } cases[] = {
            {3.5f, 3.4f},    // towards row 4
            {2.2f, 2.3f},    // the other side: towards row 2, (8 - 1) / 10
            {10.0f, 3.99f},  // far beyond row 4: never more than 0.99
            {-20.0f, 2.01f},
        };
        // Each slide starts from the collected positions, not from the preview before it: the
        // second case gives 3 - 0.7 = 2.3 although the first left the row at 3.4. Without that the
        // result would depend on how often the mouse moved.
        for (const auto& k : cases) {
            CursorAt(2.0f, k.cursorY);
            ASSERT_EQ(Slide(c), Value::Ok());
            for (int i = 0; i <= 6; ++i)
                EXPECT_TRUE(Near(c.mesh->P(GridVert(6, i, 3)), Point3(float(i), k.rowY, 0), 1e-5f))
                    << k.cursorY << " " << i;
        }
        // Only the loop moved.
        MNMesh fresh = fixtures::MakeGrid(6, 6);
        // The row is exempt from the comparison; all other vertices must equal a new grid bit for
        // bit, after four previews.
        EXPECT_TRUE(UnchangedExcept(*c.mesh, Positions(fresh), GridRow(6, 3)));
    });
}

TEST_F(LoopSlide, ProportionalAndConstantDistanceOnUnequalCrossEdges) {
    // Row 4 rises to the right: the cross edges towards it are 1 + 0.1 i long.
    MNMesh grid = SlideGrid();
    // The end of the cross edge at column i is lifted to 4 + 0.1 i, so the lengths run from 1 to
    // 1.6 and the two slide modes must give different rows.
    for (int i = 0; i <= 6; ++i) grid.P(GridVert(6, i, 4)).y = 4.0f + 0.1f * float(i);
    ForBothPaths(grid, [&](PathCase& c) {
        UseTopView();
        CursorAt(2.0f, 3.5f);
        ASSERT_EQ(Collect(c), Value::True());
        // Grip (2, 3), target (2, 4.2) 12 pixels away, cursor 5 pixels along: t = 4 / 12.
        const float t = 4.0f / 12.0f;
        // Each vertex travels the same fraction of its own cross edge: a third of 1 puts column 0
        // at 3.333, a third of 1.6 puts column 6 at 3.533.
        ASSERT_EQ(Slide(c, false), Value::Ok());
        for (int i = 0; i <= 6; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(6, i, 3)),
                             Point3(float(i), 3.0f + t * (1.0f + 0.1f * float(i)), 0)))
                << i;
        // Every vertex ends as far from its far end as the grip from its target.
        const float D = (1.0f - t) * 1.2f;
        ASSERT_EQ(Slide(c, true), Value::Ok());
        for (int i = 0; i <= 6; ++i) {
            const Point3 p = c.mesh->P(GridVert(6, i, 3));
            EXPECT_NEAR(Distance(p, c.mesh->P(GridVert(6, i, 4))), D, 1e-5f) << i;
            // The vertices stay on their upright cross edges; meeting the distance by a step
            // sideways would fail here.
            EXPECT_NEAR(p.x, float(i), 1e-5f);
        }
    });
}

TEST_F(LoopSlide, OneUndoRestoresTheCollectPositionsAndPreviewsRecordNothing) {
    ForBothPaths(SlideGrid(), [&](PathCase& c) {
        UseTopView();
        const std::vector<Point3> before = Positions(*c.mesh);
        CursorAt(2.0f, 3.5f);
        Undoable("slide", [&] {
            ASSERT_EQ(Collect(c), Value::True());
            // Three previews on both sides of the row come before the apply, the last with
            // constant distance. That last one counts: the cursor is 8 pixels from the grip, so
            // the row ends at 3 + 0.7 = 3.7.
            for (float y : {3.6f, 2.0f, 3.8f}) {
                CursorAt(2.0f, y);
                Slide(c, y > 3.7f);
            }
            ASSERT_EQ(Apply(c), Value::Ok());
        });
        EXPECT_FALSE(SamePositions(*c.mesh, before));
        const std::vector<Point3> slid = Positions(*c.mesh);
        // Collect, three previews and apply share one hold and must give one entry, so that a
        // single undo takes back the whole drag.
        ASSERT_EQ(Hold().History(), std::vector<std::string>{"slide"});
        ASSERT_TRUE(Hold().Undo());
        EXPECT_TRUE(SamePositions(*c.mesh, before));
        ASSERT_TRUE(Hold().Redo());
        EXPECT_TRUE(SamePositions(*c.mesh, slid));

        // Previews alone, inside a hold of their own, leave no entry; an apply that follows a
        // collect with no preview moves nothing.
        Hold().Reset();
        // The reset of the history leaves the mesh as the redo made it, so this collect starts
        // from the slid row.
        ASSERT_EQ(Collect(c), Value::True());
        const std::vector<Point3> collected = Positions(*c.mesh);
        ASSERT_EQ(Apply(c), Value::Ok());
        EXPECT_TRUE(SamePositions(*c.mesh, collected));
        Undoable("previews", [&] {
            CursorAt(2.0f, 3.5f);
            Slide(c);
            Slide(c, true);
        });
        EXPECT_TRUE(Hold().History().empty());
    });
}

TEST_F(LoopSlide, NothingToSlideGivesUndefinedAndMovesNothing) {
    ForBothPaths(SlideGrid(), [&](PathCase& c) {
        UseTopView();
        CursorAt(2.0f, 3.5f);
        const std::vector<Point3> before = Positions(*c.mesh);
        // Before any collect.
        EXPECT_EQ(Slide(c), Value::Undefined());
        EXPECT_EQ(Apply(c), Value::Undefined());
        // With nothing collected there is no grip, and the call answers with the origin instead of
        // undefined.
        EXPECT_EQ(Call("TarvGetSlideVert", {}), Value::Point3(0, 0, 0));
        // After a reset.
        ASSERT_EQ(Collect(c), Value::True());
        EXPECT_EQ(Reset(), Value::Ok());
        EXPECT_EQ(Call("TarvGetSlideVert", {}), Value::Point3(0, 0, 0));
        EXPECT_EQ(Slide(c), Value::Undefined());
        EXPECT_EQ(Apply(c), Value::Undefined());
        // After the vertex count changed.
        ASSERT_EQ(Collect(c), Value::True());
        // The new vertex raises the count from 49 to 50. Vertex numbers kept since the collect can
        // no longer be relied on then, so slide and apply must refuse.
        if (c.mod)
            c.mod->EpModCreateVertex(Point3(9, 9, 0));
        else
            c.poly->EpfnCreateVertex(Point3(9, 9, 0));
        EXPECT_EQ(Slide(c), Value::Undefined());
        EXPECT_EQ(Apply(c), Value::Undefined());
        // The expected positions are the old ones with the new vertex at the end, which shows that
        // the refused calls moved nothing.
        EXPECT_TRUE(UnchangedExcept(*c.mesh, [&] {
            auto b = before;
            b.push_back(Point3(9, 9, 0));
            return b;
        }()));
    });
    // No selected chain, or a chain without a vertex of three or four edges: nothing collected.
    MNMesh quad = fixtures::MakeGrid(1, 1);
    // Both ends of an edge of a single quad have only two edges, so the chain is there but has no
    // vertex that can slide; the second mesh has no selected edge at all.
    SelectEdges(quad, {0});
    MNMesh none = fixtures::MakeGrid(2, 2);
    for (const MNMesh* mesh : {&quad, &none}) {
        ForBothPaths(*mesh, [&](PathCase& c) {
            EXPECT_EQ(Collect(c), Value::False());
            EXPECT_EQ(Slide(c), Value::Undefined());
        });
    }
}

TEST_F(LoopSlide, AChainAlongABorderSlidesOnlyInwards) {
    // The bottom row: each loop vertex has one cross edge, so the grip has no neighbour B.
    MNMesh grid = fixtures::MakeGrid(6, 6);
    SelectEdges(grid, PathEdges(grid, GridRow(6, 0)));
    ForBothPaths(grid, [&](PathCase& c) {
        UseTopView();
        CursorAt(3.0f, 0.5f);
        ASSERT_EQ(Collect(c), Value::True());
        ASSERT_EQ(Slide(c), Value::Ok());
        // The corner columns 0 and 6 are left out: a corner has two edges, both on the border, and
        // is no vertex of three or four edges.
        for (int i = 1; i <= 5; ++i)
            EXPECT_TRUE(Near(c.mesh->P(GridVert(6, i, 0)), Point3(float(i), 0.4f, 0))) << i;
        // The preview before this one put the row at 0.4, so the exact comparison also shows that
        // a slide to the missing side brings the vertices back.
        CursorAt(3.0f, -0.5f);  // outside the border: the vertices stay at their collect
        ASSERT_EQ(Slide(c), Value::Ok());
        for (int i = 0; i <= 6; ++i)
            EXPECT_EQ(c.mesh->P(GridVert(6, i, 0)), Point3(float(i), 0, 0)) << i;
    });
}

// ---- side propagation against its plain form --------------------------------------------

// The passes as they are described: every unsettled vertex, ascending, in every pass. Returns
// the number of passes.
int PlainSides(const MNMesh& mesh, const std::vector<int>& loop, const BitArray& grown,
               const BitArray& chainFaces, BitArray& S, BitArray& U) {
    std::vector<bool> done(loop.size(), false);
    for (int passes = 1;; ++passes) {
        bool settled = false;
        for (size_t k = 0; k < loop.size(); ++k) {
            if (done[k]) continue;
            // X holds the cross edges of the vertex, those that do not belong to the grown chain,
            // in ascending order.
            std::vector<int> X;
            for (int ee : mesh.vedg[size_t(loop[k])])
                if (!grown[ee]) X.push_back(ee);
            std::sort(X.begin(), X.end());
            // A vertex without cross edges has nothing to assign. It counts as settled, or the
            // passes could never end by having all vertices done.
            if (X.empty()) {
                done[k] = settled = true;
                continue;
            }
            // A cross edge takes its side from the edges of the chain faces next to it: the
            // lowest-numbered one that already has a side decides, and S wins over U if it is in
            // both. The sets change at once, so a later vertex in the same pass already sees this
            // result; the number of passes therefore depends on the order of the vertices.
            for (int j : X) {
                BitArray Ej(mesh.nume);
                for (int face : {mesh.e[size_t(j)].f1, mesh.e[size_t(j)].f2})
                    if (face >= 0 && chainFaces[face])
                        for (int edge : mesh.f[size_t(face)].edg) Ej.Set(edge);
                for (int kk = 0; kk < mesh.nume; ++kk) {
                    if (!Ej[kk] || !(S[kk] || U[kk])) continue;
                    (S[kk] ? S : U).Set(j);
                    done[k] = settled = true;
                    break;
                }
            }
        }
        // A pass that settles nothing ends the walk too, since another pass would find the same
        // sets; vertices that no side reaches would otherwise keep it running forever.
        if (!settled || std::all_of(done.begin(), done.end(), [](bool d) { return d; }))
            return passes;
    }
}

// The grid of MakeGrid(nx, ny) with its vertices renumbered by `order` (new index of old k).
MNMesh RenumberedGrid(int nx, int ny, const std::vector<int>& order) {
    const MNMesh grid = fixtures::MakeGrid(nx, ny, 1.0f, false);
    // Positions move to their new numbers, while the faces below keep their order and their corner
    // order, so shape and facing stay as they were.
    std::vector<Point3> verts(size_t(grid.numv));
    for (int k = 0; k < grid.numv; ++k) verts[size_t(order[size_t(k)])] = grid.P(k);
    std::vector<std::vector<int>> faces;
    for (int f = 0; f < grid.numf; ++f) {
        std::vector<int> corners;
        for (int v : grid.f[size_t(f)].vtx) corners.push_back(order[size_t(v)]);
        faces.push_back(corners);
    }
    return MNMesh::FromPolygons(verts, faces);
}

TEST(LoopSlideSides, SettleAsThePlainPassesDo) {
    const int nx = 7, ny = 5, n = (nx + 1) * (ny + 1);
    // The two other lists copy `identity` while it still holds zeros; only its length is wanted,
    // and the loops below fill in the values.
    std::vector<int> identity(static_cast<size_t>(n)), reversed(identity), scattered(identity);
    std::iota(identity.begin(), identity.end(), 0);
    for (int k = 0; k < n; ++k) reversed[size_t(k)] = n - 1 - k;
    for (int k = 0; k < n; ++k) scattered[size_t(k)] = (k * 17) % n;  // 17 is prime to 48
    int mostPasses = 0;
    for (const auto* order : {&identity, &reversed, &scattered}) {
        const MNMesh mesh = RenumberedGrid(nx, ny, *order);
        // Every row and column chain, whole and in part.
        std::vector<std::vector<int>> chains;
        for (int j = 0; j <= ny; ++j)
            chains.push_back(GridRow(nx, j)), chains.push_back(GridRow(nx, j, 2, 5));
        for (int i = 0; i <= nx; ++i) {
            std::vector<int> column;
            for (int j = 0; j <= ny; ++j) column.push_back(GridVert(nx, i, j));
            chains.push_back(column);
        }
        for (const std::vector<int>& path : chains) {
            std::vector<int> renamed;
            // The chains are written in the numbers of the plain grid and must be translated
            // before they are looked up in the renumbered mesh.
            for (int v : path) renamed.push_back((*order)[size_t(v)]);
            BitArray K(mesh.nume);
            for (int e : PathEdges(mesh, renamed)) K.Set(e);
            // The chain is grown to its whole edge loop. For the part from column 2 to 5, the edge
            // from column 1 to 2 is not in K but continues the chain, and must not be taken for a
            // cross edge.
            BitArray grown = K;
            mesh.SelectEdgeLoop(grown);
            std::vector<int> loop;
            EdgesToVertices(mesh, K).ForEachSet([&](int v) {
                if (mesh.Valence(v) == 3 || mesh.Valence(v) == 4) loop.push_back(v);
            });
            // The seeds below are taken at loop[0], so at least one vertex is needed.
            if (loop.empty()) continue;
            BitArray chainFaces(mesh.numf), S(mesh.nume), U(mesh.nume);
            K.ForEachSet([&](int e) {
                chainFaces.Set(mesh.e[size_t(e)].f1);
                if (mesh.e[size_t(e)].f2 >= 0) chainFaces.Set(mesh.e[size_t(e)].f2);
            });
            // The first loop vertex gives the seeds: its lowest cross edge starts side S, the next
            // one side U. On a border there is just one, and U starts empty.
            std::vector<int> cross;
            for (int ee : mesh.vedg[size_t(loop[0])])
                if (!grown[ee]) cross.push_back(ee);
            std::sort(cross.begin(), cross.end());
            if (!cross.empty()) S.Set(cross[0]);
            if (cross.size() > 1) U.Set(cross[1]);
            // Both versions write into their sets, so the plain one gets copies of the same seeds.
            BitArray plainS = S, plainU = U;
            mostPasses =
                std::max(mostPasses, PlainSides(mesh, loop, grown, chainFaces, plainS, plainU));
            PropagateSlideSides(mesh, loop, grown, chainFaces, S, U);
            EXPECT_EQ(S, plainS);
            EXPECT_EQ(U, plainU);
        }
    }
    // Chains numbered out of order along their length need several passes.
    EXPECT_GT(mostPasses, 2);
}

// ---- loop placement -------------------------------------------------------------------------

Value PlaceLoop(const PathCase& c, int edge, const Point3& world) {
    // Scripts count edges from one, so the index is raised by one here.
    return Call("TarvPlaceLoop", c.Args({Value::Integer(edge + 1), Value::Point3(world)}));
}

class LoopPlacement : public DragToolTest {};

TEST_F(LoopPlacement, EveryRingEdgeIsCutAtThePickedFractionFromThePickedSide) {
    // The picked edge runs from (1, 0) to (2, 0); the edges above it in its ring run from right
    // to left in their first face, so the fraction must be measured from the side, not from v1.
    const MNMesh grid = fixtures::MakeGrid(4, 3);
    const int e = grid.FindEdgeFromVertToVert(GridVert(4, 1, 0), GridVert(4, 2, 0));
    // These two checks guard the case itself: the picked edge and the one above it must run in
    // opposite directions, or a fraction measured from v1 would pass unnoticed.
    ASSERT_EQ(grid.e[size_t(e)].v1, GridVert(4, 1, 0));
    ASSERT_EQ(grid.e[size_t(grid.FindEdgeFromVertToVert(GridVert(4, 1, 1), GridVert(4, 2, 1)))].v1,
              GridVert(4, 2, 1));
    // The last two cases show the limits: 0.001 along the edge is raised to 0.002, and 0.9995 is
    // lowered to 0.998, so a cut never falls on an end vertex.
    const struct {
        float along, x;
    } cases[] = {{1.0f / 3.0f, 1.0f + 1.0f / 3.0f}, {0.001f, 1.002f}, {0.9995f, 1.998f}};
    for (const auto& k : cases) {
        ForBothPaths(grid, [&](PathCase& c) {
            SCOPED_TRACE(k.along);
            c.mesh->selLevel = MNM_SL_EDGE;
            ASSERT_EQ(PlaceLoop(c, e, Point3(1.0f + k.along, 0, 0)), Value::Ok());
            ASSERT_MESH_VALID(*c.mesh);
            // The ring crosses the four horizontal edges between columns 1 and 2, one in each
            // vertex row, and the three faces between them are split: four more vertices and three
            // more faces.
            ASSERT_EQ(c.mesh->numv, grid.numv + 4);
            EXPECT_EQ(c.mesh->numf, grid.numf + 3);
            for (int j = 0; j <= 3; ++j) {
                const int v = grid.numv + j;
                EXPECT_NEAR(c.mesh->P(v).x, k.x, 1e-5f) << j;
                // A cut vertex has the two halves of its edge and one new edge to each neighbour
                // in the loop; the first and last lie on the border and have only one such
                // neighbour.
                EXPECT_EQ(c.mesh->Valence(v), j == 0 || j == 3 ? 3 : 4) << j;
            }
            EXPECT_EQ(Selected(*c.mesh, 2).size(), 3u);  // the connect's new edges
        });
    }
}

TEST_F(LoopPlacement, APointNotBetweenTheEndsChangesNothing) {
    const MNMesh grid = fixtures::MakeGrid(4, 3);
    const int e = grid.FindEdgeFromVertToVert(GridVert(4, 1, 0), GridVert(4, 2, 0));
    ForBothPaths(grid, [&](PathCase& c) {
        // One point lies beyond the second end, one lies 1.2 to the side of the edge's middle, and
        // one lies exactly on the first end. All three are accepted as calls and cut nothing.
        for (const Point3& p : {Point3(2.5f, 0, 0), Point3(1.5f, 1.2f, 0), Point3(1, 0, 0)}) {
            EXPECT_EQ(PlaceLoop(c, e, p), Value::Ok());
            EXPECT_EQ(c.mesh->numv, grid.numv);
        }
        // As script numbers these are one past the last edge and zero; a bad edge number is an
        // error, unlike a bad point.
        EXPECT_THROW(PlaceLoop(c, grid.nume, Point3(1.5f, 0, 0)), ScriptError);
        EXPECT_THROW(PlaceLoop(c, -1, Point3(1.5f, 0, 0)), ScriptError);
        EXPECT_EQ(c.mesh->numv, grid.numv);
    });
}

// The placement walk as described: every pass looks at the faces of all edges reached so far.
std::vector<std::pair<int, int>> PlainPlacement(const MNMesh& mesh, int e, int a) {
    BitArray ring(mesh.nume);
    ring.Set(e);
    mesh.SelectEdgeRing(ring);
    // aSide collects the vertices on the side of `a`, and each placed pair names a ring edge and
    // its end on that side, from which the fraction is measured.
    BitArray visited(mesh.nume), aSide(mesh.numv);
    visited.Set(e);
    aSide.Set(a);
    std::vector<std::pair<int, int>> placed{{e, a}};
    for (;;) {
        BitArray around(mesh.nume);
        visited.ForEachSet([&](int x) {
            for (int face : {mesh.e[size_t(x)].f1, mesh.e[size_t(x)].f2})
                if (face >= 0)
                    for (int y : mesh.f[size_t(face)].edg) around.Set(y);
        });
        // An edge belongs to its own faces, so `reached` contains all visited edges again; taking
        // those away leaves the ones new in this pass.
        BitArray reached = around;
        reached &= ring;
        BitArray fresh = reached;
        fresh -= visited;
        fresh.ForEachSet([&](int i) {
            // The end that is on the side already, or joined by an edge to a vertex that is, gets
            // chosen. On the 4 x 3 grid with a = (1, 0), the edge above starts at (2, 1), which
            // touches no marked vertex; its other end (1, 1) touches (1, 0) and is taken.
            for (int w : {mesh.e[size_t(i)].v1, mesh.e[size_t(i)].v2}) {
                bool near = aSide[w];
                for (int ee : mesh.vedg[size_t(w)])
                    near = near || aSide[mesh.e[size_t(ee)].OtherVert(w)];
                if (!near) continue;
                aSide.Set(w);
                placed.emplace_back(i, w);
                break;
            }
        });
        // The visited edges are a part of `reached`, so equal counts mean equal sets and the ring
        // has no more edges to give.
        if (reached.NumberSet() == visited.NumberSet()) break;
        visited = reached;
    }
    std::sort(placed.begin(), placed.end());
    return placed;
}

TEST(LoopPlacementWalk, PlacesAsThePlainWalkDoes) {
    // A closed ring (the walk meets itself), a renumbered grid and a grid with a triangle that
    // ends the ring.
    std::vector<int> order(30);
    // The grid of 4 x 5 faces has 30 vertices, and 7 shares no factor with 30, so each number
    // comes up once.
    for (int k = 0; k < 30; ++k) order[size_t(k)] = (k * 7) % 30;
    MNMesh triangle = fixtures::MakeGrid(3, 3);
    {
        std::vector<Point3> verts = Positions(triangle);
        std::vector<std::vector<int>> faces;
        // The quad in column 1 of the top row is left out and put back as two triangles that share
        // the diagonal from (1, 2) to (2, 3); the vertices stay the same.
        for (int f = 0; f < triangle.numf; ++f)
            if (f != fixtures::GridFace(3, 1, 2))
                faces.push_back(std::vector<int>(triangle.f[size_t(f)].vtx.begin(),
                                                 triangle.f[size_t(f)].vtx.end()));
        faces.push_back({GridVert(3, 1, 2), GridVert(3, 2, 2), GridVert(3, 2, 3)});
        faces.push_back({GridVert(3, 1, 2), GridVert(3, 2, 3), GridVert(3, 1, 3)});
        triangle = MNMesh::FromPolygons(verts, faces);
    }
    const MNMesh meshes[] = {fixtures::MakeCylinder(9, 3, false), RenumberedGrid(4, 5, order),
                             triangle};
    // Each edge is tried with both of its ends as the side, so the walk is compared in both
    // directions.
    for (const MNMesh& mesh : meshes)
        for (int e = 0; e < mesh.nume; ++e)
            for (int a : {mesh.e[size_t(e)].v1, mesh.e[size_t(e)].v2})
                EXPECT_EQ(LoopPlacementEdges(mesh, e, a), PlainPlacement(mesh, e, a))
                    << e << " " << a;
}

// ---- paint flow and connect -----------------------------------------------------------------

class PaintTools : public DragToolTest {};

TEST_F(PaintTools, PaintFlowOnAFlatGridIsTheEdgeMiddle) {
    const MNMesh grid = fixtures::MakeGrid(4, 4);
    const int e = grid.FindEdgeFromVertToVert(GridVert(4, 2, 2), GridVert(4, 2, 3));
    ForBothPaths(grid, [&](PathCase& c) {
        // The faces around the edge lie in one plane, so there is no curve to follow and the point
        // is halfway between (2, 2) and (2, 3).
        const Value flow = Call("TarvSetPaintFlow", c.Args({Value::Integer(e + 1)}));
        EXPECT_TRUE(Near(flow.AsPoint3(), Point3(2, 2.5f, 0)));
        EXPECT_THROW(Call("TarvSetPaintFlow", c.Args({Value::Integer(0)})), ScriptError);
    });
}

// `previous` is the bit array the last call of the stroke returned; an empty one begins a stroke.
Value PaintConnect(const PathCase& c, bool doubleCut, const BitArray& previous) {
    return Call("TarvPaintConnect", c.Args({Value::Bool(doubleCut), Value::BitArray(previous)}));
}

TEST_F(PaintTools, ADoubleCutMakesThreeEqualPartsAndSelectsAroundThem) {
    MNMesh grid = fixtures::MakeGrid(3, 3);
    const int a = GridVert(3, 1, 1), b = GridVert(3, 2, 1);
    SelectEdges(grid, {EdgeOf(grid, a, b)});
    ForBothPaths(grid, [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        const Value around = PaintConnect(c, true, BitArray());
        ASSERT_MESH_VALID(*c.mesh);
        ASSERT_EQ(c.mesh->numv, grid.numv + 2);
        const int w1 = grid.numv, w2 = grid.numv + 1;
        // The two new vertices are sorted by x because the test leaves open which of them lies
        // nearer to the start of the edge.
        std::vector<float> xs{c.mesh->P(w1).x, c.mesh->P(w2).x};
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[0], 1.0f + 1.0f / 3.0f, 1e-4f);
        EXPECT_NEAR(xs[1], 1.0f + 2.0f / 3.0f, 1e-4f);
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{w1, w2}));
        const BitArray expected = VerticesToEdges(*c.mesh, Bits(c.mesh->numv, {w1, w2}));
        // With one edge cut there is nothing to connect, so only the three parts of that edge
        // touch the new vertices.
        EXPECT_EQ(expected.NumberSet(), 3);
        // The returned array and the edge selection must agree, since the next call of a stroke
        // compares the one with the other.
        EXPECT_EQ(around.AsBitArray(), expected);
        EXPECT_EQ(Selected(*c.mesh, 2), expected.ToIndices());
    });
}

TEST_F(PaintTools, AStrokeConnectsEachCutToThePreviousOne) {
    MNMesh grid = fixtures::MakeGrid(3, 3);
    const int first = EdgeOf(grid, GridVert(3, 1, 1), GridVert(3, 2, 1));
    SelectEdges(grid, {first});
    ForBothPaths(grid, [&](PathCase& c) {
        c.mesh->selLevel = MNM_SL_EDGE;
        BitArray previous = PaintConnect(c, false, BitArray()).AsBitArray();
        const int w1 = c.mesh->numv - 1;
        EXPECT_TRUE(Near(c.mesh->P(w1), Point3(1.5f, 1, 0)));
        // The scripts add the next edge under the stroke to the selection.
        BitArray selection;
        // The selection that the tool left is kept and the new edge added, so the call has to tell
        // old from new by `previous`.
        c.mesh->getEdgesByFlag(selection, MN_SEL, 0);
        // The edge is looked up in the changed mesh, because the first cut may have given edges
        // other numbers.
        selection.Set(EdgeOf(*c.mesh, GridVert(3, 1, 2), GridVert(3, 2, 2)));
        c.mesh->EdgeSelect(selection);
        previous = PaintConnect(c, false, previous).AsBitArray();
        ASSERT_MESH_VALID(*c.mesh);
        const int w2 = c.mesh->numv - 1;
        EXPECT_TRUE(Near(c.mesh->P(w2), Point3(1.5f, 2, 0)));
        // The second cut must be joined to the first by an edge; this is what makes a stroke a
        // connected line.
        EXPECT_GE(c.mesh->FindEdgeFromVertToVert(w1, w2), 0);
        EXPECT_EQ(Selected(*c.mesh, 1), (std::vector<int>{w2}));
        // Nothing newly selected: nothing happens.
        const int numv = c.mesh->numv;
        // The selection is now what the last call returned. The answer is an array of the mesh's
        // edge count with no bit set, not undefined.
        EXPECT_EQ(PaintConnect(c, false, previous).AsBitArray(), BitArray(c.mesh->nume));
        EXPECT_EQ(c.mesh->numv, numv);
    });
}

TEST_F(PaintTools, PaintConnectNeedsEdgeLevelAndABitArray) {
    MNMesh grid = fixtures::MakeGrid(3, 3);
    SelectEdges(grid, {EdgeOf(grid, GridVert(3, 1, 1), GridVert(3, 2, 1))});
    ForBothPaths(grid, [&](PathCase& c) {
        // At face level the call is turned down quietly with an empty array, although an edge is
        // selected; an argument of the wrong type is an error instead.
        c.mesh->selLevel = MNM_SL_FACE;
        EXPECT_EQ(PaintConnect(c, true, BitArray()).AsBitArray(), BitArray(c.mesh->nume));
        EXPECT_EQ(c.mesh->numv, grid.numv);
        EXPECT_THROW(Call("TarvPaintConnect", c.Args({Value::Bool(false), Value::Integer(3)})),
                     ScriptError);
    });
}

}  // namespace
}  // namespace tarvex::testing
