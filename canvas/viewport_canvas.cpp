// The viewport canvas: a grab of the active viewport that the user paints on with a square
// brush. Each dab changes the canvas pixels under the brush, draws them straight into the
// viewport window (no redraw) and widens the painted rectangle; the gizmo calls draw the
// brush outline and a wire overlay of the faces under it; the hit call remembers the face
// under the cursor. TarvVCSetMap (canvas_projection.cpp) later carries the painting into the
// object's texture.
//
// Decisions where the calls leave room:
//   - blend modes outside 1..13 and sources other than 1 (the canvas) and 2 (the reference)
//     are script errors, raised before any pixel changes;
//   - a brush or reference image that cannot be loaded, a brush size outside 1..4096 and a
//     reference image of another size than the canvas are script errors that leave the
//     canvas as it was: everything is loaded and checked before the state is replaced;
//   - the dab, gizmo, hit, brush and reference calls with no canvas open return undefined
//     and change nothing;
//   - a replaced brush or reference image is given back to the bitmap manager at once;
//   - the brush outline is taken off the screen by drawing the canvas pixels under it as
//     they are now, not as they were when the outline was drawn: a dab between the two has
//     painted some of them, and the old colours would leave a stale square on the screen.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "canvas/canvas_state.h"
#include "frame/module_state.h"
#include "frame/target_mesh.h"
#include "frame/topology_ops.h"
#include "platform/colour.h"
#include "platform/primitive.h"
#include "platform/ray_index.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

ModuleState<CanvasState> g_canvas;

constexpr int kLargestBrush = 4096;
constexpr float kByteToUnit = 0.003921569f;  // 1 / 255

}  // namespace

CanvasState& Canvas() {
    return *g_canvas;
}

// ---- shared steps ---------------------------------------------------------------------------

ActiveView::ActiveView() : ip_(GetCOREInterface()) {
    if (ip_) view_ = ip_->GetActiveViewExp();
    if (!view_) ThrowRuntimeError("the viewport canvas needs an active viewport");
}

ActiveView::~ActiveView() {
    if (view_) ip_->ReleaseViewExp(view_);
}

GraphicsWindow& ActiveView::Window() {
    GraphicsWindow* gw = view_->getGW();
    if (!gw) ThrowRuntimeError("the active viewport has no graphics window");
    gw->setTransform(Matrix3::Identity());
    return *gw;
}

Point3 ViewDirectionInObjectSpace(ViewExp& view, INode& node, TimeValue t) {
    Matrix3 worldToView;
    view.GetAffineTM(worldToView);
    const Point3 axis = Inverse(worldToView).GetRow(2);
    return VectorTransform(axis, Inverse(node.GetObjectTM(t)));
}

Ray ObjectRay(ViewExp& view, const Matrix3& toObject, float x, float y) {
    const Ray world = view.MapScreenToWorldRay(x, y);
    return Ray(world.p * toObject, VectorTransform(world.dir, toObject));
}

void ReduceCanvasMesh(CanvasState& canvas, const BitArray& doomed) {
    Mesh& mesh = canvas.mesh;
    const int before = mesh.getNumFaces();
    BitArray hits(before - doomed.NumberSet());
    for (int f = 0, kept = 0; f < before; ++f) {
        if (doomed[f]) continue;
        if (f < canvas.hitFaces.GetSize() && canvas.hitFaces[f]) hits.Set(kept);
        ++kept;
    }
    mesh.DeleteFaceSet(doomed);
    mesh.DeleteIsoVerts();
    mesh.DeleteIsoMapVerts();
    mesh.InvalidateTopologyCache();
    canvas.hitFaces = std::move(hits);
    canvas.meshIndex.reset();
}

void ReduceToFrontFaces(CanvasState& canvas, const Point3& viewDir) {
    const Mesh& mesh = canvas.mesh;
    BitArray doomed(mesh.getNumFaces());
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.getFace(f);
        const Point3& p0 = mesh.getVert(face.v[0]);
        const Point3 n = (mesh.getVert(face.v[1]) - p0) ^ (mesh.getVert(face.v[2]) - p0);
        if (!(n % viewDir >= 1e-7f)) doomed.Set(f);
    }
    ReduceCanvasMesh(canvas, doomed);
}

