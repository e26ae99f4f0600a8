/*
 * Builds small polygon meshes by kind name and hands out one at random, mixed with meshes read
 * from OBJ files. The file-local builders fill an MNMeshInput, or vertex and face lists, and let
 * MNMesh turn that into a mesh, while simpler kinds come straight from the test fixtures. The
 * constructor loads the OBJ files once; Pick then draws one index over kinds and files together
 * and either copies a loaded mesh or calls Make. Randomness comes only from the generator the
 * caller passes in, so adding or removing a draw changes the meshes that follow.
 */
#include "fuzz/property/fuzz_meshes.h"

#include <cmath>
#include <filesystem>

#include "host/scene/obj_file.h"
#include "tests/support/mesh_fixtures.h"

namespace tarvex::fuzz {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both ends are included: Int(rng, 0, 3) can give 0, 1, 2 or 3.
int Int(std::mt19937_64& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}
float Real(std::mt19937_64& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// A UV sphere: `rings` bands between two poles, triangles around the poles.
MNMesh Sphere(int sides, int rings) {
    MNMeshInput in;
    in.verts.emplace_back(0.0f, 0.0f, 1.0f);
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            // theta runs down from the north pole. The loop leaves out r = 0 and r = rings, where
            // a whole ring would collapse to a point; each pole is a single vertex instead.
            const double theta = kPi * r / rings, phi = 2 * kPi * s / sides;
            in.verts.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                  std::cos(theta));
        }
    in.verts.emplace_back(0.0f, 0.0f, -1.0f);
    const int south = int(in.verts.size()) - 1;
    // Wraps s around the ring, so the last side closes onto the first: with 5 sides, ring(2, 5) is
    // 1 + 5 + 0 = 6, the same vertex as ring(2, 0). The leading 1 skips the north pole.
    auto ring = [&](int r, int s) { return 1 + (r - 1) * sides + ((s % sides) + sides) % sides; };
    for (int s = 0; s < sides; ++s) in.AddFace({0, ring(1, s), ring(1, s + 1)});
    // With two rings this adds nothing, and the two pole fans share the single middle ring.
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < sides; ++s)
            in.AddFace({ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s + 1)});
    // The ring corners run backwards compared with the north fan, so each shared edge is walked in
    // opposite directions by its two faces.
    for (int s = 0; s < sides; ++s) in.AddFace({south, ring(rings - 1, s + 1), ring(rings - 1, s)});
    return MNMesh::FromInput(in);
}

// Random triangles over a small point cloud: each is kept only when the mesh still builds.
MNMesh TriangleSoup(std::mt19937_64& rng) {
    const int points = Int(rng, 4, 14);
    std::vector<Point3> verts;
    for (int i = 0; i < points; ++i)
        verts.emplace_back(Real(rng, -1, 1), Real(rng, -1, 1), Real(rng, -0.3f, 0.3f));
    std::vector<std::vector<int>> faces;
    // Gives a mesh with points but no faces if every triangle below is skipped or rejected.
    MNMesh mesh = MNMesh::FromPolygons(verts, {});
    for (int t = 0; t < points * 2; ++t) {
        std::vector<int> face{Int(rng, 0, points - 1), Int(rng, 0, points - 1),
                              Int(rng, 0, points - 1)};
        if (face[0] == face[1] || face[1] == face[2] || face[0] == face[2]) continue;
        faces.push_back(face);
        try {
            // Rebuilds from the whole list. When the build throws, the assignment never happens,
            // so mesh keeps the last good state, and the pop below stops the rejected triangle
            // from failing later attempts.
            mesh = MNMesh::FromPolygons(verts, faces);
        } catch (const std::exception&) {
            faces.pop_back();
        }
    }
    return mesh;
}

