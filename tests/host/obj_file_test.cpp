/*
 * Checks the OBJ reader and writer mostly on text in memory: FormatObj turns meshes into text,
 * ParseObj reads text as one mesh and ParseObjObjects as one mesh per object. Round trips compare
 * the mesh before and after, reading tests give small texts with known corner lists, and malformed
 * texts must throw ObjError with the file and the line. Indices are 1-based in the texts and
 * 0-based in the meshes, so every expected corner is one less than the number in its `f` line,
 * unless an object renumbers its vertices. Later tests cover faces split off crowded edges,
 * materials, and the warnings for what is dropped.
 */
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

// Corner order and starting corner count: 0-1-2 and 1-2-0 are the same triangle but different
// lists here, so round trips must keep the first corner as well.
std::vector<int> Corners(const MNMesh& m, int ff) {
    const MNFace& f = m.f[size_t(ff)];
    return {f.vtx.begin(), f.vtx.end()};
}

// Returns an empty list for a mesh without map channel 1, so the caller need not check for the
// channel.
std::vector<int> MapCorners(const MNMesh& m, int ff) {
    const MNMapFace* mf = m.MF(1, ff);
    return mf ? std::vector<int>(mf->tv.begin(), mf->tv.end()) : std::vector<int>{};
}

// Same vertices, faces, smoothing groups and map channel 1, element by element.
void ExpectSameMesh(const MNMesh& a, const MNMesh& b) {
    // These two must stop the helper on a mismatch, as the loops index b with a's counts.
    // Materials are not compared here; the test that writes them compares them itself.
    ASSERT_EQ(a.numv, b.numv);
    ASSERT_EQ(a.numf, b.numf);
    EXPECT_EQ(a.nume, b.nume);
    // Exact equality, though the numbers went through decimal text: the writer has to print enough
    // digits to get the same float back.
    for (int v = 0; v < a.numv; ++v) EXPECT_EQ(a.P(v), b.P(v)) << "vertex " << v;
    for (int f = 0; f < a.numf; ++f) {
        EXPECT_EQ(Corners(a, f), Corners(b, f)) << "face " << f;
        EXPECT_EQ(a.f[size_t(f)].smGroup, b.f[size_t(f)].smGroup) << "face " << f;
    }
    // Both meshes have the channel or neither does; only then can the rest follow the pointers of
    // both.
    ASSERT_EQ(a.M(1) != nullptr, b.M(1) != nullptr);
    if (!a.M(1)) return;
    ASSERT_EQ(a.M(1)->numv, b.M(1)->numv);
    for (int t = 0; t < a.M(1)->numv; ++t) EXPECT_EQ(a.M(1)->V(t), b.M(1)->V(t)) << "vt " << t;
    for (int f = 0; f < a.numf; ++f) EXPECT_EQ(MapCorners(a, f), MapCorners(b, f)) << "face " << f;
}

// The object is written without a name and read back as one mesh. CheckMesh runs on every result,
// so each round trip also proves the mesh valid.
MNMesh RoundTrip(const MNMesh& m, const ObjWriteOptions& options = {}) {
    MNMesh back = ParseObj(FormatObj({{"", &m}}, options), "round.obj");
    EXPECT_EQ(CheckMesh(back), "");
    return back;
}

// The error message of parsing `text`, or "" when it parses.
std::string ParseError(const std::string& text) {
    try {
        // Parses by object, and lets any exception other than ObjError through, which fails the
        // calling test.
        ParseObjObjects(text, "t.obj");
    } catch (const ObjError& e) {
        return e.what();
    }
    return "";
}

