// The undo system: holds, nesting, cancel, suspend, history.
#include "host/undo/undo.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarvex::host::undo::UndoSystem;
using Log = std::vector<std::string>;

// Writes what the undo system does with it into a log: R<id><isUndo>, D<id> (redo),
// E<id> (end of hold), ~<id> (destroyed).
class Probe : public RestoreObj {
  public:
    Probe(Log& log, std::string id) : log_(log), id_(std::move(id)) {}
    ~Probe() override { log_.push_back("~" + id_); }
    void Restore(int isUndo) override { log_.push_back("R" + id_ + std::to_string(isUndo)); }
    void Redo() override { log_.push_back("D" + id_); }
    void EndHold() override { log_.push_back("E" + id_); }

  private:
    // Held by reference because the destructor still writes to it, so the log has to outlive every
    // probe, including those kept in the undo and redo lists.
    Log& log_;
    std::string id_;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty log and an
// empty history.
class UndoTest : public ::testing::Test {
  protected:
    std::unique_ptr<Probe> P(const std::string& id) { return std::make_unique<Probe>(log, id); }
    Log log;
    UndoSystem hold;  // declared after the log: destroyed (with its records) first
};

TEST_F(UndoTest, PutOutsideAHoldDropsTheRecord) {
    EXPECT_FALSE(hold.Holding());
    // Put takes ownership even when it does not keep the record: the probe is destroyed inside the
    // call, so "~a" is already logged at the next line.
    hold.Put(P("a"));
    EXPECT_EQ(log, (Log{"~a"}));
    EXPECT_FALSE(hold.CanUndo());
}

TEST_F(UndoTest, AcceptEndsTheHoldAndUndoRedoReplayTheWholeEntry) {
    hold.Begin();
    EXPECT_TRUE(hold.Holding());
    hold.Put(P("a"));
    hold.Put(P("b"));
    hold.Accept("Two");
    // EndHold reaches the records in the order they were put. No "~" appears because the new entry
    // now owns them.
    EXPECT_EQ(log, (Log{"Ea", "Eb"}));
    EXPECT_EQ(hold.History(), (std::vector<std::string>{"Two"}));

    log.clear();
    ASSERT_TRUE(hold.Undo());
    // The trailing 1 is the isUndo argument. The absence of "~" shows that the records move to the
    // redo list alive, ready for Redo.
    EXPECT_EQ(log, (Log{"Rb1", "Ra1"}));  // newest first
    EXPECT_EQ(hold.RedoHistory(), (std::vector<std::string>{"Two"}));
    EXPECT_FALSE(hold.Undo());

    log.clear();
    ASSERT_TRUE(hold.Redo());
    EXPECT_EQ(log, (Log{"Da", "Db"}));  // oldest first
    EXPECT_FALSE(hold.Redo());
    EXPECT_TRUE(hold.CanUndo());
}

TEST_F(UndoTest, AHoldWithoutRecordsMakesNoEntry) {
    hold.Begin();
    hold.Accept("Nothing");
    EXPECT_TRUE(hold.History().empty());
    // Accept and Cancel with nothing open are harmless.
    hold.Accept("x");
    hold.Cancel();
    EXPECT_FALSE(hold.Holding());
}

TEST_F(UndoTest, InnerAcceptJoinsTheOuterHold) {
    hold.Begin();
    hold.Put(P("a"));
    hold.Begin();
    hold.Put(P("b"));
    // The name "Inner" is lost: record b moves into the outer hold, and EndHold waits until the
    // outermost Accept.
    hold.Accept("Inner");
    EXPECT_TRUE(log.empty());  // no end of hold yet
    EXPECT_TRUE(hold.Holding());
    hold.Put(P("c"));
    hold.Accept("Outer");
    EXPECT_EQ(hold.History(), (std::vector<std::string>{"Outer"}));
    log.clear();
    hold.Undo();
    EXPECT_EQ(log, (Log{"Rc1", "Rb1", "Ra1"}));
}

TEST_F(UndoTest, CancelRestoresOnlyTheCancelledHold) {
    hold.Begin();
    hold.Put(P("a"));
    hold.Begin();
    hold.Put(P("b"));
    hold.Put(P("c"));
    hold.Cancel();
    // Only b and c are touched. Cancel restores them in reverse with isUndo 0, then sends EndHold
    // in put order, then destroys them in reverse; a stays in the outer hold.
    EXPECT_EQ(log, (Log{"Rc0", "Rb0", "Eb", "Ec", "~c", "~b"}));
    EXPECT_TRUE(hold.Holding());  // the outer hold is still open
    log.clear();
    hold.Accept("Outer");
    hold.Undo();
    // Accept logs "Ea" and Undo logs "Ra1"; nothing of b or c is left to replay.
    EXPECT_EQ(log, (Log{"Ea", "Ra1"}));
}

TEST_F(UndoTest, CancelOfTheOutermostHoldLeavesNoEntry) {
    hold.Begin();
    hold.Put(P("a"));
    hold.Cancel();
    EXPECT_EQ(log, (Log{"Ra0", "Ea", "~a"}));
    EXPECT_FALSE(hold.Holding());
    EXPECT_FALSE(hold.CanUndo());
}

TEST_F(UndoTest, SuspendNestsAndDropsRecords) {
    hold.Begin();
    hold.Suspend();
    hold.Suspend();
    EXPECT_FALSE(hold.Holding());
    hold.Put(P("a"));
    // Suspends are counted: two were made, so the first Resume leaves one in force and Holding
    // stays false.
    hold.Resume();
    EXPECT_FALSE(hold.Holding());
    hold.Resume();
    EXPECT_TRUE(hold.Holding());
    hold.Resume();  // more resumes than suspends: ignored
    // If the surplus Resume had taken the count to -1, this Suspend would only bring it back to 0
    // and Holding would still be true.
    hold.Suspend();
    EXPECT_FALSE(hold.Holding());
    hold.Resume();
    hold.Put(P("b"));
    hold.Accept("B");
    EXPECT_EQ(log, (Log{"~a", "Eb"}));
}

TEST_F(UndoTest, UndoIsRefusedWhileAHoldIsOpen) {
    hold.Begin();
    hold.Put(P("a"));
    hold.Accept("A");
    hold.Begin();
    EXPECT_FALSE(hold.CanUndo());
    EXPECT_FALSE(hold.Undo());
    // The empty hold adds no entry, so A is still the newest one and the Undo below succeeds.
    hold.Accept("Empty");
    EXPECT_TRUE(hold.Undo());
}

TEST_F(UndoTest, ANewEntryClearsTheRedoList) {
    for (const char* id : {"a", "b"}) {
        hold.Begin();
        hold.Put(P(id));
        hold.Accept(id);
    }
    hold.Undo();
    EXPECT_TRUE(hold.CanRedo());
    hold.Begin();
    hold.Put(P("c"));
    hold.Accept("c");
    EXPECT_FALSE(hold.CanRedo());
    EXPECT_EQ(hold.History(), (std::vector<std::string>{"a", "c"}));
    // The log is not cleared in this test, so "~b" is searched for among the other events; it
    // shows that the redo entry is destroyed, not just hidden.
    EXPECT_NE(std::find(log.begin(), log.end(), "~b"), log.end());
}

TEST_F(UndoTest, RecordsPutWhileUndoingAreDropped) {
    // A record whose restore itself tries to record (as a notification might) must not land
    // in an open hold or the history.
    class Recorder : public RestoreObj {
      public:
        Recorder(UndoSystem& h, Log& l) : hold_(h), log_(l) {}
        void Restore(int) override { hold_.Put(std::make_unique<Probe>(log_, "inner")); }
        void Redo() override {}

      private:
        UndoSystem& hold_;
        Log& log_;
    };
    hold.Begin();
    hold.Put(std::make_unique<Recorder>(hold, log));
    hold.Accept("R");
    hold.Undo();
    // Undo calls Restore, whose Put destroys the new probe at once. A kept probe would have logged
    // nothing here.
    EXPECT_EQ(log, (Log{"~inner"}));
}

TEST_F(UndoTest, LevelLimitDropsTheOldestEntries) {
    hold.SetLevelLimit(2);
    for (const char* id : {"a", "b", "c"}) {
        hold.Begin();
        hold.Put(P(id));
        hold.Accept(id);
    }
    EXPECT_EQ(hold.History(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(UndoTest, KeyedRecordsAreFoundInTheInnermostHoldOnly) {
    // Only the address of this variable identifies the records; its value plays no part in the
    // test.
    int key = 0;
    hold.Begin();
    EXPECT_FALSE(hold.HeldInThisHold(&key));
    hold.PutKeyed(&key, P("a"));
    EXPECT_TRUE(hold.HeldInThisHold(&key));
    EXPECT_NE(hold.LastRecordIfKeyed(&key), nullptr);
    hold.Suspend();  // still found (and extendable) while suspended
    EXPECT_NE(hold.LastRecordIfKeyed(&key), nullptr);
    hold.Resume();

    hold.Begin();  // a new inner hold starts without it
    EXPECT_FALSE(hold.HeldInThisHold(&key));
    EXPECT_EQ(hold.LastRecordIfKeyed(&key), nullptr);
    hold.PutKeyed(&key, P("b"));
    hold.Accept("inner");
    EXPECT_TRUE(hold.HeldInThisHold(&key));  // joined the outer hold

    hold.Put(P("plain"));  // a newer unkeyed record hides it from LastRecordIfKeyed
    EXPECT_EQ(hold.LastRecordIfKeyed(&key), nullptr);
    hold.Accept("outer");
    EXPECT_FALSE(hold.HeldInThisHold(&key));
    // The records a, b and plain make 3: two records under one key are both kept, so a caller
    // wanting one per hold has to ask HeldInThisHold first.
    EXPECT_EQ(hold.EntrySizes(), (std::vector<int>{3}));
}

TEST_F(UndoTest, ResetDestroysEverything) {
    hold.Begin();
    hold.Put(P("a"));
    hold.Suspend();
    hold.Reset();
    // Reset destroys the open record without calling Restore or EndHold, and also clears the
    // pending Suspend.
    EXPECT_EQ(log, (Log{"~a"}));
    EXPECT_EQ(hold.Depth(), 0);
    EXPECT_FALSE(hold.Suspended());
}

}  // namespace

namespace {

// A record whose restore fails: the undo system keeps working.
TEST(UndoFailure, AFailingRecordLeavesTheSystemUsable) {
    struct Failing : RestoreObj {
        void Restore(int) override { throw std::runtime_error("restore failed"); }
        void Redo() override { throw std::runtime_error("redo failed"); }
    };
    tarvex::host::undo::UndoSystem hold;
    hold.Begin();
    hold.Put(std::make_unique<Failing>());
    hold.Accept("F");
    EXPECT_THROW(hold.Undo(), std::runtime_error);
    // The exception reaches the caller, yet the entry has still moved to the redo list; the
    // failing Redo below moves it back in the same way.
    EXPECT_TRUE(hold.CanRedo());
    EXPECT_THROW(hold.Redo(), std::runtime_error);
    EXPECT_TRUE(hold.CanUndo());
    hold.Begin();
    EXPECT_TRUE(hold.Holding());  // not stuck in replay
    hold.Put(std::make_unique<Failing>());
    EXPECT_THROW(hold.Cancel(), std::runtime_error);
    // Cancel passes the exception on but still closes the hold and drops its record, so the next
    // Begin starts from depth 0.
    EXPECT_EQ(hold.Depth(), 0);
    EXPECT_EQ(hold.OpenRecordCount(), 0);
    hold.Begin();
    EXPECT_TRUE(hold.Holding());
    hold.Cancel();
}

}  // namespace
