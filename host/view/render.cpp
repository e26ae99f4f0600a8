#include "host/view/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/poly_mesh.h"

namespace tarvex::host::view {

std::uint32_t PackColor(float r, float g, float b, float a) {
    auto byte = [](float v) -> std::uint32_t {
        if (!(v > 0.0f)) return 0;  // also NaN
        if (v >= 1.0f) return 255;
        return std::uint32_t(v * 255.0f + 0.5f);
    };
    return byte(r) | (byte(g) << 8) | (byte(b) << 16) | (byte(a) << 24);
}

Color UnpackColor(std::uint32_t rgba) {
    return {float(rgba & 0xff) / 255.0f, float((rgba >> 8) & 0xff) / 255.0f,
            float((rgba >> 16) & 0xff) / 255.0f};
}

void FrameBuffer::Resize(int w, int h) {
    width = std::max(0, w);
    height = std::max(0, h);
    color.assign(size_t(width) * size_t(height), 0);
    depth.assign(size_t(width) * size_t(height), -std::numeric_limits<float>::infinity());
}

void FrameBuffer::Clear(std::uint32_t background) {
    std::fill(color.begin(), color.end(), background);
    std::fill(depth.begin(), depth.end(), -std::numeric_limits<float>::infinity());
}

namespace {

constexpr int kSubBits = 8;
constexpr std::int64_t kSub = 1 << kSubBits;
constexpr std::int64_t kHalf = kSub / 2;
// Triangles are clipped to this band around the viewport before they are rasterised, which
// keeps fixed-point coordinates small.
constexpr float kGuard = 2048.0f;

// A vertex ready for rasterising: client position, nearness (the depth-test value, linear in
// screen space) and the perspective factor q with the texture coordinates multiplied by it.
struct RasterVertex {
    float x = 0, y = 0, z = 0, q = 1, uq = 0, vq = 0;
};

RasterVertex Lerp(const RasterVertex& a, const RasterVertex& b, float t) {
    return {a.x + (b.x - a.x) * t,   a.y + (b.y - a.y) * t,   a.z + (b.z - a.z) * t,
            a.q + (b.q - a.q) * t,   a.uq + (b.uq - a.uq) * t, a.vq + (b.vq - a.vq) * t};
}

// A vertex before projection, for clipping against the camera plane.
struct ViewVertex {
    Point3 view;
    float u = 0, v = 0;
};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

struct FaceLook {
    std::uint32_t flat = 0;             // colour when untextured
    const TextureImage* texture = nullptr;
    float shade = 1.0f;
    Color tint{1, 1, 1};
};

class Painter {
public:
    Painter(const Camera& camera, FrameBuffer& fb) : fb_(fb) {
        perspective_ = camera.IsPerspective();
        focal_ = camera.Focal();
        halfW_ = float(camera.width) * 0.5f;
        halfH_ = float(camera.height) * 0.5f;
        // Edges and ticks pass the depth test when they lie at most this far behind the
        // surface drawn there, so that the edges of a face show on the face itself.
        absBias_ = 0.002f * std::max(camera.orthoWidth, 1.0f);
    }

    bool perspective() const { return perspective_; }

    RasterVertex Project(const Point3& view, float u, float v) const {
        RasterVertex r;
        if (perspective_) {
            const float d = std::max(-view.z, Camera::kNear);
            r.q = 1.0f / d;
            r.z = r.q;
            r.x = halfW_ + view.x * focal_ * r.q;
            r.y = halfH_ - view.y * focal_ * r.q;
        } else {
            r.q = 1.0f;
            r.z = view.z;
            r.x = halfW_ + view.x * focal_;
            r.y = halfH_ - view.y * focal_;
        }
        r.uq = u * r.q;
        r.vq = v * r.q;
        return r;
    }

    // In front of the camera and inside the guard band: drawn without clipping.
    bool Direct(const Point3& view, const RasterVertex& r) const {
        return view.z < NearLimit() && InBand(r);
    }

    float NearLimit() const { return perspective_ ? -Camera::kNear : 0.0f; }

    bool InBand(const RasterVertex& v) const {
        return v.x > -kGuard && v.x < float(fb_.width) + kGuard && v.y > -kGuard &&
               v.y < float(fb_.height) + kGuard;
    }

