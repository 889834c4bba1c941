#include "platform/file_transaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/spare_files.h"
#include "platform/text_file.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class FileTransactionTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fFolder + "/trash");
    fs::create_directories(fFolder + "/meta");
    platform::ReplaceFileDurably(Path("a.db"), "old a");
    platform::ReplaceFileDurably(Path("b.db"), "old b");
  }
  // A commit's files and folders are flushed after it returns: done before the folder goes.
  void TearDown() override { EXPECT_EQ(platform::FinishAnsweredChanges(), ""); }
  std::string Path(const std::string& name) const { return fFolder + "/" + name; }
  std::string Journal() const { return Path("meta/journal"); }
  std::vector<std::string> Entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fFolder + "/" + sub))
      if (e.is_regular_file() && !platform::IsSpareFileName(e.path().filename().string()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A request that rewrites a.db, creates c.db and moves b.db to the trash; true when all are prepared.
  bool Prepare() {
    const bool a = platform::ReplaceFileDurably(Path("a.db"), "new a");
    const bool c = platform::ReplaceFileDurably(Path("c.db"), "new c");
    return platform::RenameFile(Path("b.db"), Path("trash/b.db")) && a && c;
  }
  void ExpectBefore() {
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.db", "b.db"}));
    EXPECT_EQ(platform::ReadWholeFile(Path("a.db")), "old a");
    EXPECT_TRUE(Entries("trash").empty());
  }
  void ExpectAfter() {
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.db", "c.db"}));
    EXPECT_EQ(platform::ReadWholeFile(Path("a.db")), "new a");
    EXPECT_EQ(platform::ReadWholeFile(Path("c.db")), "new c");
    EXPECT_EQ(platform::ReadWholeFile(Path("trash/b.db")), "old b");
  }

  TScratchFolder fScratch;
  std::string fFolder{fScratch.Root()};
};

TEST_F(FileTransactionTest, TheRequestSeesItsChangesWhichTakeEffectTogetherAtCommit) {
  platform::TFileTransaction transaction(Journal());
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(platform::ReadWholeFile(Path("a.db")), "new a");
  std::vector<std::string> lines;
  ASSERT_TRUE(platform::LoadLines(Path("trash/b.db"), lines));
  EXPECT_EQ(lines, std::vector<std::string>{"old b"});
  EXPECT_FALSE(platform::FileExists(Path("b.db")));
  EXPECT_EQ(platform::ListFiles(fFolder, "*.db"), (std::vector<std::string>{"a.db", "c.db"}));
  EXPECT_EQ(fs::file_size(Path("a.db")), 5u) << "the disk keeps the old file until the commit";

  EXPECT_EQ(transaction.Commit(), platform::TCommitResult::Done);
  ExpectAfter();
}

TEST_F(FileTransactionTest, AnAbandonedOrRefusedRequestLeavesTheFilesAsTheyWere) {
  {
    platform::TFileTransaction abandoned(Journal());
    ASSERT_TRUE(Prepare());
  }
  ExpectBefore();

  platform::TFaultInjectingFileSystem full;
  full.FillDiskAfter(3);
  {
    platform::TScopedFileSystem scoped(full);
    platform::TFileTransaction refused(Journal());
    EXPECT_TRUE(platform::ReplaceFileDurably(Path("c.db"), "abc"));
    EXPECT_FALSE(platform::ReplaceFileDurably(Path("a.db"), "too long"));
    EXPECT_EQ(refused.Commit(), platform::TCommitResult::Refused);
    EXPECT_NE(refused.Failure().find(Path("a.db")), std::string::npos) << refused.Failure();
    EXPECT_NE(refused.Failure().find("No space left on device"), std::string::npos) << refused.Failure();
  }
  ExpectBefore();
}

// A crash at each file change of the commit, then the start-up's recovery: before or after, never a mix.
TEST_F(FileTransactionTest, RecoveryCompletesOrUndoesACommitCutAtAnyChange) {
  int changes = 0;
  {
    platform::TFaultInjectingFileSystem counting;
    platform::TScopedFileSystem scoped(counting);
    platform::TFileTransaction transaction(Journal());
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(transaction.Commit(), platform::TCommitResult::Done) << transaction.Failure();
    changes = counting.ChangeCount();
  }
  for (int crashAt = 0; crashAt < changes; ++crashAt) {
    SCOPED_TRACE("crash after " + std::to_string(crashAt) + " changes");
    fs::remove_all(fFolder);
    fs::create_directories(fFolder + "/trash");
    fs::create_directories(fFolder + "/meta");
    platform::ReplaceFileDurably(Path("a.db"), "old a");
    platform::ReplaceFileDurably(Path("b.db"), "old b");
    {
      platform::TFaultInjectingFileSystem disk;
      disk.CrashAfter(crashAt);
      platform::TScopedFileSystem scoped(disk);
      platform::TFileTransaction transaction(Journal());
      Prepare();
      transaction.Commit();
    }
    const platform::TRecoveryReport report =
        platform::RecoverInterruptedChanges(Journal(), {fFolder, fFolder + "/trash"}, {fFolder, {}});
    EXPECT_TRUE(report.fFailures.empty());
    EXPECT_EQ(platform::ReadWholeFile(Journal()), "") << "the journal is left empty";
    if (platform::ReadWholeFile(Path("a.db")) == "new a") {
      ExpectAfter();
    } else {
      ExpectBefore();
    }
  }
}

// The journal is rewritten in place: a write of it cut by a crash leaves the start of the new journal over
// the end of the last one. Read as a whole, that would complete part of a request that never committed.
TEST_F(FileTransactionTest, AJournalCutShortOverTheLastOneIsNeverCompleted) {
  {
    platform::TFileTransaction earlier(Journal());
    platform::ReplaceFileDurably(Path("a.db"), "a1");
    platform::ReplaceFileDurably(Path("b.db"), "b1");
    ASSERT_EQ(earlier.Commit(), platform::TCommitResult::Done);
  }
  ASSERT_EQ(platform::FinishAnsweredChanges(), "");
  {
    platform::TFaultInjectingFileSystem disk;
    disk.CrashAfter(2);  // the two temporary files are written, the journal is cut
    platform::TScopedFileSystem scoped(disk);
    platform::TFileTransaction cut(Journal());
    platform::ReplaceFileDurably(Path("a.db"), "a2");
    platform::ReplaceFileDurably(Path("b.db"), "b2");
    EXPECT_NE(cut.Commit(), platform::TCommitResult::Done);
  }
  const platform::TRecoveryReport report = platform::RecoverInterruptedChanges(Journal(), {fFolder}, {fFolder, {}});
  EXPECT_TRUE(report.fCompleted.empty());
  EXPECT_EQ(platform::ReadWholeFile(Path("a.db")), "a1");
  EXPECT_EQ(platform::ReadWholeFile(Path("b.db")), "b1");
}

TEST(TemporaryFileNameTest, OnlyTheNamesOfInterruptedSavesAreTemporary) {
  for (const char* name : {"Factures.xml.tmp123_4", "FA36001.db.tmp1_22"})
    EXPECT_TRUE(platform::IsTemporaryFileName(name)) << name;
  for (const char* name : {"Factures.xml", "a.tmp", "x.tmp12", "x.tmp_1", "x.tmp1_", "x.tmp1_2a", ".tmp1_2"})
    EXPECT_FALSE(platform::IsTemporaryFileName(name)) << name;
}

}  // namespace
