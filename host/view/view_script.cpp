// The script surface of the viewports, input, cursors, command modes, dialogs and frame
// buffers:
//
//   host.postMouse #down|#move|#up|#rightDown|#rightUp [x, y] shift:b ctrl:b alt:b
//   host.postKey #down|#up keyCode          host.setCursor [x, y]
//   host.snapshot FILE selectionOnTop:b -> the PNG path       host.setTexture node (bitmap | file |
//   undefined) host.prompt()  host.commandMode()  host.cursor()  host.dialogs()  host.displayed()
//   host.queued()  (messages waiting in the input queue)
//   host.bindKey "D" fn  (the live window runs fn when the key is pressed; undefined unbinds)
//   viewport.setType #perspective|#top|#front|#left|#user   viewport.getType()
//   viewport.setTM m  viewport.getTM()  viewport.setFOV deg  viewport.getFOV()
//   viewport.setSize [w, h]  viewport.zoomExtents() (sel:true: the selection)
//   viewport.activeViewport (1-4, settable)  viewport.selectionOnTop (settable: the selection
//   drawn over the surfaces)
//   viewport.numViews   getViewSize()   mouse.pos   redrawViews()
//   actionMan.executeAction 0 "369" (edged faces) / "272" (shaded or wireframe)
//
// Positions are client pixels of the active viewport. host.postMouse and host.postKey only
// queue messages; a tracking loop (or anything else that fetches messages) handles them.
#include <fmt/format.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/image/bitmap_script.h"
#include "host/image/bitmaps.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/view/input.h"
#include "host/view/view_services.h"
#include "host/view/viewport.h"
#include "platform/bitmap.h"
#include "platform/primitive.h"
#include "platform/script_error.h"

namespace tarvex::host::view {
namespace {

// A read-only record of named values (dialogs, controls, displayed frame buffers).
class RecordObject : public ScriptObject {
  public:
    RecordObject(std::string kind, std::vector<std::pair<std::string, Value>> fields)
        : kind_(std::move(kind)), fields_(std::move(fields)) {}
    std::string KindName() const override { return kind_; }
    // Array fields are left out of the text, so a dialog prints its name, title and size but not
    // its controls. A record of kind K with a single field a of 1 gives "(K a:1)".
    std::string ToString() const override {
        std::string text = "(" + kind_;
        for (const auto& [name, value] : fields_)
            if (!value.IsArray()) text += " " + name + ":" + value.ToString();
        return text + ")";
    }
    // A linear search in stored order: the first field whose name matches wins, and a later field
    // of the same name can't be reached. On a miss, out is left as it was and false tells the
    // caller that the record has no such property.
    bool GetProperty(std::string_view name, Value& out) override {
        for (const auto& [field, value] : fields_) {
            if (NamesEqual(field, name)) {
                out = value;
                return true;
            }
        }
        return false;
    }

