/*
 * Checks the binary mesh format by writing meshes, reading them back and comparing them element by
 * element, then by altering the bytes of a good file and expecting a refusal. RoundTrip and
 * ExpectSameMesh carry the first half; Bytes and WriteBytes load a file the writer made, so that a
 * test can change it and store it again. A refused file must throw MeshFileError with its reason
 * in the text, and a mesh that does come back must pass CheckMesh. The last test goes through the
 * script functions, where the same reasons appear as script errors.
 */
#include "host/scene/mesh_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

using tarvex::host::MeshFileError;
using tarvex::host::ReadMeshFile;
using tarvex::host::WriteMeshFile;

namespace {

// The folder lies in the build tree and is created on demand; nothing here removes it, so files of
// an earlier run can still be there. A test that expects a file to be absent has to delete it
// first.
std::filesystem::path TempDir() {
    std::filesystem::path dir = std::filesystem::path(TARVEX_BINARY_DIR) / "test-tmp" / "tvxm";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string PathOf(const std::string& name) {
    return (TempDir() / name).string();
}

// Each call overwrites the same file, so a result has to be the returned mesh and never the file
// of an earlier call.
MNMesh RoundTrip(const MNMesh& mesh) {
    const std::string path = PathOf("round.tvxm");
    WriteMeshFile(path, mesh);
    return ReadMeshFile(path);
}

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary: it is destroyed, and the file flushed and closed, at the end of the
// statement, so the caller can read the file at once. Opening it this way also truncates an older,
// longer file.
void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<int> Corners(const MNMesh& m, int ff) {
    return {m.f[size_t(ff)].vtx.begin(), m.f[size_t(ff)].vtx.end()};
}

// A mesh without map channel 1 gives an empty list, so two meshes that both lack the channel
// compare equal.
std::vector<int> MapCorners(const MNMesh& m, int ff) {
    const MNMapFace* mf = m.MF(1, ff);
    return mf ? std::vector<int>(mf->tv.begin(), mf->tv.end()) : std::vector<int>{};
}

// Positions, faces, map channel 1, materials and the selection, element by element.
void ExpectSameMesh(const MNMesh& a, const MNMesh& b) {
    // The counts are asserted first because the loops index b with a's counts. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.numv, b.numv);
    ASSERT_EQ(a.numf, b.numf);
    ASSERT_EQ(a.nume, b.nume);
    for (int v = 0; v < a.numv; ++v) {
        // Exact comparison, no tolerance: the format must keep every float as it is.
        EXPECT_EQ(a.P(v), b.P(v)) << "vertex " << v;
        EXPECT_EQ(a.v[size_t(v)].GetFlag(MN_SEL), b.v[size_t(v)].GetFlag(MN_SEL)) << "vertex " << v;
    }
    for (int f = 0; f < a.numf; ++f) {
        EXPECT_EQ(Corners(a, f), Corners(b, f)) << "face " << f;
        EXPECT_EQ(MapCorners(a, f), MapCorners(b, f)) << "face " << f;
        EXPECT_EQ(a.f[size_t(f)].material, b.f[size_t(f)].material) << "face " << f;
        EXPECT_EQ(a.f[size_t(f)].GetFlag(MN_SEL), b.f[size_t(f)].GetFlag(MN_SEL)) << "face " << f;
    }
    // Edges are matched by their two end vertices, since the mesh read back may number its edges
    // differently; with equal edge counts it is enough to look up each edge of a in b.
    for (int e = 0; e < a.nume; ++e) {
        const MNEdge& ea = a.e[size_t(e)];
        const int eb = b.FindEdgeFromVertToVert(ea.v1, ea.v2);
        ASSERT_GE(eb, 0) << "edge " << e;
        EXPECT_EQ(ea.GetFlag(MN_SEL), b.e[size_t(eb)].GetFlag(MN_SEL)) << "edge " << e;
    }
    ASSERT_EQ(a.M(1) != nullptr, b.M(1) != nullptr);
    if (!a.M(1)) return;
    ASSERT_EQ(a.M(1)->numv, b.M(1)->numv);
    for (int t = 0; t < a.M(1)->numv; ++t) EXPECT_EQ(a.M(1)->V(t), b.M(1)->V(t)) << "map " << t;
}

// A grid of 20 vertices and 12 faces with something to lose in every part of the file: awkward
// floats, a third map coordinate, materials and all three kinds of selection.
MNMesh SelectedGrid() {
    MNMesh grid = fixtures::MakeGrid(4, 3);
    // 0.1 has no exact binary form and the last value is the largest finite float, so any detour
    // through rounded text or scaling would show.
    grid.P(5) = Point3(0.1f, -2.5e-7f, 3.4028235e38f);
    grid.M(1)->V(2) = Point3(0.25f, 0.5f, 0.75f);  // a third coordinate survives too
    // Gives 0, 2, 4, 1, 3 and then repeats, so neighbouring faces differ and a shifted material
    // table is noticed. The last face then gets 65535, the largest value 16 bits hold.
    for (int f = 0; f < grid.numf; ++f) grid.f[size_t(f)].material = std::uint16_t(f * 7 % 5);
    grid.f[size_t(grid.numf - 1)].material = 65535;
    for (int v : {0, 6, 19}) grid.v[size_t(v)].SetFlag(MN_SEL);
    for (int f : {1, 11}) grid.f[size_t(f)].SetFlag(MN_SEL);
    // Picks the first and the last edge too, where an index that is off by one would fall outside.
    for (int e : {0, 4, grid.nume - 1}) grid.e[size_t(e)].SetFlag(MN_SEL);
    return grid;
}

}  // namespace

TEST(MeshFile, RoundTripKeepsNumbersMapMaterialsAndSelection) {
    const MNMesh grid = SelectedGrid();
    ExpectSameMesh(grid, RoundTrip(grid));

    // The strip has a map seam, so its map corners cannot be derived from its vertex corners and
    // must be stored on their own.
    const MNMesh strip = fixtures::MakeSeamStrip();
    MNMesh back = RoundTrip(strip);
    ExpectSameMesh(strip, back);
    EXPECT_EQ(CheckMesh(back), "");

    const MNMesh plain = fixtures::MakeCylinder(7, 2, true);  // no map channel, mixed degrees
    ASSERT_EQ(plain.M(1), nullptr);
    ExpectSameMesh(plain, RoundTrip(plain));

    // A mesh without any elements is a valid file, not an error.
    ExpectSameMesh(MNMesh(), RoundTrip(MNMesh()));
}

TEST(MeshFile, DeadElementsAreLeftOutAndTheRestRenumberedInOrder) {
    MNMesh grid = SelectedGrid();
    // Killing the first face moves every later face down by one, which is why face f read back is
    // compared with face f + 1 of the grid.
    grid.f[0].SetFlag(MN_DEAD);
    grid.v[19].SetFlag(MN_DEAD);  // the last vertex: the face on it is left out too
    const MNMesh back = RoundTrip(grid);
    // One vertex less, but two faces less: face 0 is dead itself and face 11 uses dead vertex 19.
    // As 19 is the last vertex, the others keep their numbers and the corner lists can be compared
    // directly.
    ASSERT_EQ(back.numv, grid.numv - 1);
    ASSERT_EQ(back.numf, grid.numf - 2);
    for (int v = 0; v < back.numv; ++v) EXPECT_EQ(back.P(v), grid.P(v));
    for (int f = 0; f < back.numf; ++f) {
        EXPECT_EQ(Corners(back, f), Corners(grid, f + 1));
        EXPECT_EQ(back.f[size_t(f)].material, grid.f[size_t(f + 1)].material);
    }
}

TEST(MeshFile, NonFinitePositionsAreRefusedBeforeWriting) {
    MNMesh grid = fixtures::MakeGrid(2, 2);
    grid.P(3).y = std::numeric_limits<float>::quiet_NaN();
    const std::string path = PathOf("nonfinite.tvxm");
    // A file left by an earlier run would make the check for its absence fail.
    std::filesystem::remove(path);
    EXPECT_THROW(WriteMeshFile(path, grid), MeshFileError);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The writer does not create missing folders; a path it cannot open is a MeshFileError as
    // well.
    EXPECT_THROW(WriteMeshFile(PathOf("no/such/folder.tvxm"), fixtures::MakeBox()), MeshFileError);
}

// Each damaged file is refused with a reason, never read past its end or built half-way.
TEST(MeshFile, DamagedFilesAndRefusedMeshesNameTheReason) {
    const std::string good = PathOf("good.tvxm");
    WriteMeshFile(good, fixtures::MakeGrid(2, 1));  // 6 vertices, 2 faces, 8 corners
    const std::vector<char> bytes = Bytes(good);
    // Byte offsets into this one file: the header takes 56 bytes, 6 positions of 12 bytes follow
    // up to byte 128, then 2 degrees of 4 bytes up to 136, where the corners start. They hold only
    // for the 2 by 1 grid and must change with it or with the format.
    constexpr size_t kHeader = 56, kPositions = kHeader, kDegrees = kPositions + 6 * 12;
    constexpr size_t kCorners = kDegrees + 2 * 4;
    auto setInt = [](std::vector<char>& b, size_t at, std::int32_t value) {
        std::memcpy(b.data() + at, &value, 4);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
        const char* reason;
    };
    // Each case breaks one thing and names a part of the message it must give. Some break two
    // rules at once: with degrees 2 and 4 the sum is 6 and not 8, yet the face with two corners is
    // what gets reported. Degrees 5 and 4 are each allowed, so there only the sum of 9 is wrong.
    const std::vector<Case> cases = {
        {"wrong magic", [](auto& b) { b[0] = 'X'; }, "not a Tarvex mesh file"},
        {"too short for a header", [](auto& b) { b.resize(20); }, "not a Tarvex mesh file"},
        {"cut short", [](auto& b) { b.pop_back(); }, "not the length its counts give"},
        {"longer", [](auto& b) { b.push_back(0); }, "not the length its counts give"},
        {"unknown part", [](auto& b) { b[8] |= 8; }, "newer version"},
        {"huge count",
         [](auto& b) {
             // 2^62 is chosen for overflow: multiplied by an element size of 4 or 12 in 64 bits it
             // wraps to 0, so a length check that just multiplies could accept it.
             const std::uint64_t huge = std::uint64_t(1) << 62;
             std::memcpy(b.data() + 16, &huge, 8);
         },
         "not the length its counts give"},
        {"face of two corners", [&](auto& b) { setInt(b, kDegrees, 2); }, "face 0 has 2 corners"},
        {"degrees not summing up", [&](auto& b) { setInt(b, kDegrees, 5); }, "corners, not 8"},
        {"corner out of range", [&](auto& b) { setInt(b, kCorners + 4, 6); }, "corner 1 is 6"},
        {"negative corner", [&](auto& b) { setInt(b, kCorners, -1); }, "corner 0 is -1"},
        {"non-finite position",
         [&](auto& b) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             // Skips vertex 0 (12 bytes) and the x of vertex 1 (4 bytes), so the NaN lands in the
             // y of vertex 1.
             std::memcpy(b.data() + kPositions + 12 + 4, &nan, 4);
         },
         "vertex 1 is not finite"},
        {"repeated corner", [&](auto& b) { setInt(b, kCorners + 4, 0); },
         "face 0: uses vertex 0 twice"},
    };
    const std::string bad = PathOf("bad.tvxm");
    for (const Case& c : cases) {
        // A fresh copy for each case, so that damage does not add up.
        std::vector<char> damaged = bytes;
        c.damage(damaged);
        WriteBytes(bad, damaged);
        try {
            ReadMeshFile(bad);
            // Reached only if the read did not throw; it records a failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.what << ": read";
        } catch (const MeshFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    // Neither a missing file nor a folder given as a file may escape as another kind of exception.
    EXPECT_THROW(ReadMeshFile(PathOf("missing.tvxm")), MeshFileError);
    EXPECT_THROW(ReadMeshFile(TempDir().string()), MeshFileError);
}

TEST(MeshFile, FacesOfOppositeWindingAreRefused) {
    // Two triangles on one edge, wound against each other, as the Blender add-on's test sends.
    MNMeshInput in;
    in.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    in.faceDegrees = {3, 3};
    // The first triangle runs 0-1-2 and the second 1-2-3, so both pass their shared edge from 1 to
    // 2. Neighbours in a consistent mesh pass it in opposite directions.
    in.corners = {0, 1, 2, 1, 2, 3};
    MNMesh unchecked;  // written from the arrays directly: the host would never build it
    // The counts numv and numf are set by hand beside the arrays, and no edges are filled in at
    // all.
    unchecked.v.resize(4);
    for (int k = 0; k < 4; ++k) unchecked.v[size_t(k)].p = in.verts[size_t(k)];
    unchecked.numv = 4;
    unchecked.f.resize(2);
    for (int f = 0; f < 2; ++f) {
        unchecked.f[size_t(f)].SetDeg(3);
        for (int k = 0; k < 3; ++k) unchecked.f[size_t(f)].vtx[k] = in.corners[size_t(3 * f + k)];
    }
    unchecked.numf = 2;
    const std::string path = PathOf("opposed.tvxm");
    // Writing has to succeed here, outside the try block: the winding is checked by the reader,
    // not by the writer.
    WriteMeshFile(path, unchecked);
    try {
        ReadMeshFile(path);
        ADD_FAILURE() << "read";
    } catch (const MeshFileError& e) {
        EXPECT_NE(std::string(e.what()).find("winding"), std::string::npos) << e.what();
    }
}

TEST(MeshFile, RandomByteChangesGiveAValidMeshOrAnError) {
    // Small counts and indices are where a change still gives a file of the right length, so
    // bytes are set to small values as often as to random ones.
    const std::string path = PathOf("mutated.tvxm");
    WriteMeshFile(path, SelectedGrid());
    const std::vector<char> good = Bytes(path);
    // The fixed seed makes every run try the same 400 files, so a failing round number can be
    // repeated.
    std::mt19937 rng(24);
    int read = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<char> bytes = good;
        // One to three bytes change per round, anywhere in the file, the header included. Half of
        // them become 0 to 3, the rest any byte.
        for (int k = 1 + int(rng() % 3); k > 0; --k) {
            const size_t at = rng() % bytes.size();
            bytes[at] = char(rng() % 2 ? rng() % 4 : rng());
        }
        WriteBytes(path, bytes);
        // Only MeshFileError counts as a refusal; any other exception ends the test as a failure.
        try {
            const MNMesh mesh = ReadMeshFile(path);
            EXPECT_EQ(CheckMesh(mesh), "") << "round " << round;
            ++read;
        } catch (const MeshFileError&) {
            ++refused;
        }
    }
    // Both counts must be above zero, or one of the two outcomes was never tried.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

class MeshFileScript : public tarvex::testing::HostFixture {};

// host.exportMesh writes the node's mesh in its object space; host.importMesh makes a new
// selected Editable Poly node of it, named after the file, with the selection it was written
// with.
TEST_F(MeshFileScript, ImportAndExportThroughScripts) {
    const std::string path = PathOf("crate.tvxm");
    Run("b = convertToPoly (Box length:2 width:4 height:6); b.pos = [10, 0, 0]\n"
        "polyop.setVertSelection b #{2, 3}\n"
        "host.exportMesh b \"" +
        path + "\"");
    EXPECT_EQ(Run("n = host.importMesh \"" + path + "\"; n.name").AsString(), "crate");
    EXPECT_EQ(Run("selection.count").AsInteger(), 1);
    EXPECT_TRUE(Run("selection[1] == n").IsTrue());
    // Scripts count vertices from 1 and ToIndices from 0, so the #{2, 3} set before the export
    // shows as 1 and 2.
    EXPECT_EQ(Run("polyop.getVertSelection n").AsBitArray().ToIndices(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Run("polyop.getNumFaces n").AsInteger(), 6);
    // The box stands at [10, 0, 0] and its position is not in the file, so the same vertex of the
    // imported node lies 10 less in x.
    EXPECT_TRUE(Run("polyop.getVert n 8 == (polyop.getVert b 8) - [10, 0, 0]").IsTrue());
    EXPECT_TRUE(Run("polyop.getNumMapVerts n 1 == polyop.getNumMapVerts b 1").IsTrue());

    // A refused file is a script error naming the reason, and adds no node.
    WriteBytes(PathOf("junk.tvxm"), {'j', 'u', 'n', 'k'});
    // Counted before the refused import, to show that it leaves no half-made node behind.
    const size_t nodes = TheScene().Nodes().size();
    EXPECT_NE(RunError("host.importMesh \"" + PathOf("junk.tvxm") + "\"")
                  .find("host.importMesh: " + PathOf("junk.tvxm") + ": not a Tarvex mesh file"),
              std::string::npos);
    EXPECT_EQ(TheScene().Nodes().size(), nodes);
    EXPECT_NE(RunError("host.exportMesh n \"" + PathOf("no/such/folder.tvxm") + "\"")
                  .find("host.exportMesh: "),
              std::string::npos);
}
