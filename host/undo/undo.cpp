#include "host/undo/undo.h"

#include <algorithm>
#include <utility>

namespace tarvex::host::undo {

UndoSystem::~UndoSystem() { Reset(); }

int UndoSystem::Holding() { return !levels_.empty() && suspendCount_ == 0 && !replaying_; }

void UndoSystem::Put(std::unique_ptr<RestoreObj> rec) { PutAt(nullptr, std::move(rec)); }

void UndoSystem::PutKeyed(const void* key, std::unique_ptr<RestoreObj> rec) {
    PutAt(key, std::move(rec));
}

void UndoSystem::PutAt(const void* key, std::unique_ptr<RestoreObj> rec) {
    if (!rec || !Holding()) return;  // not holding: the record is dropped here
    pending_.push_back(std::move(rec));
    Level& level = levels_.back();
    level.lastKey = key;
    if (key) level.keys.insert(key);
}

bool UndoSystem::HeldInThisHold(const void* key) const {
    return !levels_.empty() && levels_.back().keys.count(key) != 0;
}

RestoreObj* UndoSystem::LastRecordIfKeyed(const void* key) {
    if (levels_.empty() || replaying_ || !key) return nullptr;
    const Level& level = levels_.back();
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
        if (pending_.size() > inner.firstRecord) outer.lastKey = inner.lastKey;
        return;
    }
    Entry entry;
    entry.name = name;
    entry.records = std::move(pending_);
    pending_.clear();
    for (auto& rec : entry.records) rec->EndHold();
    if (!entry.records.empty()) AddEntry(std::move(entry));
}

void UndoSystem::Cancel() {
    if (levels_.empty()) return;
    const std::size_t first = levels_.back().firstRecord;
    levels_.pop_back();
    // Restore what this level recorded, newest first, without recording the restore itself.
    const bool wasReplaying = replaying_;
    replaying_ = true;
    for (std::size_t i = pending_.size(); i > first; --i) pending_[i - 1]->Restore(0);
    for (std::size_t i = first; i < pending_.size(); ++i) pending_[i]->EndHold();
    replaying_ = wasReplaying;
    while (pending_.size() > first) pending_.pop_back();  // newest first
}

void UndoSystem::Suspend() { ++suspendCount_; }

void UndoSystem::Resume() {
    if (suspendCount_ > 0) --suspendCount_;
}

void UndoSystem::AddEntry(Entry entry) {
    redo_.clear();
    undo_.push_back(std::move(entry));
    if (static_cast<int>(undo_.size()) > levelLimit_)
        undo_.erase(undo_.begin(), undo_.begin() + (static_cast<int>(undo_.size()) - levelLimit_));
}

bool UndoSystem::Undo() {
    if (!CanUndo()) return false;
    Entry entry = std::move(undo_.back());
    undo_.pop_back();
    replaying_ = true;
    for (auto it = entry.records.rbegin(); it != entry.records.rend(); ++it) (*it)->Restore(1);
    replaying_ = false;
    redo_.push_back(std::move(entry));
    return true;
}

bool UndoSystem::Redo() {
    if (!CanRedo()) return false;
    Entry entry = std::move(redo_.back());
    redo_.pop_back();
    replaying_ = true;
    for (auto& rec : entry.records) rec->Redo();
    replaying_ = false;
    undo_.push_back(std::move(entry));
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

void UndoSystem::SetLevelLimit(int limit) {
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

void InstallUndoSystem() { SetTheHold(&TheUndo()); }

bool Undo() { return TheUndo().Undo(); }
bool Redo() { return TheUndo().Redo(); }
bool CanUndo() { return TheUndo().CanUndo(); }
bool CanRedo() { return TheUndo().CanRedo(); }
std::vector<std::string> History() { return TheUndo().History(); }

}  // namespace tarvex::host::undo