    // Signed area in client pixels (y down); negative for a triangle that faces the camera.
    static float Area(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
        return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    }

    // Draws a triangle given in view space; returns true when some part of it faced the
    // camera. `mirrored` flips the facing test (transforms with negative determinant).
    bool Triangle(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c, bool mirrored,
                  bool draw, const FaceLook& look) {
        const float nearLimit = NearLimit();
        if (a.view.z < nearLimit && b.view.z < nearLimit && c.view.z < nearLimit) {
            const RasterVertex ra = Project(a.view, a.u, a.v);
            const RasterVertex rb = Project(b.view, b.u, b.v);
            const RasterVertex rc = Project(c.view, c.u, c.v);
            if (InBand(ra) && InBand(rb) && InBand(rc)) return Screen(ra, rb, rc, mirrored, draw, look);
        }
        return ClipAndDraw(a, b, c, mirrored, draw, look);
    }

    // A triangle that may cross the camera plane or leave the guard band.
    bool Clipped(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c, bool mirrored,
                 bool draw, const FaceLook& look) {
        return ClipAndDraw(a, b, c, mirrored, draw, look);
    }

    // A screen triangle: culls and rasterises.
    bool Screen(RasterVertex a, RasterVertex b, RasterVertex c, bool mirrored, bool draw,
                const FaceLook& look) {
        const float area = Area(a, b, c);
        const bool front = mirrored ? area > 0.0f : area < 0.0f;
        if (!front) return false;
        if (draw) {
            if (area < 0.0f) std::swap(b, c);
            Fill(a, b, c, look);
        }
        return true;
    }

    void Line(const Point3& viewA, const Point3& viewB, std::uint32_t rgba, bool wide, bool depthTest) {
        Point3 a = viewA, b = viewB;
        const float nearLimit = NearLimit();
        if (a.z >= nearLimit && b.z >= nearLimit) return;
        if (a.z >= nearLimit || b.z >= nearLimit) {
            const float t = (nearLimit - a.z) / (b.z - a.z);
            Point3 cut = a + (b - a) * t;
            cut.z = std::min(cut.z, nearLimit);
            if (a.z >= nearLimit)
                a = cut;
            else
                b = cut;
        }
        const RasterVertex ra = Project(a, 0, 0), rb = Project(b, 0, 0);
        ScreenLine(ra, rb, rgba, wide, depthTest);
    }

