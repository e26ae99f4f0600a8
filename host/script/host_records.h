// Undo records of the script surface's own edits: node state (transform, name, hidden flag,
// object reference, deleted flag), the node selection and the modifier panel, and
// per-element mesh data changed by polyop functions (flags, positions, map vertices,
// smoothing groups). Each keeps only what it changes: the state before at construction and
// the state after at the first undo, so undo and redo swap the two.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "platform/host.h"

namespace tarvex::host {

// Everything of a node that the script surface changes, except its object's contents.
struct NodeState : NodeFields {
    static NodeState Of(const SceneNode& node);
    void ApplyTo(SceneNode& node) const;
};

class NodeStateRecord : public RestoreObj {
  public:
    // Captures the node's present state as the state to return to. `created` records a
    // node that did not exist before: undo deletes it again.
    explicit NodeStateRecord(SceneNode* node, bool created = false);
    void Restore(int isUndo) override;
    void Redo() override;
    std::string Description() override { return "Node"; }

  private:
    SceneNode* node_;
    NodeState before_;
    NodeState after_;
};

// A modifier added on top of a stack: undo takes it off (keeping it), redo puts it back,
// its input made again from the stack below. A modifier the record still keeps when the
// history drops it goes to the scene, so values that name it stay valid.
class AddModifierRecord : public RestoreObj {
  public:
    AddModifierRecord(DerivedObject* derived, Modifier* mod) : derived_(derived), mod_(mod) {}
    ~AddModifierRecord() override;
    void Restore(int isUndo) override;
    void Redo() override;
    std::string Description() override { return "Add Modifier"; }

  private:
    DerivedObject* derived_;
    Modifier* mod_;
    std::unique_ptr<Modifier> removed_;
};

// The parameters of a primitive.
class ParametricParamsRecord : public RestoreObj {
  public:
    explicit ParametricParamsRecord(ParametricObject* prim)
        : prim_(prim), before_(prim->params()) {}
    void Restore(int isUndo) override;
    void Redo() override;
    std::string Description() override { return "Parameters"; }

  private:
    ParametricObject* prim_;
    ParametricParams before_;
    ParametricParams after_;
};

// The node selection and the modifier panel's current object.
class SceneSelectionRecord : public RestoreObj {
  public:
    SceneSelectionRecord();
    void Restore(int isUndo) override;
    void Redo() override;
    std::string Description() override { return "Select"; }

  private:
    struct State {
        std::vector<SceneNode*> selection;
        Animatable* modPanelCurrent = nullptr;
    };
    static State Capture();
    static void Apply(const State& state);
    State before_;
    State after_;
};

// Values of single mesh elements (vertex positions, smoothing groups, map vertices...) of
// an Editable Poly's mesh, read and written through two functions. Indices that no longer
// exist when the record is restored are skipped.
template <class T>
class MeshElementRecord : public RestoreObj {
  public:
    using Count = std::function<int(const MNMesh&)>;
    using Get = std::function<T(const MNMesh&, int)>;
    using Set = std::function<void(MNMesh&, int, const T&)>;

    MeshElementRecord(PolyObject* poly, std::vector<int> indices, DWORD parts, Count count, Get get,
                      Set set)
        : poly_(poly),
          indices_(std::move(indices)),
          parts_(parts),
          count_(std::move(count)),
          get_(std::move(get)),
          set_(std::move(set)) {
        before_ = Read();
    }
    void Restore(int isUndo) override {
        if (isUndo) after_ = Read();
        Write(before_);
    }
    void Redo() override { Write(after_); }
    int Size() override { return static_cast<int>(indices_.size() * sizeof(T)); }

  private:
    std::vector<T> Read() const {
        std::vector<T> values;
        values.reserve(indices_.size());
        const MNMesh& mesh = poly_->mesh();
        const int n = count_(mesh);
        for (int i : indices_) values.push_back(i < n ? get_(mesh, i) : T{});
        return values;
    }
    void Write(const std::vector<T>& values) {
        MNMesh& mesh = poly_->mesh();
        const int n = count_(mesh);
        for (size_t k = 0; k < indices_.size() && k < values.size(); ++k)
            if (indices_[k] < n) set_(mesh, indices_[k], values[k]);
        poly_->LocalDataChanged(parts_);
    }

    PolyObject* poly_;
    std::vector<int> indices_;
    DWORD parts_;
    Count count_;
    Get get_;
    Set set_;
    std::vector<T> before_;
    std::vector<T> after_;
};

// One flag (MN_SEL, MN_HIDDEN) of the elements of one level (1 vertex, 2 edge, 3 face) of an
// Editable Poly's mesh that an edit flipped: undo writes them as they were, redo as the edit
// left them, so the record costs the change, not the level. Indices no longer in the mesh are
// skipped.
class MeshFlagRecord : public RestoreObj {
  public:
    MeshFlagRecord(PolyObject* poly, int level, DWORD flag)
        : poly_(poly), level_(level), flag_(flag) {}
    // Element i's flag goes from `was` to !was.
    void Add(int i, bool was) {
        changed_.push_back(i);
        was_.push_back(was);
    }
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return static_cast<int>(changed_.size() * (sizeof(int) + 1)); }

  private:
    void Write(bool edited);
    PolyObject* poly_;
    int level_;
    DWORD flag_;
    std::vector<int> changed_;
    std::vector<bool> was_;
};

// Sets `flag` on exactly the elements of `set` at the level (bits beyond the level count as
// clear), writing only the elements whose flag changes and recording those when the undo
// system is holding; signals the change.
void SetMeshFlags(PolyObject* poly, int level, DWORD flag, const BitArray& set);

}  // namespace tarvex::host