  private:
    std::string kind_;
    // The order given to the constructor is kept, because it decides both the printed order and
    // which of two equal names is found.
    std::vector<std::pair<std::string, Value>> fields_;
};

Value Record(std::string kind, std::vector<std::pair<std::string, Value>> fields) {
    return Value::Object(std::make_shared<RecordObject>(std::move(kind), std::move(fields)));
}

// Lenient reading of a switch: a missing, undefined or unsupplied keyword counts as false, and an
// integer counts as true unless it is 0. Any other kind is an error, which has to throw since
// there is no value to return after it. BoolKeyword below is the strict counterpart.
bool KeywordTrue(const Args& args, std::string_view name) {
    const Value* v = args.Keyword(name);
    if (!v || v->IsUndefined() || v->IsUnsupplied()) return false;
    if (v->IsBool()) return v->AsBool();
    if (v->IsInteger()) return v->AsInteger() != 0;
    ThrowWrongKindError(args.FunctionName(), 0, "BooleanClass", v->KindName());
}

// Rounds down rather than toward zero, so that a position just left of or above the client area
// stays outside it: -0.5 becomes -1, where a plain cast would give 0.
IPoint2 ClientArg(const Args& args, int pos) {
    const Point2 p = args.Point2At(pos);
    return {FloorToInt(p.x, args.FunctionName()), FloorToInt(p.y, args.FunctionName())};
}

// ---- host.* ---------------------------------------------------------------------------

Value PostMouseFn(const Args& args) {
    const std::string action = args.String(0);
    // Has no value until one of the branches sets it; the last branch throws, so an unknown action
    // never reaches PostMouse with kind unset.
    MouseAction kind;
    if (NamesEqual(action, "down"))
        kind = MouseAction::Down;
    else if (NamesEqual(action, "move"))
        kind = MouseAction::Move;
    else if (NamesEqual(action, "up"))
        kind = MouseAction::Up;
    else if (NamesEqual(action, "rightDown"))
        kind = MouseAction::RightDown;
    else if (NamesEqual(action, "rightUp"))
        kind = MouseAction::RightUp;
    else
        ThrowRuntimeError(
            fmt::format("host.postMouse: unknown action #{} (expected #down, #move, #up, "
                        "#rightDown or #rightUp)",
                        action));
    KeyModifiers mods;
    mods.shift = KeywordTrue(args, "shift");
    mods.ctrl = KeywordTrue(args, "ctrl");
    mods.alt = KeywordTrue(args, "alt");
    // The action, the three modifiers and the position are all converted before the call, so a bad
    // argument throws without leaving a message in the queue.
    PostMouse(kind, ClientArg(args, 1), mods);
    return Value::Ok();
}

Value PostKeyFn(const Args& args) {
    const std::string action = args.String(0);
    bool down;
    if (NamesEqual(action, "down"))
        down = true;
    else if (NamesEqual(action, "up"))
        down = false;
    else
        ThrowRuntimeError(
            fmt::format("host.postKey: unknown action #{} (expected #down or #up)", action));
    const int key = args.Int(1);
    // Key codes must fit in 16 bits, 0 to 65535. Code 0 is accepted here, though host.bindKey
    // refuses it.
    if (key < 0 || key > 0xffff)
        ThrowIndexError(fmt::format("host.postKey: key code {} out of range", key));
    PostKey(down, key);
    return Value::Ok();
}

Value SetCursorFn(const Args& args) {
    SetCursorClientPos(ClientArg(args, 0));
    return Value::Ok();
}

// A keyword that must be true or false when given.
std::optional<bool> BoolKeyword(const Args& args, std::string_view name) {
    // An empty result means that the keyword was not given, which host.snapshot must tell apart
    // from an explicit false. Unlike KeywordTrue, a given undefined or integer is an error here.
    const Value* v = args.Keyword(name);
    if (!v) return std::nullopt;
    if (!v->IsBool())
        ThrowRuntimeError(fmt::format("{}: {}: expects true or false, got {}", args.FunctionName(),
                                      name, v->ToString()));
    return v->AsBool();
}

void SetSelectionOnTop(bool on) {
    // Setting the same value again returns early, so the views are not marked for drawing when
    // nothing has changed.
    if (Views().options.selectionOnTop == on) return;
    Views().options.selectionOnTop = on;
    // The option is shared by the whole layout, so every view has to be marked, not just the
    // active one.
    for (int i = 0; i < ViewLayout::kCount; ++i) Views().At(i).Invalidate();
}

// host.snapshot FILE selectionOnTop:bool - the active viewport as a PNG; with selectionOnTop:
// the view is drawn again with that setting for this picture only.
Value SnapshotFn(const Args& args) {
    const std::string name = args.String(0);
    if (name.empty()) ThrowRuntimeError("host.snapshot: empty file name");
    // Read before the setting is touched, so that a keyword of the wrong kind throws with the
    // views unchanged.
    const std::optional<bool> onTop = BoolKeyword(args, "selectionOnTop");
    const std::string path = image::OutputPath(name);
    // Kept so that the setting can be put back once the picture is drawn. The order matters:
    // change the setting, which marks the views, then ask for the image, then restore.
    const bool before = Views().options.selectionOnTop;
    if (onTop) SetSelectionOnTop(*onTop);
    // Putting the setting back only marks the views for drawing: the image stays as it is.
    const FrameBuffer& fb = Views().Active().Image();
    // Runs whether or not the keyword was given. Without it the value has not changed, so the call
    // returns at once and no view is marked.
    SetSelectionOnTop(before);
    // Four bytes for each pixel, in the order red, green, blue, alpha, with rows top-down as in
    // the frame buffer.
    std::vector<unsigned char> rgba(fb.color.size() * 4);
    for (size_t i = 0; i < fb.color.size(); ++i) {
        // Taking the bytes out by shifts gives the same result on any byte order. For example,
        // 0xFF336699 yields red 0x99, green 0x66 and blue 0x33.
        const std::uint32_t c = fb.color[i];
        rgba[i * 4 + 0] = std::uint8_t(c & 0xff);
        rgba[i * 4 + 1] = std::uint8_t((c >> 8) & 0xff);
        rgba[i * 4 + 2] = std::uint8_t((c >> 16) & 0xff);
        // The alpha stored in the frame buffer is ignored, so the picture is opaque throughout.
        rgba[i * 4 + 3] = 255;
    }
    if (!image::WritePng8(path, fb.width, fb.height, rgba.data()))
        ThrowRuntimeError("host.snapshot: could not write " + path);
    return Value::String(path);
}

Value SetTextureFn(const Args& args) {
    INode* node = args.Node(0);
    const Value& source = args[1];
    // Serial 0 stands for no texture. When the source is undefined, neither branch below changes
    // it, and the node is given 0.
    int serial = 0;
    if (source.IsString()) {
        BitmapInfo bi;
        bi.SetName(source.AsString());
        BMMRES status = BMMRES_SUCCESS;
        // The cast gives null both when nothing was loaded and when the bitmap is not a
        // HostBitmap, so one test covers both cases; status is not consulted.
        auto* bm = dynamic_cast<image::HostBitmap*>(TheManager->Load(&bi, &status));
        if (!bm) ThrowRuntimeError("host.setTexture: cannot read " + source.AsString());
        serial = bm->Serial();
    } else if (!source.IsUndefined()) {
        serial = image::BitmapSerialOf(source);
        // A value that yields serial 0 is rejected here; letting it through would silently mean no
        // texture instead of an error. The argument is reported as 2 although its index is 1.
        if (serial == 0) ThrowWrongKindError(args.FunctionName(), 2, "Bitmap", source.KindName());
    }
    Views().SetNodeTexture(node, serial);
    return Value::Ok();
}

Value PromptFn(const Args&) {
    const auto& prompts = TheCoreInterface().Prompts();
    // The last entry of the list is the one reported; with no prompts the script gets undefined
    // rather than an empty string.
    return prompts.empty() ? Value::Undefined() : Value::String(prompts.back());
}

Value CommandModeFn(const Args&) {
    CommandMode* mode = ActiveCommandMode();
    // With no active mode there is no object to ask for its class, so the script gets undefined.
    return mode ? Value::Integer(mode->Class()) : Value::Undefined();
}

Value CursorFn(const Args&) {
    return Value::Integer(ShownCursor());
}

Value QueuedFn(const Args&) {
    return Value::Integer(QueuedMessageCount());
}

Value DialogsFn(const Args&) {
    std::vector<Value> dialogs;
    // If the services are absent or are not a ScriptEngine, the cast gives null and the script
    // receives an empty array instead of an error.
    auto* engine = dynamic_cast<ScriptEngine*>(GetScriptEngineServices());
    if (engine) {
        for (const DialogInfo& d : engine->OpenDialogs()) {
            std::vector<Value> controls;
            for (const DialogControl& c : d.controls) {
                std::vector<std::pair<std::string, Value>> fields = {
                    {"kind", Value::Name(c.type)},
                    {"name", Value::String(c.name)},
                    {"text", Value::String(c.caption)}};
                // The control's own properties go after the three fixed fields. As the record
                // returns the first match, a property that is also called "text" would appear in
                // the printed form, but reading .text still gives the caption.
                for (const auto& [key, value] : c.properties) fields.emplace_back(key, value);
                controls.push_back(Record("DialogControl", std::move(fields)));
            }
            // The control records are nested as an array in the dialog's record: a script can read
            // them through .controls, while the dialog's printed form skips them. A dialog without
            // a background colour reports undefined for it.
            std::vector<std::pair<std::string, Value>> fields = {
                {"name", Value::String(d.name)},
                {"title", Value::String(d.title)},
                {"width", Value::Integer(d.width)},
                {"height", Value::Integer(d.height)},
                {"background", d.background ? Value::Color(*d.background) : Value::Undefined()},
                {"controls", Value::Array(std::move(controls))}};
            dialogs.push_back(Record("Dialog", std::move(fields)));
        }
    }
    return Value::Array(std::move(dialogs));
}

Value DisplayedFn(const Args&) {
    std::vector<Value> shown;
    for (const image::DisplayedBitmap& d : image::DisplayedBitmaps()) {
        // The record is built with the bitmap value for the stored serial, so a script gets at the
        // bitmap itself and not just its title and file.
        shown.push_back(Record("FrameBuffer", {{"title", Value::String(d.title)},
                                               {"file", Value::String(d.file)},
                                               {"bitmap", image::BitmapValue(d.bitmapSerial)}}));
    }
    return Value::Array(std::move(shown));
}

// ---- viewport, mouse ------------------------------------------------------------------

// The world positions of a node's live, visible vertices, or (with `selectedOnly`) of those
// its sub-object selection at the mesh's level touches: the selected vertices, the ends of
// the selected edges, the corners of the selected faces.
void NodePoints(SceneNode* node, bool selectedOnly, std::vector<Point3>& out) {
    // Storage handed to TopMesh; the mesh pointer it returns may refer to it, so scratch has to
    // live until the last use of mesh.
    MNMesh scratch;
    const MNMesh* mesh = node->TopMesh(scratch);
    if (!mesh) return;
    const Matrix3 tm = node->GetObjectTM(0);
    // The smaller of the declared count and the real array size, so that an index below numv is
    // valid for both. The edge and face loops below limit themselves in the same way.
    const int numv = std::min<int>(mesh->numv, int(mesh->v.size()));
    // The one place where points are added: it drops indices out of range and dead or hidden
    // vertices, then moves the position to world space. A vertex may be added more than once: two
    // selected quads sharing an edge give 8 points for 6 vertices, which leaves their bounds the
    // same.
    auto add = [&](int v) {
        if (v < 0 || v >= numv) return;
        const MNVert& vert = mesh->v[size_t(v)];
        if (!vert.GetFlag(MN_DEAD) && !vert.GetFlag(MN_HIDDEN)) out.push_back(vert.p * tm);
    };
    if (!selectedOnly) {
        for (int v = 0; v < numv; ++v) add(v);
        return;
    }
    switch (mesh->selLevel) {
        case MNM_SL_VERTEX:
            for (int v = 0; v < numv; ++v)
                if (mesh->v[size_t(v)].GetFlag(MN_SEL)) add(v);
            break;
        case MNM_SL_EDGE:
            for (int e = 0; e < std::min<int>(mesh->nume, int(mesh->e.size())); ++e) {
                const MNEdge& edge = mesh->e[size_t(e)];
                // Only the edge's own flags are tested here; whether its end vertices are dead or
                // hidden is left to add, so an edge may contribute one end without the other.
                if (edge.GetFlag(MN_DEAD) || !edge.GetFlag(MN_SEL)) continue;
                add(edge.v1);
                add(edge.v2);
            }
            break;
        case MNM_SL_FACE:
            for (int f = 0; f < std::min<int>(mesh->numf, int(mesh->f.size())); ++f) {
                const MNFace& face = mesh->f[size_t(f)];
                // A hidden face contributes nothing even when it is selected, although its corners
                // may be visible vertices of other faces.
                if (face.GetFlag(MN_DEAD) || face.GetFlag(MN_HIDDEN) || !face.GetFlag(MN_SEL))
                    continue;
                // Bounded by the corner list as well as by deg, so a face whose list is shorter
                // than its degree is not read past its end.
                for (int k = 0; k < face.deg && k < int(face.vtx.size()); ++k) add(face.vtx[k]);
            }
            break;
        default:
            break;
    }
}

// What zoomExtents frames. Without `selected`, every visible node. With it, for each selected
// node its sub-object selection when its mesh is at a sub-object level, else the whole node;
// when that gives nothing (nothing selected at the level, or no node selected), the selected
// nodes whole, then every visible node, so that the call always frames something there is.
std::vector<Point3> FramedPoints(bool selected) {
    std::vector<Point3> points;
    if (selected) {
        for (SceneNode* node : TheScene().selection)
            if (!node->IsHidden()) NodePoints(node, true, points);
        // Tests the points of all the selected nodes together: the whole-node pass runs only when
        // the first pass found nothing at all.
        if (points.empty())
            for (SceneNode* node : TheScene().selection)
                if (!node->IsHidden()) NodePoints(node, false, points);
        // Falls through to the whole scene when no node is selected, or when the selected ones are
        // hidden or have no visible vertices.
        if (!points.empty()) return points;
    }
    for (SceneNode* node : TheScene().Nodes())
        if (!node->IsHidden()) NodePoints(node, false, points);
    return points;
}

Box3 BoundsOf(const std::vector<Point3>& points) {
    // The box starts as its default constructor leaves it and grows to take in each point; with no
    // points it is returned in that state.
    Box3 box;
    for (const Point3& p : points) box += p;
    return box;
}

class ViewportObject : public ScriptObject {
  public:
    std::string KindName() const override { return "ViewportManager"; }
    std::string ToString() const override { return "<viewport>"; }
    std::vector<std::string> PropertyNames() const override {
        return {"activeViewport", "numViews", "selectionOnTop"};
    }