// A grid with some faces left out: inner borders and holes.
MNMesh Holed(std::mt19937_64& rng) {
    const int nx = Int(rng, 2, 6), ny = Int(rng, 2, 6);
    MNMeshInput grid = fixtures::GridInput(nx, ny, 1.0f, false);
    MNMeshInput in;
    // Copies all vertices so the grid's corner indices stay valid; those used only by dropped
    // faces end up isolated.
    in.verts = grid.verts;
    // Each quad is kept with a chance of 3 in 4. Its corners are the four entries from 4 * f on.
    for (int f = 0; f < nx * ny; ++f)
        if (Int(rng, 0, 3) != 0) in.AddFace(std::span<const int>(grid.corners.data() + 4 * f, 4));
    // Puts the first quad back if every one was dropped, so the result always has a face.
    if (in.faceDegrees.empty()) in.AddFace(std::span<const int>(grid.corners.data(), 4));
    return MNMesh::FromInput(in);
}

// Two triangle fans meeting at one vertex only.
MNMesh BowTie() {
    MNMeshInput in;
    in.verts = {{0, 0, 0},     {1, 0.5f, 0},   {1, -0.5f, 0},
                {-1, 0.5f, 0}, {-1, -0.5f, 0}, {0.5f, 1, 0}};
    // This triangle and {0, 1, 5} share edge 0-1 and form one fan; {0, 3, 4} touches them at
    // vertex 0 alone.
    in.AddFace({0, 2, 1});
    in.AddFace({0, 3, 4});
    in.AddFace({0, 1, 5});
    return MNMesh::FromInput(in);
}

// Several elements: a box, a grid and a fan side by side, with isolated vertices.
MNMesh Elements(bool isolated) {
    MNMeshInput in;
    auto append = [&](const MNMesh& part, Point3 offset) {
        // Taken before the part's vertices are added, since its corner indices must shift by the
        // count already there.
        const int base = int(in.verts.size());
        for (int i = 0; i < part.numv; ++i) in.verts.push_back(part.v[size_t(i)].p + offset);
        for (int f = 0; f < part.numf; ++f) {
            std::vector<int> corners;
            for (int k = 0; k < part.f[size_t(f)].deg; ++k)
                corners.push_back(base + part.f[size_t(f)].vtx[size_t(k)]);
            in.AddFace(corners);
        }
    };
    append(fixtures::MakeBox(), {0, 0, 0});
    append(fixtures::MakeGrid(2, 2), {3, 0, 0});
    append(fixtures::MakeTriangleFan(5), {0, 4, 0});
    if (isolated) {
        in.verts.emplace_back(9.0f, 9.0f, 9.0f);
        in.verts.emplace_back(-3.0f, 1.0f, 0.0f);
    }
    return MNMesh::FromInput(in);
}

// Faces of no area and coincident vertices.
MNMesh Degenerate() {
    MNMeshInput in;
    in.verts = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    // Vertices 0 and 3 coincide, as do 1 and 2, so this quad collapses to a segment. The next face
    // is a unit square with one corner doubled, joined to the quad along the zero-length edge 1-2.
    in.AddFace({0, 1, 2, 3});
    in.AddFace({1, 4, 5, 6, 2});
    return MNMesh::FromInput(in);
}

// A cylinder whose map channel 1 is cut along one side: a seam from cap to cap.
MNMesh SeamedCylinder(int sides) {
    MNMesh mesh = fixtures::MakeCylinder(sides, 2, false);
    MNMeshInput in;
    for (int i = 0; i < mesh.numv; ++i) in.verts.push_back(mesh.v[size_t(i)].p);
    MNMapInput uv;
    uv.channel = 1;
    for (int r = 0; r <= 2; ++r)
        for (int s = 0; s <= sides; ++s)
            uv.verts.emplace_back(float(s) / float(sides), float(r) / 2.0f, 0.0f);
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s < sides; ++s) {
            in.AddFace({fixtures::CylVert(sides, r, s), fixtures::CylVert(sides, r, s + 1),
                        fixtures::CylVert(sides, r + 1, s + 1),
                        fixtures::CylVert(sides, r + 1, s)});
            const int row = sides + 1;
            // Must follow the corner order of the face just added. With 3 sides a row holds 4, and
            // the last face of the first band gets 2, 3, 7, 6: it ends at column 3 rather than
            // returning to column 0.
            for (int c : {r * row + s, r * row + s + 1, (r + 1) * row + s + 1, (r + 1) * row + s})
                uv.corners.push_back(c);
        }
    in.maps.push_back(std::move(uv));
    return MNMesh::FromInput(in);
}

}  // namespace

