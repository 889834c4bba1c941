#include "platform/file_transaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/files.h"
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
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.db"), "old a"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("b.db"), "old b"));
  }
  // A commit's files and folders are flushed after it returns: done before the folder goes.
  void TearDown() override { EXPECT_EQ(fFiles.FinishAnsweredChanges(), ""); }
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
    const bool a = fFiles.ReplaceFileDurably(Path("a.db"), "new a").IsOk();
    const bool c = fFiles.ReplaceFileDurably(Path("c.db"), "new c").IsOk();
    return fFiles.RenameFile(Path("b.db"), Path("trash/b.db")) && a && c;
  }
  void ExpectBefore() {
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.db", "b.db"}));
    EXPECT_EQ(fFiles.ReadWholeFile(Path("a.db")), "old a");
    EXPECT_TRUE(Entries("trash").empty());
  }
  void ExpectAfter() {
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.db", "c.db"}));
    EXPECT_EQ(fFiles.ReadWholeFile(Path("a.db")), "new a");
    EXPECT_EQ(fFiles.ReadWholeFile(Path("c.db")), "new c");
    EXPECT_EQ(fFiles.ReadWholeFile(Path("trash/b.db")), "old b");
  }

  TScratchFolder fScratch;
  std::string fFolder{fScratch.Root()};
  platform::TFiles fFiles;
};

TEST_F(FileTransactionTest, TheRequestSeesItsChangesWhichTakeEffectTogetherAtCommit) {
  platform::TFileTransaction transaction(fFiles, Journal());
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.db")), "new a");
  std::vector<std::string> lines;
  ASSERT_TRUE(platform::LoadLines(fFiles, Path("trash/b.db"), lines));
  EXPECT_EQ(lines, std::vector<std::string>{"old b"});
  EXPECT_FALSE(fFiles.FileExists(Path("b.db")));
  EXPECT_EQ(fFiles.ListFiles(fFolder, "*.db"), (std::vector<std::string>{"a.db", "c.db"}));
  EXPECT_EQ(fs::file_size(Path("a.db")), 5u) << "the disk keeps the old file until the commit";

  EXPECT_EQ(transaction.Commit(), platform::TCommitResult::Done);
  ExpectAfter();
}

TEST_F(FileTransactionTest, AnAbandonedOrRefusedRequestLeavesTheFilesAsTheyWere) {
  {
    platform::TFileTransaction abandoned(fFiles, Journal());
    ASSERT_TRUE(Prepare());
  }
  ExpectBefore();

  platform::TFaultInjectingFileSystem full;
  full.FillDiskAfter(3);
  {
    platform::TScopedFileSystem scoped(fFiles, full);
    platform::TFileTransaction refused(fFiles, Journal());
    EXPECT_TRUE(fFiles.ReplaceFileDurably(Path("c.db"), "abc"));
    EXPECT_FALSE(fFiles.ReplaceFileDurably(Path("a.db"), "too long"));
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
    platform::TScopedFileSystem scoped(fFiles, counting);
    platform::TFileTransaction transaction(fFiles, Journal());
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(transaction.Commit(), platform::TCommitResult::Done) << transaction.Failure();
    changes = counting.ChangeCount();
  }
  for (int crashAt = 0; crashAt < changes; ++crashAt) {
    SCOPED_TRACE("crash after " + std::to_string(crashAt) + " changes");
    fs::remove_all(fFolder);
    fs::create_directories(fFolder + "/trash");
    fs::create_directories(fFolder + "/meta");
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.db"), "old a"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("b.db"), "old b"));
    {
      platform::TFaultInjectingFileSystem disk;
      disk.CrashAfter(crashAt);
      platform::TScopedFileSystem scoped(fFiles, disk);
      platform::TFileTransaction transaction(fFiles, Journal());
      Prepare();
      transaction.Commit();
    }
    const platform::TRecoveryReport report =
        platform::RecoverInterruptedChanges(fFiles, Journal(), {fFolder, fFolder + "/trash"}, {fFolder, {}});
    EXPECT_TRUE(report.fFailures.empty());
    EXPECT_EQ(fFiles.ReadWholeFile(Journal()), "") << "the journal is left empty";
    if (fFiles.ReadWholeFile(Path("a.db")) == "new a") {
      ExpectAfter();
    } else {
      ExpectBefore();
    }
  }
}

