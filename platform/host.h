// The host services the tool library relies on: the core interface, scene nodes and objects,
// the Editable Poly and Edit Poly modifier interfaces, the undo system, viewports and command
// modes. Everything here is abstract; the stand-in host implements it and installs its core
// interface and undo system with SetCoreInterface / SetTheHold at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/bit_array.h"
#include "platform/math.h"
#include "platform/tab.h"

class MNMesh;
class Mesh;
class Value;

using TimeValue = int;
using SClass_ID = std::uint32_t;

// Opaque window handle, as the host's windowing layer hands them out.
struct HWND__;
using HWND = HWND__*;

// IPoint2 comes from platform/math.h.
struct IPoint3 {
    int x = 0, y = 0, z = 0;
};

struct Class_ID {
    std::uint32_t a = 0, b = 0;
    friend bool operator==(const Class_ID&, const Class_ID&) = default;
};

struct Interface_ID {
    std::uint32_t a = 0, b = 0;
    friend bool operator==(const Interface_ID&, const Interface_ID&) = default;
};

// Interface ids under which objects hand out their editing interfaces.
inline constexpr Interface_ID EPOLY_INTERFACE{0x092779, 0x634020};
inline constexpr Interface_ID EPOLY_MOD_INTERFACE{0x405e217d, 0x49c2abc};

// Super-class ids and the class id of the Edit Poly modifier.
inline constexpr SClass_ID OSM_CLASS_ID = 0x810;
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
inline constexpr Class_ID EDIT_POLY_MODIFIER_CLASS_ID{0x618372d, 0x67ad0adf};
inline constexpr Class_ID EPOLYOBJ_CLASS_ID{0x1bf8338d, 0x192f6098};

// Parts masks for local-data-changed notifications.
inline constexpr DWORD PART_GEOM = 2;
inline constexpr DWORD PART_SELECT = 0x10;
inline constexpr DWORD PART_DISPLAY = 0x80;

// Sub-object levels of the Editable Poly / Edit Poly modifier interfaces.
inline constexpr int EP_SL_OBJECT = 0;
inline constexpr int EP_SL_VERTEX = 1;
inline constexpr int EP_SL_EDGE = 2;
inline constexpr int EP_SL_BORDER = 3;
inline constexpr int EP_SL_FACE = 4;
inline constexpr int EP_SL_ELEMENT = 5;

// Button operations of the Edit Poly modifier.
inline constexpr int EPM_OP_DELETE_FACES = 11;
inline constexpr int EPM_OP_COLLAPSE_EDGES = 17;
inline constexpr int EPM_OP_REMOVE_ISO_VERTS = 26;
inline constexpr int EPM_OP_CONNECT_EDGES = 43;
inline constexpr int EPM_OP_CONNECT_VERTICES = 44;
inline constexpr int EPM_OP_REMOVE_VERTICES = 49;
inline constexpr int EPM_OP_REMOVE_EDGES = 50;

// Flag of the host's held mark on animatable objects (cleared by undo records at end of hold).
inline constexpr DWORD A_HELD = 1u << 3;

class BaseInterface {
  public:
    virtual ~BaseInterface() = default;
};

class InterfaceServer {
  public:
    virtual ~InterfaceServer() = default;
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
};

// Scene things the undo system can mark as held.
class Animatable : public InterfaceServer {
  public:
    void SetAFlag(DWORD f) { aflag_ |= f; }
    void ClearAFlag(DWORD f) { aflag_ &= ~f; }
    bool TestAFlag(DWORD f) const { return (aflag_ & f) != 0; }

  private:
    DWORD aflag_ = 0;
};

class Object : public Animatable {
  public:
    virtual SClass_ID SuperClassID() const = 0;
    virtual Class_ID ClassID() const = 0;
    virtual std::string ClassName() const = 0;
    // The object's own geometry changed: invalidate caches and tell dependents.
    virtual void NotifyGeometryChanged() {}
};

class Modifier : public Animatable {
  public:
    virtual SClass_ID SuperClassID() const { return OSM_CLASS_ID; }
    virtual Class_ID ClassID() const = 0;
    virtual std::string ClassName() const = 0;
};

// The transform and bounding data a modifier application carries on its object.
struct ModContext {
    Matrix3 tm;
};

// An object with a modifier stack on top of a base object.
class IDerivedObject : public Object {
  public:
    virtual Object* GetObjRef() = 0;
    virtual int NumModifiers() const = 0;
    virtual Modifier* GetModifier(int index) = 0;
    // Takes ownership of `mod`; index 0 is the top of the stack.
    virtual void AddModifier(std::unique_ptr<Modifier> mod, std::unique_ptr<ModContext> mc,
                             int before = 0) = 0;
};

