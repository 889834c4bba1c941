/*
 * Checks that a durable save reuses the disk space of a file replaced earlier. The version a save
 * replaces stays in the folder under a spare name, and a later save writes its bytes into that
 * spare and gives it the target's name. Since a rename keeps the inode, the tests compare inode
 * numbers to tell which space a save went into. They then cover what must hold around this: spares
 * with a second name, spares of another files object, spares found at start-up, and a crash at
 * each change of a transaction.
 */
#include "platform/spare_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/direct_write.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/file_transaction.h"
#include "platform/files.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Index-sized contents, each telling itself from the others at both ends.
std::string Index(char mark, std::size_t extra = 0) {
  // The size is above kDirectWriteMinBytes even with no extra. A mark at each end shows both a
  // start that was not written and an end left over from longer contents.
  std::string content(platform::kDirectWriteMinBytes + extra + 2, 'x');
  content.front() = content.back() = mark;
  return content;
}

class SpareFilesTest : public testing::Test {
 protected:
  // Runs before the fields are destroyed, so the work still pending after a save finishes while
  // the scratch folder exists.
  void TearDown() override { EXPECT_EQ(fFiles.FinishAnsweredChanges(), ""); }
  std::string Path(const std::string& name) const { return fFolder + "/" + name; }
  std::string IndexPath() const { return Path("Factures.xml"); }
  // Full paths, sorted because a directory is listed in no set order. Subfolders are not searched.
  std::vector<std::string> Spares() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fFolder))
      if (platform::IsSpareFileName(e.path().filename().string())) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Gives 0 when the file cannot be read by stat, so two missing files would compare equal: the
  // tests check that a spare exists before they rely on its inode.
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // Declared in this order because fFolder is built from fScratch, and so that fFiles is destroyed
  // before the folder it works in.
  TScratchFolder fScratch;
  std::string fFolder{fScratch.Root()};
  platform::TFiles fFiles;
};

TEST_F(SpareFilesTest, AnIndexIsSavedIntoTheDiskSpaceOfItsVersionBeforeLast) {
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('a', 9000)));
  const ino_t first = Inode(IndexPath());
  EXPECT_TRUE(Spares().empty()) << "nothing was replaced yet";
  // No spare exists yet, so this save takes a new inode and the 'a' version becomes the spare.
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('b')));
  ASSERT_EQ(Spares().size(), 1u);
  EXPECT_EQ(Inode(Spares()[0]), first) << "the replaced version is kept as the spare";
  const ino_t second = Inode(IndexPath());
  // Shorter, then longer than the spare it is written into: exactly its bytes either way.
  for (const std::string& content : {Index('c'), Index('d', 20000)}) {
    ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), content));
    EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), content);
    ASSERT_EQ(Spares().size(), 1u) << "one spare at a time";
  }
  // The saves alternate between two inodes: 'a' in the first, 'b' in the second, 'c' over 'a' in
  // the first, 'd' over 'b' in the second.
  EXPECT_EQ(Inode(IndexPath()), second) << "the fourth save went into the second one's space";
}

TEST_F(SpareFilesTest, ASmallFileIsSavedIntoTheSpaceOfTheLastOneReplacedInItsFolder) {
  // Longer than the "neuf" written over it below, so that bytes left uncut would show.
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA1.db"), "ligne 1;une designation assez longue"));
  const ino_t first = Inode(Path("FA1.db"));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA1.db"), "ligne 2"));
  ASSERT_EQ(Spares().size(), 1u);
  EXPECT_EQ(Inode(Spares()[0]), first);
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA2.db"), "neuf"));
  EXPECT_EQ(Inode(Path("FA2.db")), first) << "another file of the folder took the spare";
  EXPECT_EQ(fFiles.ReadWholeFile(Path("FA2.db")), "neuf") << "cut to its own length";
  EXPECT_EQ(fFiles.ReadWholeFile(Path("FA1.db")), "ligne 2");
  EXPECT_TRUE(Spares().empty()) << "a new file replaced nothing";
  // An index's spare is kept for the index alone.
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('a')));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('b')));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA3.db"), "petit"));
  // FA3.db is new and leaves no spare of its own, so the one counted is the index's; had FA3.db
  // taken it, none would be left.
  EXPECT_EQ(Spares().size(), 1u);
  EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), Index('b'));
}