// Each name needs a matching branch in Make, since an unmatched one silently yields the empty
// mesh. The order matters too, because Pick chooses by index.
std::vector<std::string> MeshSource::Kinds() {
    return {"grid",
            "box",
            "cylinder",
            "open cylinder",
            "sphere",
            "triangle soup",
            "holed grid",
            "fan",
            "bow-tie",
            "elements",
            "isolated",
            "seam strip",
            "seamed cylinder",
            "degenerate",
            "empty",
            "single face"};
}

NamedMesh MeshSource::Make(const std::string& kind, std::mt19937_64& rng) {
    NamedMesh m{kind, {}};
    if (kind == "grid")
        m.mesh = fixtures::MakeGrid(Int(rng, 1, 7), Int(rng, 1, 6), Real(rng, 0.2f, 2.0f));
    else if (kind == "box")
        m.mesh = fixtures::MakeBox();
    else if (kind == "cylinder")
        m.mesh = fixtures::MakeCylinder(Int(rng, 3, 9), Int(rng, 1, 4), true);
    else if (kind == "open cylinder")
        m.mesh = fixtures::MakeCylinder(Int(rng, 3, 9), Int(rng, 1, 4), false);
    else if (kind == "sphere")
        m.mesh = Sphere(Int(rng, 3, 8), Int(rng, 2, 6));
    else if (kind == "triangle soup")
        m.mesh = TriangleSoup(rng);
    else if (kind == "holed grid")
        m.mesh = Holed(rng);
    else if (kind == "fan")
        m.mesh = fixtures::MakeTriangleFan(Int(rng, 3, 9));
    else if (kind == "bow-tie")
        m.mesh = BowTie();
    else if (kind == "elements")
        m.mesh = Elements(false);
    else if (kind == "isolated")
        m.mesh = Elements(true);
    else if (kind == "seam strip")
        m.mesh = fixtures::MakeSeamStrip();
    else if (kind == "seamed cylinder")
        m.mesh = SeamedCylinder(Int(rng, 3, 7));
    else if (kind == "degenerate")
        m.mesh = Degenerate();
    else if (kind == "single face")
        m.mesh =
            MNMesh::FromPolygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}}, {{0, 1, 2, 3}});
    return m;  // "empty": no elements at all
}

MeshSource::MeshSource(const std::string& objFolder) {
    if (objFolder.empty() || !std::filesystem::is_directory(objFolder)) return;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(objFolder))
        if (entry.path().extension() == ".obj") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());  // the same order on every machine
    for (const auto& path : paths) {
        try {
            // A file that throws while being read is skipped and the rest still load.
            files_.push_back({"obj " + path.filename().string(), host::ReadObj(path.string())});
        } catch (const std::exception&) {
        }
    }
}

NamedMesh MeshSource::Pick(std::mt19937_64& rng) const {
    static const std::vector<std::string> kinds = Kinds();
    // Kinds and files have equal weight per entry. With 16 kinds and 4 files the choice is 0 to
    // 19, and 17 means files_[1].
    const int choice = Int(rng, 0, int(kinds.size() + files_.size()) - 1);
    if (choice >= int(kinds.size())) return files_[size_t(choice) - kinds.size()];
    return Make(kinds[size_t(choice)], rng);
}

}  // namespace tarvex::fuzz
