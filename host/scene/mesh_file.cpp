/*
 * Turns an MNMesh into one block of bytes, a fixed header followed by flat arrays, and back.
 * Reading loads the whole file, works out from the header's counts how long it must be, and only
 * when that matches cuts the arrays out in file order, checks them, builds the mesh and lays
 * materials and selection over it. Writing gathers the usable elements into arrays first, fills
 * the header from their sizes and sends everything out in one write. Both directions share
 * BodyLength, and the order of the Take calls has to mirror the order of the Append calls.
 */
#include "host/scene/mesh_file.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace tarvex::host {
namespace {

// The arrays are the program's own numbers, copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

// Eight characters without a terminating zero, so sizeof kMagic is exactly the header field's
// size.
constexpr char kMagic[8] = {'T', 'V', 'X', 'M', 'E', 'S', 'H', '1'};
constexpr std::uint32_t kMapPart = 1, kMaterialPart = 2, kSelectionPart = 4;
constexpr std::uint32_t kKnownParts = kMapPart | kMaterialPart | kSelectionPart;
// Counts are stored as 64-bit numbers but the mesh numbers elements with int.
constexpr std::uint64_t kMaxCount = std::uint64_t(INT32_MAX);

// Copied to and from the file as one block, so it must have no padding: 8 + 4 + 4 + 5 * 8 = 56
// bytes.
struct Header {
    char magic[8];
    std::uint32_t parts;
    std::uint32_t reserved;
    std::uint64_t verts, faces, corners, mapVerts, selectedEdges;
};
static_assert(sizeof(Header) == 56);

// The unique_ptr closes the file on every way out, exceptions included, and skips the call for a
// null pointer. The result of fclose is dropped, so a writer has to flush and check beforehand.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The byte length of the arrays after the header; no file has it when a count is beyond what
// the mesh can number (below that the sum cannot overflow).
std::uint64_t BodyLength(const Header& h) {
    // All five counts are tested, even those of a part whose bit is clear.
    for (std::uint64_t n : {h.verts, h.faces, h.corners, h.mapVerts, h.selectedEdges})
        if (n > kMaxCount) return UINT64_MAX;
    // For 4 vertices, 4 faces and 12 corners this gives 48 + 16 + 48 = 112 bytes. Materials add 8,
    // and a selection with one edge adds 4 + 4 + 8, making 136.
    std::uint64_t length = 12 * h.verts + 4 * h.faces + 4 * h.corners;
    if (h.parts & kMapPart) length += 12 * h.mapVerts + 4 * h.corners;
    if (h.parts & kMaterialPart) length += 2 * h.faces;
    if (h.parts & kSelectionPart) length += h.verts + h.faces + 8 * h.selectedEdges;
    return length;
}

// Reads the arrays one after another from the bytes after the header.
class Cursor {
  public:
    explicit Cursor(std::span<const char> bytes) : bytes_(bytes) {}
    // Has no bounds check of its own: the caller must already have matched the byte length against
    // the header's counts, and must take the arrays in file order.
    template <class T>
    std::vector<T> Take(std::uint64_t count) {
        std::vector<T> values(static_cast<size_t>(count));
        if (count == 0) return values;  // no data() to copy into
        // Copied rather than read in place, because an array may start at an address unsuited to
        // T: after 4 vertex and 3 face selection bytes, the edge pairs start at an odd distance
        // from the array before them.
        std::memcpy(values.data(), bytes_.data() + at_, size_t(count) * sizeof(T));
        at_ += size_t(count) * sizeof(T);
        return values;
    }

  private:
    std::span<const char> bytes_;
    size_t at_ = 0;
};

std::vector<char> ReadBytes(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw MeshFileError(path + ": is a directory");
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) throw MeshFileError(path + ": cannot open file: " + std::strerror(errno));
    // One read of the whole file when its size is known, chunks otherwise (a pipe).
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::vector<char> bytes(ec ? 0 : size_t(size));
    // The read may come up short of the reported size, so the buffer is cut to what arrived. The
    // loop below then picks up whatever is left, which is everything when the size was unknown or
    // 0.
    size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f.get());
    bytes.resize(got);
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(f.get())) throw MeshFileError(path + ": cannot read file");
    return bytes;
}

