#include "host/scene/obj_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "support/mesh_fixtures.h"

using tarvex::host::FormatObj;
using tarvex::host::ObjError;
using tarvex::host::ObjWriteOptions;
using tarvex::host::ParseObj;
using tarvex::host::ParseObjObjects;
using tarvex::host::WriteObjObjects;

namespace {

std::vector<int> Corners(const MNMesh& m, int ff) {
    const MNFace& f = m.f[size_t(ff)];
    return {f.vtx.begin(), f.vtx.end()};
}

std::vector<int> MapCorners(const MNMesh& m, int ff) {
    const MNMapFace* mf = m.MF(1, ff);
    return mf ? std::vector<int>(mf->tv.begin(), mf->tv.end()) : std::vector<int>{};
}

// Same vertices, faces, smoothing groups and map channel 1, element by element.
void ExpectSameMesh(const MNMesh& a, const MNMesh& b) {
    ASSERT_EQ(a.numv, b.numv);
    ASSERT_EQ(a.numf, b.numf);
    EXPECT_EQ(a.nume, b.nume);
    for (int v = 0; v < a.numv; ++v) EXPECT_EQ(a.P(v), b.P(v)) << "vertex " << v;
    for (int f = 0; f < a.numf; ++f) {
        EXPECT_EQ(Corners(a, f), Corners(b, f)) << "face " << f;
        EXPECT_EQ(a.f[size_t(f)].smGroup, b.f[size_t(f)].smGroup) << "face " << f;
    }
    ASSERT_EQ(a.M(1) != nullptr, b.M(1) != nullptr);
    if (!a.M(1)) return;
    ASSERT_EQ(a.M(1)->numv, b.M(1)->numv);
    for (int t = 0; t < a.M(1)->numv; ++t) EXPECT_EQ(a.M(1)->V(t), b.M(1)->V(t)) << "vt " << t;
    for (int f = 0; f < a.numf; ++f) EXPECT_EQ(MapCorners(a, f), MapCorners(b, f)) << "face " << f;
}

MNMesh RoundTrip(const MNMesh& m, const ObjWriteOptions& options = {}) {
    MNMesh back = ParseObj(FormatObj({{"", &m}}, options), "round.obj");
    EXPECT_EQ(CheckMesh(back), "");
    return back;
}

// The error message of parsing `text`, or "" when it parses.
std::string ParseError(const std::string& text) {
    try {
        ParseObjObjects(text, "t.obj");
    } catch (const ObjError& e) {
        return e.what();
    }
    return "";
}

std::filesystem::path TempDir() {
    std::filesystem::path dir = std::filesystem::path(TARVEX_BINARY_DIR) / "test-tmp" / "obj";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

// ---- round trips -----------------------------------------------------------------------------

TEST(ObjRoundTrip, KeepsPolygonsMapAndSmoothing) {
    MNMesh grid = fixtures::MakeGrid(3, 2);
    for (int f = 0; f < grid.numf; ++f) grid.f[size_t(f)].smGroup = DWORD(1) << (f % 3 * 7);
    grid.P(4) = Point3(0.1f, -2.5e-7f, 12345.678f);  // needs the shortest exact form
    ExpectSameMesh(grid, RoundTrip(grid));

    // Mixed degrees: a box with a hexagonal cap-like face.
    const MNMesh cyl = fixtures::MakeCylinder(6, 2, true);
    MNMesh back = RoundTrip(cyl);
    ExpectSameMesh(cyl, back);
    EXPECT_EQ(back.f[size_t(cyl.numf - 1)].deg, 6);
}

TEST(ObjRoundTrip, MapSeamsSurvive) {
    MNMesh strip = fixtures::MakeSeamStrip();
    MNMesh back = RoundTrip(strip);
    ExpectSameMesh(strip, back);
    ASSERT_NE(back.M(1), nullptr);
    EXPECT_EQ(back.M(1)->numv, 8);
    back.SetMapSeamFlags();
    for (int e = 0; e < back.nume; ++e)
        EXPECT_EQ(back.e[size_t(e)].GetFlag(MN_EDGE_MAP_SEAM),
                  e == back.FindEdgeFromVertToVert(1, 4))
            << "edge " << e;
}

TEST(ObjRoundTrip, BigNgonAndTheFacesAfterIt) {
    // A disc of 1000 corners followed by triangles on its rim: every face keeps its corners
    // (a corner count kept in 8 bits would garble the faces after the n-gon).
    const int n = 1000;
    std::string text;
    for (int k = 0; k < n; ++k)
        text += "v " + std::to_string(std::cos(2 * PI * k / n)) + " " +
                std::to_string(std::sin(2 * PI * k / n)) + " 0\n";
    text += "v 0 0 1\nf";
    for (int k = 1; k <= n; ++k) text += " " + std::to_string(k);
    text += "\nf 2 1 1001\nf 3 2 1001\n";
    MNMesh m = ParseObj(text, "disc.obj");
    EXPECT_EQ(CheckMesh(m), "");
    ASSERT_EQ(m.numf, 3);
    EXPECT_EQ(m.f[0].deg, n);
    EXPECT_EQ(Corners(m, 1), (std::vector<int>{1, 0, 1000}));
    EXPECT_EQ(Corners(m, 2), (std::vector<int>{2, 1, 1000}));
    ExpectSameMesh(m, RoundTrip(m));
}

TEST(ObjRoundTrip, LeavesOutDeadElementsAndOptionalParts) {
    MNMesh grid = fixtures::MakeGrid(2, 1);
    grid.f[1].SetFlag(MN_DEAD);
    grid.f[0].smGroup = 5;  // groups 1 and 3: written as its lowest group
    ObjWriteOptions plain;
    plain.writeMap = false;
    const std::string text = FormatObj({{"grid", &grid}}, plain);
    EXPECT_NE(text.find("o grid\n"), std::string::npos);
    EXPECT_NE(text.find("s 1\n"), std::string::npos);
    MNMesh back = ParseObj(text, "g.obj");
    EXPECT_EQ(back.numf, 1);
    EXPECT_EQ(back.numv, 6);  // vertices stay, even those only the dead face used
    EXPECT_EQ(back.M(1), nullptr);
    EXPECT_EQ(back.f[0].smGroup, 1u);

    grid.v[5].SetFlag(MN_DEAD);
    grid.f[1].ClearFlag(MN_DEAD);
    back = ParseObj(FormatObj({{"", &grid}}), "g.obj");
    EXPECT_EQ(back.numv, 5);
    EXPECT_EQ(back.numf, 1) << "the face on the dead vertex is left out";
}

TEST(ObjFiles, WriteAndReadThroughFiles) {
    const std::filesystem::path path = TempDir() / "box.obj";
    const MNMesh box = fixtures::MakeBox();
    tarvex::host::WriteObj(path.string(), box);
    ExpectSameMesh(box, tarvex::host::ReadObj(path.string()));
    EXPECT_EQ(tarvex::host::ReadObjObjects(path.string()).at(0).name, "box");

    for (const std::string& bad : {(TempDir() / "missing.obj").string(), TempDir().string()}) {
        try {
            tarvex::host::ReadObj(bad);
            ADD_FAILURE() << bad;
        } catch (const ObjError& e) {
            EXPECT_EQ(e.File(), bad);
            EXPECT_EQ(std::string(e.what()).rfind(bad + ": ", 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(tarvex::host::WriteObj((TempDir() / "no" / "such" / "dir.obj").string(), box),
                 ObjError);
}

// ---- reading ---------------------------------------------------------------------------------

TEST(ObjRead, CornerFormsAndRelativeIndices) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const std::string uvs = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    const std::string normals = "vn 0 0 1\n";
    struct Case {
        std::string faces;
        bool hasMap;
    };
    const Case cases[] = {
        {"f 1 2 3 4\n", false},
        {"f -4 -3 -2 -1\n", false},
        {"f 1/1 2/2 3/3 4/4\n", true},
        {"f -4/-4 -3/-3 -2/-2 -1/-1\n", true},
        {"f 1//1 2//1 3//1 4//-1\n", false},
        {"f 1/1/1 2/2/1 3/3/1 +4/4/1\n", true},
    };
    for (const Case& c : cases) {
        MNMesh m = ParseObj(square + uvs + normals + c.faces, "sq.obj");
        ASSERT_EQ(m.numf, 1) << c.faces;
        EXPECT_EQ(Corners(m, 0), (std::vector<int>{0, 1, 2, 3})) << c.faces;
        ASSERT_EQ(m.M(1) != nullptr, c.hasMap) << c.faces;
        if (c.hasMap) {
            EXPECT_EQ(MapCorners(m, 0), (std::vector<int>{0, 1, 2, 3})) << c.faces;
        }
    }
    // Relative indices count back from the elements read so far, not from the file's end.
    MNMesh m =
        ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nv 6 5 5\nf 2 4 5\n", "rel.obj");
    EXPECT_EQ(Corners(m, 0), (std::vector<int>{0, 1, 2}));
}

TEST(ObjRead, SmoothingGroups) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::pair<std::string, DWORD> cases[] = {
        {"", 0},          {"s off\n", 0},          {"s 0\n", 0},
        {"s 1\n", 1u},    {"s 32\n", 0x80000000u}, {"s 33\n", 1u},
        {"s 5\n", 0x10u}, {"s 3\ns off\n", 0},     {"s on\n", 1u},
    };
    for (const auto& [statement, mask] : cases)
        EXPECT_EQ(ParseObj(tri + statement + "f 1 2 3\n", "s.obj").f[0].smGroup, mask) << statement;
}

TEST(ObjRead, TextDetails) {
    // CRLF endings, comments, tabs, a line continued with a backslash, statements skipped.
    const std::string text =
        "# a comment\r\nmtllib x.mtl\r\nv 0 0 0 # trailing\r\nv\t1 0 0 1.0\r\n"
        "v 0 1 0 0.5 0.5 0.5\r\ng side\r\nusemtl red\r\nf 1 \\\r\n 2 3\r\nl 1 2\r\n";
    MNMesh m = ParseObj(text, "t.obj");
    ASSERT_EQ(m.numf, 1);
    EXPECT_EQ(Corners(m, 0), (std::vector<int>{0, 1, 2}));
    // A file of points only is a mesh of isolated vertices; an empty file an empty mesh.
    EXPECT_EQ(ParseObj("v 0 0 0\nv 1 1 1\n", "p.obj").numv, 2);
    EXPECT_EQ(ParseObj("", "e.obj").numv, 0);
}

TEST(ObjRead, OneMeshPerObject) {
    const std::string text =
        "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"
        "o second\nv 5 0 0\nv 6 0 0\nv 5 1 0\nv 6 1 0\nf 4 5 7 6\nf 2 4 3\n"
        "o empty\nv 9 9 9\n";
    auto objects = ParseObjObjects(text, "two.obj");
    ASSERT_EQ(objects.size(), 2u) << "objects without faces are dropped";
    EXPECT_EQ(objects[0].name, "first");
    EXPECT_EQ(objects[0].mesh.numv, 3);
    EXPECT_NE(objects[0].mesh.M(1), nullptr);
    // The second object numbers its own vertices: the two of the first object it uses,
    // then its own four, in file order.
    EXPECT_EQ(objects[1].name, "second");
    EXPECT_EQ(objects[1].mesh.numv, 6);
    EXPECT_EQ(Corners(objects[1].mesh, 0), (std::vector<int>{2, 3, 5, 4}));
    EXPECT_EQ(Corners(objects[1].mesh, 1), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(objects[1].mesh.P(2), Point3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(objects[1].mesh.M(1), nullptr);
    for (const auto& o : objects) EXPECT_EQ(CheckMesh(o.mesh), "") << o.name;

    // Read as one mesh, the whole file.
    MNMesh all = ParseObj(text, "two.obj");
    EXPECT_EQ(all.numv, 8);
    EXPECT_EQ(all.numf, 3);
    // Faces before the first `o` form an object named after the file.
    auto leading =
        ParseObjObjects("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nf 3 2 1\n", "dir/lead.obj");
    ASSERT_EQ(leading.size(), 2u);
    EXPECT_EQ(leading[0].name, "lead");
}

TEST(ObjRead, FacesWithoutUVShareAnOriginMapVertex) {
    MNMesh m = ParseObj(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nvt 0.5 0.5\nvt 1 0\nvt 1 1\n"
        "f 2/1 3/2 4/3\nf 1 2 4\nf 2 5 3\n",
        "mix.obj");
    EXPECT_EQ(CheckMesh(m), "");
    ASSERT_NE(m.M(1), nullptr);
    EXPECT_EQ(m.M(1)->numv, 4);
    EXPECT_EQ(m.M(1)->V(3), Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(MapCorners(m, 1), (std::vector<int>{3, 3, 3}));
}

TEST(ObjRead, MalformedFilesNameTheLine) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";  // lines 1-3
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"v 0 0\n", 1, "'v' needs at least 3 numbers"},
        {"v 0 x 0\n", 1, "bad number 'x'"},
        {"v 0 0 nan\n", 1, "bad number"},
        {"v 0 0 1e999\n", 1, "bad number"},
        {"vt\n", 1, "needs at least 1 number"},
        {"vn 0 1\n", 1, "needs at least 3"},
        {tri + "f 1 2\n", 4, "at least 3 corners"},
        {tri + "f 1 2 0\n", 4, "index 0"},
        {tri + "f 1 2 4\n", 4, "vertex index 4 out of range"},
        {tri + "f 1 2 -4\n", 4, "out of range"},
        {tri + "f 1 2 99999999999999999999\n", 4, "bad vertex index"},
        {tri + "f 1 2 3x\n", 4, "bad vertex index '3x'"},
        {tri + "f 1/ 2 3\n", 4, "bad face corner"},
        {tri + "f 1//  2 3\n", 4, "bad face corner"},
        {tri + "f 1/1/1/1 2 3\n", 4, "bad face corner"},
        {tri + "vt 0 0\nf 1/1 2 3\n", 5, "mix forms"},
        {tri + "vt 0 0\nf 1/2 2/1 3/1\n", 5, "vt index 2 out of range"},
        {tri + "f 1//1 2//1 3//1\n", 4, "vn index 1 out of range"},
        {tri + "s x\n", 4, "bad smoothing group"},
        {tri + "s -1\n", 4, "bad smoothing group"},
        {tri + "s 1 2\n", 4, "one smoothing group"},
        // Not a valid poly mesh.
        {tri + "f 1 2 2\n", 4, ""},
        {tri + "v 1 1 0\nv 0 -1 0\nf 1 2 3\nf 1 2 4\n", 7, ""},
        {tri + "v 1 1 0\nv 0 -1 0\nv 5 5 5\nf 1 2 3\nf 2 1 4\n# x\nf 1 2 6\n", 10, ""},
    };
    for (const Case& c : cases) {
        const std::string error = ParseError(c.text);
        const std::string where = "t.obj:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.text << " gave: " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

// Faults found by trying hostile files: a byte-order mark must not swallow the first vertex,
// text without one OBJ statement and a continuation past the end are errors, object names
// survive a round trip, and non-finite positions are refused before a file is written.
TEST(ObjRead, ByteOrderMarkJunkAndContinuationPastTheEnd) {
    MNMesh marked = ParseObj("\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "bom.obj");
    ASSERT_EQ(marked.numv, 3);
    EXPECT_EQ(Corners(marked, 0), (std::vector<int>{0, 1, 2}));
    std::string junk;
    std::mt19937 rng(5);
    for (int i = 0; i < 200000; ++i) junk += char(rng() % 256);
    EXPECT_NE(ParseError(junk).find("no OBJ statement"), std::string::npos);
    EXPECT_NE(ParseError("hello world\nthis is text\n").find("t.obj: no OBJ statement"),
              std::string::npos);
    EXPECT_NE(ParseError("v 0 0 0\\").find("t.obj:1: the last line continues"), std::string::npos);
    EXPECT_NE(ParseError("v 0 0 0 \\\n").find("continues"), std::string::npos);
    EXPECT_EQ(ParseError("# only a comment\n"), "");
}

TEST(ObjRoundTrip, ObjectNamesSurvive) {
    const MNMesh m = fixtures::MakeGrid(1, 1);
    for (const std::string name :
         {"#1 crate", "  padded  ", "back\\slash\\", "two\nlines", "tab\tinside", "\\x41"}) {
        const auto back = ParseObjObjects(FormatObj({{name, &m}}), "names.obj");
        ASSERT_EQ(back.size(), 1u) << name;
        EXPECT_EQ(back[0].name, name);
    }
    // An unnamed object after a named one stays an object of its own (found by obj_fuzzer).
    const auto two = ParseObjObjects(FormatObj({{"first", &m}, {"", &m}}), "two.obj");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].name, "");
}

TEST(ObjFiles, NonFinitePositionsAreRefusedBeforeWriting) {
    MNMesh m = fixtures::MakeGrid(1, 1);
    const std::filesystem::path path = TempDir() / "nonfinite.obj";
    std::filesystem::remove(path);
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        m.v[2].p.y = bad;
        try {
            WriteObjObjects(path.string(), {{"crate", &m}});
            ADD_FAILURE() << "wrote a non-finite position";
        } catch (const ObjError& e) {
            EXPECT_NE(e.Message().find("'crate': vertex 3 has a non-finite position"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// ---- robustness ------------------------------------------------------------------------------

TEST(ObjRead, RandomMutationsNeverCrash) {
    // Small valid files, mutated at random: each parse gives a valid mesh or an ObjError.
    const MNMesh cylinder = fixtures::MakeCylinder(5, 2, true), seams = fixtures::MakeSeamStrip();
    const std::vector<std::string> corpus = {
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\ns 1\n"
        "f 1/1 2/2 3/3 4/4\n",
        "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\no b\nv 2 2 2\nf -1 -2 -3\n",
        FormatObj({{"cyl", &cylinder}}),
        FormatObj({{"seam", &seams}}),
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng x\nf 1 2 3\nf 2 4 3\ns off\nl 1 4\n",
    };
    const std::string alphabet = "0123456789-+./ \n\\#vfsotn";
    std::mt19937 rng(2024);
    int parsed = 0, rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = corpus[rng() % corpus.size()];
        const int edits = 1 + int(rng() % 4);
        for (int k = 0; k < edits && !text.empty(); ++k) {
            const size_t at = rng() % text.size();
            switch (rng() % 5) {
                case 0:
                    text[at] = alphabet[rng() % alphabet.size()];
                    break;
                case 1:
                    text.erase(at, 1 + rng() % 3);
                    break;
                case 2:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                case 3: {  // repeat a line
                    size_t begin = text.rfind('\n', at);
                    begin = begin == std::string::npos ? 0 : begin + 1;
                    size_t end = text.find('\n', at);
                    if (end != std::string::npos)
                        text.insert(begin, text.substr(begin, end + 1 - begin));
                    break;
                }
                default:
                    text[at] = char(rng() % 256);
                    break;
            }
        }
        try {
            for (const auto& obj : ParseObjObjects(text, "fuzz.obj"))
                ASSERT_EQ(CheckMesh(obj.mesh), "") << text;
            ++parsed;
        } catch (const ObjError&) {
            ++rejected;
        }
    }
    // Both outcomes occur, so the mutations neither always break nor never touch the files.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(rejected, 100);
}