// The evaluated state of a node at a time: the top of its stack.
struct ObjectState {
    Object* obj = nullptr;
};

class INode : public Animatable {
  public:
    virtual std::string GetName() const = 0;
    virtual Object* GetObjectRef() = 0;
    virtual void SetObjectRef(Object* obj) = 0;
    // Object space to world space at time t (includes the object offset).
    virtual Matrix3 GetObjectTM(TimeValue t) = 0;
    virtual Matrix3 GetNodeTM(TimeValue t) = 0;
    virtual ObjectState EvalWorldState(TimeValue t) = 0;
    // The evaluated world state read as a triangle mesh, in object space. False when the
    // node's object has no surface.
    virtual bool EvalTriMesh(TimeValue t, Mesh& out) = 0;
    // A stamp of what EvalTriMesh would give at time t, found without evaluating: equal
    // stamps mean equal geometry, and every change of the evaluated geometry (edits of the
    // object, undo and redo, a changed modifier stack) gives a new one. 0 when the node
    // cannot tell; callers then evaluate.
    virtual std::uint64_t EvalRevision(TimeValue t) { return (void)t, 0; }
    virtual bool IsHidden() const = 0;
};

// The base object under any modifier stacks (derived objects are unwrapped).
Object* Get_Object_Or_XRef_BaseObject(Object* obj);

// The Editable Poly object's editing interface (EPOLY_INTERFACE).
class EPoly : public BaseInterface {
  public:
    virtual MNMesh* GetMeshPtr() = 0;
    virtual void LocalDataChanged(DWORD parts) = 0;
    virtual void RefreshScreen() = 0;
    virtual int GetEPolySelLevel() = 0;
    virtual void SetEPolySelLevel(int level) = 0;
    // Topology operations; each returns the new element's index or -1 / false on failure.
    virtual int EpfnCreateVertex(Point3 worldPoint, bool select = true) = 0;
    virtual int EpfnDivideEdge(int edge, float fraction, bool select = true) = 0;
    virtual int EpfnCreateFace(const int* corners, int count, bool select = true) = 0;
    // level: 1 vertex, 2 edge, 3 face; flags: elements carrying these flags are deleted.
    virtual bool EpfnDelete(int level, DWORD flags = 1, bool deleteIsolatedVerts = true) = 0;
    // Deletes every vertex that no edge uses.
    virtual void EpfnDeleteIsoVerts() = 0;
    virtual Object* GetObject() = 0;
};

// The Edit Poly modifier's editing interface (EPOLY_MOD_INTERFACE).
class EPolyMod : public BaseInterface {
  public:
    virtual MNMesh* EpModGetOutputMesh(INode* node = nullptr) = 0;
    virtual int GetEPolySelLevel() = 0;
    virtual void SetEPolySelLevel(int level) = 0;
    // level: 1 vertex, 2 edge, 3 face.
    virtual bool EpModSetSelection(int level, const BitArray& sel, INode* node = nullptr) = 0;
    virtual void EpModLocalDataChanged(DWORD parts) = 0;
    virtual void EpModRefreshScreen() = 0;
    virtual void EpModButtonOp(int op, INode* node = nullptr) = 0;
    virtual int EpModCreateVertex(Point3 objectPoint, INode* node = nullptr) = 0;
    virtual int EpModDivideEdge(int edge, float fraction, INode* node = nullptr) = 0;
    virtual int EpModCreateFace(Tab<int>* corners, INode* node = nullptr) = 0;
    virtual int EpMeshGetNumFaces(INode* node = nullptr) = 0;
    // Moves every vertex of `verts` to `objectPoint`.
    virtual void EpSetVertexPositions(const BitArray& verts, Point3 objectPoint,
                                      INode* node = nullptr) = 0;
    // Moves vertex verts[k] to points[k] for every k (indices out of range are skipped): what
    // a run of single-vertex EpSetVertexPositions calls does, positions and undo alike, in
    // one call whose cost does not grow with the mesh.
    virtual void EpSetEachVertexPosition(std::span<const int> verts, std::span<const Point3> points,
                                         INode* node = nullptr) = 0;
    // Called with 0 before a run of vertex-position edits.
    virtual void EpModSetOperation(int op) = 0;
    virtual void EpModCommit(TimeValue t) = 0;
    virtual Modifier* GetModifier() = 0;
};