Point3 BlendColour(int mode, const Point3& a, const Point3& b) {
    auto perChannel = [&](auto fn) { return Point3(fn(a.x, b.x), fn(a.y, b.y), fn(a.z, b.z)); };
    switch (mode) {
        case 1:
            return a;
        case 2:
            return a * b;
        case 3:
            return perChannel([](float x, float y) { return 1.0f - (1.0f - x) * (1.0f - y); });
        case 4:
            return perChannel([](float x, float y) {
                return y * ((1.0f - y) * x + 1.0f - (1.0f - x) * (1.0f - y));
            });
        case 5:
            return perChannel([](float x, float y) {
                return x >= 0.5f ? 1.0f - (1.0f - y) * (1.0f - x) : x * y;
            });
        case 6:
            return perChannel([](float x, float y) { return std::min(x, y); });
        case 7:
            return perChannel([](float x, float y) { return std::max(x, y); });
        case 12:
            return perChannel([](float, float y) { return std::min(y * 1.3f, 1.0f); });
        case 13:
            return perChannel([](float, float y) { return std::max(y * 2.0f - 1.0f, 0.0f); });
        default:
            break;
    }
    // Modes 8 to 11 mix hue, saturation and value of the two colours in 8-bit steps.
    auto pack = [](const Point3& c) {
        return PackColour8(int(c.x * 255.0f), int(c.y * 255.0f), int(c.z * 255.0f));
    };
    const DWORD ha = RGBtoHSV(pack(a)), hb = RGBtoHSV(pack(b));
    auto part = [](DWORD hsv, int k) { return ColourComponent8(hsv, k); };
    DWORD mixed = 0;
    if (mode == 8)
        mixed = PackColour8(part(ha, 0), part(hb, 1), part(hb, 2));
    else if (mode == 9)
        mixed = PackColour8(part(hb, 0), part(ha, 1), part(hb, 2));
    else if (mode == 10)
        mixed = PackColour8(part(ha, 0), part(ha, 1), part(hb, 2));
    else
        mixed = PackColour8(part(hb, 0), part(hb, 1), part(ha, 2));
    const DWORD rgb = HSVtoRGB(mixed);
    return Point3(float(ColourComponent8(rgb, 0)) * kByteToUnit,
                  float(ColourComponent8(rgb, 1)) * kByteToUnit,
                  float(ColourComponent8(rgb, 2)) * kByteToUnit);
}