    void ScreenLine(RasterVertex a, RasterVertex b, std::uint32_t rgba, bool wide, bool depthTest) {
        // Vertices near the end of the float range project to no finite point: nothing to draw.
        if (!Finite(a) || !Finite(b) || !ClipToScreen(a, b)) return;
        const float dx = b.x - a.x, dy = b.y - a.y;
        const int steps = int(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
        const bool steep = std::fabs(dy) > std::fabs(dx);
        for (int i = 0; i <= steps; ++i) {
            const float t = steps > 0 ? float(i) / float(steps) : 0.0f;
            const int px = int(std::floor(a.x + dx * t));
            const int py = int(std::floor(a.y + dy * t));
            const float z = a.z + (b.z - a.z) * t;
            Plot(px, py, z, rgba, depthTest);
            if (wide) Plot(steep ? px + 1 : px, steep ? py : py + 1, z, rgba, depthTest);
        }
    }

    // A square tick of side 2 * half + 1 around a vertex, when its centre is not covered.
    void Tick(const Point3& view, int half, std::uint32_t rgba) {
        if (view.z >= NearLimit()) return;
        const RasterVertex r = Project(view, 0, 0);
        if (!(r.x >= 0.0f && r.y >= 0.0f && r.x < float(fb_.width) && r.y < float(fb_.height)))
            return;
        const int cx = int(r.x), cy = int(r.y);
        if (!Visible(r.z, fb_.depth[size_t(cy) * size_t(fb_.width) + size_t(cx)])) return;
        for (int y = std::max(0, cy - half); y <= std::min(fb_.height - 1, cy + half); ++y)
            for (int x = std::max(0, cx - half); x <= std::min(fb_.width - 1, cx + half); ++x)
                fb_.color[size_t(y) * size_t(fb_.width) + size_t(x)] = rgba;
    }

private:
    static bool Finite(const RasterVertex& r) { return std::isfinite(r.x) && std::isfinite(r.y); }
    // A raster position whose fixed-point form and the products of its differences stay in
    // 64 bits (far beyond the guard band that triangles are clipped to); false for NaN too.
    static bool OnSomeScreen(const RasterVertex& r) {
        return std::fabs(r.x) < 4.0e6f && std::fabs(r.y) < 4.0e6f;
    }

    bool Visible(float z, float surface) const {
        if (perspective_) return z >= surface * (1.0f - 0.002f);
        return z >= surface - absBias_;
    }

    void Plot(int x, int y, float z, std::uint32_t rgba, bool depthTest) {
        if (x < 0 || y < 0 || x >= fb_.width || y >= fb_.height) return;
        const size_t i = size_t(y) * size_t(fb_.width) + size_t(x);
        if (depthTest && !Visible(z, fb_.depth[i])) return;
        fb_.color[i] = rgba;
    }

    // Liang-Barsky against the viewport grown by a pixel; false when nothing is left.
    bool ClipToScreen(RasterVertex& a, RasterVertex& b) const {
        const float xmin = -1.0f, ymin = -1.0f;
        const float xmax = float(fb_.width) + 1.0f, ymax = float(fb_.height) + 1.0f;
        float t0 = 0.0f, t1 = 1.0f;
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float p[4] = {-dx, dx, -dy, dy};
        const float q[4] = {a.x - xmin, xmax - a.x, a.y - ymin, ymax - a.y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0.0f) {
                if (q[i] < 0.0f) return false;
                continue;
            }
            const float r = q[i] / p[i];
            if (p[i] < 0.0f) {
                if (r > t1) return false;
                t0 = std::max(t0, r);
            } else {
                if (r < t0) return false;
                t1 = std::min(t1, r);
            }
        }
        const RasterVertex start = a, end = b;
        if (t1 < 1.0f) b = Lerp(start, end, t1);
        if (t0 > 0.0f) a = Lerp(start, end, t0);
        return true;
    }

    // Clips a view-space triangle against the camera plane and the guard band, then draws
    // the pieces.
    bool ClipAndDraw(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c, bool mirrored,
                     bool draw, const FaceLook& look) {
        const float nearLimit = NearLimit() - (perspective_ ? 0.0f : 1e-6f);
        ViewVertex in[3] = {a, b, c};
        ViewVertex poly[4];
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            const ViewVertex& p = in[i];
            const ViewVertex& q = in[(i + 1) % 3];
            const bool pin = p.view.z < nearLimit, qin = q.view.z < nearLimit;
            if (pin) poly[n++] = p;
            if (pin != qin) {
                const float t = (nearLimit - p.view.z) / (q.view.z - p.view.z);
                ViewVertex cut;
                cut.view = p.view + (q.view - p.view) * t;
                cut.view.z = std::min(cut.view.z, nearLimit);
                cut.u = p.u + (q.u - p.u) * t;
                cut.v = p.v + (q.v - p.v) * t;
                poly[n++] = cut;
            }
        }
        if (n < 3) return false;
        RasterVertex screen[16];
        for (int i = 0; i < n; ++i) screen[i] = Project(poly[i].view, poly[i].u, poly[i].v);
        n = ClipBand(screen, n);
        if (n < 3) return false;
        bool front = false;
        for (int i = 1; i + 1 < n; ++i)
            front |= Screen(screen[0], screen[i], screen[i + 1], mirrored, draw, look);
        return front;
    }

