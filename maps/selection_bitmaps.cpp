// Selection bitmaps and texture wrap: TarvSelToBitmap draws the selection into a new bitmap
// through a map channel, TarvBitmapToSel selects what shows a colour in an image file, and
// TarvTextureWrap bakes a texture projected along the three world axes, blended by the
// surface normal, into a new map.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/target_mesh.h"
#include "maps/map_steps.h"
#include "platform/mesh_levels.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

// ---- Map points of elements ----------------------------------------------------------------

// The map vertex of the first corner of face f whose vertex is v, or -1.
int CornerMapVertex(const MNMesh& mesh, const MNMap& map, int f, int v) {
    const MNFace& face = mesh.f[size_t(f)];
    const MNMapFace* mf = map.F(f);
    if (!mf) return -1;
    const int corners = std::min(face.deg, mf->deg);
    for (int k = 0; k < corners; ++k) {
        if (face.vtx[k] != v) continue;
        const int t = mf->tv[k];
        return t >= 0 && t < map.numv ? t : -1;
    }
    return -1;
}

Point2 MapPoint(const MNMap& map, int t) {
    return {map.V(t).x, map.V(t).y};
}

// Calls fn(point) with the map point of vertex v in every face around it, in the order of
// the vertex's face list.
template <class Fn>
void ForVertexMapPoints(const MNMesh& mesh, const MNMap& map, int v, Fn&& fn) {
    for (int f : mesh.vfac[size_t(v)]) {
        const int t = CornerMapVertex(mesh, map, f, v);
        if (t >= 0) fn(MapPoint(map, t));
    }
}

