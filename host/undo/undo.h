// The stand-in host's undo system: the `Hold` behind `theHold`, and its undo history.
//
// Holds nest. Begin opens a hold level; records put while a hold is open (and recording is
// not suspended) belong to the innermost level. Accepting an inner level hands its records to
// the level around it; accepting the outermost level calls EndHold on every record and makes
// one history entry under the given name (a hold with no records makes no entry). Cancelling a
// level restores the records put in that level, newest first, with Restore(0), calls their
// EndHold (the hold is over for them too) and drops them; the levels around it are untouched.
//
// Suspend/Resume nest as a counter: while it is above zero Holding() is false and Put drops
// the record. Undo restores the newest entry's records newest first (Restore(1)) and moves the
// entry to the redo list; Redo replays an entry's records oldest first (Redo()). A new entry
// clears the redo list. Undo and redo are refused while a hold is open. Records are owned by
// the system from Put on and destroyed when their entry leaves the history.
//
// Scene objects that save a whole state once per hold (mesh snapshots) or grow one record
// while they keep editing (vertex positions) use the keyed operations: a record put under a
// key can be found again while it is in the innermost open hold.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/host.h"

namespace tarvex::host::undo {

class UndoSystem : public Hold {
  public:
    UndoSystem() = default;
    UndoSystem(const UndoSystem&) = delete;
    UndoSystem& operator=(const UndoSystem&) = delete;
    ~UndoSystem() override;

    // Hold
    int Holding() override;
    void Put(std::unique_ptr<RestoreObj> rec) override;
    void Begin() override;
    void Accept(const std::string& name) override;
    void Cancel() override;
    void Suspend() override;
    void Resume() override;

    // Number of open hold levels (0 when nothing is held).
    int Depth() const { return static_cast<int>(levels_.size()); }
    bool Suspended() const { return suspendCount_ > 0; }

    // Keyed records. PutKeyed puts like Put (dropped unless Holding()) and remembers the key
    // in the innermost hold. HeldInThisHold: a record under `key` was put in the innermost open
    // hold (or in an inner hold accepted into it). LastRecordIfKeyed: the newest record of the
    // innermost open hold when it was put under `key`, else null; it stays valid while that
    // hold is open and may be extended by its owner, also while recording is suspended.
    void PutKeyed(const void* key, std::unique_ptr<RestoreObj> rec);
    bool HeldInThisHold(const void* key) const;
    RestoreObj* LastRecordIfKeyed(const void* key);

    // The history.
    bool CanUndo() const { return !undo_.empty() && levels_.empty(); }
    bool CanRedo() const { return !redo_.empty() && levels_.empty(); }
    // Each returns false (and does nothing) when there is nothing to undo or redo, or while a
    // hold is open.
    bool Undo();
    bool Redo();
    // Names of the undoable entries, oldest first, and of the redoable ones, next redo last.
    std::vector<std::string> History() const;
    std::vector<std::string> RedoHistory() const;
    // Records in the open holds, and per history entry (oldest first): memory accounting.
    int OpenRecordCount() const { return static_cast<int>(pending_.size()); }
    std::vector<int> EntrySizes() const;
    // What each history entry's records report as their Size() (bytes), oldest first.
    std::vector<long long> EntryBytes() const;
    // The history keeps at most this many entries (oldest dropped first); at least 1.
    void SetLevelLimit(int limit);
    int LevelLimit() const { return levelLimit_; }

    // Drops every open hold, the history and the suspend count, destroying all records.
    void Reset();

  private:
    struct Entry {
        std::string name;
        std::vector<std::unique_ptr<RestoreObj>> records;
    };
    struct Level {
        std::size_t firstRecord = 0;  // index into pending_ of this level's first record
        std::unordered_set<const void*> keys;
        const void* lastKey = nullptr;  // key of the newest record of this level, if keyed
    };

    void PutAt(const void* key, std::unique_ptr<RestoreObj> rec);
    void AddEntry(Entry entry);

    std::vector<std::unique_ptr<RestoreObj>> pending_;  // records of all open levels
    std::vector<Level> levels_;
    std::vector<Entry> undo_;  // oldest first
    std::vector<Entry> redo_;  // next redo last
    int suspendCount_ = 0;
    bool replaying_ = false;  // inside Undo/Redo: nothing records
    int levelLimit_ = 100;
};

// The host's one undo system (installed as theHold by InstallUndoSystem).
UndoSystem& TheUndo();
void InstallUndoSystem();

// The script surface's names.
bool Undo();
bool Redo();
bool CanUndo();
bool CanRedo();
std::vector<std::string> History();

}  // namespace tarvex::host::undo
