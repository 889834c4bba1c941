/*
 * Runs the file operations of platform::TFiles on real files in a scratch folder, and checks the
 * wildcard and path helpers by themselves. A replacement is judged by the content read back and by
 * the names left in the folder; other tests count open descriptors or inodes to see when replaced
 * files are released or reused. Failures are produced by a fault-injecting file system that a
 * scope object puts under fFiles. Background replacements are queued while a
 * TBackgroundReplacementScope is open and are finished when it closes; with no scope open they are
 * done within the call.
 */
#include "platform/file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/deferred_close.h"
#include "platform/direct_write.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/files.h"
#include "platform/spare_files.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using TOp = platform::TFaultInjectingFileSystem::TOperation;

class FileStoreTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return fFolder + "/" + name; }
  // Gives the names in sorted order, since a directory is walked in no fixed order. Names that
  // IsSpareFileName knows are left out, so tests can state the exact content of the folder;
  // "log.txt.spare" is not among those and does appear.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fFolder))
      if (!platform::IsSpareFileName(e.path().filename().string()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before fFolder, which is initialised from it. It is also destroyed after
  // the other members.
  TScratchFolder fScratch;
  std::string fFolder{fScratch.Root()};
  platform::TFiles fFiles;
};

TEST_F(FileStoreTest, ReplaceWritesTheWholeContentAndLeavesNoTemporary) {
  std::string content(200000, 'x');
  static const char kTail[] = "\r\nend\0with nul";
  // The length is given because the tail contains a NUL; sizeof less one drops only the final
  // terminator and keeps all 14 bytes.
  content += std::string(kTail, sizeof kTail - 1);
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.xml"), content));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.xml")), content);
  // Going from about 200000 bytes to 5 shows that nothing of the longer content survives.
  ASSERT_TRUE(fFiles.ReplaceFileQuickly(Path("a.xml"), "short"));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.xml")), "short");
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.xml"), ""));
  // An empty file reads as an empty string, which is not the same as the missing value given for
  // an unreadable file.
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.xml")), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.xml"});
}

// A large index goes straight to the disk where the file system allows it, in chunks whose edges fall
// inside pieces, and through the page cache where it does not (tmpfs): either way the file holds exactly
// the pieces, with no padding left.
TEST_F(FileStoreTest, ALargeFileWrittenInPiecesHoldsExactlyThem) {
  std::vector<std::string> folders{fFolder};
  if (fs::is_directory("/dev/shm")) folders.push_back("/dev/shm");
  std::string whole;
  std::vector<std::string> parts;
  // The pieces are 1, 4094, 8187 and so on up to 24559 bytes long, so their edges drift against
  // any round block size. The total passes two chunks by at least 5000 bytes, which makes the
  // write end with a partial chunk.
  for (std::size_t i = 0; whole.size() < 2 * platform::kDirectWriteChunkBytes + 5000; ++i) {
    parts.push_back(std::string(4093 * (i % 7) + 1, static_cast<char>('a' + i % 26)));
    whole += parts.back();
  }
  // The views point into the strings of parts, so they may be made only once the last string has
  // been added: a growing vector moves its strings.
  const std::vector<std::string_view> pieces(parts.begin(), parts.end());
  for (const std::string& folder : folders) {
    // /dev/shm is shared by the whole machine, so the process number keeps parallel runs from
    // using the same file.
    const std::string path = folder + "/large-" + std::to_string(::getpid()) + ".xml";
    ASSERT_TRUE(fFiles.ReplaceFileDurably(path, pieces)) << folder;
    EXPECT_EQ(fFiles.ReadWholeFile(path), whole) << folder;
    // One byte less than before gives the file another end, so at least one of the two sizes is no
    // multiple of a disk block.
    ASSERT_TRUE(fFiles.ReplaceFileDurably(path, std::string_view(whole).substr(0, whole.size() - 1)));
    EXPECT_EQ(fFiles.FileSize(path), whole.size() - 1) << folder;
    fs::remove(path);
    for (const auto& e : fs::directory_iterator(folder))  // the first version, kept for the next save
      if (e.path().string().rfind(path + ".spare", 0) == 0) fs::remove(e.path());
  }
}

