// A backup archive holds the data folder as it stood when the backup began, whatever requests change
// meanwhile, and a restore gives that folder back.
#include "server/backup/data_snapshot.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/file_transaction.h"
#include "platform/spare_files.h"
#include "server/backup/backup_archive.h"
#include "server/backup/backup_restore.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

class DataSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fFolder.WriteFile("Data/Factures/FA10001.db", "un");
    fFolder.WriteFile("Data/Factures/FA10002.db", "deux");
    fFolder.WriteFile("Data/Factures/FA10003.db", "trois");
    fFolder.WriteFile("Data/logsGestion_Server.txt", "log 1");
    fFolder.WriteFile("Data/logsGestion_Server.txt.spare", "log 0");
    fFolder.WriteFile("Data/Factures.xml.spare123_4", "place d'un ancien index");
    ASSERT_TRUE(fSnapshot.Prepare());
  }
  void TearDown() override { platform::RealFileSystem().SetChangeObserver(nullptr); }

  TBackupOutcome Archive(const std::string& path) {
    return WriteBackupArchive(fFiles.System(), fSnapshot, "./Data", CONST_KEEP, path, fCancel);
  }

  static constexpr const char* CONST_KEEP = ".keep";
  TTestDataFolder fFolder;
  TScopedWorkingDirectory fCwd{fFolder.Home()};
  TDataSnapshot fSnapshot{"./Data", "./Data/.keep"};
  std::atomic<bool> fCancel{false};
  platform::TFiles fFiles;
};

TEST_F(DataSnapshotTest, ArchiveHoldsTheFolderOfTheInstantTheBackupBegan) {
  // A credit note saved twice before the backup: its folder has a spare, which the next save there takes.
  ASSERT_TRUE(fFiles.ReplaceFileDurably("./Data/Avoirs/AV100.db", "avoir"));
  ASSERT_TRUE(fFiles.ReplaceFileDurably("./Data/Avoirs/AV100.db", "avoir modifie"));
  // What the archive leaves out, and names: a link, and a folder inside a folder.
  ASSERT_EQ(::symlink("../Parametres.ini", fFolder.Path("Data/Factures/FA10009.db").c_str()), 0);
  fFolder.WriteFile("Data/Factures/Ancien/notes.txt", "x");
  platform::RealFileSystem().SetChangeObserver(&fSnapshot);
  ASSERT_TRUE(fFiles.ReplaceFileDurably("./Data/Avoirs/AV101.db", "nouvel avoir"));
  // What requests do: replace a line file, move one to the trash, create one, rewrite the request log
  // (its spare is rewritten in place).
  ASSERT_TRUE(fFiles.ReplaceFileDurably("./Data/Factures/FA10001.db", "un modifie"));
  ASSERT_TRUE(fFiles.RenameFile("./Data/Factures/FA10002.db", "./Data/Poubelle/FA10002.db"));
  ASSERT_TRUE(fFiles.RemoveFile("./Data/Factures/FA10003.db"));
  ASSERT_TRUE(fFiles.ReplaceFileDurably("./Data/Factures/FA10004.db", "nouvelle"));
  ASSERT_TRUE(fFiles.ReplaceFileReusingSpare("./Data/logsGestion_Server.txt", "log 2"));
  ASSERT_TRUE(fFiles.ReplaceFileReusingSpare("./Data/logsGestion_Server.txt", "log 3"));

  const TBackupOutcome outcome = Archive("archive.tar.gz");
  platform::RealFileSystem().SetChangeObserver(nullptr);
  ASSERT_TRUE(outcome.fOk) << outcome.fError;
  EXPECT_GT(outcome.fBytes, 0u);
  EXPECT_EQ(outcome.fLeftOut,
            (std::vector<std::string>{"Factures/Ancien", "Factures/FA10009.db (lien symbolique)"}));
  EXPECT_FALSE(fFolder.Exists("archive.tar.gz.partiel"));

  const TRestoreOutcome restored = RestoreBackup("archive.tar.gz", "copie/Data", {});
  ASSERT_TRUE(restored.fOk) << restored.fMessage;
  EXPECT_EQ(restored.fFiles, outcome.fFiles);
  EXPECT_EQ(fFolder.ReadFile("copie/Data/Factures/FA10001.db"), "un");
  EXPECT_EQ(fFolder.ReadFile("copie/Data/Factures/FA10002.db"), "deux");
  EXPECT_EQ(fFolder.ReadFile("copie/Data/Factures/FA10003.db"), "trois");
  EXPECT_FALSE(fFolder.Exists("copie/Data/Factures/FA10004.db"));
  EXPECT_EQ(fFolder.ListFiles("copie/Data/Avoirs"), std::vector<std::string>{"AV100.db"});
  EXPECT_FALSE(fFolder.Exists("copie/Data/Poubelle/FA10002.db"));
  EXPECT_TRUE(fFolder.ListFiles("copie/Data/Poubelle").empty()) << "the empty trash folder is restored";
  EXPECT_EQ(fFolder.ReadFile("copie/Data/logsGestion_Server.txt"), "log 1");
  EXPECT_EQ(fFolder.ReadFile("copie/Data/logsGestion_Server.txt.spare"), "log 0");
  EXPECT_EQ(fFolder.ReadFile("copie/Data/Factures.xml"), fFolder.ReadFile("Data/Factures.xml"));
  EXPECT_FALSE(fFolder.Exists("copie/Data/.keep")) << "the kept versions are not archived as such";
  EXPECT_FALSE(fFolder.Exists("copie/Data/Factures.xml.spare123_4")) << "an index's spare is no data";
  // The saves above wrote into spares and renamed them while the backup ran: none is archived.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fFolder.Path("copie/Data"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(platform::IsSpareFileName(name) || platform::IsTemporaryFileName(name)) << entry.path();
  }

  // The live folder has every change.
  EXPECT_EQ(fFolder.ReadFile("Data/Factures/FA10001.db"), "un modifie");
  EXPECT_EQ(fFolder.ReadFile("Data/Poubelle/FA10002.db"), "deux");
}

