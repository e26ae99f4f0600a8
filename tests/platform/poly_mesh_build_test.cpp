#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

using namespace fixtures;

namespace {

std::vector<int> ToVec(const IntList& l) {
    return {l.begin(), l.end()};
}

TEST(PolyMeshBuild, GridCountsAndValidity) {
    struct Case {
        int nx, ny;
    };
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{5, 3}, Case{1, 7}}) {
        MNMesh m = MakeGrid(c.nx, c.ny);
        EXPECT_EQ(CheckMesh(m), "") << c.nx << "x" << c.ny;
        EXPECT_EQ(m.numv, (c.nx + 1) * (c.ny + 1));
        EXPECT_EQ(m.numf, c.nx * c.ny);
        EXPECT_EQ(m.nume, (c.nx + 1) * c.ny + c.nx * (c.ny + 1));
        ASSERT_NE(m.M(1), nullptr);
        EXPECT_EQ(m.M(1)->numf, m.numf);
        EXPECT_EQ(m.M(0), nullptr);
        EXPECT_EQ(m.selLevel, MNM_SL_OBJECT);
    }
}

TEST(PolyMeshBuild, EdgesAreNumberedByFirstAppearance) {
    // 2x2 grid: vertices 0 1 2 / 3 4 5 / 6 7 8 from the bottom row up.
    MNMesh m = MakeGrid(2, 2);
    struct Expected {
        int v1, v2, f1, f2;
    };
    const Expected edges[] = {
        {0, 1, 0, -1}, {1, 4, 0, 1},  {4, 3, 0, 2},  {3, 0, 0, -1},  // face 0
        {1, 2, 1, -1}, {2, 5, 1, -1}, {5, 4, 1, 3},                  // face 1 (4-1 exists)
        {4, 7, 2, 3},  {7, 6, 2, -1}, {6, 3, 2, -1},                 // face 2
        {5, 8, 3, -1}, {8, 7, 3, -1},                                // face 3
    };
    ASSERT_EQ(m.nume, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(m.e[i].v1, edges[i].v1) << "edge " << i;
        EXPECT_EQ(m.e[i].v2, edges[i].v2) << "edge " << i;
        EXPECT_EQ(m.e[i].f1, edges[i].f1) << "edge " << i;
        EXPECT_EQ(m.e[i].f2, edges[i].f2) << "edge " << i;
    }
    EXPECT_EQ(ToVec(m.f[3].edg), (std::vector<int>{6, 10, 11, 7}));
    EXPECT_EQ(m.FindEdgeFromVertToVert(4, 1), 1);
    EXPECT_EQ(m.FindEdgeFromVertToVert(1, 4), 1);
    EXPECT_EQ(m.FindEdgeFromVertToVert(0, 4), -1);
    EXPECT_EQ(m.FindEdgeFromVertToVert(0, 99), -1);
    EXPECT_EQ(m.FindEdgeFromVertToVert(-1, 0), -1);
}