// The walk over the folder opens a descriptor itself and counts it. That adds the same one to each
// result, so only differences between two calls mean anything.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(FileStoreTest, ReplacedFilesAreReleasedWhenAsked) {
  // Lets go of whatever is still held from before, so that the count below is a true starting
  // point.
  platform::CloseReleasedFiles();
  fFiles.FileExists(Path("log.txt"));  // the folder's descriptor is kept open from its first use
  const std::size_t before = OpenDescriptors();
  ASSERT_TRUE(fFiles.ReplaceFileQuickly(Path("log.txt"), "first"));
  ASSERT_TRUE(fFiles.ReplaceFileQuickly(Path("log.txt"), "second"));
  // Two writes but only one more descriptor: the first created the file and had nothing to
  // replace.
  EXPECT_EQ(OpenDescriptors(), before + 1) << "the replaced file is held until the request is over";
  platform::CloseReleasedFiles();
  EXPECT_EQ(OpenDescriptors(), before);
  // 600 replacements are well above the limit of 256 checked below, so files must be released
  // along the way, without being asked.
  for (int i = 0; i < 600; ++i)
    ASSERT_TRUE(
        fFiles.ReplaceFileQuickly(Path("log.txt"), std::string(4096, static_cast<char>('a' + i % 26))))
        << i;
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("log.txt"), "last"));
  EXPECT_LE(OpenDescriptors(), before + 256) << "never more than a bounded number held";
  platform::CloseReleasedFiles();
  EXPECT_EQ(OpenDescriptors(), before) << "every replaced file is closed, none is leaked";
  EXPECT_EQ(fFiles.ReadWholeFile(Path("log.txt")), "last");
  // Handed to the closing thread, they are closed as well (the thread itself holds no descriptor).
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fFiles.ReplaceFileQuickly(Path("log.txt"), "again"));
  // The file exists by now, so each of the three writes replaces one.
  EXPECT_EQ(OpenDescriptors(), before + 3);
  platform::CloseReleasedFilesInBackground();
  // Another thread does the closing, so the count is polled, for 5 s at most (500 times 10 ms).
  for (int wait = 0; wait < 500 && OpenDescriptors() != before; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(OpenDescriptors(), before);
  // A FIFO in the target's place is neither opened for good nor waited on.
  ASSERT_EQ(::mkfifo(Path("pipe.db").c_str(), 0644), 0);
  // Opening a FIFO can block until something opens its other end, and nothing here ever does: a
  // wrong way of opening the target would hang the test.
  EXPECT_TRUE(fFiles.ReplaceFileDurably(Path("pipe.db"), "data"));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("pipe.db")), "data");
}

TEST_F(FileStoreTest, BackgroundReplacementsAreDoneBeforeAnyOtherAccessAndWhenTheScopeCloses) {
  // Declared outside the block because the callbacks hold a reference to it and may run as late as
  // the closing of the scope.
  int failures = 0;
  {
    platform::TBackgroundReplacementScope scope(fFiles);
    // Two replacements of the same file must keep their order, or the read below would find
    // "first".
    fFiles.ReplaceFileDurablyInBackground(Path("a.db"), "first", [&] { ++failures; });
    fFiles.ReplaceFileDurablyInBackground(Path("a.db"), "second", [&] { ++failures; });
    EXPECT_EQ(fFiles.ReadWholeFile(Path("a.db")), "second") << "a read waits for the replacements";
    fFiles.ReplaceFileDurablyInBackground(Path("b.db"), std::string(300000, 'b'), [&] { ++failures; });
    // The folder "missing" does not exist, so this one is bound to fail.
    fFiles.ReplaceFileDurablyInBackground(Path("missing/c.db"), "lost", [&] { ++failures; });
    EXPECT_TRUE(fFiles.ReplaceFileDurably(Path("index.xml"), "<x/>")) << "another file goes on meanwhile";
    EXPECT_EQ(failures, 0) << "a failure is reported by the call that waits for it";
  }
  // Only the replacement in the missing folder has called back, and it did so once.
  EXPECT_EQ(failures, 1);
  // The size is asked of the file system directly. A read through fFiles could itself wait for the
  // replacement and hide one that was unfinished.
  EXPECT_EQ(fs::file_size(Path("b.db")), 300000u) << "on disk once the scope is closed";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.db", "b.db", "index.xml"})) << "no temporary is left";
}