namespace {

// ---- images ---------------------------------------------------------------------------------

BitmapManager& Manager() {
    if (!TheManager) ThrowRuntimeError("the viewport canvas needs the host's bitmap manager");
    return *TheManager;
}

BitmapHandle LoadImage(std::string_view function, const std::string& file, const char* what) {
    BitmapInfo info;
    info.SetName(file);
    BMMRES status = BMMRES_SUCCESS;
    BitmapHandle image(Manager().Load(&info, &status));
    if (!image || status != BMMRES_SUCCESS)
        ThrowRuntimeError(std::string(function) + ": cannot load the " + what + " \"" + file +
                          "\"");
    return image;
}

// The brush file resized into a new square bitmap of side `size`.
BitmapHandle LoadBrush(std::string_view function, const std::string& file, int size) {
    if (size < 1 || size > kLargestBrush)
        ThrowIndexError(std::string(function) + ": brush size " + std::to_string(size) +
                        " outside 1.." + std::to_string(kLargestBrush));
    BitmapHandle loaded = LoadImage(function, file, "brush image");
    BitmapInfo info;
    info.SetWidth(WORD(size));
    info.SetHeight(WORD(size));
    info.SetType(BMM_TRUE_32);
    BitmapHandle brush(Manager().Create(&info));
    if (!brush) ThrowRuntimeError(std::string(function) + ": cannot create the brush");
    brush->CopyImage(loaded.get(), COPY_IMAGE_RESIZE_HI_QUALITY, BMM_Color_fl());
    return brush;
}

// The window's image as a new bitmap of 16 bits per channel.
BitmapHandle GrabWindow(GraphicsWindow& gw) {
    int size = 0;
    if (!gw.getDIB(nullptr, &size) || size < int(sizeof(BITMAPINFOHEADER)))
        ThrowRuntimeError("TarvVCSetup: cannot grab the viewport image");
    std::vector<std::uint32_t> buffer((size_t(size) + 3) / 4);
    auto* dib = reinterpret_cast<BITMAPINFO*>(buffer.data());
    if (!gw.getDIB(dib, &size)) ThrowRuntimeError("TarvVCSetup: cannot grab the viewport image");
    BitmapInfo info;
    info.SetWidth(WORD(dib->bmiHeader.biWidth));
    info.SetHeight(WORD(std::abs(dib->bmiHeader.biHeight)));
    info.SetType(BMM_TRUE_64);
    BitmapHandle image(Manager().Create(&info));
    if (!image || !image->FromDib(dib))
        ThrowRuntimeError("TarvVCSetup: cannot grab the viewport image");
    return image;
}

BitmapHandle Copy(Bitmap& from) {
    BitmapInfo info;
    info.SetWidth(WORD(from.Width()));
    info.SetHeight(WORD(from.Height()));
    info.SetType(from.Type());
    BitmapHandle image(Manager().Create(&info));
    if (!image) ThrowRuntimeError("TarvVCSetup: cannot create the canvas");
    image->CopyImage(&from, COPY_IMAGE_CROP, BMM_Color_fl());
    return image;
}

Point3 Rgb(const BMM_Color_fl& c) {
    return Point3(c.r, c.g, c.b);
}
BMM_Color_fl Painted(const Point3& c) {
    return BMM_Color_fl(c.x, c.y, c.z, 0.0f);
}

void DrawPixel(GraphicsWindow& gw, int x, int y, const BMM_Color_fl& c) {
    gw.setColor(FILL_COLOR, c.r, c.g, c.b);
    gw.fillRect(x, y, 1, 1);
}

// ---- the brush on the canvas ----------------------------------------------------------------

// One axis of the brush square on the canvas: the brush's side m starts at `origin`
// (trunc(cursor - m / 2), which keeps the brush centred at the edges); the canvas pixels
// start .. start + count are brush pixels first .. first + count.
struct BrushSpan {
    int origin = 0, start = 0, first = 0, count = 0;
};

BrushSpan PlaceAxis(float cursor, int m, int limit) {
    BrushSpan s;
    s.origin = int(cursor - float(m) * 0.5f);
    s.start = s.origin;
    s.count = m;
    if (s.start < 0) {
        s.first = -s.start;
        s.count += s.start;
        s.start = 0;
    }
    if (s.start + s.count > limit) s.count = limit - s.start;
    s.count = std::max(0, s.count);
    return s;
}

struct WireOverlay {
    bool show = false;
    INode* node = nullptr;
    MNMesh* mesh = nullptr;
    Point3 colour;
};

// The wire arguments at `pos` (showWire, node, wireColour); node and colour are read only when
// the wire is shown, before anything is painted.
WireOverlay ReadWire(const Args& args, int pos) {
    WireOverlay wire;
    wire.show = args.Bool(pos);
    if (!wire.show) return wire;
    wire.node = args.Node(pos + 1);
    wire.colour = args.Point3At(pos + 2);
    wire.mesh = EditablePolyOf(wire.node)->GetMeshPtr();
    if (!wire.mesh) ThrowRuntimeError(std::string(args.FunctionName()) + ": the node has no mesh");
    return wire;
}

bool OutlineFits(const Point2& cursor, int width, int height) {
    return !(cursor.x > float(width - 2) || cursor.y > float(height - 2) || cursor.x < 1.0f ||
             cursor.y < 1.0f);
}

void RestoreOutline(CanvasState& c, GraphicsWindow& gw) {
    BMM_Color_fl pixel;
    for (const IPoint2& p : c.outlinePixels)
        if (c.screenImage->GetPixels(p.x, p.y, 1, &pixel) == 1) DrawPixel(gw, p.x, p.y, pixel);
    c.outlinePixels.clear();
}

void DrawBrushOutline(CanvasState& c, GraphicsWindow& gw, const Point2& cursor, int m) {
    c.outlinePixels.clear();
    const int width = c.screenImage->Width(), height = c.screenImage->Height();
    if (!OutlineFits(cursor, width, height)) return;
    const float half = float(m) * 0.5f - 0.5f;
    const int x0 = std::clamp(int(cursor.x - half), 0, width - 1);
    const int x1 = std::clamp(int(cursor.x + half), 0, width - 1);
    const int y0 = std::clamp(int(cursor.y - half), 0, height - 1);
    const int y1 = std::clamp(int(cursor.y + half), 0, height - 1);
    for (int x = x0; x <= x1; ++x) {
        c.outlinePixels.push_back({x, y0});
        if (y1 != y0) c.outlinePixels.push_back({x, y1});
    }
    for (int y = y0 + 1; y < y1; ++y) {
        c.outlinePixels.push_back({x0, y});
        if (x1 != x0) c.outlinePixels.push_back({x1, y});
    }
    gw.setColor(FILL_COLOR, 1.0f, 1.0f, 1.0f);
    gw.fillRect(x0, y0, x1 - x0 + 1, 1);
    gw.fillRect(x0, y1, x1 - x0 + 1, 1);
    gw.fillRect(x0, y0, 1, y1 - y0 + 1);
    gw.fillRect(x1, y0, 1, y1 - y0 + 1);
}

// The outlines of the front faces of the node's mesh under the brush box of side s.
void DrawWireGizmo(ActiveView& view, GraphicsWindow& gw, const WireOverlay& wire,
                   const Point2& cursor, int s) {
    const TimeValue t = ScriptCurrentTime();
    const MNMesh& mesh = *wire.mesh;
    const Matrix3 toWorld = wire.node->GetObjectTM(t);
    const Point3 viewDir = ViewDirectionInObjectSpace(view.View(), *wire.node, t);
    const int h = int(float(s) * 0.5f);
    const int cx = int(cursor.x), cy = int(cursor.y);
    const IPoint2 tests[5] = {
        {cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}, {cx, cy}};

    std::vector<IPoint3> screen(size_t(std::max(0, mesh.numv)));
    std::vector<char> inBox(screen.size(), 0);
    for (int v = 0; v < mesh.numv; ++v) {
        gw.wTransPoint(mesh.P(v) * toWorld, screen[size_t(v)]);
        const IPoint3& p = screen[size_t(v)];
        inBox[size_t(v)] = p.x >= cx - h && p.x <= cx + h && p.y >= cy - h && p.y <= cy + h;
    }
    gw.setColor(LINE_COLOR, wire.colour.x * kByteToUnit, wire.colour.y * kByteToUnit,
                wire.colour.z * kByteToUnit);
    std::vector<Point3> outline;
    for (int f = 0; f < mesh.numf; ++f) {
        const MNFace& face = mesh.f[size_t(f)];
        if (face.GetFlag(MN_DEAD) || face.deg < 3 || face.deg > 20) continue;
        if (!(mesh.GetFaceNormal(f, true) % viewDir >= 0.0f)) continue;
        bool marked = false;
        IPoint2 lo{1 << 30, 1 << 30}, hi{-(1 << 30), -(1 << 30)};
        for (int k = 0; k < face.deg; ++k) {
            const int v = face.vtx[k];
            if (v < 0 || v >= mesh.numv) continue;
            marked = marked || inBox[size_t(v)];
            const IPoint3& p = screen[size_t(v)];
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        bool under = marked;
        for (const IPoint2& q : tests)
            under =
                under || (q.x >= lo.x - 1 && q.x <= hi.x + 1 && q.y >= lo.y - 1 && q.y <= hi.y + 1);
        if (!under) continue;
        outline.clear();
        for (int k = 0; k < face.deg; ++k)
            if (face.vtx[k] >= 0 && face.vtx[k] < mesh.numv)
                outline.push_back(mesh.P(face.vtx[k]) * toWorld);
        gw.polyline(int(outline.size()), outline.data(), true);
    }
}

// The end of every dab and gizmo call: the old outline off the screen, the wire overlay, the
// new outline, and the screen updated around the brush.
void FinishBrushDrawing(CanvasState& c, ActiveView& view, GraphicsWindow& gw,
                        const WireOverlay& wire, const Point2& cursor, int wireSize,
                        int outlineSize) {
    RestoreOutline(c, gw);
    if (wire.show) DrawWireGizmo(view, gw, wire, cursor, wireSize);
    DrawBrushOutline(c, gw, cursor, outlineSize);
    const int reach = std::max(wireSize, outlineSize);
    gw.enlargeUpdateRect(int(cursor.x) - reach, int(cursor.y) - reach, int(cursor.x) + reach,
                         int(cursor.y) + reach);
    gw.updateScreen();
}

// ---- the script functions -------------------------------------------------------------------

// TarvVCSetup(brushFile, brushSize, node)
Value TarvVCSetup(const Args& args) {
    const std::string brushFile = args.String(0);
    const int brushSize = args.Int(1);
    INode* node = args.Node(2);
    const TimeValue t = ScriptCurrentTime();

    ActiveView view;
    GraphicsWindow& gw = view.Window();
    BitmapHandle screen = GrabWindow(gw);
    BitmapHandle original = Copy(*screen);
    BitmapHandle brush = LoadBrush(args.FunctionName(), brushFile, brushSize);
    Mesh mesh;
    if (!node->EvalTriMesh(t, mesh))
        ThrowRuntimeError("TarvVCSetup: " + node->GetName() + " does not evaluate to a mesh");
    const Point3 viewDir = ViewDirectionInObjectSpace(view.View(), *node, t);

    // Everything is there: the new canvas replaces the old one.
    g_canvas.Reset();
    CanvasState& c = *g_canvas;
    c.screenImage = std::move(screen);
    c.originalImage = std::move(original);
    c.brushImage = std::move(brush);
    c.mesh = std::move(mesh);
    c.hitFaces.SetSize(c.mesh.getNumFaces());
    ReduceToFrontFaces(c, viewDir);
    return Value::Ok();
}

// TarvVCSetBrush(brushFile, brushSize)
Value TarvVCSetBrush(const Args& args) {
    const std::string brushFile = args.String(0);
    const int brushSize = args.Int(1);
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Undefined();
    c.brushImage = LoadBrush(args.FunctionName(), brushFile, brushSize);
    return Value::Ok();
}

// TarvVCGetMap(file)
Value TarvVCGetMap(const Args& args) {
    const std::string file = args.String(0);
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Undefined();
    BitmapHandle image = LoadImage(args.FunctionName(), file, "reference image");
    if (image->Width() != c.screenImage->Width() || image->Height() != c.screenImage->Height())
        ThrowRuntimeError("TarvVCGetMap: the reference image \"" + file + "\" is " +
                          std::to_string(image->Width()) + " x " + std::to_string(image->Height()) +
                          ", the canvas " + std::to_string(c.screenImage->Width()) + " x " +
                          std::to_string(c.screenImage->Height()));
    c.originalImage = std::move(image);
    return Value::Ok();
}

// TarvVCEnd()
Value TarvVCEnd(const Args&) {
    g_canvas.Reset();
    return Value::Ok();
}

// TarvVCGetPixelCol()
Value TarvVCGetPixelCol(const Args&) {
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Point3(0.0f, 0.0f, 0.0f);
    const Point2 cursor = CursorPoint();
    BMM_Color_fl pixel;
    if (!(cursor.x >= 0.0f && cursor.y >= 0.0f && cursor.x < float(c.screenImage->Width()) &&
          cursor.y < float(c.screenImage->Height())))
        return Value::Point3(0.0f, 0.0f, 0.0f);
    c.screenImage->GetPixels(int(cursor.x), int(cursor.y), 1, &pixel);
    return Value::Point3(std::trunc(pixel.r * 255.0f), std::trunc(pixel.g * 255.0f),
                         std::trunc(pixel.b * 255.0f));
}

// TarvVCDraw(colour, strength, blendMode, source, showWire, node, wireColour)
Value TarvVCDraw(const Args& args) {
    const Point3 colour = args.Point3At(0);
    const float s = args.Float(1) * 0.01f;
    const int mode = args.Int(2);
    const int source = args.Int(3);
    if (mode < 1 || mode > 13)
        ThrowIndexError("TarvVCDraw: blend mode " + std::to_string(mode) + " outside 1..13");
    if (source != 1 && source != 2)
        ThrowIndexError("TarvVCDraw: source " + std::to_string(source) +
                        " is neither 1 (canvas) nor 2 (reference)");
    const WireOverlay wire = ReadWire(args, 4);
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Undefined();

    ActiveView view;
    GraphicsWindow& gw = view.Window();
    const Point2 cursor = CursorPoint();
    Bitmap& canvas = *c.screenImage;
    const int width = canvas.Width(), height = canvas.Height();
    if (cursor.x > float(width - 2) || cursor.y > float(height - 2) || cursor.x < 1.0f ||
        cursor.y < 1.0f)
        return Value::Undefined();
    const int m = c.brushImage->Width();
    const BrushSpan cols = PlaceAxis(cursor.x, m, width), rows = PlaceAxis(cursor.y, m, height);
    c.paintBounds.Include(float(cols.start), float(rows.start));
    c.paintBounds.Include(float(cols.start + cols.count), float(rows.start + rows.count));

    std::vector<BMM_Color_fl> base(size_t(cols.count)), weight(base.size()), reference(base.size());
    for (int r = 0; r < rows.count && cols.count > 0; ++r) {
        const int y = rows.start + r;
        canvas.GetPixels(cols.start, y, cols.count, base.data());
        c.brushImage->GetPixels(cols.first, rows.first + r, cols.count, weight.data());
        if (source == 2) c.originalImage->GetPixels(cols.start, y, cols.count, reference.data());
        for (int i = 0; i < cols.count; ++i) {
            const float w = weight[size_t(i)].r * s;
            const Point3 b = Rgb(base[size_t(i)]);
            Point3 out;
            if (source == 1) {
                out = BlendColour(mode, colour, b) * w + b * (1.0f - w);
            } else {
                const Point3 o = Rgb(reference[size_t(i)]);
                const Point3 mix = BlendColour(mode, colour, o);
                out = (o * (1.0f - s) + mix * s) * w + b * (1.0f - w);
            }
            base[size_t(i)] = Painted(out);
            DrawPixel(gw, cols.start + i, y, base[size_t(i)]);
        }
        canvas.PutPixels(cols.start, y, cols.count, base.data());
    }
    FinishBrushDrawing(c, view, gw, wire, cursor, cols.count, m);
    return Value::Ok();
}

// Mixes each brush row of a dab (rows top .. top + m - 1 inside the canvas) towards the pixels
// `readSource(r, y, out)` gives for brush row r at canvas row y, weighted by the brush image
// and the strength, drawing each result and writing the row back before the next is read.
template <class ReadSource>
void MixDabRows(CanvasState& c, GraphicsWindow& gw, const BrushSpan& cols, int top, int m,
                float strength, ReadSource readSource) {
    Bitmap& canvas = *c.screenImage;
    std::vector<BMM_Color_fl> dest(size_t(cols.count)), from(dest.size()), weight(dest.size());
    for (int r = 0; r < m && cols.count > 0; ++r) {
        const int y = top + r;
        if (y < 0 || y >= canvas.Height()) continue;
        canvas.GetPixels(cols.start, y, cols.count, dest.data());
        readSource(r, y, from.data());
        c.brushImage->GetPixels(cols.first, r, cols.count, weight.data());
        for (int i = 0; i < cols.count; ++i) {
            const float k = weight[size_t(i)].r * strength;
            dest[size_t(i)] = Painted(Rgb(from[size_t(i)]) * k + Rgb(dest[size_t(i)]) * (1.0f - k));
            DrawPixel(gw, cols.start + i, y, dest[size_t(i)]);
        }
        canvas.PutPixels(cols.start, y, cols.count, dest.data());
    }
}

// TarvVCErase(strength, showWire, node, wireColour)
Value TarvVCErase(const Args& args) {
    const float s = args.Float(0) * 0.01f;
    const WireOverlay wire = ReadWire(args, 1);
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Undefined();

    ActiveView view;
    GraphicsWindow& gw = view.Window();
    const Point2 cursor = CursorPoint();
    const int width = c.screenImage->Width();
    if (cursor.x > float(width - 1)) return Value::Undefined();
    const int m = c.brushImage->Width();
    const BrushSpan cols = PlaceAxis(cursor.x, m, width);
    const int top = int(cursor.y - float(m) * 0.5f);

    MixDabRows(c, gw, cols, top, m, s, [&](int, int y, BMM_Color_fl* from) {
        c.originalImage->GetPixels(cols.start, y, cols.count, from);
    });
    FinishBrushDrawing(c, view, gw, wire, cursor, cols.count, m);
    return Value::Ok();
}

// TarvVCClone(strength, anchor, sourceAnchor, showWire, node, wireColour)
Value TarvVCClone(const Args& args) {
    const float s = args.Float(0) * 0.01f;
    const Point2 anchor = args.Point2At(1);
    const Point2 sourceAnchor = args.Point2At(2);
    const WireOverlay wire = ReadWire(args, 3);
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Undefined();

    ActiveView view;
    GraphicsWindow& gw = view.Window();
    const Point2 cursor = CursorPoint();
    Bitmap& canvas = *c.screenImage;
    const int width = canvas.Width(), height = canvas.Height();
    if (cursor.x > float(width - 1)) return Value::Undefined();
    const int m = c.brushImage->Width();
    const BrushSpan cols = PlaceAxis(cursor.x, m, width);
    const int top = int(cursor.y - float(m) * 0.5f);
    const int sourceX = int(sourceAnchor.x - anchor.x + float(cols.start));
    const int sourceY = int(sourceAnchor.y - anchor.y + float(top));
    if (sourceX < 0 || sourceX + cols.count > width || sourceY < 0 || sourceY + m > height)
        return Value::Undefined();
    c.paintBounds.Include(float(cols.start), cursor.y - float(m) * 0.5f);
    c.paintBounds.Include(float(cols.start + cols.count), cursor.y + float(m) * 0.5f);

    // Row by row: a source overlapping the destination reads rows this dab already painted.
    MixDabRows(c, gw, cols, top, m, s, [&](int r, int, BMM_Color_fl* from) {
        canvas.GetPixels(sourceX, sourceY + r, cols.count, from);
    });
    FinishBrushDrawing(c, view, gw, wire, cursor, cols.count, m);
    return Value::Ok();
}

// TarvVCDrawGizmo(useSize, size, showWire, node, wireColour)
Value TarvVCDrawGizmo(const Args& args) {
    const bool useSize = args.Int(0) != 0;
    const int size = args.Int(1);
    const WireOverlay wire = ReadWire(args, 2);
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Undefined();
    ActiveView view;
    GraphicsWindow& gw = view.Window();
    const int s = useSize ? size : c.brushImage->Width();
    FinishBrushDrawing(c, view, gw, wire, CursorPoint(), s, s);
    return Value::Ok();
}

// TarvVCHitMesh(node)
Value TarvVCHitMesh(const Args& args) {
    INode* node = args.Node(0);
    CanvasState& c = *g_canvas;
    if (!c.Open()) return Value::Undefined();
    ActiveView view;
    const Point2 cursor = CursorPoint();
    const Ray ray =
        ObjectRay(view.View(), Inverse(node->GetObjectTM(ScriptCurrentTime())), cursor.x, cursor.y);
    if (!c.meshIndex) c.meshIndex = std::make_shared<RayIndex>(RayIndex::FromMesh(c.mesh));
    const std::optional<RayHit> hit =
        c.meshIndex->NearestWith(ray.p, ray.dir, 1000000.0f,
                                 [&ray](int, const Point3& p0, const Point3& p1, const Point3& p2) {
                                     return CanvasRayTriangle(ray.p, ray.dir, p0, p1, p2);
                                 });
    if (c.hitFaces.GetSize() != c.mesh.getNumFaces())
        c.hitFaces.SetSize(c.mesh.getNumFaces(), true);
    if (hit) c.hitFaces.Set(hit->triangle);
    return Value::Ok();
}

const Primitive tarvVCSetup("TarvVCSetup", TarvVCSetup, 0);
const Primitive tarvVCGetMap("TarvVCGetMap", TarvVCGetMap, 0);
const Primitive tarvVCEnd("TarvVCEnd", TarvVCEnd, 0);
const Primitive tarvVCDrawGizmo("TarvVCDrawGizmo", TarvVCDrawGizmo, 0);
const Primitive tarvVCHitMesh("TarvVCHitMesh", TarvVCHitMesh, 0);
const Primitive tarvVCSetBrush("TarvVCSetBrush", TarvVCSetBrush, 0);
const Primitive tarvVCDraw("TarvVCDraw", TarvVCDraw, 0);
const Primitive tarvVCClone("TarvVCClone", TarvVCClone, 0);
const Primitive tarvVCErase("TarvVCErase", TarvVCErase, 0);
const Primitive tarvVCGetPixelCol("TarvVCGetPixelCol", TarvVCGetPixelCol, 0);

}  // namespace

}  // namespace tarvex
