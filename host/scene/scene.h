// The stand-in host's scene: nodes, objects, the modifier stack, the node selection and the
// modifier panel. The scene owns every node, object and modifier; nothing is freed before the
// scene is reset, so raw pointers held by script values and undo records stay valid (a deleted
// node is only marked deleted and detached).
//
// Undo. Every change the objects make on their own (topology operations, the Edit Poly
// modifier's selection and vertex edits) records itself in the host's undo system while it
// is holding (host/undo/undo.h):
//   - a topology operation records the kernel's editing sessions as they finish: what they
//     touched and what compaction removed (host/poly/edit_record.h), so a step costs what it
//     changed; a run of operations in one hold grows one record. Undo and redo work in the
//     same MNMesh, so pointers to the mesh stay valid;
//   - code that changes a mesh's topology outside the kernel's operations saves a snapshot of
//     the mesh first, at most once per object per open hold (HoldTopologyChange); the kernel
//     operations then record nothing more in that hold. So does an operation on a mesh whose
//     arrays are out of step with its counts (EditRecord::CanStartOn), which the kernel
//     records cannot start from;
//   - the Edit Poly modifier's EpModSetSelection saves the selected flags it flips;
//   - EpSetVertexPositions saves the old positions of the vertices it moves; consecutive calls
//     in one hold grow one record, also while recording is suspended between the first and
//     the last of a run, so undo puts back every vertex the run moved.
// Changes that code makes to a mesh directly (the tool library writing flags and positions)
// record themselves with the library's own records.
//
// Change signals. LocalDataChanged / RefreshScreen (and the modifier's equivalents) count
// what was signalled in `signals` and mark the owning node for redraw; a geometry change
// also bumps the object's geometry serial.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/poly_mesh.h"
#include "platform/tri_mesh.h"

namespace tarvex::host {

class Scene;
class SceneNode;

// What an object or modifier has been told since its counters were last reset.
struct ChangeSignals {
    int select = 0;   // local-data-changed calls carrying PART_SELECT
    int geom = 0;     // ... carrying PART_GEOM
    int display = 0;  // ... carrying PART_DISPLAY
    int other = 0;    // ... carrying none of those
    int refresh = 0;  // refresh calls
    DWORD lastParts = 0;
    void Reset() { *this = ChangeSignals{}; }
    // Counts one local-data-changed call carrying `parts`.
    void Record(DWORD parts) {
        lastParts = parts;
        if (parts & PART_SELECT) ++select;
        if (parts & PART_GEOM) ++geom;
        if (parts & PART_DISPLAY) ++display;
        if (!(parts & (PART_SELECT | PART_GEOM | PART_DISPLAY))) ++other;
    }
};

// Maps the host's sub-object levels (0 object, 1 vertex, 2 edge, 3 border, 4 polygon,
// 5 element) to the mesh's selLevel (0 object, 1 vertex, 2 edge, 3 face), and back (the
// first host level of each mesh level). Out-of-range values map to object level.
int MeshLevelOfEPolyLevel(int epLevel);
int EPolyLevelOfMeshLevel(int meshLevel);

// What the Editable Poly object and the Edit Poly modifier share as the editors of one mesh:
// the node that shows them, the change signals they were given, the serial of geometry
// changes, and the host's sub-object level (0-5) kept in step with the mesh's selLevel.
class MeshEditor {
  public:
    INode* owner = nullptr;  // the node whose object (or stack) this is; set by the scene
    ChangeSignals signals;
    int geometrySerial = 0;  // bumped by every geometry change notification

  protected:
    // A local-data-changed call: counted; a geometry change is also a new geometry serial
    // and mesh revision; the owner is redrawn.
    void RecordLocalDataChanged(MNMesh& mesh, DWORD parts);
    // A new geometry serial and mesh revision, and a redraw of the owner.
    void RecordGeometryChanged(MNMesh& mesh);
    // Code may set the mesh's selLevel directly: the mesh wins when the two disagree.
    int SyncedLevel(const MNMesh& mesh);
    // Sets the level (clamped to 0-5); a change made while the undo system is holding is
    // recorded.
    void SetLevel(MNMesh& mesh, int level);
    void AdoptLevelOf(const MNMesh& mesh) { level_ = EPolyLevelOfMeshLevel(mesh.selLevel); }
    int Level() const { return level_; }