// Throws on the first index outside the range, so that later steps can use the numbers directly.
// With a count of 4, index 3 passes and 4 is refused; with a count of 0 any index is refused.
void CheckIndices(const std::vector<int>& indices, std::uint64_t count, const std::string& what) {
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] < 0 || std::uint64_t(indices[i]) >= count)
            throw MeshFileError(what + " " + std::to_string(i) + " is " +
                                std::to_string(indices[i]) + ", outside 0 to " +
                                std::to_string(std::int64_t(count) - 1));
}

void CheckFinite(const std::vector<float>& coords, const std::string& what) {
    // Expects three numbers per element, so i / 3 names the element: coordinate 7 belongs to
    // vertex 2.
    for (size_t i = 0; i < coords.size(); ++i)
        if (!std::isfinite(coords[i]))
            throw MeshFileError(what + " " + std::to_string(i / 3) + " is not finite");
}

std::vector<Point3> Points(const std::vector<float>& coords) {
    std::vector<Point3> points(coords.size() / 3);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = Point3(coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]);
    return points;
}

template <class T>
void Append(std::vector<char>& out, const T* values, size_t count) {
    // An empty vector may have a null data(), so nothing is done with the pointer in that case.
    if (count == 0) return;
    const char* bytes = reinterpret_cast<const char*>(values);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

}  // namespace