TEST(PolyMeshBuild, VertexListsAreCounterClockwise) {
    MNMesh m = MakeGrid(2, 2);
    // Interior vertex 4: starts at its lowest face 0, leaving along 4-3 (-x), then -y, +x, +y.
    EXPECT_EQ(ToVec(m.vfac[4]), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(ToVec(m.vedg[4]), (std::vector<int>{2, 1, 6, 7}));
    // Border vertex 1: starts at the border edge 1-2 (+x), then +y, ends at border 0-1 (-x).
    EXPECT_EQ(ToVec(m.vedg[1]), (std::vector<int>{4, 1, 0}));
    EXPECT_EQ(ToVec(m.vfac[1]), (std::vector<int>{1, 0}));
    // Corner vertex 0: one face between its two border edges.
    EXPECT_EQ(ToVec(m.vedg[0]), (std::vector<int>{0, 3}));
    EXPECT_EQ(ToVec(m.vfac[0]), (std::vector<int>{0}));

    // Geometric check on every mesh: successive edges turn counter-clockwise about the
    // vertex normal.
    for (const MNMesh& mesh :
         {MakeGrid(3, 2), MakeBox(), MakeCylinder(6, 2, true), MakeTriangleFan(7)}) {
        ASSERT_EQ(CheckMesh(mesh), "");
        for (int v = 0; v < mesh.numv; ++v) {
            const IntList& ve = mesh.vedg[v];
            Point3 n = mesh.GetVertexNormal(v);
            for (int k = 0; k + 1 < ve.size(); ++k) {
                Point3 a = mesh.P(mesh.e[ve[k]].OtherVert(v)) - mesh.P(v);
                Point3 b = mesh.P(mesh.e[ve[k + 1]].OtherVert(v)) - mesh.P(v);
                EXPECT_GT(DotProd(CrossProd(a, b), n), 0.0f)
                    << "vertex " << v << " edges " << k << "," << k + 1;
            }
        }
    }
}

TEST(PolyMeshBuild, ClosedMeshesHaveNoBorder) {
    for (const MNMesh& m : {MakeBox(), MakeCylinder(5, 3, true)}) {
        ASSERT_EQ(CheckMesh(m), "");
        for (int e = 0; e < m.nume; ++e) EXPECT_GE(m.e[e].f2, 0) << e;
        for (int v = 0; v < m.numv; ++v) EXPECT_EQ(m.vedg[v].size(), m.vfac[v].size()) << v;
    }
    MNMesh box = MakeBox();
    EXPECT_EQ(box.nume, 12);
    EXPECT_EQ(box.vedg[0].size(), 3);
    MNMesh cyl = MakeCylinder(5, 3, true);
    EXPECT_EQ(cyl.f[15].deg, 5);
    EXPECT_EQ(cyl.nume, 5 * 3 + 5 * 4);
}

TEST(PolyMeshBuild, NonManifoldInputIsRejectedWithTheFaceNamed) {
    const std::vector<Point3> pts(6, Point3());
    struct Case {
        const char* name;
        std::vector<std::vector<int>> faces;
        int face;  // the face the error names
        const char* words;
    };
    const Case cases[] = {
        {"edge in three faces", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 2, "3 faces"},
        {"same direction twice", {{0, 1, 2}, {0, 1, 3}}, 1, "same direction"},
        {"corner repeated", {{0, 1, 2, 1}}, 0, "twice"},
        {"corner out of range", {{0, 1, 2}, {2, 1, 9}}, 1, "out of range"},
        {"negative corner", {{0, -1, 2}}, 0, "out of range"},
        {"two corners", {{0, 1, 2}, {3, 4}}, 1, "at least 3"},
    };
    for (const Case& c : cases) {
        try {
            MNMesh::FromPolygons(pts, c.faces);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const MeshBuildError& err) {
            EXPECT_EQ(err.Face(), c.face) << c.name;
            std::string what = err.what();
            EXPECT_NE(what.find("face " + std::to_string(c.face)), std::string::npos) << what;
            EXPECT_NE(what.find(c.words), std::string::npos) << what;
        }
    }
}

TEST(PolyMeshBuild, RejectedBuildLeavesTheMeshUnchanged) {
    MNMesh m = MakeGrid(2, 2);
    MNMeshInput bad = GridInput(1, 1);
    bad.corners[3] = bad.corners[0];  // repeated corner
    EXPECT_THROW(m.Build(bad), MeshBuildError);
    EXPECT_EQ(m.numf, 4);
    EXPECT_EQ(CheckMesh(m), "");

    MNMeshInput badMap = GridInput(1, 1);
    badMap.maps[0].corners[2] = 17;
    EXPECT_THROW(m.Build(badMap), MeshBuildError);
    MNMeshInput shortMap = GridInput(1, 1);
    shortMap.maps[0].corners.pop_back();
    EXPECT_THROW(m.Build(shortMap), MeshBuildError);
    MNMeshInput badCount = GridInput(1, 1);
    badCount.corners.pop_back();
    EXPECT_THROW(m.Build(badCount), MeshBuildError);
    MNMeshInput twice = GridInput(1, 1);
    twice.maps.push_back(twice.maps[0]);
    EXPECT_THROW(m.Build(twice), MeshBuildError);
    EXPECT_EQ(CheckMesh(m), "");
    EXPECT_EQ(m.numf, 4);
}

TEST(PolyMeshBuild, VertexWhereTwoFansMeet) {
    // Two triangles touching only at vertex 0 (a bow tie), and a lone vertex 5.
    MNMesh m =
        MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {5, 5, 5}},
                             {{0, 1, 2}, {0, 3, 4}});
    ASSERT_EQ(CheckMesh(m), "");
    EXPECT_EQ(m.vfac[0].size(), 2);
    EXPECT_EQ(m.vedg[0].size(), 4) << "two open fans, one after the other";
    EXPECT_EQ(m.vfac[0][0], 0);
    EXPECT_TRUE(m.vedg[5].empty());
    EXPECT_TRUE(m.vfac[5].empty());

    // Two closed cones sharing their apex: two closed fans at vertex 0.
    std::vector<Point3> pts{{0, 0, 0},  {1, 0, 1},    {0, 1, 1}, {-1, -1, 1},
                            {1, 0, -1}, {-1, -1, -1}, {0, 1, -1}};
    MNMesh cones = MNMesh::FromPolygons(
        pts,
        {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}, {0, 4, 5}, {0, 5, 6}, {0, 6, 4}, {4, 6, 5}});
    ASSERT_EQ(CheckMesh(cones), "");
    EXPECT_EQ(cones.vfac[0].size(), 6);
    EXPECT_EQ(cones.vedg[0].size(), 6);
}

