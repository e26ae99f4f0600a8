// TarvVCSetMap: the painting of the viewport canvas carried into the object's texture. Every
// canvas pixel that differs from the reference is cast onto the canvas's copy of the
// evaluated mesh through its four corners; the hit points give texels through map channel 1,
// and the pixel's colour fills the quad of its four texels. A seam pass then fills the texels
// along map seams, where the quads of neighbouring pixels fall apart. The texture (and a mask
// of every texel written) go back to their files or to frame-buffer windows.
//
// The corner rays: the face hit last is tried first and taken at once on a hit; otherwise the
// nearest hit among the faces whose screen box reaches within one pixel of the pixel is
// searched through a ray index over the reduced mesh, which gives the same face as testing
// every such face in order.
//
// Decisions where the behaviour is open:
//   - a mesh (or seam node mesh) without map channel 1 is a script error, raised before any
//     file is read or texel written;
//   - a seam edge whose two ends lie in no common triangle of its face is skipped;
//   - a screen image whose size differs from the reference (width or height) gives
//     undefined, as a differing width does;
//   - the faces hit under the cursor keep their marks through each reduction of the mesh.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas/canvas_state.h"
#include "frame/target_mesh.h"
#include "platform/poly_mesh.h"
#include "platform/primitive.h"
#include "platform/ray_index.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

constexpr int kLargestQuadSpan = 18;

// A loaded texture or mask, open for output on the BitmapInfo it was loaded with.
struct OutputImage {
    BitmapInfo info;
    BitmapHandle image;
};

bool LoadForOutput(const std::string& file, OutputImage& out) {
    if (!TheManager) return false;
    out.info.SetName(file);
    BMMRES status = BMMRES_SUCCESS;
    out.image.reset(TheManager->Load(&out.info, &status));
    if (!out.image || status != BMMRES_SUCCESS) return false;
    out.image->OpenOutput(&out.info);
    return true;
}

BitmapHandle LoadScreen(const std::string& file) {
    if (!TheManager) return nullptr;
    BitmapInfo info;
    info.SetName(file);
    BMMRES status = BMMRES_SUCCESS;
    BitmapHandle image(TheManager->Load(&info, &status));
    if (status != BMMRES_SUCCESS) image.reset();
    return image;
}

Point2 ScreenOf(GraphicsWindow& gw, const Point3& world) {
    IPoint3 s;
    gw.wTransPoint(world, s);
    return Point2(float(s.x), float(s.y));
}

float Cross(const Point2& a, const Point2& b) {
    return a.x * b.y - a.y * b.x;
}

// True when the segments a..b and c..d cross with both parameters strictly inside (0, 1).
bool SegmentsCross(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
    const Point2 ab = b - a, cd = d - c, ac = c - a;
    const float den = Cross(ab, cd);
    if (den == 0.0f) return false;
    const float t = Cross(ac, cd) / den, u = Cross(ac, ab) / den;
    return t > 0.0f && t < 1.0f && u > 0.0f && u < 1.0f;
}

// ---- the mesh reductions --------------------------------------------------------------------

// With a screen file: the painted rectangle becomes the screen box of the whole mesh, and the
// faces turned away from the viewer go.
void ReduceForScreenFile(CanvasState& c, ActiveView& view, GraphicsWindow& gw, INode& node,
                         const Matrix3& toWorld, TimeValue t) {
    c.paintBounds = PaintBounds{};
    for (int v = 0; v < c.mesh.getNumVerts(); ++v) {
        const Point2 s = ScreenOf(gw, c.mesh.getVert(v) * toWorld);
        c.paintBounds.Include(s.x, s.y);
    }
    ReduceToFrontFaces(c, ViewDirectionInObjectSpace(view.View(), node, t));
}