MNMesh ReadMeshFile(const std::string& path) {
    const std::vector<char> bytes = ReadBytes(path);
    Header h{};
    // The size is tested first, so the comparison never reads past a short file, and the
    // subtraction of the header size below cannot wrap.
    if (bytes.size() < sizeof h || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw MeshFileError(path + ": not a Tarvex mesh file");
    std::memcpy(&h, bytes.data(), sizeof h);
    // Tested before the length, since BodyLength knows nothing of other parts and would only
    // report a wrong size. A parts value of 8 leaves 8 after the mask and is refused here.
    if (h.parts & ~kKnownParts)
        throw MeshFileError(path + ": written by a newer version (parts " +
                            std::to_string(h.parts) + ")");
    const std::uint64_t body = BodyLength(h);
    // Must match exactly: surplus bytes are refused as well as missing ones. This also guards the
    // allocations in Take, as no array can be larger than the file itself.
    if (bytes.size() - sizeof h != body)
        throw MeshFileError(path + ": the file is " + std::to_string(bytes.size()) +
                            " bytes long, not the length its counts give");
    Cursor in(std::span<const char>(bytes).subspan(sizeof h));

    MNMeshInput mesh;
    const std::vector<float> coords = in.Take<float>(3 * h.verts);
    CheckFinite(coords, "vertex");
    mesh.verts = Points(coords);
    mesh.faceDegrees = in.Take<int>(h.faces);
    // Held in 64 bits, since the degrees of a great many faces could add up beyond an int.
    std::uint64_t cornerSum = 0;
    for (size_t ff = 0; ff < mesh.faceDegrees.size(); ++ff) {
        // Comes before the sum, where a negative degree would turn into a huge unsigned number.
        if (mesh.faceDegrees[ff] < 3)
            throw MeshFileError("face " + std::to_string(ff) + " has " +
                                std::to_string(mesh.faceDegrees[ff]) + " corners");
        cornerSum += std::uint64_t(mesh.faceDegrees[ff]);
    }
    // The degrees are what divides the corner array into faces: degrees 3 and 4 need exactly 7
    // corners.
    if (cornerSum != h.corners)
        throw MeshFileError("the faces have " + std::to_string(cornerSum) + " corners, not " +
                            std::to_string(h.corners));
    mesh.corners = in.Take<int>(h.corners);
    CheckIndices(mesh.corners, h.verts, "corner");
    if (h.parts & kMapPart) {
        MNMapInput map;
        const std::vector<float> uvw = in.Take<float>(3 * h.mapVerts);
        CheckFinite(uvw, "map vertex");
        map.verts = Points(uvw);
        // One map corner for each mesh corner, so the mesh's degrees divide this array too.
        map.corners = in.Take<int>(h.corners);
        CheckIndices(map.corners, h.mapVerts, "map corner");
        mesh.maps.push_back(std::move(map));
    }
    // Materials and selection are set aside until the mesh exists. A part the file lacks leaves
    // its arrays empty, and the loops after the build then do nothing.
    std::vector<std::uint16_t> materials;
    if (h.parts & kMaterialPart) materials = in.Take<std::uint16_t>(h.faces);
    std::vector<std::uint8_t> vertSel, faceSel;
    std::vector<int> edgePairs;
    if (h.parts & kSelectionPart) {
        vertSel = in.Take<std::uint8_t>(h.verts);
        faceSel = in.Take<std::uint8_t>(h.faces);
        edgePairs = in.Take<int>(2 * h.selectedEdges);
        CheckIndices(edgePairs, h.verts, "selected edge end");
    }

    MNMesh out;
    try {
        // Build makes its own checks of how the faces fit together; its refusal is passed on with
        // the same text as a MeshFileError.
        out.Build(mesh);
    } catch (const MeshBuildError& e) {
        throw MeshFileError(e.what());
    }
    // Here and in the selection loops, file numbers index the mesh directly, which relies on Build
    // keeping vertices and faces in input order.
    for (size_t ff = 0; ff < materials.size(); ++ff) out.f[ff].material = materials[ff];
    for (size_t vv = 0; vv < vertSel.size(); ++vv) out.v[vv].SetFlag(MN_SEL, vertSel[vv] != 0);
    for (size_t ff = 0; ff < faceSel.size(); ++ff) out.f[ff].SetFlag(MN_SEL, faceSel[ff] != 0);
    for (size_t k = 0; k + 1 < edgePairs.size(); k += 2) {
        const int ee = out.FindEdgeFromVertToVert(edgePairs[k], edgePairs[k + 1]);
        if (ee >= 0) out.e[size_t(ee)].SetFlag(MN_SEL);
    }
    return out;
}

void WriteMeshFile(const std::string& path, const MNMesh& mesh) {
    // Live vertices renumbered in order; faces on a dead or missing vertex are left out, as
    // the OBJ writer leaves them out.
    std::vector<int> local(size_t(mesh.numv), -1);
    std::vector<float> coords;
    std::vector<std::uint8_t> vertSel;
    coords.reserve(3 * size_t(mesh.numv));
    vertSel.reserve(size_t(mesh.numv));
    for (int vv = 0; vv < mesh.numv; ++vv) {
        const MNVert& vert = mesh.v[size_t(vv)];
        // Skipped vertices keep -1 in `local`, which later marks faces and edges that touch them
        // as unwritable.
        if (vert.GetFlag(MN_DEAD)) continue;
        if (!std::isfinite(vert.p.x) || !std::isfinite(vert.p.y) || !std::isfinite(vert.p.z))
            throw MeshFileError(path + ": cannot write the mesh: vertex " + std::to_string(vv) +
                                " has a non-finite position");
        // Taken before the coordinates are appended, so it is the count written so far. With
        // vertex 1 of three dead, `local` becomes 0, -1, 1.
        local[size_t(vv)] = int(coords.size() / 3);
        coords.insert(coords.end(), {vert.p.x, vert.p.y, vert.p.z});
        vertSel.push_back(vert.GetFlag(MN_SEL) ? 1 : 0);
    }
    std::vector<int> faces;  // the written faces' numbers in the mesh
    faces.reserve(size_t(mesh.numf));
    for (int ff = 0; ff < mesh.numf; ++ff) {
        const MNFace& face = mesh.f[size_t(ff)];
        // The size of vtx is checked before its entries are read, and faces under 3 corners are
        // dropped because ReadMeshFile refuses them.
        if (face.GetFlag(MN_DEAD) || face.deg < 3 || face.vtx.size() < face.deg) continue;
        bool usable = true;
        for (int k = 0; k < face.deg; ++k) {
            const int vv = face.vtx[k];
            // The range tests must stand before the lookup in `local`, which they protect.
            usable = usable && vv >= 0 && vv < mesh.numv && local[size_t(vv)] >= 0;
        }
        if (usable) faces.push_back(ff);
    }
    const MNMap* map = mesh.M(1);
    // The channel is written whole or not at all, since the file needs a map corner for every
    // corner. One written face that does not fit clears `map`, and it stays null for the rest of
    // the loop.
    for (int ff : faces) {
        const MNMapFace* mf = map ? map->F(ff) : nullptr;
        bool fits = mf && mf->deg == mesh.f[size_t(ff)].deg && mf->tv.size() >= mf->deg;
        for (int k = 0; fits && k < mf->deg; ++k) fits = mf->tv[k] >= 0 && mf->tv[k] < map->numv;
        if (!fits) map = nullptr;
    }

    std::vector<int> degrees, corners, mapCorners, edgePairs;
    std::vector<std::uint16_t> materials;
    std::vector<std::uint8_t> faceSel;
    degrees.reserve(faces.size());
    materials.reserve(faces.size());
    faceSel.reserve(faces.size());
    size_t cornerCount = 0;
    for (int ff : faces) cornerCount += size_t(mesh.f[size_t(ff)].deg);
    corners.reserve(cornerCount);
    if (map) mapCorners.reserve(cornerCount);
    // One pass over the same face list keeps degrees, corners, map corners, materials and
    // selection in step. Each lookup in `local` yields a valid number, because only usable faces
    // are in the list.
    for (int ff : faces) {
        const MNFace& face = mesh.f[size_t(ff)];
        degrees.push_back(face.deg);
        for (int k = 0; k < face.deg; ++k) corners.push_back(local[size_t(face.vtx[k])]);
        if (map)
            for (int k = 0; k < face.deg; ++k) mapCorners.push_back(map->F(ff)->tv[k]);
        materials.push_back(face.material);
        faceSel.push_back(face.GetFlag(MN_SEL) ? 1 : 0);
    }
    for (int ee = 0; ee < mesh.nume; ++ee) {
        const MNEdge& edge = mesh.e[size_t(ee)];
        if (edge.GetFlag(MN_DEAD) || !edge.GetFlag(MN_SEL)) continue;
        if (edge.v1 < 0 || edge.v1 >= mesh.numv || edge.v2 < 0 || edge.v2 >= mesh.numv) continue;
        const int a = local[size_t(edge.v1)], b = local[size_t(edge.v2)];
        // Only the two ends have to be written, not a face beside the edge. If all its faces were
        // left out, the reader finds no such edge and ignores the pair.
        if (a >= 0 && b >= 0) edgePairs.insert(edgePairs.end(), {a, b});
    }
    std::vector<float> uvw;
    // Every map vertex goes out, used or not, because the map corners keep their original numbers.
    if (map)
        for (const Point3& t : map->v) uvw.insert(uvw.end(), {t.x, t.y, t.z});

    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    // Materials and selection are written even when nothing is selected, so the value is 6, or 7
    // with a map.
    h.parts = kMaterialPart | kSelectionPart | (map ? kMapPart : 0);
    h.verts = coords.size() / 3;
    h.faces = degrees.size();
    h.corners = corners.size();
    h.mapVerts = uvw.size() / 3;
    h.selectedEdges = edgePairs.size() / 2;
    std::vector<char> out;
    out.reserve(sizeof h + size_t(BodyLength(h)));
    // From here the order of the calls is the file's layout; changing it means changing
    // ReadMeshFile and the format with it.
    Append(out, &h, 1);
    Append(out, coords.data(), coords.size());
    Append(out, degrees.data(), degrees.size());
    Append(out, corners.data(), corners.size());
    if (map) {
        Append(out, uvw.data(), uvw.size());
        Append(out, mapCorners.data(), mapCorners.size());
    }
    Append(out, materials.data(), materials.size());
    Append(out, vertSel.data(), vertSel.size());
    Append(out, faceSel.data(), faceSel.size());
    Append(out, edgePairs.data(), edgePairs.size());

    // Opening for writing empties an existing file, so it waits until the mesh has passed its
    // checks and all bytes are ready.
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) throw MeshFileError(path + ": cannot write file: " + std::strerror(errno));
    // Some bytes may still sit in the stream's buffer after fwrite; flushing here brings a late
    // failure, such as a full disk, to light while it can still be reported.
    if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size() || std::fflush(f.get()) != 0)
        throw MeshFileError(path + ": cannot write file");
}

}  // namespace tarvex::host