TEST_F(FileStoreTest, RenameSyncingInBackgroundMovesAtOnce) {
  fs::create_directories(Path("trash"));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.db"), "lines"));
  platform::TBackgroundReplacementScope scope(fFiles);
  EXPECT_TRUE(fFiles.RenameFileSyncingInBackground(Path("a.db"), Path("trash/a.db")));
  // Asked without fFiles, so the move must already have happened when the call returned.
  EXPECT_FALSE(fs::exists(Path("a.db")));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("trash/a.db")), "lines");
  // Only the syncing is put off: a source that no longer exists is reported by the call itself.
  EXPECT_FALSE(fFiles.RenameFileSyncingInBackground(Path("a.db"), Path("trash/b.db")));
}

TEST_F(FileStoreTest, AFileRewrittenAfterEveryRequestReusesTwoFiles) {
  // Returns 0 when the file cannot be examined, so a missing file would add a further value to the
  // set.
  const auto inode = [this](const std::string& name) {
    struct stat st {};
    return ::stat(Path(name).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  std::set<ino_t> inodes;
  for (int i = 0; i < 6; ++i) {
    // The lengths fall from 5000 to 1500 in steps of 700. A reused file is therefore longer than
    // its new text, and old bytes would show at the end if it were not cut.
    const std::string text =
        std::string(static_cast<std::size_t>(5000 - 700 * i), static_cast<char>('a' + i));
    ASSERT_TRUE(fFiles.ReplaceFileReusingSpare(Path("log.txt"), text)) << i;
    EXPECT_EQ(fFiles.ReadWholeFile(Path("log.txt")), text) << i;
    inodes.insert(inode("log.txt"));
  }
  // Six rewrites, two inodes: each rewrite goes into the file that the one before it set aside.
  EXPECT_EQ(inodes.size(), 2u) << "the log and its spare take turns";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"log.txt", "log.txt.spare"}));
  // What an interrupted rewrite leaves behind does not stop the next one.
  ASSERT_TRUE(fFiles.ReplaceFileQuickly(Path("log.txt.previous"), "left over"));
  // The rewrite has to get past a leftover "log.txt.previous" and also clear it away, as the
  // listing below shows.
  ASSERT_TRUE(fFiles.ReplaceFileReusingSpare(Path("log.txt"), "after"));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("log.txt")), "after");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"log.txt", "log.txt.spare"}));
}

// Without a TBackgroundReplacementScope there is no later moment at which to wait, so the write,
// or the callback for its failure, is over when the call returns.
TEST_F(FileStoreTest, BackgroundReplacementOutsideARequestIsDoneAtOnce) {
  bool failed = false;
  fFiles.ReplaceFileDurablyInBackground(Path("a.db"), "now", [&] { failed = true; });
  EXPECT_EQ(fs::file_size(Path("a.db")), 3u);
  fFiles.ReplaceFileDurablyInBackground(Path("missing/a.db"), "x", [&] { failed = true; });
  EXPECT_TRUE(failed);
}

TEST_F(FileStoreTest, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  // Written before the faulty system is put in place, so there is sound old content to lose.
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.xml"), "old content"));
  platform::TFaultInjectingFileSystem faulty;
  // Declared after the faulty system, so it is destroyed first and fFiles stops using that system
  // before it goes away.
  platform::TScopedFileSystem scoped(fFiles, faulty);
  struct {
    const char* name;
    TOp op;
  } faults[] = {{"write", TOp::Write}, {"rename", TOp::Rename}};
  for (const auto& f : faults) {
    // Each round starts without faults, so one left over from the round before cannot cause the
    // failure.
    faulty.Clear();
    faulty.FailNext(f.op);
    EXPECT_FALSE(fFiles.ReplaceFileDurably(Path("a.xml"), "new content")) << f.name;
    EXPECT_EQ(fFiles.ReadWholeFile(Path("a.xml")), "old content") << f.name;
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.xml"}) << f.name;
  }
  faulty.Clear();
  // Here the room runs out in the course of the work, while the faults above each strike a single
  // operation.
  faulty.FillDiskAfter(3);
  EXPECT_FALSE(fFiles.ReplaceFileDurably(Path("a.xml"), "new content"));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.xml")), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.xml"});
}