// Without one: the faces that can hold painted pixels stay, those hit under the cursor, with
// a corner in the painted rectangle, hit by a ray through one of its corners, or with an edge
// across one of its sides.
void ReduceToPaintedRegion(CanvasState& c, ActiveView& view, GraphicsWindow& gw,
                           const Matrix3& toWorld) {
    const Mesh& mesh = c.mesh;
    const PaintBounds& b = c.paintBounds;
    const int left = int(b.minX - 1.0f), top = int(b.minY - 1.0f);
    const int right = int(b.maxX + 1.0f), bottom = int(b.maxY + 1.0f);
    const std::array<Point2, 4> corners = {Point2(b.minX, b.minY), Point2(b.maxX, b.minY),
                                           Point2(b.maxX, b.maxY), Point2(b.minX, b.maxY)};
    const Matrix3 toObject = Inverse(toWorld);
    std::array<Ray, 4> rays;
    for (int k = 0; k < 4; ++k)
        rays[size_t(k)] =
            ObjectRay(view.View(), toObject, corners[size_t(k)].x, corners[size_t(k)].y);

    std::vector<Point2> screen(size_t(mesh.getNumVerts()));
    for (int v = 0; v < mesh.getNumVerts(); ++v)
        screen[size_t(v)] = ScreenOf(gw, mesh.getVert(v) * toWorld);
    auto inside = [&](const Point2& p) {
        return p.x >= float(left) && p.x <= float(right) && p.y >= float(top) &&
               p.y <= float(bottom);
    };

    BitArray doomed(mesh.getNumFaces());
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        if (f < c.hitFaces.GetSize() && c.hitFaces[f]) continue;
        const Face& face = mesh.getFace(f);
        const Point2 s[3] = {screen[size_t(face.v[0])], screen[size_t(face.v[1])],
                             screen[size_t(face.v[2])]};
        if (inside(s[0]) || inside(s[1]) || inside(s[2])) continue;
        bool keep = false;
        for (const Ray& r : rays)
            keep = keep || CanvasRayTriangle(r.p, r.dir, mesh.getVert(face.v[0]),
                                             mesh.getVert(face.v[1]), mesh.getVert(face.v[2]))
                               .has_value();
        for (int e = 0; e < 3 && !keep; ++e)
            for (int k = 0; k < 4 && !keep; ++k)
                keep = SegmentsCross(s[e], s[(e + 1) % 3], corners[size_t(k)],
                                     corners[size_t((k + 1) % 4)]);
        if (!keep) doomed.Set(f);
    }
    ReduceCanvasMesh(c, doomed);
}

void FinishBounds(PaintBounds& b, int width, int height) {
    b.maxX += 1.0f;
    b.maxY += 1.0f;
    if (b.minX < 0.0f) b.minX = 0.0f;
    if (b.minY < 0.0f) b.minY = 0.0f;
    b.maxX = std::min(b.maxX, float(width));
    b.maxY = std::min(b.maxY, float(height));
}

// ---- the writes -------------------------------------------------------------------------------

struct Targets {
    Bitmap* texture = nullptr;
    Bitmap* mask = nullptr;  // null without a mask
    int width = 0, height = 0;

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    void Write(int x, int y, const BMM_Color_64& c) const {
        texture->PutPixels(x, y, 1, &c);
        if (mask) {
            const BMM_Color_64 white{65535, 65535, 65535, 0};
            mask->PutPixels(x, y, 1, &white);
        }
    }
    void Write(int x, int y, const BMM_Color_fl& c) const {
        texture->PutPixels(x, y, 1, &c);
        if (mask) {
            const BMM_Color_fl white(1.0f, 1.0f, 1.0f, 0.0f);
            mask->PutPixels(x, y, 1, &white);
        }
    }
};

// ---- the seam pass ----------------------------------------------------------------------------

// The triangle of the face's triangulation that holds corners a and b, or -1.
int TriangleWith(const Tab<int>& triangles, int a, int b) {
    for (int k = 0; k + 2 < triangles.Count(); k += 3) {
        bool hasA = false, hasB = false;
        for (int j = 0; j < 3; ++j) {
            hasA = hasA || triangles[k + j] == a;
            hasB = hasB || triangles[k + j] == b;
        }
        if (hasA && hasB) return k;
    }
    return -1;
}

