/*
 * Records changes while a hold is open and replays them for cancel, undo and redo. Records of all
 * open levels share one list, pending_, and a level is just the index where its part starts, so
 * accepting an inner level moves no records. Accepting the outermost level turns the list into a
 * history entry, which then travels between undo_ and redo_. While records replay, a shared flag
 * makes Put drop whatever they try to record.
 */
#include "host/undo/undo.h"

#include <algorithm>
#include <utility>

namespace tarvex::host::undo {

namespace {
// Nothing records while records are being replayed; the flag comes back down even when a
// record fails.
class ReplayGuard {
  public:
    // Keeps the earlier value rather than assuming false, so a guard inside another does not
    // switch recording back on too early.
    explicit ReplayGuard(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~ReplayGuard() { flag_ = previous_; }
    ReplayGuard(const ReplayGuard&) = delete;
    ReplayGuard& operator=(const ReplayGuard&) = delete;

  private:
    bool& flag_;
    bool previous_;
};
}  // namespace

UndoSystem::~UndoSystem() {
    Reset();
}

int UndoSystem::Holding() {
    return !levels_.empty() && suspendCount_ == 0 && !replaying_;
}

void UndoSystem::Put(std::unique_ptr<RestoreObj> rec) {
    PutAt(nullptr, std::move(rec));
}

void UndoSystem::PutKeyed(const void* key, std::unique_ptr<RestoreObj> rec) {
    PutAt(key, std::move(rec));
}

void UndoSystem::PutAt(const void* key, std::unique_ptr<RestoreObj> rec) {
    if (!rec || !Holding()) return;  // not holding: the record is dropped here
    pending_.push_back(std::move(rec));
    Level& level = levels_.back();
    // An unkeyed record stores null here on purpose: otherwise LastRecordIfKeyed would hand out
    // that record under the previous key.
    level.lastKey = key;
    if (key) level.keys.insert(key);
}

// Looks at the innermost level only. A key held just by an outer level gives false, so the caller
// records again and cancelling the inner level has something to restore.
bool UndoSystem::HeldInThisHold(const void* key) const {
    return !levels_.empty() && levels_.back().keys.count(key) != 0;
}

RestoreObj* UndoSystem::LastRecordIfKeyed(const void* key) {
    if (levels_.empty() || replaying_ || !key) return nullptr;
    const Level& level = levels_.back();
    // The size test keeps an outer level's record from being returned: with firstRecord 3 and 3
    // records pending, this level has put nothing yet.
    if (pending_.size() <= level.firstRecord || level.lastKey != key) return nullptr;
    return pending_.back().get();
}

void UndoSystem::Begin() {
    Level level;
    level.firstRecord = pending_.size();
    levels_.push_back(std::move(level));
}

void UndoSystem::Accept(const std::string& name) {
    if (levels_.empty()) return;  // nothing open: accepting is harmless
    Level inner = std::move(levels_.back());
    levels_.pop_back();
    if (!levels_.empty()) {
        // An inner hold's records simply become part of the hold around it.
        Level& outer = levels_.back();
        outer.keys.insert(inner.keys.begin(), inner.keys.end());
        // If the inner level put nothing, the outer level's newest record is still the newest, and
        // its key must stay.
        if (pending_.size() > inner.firstRecord) outer.lastKey = inner.lastKey;
        return;
    }
    Entry entry;
    entry.name = name;
    entry.records = std::move(pending_);
    pending_.clear();
    for (auto& rec : entry.records) rec->EndHold();
    // An empty hold makes no entry and therefore leaves the redo list intact.
    if (!entry.records.empty()) AddEntry(std::move(entry));
}

void UndoSystem::Cancel() {
    if (levels_.empty()) return;
    const std::size_t first = levels_.back().firstRecord;
    levels_.pop_back();
    // Restore what this level recorded, newest first, without recording the restore itself.
    // The level's records are dropped whatever happens.
    struct DropLevel {
        std::vector<std::unique_ptr<RestoreObj>>& records;
        std::size_t first;
        ~DropLevel() {
            while (records.size() > first) records.pop_back();  // newest first
        }
    } drop{pending_, first};
    ReplayGuard guard(replaying_);
    // With first = 2 and 5 records pending, this restores 4, 3, 2; the next loop ends the hold for
    // 2, 3, 4, and DropLevel then cuts the list back to 2. If a Restore throws, DropLevel still
    // runs.
    for (std::size_t i = pending_.size(); i > first; --i) pending_[i - 1]->Restore(0);
    for (std::size_t i = first; i < pending_.size(); ++i) pending_[i]->EndHold();
}

void UndoSystem::Suspend() {
    ++suspendCount_;
}

void UndoSystem::Resume() {
    // A Resume without a matching Suspend is ignored; a negative count would make Holding() false,
    // as it tests for exactly zero.
    if (suspendCount_ > 0) --suspendCount_;
}

void UndoSystem::AddEntry(Entry entry) {
    // The redo entries were recorded against a state that this new change has replaced.
    redo_.clear();
    undo_.push_back(std::move(entry));
    if (static_cast<int>(undo_.size()) > levelLimit_)
        undo_.erase(undo_.begin(), undo_.begin() + (static_cast<int>(undo_.size()) - levelLimit_));
}

bool UndoSystem::Undo() {
    if (!CanUndo()) return false;
    // The entry moves to the redo list before its records run, so that a failing record
    // leaves the history consistent (the error then propagates).
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    ReplayGuard guard(replaying_);
    // This reference stays valid during the replay: Put drops records meanwhile, so a hold that a
    // record opens and accepts makes no entry, and AddEntry cannot clear redo_ under the loop.
    auto& records = redo_.back().records;
    for (auto it = records.rbegin(); it != records.rend(); ++it) (*it)->Restore(1);
    return true;
}

bool UndoSystem::Redo() {
    if (!CanRedo()) return false;
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    ReplayGuard guard(replaying_);
    for (auto& rec : undo_.back().records) rec->Redo();
    return true;
}

std::vector<std::string> UndoSystem::History() const {
    std::vector<std::string> names;
    for (const Entry& e : undo_) names.push_back(e.name);
    return names;
}

std::vector<std::string> UndoSystem::RedoHistory() const {
    std::vector<std::string> names;
    for (const Entry& e : redo_) names.push_back(e.name);
    return names;
}

std::vector<int> UndoSystem::EntrySizes() const {
    std::vector<int> sizes;
    for (const Entry& e : undo_) sizes.push_back(static_cast<int>(e.records.size()));
    return sizes;
}

std::vector<long long> UndoSystem::EntryBytes() const {
    std::vector<long long> bytes;
    for (const Entry& e : undo_) {
        long long sum = 0;
        for (const auto& rec : e.records) sum += rec->Size();
        bytes.push_back(sum);
    }
    return bytes;
}

void UndoSystem::SetLevelLimit(int limit) {
    // Zero and negative limits become 1, and a lower limit trims the oldest entries at once.
    levelLimit_ = std::max(1, limit);
    if (static_cast<int>(undo_.size()) > levelLimit_)
        undo_.erase(undo_.begin(), undo_.begin() + (static_cast<int>(undo_.size()) - levelLimit_));
}

void UndoSystem::Reset() {
    // Newest records first, the order in which they were made.
    while (!pending_.empty()) pending_.pop_back();
    levels_.clear();
    while (!redo_.empty()) redo_.pop_back();
    while (!undo_.empty()) undo_.pop_back();
    suspendCount_ = 0;
    replaying_ = false;
}

UndoSystem& TheUndo() {
    static UndoSystem system;
    return system;
}

void InstallUndoSystem() {
    SetTheHold(&TheUndo());
}

bool Undo() {
    return TheUndo().Undo();
}
bool Redo() {
    return TheUndo().Redo();
}
bool CanUndo() {
    return TheUndo().CanUndo();
}
bool CanRedo() {
    return TheUndo().CanRedo();
}
std::vector<std::string> History() {
    return TheUndo().History();
}

}  // namespace tarvex::host::undo