// The map vertices used by the edge's ends at any corner of any face around them.
std::vector<int> EdgeEndMapVertices(const MNMesh& mesh, const MNMap& map, const MNEdge& edge) {
    std::vector<int> used;
    for (int end : {edge.v1, edge.v2}) {
        for (int f : mesh.vfac[size_t(end)]) {
            const MNFace& face = mesh.f[size_t(f)];
            const MNMapFace* mf = map.F(f);
            if (!mf) continue;
            for (int k = 0; k < std::min(face.deg, mf->deg); ++k)
                if (face.vtx[k] == edge.v1 || face.vtx[k] == edge.v2) used.push_back(mf->tv[k]);
        }
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    return used;
}

// Calls fn(point) with the middle of the edge in map space, seen from its first face and
// (when it has one) its second: the middle between the face's first and last map corners
// that belong to the edge's ends. A face with fewer than two of them gives nothing.
template <class Fn>
void ForEdgeMapMiddles(const MNMesh& mesh, const MNMap& map, int e, Fn&& fn) {
    const MNEdge& edge = mesh.e[size_t(e)];
    const std::vector<int> used = EdgeEndMapVertices(mesh, map, edge);
    for (int f : {edge.f1, edge.f2}) {
        if (f < 0 || f >= mesh.numf) continue;
        const MNMapFace* mf = map.F(f);
        if (!mf) continue;
        int first = -1, last = -1;
        for (int k = 0; k < mf->deg; ++k) {
            if (!std::binary_search(used.begin(), used.end(), mf->tv[k])) continue;
            if (first < 0) first = k;
            last = k;
        }
        if (first < 0 || first == last) continue;
        const int a = mf->tv[first], b = mf->tv[last];
        if (a < 0 || a >= map.numv || b < 0 || b >= map.numv) continue;
        const Point2 pa = MapPoint(map, a), pb = MapPoint(map, b);
        fn(Point2((pa.x + pb.x) * 0.5f, (pa.y + pb.y) * 0.5f));
    }
}

// The mean of a face's corners in map space; false for a face whose map face is missing.
bool FaceMapCentre(const MNMap& map, int f, Point2& centre) {
    const MNMapFace* mf = map.F(f);
    if (!mf || mf->deg <= 0) return false;
    float u = 0.0f, v = 0.0f;
    for (int t : mf->tv) {
        if (t < 0 || t >= map.numv) return false;
        u += map.V(t).x;
        v += map.V(t).y;
    }
    centre = {u / float(mf->deg), v / float(mf->deg)};
    return true;
}

bool Live(const MNFlagged& element) {
    return !element.GetFlag(MN_DEAD);
}

// ---- TarvSelToBitmap -----------------------------------------------------------------------

constexpr BMM_Color_fl kSelectionWhite{1.0f, 1.0f, 1.0f, 0.0f};

void PaintPoint(MapImage& image, const Point2& at) {
    int x = 0, y = 0;
    if (MapPointPixel(at.x, at.y, image.width, image.height, x, y))
        image.At(x, y) = kSelectionWhite;
}

void PaintSelectedFaces(MapImage& image, const MNMesh& mesh, const MNMap& map,
                        const BitArray& faces) {
    const FaceCornerRanges ranges = LoadFaceCorners(mesh, map, [&](int f) { return faces[f]; });
    const std::vector<int> owners = PixelOwners(image, ranges, false);
    ForOwnedPixels(image, ranges, owners,
                   [&](int, int x, int y) { image.At(x, y) = kSelectionWhite; });
}

// TarvSelToBitmap node width height mapChannel useModifier modifier
Value TarvSelToBitmap(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    int width = 0, height = 0;
    MapSizeArgs(args, 1, 2, width, height);
    const MNMesh& mesh = *target.mesh;
    const MNMap& map = MapChannelOf(args, mesh, args.Int(3));
    MapImage image(width, height, BMM_Color_fl{});
    switch (mesh.selLevel) {
        case MNM_SL_VERTEX:
            SelectedElements(mesh, MNM_SL_VERTEX).ForEachSet([&](int v) {
                if (Live(mesh.v[size_t(v)]))
                    ForVertexMapPoints(mesh, map, v, [&](Point2 p) { PaintPoint(image, p); });
            });
            break;
        case MNM_SL_EDGE:
            SelectedElements(mesh, MNM_SL_EDGE).ForEachSet([&](int e) {
                if (Live(mesh.e[size_t(e)]))
                    ForEdgeMapMiddles(mesh, map, e, [&](Point2 p) { PaintPoint(image, p); });
            });
            break;
        case MNM_SL_FACE:
            PaintSelectedFaces(image, mesh, map, SelectedElements(mesh, MNM_SL_FACE));
            break;
        default:
            break;  // object level: nothing to draw
    }
    DisplayMap(args, image, false, "Selection To Bitmap");
    return Value::Ok();
}

// ---- TarvBitmapToSel -----------------------------------------------------------------------

// The pixels of an image file, read once.
struct LoadedImage {
    MapImage image;
    bool loaded = false;
};

LoadedImage LoadImageFile(const std::string& file) {
    LoadedImage result;
    BitmapInfo info;
    info.SetName(file);
    BMMRES status = BMMRES_SUCCESS;
    Bitmap* bitmap = TheManager ? TheManager->Load(&info, &status) : nullptr;
    if (!bitmap || status != BMMRES_SUCCESS) {
        if (bitmap) bitmap->DeleteThis();
        return result;
    }
    result.image = MapImage(bitmap->Width(), bitmap->Height(), BMM_Color_fl{});
    for (int y = 0; y < result.image.height; ++y)
        bitmap->GetPixels(0, y, result.image.width, &result.image.At(0, y));
    bitmap->DeleteThis();
    result.loaded = result.image.width > 0 && result.image.height > 0;
    return result;
}

// Whether the pixel under a map point shows the colour (distance below 0.06).
struct ColourMatch {
    const MapImage& image;
    Point3 colour;
    bool operator()(const Point2& at) const {
        int x = 0, y = 0;
        if (!MapPointPixel(at.x, at.y, image.width, image.height, x, y)) return false;
        const BMM_Color_fl& c = image.At(x, y);
        return Length(Point3(c.r, c.g, c.b) - colour) < 0.06f;
    }
};

BitArray MatchingElements(const MNMesh& mesh, const MNMap& map, int level,
                          const ColourMatch& matches) {
    BitArray set(LevelCount(mesh, level));
    switch (level) {
        case MNM_SL_VERTEX:
            for (int v = 0; v < mesh.numv; ++v) {
                if (!Live(mesh.v[size_t(v)])) continue;
                bool any = false;
                ForVertexMapPoints(mesh, map, v, [&](Point2 p) { any = any || matches(p); });
                if (any) set.Set(v);
            }
            break;
        case MNM_SL_EDGE:
            for (int e = 0; e < mesh.nume; ++e) {
                if (!Live(mesh.e[size_t(e)])) continue;
                bool any = false;
                ForEdgeMapMiddles(mesh, map, e, [&](Point2 p) { any = any || matches(p); });
                if (any) set.Set(e);
            }
            break;
        case MNM_SL_FACE:
            for (int f = 0; f < mesh.numf; ++f) {
                Point2 centre;
                if (Live(mesh.f[size_t(f)]) && FaceMapCentre(map, f, centre) && matches(centre))
                    set.Set(f);
            }
            break;
        default:
            break;
    }
    return set;
}

// TarvBitmapToSel node bitmapFile mapChannel matchColour useModifier modifier
Value TarvBitmapToSel(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 4, 5);
    const std::string file = args.String(1);
    const MNMesh& mesh = *target.mesh;
    const MNMap& map = MapChannelOf(args, mesh, args.Int(2));
    const Point3 colour = args.Point3At(3) * 0.003921569f;
    const LoadedImage loaded = LoadImageFile(file);
    if (!loaded.loaded) return Value::Undefined();
    const int level = mesh.selLevel;
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE)
        CommitTargetSelection(target, level,
                              MatchingElements(mesh, map, level, {loaded.image, colour}));
    RefreshTarget(target);
    return Value::Ok();
}

