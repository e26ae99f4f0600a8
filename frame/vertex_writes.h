// Writing vertex positions back through the path the mesh came from: straight into the
// Editable Poly's live mesh with an undo record, or one vertex per call of the Edit Poly
// modifier with the host edit mode switched and undo recording suspended inside long runs.
#pragma once

#include <span>

#include "frame/target_mesh.h"
#include "platform/host.h"
#include "platform/math.h"

namespace tarvex {

struct VertexTarget {
    int vertex;
    Point3 position;
};

// Restores the host's edit mode when it goes out of scope, however the scope is left.
class EditModeScope {
  public:
    explicit EditModeScope(int mode);
    ~EditModeScope();
    EditModeScope(const EditModeScope&) = delete;
    EditModeScope& operator=(const EditModeScope&) = delete;

  private:
    Interface* ip_;
    int saved_ = 0;
};

// Suspends undo recording on request and always resumes it: at Resume or, at the latest, when
// it goes out of scope.
class UndoSuspension {
  public:
    UndoSuspension() = default;
    ~UndoSuspension();
    UndoSuspension(const UndoSuspension&) = delete;
    UndoSuspension& operator=(const UndoSuspension&) = delete;
    void Suspend();
    void Resume();

  private:
    bool suspended_ = false;
};

// The host edit mode set around runs of vertex-position edits through the modifier.
inline constexpr int kVertexEditMode = 4;

// Writes the targets (ascending vertex order) one vertex per call of the modifier's
// set-vertex-positions, with undo recording suspended after the first write and resumed
// before the last when there are more than two. The host edit mode is set to 4 for the run
// and restored, and undo recording resumed, also when a write fails (the failure then
// propagates). With `setOperationFirst` the modifier's operation is set to 0 before the run.
// The modifier's commit (argument 0) follows the last write.
void WriteThroughModifier(EPolyMod& mod, std::span<const VertexTarget> targets,
                          bool setOperationFirst);

// Writes the targets into the Editable Poly's live mesh with a TarvVertRestore when the undo
// system is holding, then signals a geometry change and refreshes.
void WriteIntoEditablePoly(const TargetMesh& target, std::span<const VertexTarget> targets);

// Either of the two, by the target's path.
void WriteVertexTargets(const TargetMesh& target, std::span<const VertexTarget> targets);

}  // namespace tarvex