TEST(PolyMeshBuild, MapChannelsKeepTheirOwnVertices) {
    MNMesh m = MakeSeamStrip();
    ASSERT_EQ(CheckMesh(m), "");
    const MNMap* uv = m.M(1);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->numv, 8);
    EXPECT_EQ(ToVec(m.MF(1, 1)->tv), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(m.MF(1, 2), nullptr);
    EXPECT_EQ(m.MF(2, 0), nullptr);
    EXPECT_EQ(m.M(-3), nullptr);
    EXPECT_EQ(m.M(99), nullptr);

    MNMeshInput hidden = GridInput(1, 1, 1.0f, false);
    hidden.maps.push_back({-2, {{0, 0, 0}}, {0, 0, 0, 0}});
    MNMesh h = MNMesh::FromInput(hidden);
    EXPECT_EQ(CheckMesh(h), "");
    ASSERT_NE(h.M(-2), nullptr);
    EXPECT_EQ(h.M(-1), nullptr);
}

TEST(PolyMeshBuild, SmoothingGroupsAreKept) {
    MNMeshInput in;
    in.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    in.AddFace({0, 1, 2});
    in.AddFace({0, 2, 3}, 0x5);
    MNMesh m = MNMesh::FromInput(in);
    EXPECT_EQ(m.f[0].smGroup, 0u);
    EXPECT_EQ(m.f[1].smGroup, 0x5u);
}

TEST(PolyMeshBuild, MemoryPerFaceStaysWithinBudget) {
    // A large enough grid that fixed costs vanish; all adjacency and the UV channel included.
    MNMesh m = MakeGrid(300, 300);
    double perFace = double(m.MemoryBytes()) / m.numf;
    EXPECT_LT(perFace, 200.0) << perFace << " bytes per face";
}