// An undo record. Owned by the undo system from the moment it is put.
class RestoreObj : public InterfaceServer {
  public:
    virtual void Restore(int isUndo) = 0;
    virtual void Redo() = 0;
    virtual int Size() { return 1; }
    virtual void EndHold() {}
    virtual std::string Description() { return "---"; }
    virtual int Execute(int /*cmd*/, std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0) {
        return -1;
    }
};

// The undo system. Holds nest; only the outermost Accept makes an entry in the history.
class Hold {
  public:
    virtual ~Hold() = default;
    virtual int Holding() = 0;
    virtual void Put(std::unique_ptr<RestoreObj> rec) = 0;
    virtual void Begin() = 0;
    virtual void Accept(const std::string& name) = 0;
    virtual void Cancel() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
};

// `theHold.Holding()` etc. forward to the undo system the host installed.
class HoldAccess {
  public:
    int Holding();
    void Put(std::unique_ptr<RestoreObj> rec);
    // Convenience for records made with new: takes ownership.
    void Put(RestoreObj* rec) { Put(std::unique_ptr<RestoreObj>(rec)); }
    void Begin();
    void Accept(const std::string& name);
    void Cancel();
    void Suspend();
    void Resume();
};
extern HoldAccess theHold;
void SetTheHold(Hold* hold);

// ---- Viewports, graphics windows, command modes, messages ------------------------------

struct BITMAPINFO;  // platform/bitmap.h

// Drawing colour kinds of GraphicsWindow::setColor.
inline constexpr int LINE_COLOR = 0;  // polylines
inline constexpr int FILL_COLOR = 3;  // filled rectangles

class GraphicsWindow {
  public:
    virtual ~GraphicsWindow() = default;
    virtual void setTransform(const Matrix3& objectToWorld) = 0;
    // Transforms a point of the current transform's space to integer screen coordinates;
    // the result's z is a depth. Returns false when the point is behind the camera.
    virtual bool wTransPoint(const Point3& in, IPoint3& out) = 0;
    // Sets both drawing colours (components 0..1).
    virtual void setColor(float r, float g, float b) = 0;
    // Sets one drawing colour: LINE_COLOR or FILL_COLOR.
    virtual void setColor(int kind, float r, float g, float b) { (void)kind, setColor(r, g, b); }
    // Fills w x h pixels from (x, y) in the fill colour.
    virtual void fillRect(int x, int y, int w, int h) = 0;
    // Lines between screen points (x, y of each; z ignored) in the line colour.
    virtual void polyline(int count, const IPoint3* points, bool closed) = 0;
    // Lines between points of the current transform's space, in the line colour.
    virtual void polyline(int count, const Point3* points, bool closed) {
        if (count <= 0 || !points) return;
        Tab<IPoint3> screen;
        screen.SetCount(count);
        for (int i = 0; i < count; ++i) wTransPoint(points[i], screen[i]);
        polyline(count, screen.Addr(0), closed);
    }
    virtual void enlargeUpdateRect(int x0, int y0, int x1, int y1) = 0;
    virtual void updateScreen() = 0;
    virtual int getWinSizeX() = 0;
    virtual int getWinSizeY() = 0;
    // The window's image as a device-independent bitmap (platform/bitmap.h). Called with a
    // null `bmi` it stores the bytes needed in *size; then with a buffer of that size it
    // fills it. Returns false when there is no image or the buffer is too small.
    virtual bool getDIB(BITMAPINFO* bmi, int* size) {
        (void)bmi;
        if (size) *size = 0;
        return false;
    }
};

class ViewExp {
  public:
    virtual ~ViewExp() = default;
    virtual GraphicsWindow* getGW() = 0;
    // World to view (affine).
    virtual void GetAffineTM(Matrix3& tm) = 0;
    virtual HWND GetHWnd() = 0;
    // The world-space ray through a client pixel.
    virtual Ray MapScreenToWorldRay(float x, float y) = 0;
    virtual bool IsPerspView() = 0;
};

class MouseCallBack : public InterfaceServer {
  public:
    // A mouse message (MOUSE_*) at client position m with MOUSE_SHIFT/CTRL/ALT flags; `point`
    // counts the points of the current interaction. Returns 0 to end the interaction.
    virtual int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) = 0;
    virtual void pan(IPoint2 /*offset*/) {}
    // The mode the host should use instead of `mode`.
    virtual int override(int mode) { return mode; }
    virtual bool SupportTransformGizmo() { return false; }
    virtual void DeactivateTransformGizmo() {}
    virtual bool SupportAutoGrid() { return false; }
    virtual bool TolerateOrthoMode() { return false; }
};