    // The object holds no state of its own: each property is read from the shared view layout.
    // Scripts count viewports from 1 and the layout from 0, hence the added 1 here and the
    // subtracted 1 in SetProperty.
    bool GetProperty(std::string_view name, Value& out) override {
        if (NamesEqual(name, "activeViewport"))
            out = Value::Integer(Views().ActiveIndex() + 1);
        else if (NamesEqual(name, "numViews"))
            out = Value::Integer(ViewLayout::kCount);
        else if (NamesEqual(name, "selectionOnTop"))
            out = Value::Bool(Views().options.selectionOnTop);
        else
            return false;
        return true;
    }

    bool SetProperty(std::string_view name, const Value& value) override {
        if (NamesEqual(name, "selectionOnTop")) {
            if (!value.IsBool())
                ThrowRuntimeError(fmt::format(
                    "viewport.selectionOnTop: expects true or false, got {}", value.ToString()));
            SetSelectionOnTop(value.AsBool());
            return true;
        }
        // numViews can be read but not set, so it ends here with false, just like an unknown name.
        if (!NamesEqual(name, "activeViewport")) return false;
        const int index = value.AsInteger();
        // Checked before the change, so a bad index leaves the active viewport as it was. With
        // four views, 4 becomes index 3 and both 0 and 5 are errors.
        if (index < 1 || index > ViewLayout::kCount)
            ThrowIndexError(fmt::format("viewport.activeViewport: {} is not 1 to {}", index,
                                        ViewLayout::kCount));
        Views().SetActive(index - 1);
        return true;
    }