TEST_F(FileStoreTest, AFailedFolderSyncIsReportedAfterTheRename) {
  platform::TFaultInjectingFileSystem faulty;
  platform::TScopedFileSystem scoped(fFiles, faulty);
  faulty.FailNext(TOp::SyncFolder);
  // False does not mean that the old content is still there: the rename came first, so the new
  // content is already in place and only the sync of its folder has failed. A caller must not take
  // the failure as a rollback.
  EXPECT_FALSE(fFiles.ReplaceFileDurably(Path("a.xml"), "new"));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("a.xml")), "new");
  // The quick form does not sync at all.
  faulty.FailNext(TOp::SyncFolder, -1);
  // The fault is armed again before this call, so any folder sync in the quick form would turn the
  // result to false.
  EXPECT_TRUE(fFiles.ReplaceFileQuickly(Path("b.txt"), "log"));
}

TEST_F(FileStoreTest, FileOperations) {
  EXPECT_FALSE(fFiles.ReadWholeFile(Path("missing")).has_value());
  // A folder is no file: reading it gives no value, and FileExists is false for it too.
  EXPECT_FALSE(fFiles.ReadWholeFile(fFolder).has_value());
  EXPECT_FALSE(fFiles.FileExists(Path("missing")));
  EXPECT_FALSE(fFiles.FileExists(fFolder));
  EXPECT_TRUE(fFiles.DirectoryExists(fFolder));
  EXPECT_FALSE(fFiles.DirectoryExists(Path("missing")));

  ASSERT_TRUE(fFiles.CreateDirectory(Path("sub")));
  // Repeated on purpose: creating a folder that exists already counts as success.
  ASSERT_TRUE(fFiles.CreateDirectory(Path("sub")));
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("a.db"), "A"));
  ASSERT_TRUE(fFiles.CopyFile(Path("a.db"), Path("sub/b.db")));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("sub/b.db")), "A");
  EXPECT_FALSE(fFiles.CopyFile(Path("missing"), Path("sub/c.db")));
  // A failed copy must not leave an empty target behind.
  EXPECT_FALSE(fFiles.FileExists(Path("sub/c.db")));

  // The target exists already, from the copy above, and is replaced without an error.
  ASSERT_TRUE(fFiles.RenameFile(Path("a.db"), Path("sub/b.db")));
  EXPECT_FALSE(fFiles.FileExists(Path("a.db")));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("sub/b.db")), "A");
  EXPECT_FALSE(fFiles.RenameFile(Path("a.db"), Path("x.db")));

  ASSERT_TRUE(fFiles.AppendToFile(Path("log.txt"), "a\r\n"));
  ASSERT_TRUE(fFiles.AppendToFile(Path("log.txt"), "b\r\n"));
  EXPECT_EQ(fFiles.ReadWholeFile(Path("log.txt")), "a\r\nb\r\n");
  // Two appends of 3 bytes each.
  EXPECT_EQ(fFiles.FileSize(Path("log.txt")), 6u);
  EXPECT_FALSE(fFiles.FileSize(Path("missing")).has_value());

  EXPECT_TRUE(fFiles.RemoveFile(Path("log.txt")));
  // Unlike creating a folder twice, removing a file that is gone counts as a failure.
  EXPECT_FALSE(fFiles.RemoveFile(Path("log.txt")));
}