void SeamPass(const MNMesh& seamMesh, INode& seamNode, ActiveView& view, GraphicsWindow& gw,
              const CanvasState& c, const Targets& out, TimeValue t) {
    MNMesh mesh = seamMesh;  // the seam flags are worked out on a copy: the scene stays as it is
    mesh.SetMapSeamFlags();
    const MNMap& map = *mesh.M(1);
    const Matrix3 toWorld = seamNode.GetObjectTM(t);
    const Point3 viewDir = ViewDirectionInObjectSpace(view.View(), seamNode, t);
    const float w = float(out.width), h = float(out.height);
    Tab<int> triangles;
    for (int f = 0; f < mesh.numf; ++f) {
        const MNFace& face = mesh.f[size_t(f)];
        const MNMapFace* mapFace = map.F(f);
        if (face.GetFlag(MN_DEAD) || face.deg < 3 || !mapFace || mapFace->deg != face.deg) continue;
        if (!(mesh.GetFaceNormal(f, true) % viewDir >= 0.0f)) continue;
        face.GetTriangles(triangles);
        for (int i = 0; i < face.deg; ++i) {
            const int next = (i + 1) % face.deg;
            const int edge = face.edg[i];
            if (edge < 0 || edge >= mesh.nume || !mesh.e[size_t(edge)].GetFlag(MN_EDGE_MAP_SEAM))
                continue;
            const int tri = TriangleWith(triangles, i, next);
            if (tri < 0) continue;  // no triangle holds both ends: nothing to fill from
            const Point3 ua = map.V(mapFace->tv[i]), ub = map.V(mapFace->tv[next]);
            const Point2 a(w * ua.x, (1.0f - ua.y) * h), b(w * ub.x, (1.0f - ub.y) * h);
            const float length = (b - a).Length();
            if (!(length > 0.0f)) continue;

            // The triangle's corners in map and object space, for the barycentric weights.
            Point2 m[3];
            Point3 p[3];
            for (int j = 0; j < 3; ++j) {
                const int corner = triangles[tri + j];
                const Point3 uv = map.V(mapFace->tv[corner]);
                m[j] = Point2(uv.x, uv.y);
                p[j] = mesh.P(face.vtx[corner]);
            }
            const Point2 v0 = m[1] - m[0], v1 = m[2] - m[0];
            const float d00 = DotProd(v0, v0), d01 = DotProd(v0, v1), d11 = DotProd(v1, v1);
            const float den = d00 * d11 - d01 * d01;
            if (den == 0.0f) continue;

            const float minU = std::min(ua.x, ub.x), maxU = std::max(ua.x, ub.x);
            const float minV = std::min(ua.y, ub.y), maxV = std::max(ua.y, ub.y);
            const int x0 = int(w * minU - 3.0f);
            const int columns = int(w * maxU - float(x0) + 3.0f);
            const int y0 = int((1.0f - maxV) * h - 3.0f);
            const int rows = int((1.0f - minV) * h - float(y0) + 3.0f);
            for (int y = y0; y < y0 + rows; ++y) {
                for (int x = x0; x < x0 + columns; ++x) {
                    if (!out.Inside(x, y)) continue;
                    const Point2 centre(float(x) + 0.5f, float(y) + 0.5f);
                    if (!(std::fabs(Cross(b - a, centre - a)) / length < 3.0f)) continue;
                    const Point2 q = Point2(centre.x / w, 1.0f - centre.y / h) - m[0];
                    const float d20 = DotProd(q, v0), d21 = DotProd(q, v1);
                    const float wb = (d11 * d20 - d01 * d21) / den;
                    const float wc = (d00 * d21 - d01 * d20) / den;
                    const Point3 object = p[0] * (1.0f - wb - wc) + p[1] * wb + p[2] * wc;
                    IPoint3 s;
                    gw.wTransPoint(object * toWorld, s);
                    BMM_Color_fl now, before;
                    if (c.screenImage->GetPixels(s.x, s.y, 1, &now) != 1 ||
                        c.originalImage->GetPixels(s.x, s.y, 1, &before) != 1)
                        continue;
                    if (now.r != before.r || now.g != before.g || now.b != before.b)
                        out.Write(x, y, now);
                }
            }
        }
    }
}