  private:
    void ApplyLevel(MNMesh& mesh, int level);
    int level_ = EP_SL_OBJECT;
};

// The Editable Poly object: owns its live mesh and offers the Editable Poly interface.
class PolyObject : public Object, public EPoly, public MeshEditor {
  public:
    PolyObject();
    explicit PolyObject(MNMesh mesh);

    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() const override { return EPOLYOBJ_CLASS_ID; }
    std::string ClassName() const override { return "Editable_Poly"; }
    BaseInterface* GetInterface(Interface_ID id) override;
    void NotifyGeometryChanged() override;

    MNMesh& mesh() { return mesh_; }
    const MNMesh& mesh() const { return mesh_; }

    // EPoly
    MNMesh* GetMeshPtr() override { return &mesh_; }
    void LocalDataChanged(DWORD parts) override;
    void RefreshScreen() override;
    // The host level (0-5); kept in step with the mesh's selLevel.
    int GetEPolySelLevel() override;
    void SetEPolySelLevel(int level) override;
    // Topology operations run the modelling kernel (host/poly/poly_ops.h) with undo. Indices
    // out of range give -1 / false and change nothing.
    int EpfnCreateVertex(Point3 worldPoint, bool select = true) override;
    int EpfnDivideEdge(int edge, float fraction, bool select = true) override;
    int EpfnCreateFace(const int* corners, int count, bool select = true) override;
    bool EpfnDelete(int level, DWORD flags = 1, bool deleteIsolatedVerts = true) override;
    void EpfnDeleteIsoVerts() override;
    Object* GetObject() override { return this; }

    // Saves a snapshot of the mesh for undo unless one was saved in the innermost open hold;
    // call before changing the mesh's topology from outside the kernel's operations.
    void HoldTopologyChange();
    // Runs `op`, which changes the mesh through the kernel's operations only (host/poly/
    // poly_ops.h), with undo: the sessions it finishes are recorded. Signals nothing.
    void RunTopologyChange(const std::function<void(MNMesh&)>& op);

    // Script-visible settings of the connect and delete operations.
    int connectEdgeSegments = 1;
    int connectEdgePinch = 0;
    int connectEdgeSlide = 0;
    bool deleteIsolatedVerts = true;
    int tessellateBy = 0;  // 0 by edge, 1 by face

  private:
    MNMesh mesh_;
};

// Parametric objects; their mesh is rebuilt from the parameters when evaluated.
enum class ParametricKind { Plane, Box, Cylinder, Sphere, Torus };

// The kind's class name, which scripts also use to create it ("Box").
const char* ParametricKindName(ParametricKind kind);

struct ParametricParams {
    float length = 25, width = 25, height = 25;
    int lengthSegs = 1, widthSegs = 1, heightSegs = 1;
    float radius = 15, radius1 = 10, radius2 = 5;
    int capSegs = 1, sides = 18, segs = 24;
    friend bool operator==(const ParametricParams&, const ParametricParams&) = default;
};

class ParametricObject : public Object {
  public:
    ParametricObject(ParametricKind kind, ParametricParams params);
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() const override;
    std::string ClassName() const override;
    ParametricKind kind() const { return kind_; }
    ParametricParams& params() { return params_; }
    const ParametricParams& params() const { return params_; }
    // The parametric object's polygon mesh with map channel 1; the numbering is documented at
    // BuildMesh in host/scene/parametric_objects.cpp.
    MNMesh BuildMesh() const;
    // A geometry revision of the built mesh (see MNMesh::Revision): a new one whenever the
    // parameters differ from those of the last call.
    std::uint64_t Revision() const;