// A record appended to a log goes with the request's other changes: a start that completes the request
// writes it at its place again (the log cut after it), one that undoes the request leaves the log as it was.
TEST_F(FileTransactionTest, AnAppendToALogIsMadeOrUndoneWithTheRestOfTheRequest) {
  const auto reset = [this] {
    fs::remove_all(fFolder);
    fs::create_directories(fFolder + "/trash");
    fs::create_directories(fFolder + "/meta");
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.db"), "old a"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("b.db"), "old b"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("meta/log"), "head"));
  };
  const auto prepare = [this](platform::TFileTransaction& transaction) {
    transaction.PrepareAppend(Path("meta/log"), 4, std::string("rec\tord\n\0", 9));
    return Prepare();
  };
  const std::string appended = std::string("headrec\tord\n\0", 13);
  int changes = 0;
  reset();
  {
    platform::TFaultInjectingFileSystem counting;
    platform::TScopedFileSystem scoped(fFiles, counting);
    platform::TFileTransaction transaction(fFiles, Journal());
    ASSERT_TRUE(prepare(transaction));
    ASSERT_EQ(transaction.Commit(), platform::TCommitResult::Done) << transaction.Failure();
    changes = counting.ChangeCount();
  }
  ExpectAfter();
  EXPECT_EQ(fFiles.ReadWholeFile(Path("meta/log")), appended);
  for (int crashAt = 0; crashAt < changes; ++crashAt) {
    SCOPED_TRACE("crash after " + std::to_string(crashAt) + " changes");
    reset();
    {
      platform::TFaultInjectingFileSystem disk;
      disk.CrashAfter(crashAt);
      platform::TScopedFileSystem scoped(fFiles, disk);
      platform::TFileTransaction transaction(fFiles, Journal());
      prepare(transaction);
      transaction.Commit();
    }
    const platform::TRecoveryReport report =
        platform::RecoverInterruptedChanges(fFiles, Journal(), {fFolder, fFolder + "/trash"}, {fFolder, {}});
    EXPECT_TRUE(report.fFailures.empty());
    if (fFiles.ReadWholeFile(Path("a.db")) == "new a") {
      ExpectAfter();
      EXPECT_EQ(fFiles.ReadWholeFile(Path("meta/log")), appended);
    } else {
      ExpectBefore();
      // A record half written by the crash may stay past the log's end: its reader drops it by its check.
      EXPECT_EQ(fFiles.ReadWholeFile(Path("meta/log")).value_or("").substr(0, 4), "head");
    }
  }
}

TEST_F(FileTransactionTest, AnAppendThatCannotBeWrittenIsCutOffAndTheRequestRefused) {
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("meta/log"), "head"));
  for (const bool withOthers : {false, true}) {
    SCOPED_TRACE(withOthers ? "journalled" : "alone");
    platform::TFaultInjectingFileSystem full;
    full.FillDiskAfter(2);
    platform::TScopedFileSystem scoped(fFiles, full);
    platform::TFileTransaction refused(fFiles, Journal());
    refused.PrepareAppend(Path("meta/log"), 4, "a record");
    if (withOthers) {
      ASSERT_TRUE(fFiles.RenameFile(Path("b.db"), Path("trash/b.db")));
    }
    EXPECT_EQ(refused.Commit(), platform::TCommitResult::Refused) << refused.Failure();
    EXPECT_EQ(fFiles.ReadWholeFile(Path("meta/log")), "head");
    ExpectBefore();
  }
}

// The journal is rewritten in place: a write of it cut by a crash leaves the start of the new journal over
// the end of the last one. Read as a whole, that would complete part of a request that never committed.
TEST_F(FileTransactionTest, AJournalCutShortOverTheLastOneIsNeverCompleted) {
  {
    platform::TFileTransaction earlier(fFiles, Journal());
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.db"), "a1"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("b.db"), "b1"));
    ASSERT_EQ(earlier.Commit(), platform::TCommitResult::Done);
  }
  ASSERT_EQ(fFiles.FinishAnsweredChanges(), "");
  {
    platform::TFaultInjectingFileSystem disk;
    disk.CrashAfter(2);  // the two temporary files are written, the journal is cut
    platform::TScopedFileSystem scoped(fFiles, disk);
    platform::TFileTransaction cut(fFiles, Journal());
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.db"), "a2"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("b.db"), "b2"));
    EXPECT_NE(cut.Commit(), platform::TCommitResult::Done);
  }
  const platform::TRecoveryReport report =
      platform::RecoverInterruptedChanges(fFiles, Journal(), {fFolder}, {fFolder, {}});
  EXPECT_TRUE(report.fCompleted.empty());
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.db")), "a1");
  EXPECT_EQ(fFiles.ReadWholeFile(Path("b.db")), "b1");
}

// Cuts Prepare's commit at the first crash point where its journal is whole and pred holds of the disk
// (the crash enumeration of the test above, stopped at the case wanted).
class JournalRecoveryTest : public FileTransactionTest {
 protected:
  // Commits Prepare, crashing after crashAt changes; false once the commit went through whole.
  bool CrashAfter(int crashAt) {
    platform::TFaultInjectingFileSystem disk;
    disk.CrashAfter(crashAt);
    platform::TScopedFileSystem scoped(fFiles, disk);
    platform::TFileTransaction transaction(fFiles, Journal());
    Prepare();
    return transaction.Commit() != platform::TCommitResult::Done;
  }
  // Crashes at the first point where the journal is whole and done changes, of those it lists, were made.
  void CrashWithJournalAndMovesDone(bool moved) {
    for (int crashAt = 0; CrashAfter(crashAt); ++crashAt) {
      const bool whole = !platform::JournalListsNoChange(fFiles.ReadWholeFile(Journal()).value_or(""));
      if (whole && fs::exists(Path("b.db")) != moved) return;
      TearDown();
      SetUpAgain();
    }
    FAIL() << "no crash point found";
  }
  void SetUpAgain() {
    fs::remove_all(fFolder);
    SetUp();
  }
  platform::TRecoveryReport Recover() {
    return platform::RecoverInterruptedChanges(fFiles, Journal(), {fFolder, fFolder + "/trash"},
                                               {fFolder, {}});
  }
  static bool Mentions(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(fFolder))
      if (platform::IsTemporaryFileName(e.path().filename().string())) names.push_back(e.path().string());
    return names;
  }
};

