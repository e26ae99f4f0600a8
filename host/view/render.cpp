#include "host/view/render.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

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
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,    a.z + (b.z - a.z) * t,
            a.q + (b.q - a.q) * t, a.uq + (b.uq - a.uq) * t, a.vq + (b.vq - a.vq) * t};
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
    std::uint32_t flat = 0;  // colour when untextured
    const TextureImage* texture = nullptr;
    float shade = 1.0f;
    Color tint{1, 1, 1};
};

class Painter {
  public:
    // Writes rows [rowBegin, rowEnd) of the target only.
    Painter(const Camera& camera, FrameBuffer& fb, int rowBegin, int rowEnd)
        : fb_(fb), rowBegin_(std::max(0, rowBegin)), rowEnd_(std::min(fb.height, rowEnd)) {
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
            if (InBand(ra) && InBand(rb) && InBand(rc))
                return Screen(ra, rb, rc, mirrored, draw, look);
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

    void Line(const Point3& viewA, const Point3& viewB, std::uint32_t rgba, bool wide,
              bool depthTest) {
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
    void Tick(const Point3& view, int half, std::uint32_t rgba, bool depthTest = true) {
        if (view.z >= NearLimit()) return;
        const RasterVertex r = Project(view, 0, 0);
        if (!(r.x >= 0.0f && r.y >= 0.0f && r.x < float(fb_.width) && r.y < float(fb_.height)))
            return;
        const int cx = int(r.x), cy = int(r.y);
        if (depthTest && !Visible(r.z, fb_.depth[size_t(cy) * size_t(fb_.width) + size_t(cx)]))
            return;
        for (int y = std::max(rowBegin_, cy - half); y <= std::min(rowEnd_ - 1, cy + half); ++y)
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
        if (x < 0 || y < rowBegin_ || x >= fb_.width || y >= rowEnd_) return;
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
        const std::int64_t X[3] = {std::llround(double(v0.x) * kSub),
                                   std::llround(double(v1.x) * kSub),
                                   std::llround(double(v2.x) * kSub)};
        const std::int64_t Y[3] = {std::llround(double(v0.y) * kSub),
                                   std::llround(double(v1.y) * kSub),
                                   std::llround(double(v2.y) * kSub)};
        const std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        if (area <= 0) return;

        // Pixel-centre bounds: centre of pixel i is at i * kSub + kHalf.
        const std::int64_t minX = std::max<std::int64_t>(
            0, FloorDiv(std::min({X[0], X[1], X[2]}) - kHalf + kSub - 1, kSub));
        const std::int64_t maxX = std::min<std::int64_t>(
            fb_.width - 1, FloorDiv(std::max({X[0], X[1], X[2]}) - kHalf, kSub));
        const std::int64_t minY = std::max<std::int64_t>(
            rowBegin_, FloorDiv(std::min({Y[0], Y[1], Y[2]}) - kHalf + kSub - 1, kSub));
        const std::int64_t maxY = std::min<std::int64_t>(
            rowEnd_ - 1, FloorDiv(std::max({Y[0], Y[1], Y[2]}) - kHalf, kSub));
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
    int rowBegin_ = 0, rowEnd_ = 0;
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

// The rows of the target are split into bands drawn in parallel. Every band visits the
// faces, edges and ticks that may touch its rows in the order a single pass visits them and
// writes its own rows only; depth tests are per pixel, so every pixel sees the same writes
// in the same order whatever the number of bands. The stages of an item are separated by
// joins: faces first (they write depth), then edges and ticks (which only read it, and a
// tick reads it at its centre, which may lie in another band).
class Bands {
  public:
    Bands(int count, int height) : count_(std::max(1, count)), height_(std::max(1, height)) {}

    int count() const { return count_; }
    int Of(int row) const { return int(std::int64_t(row) * count_ / height_); }
    int Begin(int band) const { return int((std::int64_t(band) * height_ + count_ - 1) / count_); }
    int End(int band) const { return Begin(band + 1); }

  private:
    int count_, height_;
};

// Indices [0, n) sorted into the bands whose rows they may touch, in increasing order in each
// band. Built in parallel over chunks of the index range; each band reads the chunks in order.
class Bins {
  public:
    // `rows(i, lo, hi)` does the per-index work, sets the rows [lo, hi] that index i may
    // touch and returns false when it draws nothing. It runs in parallel on distinct i.
    // The lists live in `storage`, kept from frame to frame so that their memory is reused.
    template <class Rows>
    Bins(std::vector<std::vector<int>>& storage, int n, const Bands& bands, int height, Rows rows)
        : bands_(bands.count()), lists_(storage) {
        constexpr int kChunk = 8192;
        chunks_ = std::max(1, (n + kChunk - 1) / kChunk);
        if (lists_.size() < size_t(chunks_) * size_t(bands_))
            lists_.resize(size_t(chunks_) * size_t(bands_));
        for (size_t i = 0; i < size_t(chunks_) * size_t(bands_); ++i) lists_[i].clear();
        tbb::parallel_for(0, chunks_, [&](int c) {
            std::vector<int>* lists = &lists_[size_t(c) * size_t(bands_)];
            const int end = std::min(n, (c + 1) * kChunk);
            for (int i = c * kChunk; i < end; ++i) {
                int lo = 0, hi = height - 1;
                if (!rows(i, lo, hi)) continue;
                lo = std::max(lo, 0);
                hi = std::min(hi, height - 1);
                if (lo > hi) continue;
                for (int b = bands.Of(lo), last = bands.Of(hi); b <= last; ++b)
                    lists[b].push_back(i);
            }
        });
    }

    template <class Visit>
    void ForEach(int band, Visit visit) const {
        for (int c = 0; c < chunks_; ++c)
            for (int i : lists_[size_t(c) * size_t(bands_) + size_t(band)]) visit(i);
    }

  private:
    int bands_ = 1, chunks_ = 1;
    std::vector<std::vector<int>>& lists_;  // chunk * bands + band
};

// How an edge is drawn.
enum class EdgeKind : std::uint8_t { kPlain, kSelectedFace, kSelected };

// The per-vertex, per-face and per-edge lists of an item, kept per thread from frame to frame
// so that a frame does not pay for allocating and clearing them (every entry is written
// before it is read).
struct ItemBuffers {
    std::vector<Point3> view;
    std::vector<RasterVertex> screen;
    std::vector<std::uint8_t> direct, faceShown;
    std::vector<float> shade;
    std::vector<EdgeKind> edgeKind;
    std::vector<std::vector<int>> faceBins, edgeBins, tickBins;
};

ItemBuffers& Buffers() {
    thread_local ItemBuffers buffers;
    return buffers;
}

// Draws one render item: the vertices projected once, then the faces, edges and ticks, each
// stage over the bands in parallel. The selection pass (`onTop`) draws only the selection
// again, over everything and whichever way its faces turn: selected edges, the edges of
// selected faces and selected vertices of faces that are not hidden.
class ItemDrawing {
  public:
    ItemDrawing(const Camera& camera, const RenderItem& item, const RenderOptions& options,
                FrameBuffer& target, bool onTop = false)
        : onTop_(onTop),
          camera_(camera),
          item_(item),
          options_(options),
          target_(target),
          mesh_(*item.mesh),
          view_(Buffers().view),
          screen_(Buffers().screen),
          direct_(Buffers().direct),
          faceShown_(Buffers().faceShown),
          shade_(Buffers().shade),
          edgeKind_(Buffers().edgeKind),
          cullPainter_(camera, target, 0, target.height) {
        numv_ = std::min<int>(mesh_.numv, int(mesh_.v.size()));
        numf_ = std::min<int>(mesh_.numf, int(mesh_.f.size()));
        nume_ = std::min<int>(mesh_.nume, int(mesh_.e.size()));
        const Matrix3 toView = item.objectTM * camera.viewTM;
        toView_ = toView;
        mirrored_ = toView.Parity();
        normalTM_ = NormalMatrix(toView);
        const int level = mesh_.selLevel;
        const bool objectLevel = level == MNM_SL_OBJECT;
        showFaceSel_ = objectLevel || level == MNM_SL_FACE;
        showEdgeSel_ = objectLevel || level == MNM_SL_EDGE;
        showAllVerts_ = level == MNM_SL_VERTEX;
        showVertSel_ = objectLevel || showAllVerts_;
        map_ = item.texture ? mesh_.M(1) : nullptr;
    }

    void Draw(int bandCount) {
        const Bands bands(bandCount, target_.height);
        ProjectVertices();
        if (onTop_) {
            faceShown_.resize(size_t(numf_));
            tbb::parallel_for(0, numf_,
                              [&](int f) { faceShown_[size_t(f)] = ValidFace(f) ? 1 : 0; });
            const Bins edges = SetUpEdges(bands);
            const Bins ticks = SetUpTicks(bands);
            ForEachBand(bands, [&](Painter& painter, int band) {
                DrawEdges(edges, band, painter);
                DrawTicks(ticks, band, painter);
            });
            return;
        }
        const Bins faces = SetUpFaces(bands);
        if (options_.shaded) {
            ForEachBand(bands, [&](Painter& painter, int band) {
                Tab<int> scratch;
                std::vector<int> tri;
                faces.ForEach(band, [&](int f) { DrawFace(f, painter, true, scratch, tri); });
            });
        }
        const Bins edges = SetUpEdges(bands);
        const Bins ticks = SetUpTicks(bands);
        ForEachBand(bands, [&](Painter& painter, int band) {
            DrawEdges(edges, band, painter);
            DrawTicks(ticks, band, painter);
        });
    }

  private:
    template <class Body>
    void ForEachBand(const Bands& bands, Body body) {
        tbb::parallel_for(0, bands.count(), [&](int band) {
            Painter painter(camera_, target_, bands.Begin(band), bands.End(band));
            body(painter, band);
        });
    }

    // Every vertex in view space, and projected once where it needs no clipping.
    void ProjectVertices() {
        view_.resize(size_t(numv_));
        screen_.resize(size_t(numv_));
        direct_.resize(size_t(numv_));
        const Painter painter(camera_, target_, 0, target_.height);
        tbb::parallel_for(
            tbb::blocked_range<int>(0, numv_, 16384), [&](const tbb::blocked_range<int>& r) {
                for (int i = r.begin(); i < r.end(); ++i) {
                    view_[size_t(i)] = mesh_.v[size_t(i)].p * toView_;
                    screen_[size_t(i)] = painter.Project(view_[size_t(i)], 0.0f, 0.0f);
                    direct_[size_t(i)] =
                        painter.Direct(view_[size_t(i)], screen_[size_t(i)]) ? 1 : 0;
                }
            });
    }

    bool ValidFace(int f) const {
        const MNFace& face = mesh_.f[size_t(f)];
        if (face.GetFlag(MN_DEAD) || face.GetFlag(MN_HIDDEN) || face.deg < 3 ||
            face.deg > face.vtx.size())
            return false;
        for (int k = 0; k < face.deg; ++k)
            if (face.vtx[k] < 0 || face.vtx[k] >= numv_) return false;
        return true;
    }

    // The rows a run of vertices may touch: their projected span, or every row when one of
    // them needs clipping.
    template <class Verts>
    void RowsOf(const Verts& verts, int count, int margin, int& lo, int& hi) const {
        float ymin = std::numeric_limits<float>::infinity(), ymax = -ymin;
        for (int k = 0; k < count; ++k) {
            const int v = verts[k];
            if (!direct_[size_t(v)]) {
                lo = 0, hi = target_.height - 1;
                return;
            }
            ymin = std::min(ymin, screen_[size_t(v)].y);
            ymax = std::max(ymax, screen_[size_t(v)].y);
        }
        lo = int(std::floor(ymin)) - margin;
        hi = int(std::ceil(ymax)) + margin;
    }

    // Decides for every face whether some part of it faces the camera, and its shade.
    Bins SetUpFaces(const Bands& bands) {
        faceShown_.resize(size_t(numf_));
        if (!options_.shaded) {
            tbb::parallel_for(0, numf_,
                              [&](int f) { faceShown_[size_t(f)] = ValidFace(f) ? 1 : 0; });
            return Bins(Buffers().faceBins, 0, bands, target_.height,
                        [](int, int&, int&) { return false; });
        }
        shade_.resize(size_t(numf_));
        return Bins(Buffers().faceBins, numf_, bands, target_.height, [&](int f, int& lo, int& hi) {
            thread_local Tab<int> scratch;
            thread_local std::vector<int> tri;
            faceShown_[size_t(f)] = 0;
            if (!ValidFace(f)) return false;
            const Point3 n = (mesh_.GetFaceNormal(f, false) * normalTM_).Normalize();
            const float light = std::max(0.0f, mirrored_ ? -n.z : n.z);
            shade_[size_t(f)] = 0.3f + 0.7f * light;
            // Culling only: the painter is not written to, so the threads share it.
            if (!DrawFace(f, cullPainter_, false, scratch, tri)) return false;
            faceShown_[size_t(f)] = 1;
            RowsOf(mesh_.f[size_t(f)].vtx.data(), mesh_.f[size_t(f)].deg, 1, lo, hi);
            return true;
        });
    }

    FaceLook LookOf(int f, bool& textured, const MNMapFace*& mf) const {
        const MNFace& face = mesh_.f[size_t(f)];
        FaceLook look;
        look.shade = shade_[size_t(f)];
        const bool selected = showFaceSel_ && face.GetFlag(MN_SEL);
        const Color base = selected ? colors::kSelectedFace : item_.color;
        look.flat = PackColor(base * look.shade);
        mf = map_ ? map_->F(f) : nullptr;
        textured = mf && mf->deg == face.deg && mf->tv.size() >= face.deg;
        if (textured) {
            look.texture = item_.texture;
            look.tint = selected ? Color(1.0f, 0.35f, 0.3f) : Color(1, 1, 1);
        }
        return look;
    }

    // Draws (or, with `draw` false, only culls) the triangles of a face; true when some part
    // of it faces the camera.
    bool DrawFace(int f, Painter& painter, bool draw, Tab<int>& scratch,
                  std::vector<int>& tri) const {
        const MNFace& face = mesh_.f[size_t(f)];
        bool textured = false;
        const MNMapFace* mf = nullptr;
        const FaceLook look = LookOf(f, textured, mf);
        tri.resize(size_t(3 * (face.deg - 2)));
        int count = 0;
        FaceTriangles(mesh_, f, view_, scratch, tri.data(), count);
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
                    if (tv >= 0 && tv < map_->numv) {
                        u[k] = map_->v[size_t(tv)].x;
                        v[k] = map_->v[size_t(tv)].y;
                    }
                }
            }
            if (!usable) continue;
            if (direct_[size_t(vert[0])] && direct_[size_t(vert[1])] && direct_[size_t(vert[2])]) {
                RasterVertex r[3] = {screen_[size_t(vert[0])], screen_[size_t(vert[1])],
                                     screen_[size_t(vert[2])]};
                for (int k = 0; textured && k < 3; ++k) {
                    r[k].uq = u[k] * r[k].q;
                    r[k].vq = v[k] * r[k].q;
                }
                shown |= painter.Screen(r[0], r[1], r[2], mirrored_, draw, look);
            } else {
                ViewVertex corner[3];
                for (int k = 0; k < 3; ++k) corner[k] = {view_[size_t(vert[k])], u[k], v[k]};
                shown |= painter.Clipped(corner[0], corner[1], corner[2], mirrored_, draw, look);
            }
        }
        return shown;
    }

    bool ShownFace(int f) const { return f >= 0 && f < numf_ && faceShown_[size_t(f)] != 0; }

    Bins SetUpEdges(const Bands& bands) {
        edgeKind_.resize(size_t(nume_));
        return Bins(Buffers().edgeBins, nume_, bands, target_.height, [&](int e, int& lo, int& hi) {
            const MNEdge& edge = mesh_.e[size_t(e)];
            edgeKind_[size_t(e)] = EdgeKind::kPlain;
            if (edge.GetFlag(MN_DEAD) || edge.v1 < 0 || edge.v1 >= numv_ || edge.v2 < 0 ||
                edge.v2 >= numv_)
                return false;
            if (!ShownFace(edge.f1) && !ShownFace(edge.f2)) return false;
            const bool selectedEdge = showEdgeSel_ && edge.GetFlag(MN_SEL);
            // In wireframe (and over everything) the edges of selected faces show the face
            // selection.
            const bool selectedFaceEdge =
                (!options_.shaded || onTop_) && showFaceSel_ &&
                ((ShownFace(edge.f1) && mesh_.f[size_t(edge.f1)].GetFlag(MN_SEL)) ||
                 (ShownFace(edge.f2) && mesh_.f[size_t(edge.f2)].GetFlag(MN_SEL)));
            if (!selectedEdge && !selectedFaceEdge &&
                (onTop_ || (options_.shaded && !options_.edgedFaces)))
                return false;
            edgeKind_[size_t(e)] = selectedEdge       ? EdgeKind::kSelected
                                   : selectedFaceEdge ? EdgeKind::kSelectedFace
                                                      : EdgeKind::kPlain;
            const int ends[2] = {edge.v1, edge.v2};
            RowsOf(ends, 2, 2, lo, hi);
            return true;
        });
    }

    // Plain edges first, then the highlighted ones over them.
    void DrawEdges(const Bins& edges, int band, Painter& painter) const {
        const std::uint32_t edgeColor = PackColor(options_.shaded ? colors::kEdge : item_.color);
        const std::uint32_t selectedColor = PackColor(colors::kSelected);
        const bool depthTest = options_.shaded && !onTop_;
        for (int pass = 0; pass < 2; ++pass) {
            edges.ForEach(band, [&](int e) {
                const EdgeKind kind = edgeKind_[size_t(e)];
                if ((kind == EdgeKind::kPlain) != (pass == 0)) return;
                const MNEdge& edge = mesh_.e[size_t(e)];
                const std::uint32_t colour = pass == 0 ? edgeColor : selectedColor;
                const bool wide = kind == EdgeKind::kSelected;
                if (direct_[size_t(edge.v1)] && direct_[size_t(edge.v2)])
                    painter.ScreenLine(screen_[size_t(edge.v1)], screen_[size_t(edge.v2)], colour,
                                       wide, depthTest);
                else
                    painter.Line(view_[size_t(edge.v1)], view_[size_t(edge.v2)], colour, wide,
                                 depthTest);
            });
        }
    }

    Bins SetUpTicks(const Bands& bands) {
        if (!showVertSel_)
            return Bins(Buffers().tickBins, 0, bands, target_.height,
                        [](int, int&, int&) { return false; });
        std::vector<std::uint8_t> vertShown(size_t(numv_), 0);
        for (int f = 0; f < numf_; ++f) {
            if (!faceShown_[size_t(f)]) continue;
            const MNFace& face = mesh_.f[size_t(f)];
            for (int k = 0; k < face.deg; ++k) vertShown[size_t(face.vtx[k])] = 1;
        }
        return Bins(Buffers().tickBins, numv_, bands, target_.height, [&](int i, int& lo, int& hi) {
            const MNVert& vert = mesh_.v[size_t(i)];
            if (vert.GetFlag(MN_DEAD) || vert.GetFlag(MN_HIDDEN)) return false;
            const bool faceless = i >= int(mesh_.vfac.size()) || mesh_.vfac[size_t(i)].empty();
            if (!vertShown[size_t(i)] && !faceless) return false;
            if (!vert.GetFlag(MN_SEL) && (!showAllVerts_ || onTop_)) return false;
            RowsOf(&i, 1, 3, lo, hi);
            return true;
        });
    }

    void DrawTicks(const Bins& ticks, int band, Painter& painter) const {
        const std::uint32_t vertexColor = PackColor(colors::kVertex);
        const std::uint32_t selectedColor = PackColor(colors::kSelected);
        ticks.ForEach(band, [&](int i) {
            if (mesh_.v[size_t(i)].GetFlag(MN_SEL))
                painter.Tick(view_[size_t(i)], 2, selectedColor, !onTop_);
            else
                painter.Tick(view_[size_t(i)], 1, vertexColor);
        });
    }

    bool onTop_;
    const Camera& camera_;
    const RenderItem& item_;
    const RenderOptions& options_;
    FrameBuffer& target_;
    const MNMesh& mesh_;
    int numv_ = 0, numf_ = 0, nume_ = 0;
    Matrix3 toView_, normalTM_;
    bool mirrored_ = false;
    bool showFaceSel_ = false, showEdgeSel_ = false, showAllVerts_ = false, showVertSel_ = false;
    const MNMap* map_ = nullptr;
    std::vector<Point3>& view_;
    std::vector<RasterVertex>& screen_;
    std::vector<std::uint8_t>& direct_;
    std::vector<std::uint8_t>& faceShown_;
    std::vector<float>& shade_;
    std::vector<EdgeKind>& edgeKind_;
    Painter cullPainter_;
};

// Bands for a target of `height` rows: as asked, or a few per worker thread (a band per
// worker would leave threads idle where the mesh covers part of the view only).
int BandCount(const RenderOptions& options, int height) {
    if (options.bands > 0) return std::clamp(options.bands, 1, std::max(1, height));
    const int workers = tbb::this_task_arena::max_concurrency();
    if (workers <= 1) return 1;
    return std::clamp(4 * workers, 1, std::max(1, height / 8));
}

}  // namespace

void Render(const Camera& camera, std::span<const RenderItem> items, const RenderOptions& options,
            FrameBuffer& target) {
    if (target.width != camera.width || target.height != camera.height)
        target.Resize(camera.width, camera.height);
    target.Clear(PackColor(colors::kBackground));
    const int bands = BandCount(options, target.height);
    for (const RenderItem& item : items)
        if (item.mesh) ItemDrawing(camera, item, options, target).Draw(bands);
    // After every item's surface, so that no later item hides an earlier one's selection.
    if (options.selectionOnTop)
        for (const RenderItem& item : items)
            if (item.mesh) ItemDrawing(camera, item, options, target, true).Draw(bands);
}

void DrawOverlayLine(FrameBuffer& target, float x0, float y0, float x1, float y1,
                     std::uint32_t rgba) {
    Camera flat;
    flat.width = target.width;
    flat.height = target.height;
    Painter painter(flat, target, 0, target.height);
    RasterVertex a, b;
    a.x = x0, a.y = y0, b.x = x1, b.y = y1;
    painter.ScreenLine(a, b, rgba, false, false);
}

}  // namespace tarvex::host::view