  private:
    ParametricKind kind_;
    ParametricParams params_;
    mutable ParametricParams revisedParams_;
    mutable std::uint64_t revision_ = 0;
};

// The object-space poly mesh of an object as the stack below a modifier sees it: an Editable
// Poly's mesh, a parametric object's built mesh, or the top of a derived object. Null for objects
// without a surface; `scratch` receives built meshes.
const MNMesh* PolyMeshOf(Object* obj, MNMesh& scratch);
// The geometry revision of what PolyMeshOf gives (MNMesh::Revision), found without building
// it; 0 for objects without a surface.
std::uint64_t PolyMeshRevisionOf(Object* obj);

// A modifier stack over a base object; index 0 is the top of the stack.
class DerivedObject : public IDerivedObject {
  public:
    explicit DerivedObject(Object* base);
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() const override { return Class_ID{0x2, 0}; }
    std::string ClassName() const override { return "DerivedObject"; }
    Object* GetObjRef() override { return base_; }
    int NumModifiers() const override { return static_cast<int>(mods_.size()); }
    Modifier* GetModifier(int index) override;
    ModContext* GetModContext(int index);
    // Inserts `mod` at stack index `before` (clamped to 0..NumModifiers(); 0 = top). An Edit
    // Poly modifier gets the mesh of the stack below it as its input.
    void AddModifier(std::unique_ptr<Modifier> mod, std::unique_ptr<ModContext> mc,
                     int before = 0) override;
    // Removes the modifier from the stack and hands it back (null when not in the stack).
    std::unique_ptr<Modifier> RemoveModifier(Modifier* mod);
    // The mesh the stack yields below stack index `index` (index NumModifiers() is the base).
    const MNMesh* MeshBelow(int index, MNMesh& scratch);
    // The mesh at the top of the stack.
    const MNMesh* TopMesh(MNMesh& scratch) { return MeshBelow(0, scratch); }
    // The geometry revision of TopMesh, without building it.
    std::uint64_t TopMeshRevision();

    // Propagated to the base object and the modifiers.
    void SetOwner(INode* node);
    INode* owner = nullptr;

  private:
    struct Applied {
        std::unique_ptr<Modifier> mod;
        std::unique_ptr<ModContext> context;
    };
    Object* base_;
    std::vector<Applied> mods_;
};

// The button operation that the modifier's Commit runs after SetOperation (tessellate the
// selected faces, by face when tessellateByFace is set).
inline constexpr int EPM_OP_TESSELLATE = 60;

// The Edit Poly modifier: keeps its own output mesh, made from its input when it is added.
class EditPolyModifier : public Modifier, public EPolyMod, public MeshEditor {
  public:
    EditPolyModifier();
    Class_ID ClassID() const override { return EDIT_POLY_MODIFIER_CLASS_ID; }
    std::string ClassName() const override { return "Edit_Poly"; }
    BaseInterface* GetInterface(Interface_ID id) override;

    // Called when the modifier is applied: copies the input mesh into the output mesh.
    void SetInput(const MNMesh& input);
    MNMesh& output() { return output_; }

    // EPolyMod
    MNMesh* EpModGetOutputMesh(INode* node = nullptr) override { return (void)node, &output_; }
    int GetEPolySelLevel() override;
    void SetEPolySelLevel(int level) override;
    // Sets MN_SEL exactly on `sel` (sized to the level's count) for level 1 vertex, 2 edge,
    // 3 face, with undo; other levels change nothing and give false.
    bool EpModSetSelection(int level, const BitArray& sel, INode* node = nullptr) override;
    void EpModLocalDataChanged(DWORD parts) override;
    void EpModRefreshScreen() override;
    // Runs a button operation on the output mesh's current selection, with undo: 11 delete
    // faces, 17 collapse edges, 26 remove isolated vertices, 43 connect edges, 44 connect
    // vertices, 49 remove vertices, 50 remove edges, EPM_OP_TESSELLATE. Other codes do nothing.
    void EpModButtonOp(int op, INode* node = nullptr) override;
    int EpModCreateVertex(Point3 objectPoint, INode* node = nullptr) override;
    int EpModDivideEdge(int edge, float fraction, INode* node = nullptr) override;
    int EpModCreateFace(Tab<int>* corners, INode* node = nullptr) override;
    int EpMeshGetNumFaces(INode* node = nullptr) override;
    void EpSetVertexPositions(const BitArray& verts, Point3 objectPoint,
                              INode* node = nullptr) override;
    void EpSetEachVertexPosition(std::span<const int> verts, std::span<const Point3> points,
                                 INode* node = nullptr) override;
    // Remembers the operation that the next Commit runs (0: none).
    void EpModSetOperation(int op) override;
    void EpModCommit(TimeValue t) override;
    Modifier* GetModifier() override { return this; }

    // See PolyObject::HoldTopologyChange.
    void HoldTopologyChange();
    int PendingOperation() const { return pendingOp_; }

    // Script-visible settings of the connect and delete operations.
    int connectEdgeSegments = 1;
    int connectEdgePinch = 0;
    int connectEdgeSlide = 0;
    bool deleteIsolatedVerts = true;
    bool tessellateByFace = false;