// A change that can no longer be made while none of the request's was made: nothing of it is made, and
// its journal and new files are kept aside (its reply may have left before a power cut undid its
// renames); a later start keeps them too, and the journal put back completes the request.
TEST_F(JournalRecoveryTest, ARequestNoneOfWhoseChangesCanBeMadeKeepsItsJournalAndNewFiles) {
  CrashWithJournalAndMovesDone(false);
  const std::string journal = fFiles.ReadWholeFile(Journal()).value_or("");
  fs::remove_all(fFolder + "/trash");
  std::ofstream(fFolder + "/trash") << "a file where the folder was";
  const platform::TRecoveryReport report = Recover();
  EXPECT_TRUE(report.fFailures.empty());
  EXPECT_TRUE(report.fJournalKept);
  EXPECT_TRUE(Mentions(report.fNotes, "rien n'en a ete fait")) << testing::PrintToString(report.fNotes);
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.db")), "old a");
  EXPECT_EQ(fFiles.ReadWholeFile(Journal() + ".ecarte-1"), journal);
  const std::vector<std::string> kept = Temporaries();
  EXPECT_FALSE(kept.empty()) << "the request's new files are kept";
  EXPECT_EQ(fFiles.ReadWholeFile(Journal()), "");

  EXPECT_EQ(Recover().fRemovedTemporaries, std::vector<std::string>{}) << "a later start keeps them too";
  EXPECT_EQ(Temporaries(), kept);
  fs::remove(fFolder + "/trash");
  fs::create_directory(fFolder + "/trash");
  fs::rename(Journal() + ".ecarte-1", Journal());
  Recover();
  ExpectAfter();
}

// Once some changes were made, the others are made; one that fails is said with what to do, its journal
// and new file kept aside for it, and the start goes on. Put back, the journal completes the request.
TEST_F(JournalRecoveryTest, ARequestLeftUnfinishedKeepsItsJournalAsideForTheOperator) {
  CrashWithJournalAndMovesDone(true);
  const std::string journal = fFiles.ReadWholeFile(Journal()).value_or("");
  platform::TRecoveryReport report;
  {
    platform::TFaultInjectingFileSystem disk;
    disk.FailNext(platform::TFaultInjectingFileSystem::TOperation::Rename);
    platform::TScopedFileSystem scoped(fFiles, disk);
    report = Recover();
  }
  EXPECT_TRUE(report.fFailures.empty());
  EXPECT_TRUE(report.fJournalKept);
  EXPECT_TRUE(Mentions(report.fNotes, "reste a faire")) << testing::PrintToString(report.fNotes);
  EXPECT_TRUE(Mentions(report.fNotes, "renommer " + Journal() + ".ecarte-1 en " + Journal()));
  EXPECT_EQ(fFiles.ReadWholeFile(Journal() + ".ecarte-1"), journal);
  ASSERT_EQ(Temporaries().size(), 1u) << "the new file of the change left is kept";
  Recover();
  ASSERT_EQ(Temporaries().size(), 1u) << "a later start keeps it too";

  fs::rename(Journal() + ".ecarte-1", Journal());
  EXPECT_TRUE(Recover().fNotes.empty());
  ExpectAfter();
  EXPECT_TRUE(Temporaries().empty());
}

// A folder or symlink that took a target's name is set aside (kept, not followed) and the change made.
TEST_F(JournalRecoveryTest, WhatTookATargetsNameIsSetAsideAndTheRequestCompleted) {
  CrashWithJournalAndMovesDone(true);
  fs::create_directory(Path("c.db"));
  const platform::TRecoveryReport report = Recover();
  EXPECT_TRUE(report.fFailures.empty());
  EXPECT_TRUE(Mentions(
      report.fNotes, Path("c.db") + " (pas un fichier ordinaire) mis de cote sous " + Path("c.db.ecarte-1")));
  EXPECT_TRUE(fs::is_directory(Path("c.db.ecarte-1")));
  ExpectAfter();
}

// The ending must be .tmp, digits, an underscore and digits, with a name before it and nothing
// after: x.tmp1_2a has a letter too many, and .tmp1_2 has no name in front.
TEST(TemporaryFileNameTest, OnlyTheNamesOfInterruptedSavesAreTemporary) {
  for (const char* name : {"Factures.xml.tmp123_4", "FA36001.db.tmp1_22"})
    EXPECT_TRUE(platform::IsTemporaryFileName(name)) << name;
  for (const char* name : {"Factures.xml", "a.tmp", "x.tmp12", "x.tmp_1", "x.tmp1_", "x.tmp1_2a", ".tmp1_2"})
    EXPECT_FALSE(platform::IsTemporaryFileName(name)) << name;
}

}  // namespace