// A backup keeps the version it has yet to archive under a second name: a spare shared that way is let
// go rather than written over.
TEST_F(SpareFilesTest, ASpareWithAnotherNameIsNeverWrittenOver) {
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('a')));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('b')));
  ASSERT_EQ(Spares().size(), 1u);
  const std::string spare = Spares()[0];
  // Both names now lead to one inode, so writing into the spare would also change what "kept"
  // reads.
  ASSERT_EQ(::link(spare.c_str(), Path("kept").c_str()), 0);
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('c')));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("kept")), Index('a'));
  EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), Index('c'));
  ASSERT_EQ(Spares().size(), 1u);
  // The spare found now is the 'b' version, just replaced, under a name of its own.
  EXPECT_NE(Spares()[0], spare) << "the shared one lost its spare's name";
}

// Two servers of one process (a test's) each save into the spares of their own files only.
TEST_F(SpareFilesTest, EachFilesObjectKeepsItsOwnSpares) {
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('a')));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('b')));
  ASSERT_EQ(Spares().size(), 1u);
  const std::string spare = Spares()[0];
  const ino_t kept = Inode(spare);
  {
    // Works in the same folder, where the first object's spare lies in plain sight, yet must not
    // take it.
    platform::TFiles other;
    ASSERT_TRUE(other.ReplaceFileDurably(IndexPath(), Index('c')));
    EXPECT_EQ(Inode(spare), kept) << "the other files wrote a new file, not this one's spare";
    EXPECT_NE(Inode(IndexPath()), kept);
  }
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('d')));
  EXPECT_EQ(Inode(IndexPath()), kept) << "its own spare is still there for it";
  EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), Index('d'));
}

TEST_F(SpareFilesTest, AStartTakesUpOneSpareLeftByTheLastRunAndRemovesTheOthers) {
  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('i')));
  // Made by plain saves under spare names that fFiles did not give out itself, as a previous run
  // would leave them.
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("Factures.xml.spare99_1"), Index('s')));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("Factures.xml.spare99_2"), Index('t')));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA1.db.spare99_4"), "ligne"));
  // Left by a crash between a spare's link and the rename it came before: another name of the index.
  ASSERT_EQ(::link(IndexPath().c_str(), Path("Factures.xml.spare99_3").c_str()), 0);
  const ino_t adopted = Inode(Path("Factures.xml.spare99_1"));

  platform::TRecoveryReport report;
  // Of the three index spares one stays: the second is surplus, and the third is the live index
  // under another name, so a save into it would overwrite the index in place. The line file's
  // spare is kept as well, as small files have their own.
  platform::RemoveInterruptedSaves(fFiles, {fFolder}, report);
  EXPECT_TRUE(report.fFailures.empty());
  EXPECT_TRUE(report.fRemovedTemporaries.empty()) << "a spare is no interrupted save";
  EXPECT_EQ(Spares(), (std::vector<std::string>{Path("FA1.db.spare99_4"), Path("Factures.xml.spare99_1")}));
  EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), Index('i'));

  ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('j')));
  // The first save after the start already goes into the spare taken up, without a replaced
  // version of this run.
  EXPECT_EQ(Inode(IndexPath()), adopted);
  EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), Index('j'));
}

TEST(SpareFileNameTest, OnlyTheNamesOfSparesAreSpares) {
  // A spare's name is a non-empty file name, ".spare", digits, an underscore and digits, with
  // nothing missing.
  for (const char* name : {"Factures.xml.spare123_4", "Devis.xml.spare1_22"})
    EXPECT_TRUE(platform::IsSpareFileName(name)) << name;
  for (const char* name : {"Factures.xml", "logsGestion_Server.txt.spare", "x.spare12", "x.spare_1",
                           "x.spare1_", ".spare1_2", "Factures.xml.tmp1_2"})
    EXPECT_FALSE(platform::IsSpareFileName(name)) << name;
}