// The folder stays after the tests, so its files can be from an earlier run.
std::filesystem::path TempDir() {
    std::filesystem::path dir = std::filesystem::path(TARVEX_BINARY_DIR) / "test-tmp" / "obj";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

// ---- round trips -----------------------------------------------------------------------------

TEST(ObjRoundTrip, KeepsPolygonsMapAndSmoothing) {
    MNMesh grid = fixtures::MakeGrid(3, 2);
    // One bit per face, in turn bit 0, 7 and 14, which are groups 1, 8 and 15. A face in several
    // groups would not survive, because only its lowest group is written.
    for (int f = 0; f < grid.numf; ++f) grid.f[size_t(f)].smGroup = DWORD(1) << (f % 3 * 7);
    grid.P(4) = Point3(0.1f, -2.5e-7f, 12345.678f);  // needs the shortest exact form
    ExpectSameMesh(grid, RoundTrip(grid));

    // Mixed degrees: a box with a hexagonal cap-like face.
    const MNMesh cyl = fixtures::MakeCylinder(6, 2, true);
    MNMesh back = RoundTrip(cyl);
    ExpectSameMesh(cyl, back);
    // The last face is a six-cornered cap among quads, so face sizes must be kept and not assumed
    // equal.
    EXPECT_EQ(back.f[size_t(cyl.numf - 1)].deg, 6);
}

TEST(ObjRoundTrip, MapSeamsSurvive) {
    MNMesh strip = fixtures::MakeSeamStrip();
    MNMesh back = RoundTrip(strip);
    ExpectSameMesh(strip, back);
    ASSERT_NE(back.M(1), nullptr);
    // The map has its own count of vertices: those along the seam are there twice, and joining
    // equal ones or splitting all corners would change the 8.
    EXPECT_EQ(back.M(1)->numv, 8);
    // Derives the seam flags from the map that was read. The edge between vertices 1 and 4 must be
    // the only seam, which shows that the map corners still belong to the right faces.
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
    // std::to_string prints six decimals, plenty to keep neighbouring rim points apart: they are
    // about 0.006 from each other.
    for (int k = 0; k < n; ++k)
        text += "v " + std::to_string(std::cos(2 * PI * k / n)) + " " +
                std::to_string(std::sin(2 * PI * k / n)) + " 0\n";
    // Vertex 1001 is the tip above the disc, added after the rim so that rim corner k is simply
    // vertex k.
    text += "v 0 0 1\nf";
    for (int k = 1; k <= n; ++k) text += " " + std::to_string(k);
    // The disc runs from 1 to 2 and from 2 to 3, so the triangles run 2-1 and 3-2 to keep the
    // winding consistent. They are also what shows a wrong count: 1000 cut to 8 bits is 232, and
    // reading would continue in the middle of the n-gon.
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
    // Without the map the faces are written without `vt` indices, and the mesh read back has no
    // channel 1 at all rather than an empty one.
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
    // The face is alive again, so the dead vertex 5 is the only reason left for it to be missing.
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
    // No name was passed to WriteObj; the object comes back named after the file, without folder
    // and extension.
    EXPECT_EQ(tarvex::host::ReadObjObjects(path.string()).at(0).name, "box");

    // A folder is tried beside a missing file because some platforms open a folder as a stream and
    // fail only on reading.
    for (const std::string& bad : {(TempDir() / "missing.obj").string(), TempDir().string()}) {
        try {
            tarvex::host::ReadObj(bad);
            ADD_FAILURE() << bad;
        } catch (const ObjError& e) {
            EXPECT_EQ(e.File(), bad);
            // rfind with position 0 finds the text only at the very start, so this tests that the
            // message begins with the file name.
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
    // Every form must give the same corners 0 to 3. With four vertices read, -4 is the first and
    // -1 the last; `1//1` names a normal but no map vertex, so it makes no map, and a plus sign is
    // accepted.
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
    // Three vertices had been read when this face came, so -3 is index 3 - 3 = 0. Counted from all
    // five vertices of the file it would be index 2.
    EXPECT_EQ(Corners(m, 0), (std::vector<int>{0, 1, 2}));
}

TEST(ObjRead, SmoothingGroups) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Group n sets bit n - 1: group 5 gives 0x10 and group 32 the top bit. Numbers past 32 start
    // over, so 33 gives bit 0 again. `s on` is group 1, and the last statement before the face is
    // the one that holds.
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
    // The second vertex has a fourth number and the third has six; only the first three become the
    // position. The backslash joins two lines although a carriage return stands between it and the
    // line feed.
    MNMesh m = ParseObj(text, "t.obj");
    ASSERT_EQ(m.numf, 1);
    EXPECT_EQ(Corners(m, 0), (std::vector<int>{0, 1, 2}));
    // A file of points only is a mesh of isolated vertices; an empty file an empty mesh.
    EXPECT_EQ(ParseObj("v 0 0 0\nv 1 1 1\n", "p.obj").numv, 2);
    // An empty text is accepted, unlike text that has content but no OBJ statement.
    EXPECT_EQ(ParseObj("", "e.obj").numv, 0);
}

TEST(ObjRead, OneMeshPerObject) {
    const std::string text =
        "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"
        "o second\nv 5 0 0\nv 6 0 0\nv 5 1 0\nv 6 1 0\nf 4 5 7 6\nf 2 4 3\n"
        "o empty\nv 9 9 9\n";
    auto objects = ParseObjObjects(text, "two.obj");
    // `empty` has a vertex but no face, so it gives no object.
    ASSERT_EQ(objects.size(), 2u) << "objects without faces are dropped";
    EXPECT_EQ(objects[0].name, "first");
    EXPECT_EQ(objects[0].mesh.numv, 3);
    EXPECT_NE(objects[0].mesh.M(1), nullptr);
    // The second object numbers its own vertices: the two of the first object it uses,
    // then its own four, in file order.
    EXPECT_EQ(objects[1].name, "second");
    EXPECT_EQ(objects[1].mesh.numv, 6);
    // The object uses file vertices 2 to 7, which become 0 to 5. So `f 4 5 7 6` is 2, 3, 5, 4, and
    // `f 2 4 3` is 0, 2, 1.
    EXPECT_EQ(Corners(objects[1].mesh, 0), (std::vector<int>{2, 3, 5, 4}));
    EXPECT_EQ(Corners(objects[1].mesh, 1), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(objects[1].mesh.P(2), Point3(5.0f, 0.0f, 0.0f));
    // The file has `vt` lines, but no face of this object refers to them, so it gets no map.
    EXPECT_EQ(objects[1].mesh.M(1), nullptr);
    for (const auto& o : objects) EXPECT_EQ(CheckMesh(o.mesh), "") << o.name;

    // Read as one mesh, the whole file.
    MNMesh all = ParseObj(text, "two.obj");
    // Here the lone vertex of the dropped object counts too: 3 + 4 + 1 = 8.
    EXPECT_EQ(all.numv, 8);
    EXPECT_EQ(all.numf, 3);
    // Faces before the first `o` form an object named after the file.
    auto leading =
        ParseObjObjects("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nf 3 2 1\n", "dir/lead.obj");
    ASSERT_EQ(leading.size(), 2u);
    // Folder and extension are removed from the given name.
    EXPECT_EQ(leading[0].name, "lead");
}

TEST(ObjRead, FacesWithoutUVShareAnOriginMapVertex) {
    MNMesh m = ParseObj(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nvt 0.5 0.5\nvt 1 0\nvt 1 1\n"
        "f 2/1 3/2 4/3\nf 1 2 4\nf 2 5 3\n",
        "mix.obj");
    EXPECT_EQ(CheckMesh(m), "");
    ASSERT_NE(m.M(1), nullptr);
    // The three `vt` of the file plus one added at index 3. Both faces without UVs use it for all
    // their corners, because once one face has a map, every face needs map corners.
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
    // The line is that of the faulty statement; for a fault between faces it is that of the later
    // face. With three vertices -4 points before the first one, and 1e999 is too large for any
    // number. Two faces passing an edge in the same direction are an error, while a third face on
    // an edge is normally split off, except in the case where both ends are joined in other ways.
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
        {tri + "v 1 1 0\nf 1 2 3\nf 2 3 4\n", 6,
         "the face runs along the edge from vertex 2 to vertex 3 in the same direction as the "
         "face on line 5 (inconsistent winding or a duplicate face)"},
        // A third face joined to the second round both ends of their edge: nothing to split.
        {tri + "v 1 1 0\nv 0 -1 0\nf 2 1 4\nf 1 2 3\nf 3 2 1\n", 8,
         "the edge from vertex 2 to vertex 1 is used by 3 faces"},
        {tri + "v 1 1 0\nf 1 2 4\nf 4 3 2 3\n", 6,
         "the face uses vertex 3 twice (corners 2 and 4)"},
    };
    for (const Case& c : cases) {
        const std::string error = ParseError(c.text);
        const std::string where = "t.obj:" + std::to_string(c.line) + ": ";
        // The message must begin with file and line, and not just contain them somewhere.
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.text << " gave: " << error;
        // An empty expected message is found in any text, so those cases check the line alone.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

// Faults found by trying hostile files: a byte-order mark must not swallow the first vertex,
// text without one OBJ statement and a continuation past the end are errors, object names
// survive a round trip, and non-finite positions are refused before a file is written.
TEST(ObjRead, ByteOrderMarkJunkAndContinuationPastTheEnd) {
    // The three bytes of the UTF-8 mark stand directly before the first `v`. If they were taken as
    // part of the word, that vertex would be lost and all indices would shift by one.
    MNMesh marked = ParseObj("\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "bom.obj");
    ASSERT_EQ(marked.numv, 3);
    EXPECT_EQ(Corners(marked, 0), (std::vector<int>{0, 1, 2}));
    std::string junk;
    std::mt19937 rng(5);
    // Bytes of every value, zero and line breaks included, from a fixed seed so that the text is
    // the same each run.
    for (int i = 0; i < 200000; ++i) junk += char(rng() % 256);
    EXPECT_NE(ParseError(junk).find("no OBJ statement"), std::string::npos);
    EXPECT_NE(ParseError("hello world\nthis is text\n").find("t.obj: no OBJ statement"),
              std::string::npos);
    // The backslash is the last character of the text; in the next case a line feed follows it,
    // but no line after that. Both promise a continuation that never comes.
    EXPECT_NE(ParseError("v 0 0 0\\").find("t.obj:1: the last line continues"), std::string::npos);
    EXPECT_NE(ParseError("v 0 0 0 \\\n").find("continues"), std::string::npos);
    // A comment alone is no error: the text holds nothing that the reader failed to understand.
    EXPECT_EQ(ParseError("# only a comment\n"), "");
}

TEST(ObjRoundTrip, ObjectNamesSurvive) {
    const MNMesh m = fixtures::MakeGrid(1, 1);
    // Each name would break if written as it is: `#` starts a comment, outer spaces get trimmed, a
    // final backslash continues the line and a line break ends the statement. The last is the four
    // characters backslash, x, 4, 1 and must come back as these, not as the letter A, so the
    // writer has to protect backslashes as well.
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
    // A file from an earlier run would make the check for its absence fail.
    std::filesystem::remove(path);
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // Index 2 is the third vertex, and the message counts from 1 like the file, hence `vertex
        // 3`. The second round simply replaces the NaN with infinity.
        m.v[2].p.y = bad;
        try {
            WriteObjObjects(path.string(), {{"crate", &m}});
            ADD_FAILURE() << "wrote a non-finite position";
        } catch (const ObjError& e) {
            EXPECT_NE(e.Message().find("'crate': vertex 3 has a non-finite position"),
                      std::string::npos)
                << e.what();
        }
        // The check comes before the file is opened, so a refused mesh leaves no empty or partial
        // file and destroys no older one.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// ---- robustness ------------------------------------------------------------------------------

TEST(ObjRead, RandomMutationsNeverCrash) {
    // Small valid files, mutated at random: each parse gives a valid mesh or an ObjError.
    const MNMesh cylinder = fixtures::MakeCylinder(5, 2, true), seams = fixtures::MakeSeamStrip();
    // Between them these texts have maps, normals, relative indices, several objects, smoothing,
    // caps and a seam, so edits reach most branches of the reader.
    const std::vector<std::string> corpus = {
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\ns 1\n"
        "f 1/1 2/2 3/3 4/4\n",
        "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\no b\nv 2 2 2\nf -1 -2 -3\n",
        FormatObj({{"cyl", &cylinder}}),
        FormatObj({{"seam", &seams}}),
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng x\nf 1 2 3\nf 2 4 3\ns off\nl 1 4\n",
    };
    // Characters that mean something in OBJ, so that many edits give text which is nearly right
    // and gets past the first check.
    const std::string alphabet = "0123456789-+./ \n\\#vfsotn";
    std::mt19937 rng(2024);
    int parsed = 0, rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = corpus[rng() % corpus.size()];
        const int edits = 1 + int(rng() % 4);
        // An edit can erase the whole text, and the remainder by a size of zero is undefined.
        for (int k = 0; k < edits && !text.empty(); ++k) {
            const size_t at = rng() % text.size();
            switch (rng() % 5) {
                case 0:
                    text[at] = alphabet[rng() % alphabet.size()];
                    break;
                case 1:
                    // Erasing past the end is fine: the string cuts the count to what is left.
                    text.erase(at, 1 + rng() % 3);
                    break;
                case 2:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                case 3: {  // repeat a line
                    // The line around `at` begins after the line feed before it. If `at` is itself
                    // a line feed, begin is at + 1 and end is at, so the copied length is 0 and
                    // nothing changes.
                    size_t begin = text.rfind('\n', at);
                    begin = begin == std::string::npos ? 0 : begin + 1;
                    size_t end = text.find('\n', at);
                    // A last line without a line feed is not repeated, since its copy would run
                    // into it. Repeating a `v` line shifts later indices, and repeating an `f`
                    // line gives a duplicate face.
                    if (end != std::string::npos)
                        text.insert(begin, text.substr(begin, end + 1 - begin));
                    break;
                }
                default:
                    // Any byte at all, zero and non-ASCII ones included.
                    text[at] = char(rng() % 256);
                    break;
            }
        }
        try {
            // Every object is checked, and a bad mesh ends the test with its text shown, since the
            // round alone would not tell what went in. Only ObjError counts as a rejection.
            for (const auto& obj : ParseObjObjects(text, "fuzz.obj"))
                ASSERT_EQ(CheckMesh(obj.mesh), "") << text;
            ++parsed;
        } catch (const ObjError&) {
            ++rejected;
        }
    }
    // Both outcomes occur, so the mutations neither always break nor never touch the files.
    EXPECT_GT(parsed, 100);
    // Of 3000 rounds at least 101 must end each way.
    EXPECT_GT(rejected, 100);
}

// ---- edges of three or more faces ------------------------------------------------------------

namespace {

// Gives the warnings as the user sees them, with file and line in front, so that tests compare
// whole sentences.
std::vector<std::string> WarningTexts(const std::vector<tarvex::host::ObjWarning>& warnings) {
    std::vector<std::string> out;
    for (const auto& w : warnings) out.push_back(w.Text());
    return out;
}

}  // namespace

TEST(ObjRead, EdgesOfThreeOrMoreFacesSplitTheExtraFacesOff) {
    struct Case {
        const char* what;
        std::string text;
        int verts;
        std::vector<std::vector<int>> faces;  // every face's corners, 0-based
        std::string warning;
    };
    const std::string line = "v 0 0 0\nv 0 0 1\nv 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\n";
    // Three sheets of two quads each on the line of vertices 1-2-3: the third sheet runs
    // like the first, so it is split off, and its two faces keep sharing their copy of 2.
    const std::string sheets =
        "v 0 0 0\nv 0 0 1\nv 0 0 2\nv 1 0 0\nv 1 0 1\nv 1 0 2\nv -1 0 0\nv -1 0 1\nv -1 0 2\n"
        "v 0 1 0\nv 0 1 1\nv 0 1 2\n"
        "f 1 4 5 2\nf 2 5 6 3\nf 2 8 7 1\nf 3 9 8 2\nf 1 10 11 2\nf 2 11 12 3\n";
    // Faces pair up in file order with the first free one that runs the other way along the edge;
    // the first pair keeps the original vertices. In the second case faces 3 and 4 form a pair
    // too, so they share copies 6 and 7 instead of getting two each. In the third case face 2 runs
    // like face 1 and waits, face 3 takes its place, and the warning names face 2's line, 8.
    const Case cases[] = {
        {"a fin: the third face gets copies of both ends",
         line + "f 1 2 3\nf 2 1 4\nf 1 2 5\n",
         8,
         {{0, 1, 2}, {1, 0, 3}, {6, 7, 4}},
         "t.obj:9: warning: 1 edge is used by three or more faces: split 1 face off along them "
         "(the first on this line), with 2 new vertices numbered after the file's vertices"},
        {"two sheets crossing: the second pair makes an edge of its own",
         line + "f 1 2 3\nf 2 1 4\nf 1 2 5\nf 2 1 6\n",
         8,
         {{0, 1, 2}, {1, 0, 3}, {6, 7, 4}, {7, 6, 5}},
         "t.obj:9: warning: 1 edge is used by three or more faces: split 2 faces off along them "
         "(the first on this line), with 2 new vertices numbered after the file's vertices"},
        {"the second face runs the same way: the third pairs with the first",
         line + "f 1 2 3\nf 1 2 4\nf 2 1 5\n",
         8,
         {{0, 1, 2}, {6, 7, 3}, {1, 0, 4}},
         "t.obj:8: warning: 1 edge is used by three or more faces: split 1 face off along them "
         "(the first on this line), with 2 new vertices numbered after the file's vertices"},
        {"three sheets along two edges",
         sheets,
         15,
         {{0, 3, 4, 1},
          {1, 4, 5, 2},
          {1, 7, 6, 0},
          {2, 8, 7, 1},
          {12, 9, 10, 13},
          {13, 10, 11, 14}},
         "t.obj:17: warning: 2 edges are used by three or more faces: split 2 faces off along "
         "them (the first on this line), with 3 new vertices numbered after the file's vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<tarvex::host::ObjWarning> warnings;
        const auto objects = ParseObjObjects(c.text, "t.obj", &warnings);
        ASSERT_EQ(objects.size(), 1u);
        const MNMesh& m = objects[0].mesh;
        EXPECT_EQ(CheckMesh(m), "");
        // Asserted before the faces are compared, since the loop indexes the expected list with
        // the mesh's count.
        ASSERT_EQ(m.numv, c.verts);
        ASSERT_EQ(m.numf, int(c.faces.size()));
        for (int f = 0; f < m.numf; ++f) EXPECT_EQ(Corners(m, f), c.faces[size_t(f)]) << f;
        // A copy sits where its vertex is.
        for (int v = 0; v < m.numv; ++v) EXPECT_TRUE(std::isfinite(m.P(v).x));
        // One warning for the whole file, however many edges and faces were split, naming the line
        // of the first face split off.
        EXPECT_EQ(WarningTexts(warnings), std::vector<std::string>{c.warning});
        // Read as one mesh, the same.
        EXPECT_EQ(ParseObj(c.text, "t.obj").numv, c.verts);
    }
    // The copies take their vertex's position (the fin's copies of 1 and 2).
    const MNMesh fin = ParseObj(line + "f 1 2 3\nf 2 1 4\nf 1 2 5\n", "t.obj");
    // Copies follow the file's six vertices in the order of their originals: 6 stands on vertex 0
    // and 7 on vertex 1.
    EXPECT_EQ(fin.P(6), fin.P(0));
    EXPECT_EQ(fin.P(7), fin.P(1));
}

// ---- materials and what is dropped ------------------------------------------------------------

TEST(ObjRead, MaterialNamesBecomeFaceMaterials) {
    // The first face of `Head` comes before any `usemtl`, and a `usemtl` without a name switches
    // back to no material.
    const std::string text =
        "mtllib head.mtl\n"
        "o Head\nv 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
        "f 1 2 5 4\nusemtl Skin\nf 2 3 6 5\nusemtl Eye White\nf 4 5 3\n"
        "o Sphere\nv 0 0 5\nv 1 0 5\nv 0 1 5\nusemtl Skin\nf 7 8 9\nusemtl\nf 9 8 2\n"
        "o Eye\nusemtl Eye White\nf 7 9 1\no Plain\nusemtl\nf 1 4 2\n";
    const auto objects = ParseObjObjects(text, "m.obj");
    ASSERT_EQ(objects.size(), 4u);
    // Each object numbers the names it uses, in the file's order; its faces no `usemtl`
    // covers get the unnamed material after them.
    auto materials = [](const MNMesh& m) {
        std::vector<int> out;
        for (int f = 0; f < m.numf; ++f) out.push_back(m.f[size_t(f)].material);
        return out;
    };
    using Names = std::vector<std::string>;
    // Names are numbered in order of first use, from 0: Skin, then Eye White. The first face has
    // none, yet the unnamed entry goes last, so that face gets 2 and not 0.
    EXPECT_EQ(objects[0].materialNames, (Names{"Skin", "Eye White", ""}));
    EXPECT_EQ(materials(objects[0].mesh), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(objects[1].materialNames, (Names{"Skin", ""}));
    EXPECT_EQ(materials(objects[1].mesh), (std::vector<int>{0, 1}));
    // Each object starts its own table: Eye White is 1 in the first object and 0 here.
    EXPECT_EQ(objects[2].materialNames, Names{"Eye White"});
    EXPECT_EQ(materials(objects[2].mesh), std::vector<int>{0});
    // Faces that all lack a material need no table, so no unnamed entry is made.
    EXPECT_TRUE(objects[3].materialNames.empty());
    // `mtllib` belongs to the whole file, so every object carries it.
    for (const auto& o : objects) EXPECT_EQ(o.materialLibraries, Names{"head.mtl"}) << o.name;
    // Without `usemtl` faces keep material 0 and no names.
    const auto plain = ParseObjObjects("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "p.obj");
    EXPECT_TRUE(plain[0].materialNames.empty());
    EXPECT_EQ(plain[0].mesh.f[0].material, 0);
    // Many objects with a name each: each table holds its own name only.
    std::string many = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // All 3000 objects use the same three vertices, and each gets its own copy of them.
    for (int k = 0; k < 3000; ++k)
        many += "o n" + std::to_string(k) + "\nusemtl m" + std::to_string(k) + "\nf 1 2 3\n";
    const auto each = ParseObjObjects(many, "many.obj");
    ASSERT_EQ(each.size(), 3000u);
    EXPECT_EQ(each.back().materialNames, Names{"m2999"});
}

TEST(ObjRoundTrip, MaterialsUVsAndLibrariesComeBackExactly) {
    // A file as a modeller writes it: materials, their library, UVs with a seam, normals and
    // groups (both dropped), smoothing.
    const std::string text =
        "# exported\nmtllib sphere.mtl\no Sphere\n"
        "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
        "vt 0 0\nvt 0.5 0\nvt 1 0\nvt 0 1\nvt 0.5 1\nvt 1 1\nvt 0.25 0.75\n"
        "vn 0 0 1\ng left\nusemtl Red\ns 1\nf 1/1/1 2/2/1 5/5/1 4/4/1\n"
        "g right\nusemtl Blue.001\ns off\nf 2/7/1 3/3/1 6/6/1 5/5/1\n";
    // The seam is at vertex 2: the first face gives it `vt` 2 and the second `vt` 7, while both
    // give vertex 5 the same `vt` 5.
    const auto first = ParseObjObjects(text, "in.obj");
    ASSERT_EQ(first.size(), 1u);
    ObjWriteOptions options;
    // Libraries are written once per file, so they go into the options, whereas the names go with
    // each object.
    options.materialLibraries = first[0].materialLibraries;
    const std::string written =
        FormatObj({{first[0].name, &first[0].mesh, &first[0].materialNames}}, options);
    // The UV is written with two numbers: a third coordinate of zero is left out.
    for (const char* line : {"mtllib sphere.mtl\n", "o Sphere\n", "usemtl Red\n",
                             "usemtl Blue.001\n", "vt 0.25 0.75\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    const auto back = ParseObjObjects(written, "out.obj");
    ASSERT_EQ(back.size(), 1u);
    ExpectSameMesh(first[0].mesh, back[0].mesh);
    for (int f = 0; f < first[0].mesh.numf; ++f)
        EXPECT_EQ(back[0].mesh.f[size_t(f)].material, first[0].mesh.f[size_t(f)].material);
    EXPECT_EQ(back[0].materialNames, first[0].materialNames);
    EXPECT_EQ(back[0].materialLibraries, first[0].materialLibraries);
    // Written again, the same text: nothing drifts from one round to the next.
    options.materialLibraries = back[0].materialLibraries;
    // Comparing the text catches what the mesh comparison cannot, such as a change in statement
    // order or number format.
    EXPECT_EQ(FormatObj({{back[0].name, &back[0].mesh, &back[0].materialNames}}, options), written);

    // A mesh without names after one with names resets the material; one past the names is
    // written under a made-up name.
    MNMesh a = fixtures::MakeGrid(2, 1), b = fixtures::MakeGrid(1, 1);
    // Index 4 lies past the single name in the table. The made-up name counts from 1, hence
    // `material_5`; face 0 keeps material 0, which is Red.
    a.f[1].material = 4;
    const std::vector<std::string> names = {"Red"};
    const std::string two = FormatObj({{"a", &a, &names}, {"b", &b, nullptr}});
    EXPECT_NE(two.find("usemtl Red\n"), std::string::npos) << two;
    EXPECT_NE(two.find("usemtl material_5\n"), std::string::npos) << two;
    ASSERT_NE(two.find("o b\n"), std::string::npos);
    // In OBJ a material stays in force across `o` lines, so without the bare `usemtl` after `o b`
    // the second mesh would inherit the last material of the first.
    EXPECT_GT(two.find("usemtl\n"), two.find("o b\n")) << two;
    // With nothing before it to reset, the same mesh is written without any `usemtl`.
    EXPECT_EQ(FormatObj({{"b", &b, nullptr}}).find("usemtl"), std::string::npos);
}

TEST(ObjRead, OneWarningPerKindOfWhatIsDropped) {
    const std::string text =
        "v 0 0 0\nv 1 0 0 1 0.5 0\nv 0 1 0 1 0.5 0\nvn 0 0 1\nvn 0 0 1\ng a\n"      // lines 1-6
        "f 1//1 2//1 3//2\nl 1 2\nl 2 3\np 1\ng b\ncstype bspline\ncurv 0 1 1 2\n"  // 7-13
        "mg 1\nfrobnicate 3\nfrobnicate 4\ns 1\nf 3 2 1\n";                         // 14-18
    std::vector<tarvex::host::ObjWarning> warnings;
    // The added object has no faces and gives no warning of its own, so the list below fits both
    // this call and the one that reads a single mesh.
    ParseObjObjects(text + "o x\n", "w.obj", &warnings);
    const std::vector<std::string> expected = {
        "w.obj:2: warning: dropped the vertex colours of 2 'v' statements (the first on this "
        "line): the host keeps no vertex colours",
        "w.obj:4: warning: dropped 2 'vn' normals (the first on this line): normals come from "
        "the smoothing groups",
        "w.obj:6: warning: dropped 2 'g' group statements (the first on this line): the host "
        "keeps no named face selections",
        "w.obj:8: warning: dropped 2 'l' lines (the first on this line): the host keeps faces "
        "only",
        "w.obj:10: warning: dropped 1 'p' point statement (on this line): the host keeps faces "
        "only",
        "w.obj:12: warning: dropped 2 free-form curve and surface statements (the first on "
        "this line): the host keeps polygons only",
        "w.obj:14: warning: dropped 1 display and render attribute statement (on this line): "
        "the host has no use for them",
        "w.obj:15: warning: dropped 2 'frobnicate' statements (the first on this line): OBJ "
        "files have no such statement",
    };
    EXPECT_EQ(WarningTexts(warnings), expected);
    // Read as one mesh, the same warnings; a plain file gives none.
    warnings.clear();
    ParseObj(text, "w.obj", &warnings);
    EXPECT_EQ(WarningTexts(warnings), expected);
    warnings.clear();
    // Materials, libraries, object names, UVs and smoothing are all kept, so none of these
    // statements may warn.
    ParseObjObjects(
        "mtllib a.mtl\no a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl x\ns 1\n"
        "f 1/1 2/1 3/1\n",
        "plain.obj", &warnings);
    // The streamed text is evaluated only if the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(warnings.empty()) << WarningTexts(warnings).front();
}