// ---- the ray pass -----------------------------------------------------------------------------

}  // namespace

void BuildProjectionFaces(const Mesh& mesh, const Matrix3& toWorld, GraphicsWindow& gw,
                          std::vector<ProjectionFace>& faces, std::vector<Point3>& world) {
    world.resize(size_t(mesh.getNumVerts()));
    for (int v = 0; v < mesh.getNumVerts(); ++v) world[size_t(v)] = mesh.getVert(v) * toWorld;
    faces.resize(size_t(mesh.getNumFaces()));
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        ProjectionFace& d = faces[size_t(f)];
        const Face& face = mesh.getFace(f);
        d.p0 = world[size_t(face.v[0])], d.p1 = world[size_t(face.v[1])],
        d.p2 = world[size_t(face.v[2])];
        d.e0 = d.p0 - d.p2, d.e1 = d.p1 - d.p2;
        d.d00 = d.e0 % d.e0, d.d01 = d.e1 % d.e0, d.d11 = d.e1 % d.e1;
        d.invDen = 1.0f / (d.d11 * d.d00 - d.d01 * d.d01);
        IPoint3 s[3];
        gw.wTransPoint(d.p0, s[0]), gw.wTransPoint(d.p1, s[1]), gw.wTransPoint(d.p2, s[2]);
        d.minX = std::min({s[0].x, s[1].x, s[2].x}), d.maxX = std::max({s[0].x, s[1].x, s[2].x});
        d.minY = std::min({s[0].y, s[1].y, s[2].y}), d.maxY = std::max({s[0].y, s[1].y, s[2].y});
    }
}

std::optional<IPoint2> CornerTexel(const std::vector<ProjectionFace>& faces, const RayIndex& index,
                                   const Point3* mapVerts, const TVFace* mapFaces, const Ray& ray,
                                   int x, int y, int width, int height, int& cachedFace) {
    auto test = [&ray](const ProjectionFace& d) {
        return CanvasRayTriangle(ray.p, ray.dir, d.p0, d.p1, d.p2);
    };
    int face = -1;
    float t = 0.0f;
    if (cachedFace >= 0) {
        if (const std::optional<float> hit = test(faces[size_t(cachedFace)])) {
            face = cachedFace, t = *hit;
        } else {
            cachedFace = -1;
        }
    }
    if (face < 0) {
        const std::optional<RayHit> hit = index.NearestWith(
            ray.p, ray.dir, 1000000.0f,
            [&](int f, const Point3& p0, const Point3& p1,
                const Point3& p2) -> std::optional<float> {
                const ProjectionFace& d = faces[size_t(f)];
                if (!(d.minX <= x + 1 && d.maxX >= x - 1 && d.minY <= y + 1 && d.maxY >= y - 1))
                    return std::nullopt;
                return CanvasRayTriangle(ray.p, ray.dir, p0, p1, p2);
            });
        if (!hit) return std::nullopt;
        face = cachedFace = hit->triangle;
        t = hit->t;
    }
    const ProjectionFace& d = faces[size_t(face)];
    const Point3 w = (ray.p + ray.dir * t) - d.p2;
    const float d20 = w % d.e0, d21 = w % d.e1;
    const float f0 = (d.d11 * d20 - d.d01 * d21) * d.invDen;
    const float f1 = (d.d00 * d21 - d.d01 * d20) * d.invDen;
    const TVFace& tv = mapFaces[face];
    const Point3 m2 = mapVerts[tv.t[2]];
    const Point3 m = m2 + (mapVerts[tv.t[1]] - m2) * f1 + (mapVerts[tv.t[0]] - m2) * f0;
    return IPoint2(int(std::floor(float(width) * m.x + 0.5f)),
                   int(std::floor((1.0f - m.y) * float(height) + 0.5f)));
}