// ---- TarvTextureWrap -----------------------------------------------------------------------

// The source texture, sampled at truncated pixel coordinates. The projection coordinates
// repeat (they are fractional parts), so a coordinate that lands on the far edge of the
// texture (TW - TW * 0 = TW) is the same texel as the near edge: it wraps round instead of
// reading outside the image.
struct WrapTexture {
    const MapImage& image;
    Point3 Sample(float x, float y) const {
        const auto wrap = [](float value, int size) {
            if (!std::isfinite(value)) return 0;
            const double t = std::fmod(std::trunc(double(value)), double(size));
            return int(t < 0 ? t + size : t);
        };
        const BMM_Color_fl& c = image.At(wrap(x, image.width), wrap(y, image.height));
        return {c.r, c.g, c.b};
    }
};

// The box the texture repeats over: per axis its size, its start and how often it repeats.
struct WrapBox {
    Point3 lo, size, repeats;
    float Coordinate(const Point3& p, int axis) const {
        if (!(size[axis] > 0.0f)) return 0.0f;  // a flat axis
        const float c = (p[axis] - lo[axis]) / size[axis] * repeats[axis];
        return c - std::floor(c);
    }
};

WrapBox MakeWrapBox(const Point3& boxMax, const Point3& boxMin, float tiling) {
    WrapBox box;
    box.lo = boxMin;
    box.size = boxMax - boxMin;
    const float s = 1.0f / std::max({box.size.x, box.size.y, box.size.z});
    box.repeats = box.size * s * tiling;
    return box;
}

// The colour one pixel of triangle f takes.
struct WrapPainter {
    const Mesh& mesh;
    const TVFace* mapFaces;
    const Point3* mapVerts;
    const std::vector<Point3>& normals;
    Matrix3 tm, rotation;
    WrapBox box;
    WrapTexture texture;
    int width, height;

    BMM_Color_fl operator()(int f, int x, int y) const {
        const Face& face = mesh.faces[size_t(f)];
        const TVFace& tf = mapFaces[f];
        const Point3 m0 = mapVerts[tf.t[0]], m1 = mapVerts[tf.t[1]], m2 = mapVerts[tf.t[2]];
        const Point3 q((float(x) + 0.5f) / float(width), 1.0f - (float(y) + 0.5f) / float(height),
                       0.0f);
        const Point3 e1(m1.x - m0.x, m1.y - m0.y, 0.0f), e2(m2.x - m0.x, m2.y - m0.y, 0.0f);
        const Point3 p(q.x - m0.x, q.y - m0.y, 0.0f);
        const float d11 = e1 % e1, d22 = e2 % e2, d12 = e1 % e2, d1p = e1 % p, d2p = e2 % p;
        const float det = d11 * d22 - d12 * d12;
        const float beta = (d2p * d11 - d1p * d12) / det;
        const float gamma = (d1p * d22 - d2p * d12) / det;

        const Point3& n0 = normals[size_t(face.v[0])];
        Point3 n = n0 + (normals[size_t(face.v[2])] - n0) * beta +
                   (normals[size_t(face.v[1])] - n0) * gamma;
        n = Normalize(-(n * rotation));
        Point3 w(std::fabs(n.x), std::fabs(n.y), std::fabs(n.z));
        w /= w.x + w.y + w.z;

        const Point3& p0 = mesh.verts[size_t(face.v[0])];
        const Point3 local = p0 + (mesh.verts[size_t(face.v[2])] - p0) * beta +
                             (mesh.verts[size_t(face.v[1])] - p0) * gamma;
        const Point3 world = local * tm;
        const float px = box.Coordinate(world, 0), py = box.Coordinate(world, 1),
                    pz = box.Coordinate(world, 2);

        const float tw = float(texture.image.width), th = float(texture.image.height);
        const Point3 sa = texture.Sample(tw - tw * px, th - th * pz);
        const Point3 sb = texture.Sample(tw * py, th * pz);
        const Point3 sc = texture.Sample(tw * py, th - th * px);
        const Point3 c = sb * w.x + sa * w.y + sc * w.z;
        return {c.x, c.y, c.z, 1.0f};
    }
};