    // Sutherland-Hodgman against the four sides of the guard band (in place; at most 16).
    int ClipBand(RasterVertex* poly, int n) const {
        const float lo[2] = {-kGuard + 1.0f, -kGuard + 1.0f};
        const float hi[2] = {float(fb_.width) + kGuard - 1.0f, float(fb_.height) + kGuard - 1.0f};
        RasterVertex tmp[16];
        for (int side = 0; side < 4 && n >= 3; ++side) {
            const int axis = side / 2;
            const bool upper = side % 2 == 1;
            auto coord = [axis](const RasterVertex& v) { return axis == 0 ? v.x : v.y; };
            auto inside = [&](const RasterVertex& v) {
                return upper ? coord(v) <= hi[axis] : coord(v) >= lo[axis];
            };
            const float limit = upper ? hi[axis] : lo[axis];
            int m = 0;
            for (int i = 0; i < n && m < 15; ++i) {
                const RasterVertex& p = poly[i];
                const RasterVertex& q = poly[(i + 1) % n];
                const bool pin = inside(p), qin = inside(q);
                if (pin) tmp[m++] = p;
                if (pin != qin && m < 16) {
                    const float t = (limit - coord(p)) / (coord(q) - coord(p));
                    tmp[m++] = Lerp(p, q, t);
                }
            }
            std::copy(tmp, tmp + m, poly);
            n = m;
        }
        return n;
    }

    // Rasterises a triangle whose signed area is positive.
    void Fill(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
              const FaceLook& look) {
        if (!OnSomeScreen(v0) || !OnSomeScreen(v1) || !OnSomeScreen(v2)) return;
        const std::int64_t X[3] = {std::llround(double(v0.x) * kSub), std::llround(double(v1.x) * kSub),
                                   std::llround(double(v2.x) * kSub)};
        const std::int64_t Y[3] = {std::llround(double(v0.y) * kSub), std::llround(double(v1.y) * kSub),
                                   std::llround(double(v2.y) * kSub)};
        const std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        if (area <= 0) return;

        // Pixel-centre bounds: centre of pixel i is at i * kSub + kHalf.
        const std::int64_t minX = std::max<std::int64_t>(
            0, FloorDiv(std::min({X[0], X[1], X[2]}) - kHalf + kSub - 1, kSub));
        const std::int64_t maxX = std::min<std::int64_t>(
            fb_.width - 1, FloorDiv(std::max({X[0], X[1], X[2]}) - kHalf, kSub));
        const std::int64_t minY = std::max<std::int64_t>(
            0, FloorDiv(std::min({Y[0], Y[1], Y[2]}) - kHalf + kSub - 1, kSub));
        const std::int64_t maxY = std::min<std::int64_t>(
            fb_.height - 1, FloorDiv(std::max({Y[0], Y[1], Y[2]}) - kHalf, kSub));
        if (minX > maxX || minY > maxY) return;

        // Edge i lies opposite vertex i. A pixel centre exactly on an edge belongs to the
        // triangle on one side only (strict rule on edge direction), so shared edges are
        // covered exactly once.
        std::int64_t stepX[3], stepY[3], rowStart[3];
        const std::int64_t px0 = minX * kSub + kHalf, py0 = minY * kSub + kHalf;
        for (int i = 0; i < 3; ++i) {
            const int a = (i + 1) % 3, b = (i + 2) % 3;
            const std::int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
            const bool ownsTies = dy > 0 || (dy == 0 && dx < 0);
            rowStart[i] = dx * (py0 - Y[a]) - dy * (px0 - X[a]) + (ownsTies ? 0 : -1);
            stepX[i] = -dy * kSub;
            stepY[i] = dx * kSub;
        }

        const double invArea = 1.0 / double(area);
        const RasterVertex* v[3] = {&v0, &v1, &v2};
        const bool textured = look.texture && !look.texture->texels.empty();
        for (std::int64_t y = minY; y <= maxY; ++y) {
            std::int64_t w[3] = {rowStart[0], rowStart[1], rowStart[2]};
            const size_t row = size_t(y) * size_t(fb_.width);
            for (std::int64_t x = minX; x <= maxX; ++x) {
                if ((w[0] | w[1] | w[2]) >= 0) {
                    const float l0 = float(double(w[0]) * invArea);
                    const float l1 = float(double(w[1]) * invArea);
                    const float l2 = 1.0f - l0 - l1;
                    const float z = l0 * v[0]->z + l1 * v[1]->z + l2 * v[2]->z;
                    float& depth = fb_.depth[row + size_t(x)];
                    if (z > depth) {
                        depth = z;
                        fb_.color[row + size_t(x)] =
                            textured ? Texel(look, l0, l1, l2, v) : look.flat;
                    }
                }
                w[0] += stepX[0];
                w[1] += stepX[1];
                w[2] += stepX[2];
            }
            rowStart[0] += stepY[0];
            rowStart[1] += stepY[1];
            rowStart[2] += stepY[2];
        }
    }