std::vector<IPoint2> QuadTexels(const std::array<IPoint2, 4>& texels, int width, int height) {
    std::vector<IPoint2> inside;
    const bool same = texels[1] == texels[0] && texels[2] == texels[0] && texels[3] == texels[0];
    if (same) {
        inside.push_back(texels[0]);
        return inside;
    }
    int minX = texels[0].x, maxX = minX, minY = texels[0].y, maxY = minY;
    for (const IPoint2& p : texels) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    if (maxX - minX > kLargestQuadSpan || maxY - minY > kLargestQuadSpan) return inside;

    // The quad: the order of the four texels with the shortest perimeter.
    constexpr int kOrders[3][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}};
    auto perimeter = [&](const int* order) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            const IPoint2& a = texels[size_t(order[k])];
            const IPoint2& b = texels[size_t(order[(k + 1) % 4])];
            sum += std::sqrt(float((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)));
        }
        return sum;
    };
    int best = 0;
    float shortest = perimeter(kOrders[0]);
    for (int o = 1; o < 3; ++o)
        if (const float p = perimeter(kOrders[o]); p < shortest) shortest = p, best = o;
    std::array<IPoint2, 4> quad;
    for (int k = 0; k < 4; ++k) quad[size_t(k)] = texels[size_t(kOrders[best][k])];

    for (int r = minY; r < maxY; ++r) {
        for (int j = minX; j < maxX; ++j) {
            if (j < 0 || r < 0 || j >= width || r >= height) continue;
            bool zero = false;
            int positive = 0, negative = 0;
            for (int k = 0; k < 4; ++k) {
                const IPoint2& ck = quad[size_t(k)];
                const IPoint2& cp = quad[size_t((k + 3) % 4)];
                const long long s =
                    (long long)(cp.x - ck.x) * (r - ck.y) - (long long)(cp.y - ck.y) * (j - ck.x);
                zero = zero || s == 0;
                positive += s > 0;
                negative += s < 0;
            }
            if (zero || positive == 4 || negative == 4) inside.push_back({j, r});
        }
    }
    return inside;
}

namespace {

void ProjectPainting(CanvasState& c, ActiveView& view, GraphicsWindow& gw, const Matrix3& toWorld,
                     const Targets& out) {
    const Mesh& mesh = c.mesh;
    std::vector<ProjectionFace> faces;
    std::vector<Point3> world;
    BuildProjectionFaces(mesh, toWorld, gw, faces, world);
    std::vector<std::array<int, 3>> corners(faces.size());
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.getFace(f);
        corners[size_t(f)] = {face.v[0], face.v[1], face.v[2]};
    }
    RayIndex index;
    index.Build(world, std::move(corners));
    const Point3* mapVerts = mesh.mapVerts(1);
    const TVFace* mapFaces = mesh.mapFaces(1);

    const PaintBounds& b = c.paintBounds;
    const float step = 100.0f / (b.maxY - b.minY);
    float progress = 0.0f;
    int rowCounter = 0;
    const int width = c.screenImage->Width();
    std::vector<BMM_Color_64> now(static_cast<size_t>(width)), before(static_cast<size_t>(width));
    int cachedFace = -1;
    for (int y = int(b.minY); float(y) < b.maxY; ++y) {
        std::fill(now.begin(), now.end(), BMM_Color_64{});
        std::fill(before.begin(), before.end(), BMM_Color_64{});
        c.screenImage->GetPixels(0, y, width, now.data());
        c.originalImage->GetPixels(0, y, width, before.data());
        for (int x = int(b.minX); float(x) < b.maxX; ++x) {
            if (x < 0 || x >= width) continue;
            const BMM_Color_64& pixel = now[size_t(x)];
            const BMM_Color_64& reference = before[size_t(x)];
            if (pixel.r == reference.r && pixel.g == reference.g && pixel.b == reference.b)
                continue;
            const std::array<Point2, 4> at = {
                Point2(float(x), float(y)), Point2(float(x + 1), float(y)),
                Point2(float(x + 1), float(y + 1)), Point2(float(x), float(y + 1))};
            std::array<IPoint2, 4> texels;
            int found = 0;
            for (int k = 0; k < 4; ++k) {
                const Ray ray = view.View().MapScreenToWorldRay(at[size_t(k)].x, at[size_t(k)].y);
                if (const auto texel = CornerTexel(faces, index, mapVerts, mapFaces, ray, x, y,
                                                   out.width, out.height, cachedFace))
                    texels[size_t(found++)] = *texel;
            }
            if (found < 4) continue;
            for (const IPoint2& texel : QuadTexels(texels, out.width, out.height))
                out.Write(texel.x, texel.y, pixel);
        }
        progress += step;
        if (rowCounter == 10) {
            rowCounter = 0;
            char line[96];
            std::snprintf(line, sizeof line, "VDmainroll.VDprog.value = %f}", double(progress));
            ExecuteMAXScriptScript(line, true);
        } else {
            ++rowCounter;
        }
    }
}

