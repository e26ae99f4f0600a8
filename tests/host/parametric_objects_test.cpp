// The parametric primitives: valid meshes facing outwards, counts and the documented numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/scene/scene.h"
#include "platform/mesh_check.h"
#include "tests/poly/kernel_support.h"

namespace {

using tarvex::host::ParametricKind;
using tarvex::host::ParametricObject;
using tarvex::host::ParametricParams;

// Builds plane, box, cylinder, sphere and torus meshes from parameter sets and checks them in two
// ways. A table of cases feeds one parameterised test, which compares vertex and face counts,
// tests every face normal against a per-kind outward direction and bounds the texture coordinates.
// The remaining tests pin individual vertex, face and map indices, so a change in build order
// fails even when the shape stays the same. The plane is also compared with a second mesh
// assembled from an explicit face list.
struct PrimitiveCase {
    const char* name;
    ParametricKind kind;
    ParametricParams params;
    int verts, faces;
};

// Starts from default parameters and lets the callback change some of them, so a case lists just
// what differs and can be written inline in the table.
ParametricParams With(auto&& set) {
    ParametricParams p;
    set(p);
    return p;
}

// Where "outwards" points for a face centred at c.
Point3 OutwardsAt(const PrimitiveCase& pc, Point3 c) {
    // The caller looks only at the sign of a dot product with this vector, so its length does not
    // matter and nothing is normalised on return.
    switch (pc.kind) {
        case ParametricKind::Plane:
            return Point3(0.0f, 0.0f, 1.0f);
        case ParametricKind::Box:
            // The base sits at z = 0, so the solid's middle is half the height up.
            return c - Point3(0.0f, 0.0f, pc.params.height / 2);
        case ParametricKind::Cylinder:
            return c - Point3(0.0f, 0.0f, pc.params.height / 2);
        case ParametricKind::Sphere:
            return c;
        case ParametricKind::Torus: {
            // Dropping z and scaling to radius1 gives the point of the tube's centre circle
            // nearest to the face.
            Point3 ring(c.x, c.y, 0.0f);
            return c - ring.Normalize() * pc.params.radius1;  // away from the tube's centre line
        }
    }
    return {};
}

// The last two numbers are the expected vertices and faces. For the sphere with 8 segments that is
// two poles plus 3 rings of 8, and 4 bands of 8 faces. SphereMinimal asks for 1 segment but
// expects the counts of 4: two poles plus one ring of 4, and 2 bands of 4.
const PrimitiveCase kCases[] = {
    {"Plane3x2", ParametricKind::Plane, With([](ParametricParams& p) {
         p.widthSegs = 3;
         p.lengthSegs = 2;
     }),
     12, 6},
    {"Box1", ParametricKind::Box, ParametricParams{}, 8, 6},
    {"Box234", ParametricKind::Box, With([](ParametricParams& p) {
         // Of the 60 lattice points, the 1 * 2 * 3 inside the box are not on the surface, leaving
         // 54 vertices. The three pairs of sides give 52 faces.
         p.widthSegs = 2;
         p.lengthSegs = 3;
         p.heightSegs = 4;
     }),
     3 * 4 * 5 - 1 * 2 * 3, 2 * (6 + 8 + 12)},
    {"Cylinder", ParametricKind::Cylinder, With([](ParametricParams& p) {
         // Three rings of 6 vertices; 12 side faces plus one n-gon per cap, with no vertex at the
         // cap centres.
         p.sides = 6;
         p.heightSegs = 2;
     }),
     18, 14},
    {"CylinderCapSegs", ParametricKind::Cylinder, With([](ParametricParams& p) {
         // Four rings up the side plus one inner ring per cap make 6 rings of 5. Each cap is an
         // n-gon surrounded by 5 faces.
         p.sides = 5;
         p.heightSegs = 3;
         p.capSegs = 2;
     }),
     (4 + 3 - 1) * 5, 2 * (1 + 5) + 15},
    {"Sphere", ParametricKind::Sphere, With([](ParametricParams& p) { p.segs = 8; }), 2 + 3 * 8,
     32},
    {"SphereMinimal", ParametricKind::Sphere, With([](ParametricParams& p) { p.segs = 1; }), 6, 8},
    {"Torus", ParametricKind::Torus, With([](ParametricParams& p) {
         // Both directions close on themselves, so no extra row is needed and vertices and faces
         // both number 8 * 5.
         p.segs = 8;
         p.sides = 5;
     }),
     40, 40},
};

class ParametricObjectTest : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(ParametricObjectTest, BuildsAValidOutwardMeshWithUVs) {
    const PrimitiveCase& pc = GetParam();
    MNMesh mesh = ParametricObject(pc.kind, pc.params).BuildMesh();
    // An empty string means no fault was found; the test stops otherwise, because the loops below
    // index into the mesh.
    ASSERT_EQ(CheckMesh(mesh), "");
    EXPECT_EQ(mesh.numv, pc.verts);
    EXPECT_EQ(mesh.numf, pc.faces);
    for (int f = 0; f < mesh.numf; ++f) {
        Point3 n = mesh.GetFaceNormal(f, true);
        // Strictly greater, so a zero normal fails as well as an inward one.
        EXPECT_GT(DotProd(n, OutwardsAt(pc, mesh.GetFaceCenter(f))), 0.0f) << "face " << f;
    }
    const MNMap* uv = mesh.M(1);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->numf, mesh.numf);
    for (int i = 0; i < uv->numv; ++i) {
        EXPECT_GE(uv->V(i).x, 0.0f);
        EXPECT_LE(uv->V(i).x, 1.0f);
        EXPECT_GE(uv->V(i).y, 0.0f);
        EXPECT_LE(uv->V(i).y, 1.0f);
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, ParametricObjectTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParametricNumbering, PlaneIsRowMajorFromMinusXMinusY) {
    ParametricParams p;
    // Vertices end up 10 apart both ways: (2, 1) lies at -15 + 20 and -10 + 10.
    p.width = 30;
    p.length = 20;
    p.widthSegs = 3;
    p.lengthSegs = 2;
    MNMesh m = ParametricObject(ParametricKind::Plane, p).BuildMesh();
    EXPECT_EQ(m.P(0), Point3(-15, -10, 0));
    EXPECT_EQ(m.P(1 * 4 + 2), Point3(5, 0, 0));  // (i 2, j 1)
    // Faces run 3 to a row but vertices 4, so face (1, 1) is 1 * 3 + 1 = 4.
    EXPECT_EQ(m.F(4)->vtx[0], 1 * 4 + 1);        // face (i 1, j 1) starts at vertex (1, 1)
    EXPECT_EQ(m.MF(1, 0)->tv[2], 5);             // map vertex = vertex
    EXPECT_EQ(m.M(1)->V(5), Point3(1.0f / 3, 0.5f, 0));
}

// The plane as its documented face list, built by MNMesh::Build: what the plane's own
// construction (which writes the arrays directly) must equal bit for bit.
MNMesh ReferencePlane(const ParametricParams& p) {
    // Counts below one are raised to one, which also keeps the ratios from dividing by zero.
    const int ws = std::max(1, p.widthSegs), ls = std::max(1, p.lengthSegs);
    auto ratio = [](int a, int b) { return static_cast<float>(a) / static_cast<float>(b); };
    MNMeshInput in;
    MNMapInput uv;
    uv.channel = 1;
    for (int j = 0; j <= ls; ++j)
        for (int i = 0; i <= ws; ++i) {
            // The ratio is taken first and then scaled; another order of operations could round
            // differently and break the bitwise comparison.
            in.verts.emplace_back(-p.width / 2 + p.width * ratio(i, ws),
                                  -p.length / 2 + p.length * ratio(j, ls), 0.0f);
            uv.verts.emplace_back(ratio(i, ws), ratio(j, ls), 0.0f);
        }
    auto vert = [&](int i, int j) { return j * (ws + 1) + i; };
    for (int j = 0; j < ls; ++j)
        for (int i = 0; i < ws; ++i) {
            in.AddFace({vert(i, j), vert(i + 1, j), vert(i + 1, j + 1), vert(i, j + 1)}, 1);
            // Reuses the four corners AddFace just appended. This works because positions and map
            // vertices are pushed in step and share their indices.
            for (int k = 0; k < 4; ++k) uv.corners.push_back(in.corners[in.corners.size() - 4 + k]);
        }
    // The map is copied here, so it has to be complete by now.
    in.maps.push_back(uv);
    return MNMesh::FromInput(in);
}

TEST(ParametricNumbering, PlaneEqualsItsFaceListBuiltByTheMesh) {
    // Single rows and columns, odd sizes, and one large enough for the parallel passes.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 6}, {5, 1}, {2, 2}, {3, 2}, {7, 4}, {130, 70}};
    for (auto [ws, ls] : sizes) {
        ParametricParams p;
        p.widthSegs = ws;
        p.lengthSegs = ls;
        p.width = 13.5f;
        p.length = 7.25f;
        const MNMesh built = ParametricObject(ParametricKind::Plane, p).BuildMesh();
        EXPECT_EQ(kernel_test::MeshDiff(built, ReferencePlane(p)), "") << ws << " x " << ls;
        EXPECT_EQ(CheckMesh(built), "") << ws << " x " << ls;
        ASSERT_NE(built.M(1), nullptr);
        EXPECT_EQ(built.M(1)->flags, ReferencePlane(p).M(1)->flags);
    }
}

// The plane's large arrays are made with room to grow (see platform/mesh_array.h): a small
// edit of a freshly built plane does not move them.
TEST(ParametricNumbering, LargePlaneArraysHaveRoomToGrow) {
    ParametricParams p;
    p.widthSegs = p.lengthSegs = 300;
    const MNMesh built = ParametricObject(ParametricKind::Plane, p).BuildMesh();
    ASSERT_GT(built.vedg.size() * sizeof(IntList), kMeshArrayRoomFromBytes);
    EXPECT_GE(built.f.capacity(), CapacityWithRoom<MNFace>(built.f.size()));
    EXPECT_GE(built.e.capacity(), CapacityWithRoom<MNEdge>(built.e.size()));
    EXPECT_GE(built.vedg.capacity(), CapacityWithRoom<IntList>(built.vedg.size()));
    EXPECT_GE(built.M(1)->f.capacity(), CapacityWithRoom<MNMapFace>(built.M(1)->f.size()));
}

TEST(ParametricNumbering, BoxCornersGoBottomToTopThenYThenX) {
    ParametricParams p;
    p.width = 2;
    p.length = 4;
    p.height = 6;
    MNMesh m = ParametricObject(ParametricKind::Box, p).BuildMesh();
    // x changes fastest, then y, then z: vertex 5 = 1 + 4 is +x, -y, top, or (1, -2, 6).
    const Point3 expected[] = {{-1, -2, 0}, {1, -2, 0}, {-1, 2, 0}, {1, 2, 0},
                               {-1, -2, 6}, {1, -2, 6}, {-1, 2, 6}, {1, 2, 6}};
    for (int v = 0; v < 8; ++v) EXPECT_EQ(m.P(v), expected[v]) << v;
    // Bottom, top, front, right, back, left.
    const Point3 normals[] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(m.GetFaceNormal(f, true), normals[f]) << f;
    EXPECT_EQ(m.M(1)->numv, 24);  // every side has its own map corners
}

TEST(ParametricNumbering, CylinderRingsAndSphereAndTorusStarts) {
    ParametricParams p;
    p.sides = 4;
    p.radius = 2;
    p.height = 3;
    p.heightSegs = 2;
    MNMesh cyl = ParametricObject(ParametricKind::Cylinder, p).BuildMesh();
    EXPECT_NEAR(cyl.P(1).y, 2.0f, 1e-5f);  // bottom rim, a quarter turn from +x
    EXPECT_NEAR(cyl.P(4).z, 1.5f, 1e-5f);  // the middle ring
    EXPECT_NEAR(cyl.P(8).z, 3.0f, 1e-5f);  // the top rim
    EXPECT_EQ(cyl.F(0)->deg, 4);           // bottom cap n-gon
    EXPECT_EQ(cyl.F(0)->vtx[1], 3);        // ... wound clockwise from above

    // The same parameters carry on, so the sphere's radius is still the 2 set for the cylinder.
    p.segs = 6;
    MNMesh sphere = ParametricObject(ParametricKind::Sphere, p).BuildMesh();
    EXPECT_EQ(sphere.P(0), Point3(0, 0, 2));
    EXPECT_EQ(sphere.P(sphere.numv - 1), Point3(0, 0, -2));
    EXPECT_EQ(sphere.F(0)->deg, 3);

    p.radius1 = 10;
    // The outermost point is at 10 + 2 = 12. Numbering goes round the tube first, so with 4 sides
    // vertex 1 is a quarter turn on, at height radius2.
    p.radius2 = 2;
    p.segs = 4;
    p.sides = 4;
    MNMesh torus = ParametricObject(ParametricKind::Torus, p).BuildMesh();
    EXPECT_NEAR(torus.P(0).x, 12.0f, 1e-5f);  // outer equator on +x
    EXPECT_NEAR(torus.P(1).z, 2.0f, 1e-5f);   // rising towards +z
}

}  // namespace
