// The kept ray indices never answer from a stale mesh: after every kind of change (kernel
// operations, position writes through each interface, undo and redo, the modifier stack,
// primitive parameters) the cached answer is the one of the plain loop over the mesh as it
// evaluates now, and nothing changed means nothing rebuilt.
#include "platform/ray_index_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "frame/commit_undo.h"
#include "host/poly/poly_ops.h"
#include "platform/tri_mesh.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

// The plain loop over the node's evaluated triangles.
std::optional<RayHit> LoopHit(INode& node, const Point3& O, const Point3& R) {
    Mesh mesh;
    if (!node.EvalTriMesh(0, mesh)) return std::nullopt;
    std::optional<RayHit> hit;
    float best = 1000000.0f;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.getFace(f);
        auto t = OneSidedRayTriangle(O, R, mesh.getVert(face.v[0]), mesh.getVert(face.v[1]),
                                     mesh.getVert(face.v[2]), 1e-7f);
        if (t && *t < best) {
            best = *t;
            hit = RayHit{f, *t, O + R * *t};
        }
    }
    return hit;
}

class RayIndexCacheTest : public HostFixture {
  protected:
    // Rays down onto the grid at several places and one from below; each cached answer must
    // be the loop's.
    void ExpectFresh(SceneNode* node, const char* what) {
        SCOPED_TRACE(what);
        // NodeIndex sees the change first; ForNode then finds the index it kept.
        const RayIndex* index = cache.NodeIndex(*node, 0);
        ASSERT_TRUE(index);
        ASSERT_EQ(cache.ForNode(*node, 0).get(), index);
        for (const Point3 O :
             {Point3(0.5f, 0.5f, 9), Point3(2.3f, 1.7f, 9), Point3(3.9f, 3.1f, -9)}) {
            const Point3 R(0, 0, O.z > 0 ? -1.0f : 1.0f);
            const auto want = LoopHit(*node, O, R);
            const auto got = index->Nearest(O, R);
            ASSERT_EQ(got.has_value(), want.has_value());
            if (want) {
                EXPECT_EQ(got->triangle, want->triangle);
                EXPECT_EQ(got->t, want->t);
            }
        }
    }
    RayIndexCache cache;
};

TEST_F(RayIndexCacheTest, EveryKindOfChangeRebuildsAndNothingElseDoes) {
    SceneNode* node = MakePolyNode(fixtures::MakeGrid(4, 4), "P");
    PolyObject* poly = node->BasePoly();
    ExpectFresh(node, "first use");
    const int built = cache.Builds();
    ExpectFresh(node, "unchanged");
    node->pos = Point3(10, 0, 0);  // object space: a transform change needs no rebuild
    poly->LocalDataChanged(PART_SELECT);
    ExpectFresh(node, "moved node, selection signal");
    EXPECT_EQ(cache.Builds(), built);

    // A position written by the library with its undo record, then undone and redone.
    Hold().Begin();
    Hold().Put(std::make_unique<TarvVertRestore>(poly));
    poly->mesh().P(6).z = 3.0f;
    poly->LocalDataChanged(PART_GEOM);
    Hold().Accept("move");
    ExpectFresh(node, "library write");
    Hold().Undo();
    ExpectFresh(node, "undo");
    Hold().Redo();
    ExpectFresh(node, "redo");

    // Script writes and kernel operations.
    Run("polyop.setVert $P 13 [2.5, 2.5, 4]");
    ExpectFresh(node, "script write");
    Undoable("divide", [&] { poly->EpfnDivideEdge(0, 0.5f); });
    ExpectFresh(node, "divide");
    poly->mesh().F(5)->SetFlag(MN_SEL);
    Undoable("delete", [&] { poly->EpfnDelete(MNM_SL_FACE, MN_SEL); });
    ExpectFresh(node, "delete faces");
    Hold().Undo();
    ExpectFresh(node, "undo delete");

    // The modifier stack: an Edit Poly modifier's own edits, then taking it away again.
    EditPolyModifier* mod = AddEditPolyModifier(node);
    ExpectFresh(node, "modifier added");
    BitArray one(mod->output().numv);
    one.Set(12);
    Undoable("mod move", [&] { mod->EpSetVertexPositions(one, Point3(2, 2, -5)); });
    ExpectFresh(node, "modifier write");
    Hold().Undo();
    ExpectFresh(node, "modifier undo");
    node->Derived(false)->RemoveModifier(mod);
    ExpectFresh(node, "modifier removed");
    EXPECT_GT(cache.Builds(), built + 8);
}

TEST_F(RayIndexCacheTest, PrimitivesAndPolyMeshes) {
    Run("b = Plane name:\"B\" length:8 width:8");
    SceneNode* node = TheScene().FindNode("B");
    ExpectFresh(node, "plane");
    const int built = cache.Builds();
    ExpectFresh(node, "plane again");
    EXPECT_EQ(cache.Builds(), built);
    Run("b.length = 2");
    ExpectFresh(node, "changed parameter");
    EXPECT_EQ(cache.Builds(), built + 1);

    MNMesh mesh = fixtures::MakeGrid(3, 3);
    auto first = cache.ForPolyMesh(mesh);
    EXPECT_EQ(cache.ForPolyMesh(mesh), first);
    mesh.P(0).z = 1.0f;
    mesh.BumpRevision();
    EXPECT_NE(cache.ForPolyMesh(mesh), first);
    // A kernel operation on a bare mesh.
    auto divided = cache.ForPolyMesh(mesh);
    host::poly::DivideEdge(mesh, 0, 0.5f, false);
    EXPECT_NE(cache.ForPolyMesh(mesh), divided);
    EXPECT_EQ(cache.ForPolyMesh(mesh)->Positions().size(), size_t(mesh.numv));
    MNMesh copy = mesh;  // the same geometry: its index is as good
    EXPECT_EQ(copy.Revision(), mesh.Revision());
    copy.NewVert(Point3());
    EXPECT_NE(copy.Revision(), mesh.Revision());
}

}  // namespace
}  // namespace tarvex::testing