// What the host calls when a mode's foreground changes; none of ours has one.
class ChangeForegroundCallback;

class CommandMode {
  public:
    virtual ~CommandMode() = default;
    virtual int Class() = 0;
    virtual int SuperClass() { return 0; }
    virtual int ID() = 0;
    virtual MouseCallBack* MouseProc(int* numPoints) = 0;
    virtual ChangeForegroundCallback* ChangeFGProc() { return nullptr; }
    virtual bool ChangeFG(CommandMode* /*oldMode*/) { return false; }
    virtual void EnterMode() {}
    virtual void ExitMode() {}
};

// Mouse messages delivered to a command mode's callback.
inline constexpr int MOUSE_ABORT = 0;
inline constexpr int MOUSE_POINT = 1;
inline constexpr int MOUSE_MOVE = 2;
inline constexpr int MOUSE_FREEMOVE = 6;
inline constexpr int MOUSE_PROPCLICK = 8;
// Mouse flag bits.
inline constexpr int MOUSE_SHIFT = 1;
inline constexpr int MOUSE_CTRL = 2;
inline constexpr int MOUSE_ALT = 4;

// Window messages of the input queue.
inline constexpr int WM_KEYDOWN = 0x100;
inline constexpr int WM_KEYUP = 0x101;
inline constexpr int WM_MOUSEMOVE = 0x200;
inline constexpr int WM_LBUTTONDOWN = 0x201;
inline constexpr int WM_LBUTTONUP = 0x202;
inline constexpr int WM_RBUTTONDOWN = 0x204;
inline constexpr int WM_RBUTTONUP = 0x205;

struct MSG {
    HWND hwnd = nullptr;
    int message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    IPoint2 pt;  // screen position at the time of the message
};

inline constexpr DWORD REDRAW_NORMAL = 8;
inline constexpr int IDC_ARROW = 32512;

// A monochrome cursor image that a module carries: one bit per pixel in rows of 32 bits
// (bit 31 is the leftmost pixel), top row first. A pixel shows the screen where its AND bit
// is 1 and its XOR bit 0, black where both are 0, white where AND is 0 and XOR is 1.
struct CursorResource {
    int groupId = 0;
    int width = 32, height = 32;
    int hotX = 16, hotY = 16;
    std::uint32_t andMask[32] = {};
    std::uint32_t xorMask[32] = {};
};

// The host's core interface.
class Interface {
  public:
    virtual ~Interface() = default;
    virtual TimeValue GetTime() = 0;
    virtual ViewExp* GetActiveViewExp() = 0;
    virtual void ReleaseViewExp(ViewExp* vpt) = 0;
    virtual ViewExp* GetViewExp(HWND hwnd) = 0;
    virtual void RedrawViews(TimeValue t, DWORD flags = REDRAW_NORMAL) = 0;
    virtual void PushCommandMode(CommandMode* mode) = 0;
    virtual void DeleteMode(CommandMode* mode) = 0;
    virtual void PushPrompt(const std::string& text) = 0;
    virtual void PopPrompt() = 0;
    // Blocks for the next message; false when the application is quitting.
    virtual bool GetMessage(MSG& msg) = 0;
    virtual void TranslateAndDispatch(const MSG& msg) = 0;
    // Consulted before a mouse-point event is handed on; nonzero suppresses it.
    virtual int PointEventGuard() = 0;
    virtual int GetEditMode() = 0;
    virtual void SetEditMode(int mode) = 0;
    // The object being edited in the modifier panel (an Edit Poly modifier or a base object).
    virtual Animatable* GetCurEditObject() = 0;
    // Creates an instance of a registered class; the host owns it until it is adopted.
    virtual std::unique_ptr<Modifier> CreateModifierInstance(SClass_ID sid, Class_ID cid) = 0;
    virtual IDerivedObject* CreateDerivedObject(Object* obj) = 0;
    // Cursor and window helpers of the windowing layer.
    virtual IPoint2 GetCursorPos() = 0;
    virtual IPoint2 ScreenToClient(HWND hwnd, IPoint2 screen) = 0;
    virtual void SetCursor(int libraryCursorId) = 0;  // 1 or 2: the library's; IDC_ARROW: system
    // Shows a cursor image loaded from a module; the host knows it by its group id.
    virtual void SetCursorImage(const CursorResource& cursor) { SetCursor(cursor.groupId); }
};

Interface* GetCOREInterface();
void SetCoreInterface(Interface* ip);
