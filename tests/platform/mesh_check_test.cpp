/*
 * Tests the checker that other mesh tests rely on: CheckMesh returns an empty string for a sound
 * mesh and otherwise a message describing a fault. Sound fixtures, including an empty mesh, must
 * pass. Then a small grid is damaged in one way per case, and the message must contain words that
 * point to that damage, so a complaint about something unrelated does not count.
 */
#include "platform/mesh_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/poly_mesh.h"
#include "platform/tri_mesh.h"
#include "support/mesh_fixtures.h"

using namespace fixtures;

namespace {

TEST(CheckMesh, FixturesAreSound) {
    for (const MNMesh& m :
         {MakeGrid(4, 3), MakeBox(), MakeCylinder(7, 3, true), MakeCylinder(4, 1, false),
          MakeTriangleFan(6), MakeSeamStrip(), MNMesh()})
        EXPECT_EQ(CheckMesh(m), "");
}

TEST(CheckMesh, CatchesBrokenInvariants) {
    // 2x2 grid: interior vertex 4, edge 1 = 1-4 between faces 0 and 1.
    struct Case {
        const char* name;
        std::function<void(MNMesh&)> breakIt;
        const char* words;  // expected in the message
    };
    const Case cases[] = {
        {"count", [](MNMesh& m) { m.numv++; }, "numv"},
        {"corner out of range", [](MNMesh& m) { m.f[0].vtx[0] = 42; }, "corner"},
        {"repeated corner", [](MNMesh& m) { m.f[0].vtx[2] = m.f[0].vtx[0]; }, "twice"},
        {"degree", [](MNMesh& m) { m.f[2].deg = 3; }, "degree"},
        {"face edges swapped", [](MNMesh& m) { std::swap(m.f[0].edg[0], m.f[0].edg[1]); },
         "does not join"},
        {"edge reversed", [](MNMesh& m) { std::swap(m.e[1].v1, m.e[1].v2); }, "edge"},
        {"faces of an edge swapped", [](MNMesh& m) { std::swap(m.e[1].f1, m.e[1].f2); }, "edge"},
        {"border edge given a face", [](MNMesh& m) { m.e[0].f2 = 3; }, "edge 0"},
        {"vertex edges out of order", [](MNMesh& m) { std::swap(m.vedg[4][1], m.vedg[4][2]); },
         "vertex 4"},
        {"vertex faces out of order", [](MNMesh& m) { std::swap(m.vfac[4][0], m.vfac[4][1]); },
         "vertex 4"},
        {"closed fan starting elsewhere",
         [](MNMesh& m) {
             // Both lists turn by the same step, edges {2,1,6,7} to {1,6,7,2} and faces {0,1,3,2}
             // to {1,3,2,0}. They still agree with each other; only the rule that a closed fan
             // starts at its lowest face is broken.
             IntList& ve = m.vedg[4];
             IntList& vf = m.vfac[4];
             ve = IntList{ve[1], ve[2], ve[3], ve[0]};
             vf = IntList{vf[1], vf[2], vf[3], vf[0]};
         },
         "lowest face"},
        {"vertex edge missing", [](MNMesh& m) { m.vedg[4].pop_back(); }, "vertex"},
        {"vertex face listed twice", [](MNMesh& m) { m.vfac[4][1] = m.vfac[4][0]; }, "twice"},
        {"vertex lists a stranger", [](MNMesh& m) { m.vedg[0][0] = 10; }, "vertex 0"},
        {"map face degree", [](MNMesh& m) { m.MF(1, 2)->SetSize(3); }, "map channel 1"},
        {"map vertex out of range", [](MNMesh& m) { m.MF(1, 3)->tv[1] = 99; }, "map channel 1"},
        {"map faces missing", [](MNMesh& m) { m.M(1)->setNumFaces(3); }, "map channel 1"},
        {"dead face", [](MNMesh& m) { m.KillFace(3); }, "dead"},
        {"dead edge", [](MNMesh& m) { m.e[5].SetFlag(MN_DEAD); }, "dead"},
        {"selection level", [](MNMesh& m) { m.selLevel = 7; }, "selLevel"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh grid, so damage from one cannot hide or cause the message of the
        // next.
        MNMesh m = MakeGrid(2, 2);
        c.breakIt(m);
        std::string r = CheckMesh(m);
        EXPECT_NE(r, "") << c.name;
        EXPECT_NE(r.find(c.words), std::string::npos) << c.name << ": " << r;
    }
}

TEST(CheckMesh, TriangleMesh) {
    MNMesh poly = MakeGrid(2, 1);
    Mesh tri;
    poly.OutToTri(tri);
    EXPECT_EQ(CheckMesh(tri), "");
    tri.faces[1].v[2] = 17;
    EXPECT_NE(CheckMesh(tri).find("face 1"), std::string::npos);
    // The corner is brought back into range before the map face is damaged, so the earlier fault
    // does not carry over into the next check.
    tri.faces[1].v[2] = 0;
    tri.mapFaces(1)[0].t[0] = -1;
    EXPECT_NE(CheckMesh(tri).find("map channel 1"), std::string::npos);
    // The map fault is still present here, yet the message must name the vertex count.
    tri.numVerts = 3;
    EXPECT_NE(CheckMesh(tri).find("numVerts"), std::string::npos);
}

}  // namespace