    static std::uint32_t Texel(const FaceLook& look, float l0, float l1, float l2,
                               const RasterVertex* const* v) {
        const float q = l0 * v[0]->q + l1 * v[1]->q + l2 * v[2]->q;
        const float u = (l0 * v[0]->uq + l1 * v[1]->uq + l2 * v[2]->uq) / q;
        const float vv = (l0 * v[0]->vq + l1 * v[1]->vq + l2 * v[2]->vq) / q;
        const TextureImage& t = *look.texture;
        auto wrap = [](float c) {
            const float f = c - std::floor(c);
            return std::isfinite(f) ? f : 0.0f;
        };
        const int tx = std::min(t.width - 1, int(wrap(u) * float(t.width)));
        const int ty = std::min(t.height - 1, int(wrap(1.0f - vv) * float(t.height)));
        const Color c = UnpackColor(t.texels[size_t(ty) * size_t(t.width) + size_t(tx)]);
        return PackColor(c.r * look.shade * look.tint.r, c.g * look.shade * look.tint.g,
                         c.b * look.shade * look.tint.b);
    }

    FrameBuffer& fb_;
    bool perspective_ = true;
    float focal_ = 1.0f, halfW_ = 0.0f, halfH_ = 0.0f;
    float absBias_ = 0.0f;
};

Matrix3 NormalMatrix(const Matrix3& toView) {
    Matrix3 inv = Inverse(toView.RotationPart());
    // Transpose of the 3x3 part.
    Matrix3 t;
    for (int r = 0; r < 3; ++r)
        t.SetRow(r, Point3(inv.GetRow(0)[r], inv.GetRow(1)[r], inv.GetRow(2)[r]));
    return t;
}

// Splits face corners into triangles (corner-list indices, three per triangle): a triangle
// as it is, a quad along the diagonal that stays inside it, larger faces by the mesh's own
// triangulation.
void FaceTriangles(const MNMesh& mesh, int f, const std::vector<Point3>& view, Tab<int>& scratch,
                   int* out, int& count) {
    const MNFace& face = mesh.f[size_t(f)];
    count = 0;
    if (face.deg == 3) {
        out[0] = 0, out[1] = 1, out[2] = 2;
        count = 3;
        return;
    }
    if (face.deg == 4) {
        const Point3& p0 = view[size_t(face.vtx[0])];
        const Point3& p1 = view[size_t(face.vtx[1])];
        const Point3& p2 = view[size_t(face.vtx[2])];
        const Point3& p3 = view[size_t(face.vtx[3])];
        const Point3 n = CrossProd(p2 - p0, p3 - p1);
        // Corner 1 or 3 bending inwards means the 0-2 diagonal would leave the quad.
        const bool reflex1 = DotProd(CrossProd(p1 - p0, p2 - p1), n) < 0.0f;
        const bool reflex3 = DotProd(CrossProd(p3 - p2, p0 - p3), n) < 0.0f;
        static constexpr int k02[6] = {0, 1, 2, 0, 2, 3};
        static constexpr int k13[6] = {1, 2, 3, 1, 3, 0};
        std::copy_n(reflex1 || reflex3 ? k13 : k02, 6, out);
        count = 6;
        return;
    }
    mesh.GetFaceTriangles(f, scratch);
    count = scratch.Count();
    for (int i = 0; i < count; ++i) out[i] = scratch[i];
}

void DrawItem(const Camera& camera, const RenderItem& item, const RenderOptions& options,
              Painter& painter) {
    const MNMesh& mesh = *item.mesh;
    const int numv = std::min<int>(mesh.numv, int(mesh.v.size()));
    const int numf = std::min<int>(mesh.numf, int(mesh.f.size()));
    const int nume = std::min<int>(mesh.nume, int(mesh.e.size()));
    const Matrix3 toView = item.objectTM * camera.viewTM;
    const bool mirrored = toView.Parity();
    const Matrix3 normalTM = NormalMatrix(toView);

    // Every vertex in view space, and projected once where it needs no clipping.
    std::vector<Point3> view(static_cast<size_t>(numv));
    std::vector<RasterVertex> screen(static_cast<size_t>(numv));
    std::vector<std::uint8_t> direct(static_cast<size_t>(numv));
    for (int i = 0; i < numv; ++i) {
        view[size_t(i)] = mesh.v[size_t(i)].p * toView;
        screen[size_t(i)] = painter.Project(view[size_t(i)], 0.0f, 0.0f);
        direct[size_t(i)] = painter.Direct(view[size_t(i)], screen[size_t(i)]) ? 1 : 0;
    }

    const int level = mesh.selLevel;
    const bool objectLevel = level == MNM_SL_OBJECT;
    const bool showFaceSel = objectLevel || level == MNM_SL_FACE;
    const bool showEdgeSel = objectLevel || level == MNM_SL_EDGE;
    const bool showAllVerts = level == MNM_SL_VERTEX;
    const bool showVertSel = objectLevel || showAllVerts;

    const MNMap* map = item.texture ? mesh.M(1) : nullptr;
    std::vector<std::uint8_t> faceShown(size_t(numf), 0);
    auto validFace = [&](int f) {
        const MNFace& face = mesh.f[size_t(f)];
        if (face.GetFlag(MN_DEAD) || face.GetFlag(MN_HIDDEN) || face.deg < 3 ||
            face.deg > face.vtx.size())
            return false;
        for (int k = 0; k < face.deg; ++k)
            if (face.vtx[k] < 0 || face.vtx[k] >= numv) return false;
        return true;
    };

    if (options.shaded) {
        Tab<int> scratch;
        std::vector<int> tri;
        for (int f = 0; f < numf; ++f) {
            if (!validFace(f)) continue;
            const MNFace& face = mesh.f[size_t(f)];
            const Point3 n = (mesh.GetFaceNormal(f, false) * normalTM).Normalize();
            const float light = std::max(0.0f, mirrored ? -n.z : n.z);
            FaceLook look;
            look.shade = 0.3f + 0.7f * light;
            const bool selected = showFaceSel && face.GetFlag(MN_SEL);
            const Color base = selected ? colors::kSelectedFace : item.color;
            look.flat = PackColor(base * look.shade);
            const MNMapFace* mf = map ? map->F(f) : nullptr;
            const bool textured = mf && mf->deg == face.deg && mf->tv.size() >= face.deg;
            if (textured) {
                look.texture = item.texture;
                look.tint = selected ? Color(1.0f, 0.35f, 0.3f) : Color(1, 1, 1);
            }
            tri.resize(size_t(3 * (face.deg - 2)));
            int count = 0;
            FaceTriangles(mesh, f, view, scratch, tri.data(), count);
            bool shown = false;
            for (int t = 0; t + 2 < count; t += 3) {
                int vert[3];
                float u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
                bool usable = true;
                for (int k = 0; k < 3; ++k) {
                    const int c = tri[size_t(t + k)];
                    if (c < 0 || c >= face.deg) {
                        usable = false;
                        break;
                    }
                    vert[k] = face.vtx[c];
                    if (textured) {
                        const int tv = mf->tv[c];
                        if (tv >= 0 && tv < map->numv) {
                            u[k] = map->v[size_t(tv)].x;
                            v[k] = map->v[size_t(tv)].y;
                        }
                    }
                }
                if (!usable) continue;
                if (direct[size_t(vert[0])] && direct[size_t(vert[1])] && direct[size_t(vert[2])]) {
                    RasterVertex r[3] = {screen[size_t(vert[0])], screen[size_t(vert[1])],
                                         screen[size_t(vert[2])]};
                    for (int k = 0; textured && k < 3; ++k) {
                        r[k].uq = u[k] * r[k].q;
                        r[k].vq = v[k] * r[k].q;
                    }
                    shown |= painter.Screen(r[0], r[1], r[2], mirrored, true, look);
                } else {
                    ViewVertex corner[3];
                    for (int k = 0; k < 3; ++k) corner[k] = {view[size_t(vert[k])], u[k], v[k]};
                    shown |= painter.Clipped(corner[0], corner[1], corner[2], mirrored, true, look);
                }
            }
            faceShown[size_t(f)] = shown ? 1 : 0;
        }
    } else {
        for (int f = 0; f < numf; ++f) faceShown[size_t(f)] = validFace(f) ? 1 : 0;
    }

    const std::uint32_t edgeColor = PackColor(options.shaded ? colors::kEdge : item.color);
    const std::uint32_t selectedColor = PackColor(colors::kSelected);
    const bool depthTest = options.shaded;
    auto shownFace = [&](int f) { return f >= 0 && f < numf && faceShown[size_t(f)] != 0; };
    // Plain edges first, then the highlighted ones over them.
    for (int pass = 0; pass < 2; ++pass) {
        for (int e = 0; e < nume; ++e) {
            const MNEdge& edge = mesh.e[size_t(e)];
            if (edge.GetFlag(MN_DEAD) || edge.v1 < 0 || edge.v1 >= numv || edge.v2 < 0 ||
                edge.v2 >= numv)
                continue;
            if (!shownFace(edge.f1) && !shownFace(edge.f2)) continue;
            const bool selectedEdge = showEdgeSel && edge.GetFlag(MN_SEL);
            // In wireframe the edges of selected faces show the face selection.
            const bool selectedFaceEdge =
                !options.shaded && showFaceSel &&
                ((shownFace(edge.f1) && mesh.f[size_t(edge.f1)].GetFlag(MN_SEL)) ||
                 (shownFace(edge.f2) && mesh.f[size_t(edge.f2)].GetFlag(MN_SEL)));
            const bool highlighted = selectedEdge || selectedFaceEdge;
            const bool draw = pass == 0 ? !highlighted && (options.edgedFaces || !options.shaded)
                                        : highlighted;
            if (!draw) continue;
            const std::uint32_t colour = pass == 0 ? edgeColor : selectedColor;
            const bool wide = pass == 1 && selectedEdge;
            if (direct[size_t(edge.v1)] && direct[size_t(edge.v2)])
                painter.ScreenLine(screen[size_t(edge.v1)], screen[size_t(edge.v2)], colour, wide, depthTest);
            else
                painter.Line(view[size_t(edge.v1)], view[size_t(edge.v2)], colour, wide, depthTest);
        }
    }

    if (showVertSel) {
        const std::uint32_t vertexColor = PackColor(colors::kVertex);
        std::vector<std::uint8_t> vertShown(size_t(numv), 0);
        for (int f = 0; f < numf; ++f) {
            if (!faceShown[size_t(f)]) continue;
            const MNFace& face = mesh.f[size_t(f)];
            for (int k = 0; k < face.deg; ++k) vertShown[size_t(face.vtx[k])] = 1;
        }
        for (int i = 0; i < numv; ++i) {
            const MNVert& vert = mesh.v[size_t(i)];
            if (vert.GetFlag(MN_DEAD) || vert.GetFlag(MN_HIDDEN)) continue;
            const bool faceless = i >= int(mesh.vfac.size()) || mesh.vfac[size_t(i)].empty();
            if (!vertShown[size_t(i)] && !faceless) continue;
            const bool selected = vert.GetFlag(MN_SEL);
            if (selected)
                painter.Tick(view[size_t(i)], 2, selectedColor);
            else if (showAllVerts)
                painter.Tick(view[size_t(i)], 1, vertexColor);
        }
    }
}

}  // namespace

void Render(const Camera& camera, std::span<const RenderItem> items, const RenderOptions& options,
            FrameBuffer& target) {
    if (target.width != camera.width || target.height != camera.height)
        target.Resize(camera.width, camera.height);
    target.Clear(PackColor(colors::kBackground));
    Painter painter(camera, target);
    for (const RenderItem& item : items)
        if (item.mesh) DrawItem(camera, item, options, painter);
}

void DrawOverlayLine(FrameBuffer& target, float x0, float y0, float x1, float y1,
                     std::uint32_t rgba) {
    Camera flat;
    flat.width = target.width;
    flat.height = target.height;
    Painter painter(flat, target);
    RasterVertex a, b;
    a.x = x0, a.y = y0, b.x = x1, b.y = y1;
    painter.ScreenLine(a, b, rgba, false, false);
}

}  // namespace tarvex::host::view