// Random polygon soups over a few vertices: each is either refused with MeshBuildError or
// gives a mesh that passes every check, and loops, rings, borders and compaction keep it so.
TEST(PolyMeshBuild, RandomFaceListsNeverBreakTheInvariants) {
    std::uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(n));
    };
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        const int nv = 4 + next(8);
        std::vector<Point3> pts;
        for (int i = 0; i < nv; ++i)
            pts.emplace_back(float(next(5)), float(next(5)), float(next(3)));
        std::vector<std::vector<int>> faces(size_t(1 + next(6)));
        for (auto& face : faces) {
            // Distinct corners mostly; now and then a repeated or out-of-range one.
            std::vector<int> pool(static_cast<size_t>(nv));
            for (int i = 0; i < nv; ++i) pool[size_t(i)] = i;
            for (int i = nv - 1; i > 0; --i) std::swap(pool[size_t(i)], pool[size_t(next(i + 1))]);
            face.assign(pool.begin(), pool.begin() + std::min(nv, 3 + next(3)));
            if (next(15) == 0) face.back() = face.front();
            if (next(15) == 0) face.back() = nv + next(3);
        }
        MNMesh m;
        try {
            m = MNMesh::FromPolygons(pts, faces);
        } catch (const MeshBuildError& err) {
            EXPECT_NE(std::string(err.what()).find("face"), std::string::npos);
            continue;
        }
        ++accepted;
        ASSERT_EQ(CheckMesh(m), "") << "round " << round;
        BitArray loop(m.nume), ring(m.nume), border(m.nume);
        for (int e = 0; e < m.nume; e += 2) loop.Set(e);
        ring = loop;
        m.SelectEdgeLoop(loop);
        m.SelectEdgeRing(ring);
        if (m.nume > 0) m.BorderFromEdge(0, border);
        for (int e : border.SetBits()) EXPECT_LT(m.e[e].f2, 0);
        if (m.numf > 1) m.KillFace(next(m.numf));
        if (m.numv > 0 && next(2) == 0) m.KillVert(next(m.numv));
        m.CollapseDeadStructs();
        ASSERT_EQ(CheckMesh(m), "") << "round " << round << " after compaction";
    }
    EXPECT_GT(accepted, 300) << "the soup should make valid meshes often enough to test them";
}

TEST(PolyMeshBuild, HighValencePoles) {
    // Around a pole of many edges the builder searches sorted lists; results must not change.
    MNMesh fan = MakeTriangleFan(100);
    ASSERT_EQ(CheckMesh(fan), "");
    EXPECT_EQ(fan.vedg[0].size(), 100);
    EXPECT_EQ(fan.vfac[0][0], 0) << "the closed fan starts at its lowest face";
    EXPECT_EQ(fan.FindEdgeFromVertToVert(0, 77), fan.f[76].edg[0]);

    MNMeshInput in;
    in.verts.emplace_back(0.0f, 0.0f, 0.0f);
    for (int k = 1; k <= 60; ++k) in.verts.emplace_back(float(k), 1.0f, 0.0f);
    for (int k = 1; k < 60; ++k) in.AddFace({0, k, k + 1});
    in.AddFace({0, 30, 31});  // a second face along 0->30
    try {
        MNMesh::FromInput(in);
        FAIL() << "accepted";
    } catch (const MeshBuildError& err) {
        EXPECT_EQ(err.Face(), 59);
    }
}

// A large irregular mesh: a grid with holes and some quads split into triangles, so that
// the build takes its parallel paths on a mix of fans, borders and corner-touching faces.
MNMeshInput IrregularInput(int n) {
    MNMeshInput grid = GridInput(n, n, 1.0f, false);
    MNMeshInput in;
    in.verts = grid.verts;
    for (int f = 0; f < n * n; ++f) {
        const int* q = grid.corners.data() + 4 * f;
        if (f % 7 == 3 || f % 11 == 5) continue;  // holes, some meeting at corners only
        if (f % 5 == 1) {
            in.AddFace({q[0], q[1], q[2]});
            in.AddFace({q[0], q[2], q[3]});
        } else {
            in.AddFace(std::span<const int>(q, 4));
        }
    }
    return in;
}

bool SameTopology(const MNMesh& a, const MNMesh& b) {
    if (a.nume != b.nume || a.numf != b.numf || a.numv != b.numv) return false;
    for (int e = 0; e < a.nume; ++e)
        if (a.e[e].v1 != b.e[e].v1 || a.e[e].v2 != b.e[e].v2 || a.e[e].f1 != b.e[e].f1 ||
            a.e[e].f2 != b.e[e].f2)
            return false;
    for (int f = 0; f < a.numf; ++f)
        if (a.f[f].edg != b.f[f].edg) return false;
    return a.vedg == b.vedg && a.vfac == b.vfac;
}

