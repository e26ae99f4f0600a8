// The stand-in host's scene: nodes, objects, the modifier stack, the node selection and the
// modifier panel. The scene owns every node, object and modifier; nothing is freed before the
// scene is reset, so raw pointers held by script values and undo records stay valid (a deleted
// node is only marked deleted and detached).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/poly_mesh.h"
#include "platform/tri_mesh.h"

namespace tarvex::host {

class Scene;

// The Editable Poly object: owns its live mesh and offers the Editable Poly interface.
class PolyObject : public Object, public EPoly {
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
    int GetEPolySelLevel() override;
    void SetEPolySelLevel(int level) override;
    int EpfnCreateVertex(Point3 worldPoint, bool select) override;
    int EpfnDivideEdge(int edge, float fraction, bool select) override;
    int EpfnCreateFace(const int* corners, int count, bool select) override;
    bool EpfnDelete(int level, DWORD flags, bool deleteIsolatedVerts) override;
    Object* GetObject() override { return this; }

    // The node this object belongs to (for world/object conversions); set by the scene.
    INode* owner = nullptr;

private:
    MNMesh mesh_;
};

// Parametric primitives; their mesh is rebuilt from the parameters when evaluated.
enum class PrimitiveKind { Plane, Box, Cylinder, Sphere, Torus };

struct PrimitiveParams {
    float length = 25, width = 25, height = 25;
    int lengthSegs = 1, widthSegs = 1, heightSegs = 1;
    float radius = 15, radius1 = 10, radius2 = 5;
    int capSegs = 1, sides = 18, segs = 24;
};

class PrimitiveObject : public Object {
public:
    PrimitiveObject(PrimitiveKind kind, PrimitiveParams params);
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() const override;
    std::string ClassName() const override;
    PrimitiveKind kind() const { return kind_; }
    PrimitiveParams& params() { return params_; }
    // The primitive's polygon mesh with map channel 1; numbering documented in the README.
    MNMesh BuildMesh() const;

private:
    PrimitiveKind kind_;
    PrimitiveParams params_;
};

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
    void AddModifier(std::unique_ptr<Modifier> mod, std::unique_ptr<ModContext> mc,
                     int before) override;

private:
    struct Applied {
        std::unique_ptr<Modifier> mod;
        std::unique_ptr<ModContext> context;
    };
    Object* base_;
    std::vector<Applied> mods_;
};

// The Edit Poly modifier: keeps its own output mesh, made from its input when it is added.
class EditPolyModifier : public Modifier, public EPolyMod {
public:
    EditPolyModifier();
    Class_ID ClassID() const override { return EDIT_POLY_MODIFIER_CLASS_ID; }
    std::string ClassName() const override { return "Edit_Poly"; }
    BaseInterface* GetInterface(Interface_ID id) override;

    // Called when the modifier is applied: copies the input mesh into the output mesh.
    void SetInput(const MNMesh& input);
    MNMesh& output() { return output_; }

    // EPolyMod
    MNMesh* EpModGetOutputMesh(INode* node) override { return (void)node, &output_; }
    int GetEPolySelLevel() override { return selLevel_; }
    void SetEPolySelLevel(int level) override;
    bool EpModSetSelection(int level, const BitArray& sel, INode* node) override;
    void EpModLocalDataChanged(DWORD parts) override;
    void EpModRefreshScreen() override;
    void EpModButtonOp(int op, INode* node) override;
    int EpModCreateVertex(Point3 objectPoint, INode* node) override;
    int EpModDivideEdge(int edge, float fraction, INode* node) override;
    int EpModCreateFace(Tab<int>* corners, INode* node) override;
    int EpMeshGetNumFaces(INode* node) override;
    void EpSetVertexPositions(const BitArray& verts, Point3 objectPoint, INode* node) override;
    void EpModSetOperation(int op) override;
    void EpModCommit(TimeValue t) override;
    Modifier* GetModifier() override { return this; }

    // Script-visible settings of the connect and delete operations.
    int connectEdgeSegments = 1;
    int connectEdgePinch = 0;
    int connectEdgeSlide = 0;
    bool deleteIsolatedVerts = true;
    bool tessellateByFace = false;

private:
    MNMesh output_;
    int selLevel_ = EP_SL_OBJECT;
};

class SceneNode : public INode {
public:
    SceneNode(Scene& scene, std::string name, Object* obj);

    std::string GetName() const override { return name; }
    Object* GetObjectRef() override { return object; }
    void SetObjectRef(Object* obj) override;
    Matrix3 GetObjectTM(TimeValue t) override;
    Matrix3 GetNodeTM(TimeValue t) override;
    ObjectState EvalWorldState(TimeValue t) override;
    bool EvalTriMesh(TimeValue t, Mesh& out) override;
    bool IsHidden() const override { return hidden; }

    // The poly mesh at the top of the stack (object space): the topmost Edit Poly modifier's
    // output, the Editable Poly's mesh, or a primitive's built mesh (into `scratch`).
    const MNMesh* TopMesh(MNMesh& scratch);

    std::string name;
    Point3 pos;
    Quat rotation;
    Point3 scale{1, 1, 1};
    bool hidden = false;
    bool deleted = false;
    Object* object = nullptr;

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
    void DeleteNode(SceneNode* node);
    SceneNode* FindNode(const std::string& name);  // case-insensitive
    std::vector<SceneNode*> Nodes();               // live nodes in creation order
    std::string UniqueName(const std::string& base);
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