// TarvTextureWrap node width height mapChannel sourceFile boxMax boxMin tiling dilation normalNode
Value TarvTextureWrap(const Args& args) {
    INode* node = args.Node(0);
    int width = 0, height = 0;
    MapSizeArgs(args, 1, 2, width, height);
    const int channel = args.Int(3);
    const std::string sourceFile = args.String(4);
    const Point3 boxMax = args.Point3At(5), boxMin = args.Point3At(6);
    const float tiling = args.Float(7);
    const int dilation = args.Int(8);
    const MNMesh& normalMesh = *EditablePolyOf(args.Node(9))->GetMeshPtr();

    const TimeValue t = ScriptCurrentTime();
    const Matrix3 tm = node->GetObjectTM(t);
    Matrix3 rotation = tm;
    rotation.NoTrans();
    Mesh mesh;
    if (!node->EvalTriMesh(t, mesh))
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the node has no surface to wrap");
    const Point3* mapVerts = mesh.mapVerts(channel);
    const TVFace* mapFaces = mesh.mapFaces(channel);
    if (!mesh.mapSupport(channel) || !mapFaces || !mapVerts)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the mesh has no map channel " +
                          std::to_string(channel));
    // The normals are looked up by the evaluated mesh's vertex numbers.
    if (normalMesh.numv < mesh.numVerts)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the normal node has " +
                          std::to_string(normalMesh.numv) + " vertices, the wrapped mesh " +
                          std::to_string(mesh.numVerts));
    std::vector<Point3> normals(size_t(normalMesh.numv));
    for (int v = 0; v < normalMesh.numv; ++v) normals[size_t(v)] = normalMesh.GetVertexNormal(v);

    const LoadedImage source = LoadImageFile(sourceFile);
    if (!source.loaded)
        ThrowRuntimeError(std::string(args.FunctionName()) + ": the texture \"" + sourceFile +
                          "\" could not be loaded");

    const int mapVertCount = mesh.getNumMapVerts(channel);
    const int faceCount =
        std::min({mesh.numFaces, int(mesh.faces.size()), int(mesh.Map(channel)->tf.size())});
    // Triangles naming a vertex the mesh does not have paint nothing.
    const FaceCornerRanges ranges =
        LoadTriangleCorners(mapVerts, mapVertCount, mapFaces, faceCount, [&](int f) {
            const Face& face = mesh.faces[size_t(f)];
            const int known = std::min(int(mesh.verts.size()), int(normals.size()));
            return std::all_of(face.v, face.v + 3, [&](int v) { return v >= 0 && v < known; });
        });
    MapImage image(width, height, BMM_Color_fl{});
    const std::vector<int> owners = PixelOwners(image, ranges, true);
    const WrapPainter painter{mesh,
                              mapFaces,
                              mapVerts,
                              normals,
                              tm,
                              rotation,
                              MakeWrapBox(boxMax, boxMin, tiling),
                              {source.image},
                              width,
                              height};
    ForOwnedPixels(image, ranges, owners,
                   [&](int f, int x, int y) { image.At(x, y) = painter(f, x, y); });
    DilateMap(image, dilation);
    DisplayMap(args, image, true, "Texture Wrap");
    return Value::Ok();
}

Primitive tarvSelToBitmapPrimitive("TarvSelToBitmap", TarvSelToBitmap);
Primitive tarvBitmapToSelPrimitive("TarvBitmapToSel", TarvBitmapToSel);
Primitive tarvTextureWrapPrimitive("TarvTextureWrap", TarvTextureWrap);

}  // namespace

}  // namespace tarvex
