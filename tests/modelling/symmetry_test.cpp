// TarvSymmetryGather, TarvSymmetryMake, TarvSymmetryCopy and TarvSymmetryPaste.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "platform/script_error.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {
namespace {

// The partner rule as defined: for every vertex the lowest other vertex strictly closer than
// the threshold to its mirror image, comparing every pair.
std::vector<int> BrutePartners(const MNMesh& m, int axis, float threshold) {
    std::vector<int> partner(static_cast<size_t>(m.numv), -1);
    for (int v = 0; v < m.numv; ++v) {
        Point3 q = m.P(v);
        q[axis] = -q[axis];
        for (int u = 0; u < m.numv; ++u)
            if (u != v && (m.P(u) - q).Length() < threshold) {
                partner[static_cast<size_t>(v)] = u;
                break;
            }
    }
    return partner;
}

// A 4 x 2 grid from x = -2 to 2: symmetric about the YZ plane, with vertices 2, 7 and 12 on it.
MNMesh CentredGrid() {
    MNMesh m = fixtures::MakeGrid(4, 2);
    for (int v = 0; v < m.numv; ++v) m.P(v).x -= 2.0f;
    return m;
}

Value Gather(SceneNode* node, int axis, float threshold) {
    return Call("TarvSymmetryGather",
                {NodeArg(node), Value::Integer(axis), Value::Float(threshold)});
}
Value Make(const PathCase& c, int mode, int axis = 1) {
    return Call("TarvSymmetryMake", c.Args({Value::Integer(mode), Value::Integer(axis)}));
}

class SymmetryTest : public HostFixture {};

TEST_F(SymmetryTest, GatherSelectsTheVerticesOnThePlaneOfASymmetricMesh) {
    SceneNode* node = MakePolyNode(CentredGrid());
    EXPECT_EQ(Gather(node, 1, 0.01f).AsInteger(), 3);
    EXPECT_EQ(Selected(*PolyOf(node), 1), (std::vector<int>{2, 7, 12}));
    // The selection is one undo step.
    Undoable("gather", [&] { Gather(node, 1, 10.0f); });
    EXPECT_TRUE(Selected(*PolyOf(node), 1).empty());
    Hold().Undo();
    EXPECT_EQ(Selected(*PolyOf(node), 1), (std::vector<int>{2, 7, 12}));
    // Every vertex lies on the plane z = 0: each is its own mirror image, never its partner.
    EXPECT_EQ(Gather(node, 3, 0.01f).AsInteger(), 15);
    // A threshold of 0 or less, or NaN, matches nothing.
    for (float t : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(Gather(node, 1, t).AsInteger(), 15);
    for (int axis : {0, 4}) EXPECT_THROW(Gather(node, axis, 0.01f), ScriptError);
}

TEST_F(SymmetryTest, GatherFindsThePartnersOfTheFullComparisonWithNearTies) {
    // Mirror images surrounded by candidates at about the threshold's distance, some a
    // rounding step inside it and some outside, several per image, in random order; plus
    // huge and non-finite positions.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-5.0f, 5.0f), unit(-1.0f, 1.0f);
    for (float threshold : {0.05f, 0.5f, 3e-6f, std::numeric_limits<float>::infinity()}) {
        const float offset = std::isfinite(threshold) ? threshold : 1.0f;
        SCOPED_TRACE(threshold);
        MNMeshInput in;
        for (int i = 0; i < 150; ++i) {
            const Point3 p(coord(rng), coord(rng), coord(rng));
            in.verts.push_back(p);
            for (int c = 0; c < 3; ++c) {
                const Point3 dir = Normalize(Point3(unit(rng), unit(rng), unit(rng)));
                const float scale = c == 0 ? 0.999999f : (c == 1 ? 1.0f : 1.000001f);
                in.verts.push_back(Point3(-p.x, p.y, p.z) + dir * (offset * scale));
            }
        }
        in.verts.push_back({std::numeric_limits<float>::infinity(), 0, 0});
        in.verts.push_back({3e38f, 1, 1});
        in.verts.push_back({-3e38f, 1, 1});
        // Numbered at random; each image's candidates make a small face, so that the grid's
        // cells are about as small as the threshold.
        std::vector<int> number(in.verts.size());
        std::iota(number.begin(), number.end(), 0);
        std::shuffle(number.begin(), number.end(), rng);
        std::vector<Point3> shuffled(in.verts.size());
        for (size_t k = 0; k < number.size(); ++k)
            shuffled[static_cast<size_t>(number[k])] = in.verts[k];
        in.verts = shuffled;
        for (int i = 0; i < 150; ++i)
            in.AddFace({number[4 * i + 1], number[4 * i + 2], number[4 * i + 3]});
        SceneNode* node = MakePolyNode(MNMesh::FromInput(in));
        const std::vector<int> want = BrutePartners(*PolyOf(node), 0, threshold);
        int unmatched = 0;
        for (int p : want) unmatched += p < 0;
        EXPECT_EQ(Gather(node, 1, threshold).AsInteger(), unmatched);
        // The partners show in TarvSymmetryMake: each vertex on the negative side goes to its
        // partner's mirror image.
        const MNMesh before = *PolyOf(node);
        PathCase c;
        c.node = node;
        Make(c, 1);
        for (int v = 0; v < before.numv; ++v) {
            Point3 expected = before.P(v);
            const int p = want[static_cast<size_t>(v)];
            if (p >= 0 && before.P(v).x < 0.0f)
                expected = Point3(-before.P(p).x, before.P(p).y, before.P(p).z);
            if (IsFinite(expected)) {
                EXPECT_EQ(PolyOf(node)->P(v), expected) << v;
            }
        }
    }
}

TEST_F(SymmetryTest, MakeFollowsAHalfOrSwapsThemOnBothPaths) {
    ForBothPaths(CentredGrid(), [&](PathCase& c) {
        ASSERT_EQ(Make(c, 1).IsUndefined(), true);  // no gather yet
        Gather(c.node, 1, 0.01f);
        // Move two vertices of the positive half; mode 1 makes their partners follow.
        c.mesh->P(4) = Point3(2.0f, 0.0f, 0.5f);    // partner 0
        c.mesh->P(8) = Point3(1.0f, 1.0f, -0.25f);  // partner 6
        const MNMesh start = *c.mesh;
        Undoable("make", [&] { EXPECT_TRUE(Make(c, 1).IsOk()); });
        EXPECT_EQ(c.mesh->P(0), Point3(-2.0f, 0.0f, 0.5f));
        EXPECT_EQ(c.mesh->P(6), Point3(-1.0f, 1.0f, -0.25f));
        EXPECT_EQ(c.mesh->P(2), start.P(2));  // on the plane: never moves
        EXPECT_EQ(c.mesh->P(4), start.P(4));
        Hold().Undo();
        for (int v = 0; v < start.numv; ++v) EXPECT_EQ(c.mesh->P(v), start.P(v));

        // Mode 2 the other way; mode 0 nothing; mode 3 twice gives the start back.
        Make(c, 2);
        EXPECT_EQ(c.mesh->P(4), Point3(2.0f, 0.0f, 0.0f));
        Make(c, 0);
        const MNMesh beforeSwap = *c.mesh;
        Make(c, 3);
        EXPECT_EQ(c.mesh->P(0), Point3(-2.0f, 0.0f, 0.0f));
        Make(c, 3);
        for (int v = 0; v < start.numv; ++v) EXPECT_EQ(c.mesh->P(v), beforeSwap.P(v));
        EXPECT_THROW(Make(c, 1, 4), ScriptError);
    });
}

TEST_F(SymmetryTest, MakeRefusesAChangedMesh) {
    SceneNode* node = MakePolyNode(CentredGrid());
    PathCase c;
    c.node = node;
    Gather(node, 1, 0.01f);
    // Same vertex count, other faces: the partners would name unrelated vertices.
    MNMesh& mesh = *PolyOf(node);
    MNFace& face = *mesh.F(0);
    std::swap(face.vtx[0], face.vtx[2]);
    const MNMesh before = mesh;
    EXPECT_TRUE(Make(c, 3).IsUndefined());
    std::swap(face.vtx[0], face.vtx[2]);
    // Moved vertices are what the tool is for.
    mesh.P(4).z = 1.0f;
    EXPECT_TRUE(Make(c, 1).IsOk());
    EXPECT_EQ(mesh.P(0).z, 1.0f);
    // An added vertex.
    node->BasePoly()->EpfnCreateVertex(Point3(9, 9, 9));
    EXPECT_TRUE(Make(c, 1).IsUndefined());
    for (int v = 0; v < before.numv; ++v) EXPECT_EQ(mesh.P(v).y, before.P(v).y);
}

TEST_F(SymmetryTest, CopyThenPasteRestoresTheCopiedVerticesWithOneUndo) {
    ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& c) {
        EXPECT_TRUE(Call("TarvSymmetryPaste", c.Args()).IsUndefined());  // nothing copied
        Call("TarvSetSel", c.Args({Value::Integer(1), BitsValue(c.mesh->numv, {1, 5, 6})}));
        const MNMesh copied = *c.mesh;
        EXPECT_TRUE(Call("TarvSymmetryCopy", c.Args()).IsOk());
        Call("TarvSetSel", c.Args({Value::Integer(1), BitsValue(c.mesh->numv, {0})}));
        BitArray all(c.mesh->numv, true);
        Undoable("move", [&] {
            if (c.mod) {
                c.mod->EpSetVertexPositions(all, Point3(7, 7, 7));
            } else {
                for (int v = 0; v < c.mesh->numv; ++v) c.mesh->P(v) = Point3(7, 7, 7);
            }
        });
        const MNMesh moved = *c.mesh;
        Undoable("paste", [&] { EXPECT_TRUE(Call("TarvSymmetryPaste", c.Args()).IsOk()); });
        for (int v = 0; v < c.mesh->numv; ++v)
            EXPECT_EQ(c.mesh->P(v), (v == 1 || v == 5 || v == 6) ? copied.P(v) : moved.P(v)) << v;
        Hold().Undo();
        for (int v = 0; v < c.mesh->numv; ++v) EXPECT_EQ(c.mesh->P(v), moved.P(v)) << v;
    });
    // A changed vertex count refuses the paste.
    PathCase c = SetupPath(Path::EditablePoly, fixtures::MakeGrid(2, 2));
    c.mesh->v[0].SetFlag(MN_SEL);
    Call("TarvSymmetryCopy", c.Args());
    c.poly->EpfnCreateVertex(Point3(5, 5, 5));
    EXPECT_TRUE(Call("TarvSymmetryPaste", c.Args()).IsUndefined());
}

}  // namespace
}  // namespace tarvex::testing
