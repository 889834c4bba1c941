/*
 * Checks that a checkpoint calls its owners in the order they registered, goes on to the next
 * owner after one fails, and no longer calls an owner that was destroyed. The counters register
 * through their base class's constructor and write into one log shared by the test, so a single
 * comparison covers both the calls made and their order. The checkpoint is declared before its
 * counters, so it outlives them.
 */
#include "server/request_checkpoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An owner of one number that logs its checkpoints and rollbacks.
class TCounter : public TRequestStateOwner {
 public:
  TCounter(TRequestCheckpoint& aCheckpoint, std::string aName, std::vector<std::string>& aLog,
           bool aRollbackFails = false)
      : TRequestStateOwner(aCheckpoint),
        fName(std::move(aName)),
        fLog(aLog),
        fRollbackFails(aRollbackFails) {}
  void Checkpoint() override {
    fKept = fValue;
    fLog.push_back("checkpoint " + fName);
  }
  // The value is put back even when a failure is to be reported, so the false result is the only
  // thing that tells Restore about it.
  bool Rollback() override {
    fValue = fKept;
    fLog.push_back("rollback " + fName);
    return !fRollbackFails;
  }
  int fValue = 0;

 private:
  int fKept = 0;
  std::string fName;
  std::vector<std::string>& fLog;
  bool fRollbackFails;
};

TEST(RequestCheckpointTest, EveryOwnerIsPutBackEvenAfterOneFails) {
  std::vector<std::string> log;
  TRequestCheckpoint checkpoint;
  TCounter a(checkpoint, "a", log);
  TCounter b(checkpoint, "b", log, /*aRollbackFails=*/true);
  TCounter c(checkpoint, "c", log);
  a.fValue = b.fValue = c.fValue = 1;
  checkpoint.Take();
  a.fValue = b.fValue = c.fValue = 2;
  EXPECT_FALSE(checkpoint.Restore()) << "b could not be put back";
  EXPECT_EQ(a.fValue, 1);
  EXPECT_EQ(c.fValue, 1) << "an owner after the failed one is put back too";
  EXPECT_EQ(log, (std::vector<std::string>{"checkpoint a", "checkpoint b", "checkpoint c", "rollback a",
                                           "rollback b", "rollback c"}));
}

TEST(RequestCheckpointTest, AnOwnerLeavesTheCheckpointWhenItGoes) {
  std::vector<std::string> log;
  TRequestCheckpoint checkpoint;
  TCounter kept(checkpoint, "kept", log);
  auto gone = std::make_unique<TCounter>(checkpoint, "gone", log);
  EXPECT_EQ(checkpoint.OwnerCount(), 2u);
  gone.reset();
  // Only the surviving owner may be called from here on; a call to the destroyed one would reach
  // freed memory.
  checkpoint.Take();
  EXPECT_TRUE(checkpoint.Restore());
  EXPECT_EQ(log, (std::vector<std::string>{"checkpoint kept", "rollback kept"}));
}

}  // namespace