// A request saving an index and a line file into spares, cut by a crash at each change, then the
// start-up's recovery: the old or the new of both, and the next saves still right.
TEST_F(SpareFilesTest, ARequestSavingIntoASpareIsWholeOrAbsentAfterACrashAtAnyChange) {
  const auto prepare = [this] {
    // From the crash on they fail: the commit is refused or interrupted, as the test expects.
    fFiles.ReplaceFileDurably(IndexPath(), Index('n')).IgnoreFailure();
    fFiles.ReplaceFileDurably(Path("FA1.db"), "nouvelle").IgnoreFailure();
  };
  // Leaves the index at 'b' with 'a' as its spare, and FA2.db at its second version with the first
  // as the small spare. It runs on the real file system, outside the scopes that inject faults.
  const auto reset = [this] {
    fs::remove_all(fFolder);
    fs::create_directories(fFolder + "/meta");
    ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('a')));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('b')));  // a spare now exists
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA1.db"), "ancienne"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA2.db"), "une autre"));
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA2.db"), "une autre encore"));  // a small spare too
  };
  int changes = 0;
  reset();
  {
    // A run without a crash counts the changes, which bounds the loop below. The flushes finished
    // after the commit are inside the count, so crashes fall there too.
    platform::TFaultInjectingFileSystem counting;
    platform::TScopedFileSystem scoped(fFiles, counting);
    platform::TFileTransaction transaction(fFiles, Path("meta/journal"));
    prepare();
    ASSERT_EQ(transaction.Commit(), platform::TCommitResult::Done) << transaction.Failure();
    ASSERT_EQ(fFiles.FinishAnsweredChanges(), "");
    changes = counting.ChangeCount();
    // Makes sure the commit does link a replaced version to a spare name, or the loop would never
    // cut between that link and the rename.
    EXPECT_GT(counting.Calls(platform::TFaultInjectingFileSystem::TOperation::Link), 0);
  }
  for (int crashAt = 0; crashAt < changes; ++crashAt) {
    SCOPED_TRACE("crash after " + std::to_string(crashAt) + " changes");
    reset();
    {
      platform::TFaultInjectingFileSystem disk;
      // At 0 the very first change fails; at changes - 1 only the last one does.
      disk.CrashAfter(crashAt);
      platform::TScopedFileSystem scoped(fFiles, disk);
      platform::TFileTransaction transaction(fFiles, Path("meta/journal"));
      prepare();
      // The result is not checked, since it depends on where the crash falls; the files read after
      // recovery decide.
      transaction.Commit();
      fFiles.FinishAnsweredChanges();
    }
    const platform::TRecoveryReport report =
        platform::RecoverInterruptedChanges(fFiles, Path("meta/journal"), {fFolder}, {fFolder, {}});
    EXPECT_TRUE(report.fFailures.empty());
    // FA1.db tells which side the request ended on, and the index must be on the same one.
    const bool done = fFiles.ReadWholeFile(Path("FA1.db")) == "nouvelle";
    EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), done ? Index('n') : Index('b'));
    // At most one spare for the index and one for the small files, as before the request.
    EXPECT_LE(Spares().size(), 2u);
    // Were a spare left as a second name of a live file, this save or the one of FA3.db would
    // write over that file, so the other files are read again afterwards.
    ASSERT_TRUE(fFiles.ReplaceFileDurably(IndexPath(), Index('z')));
    EXPECT_EQ(fFiles.ReadWholeFile(IndexPath()), Index('z'));
    EXPECT_EQ(fFiles.ReadWholeFile(Path("FA1.db")), done ? "nouvelle" : "ancienne");
    ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("FA3.db"), "trois"));
    EXPECT_EQ(fFiles.ReadWholeFile(Path("FA3.db")), "trois");
    EXPECT_EQ(fFiles.ReadWholeFile(Path("FA2.db")), "une autre encore");
  }
}

}  // namespace