TEST_F(FileStoreTest, APartOfAFileIsWhatLiesThereUpToItsEnd) {
  ASSERT_TRUE(fFiles.ReplaceFileDurably(Path("part.txt"), "abcdef"));
  struct TCase {
    std::uint64_t fOffset;
    std::size_t fSize;
    std::string fPart;
  };
  // In "abcdef", offset 4 with size 10 gives the 2 bytes that are left, "ef". Starting at the end
  // (6) or beyond it (9) is a success with an empty part, not an error.
  const std::vector<TCase> cases{{0, 3, "abc"}, {2, 2, "cd"}, {4, 10, "ef"},
                                 {6, 1, ""},    {9, 1, ""},   {0, 0, ""}};
  platform::TFileSystem& real = platform::RealFileSystem();
  platform::TFaultInjectingFileSystem faulty(real);
  // With no fault armed, the injecting system must behave like the real one it wraps, so both go
  // through the same cases. The cast gives the list a single element type.
  for (platform::TFileSystem* system : {&real, static_cast<platform::TFileSystem*>(&faulty)}) {
    for (const TCase& c : cases) {
      // The text already in the buffer must be replaced, not added to, even when the part read is
      // empty.
      std::string part = "left over";
      ASSERT_TRUE(system->ReadPart(Path("part.txt"), c.fOffset, c.fSize, part)) << c.fOffset;
      EXPECT_EQ(part, c.fPart) << "offset " << c.fOffset << " size " << c.fSize;
    }
    std::string part;
    EXPECT_FALSE(system->ReadPart(Path("missing"), 0, 1, part));
  }
  faulty.FailNext(TOp::Read);
  std::string part;
  EXPECT_FALSE(faulty.ReadPart(Path("part.txt"), 0, 1, part));
}

TEST_F(FileStoreTest, ListFilesKeepsRegularFilesMatchingTheWildcardSorted) {
  for (const char* name : {"FA2.db", "FA10.db", "DE1.db", "FA1.DB", "notes.txt", "FA3.db.tmp"})
    ASSERT_TRUE(fFiles.ReplaceFileQuickly(Path(name), "x"));
  ASSERT_TRUE(fFiles.CreateDirectory(Path("FA9.db")));
  // Case is ignored in the match, so FA1.DB is found, but names are sorted character by character,
  // so FA10 comes before FA2. FA9.db is missing because it is a folder, and FA3.db.tmp because the
  // pattern must reach the end of the name.
  EXPECT_EQ(fFiles.ListFiles(fFolder, "*.db"),
            (std::vector<std::string>{"DE1.db", "FA1.DB", "FA10.db", "FA2.db"}));
  EXPECT_EQ(fFiles.ListFiles(fFolder, "FA?.db"), (std::vector<std::string>{"FA1.DB", "FA2.db"}));
  // An empty wildcard filters nothing and returns all six files, though MatchesWildcard itself
  // matches an empty pattern only with an empty name.
  EXPECT_EQ(fFiles.ListFiles(fFolder, "").size(), 6u);
  // A missing folder gives an empty list, so the caller cannot tell it from a folder without
  // matches.
  EXPECT_TRUE(fFiles.ListFiles(Path("missing"), "*").empty());
}

// "*" may stand for nothing ("ac" fits "a*c"), while "?" needs exactly one character ("a" does not
// fit "a?"). The long row of a's is there for speed as much as for the result: a matcher that
// tries each way of sharing them among the stars would take a very long time to say no.
TEST(WildcardTest, Matches) {
  struct {
    const char* name;
    const char* wildcard;
    bool matches;
  } cases[] = {
      {"FA1.db", "*.db", true},
      {"FA1.db", "*", true},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"FA1.db", "*.DB", true},
      {"FA1.dbx", "*.db", false},
      {"x.db.db", "*.db", true},
      {"ab", "a?", true},
      {"a", "a?", false},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abd", "a*c", false},
      {"aaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"BL12.db", "BL*.db", true},
      {"FA1.db", "BL*.db", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::MatchesWildcard(c.name, c.wildcard), c.matches) << c.name << " vs " << c.wildcard;
}

TEST(PathTest, FolderOfAndJoin) {
  EXPECT_EQ(platform::FolderOf("./Data/Factures.xml"), "./Data");
  // A bare name lies in the current folder, so the result is "." and not an empty string that
  // could not be opened.
  EXPECT_EQ(platform::FolderOf("trace.txt"), ".");
  // The slash is kept here, as it is the whole path of the root folder.
  EXPECT_EQ(platform::FolderOf("/x"), "/");
  EXPECT_EQ(platform::JoinPath("./Data", "a"), "./Data/a");
  EXPECT_EQ(platform::JoinPath("./Data/", "a"), "./Data/a");
  // Joining to an empty folder must not add a slash, which would turn the relative "a" into "/a"
  // at the root.
  EXPECT_EQ(platform::JoinPath("", "a"), "a");
}

}  // namespace