// Large inputs of each shape the builder treats its own way: faces of mixed degrees, all
// quads and all triangles (the face of a corner is computed), poles searched in sorted
// buckets and vertices where fans meet at a corner.
std::vector<std::pair<const char*, MNMeshInput>> ParallelInputs() {
    std::vector<std::pair<const char*, MNMeshInput>> inputs;
    inputs.emplace_back("mixed", IrregularInput(220));
    inputs.emplace_back("quads", GridInput(190, 180));
    MNMeshInput quads = GridInput(170, 170, 1.0f, false), tris;
    tris.verts = quads.verts;
    for (size_t f = 0; f < quads.faceDegrees.size(); ++f) {
        const int* q = quads.corners.data() + 4 * f;
        tris.AddFace({q[0], q[1], q[2]});
        tris.AddFace({q[0], q[2], q[3]});
    }
    inputs.emplace_back("triangles", tris);
    MNMeshInput poles = IrregularInput(200);
    for (int p = 0; p < 3; ++p) {  // closed fans of 40, 41 and 42 triangles
        const int centre = int(poles.verts.size());
        poles.verts.emplace_back(0.0f, 0.0f, float(p + 1));
        for (int k = 0; k < 40 + p; ++k) poles.verts.emplace_back(float(k), 1.0f, float(p + 1));
        for (int k = 0; k < 40 + p; ++k)
            poles.AddFace({centre, centre + 1 + k, centre + 1 + (k + 1) % (40 + p)});
    }
    inputs.emplace_back("poles", poles);
    return inputs;
}

// True when the edges are numbered in order of first appearance, walking the faces in
// order and their corners in order.
bool NumberedByFirstAppearance(const MNMesh& m) {
    int next = 0;
    for (int f = 0; f < m.numf; ++f)
        for (int e : m.f[f].edg) {
            if (e > next) return false;
            if (e == next) ++next;
        }
    return next == m.nume;
}

TEST(PolyMeshBuild, ResultDoesNotDependOnThreads) {
    for (auto& [name, in] : ParallelInputs()) {
        MNMesh many = MNMesh::FromInput(in);
        ASSERT_EQ(CheckMesh(many), "") << name;
        EXPECT_TRUE(NumberedByFirstAppearance(many)) << name;
        MNMesh one;
        {
            tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
            one = MNMesh::FromInput(in);
        }
        EXPECT_TRUE(SameTopology(many, one)) << name;

        // Rebuilding keeps every edge number, whatever the thread count.
        MNMesh again = many;
        again.FillInMesh();
        EXPECT_TRUE(SameTopology(many, again)) << name;
        MNMesh againOne = many;
        {
            tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
            againOne.FillInMesh();
        }
        EXPECT_TRUE(SameTopology(many, againOne)) << name;
    }
}

TEST(PolyMeshBuild, FaultsFoundInParallelNameTheFirstFace) {
    // Several faults far apart in a large input: every thread count names the same one, the
    // one a walk in face order meets first.
    struct Case {
        const char* name;
        int face;  // expected face
    };
    auto faulty = [](const char* name) {
        MNMeshInput in = GridInput(200, 200, 1.0f, false);
        const int* q = in.corners.data();
        const int late[4] = {q[4 * 39000], q[4 * 39000 + 1], q[4 * 39000 + 2], q[4 * 39000 + 3]};
        in.AddFace(
            std::span<const int>(late, 4));  // a duplicate of face 39000 at the end: face 40000
        if (std::string(name) == "winding") {
            // Face 30000 turned round: its edges run with, not against, its neighbours'.
            std::reverse(in.corners.begin() + 4 * 30000, in.corners.begin() + 4 * 30001);
        } else if (std::string(name) == "repeat") {
            in.corners[4 * 25000 + 2] = in.corners[4 * 25000];  // face 25000 repeats a corner
        }
        return in;
    };
    for (Case c : {Case{"duplicate", 40000}, Case{"winding", 30000}, Case{"repeat", 25000}}) {
        const MNMeshInput in = faulty(c.name);
        std::string messages[2];
        for (int threads : {0, 1}) {
            std::unique_ptr<tbb::global_control> limit;
            if (threads == 1)
                limit = std::make_unique<tbb::global_control>(
                    tbb::global_control::max_allowed_parallelism, 1);
            try {
                MNMesh::FromInput(in);
                ADD_FAILURE() << c.name << ": accepted";
            } catch (const MeshBuildError& err) {
                EXPECT_EQ(err.Face(), c.face) << c.name << ": " << err.what();
                messages[threads] = err.what();
            }
        }
        EXPECT_EQ(messages[0], messages[1]) << c.name;
    }
}

}  // namespace