// The archive holds the console's token among the records: neither the file nor its entries are open to
// other users.
TEST_F(DataSnapshotTest, ArchiveIsPrivateToTheServersUser) {
  fFolder.WriteFile("Data/console.token", "secret");
  ASSERT_TRUE(Archive("archive.tar.gz").fOk);
  struct stat st {};
  ASSERT_EQ(::stat(fFolder.Path("archive.tar.gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  archive* reader = archive_read_new();
  archive_read_support_filter_all(reader);
  archive_read_support_format_all(reader);
  ASSERT_EQ(archive_read_open_filename(reader, fFolder.Path("archive.tar.gz").c_str(), 65536), ARCHIVE_OK);
  int entries = 0;
  for (archive_entry* entry; archive_read_next_header(reader, &entry) == ARCHIVE_OK; ++entries)
    EXPECT_EQ(archive_entry_perm(entry) & 0077, 0u) << archive_entry_pathname(entry);
  archive_read_free(reader);
  EXPECT_GT(entries, 0);
}

TEST_F(DataSnapshotTest, RewriteInPlaceWaitsForTheFileBeingArchived) {
  std::optional<int> fd = fSnapshot.OpenForArchive("logsGestion_Server.txt.spare");
  ASSERT_TRUE(fd);
  // The log's rotation gives a file being read another name, under which it is then rewritten.
  ASSERT_EQ(::link(fFolder.Path("Data/logsGestion_Server.txt.spare").c_str(),
                   fFolder.Path("Data/logsGestion_Server.txt.previous").c_str()),
            0);
  std::atomic<bool> changed{false};
  std::thread request([&] {
    fSnapshot.BeforeChange("./Data/logsGestion_Server.txt.previous", TDataSnapshot::TChange::Rewrite);
    changed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(changed) << "the spare may not be rewritten while its bytes are being archived";
  ::close(*fd);
  fSnapshot.Archived("logsGestion_Server.txt.spare");
  request.join();
  EXPECT_TRUE(changed);
  // A file that left its name while it was read is not read twice.
  fSnapshot.BeforeChange("./Data/logsGestion_Server.txt.spare", TDataSnapshot::TChange::Replace);
  EXPECT_FALSE(fSnapshot.OpenForArchive("logsGestion_Server.txt.spare"));
}

TEST_F(DataSnapshotTest, FailedOrInterruptedBackupLeavesNoArchive) {
  EXPECT_FALSE(Archive("absent/archive.tar.gz").fOk);
  // A folder of the data that cannot be listed (a disk error): no archive that would miss its files.
  platform::TFaultInjectingFileSystem faulty;
  faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Read);
  const TBackupOutcome unlisted =
      WriteBackupArchive(faulty, fSnapshot, "./Data", CONST_KEEP, "archive.tar.gz", fCancel);
  EXPECT_FALSE(unlisted.fOk);
  EXPECT_EQ(unlisted.fError, "dossier ./Data illisible");
  EXPECT_FALSE(fFolder.Exists("archive.tar.gz"));
  fCancel = true;
  const TBackupOutcome interrupted = Archive("archive.tar.gz");
  EXPECT_FALSE(interrupted.fOk);
  EXPECT_FALSE(fFolder.Exists("archive.tar.gz"));
  EXPECT_FALSE(fFolder.Exists("archive.tar.gz.partiel"));
}

}  // namespace