    int commits = 0;  // EpModCommit calls

  private:
    void GeometryChanged();
    MNMesh output_;
    int pendingOp_ = 0;
};

// Flags the node owning an object or modifier (when it is a scene node) for the next
// viewport redraw, and asks for one.
void MarkForRedraw(INode* owner);

// The state of a node that its undo records keep and put back: name, transform, hidden and
// deleted flags and the object reference. A base of SceneNode, so that a record copies it
// whole and no list of the node's fields is kept twice.
struct NodeFields {
    std::string name;
    Point3 pos;
    Quat rotation;
    Point3 scale{1, 1, 1};
    bool hidden = false;
    bool deleted = false;
    Object* object = nullptr;
    // The node's material as far as the host keeps it: the name of each face material
    // (index = MNFace::material, id index + 1 in scripts) and the material libraries they
    // come from; set by importing an OBJ file, written back by exporting one.
    std::vector<std::string> materialNames;
    std::vector<std::string> materialLibraries;
};

class SceneNode : public INode, public NodeFields {
  public:
    SceneNode(Scene& scene, std::string name, Object* obj);

    std::string GetName() const override { return name; }
    Object* GetObjectRef() override { return object; }
    // Also makes this node the owner of the object (and of a derived object's base and
    // modifiers). A new derived object around the current object (a modifier stack a plug-in
    // builds) is recorded for undo while the undo system is holding, and when the node is the
    // single selected node the modifier panel shows the top of the new stack.
    void SetObjectRef(Object* obj) override;
    // Sets the object and its owner only: for the scene's own bookkeeping and undo records.
    void AttachObject(Object* obj);
    // Object space to world space: scale, then rotation, then translation (row vectors).
    Matrix3 GetObjectTM(TimeValue t) override;
    Matrix3 GetNodeTM(TimeValue t) override;
    ObjectState EvalWorldState(TimeValue t) override;
    // The top of the stack as a triangle mesh in object space.
    bool EvalTriMesh(TimeValue t, Mesh& out) override;
    // The revision of the top of the stack (see PolyMeshRevisionOf).
    std::uint64_t EvalRevision(TimeValue t) override;
    bool IsHidden() const override { return hidden; }

    // The poly mesh at the top of the stack (object space): the topmost Edit Poly modifier's
    // output, the Editable Poly's mesh, or a parametric object's built mesh (into `scratch`).
    const MNMesh* TopMesh(MNMesh& scratch);
    // The Editable Poly base object, or null.
    PolyObject* BasePoly();
    // The derived object holding the node's modifiers, made (and set as the object) when
    // `create` is set and there is none yet; null otherwise.
    DerivedObject* Derived(bool create);
    Scene& scene() { return scene_; }

    bool redrawPending = false;

  private:
    Scene& scene_;
};

class Scene {
  public:
    Scene();
    ~Scene();

    SceneNode* CreateNode(std::string name, std::unique_ptr<Object> obj);
    // Adopts an object or modifier so that it lives as long as the scene.
    template <class T>
    T* Adopt(std::unique_ptr<T> obj) {
        T* raw = obj.get();
        owned_.push_back(std::move(obj));
        return raw;
    }
    // Applies a modifier on top of the node's stack (making the derived object when needed);
    // the modifier is adopted by the stack. Returns it.
    Modifier* AddModifier(SceneNode* node, std::unique_ptr<Modifier> mod);
    // Marks the node deleted, takes it out of the selection and the modifier panel.
    void DeleteNode(SceneNode* node);
    SceneNode* FindNode(const std::string& name);  // case-insensitive, live nodes only
    std::vector<SceneNode*> Nodes();               // live nodes in creation order
    // `base` followed by the first free three-digit number ("Box001").
    std::string UniqueName(const std::string& base);
    // The live node whose object (or stack) is or holds this object or modifier; null if none.
    SceneNode* NodeOf(const Animatable* thing);
    // Drops every node, object and modifier and clears the selection, the modifier panel and
    // the edit mode. The undo history refers to scene things: reset it first.
    void Reset();

    std::vector<SceneNode*> selection;
    Animatable* modPanelCurrent = nullptr;
    int editMode = 0;

  private:
    std::vector<std::unique_ptr<SceneNode>> nodes_;
    std::vector<std::unique_ptr<Animatable>> owned_;
};

Scene& TheScene();

}  // namespace tarvex::host