    bool CallMethod(std::string_view name, const Args& args, Value& out) override {
        // Looked up anew on each call, so a method acts on whichever viewport is active at that
        // moment, even if the script stored the viewport object earlier.
        Viewport& vp = Views().Active();
        // The result for methods that only change something; the getters overwrite it. For an
        // unknown name the function returns false with out already set.
        out = Value::Ok();
        if (NamesEqual(name, "setType")) {
            ViewType type;
            const std::string text = args.String(0);
            if (!ParseViewType(text, type))
                ThrowRuntimeError(
                    fmt::format("viewport.setType: unknown view #{} (expected #perspective, #top, "
                                "#front, #left or #user)",
                                text));
            vp.SetType(type);
        } else if (NamesEqual(name, "getType")) {
            out = Value::Name(std::string(ViewTypeName(vp.camera().type)));
        } else if (NamesEqual(name, "setTM")) {
            const Matrix3 tm = args.MatrixAt(0);
            Matrix3 check;
            // The inverse is computed only as a test and then dropped. A matrix that flattens
            // space, such as one with a zero scale on an axis, is refused before it reaches the
            // viewport.
            if (!TryInverse(tm, check))
                ThrowRuntimeError("viewport.setTM: the matrix cannot be inverted");
            vp.SetViewTM(tm);
        } else if (NamesEqual(name, "getTM")) {
            out = Value::Matrix3(vp.camera().viewTM);
        } else if (NamesEqual(name, "setFOV")) {
            vp.SetFOV(args.Float(0));
        } else if (NamesEqual(name, "getFOV")) {
            out = Value::Float(vp.camera().fovDegrees);
        } else if (NamesEqual(name, "setSize")) {
            const Point2 size = args.Point2At(0);
            // Written as the negation of the valid range so that NaN is refused too: every
            // comparison with NaN is false. It also ensures that the conversions to int below are
            // in range.
            if (!(size.x >= 1.0f && size.y >= 1.0f && size.x <= 4096.0f && size.y <= 4096.0f))
                ThrowIndexError("viewport.setSize: sizes go from 1 to 4096 pixels");
            // Fractions are cut off, so [640.9, 480.2] becomes 640 by 480; the check above keeps
            // both sides at 1 or more.
            vp.SetSize(int(size.x), int(size.y));
        } else if (NamesEqual(name, "zoomExtents")) {
            const Value* sel = args.Keyword("sel");
            if (sel && !sel->IsBool())
                ThrowRuntimeError(fmt::format(
                    "viewport.zoomExtents: sel: expects true or false, got {}", sel->ToString()));
            const bool selected = sel && sel->AsBool();
            const std::vector<Point3> points = FramedPoints(selected);
            // The second argument is the bounds of all visible nodes even when only the selection
            // is framed. Without sel:true the points already cover those nodes, so they are not
            // gathered again.
            vp.ZoomExtents(points, selected ? BoundsOf(FramedPoints(false)) : BoundsOf(points));
        } else {
            return false;
        }
        return true;
    }
};

class MouseObject : public ScriptObject {
  public:
    std::string KindName() const override { return "Mouse"; }
    std::string ToString() const override { return "<mouse>"; }
    bool GetProperty(std::string_view name, Value& out) override {
        if (!NamesEqual(name, "pos")) return false;
        const IPoint2 p = CursorClientPos();
        out = Value::Point2(float(p.x), float(p.y));
        return true;
    }
};

Value GetViewSizeFn(const Args&) {
    const Camera& camera = Views().Active().camera();
    // Given as a point with the width in x and the height in y, in pixels of the active viewport.
    return Value::Point2(float(camera.width), float(camera.height));
}

Value RedrawViewsFn(const Args&) {
    RedrawViews(0, REDRAW_NORMAL);
    return Value::Ok();
}

// The display actions of the host's action table that the tracking loop's F3 and F4 run.
Value ExecuteActionFn(const Args& args) {
    (void)args.Int(0);  // the action table; ours has only the main one
    // The id is compared as text, so "0369" would not match. An id other than the two handled
    // gives false rather than an error, so a script can test the result.
    const std::string id = args.String(1);
    if (id == "369") {
        Views().ToggleEdgedFaces();
        return Value::True();
    }
    if (id == "272") {
        Views().ToggleShaded();
        return Value::True();
    }
    return Value::False();
}

// Keys bound by scripts, by key code (upper-case letters and digits are their characters).
std::map<int, Value>& KeyBindings() {
    // A static inside the function is built on first use, so the map exists whenever it is asked
    // for, whatever the order in which source files are initialised.
    static std::map<int, Value> bindings;
    return bindings;
}

Value BindKeyFn(const Args& args) {
    int key = 0;
    if (args[0].IsString()) {
        const std::string name = args.String(0);
        // The cast to unsigned char is needed because the character functions are undefined for
        // negative values, which a plain char may hold for non-ASCII text.
        if (name.size() != 1 || !std::isalnum(static_cast<unsigned char>(name[0])))
            ThrowRuntimeError(
                fmt::format("host.bindKey: expects a letter or a digit, got \"{}\"", name));
        // Letters are stored by their upper-case code, so "d" and "D" bind the same key, 68. A
        // numeric code is stored as given, so 100 would be a different binding.
        key = std::toupper(static_cast<unsigned char>(name[0]));
    } else {
        key = args.Int(0);
        if (key <= 0 || key > 0xffff)
            ThrowIndexError(fmt::format("host.bindKey: key code {} out of range", key));
    }
    // Undefined removes the binding, and removing one that does not exist does nothing. Any other
    // value replaces what was bound to the key, so a key has at most one function.
    if (args[1].IsUndefined())
        KeyBindings().erase(key);
    else
        KeyBindings()[key] = args[1];
    return Value::Ok();
}

// Each of these objects pairs a script name with the function that handles it. They are built
// during static initialisation, and nothing else in the code refers to them.
Primitive postMouse("host.postMouse", PostMouseFn);
Primitive bindKey("host.bindKey", BindKeyFn);
Primitive postKey("host.postKey", PostKeyFn);
Primitive setCursor("host.setCursor", SetCursorFn);
Primitive snapshot("host.snapshot", SnapshotFn);
Primitive setTexture("host.setTexture", SetTextureFn);
Primitive prompt("host.prompt", PromptFn);
Primitive commandMode("host.commandMode", CommandModeFn);
Primitive cursor("host.cursor", CursorFn);
Primitive queued("host.queued", QueuedFn);
Primitive dialogs("host.dialogs", DialogsFn);
Primitive displayed("host.displayed", DisplayedFn);
Primitive getViewSize("getViewSize", GetViewSizeFn);
Primitive redrawViews("redrawViews", RedrawViewsFn);
Primitive executeAction("actionMan.executeAction", ExecuteActionFn);

// The lambda is called at once to initialise the constant, which makes the registration run during
// static initialisation; the value itself is not used. All scripts share the one viewport object
// and the one mouse object created here.
[[maybe_unused]] const bool globalsRegistered = [] {
    RegisterGlobalValue("viewport", Value::Object(std::make_shared<ViewportObject>()));
    RegisterGlobalValue("mouse", Value::Object(std::make_shared<MouseObject>()));
    return true;
}();

}  // namespace

// Returns whether the key had a binding, so that the caller can handle the key itself when it had
// none. The code must have the form host.bindKey stores, upper case for letters. The function's
// own result is ignored.
bool RunKeyBinding(int keyCode) {
    auto it = KeyBindings().find(keyCode);
    if (it == KeyBindings().end()) return false;
    const Value fn = it->second;  // the function may rebind its own key
    ApplyFunction(fn, {});
    return true;
}

// Drops every binding along with the script values the map holds, which would otherwise stay until
// the static map is destroyed at exit.
void ClearKeyBindings() {
    KeyBindings().clear();
}

}  // namespace tarvex::host::view
