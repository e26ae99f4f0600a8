// Undo and redo of finished editing sessions, at the cost of what they touched.
//
// A session's journal (edit_journal.h) holds the original of every element the session wrote
// and the counts it started from; that is enough to take the mesh back from the state the
// session left before compaction. An EditRecord keeps those journals past their sessions,
// one step per session, together with what compaction removed: the indices of the dead
// vertices, edges and faces and, per map channel, the map vertices no face used any more
// (with their positions). So a step costs what its session touched, never a copy of the mesh.
//
// Undo of a step puts the removed elements back in their places (dead placeholders) and maps
// every reference back to the numbering before compaction, then exchanges the saved elements
// with the mesh's and cuts off what the session appended, keeping both for redo: each element
// is held once, as the state the mesh is not in. Redo exchanges and appends them again and
// runs the same compaction, which removes the same elements (compaction depends only on which
// elements are dead and which map vertices live faces use, and both are restored exactly).
// Undo and redo therefore give back each state bit for bit; they take time linear in the
// mesh when the step compacted (every reference may have moved), memory only for the step.
//
// Recording: while a RecordingScope is alive, every session on its mesh that this thread
// finishes adds its step to the scope's record. Sessions that roll back add nothing.
// CanStartOn tells whether a mesh is in the state steps assume (every array sized to its
// count, every map channel's faces in step with the mesh's); a caller that gets false keeps
// a copy of the mesh instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/poly/edit_journal.h"
#include "platform/poly_mesh.h"

namespace tarvex::host::poly {

class EditRecord {
  public:
    EditRecord();
    ~EditRecord();
    EditRecord(const EditRecord&) = delete;
    EditRecord& operator=(const EditRecord&) = delete;

    static bool CanStartOn(const MNMesh& mesh);

    bool Empty() const { return steps_.empty(); }
    size_t StepCount() const { return steps_.size(); }
    // The mesh must be in the state the newest step left (Undo) or the oldest step started
    // from (Redo); the steps are undone newest first and redone oldest first.
    void Undo(MNMesh& mesh);
    void Redo(MNMesh& mesh);
    // Undoes and drops the steps from `count` on (an operation that failed after some of its
    // sessions finished).
    void DropSince(MNMesh& mesh, size_t count);
    // Heap the record holds.
    size_t Bytes() const;
    // Whether the mesh has the element counts that the steps from `since` on left it with
    // (`before`, numv / nume / numf, when there are none): false when an operation changed
    // the counts outside its sessions, which the record then does not cover.
    bool CountsMatch(const MNMesh& mesh, size_t since, const int (&before)[3]) const;
    // Whether the mesh has the element counts the newest step left (Undo) or the oldest one
    // started from (Redo). A mesh changed since without a record (an edit made while the undo
    // system was not holding) may not: applying the steps to it would break it.
    bool FitsUndo(const MNMesh& mesh) const;
    bool FitsRedo(const MNMesh& mesh) const;

    // Called by MeshEdit::Finish before compaction: adds the session's step to the record of
    // the recording scope on `mesh`, if there is one. `compacts`: compaction follows, from
    // the given first dead indices.
    static void SessionFinished(MNMesh& mesh, EditJournal& journal, bool compacts,
                                int firstDeadVert, int firstDeadEdge, int firstDeadFace);

    struct Step;

  private:
    static void UndoStep(MNMesh& mesh, Step& step);
    static void RedoStep(MNMesh& mesh, Step& step);
    std::vector<std::unique_ptr<Step>> steps_;
};

class RecordingScope {
  public:
    RecordingScope(MNMesh& mesh, EditRecord& record);
    ~RecordingScope();
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

    MNMesh& mesh;
    EditRecord& record;

  private:
    friend class EditRecord;  // finds the scope of a mesh among nested ones
    RecordingScope* outer_;
};

}  // namespace tarvex::host::poly