bool HasMapChannelOne(const Mesh& mesh) {
    return mesh.mapSupport(1) && mesh.mapVerts(1) && mesh.mapFaces(1) &&
           int(mesh.Map(1)->tf.size()) == mesh.getNumFaces();
}

// TarvVCSetMap(node, textureFile, writeMask, saveToFile, maskFile, useScreenFile, screenFile,
// seamNode)
Value TarvVCSetMap(const Args& args) {
    INode* node = args.Node(0);
    const std::string textureFile = args.String(1);
    const bool writeMask = args.Bool(2);
    const bool saveToFile = args.Bool(3);
    const std::string maskFile = writeMask ? args.String(4) : std::string();
    const bool useScreenFile = args.Int(5) != 0;
    const std::string screenFile = useScreenFile ? args.String(6) : std::string();
    INode* seamNode = args.Node(7);
    CanvasState& c = Canvas();
    if (!c.originalImage) return Value::Undefined();
    if (!HasMapChannelOne(c.mesh))
        ThrowRuntimeError("TarvVCSetMap: the mesh of " + node->GetName() + " has no map channel 1");
    const MNMesh* seamMesh = EditablePolyOf(seamNode)->GetMeshPtr();
    if (!seamMesh || !seamMesh->M(1))
        ThrowRuntimeError("TarvVCSetMap: the mesh of " + seamNode->GetName() +
                          " has no map channel 1");

    ActiveView view;
    GraphicsWindow& gw = view.Window();
    const TimeValue t = ScriptCurrentTime();
    const Matrix3 toWorld = node->GetObjectTM(t);

    OutputImage texture;
    if (!LoadForOutput(textureFile, texture)) return Value::Undefined();
    if (useScreenFile) {
        BitmapHandle screen = LoadScreen(screenFile);
        if (!screen) return Value::Undefined();
        c.screenImage = std::move(screen);
        c.outlinePixels.clear();
        ReduceForScreenFile(c, view, gw, *node, toWorld, t);
    } else {
        ReduceToPaintedRegion(c, view, gw, toWorld);
    }
    FinishBounds(c.paintBounds, c.screenImage->Width(), c.screenImage->Height());
    if (c.screenImage->Width() != c.originalImage->Width() ||
        c.screenImage->Height() != c.originalImage->Height())
        return Value::Undefined();
    OutputImage mask;
    if (writeMask && !LoadForOutput(maskFile, mask)) return Value::Undefined();

    const Targets out{texture.image.get(), mask.image.get(), texture.image->Width(),
                      texture.image->Height()};
    SeamPass(*seamMesh, *seamNode, view, gw, c, out, t);
    ProjectPainting(c, view, gw, toWorld, out);

    if (saveToFile) {
        texture.image->Write(&texture.info, BMM_SINGLEFRAME);
        texture.image->Close(&texture.info);
        if (writeMask) {
            mask.image->Write(&mask.info, BMM_SINGLEFRAME);
            mask.image->Close(&mask.info);
        }
    } else {
        // Shown bitmaps stay open in their windows.
        texture.image.release()->Display("Viewport Canvas", BMM_CENTER, false, true);
        if (writeMask)
            mask.image.release()->Display("Viewport Canvas - Mask", BMM_CENTER, false, true);
    }
    return Value::Ok();
}

const Primitive tarvVCSetMap("TarvVCSetMap", TarvVCSetMap, 0);

}  // namespace

}  // namespace tarvex