// Channel numbers come from scripts (found by the property fuzzer: TarvBitmapToSel with the
// largest integer as the channel overflowed): any int is a channel the mesh has or does not.
TEST(MNMeshMaps, ChannelNumbersOfAnyIntAreSafe) {
    MNMesh m = fixtures::MakeGrid(1, 1);
    for (int ch :
         {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), MAX_MESHMAPS, -3}) {
        EXPECT_EQ(m.M(ch), nullptr) << ch;
        EXPECT_EQ(m.MF(ch, 0), nullptr) << ch;
        m.ClearMap(ch);
    }
    EXPECT_THROW(m.InitMap(std::numeric_limits<int>::max()), std::out_of_range);
    EXPECT_THROW(m.InitMap(MAX_MESHMAPS), std::out_of_range);
    EXPECT_NE(m.M(1), nullptr);
}

// Large mesh arrays are built and copied with room to grow, so that a small edit of a large
// mesh appends without moving the arrays; the content stays that of plain copies.
namespace {

// Whether every array of `m` of at least the room threshold has room beyond its elements.
std::string ArraysWithoutRoom(const MNMesh& m) {
    std::string missing;
    auto check = [&](const char* name, const auto& items) {
        using T = typename std::decay_t<decltype(items)>::value_type;
        if (items.capacity() < CapacityWithRoom<T>(items.size()))
            missing += std::string(name) + " ";
    };
    check("v", m.v), check("e", m.e), check("f", m.f), check("vedg", m.vedg), check("vfac", m.vfac),
        check("map v", m.M(1)->v), check("map f", m.M(1)->f);
    return missing;
}

TEST(MNMeshArrays, LargeArraysKeepRoomToGrowThroughBuildAndCopy) {
    const MNMesh built = MakeGrid(300, 300);
    ASSERT_GT(built.f.size() * sizeof(MNFace), kMeshArrayRoomFromBytes);
    EXPECT_EQ(ArraysWithoutRoom(built), "");

    const MNMesh copy = built;
    EXPECT_EQ(ArraysWithoutRoom(copy), "");
    EXPECT_EQ(CheckMesh(copy), "");
    ASSERT_EQ(copy.numf, built.numf);
    for (int f : {0, built.numf / 2, built.numf - 1})
        EXPECT_EQ(ToVec(copy.f[size_t(f)].vtx), ToVec(built.f[size_t(f)].vtx)) << f;

    // Assigned over a small mesh: new blocks, with room; over a mesh as large: its blocks.
    MNMesh small = MakeGrid(2, 2);
    small = built;
    EXPECT_EQ(ArraysWithoutRoom(small), "");
    const MNFace* faces = small.f.data();
    small = copy;
    EXPECT_EQ(small.f.data(), faces);
    EXPECT_EQ(ToVec(small.vedg[7]), ToVec(built.vedg[7]));

    // Small arrays are copied exactly: their room would be resident heap.
    const MNMesh tiny = MakeGrid(3, 3), tinyCopy = tiny;
    EXPECT_EQ(tinyCopy.f.capacity(), tinyCopy.f.size());
}

}  // namespace
