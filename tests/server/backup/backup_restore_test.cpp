// Restoring an archive into a data folder: never over a folder in use unless told, never outside it.
#include "server/backup/backup_restore.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folder_lock.h"
#include "server/backup/backup_archive.h"
#include "support/server_harness.h"

namespace {

// Builds small archives with libarchive and gives them to RestoreBackup, then checks both the
// outcome it returns and what is left on disk. A test lists entries, WriteArchive writes them in
// that order, and the restore goes into a folder beside or below the fixture's own Data/. Most
// archives start from a valid index, so that a refusal comes from the entry added after it. The
// fixture's folder is filled from the start, so restoring over it needs the options made by
// Replacing.
struct TEntry {
  // With only a name and a content the entry is a regular file; folders, links and devices must
  // give their type.
  TEntry(std::string name, std::string content, unsigned type = AE_IFREG, std::string linkTarget = "")
      : fName(std::move(name)),
        fContent(std::move(content)),
        fType(type),
        fLinkTarget(std::move(linkTarget)) {}
  std::string fName;
  std::string fContent;
  unsigned fType;
  std::string fLinkTarget;
};

// The suffix picks the compression: .zst gives zstd, any other name gives gzip. It returns void
// because ASSERT_EQ can only leave a void function, and a failure there ends this helper, not the
// test calling it.
void WriteArchive(const std::string& path, const std::vector<TEntry>& entries) {
  archive* writer = archive_write_new();
  if (path.ends_with(".zst"))
    archive_write_add_filter_zstd(writer);
  else
    archive_write_add_filter_gzip(writer);
  // Filter and format have to be chosen before the archive is opened, since opening sets up the
  // output with them.
  archive_write_set_format_pax_restricted(writer);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const TEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.fName.c_str());
    archive_entry_set_filetype(entry, e.fType);
    archive_entry_set_perm(entry, 0644);
    if (!e.fLinkTarget.empty()) archive_entry_set_symlink(entry, e.fLinkTarget.c_str());
    // Only regular files carry data. A folder, link or device declares size 0, so the next header
    // follows its own directly.
    archive_entry_set_size(entry, e.fType == AE_IFREG ? static_cast<la_int64_t>(e.fContent.size()) : 0);
    archive_write_header(writer, entry);
    if (e.fType == AE_IFREG) archive_write_data(writer, e.fContent.data(), e.fContent.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the compressor; before that the file cannot
  // be read back whole.
  archive_write_close(writer);
  archive_write_free(writer);
}

// Takes a full path, unlike fFolder.ReadFile, because the place of the moved content comes back
// from the restore as a path of its own. A file that cannot be opened reads as "".
std::string ReadFileAt(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsEmptyOrAbsent(const std::string& folder) {
  std::error_code ec;
  // With the error_code overloads nothing throws: a folder that is not there counts as absent,
  // while one that exists but cannot be listed counts as not empty.
  return !std::filesystem::exists(folder, ec) || std::filesystem::is_empty(folder, ec);
}

TRestoreOptions Replacing(std::optional<std::string> aOwner = std::nullopt) {
  TRestoreOptions options;
  options.fReplace = true;
  options.fOwner = std::move(aOwner);
  return options;
}

// Three entries but two files, which is the count a restore reports. Data/Factures has no entry of
// its own, so the restore has to create that folder for FA10001.db.
const std::vector<TEntry> kGoodArchive = {
    {"Data/", "", AE_IFDIR}, {"Data/Factures.xml", "<factures/>"}, {"Data/Factures/FA10001.db", "lignes"}};

class RestoreTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return fFolder.Path(relative); }
  TTestDataFolder fFolder;  // its Data/ is the folder in use
};

TEST_F(RestoreTest, RefusesAFolderInUseUnlessToldAndThenMovesItsContentAside) {
  WriteArchive(Path("a.tar.gz"), kGoodArchive);
  const TRestoreOutcome refused = RestoreBackup(Path("a.tar.gz"), Path("Data"), {});
  EXPECT_FALSE(refused.fOk);
  EXPECT_NE(refused.fMessage.find("n'est pas vide"), std::string::npos) << refused.fMessage;
  EXPECT_TRUE(fFolder.Exists("Data/Parametres.ini"));

  // Read before the second restore, which moves this index away and puts the archive's in its
  // place.
  const std::string previousIndex = fFolder.ReadFile("Data/Factures.xml").value();
  const TRestoreOutcome replaced = RestoreBackup(Path("a.tar.gz"), Path("Data"), Replacing());
  ASSERT_TRUE(replaced.fOk) << replaced.fMessage;
  EXPECT_EQ(replaced.fFiles, 2u);
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), "<factures/>");
  EXPECT_EQ(fFolder.ReadFile("Data/Factures/FA10001.db"), "lignes");
  // The archive has no Parametres.ini, so its absence shows that the old content was moved out as
  // a whole and not merged with the new.
  EXPECT_FALSE(fFolder.Exists("Data/Parametres.ini"));
  ASSERT_FALSE(replaced.fPreviousContent.empty());
  EXPECT_EQ(ReadFileAt(replaced.fPreviousContent + "/Factures.xml"), previousIndex);
}

TEST_F(RestoreTest, RestoresIntoAMissingOrEmptyFolderFromEitherFormat) {
  WriteArchive(Path("a.tar.gz"), kGoodArchive);
  // Here neuf, the parent, is missing too, so more than one level has to be created.
  EXPECT_TRUE(RestoreBackup(Path("a.tar.gz"), Path("neuf/Data"), {}).fOk);
  EXPECT_EQ(fFolder.ReadFile("neuf/Data/Factures/FA10001.db"), "lignes");
  if (ZstdAvailable()) {
    WriteArchive(Path("a.tar.zst"), kGoodArchive);
    EXPECT_TRUE(RestoreBackup(Path("a.tar.zst"), Path("zst/Data"), {}).fOk);
    EXPECT_EQ(fFolder.ReadFile("zst/Data/Factures/FA10001.db"), "lignes");
  }
  // Writing a file and removing it leaves an existing but empty folder.
  fFolder.WriteFile("vide/.cree", "");
  fFolder.Remove("vide/.cree");
  EXPECT_TRUE(RestoreBackup(Path("a.tar.gz"), Path("vide"), {}).fOk);
  // The leading Data/ of the entry names is replaced by the target: Data/Factures.xml becomes
  // vide/Factures.xml.
  EXPECT_EQ(fFolder.ReadFile("vide/Factures.xml"), "<factures/>");
}

TEST_F(RestoreTest, RefusesArchivesThatWouldWriteOutsideTheFolderOrAreNotBackups) {
  // In order: two climbs with "..", an absolute path, another top folder, a symbolic link, a
  // device, a folder too deep, a hidden folder, a control character in a name, and an archive
  // without Factures.xml.
  const std::vector<std::vector<TEntry>> bad = {
      {{"Data/Factures.xml", "x"}, {"Data/../evasion", "x"}},
      {{"Data/Factures.xml", "x"}, {"../evasion", "x"}},
      {{"Data/Factures.xml", "x"}, {"/tmp/evasion", "x"}},
      {{"Data/Factures.xml", "x"}, {"Autre/fichier", "x"}},
      {{"Data/Factures.xml", "x"}, {"Data/lien", "", AE_IFLNK, "/etc/passwd"}},
      {{"Data/Factures.xml", "x"}, {"Data/console", "", AE_IFCHR}},
      {{"Data/Factures.xml", "x"}, {"Data/Factures/sous/FA10001.db", "x"}},
      {{"Data/Factures.xml", "x"}, {"Data/.cache/FA10001.db", "x"}},
      {{"Data/Factures.xml", "x"}, {"Data/Factures/FA1\x1b[2J.db", "x"}},
      {{"Data/Factures/FA10001.db", "x"}},  // no index: not a backup of a data folder
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const std::string archive = Path("bad" + std::to_string(i) + ".tar.gz");
    WriteArchive(archive, bad[i]);
    // All the archives aim at the same target, so a leftover from one could get the next refused
    // for the wrong reason; hence the checks after each.
    const TRestoreOutcome outcome = RestoreBackup(archive, Path("cible/Data"), {});
    EXPECT_FALSE(outcome.fOk) << "archive " << i;
    EXPECT_FALSE(fFolder.Exists("cible/Data/Factures.xml")) << "archive " << i;
    EXPECT_TRUE(IsEmptyOrAbsent(Path("cible"))) << "archive " << i << ": nothing left behind";
  }
  // Resolved from cible, "../evasion" would land here, while "Data/../evasion" would land in
  // cible, which the loop has found empty.
  EXPECT_FALSE(fFolder.Exists("evasion"));
  EXPECT_FALSE(fFolder.Exists("cible/lock")) << "the lock taken for the restore is gone";
  const TRestoreOutcome unreadable = RestoreBackup(Path("absente.tar.gz"), Path("cible/Data"), {});
  EXPECT_FALSE(unreadable.fOk);
}

TEST_F(RestoreTest, RefusedWhileAServerHoldsTheFolder) {
  WriteArchive(Path("a.tar.gz"), kGoodArchive);
  std::string holder, error;
  // The lock lies beside Data, not in it. This process takes it in the server's place, which is
  // why the message must give getpid().
  std::unique_ptr<platform::TFolderLock> server =
      platform::TFolderLock::Acquire(Path("lock"), &holder, &error);
  ASSERT_TRUE(server) << error;
  const std::string before = fFolder.ReadFile("Data/Factures.xml").value();
  // Replacing is allowed here, so the content of the folder cannot be the reason for the refusal.
  const TRestoreOutcome refused = RestoreBackup(Path("a.tar.gz"), Path("Data"), Replacing());
  EXPECT_FALSE(refused.fOk);
  EXPECT_NE(refused.fMessage.find("utilise par un serveur (processus " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << refused.fMessage;
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), before);
  server.reset();
  EXPECT_TRUE(RestoreBackup(Path("a.tar.gz"), Path("Data"), Replacing()).fOk) << "once the server is gone";
}

TEST_F(RestoreTest, RestoredFilesBelongToTheFolderParentsOwnerAndTheSecretToItAlone) {
  std::vector<TEntry> entries = kGoodArchive;
  entries.push_back({"Data/console.token", "secret"});
  // Copies of these two kinds of names can be in an archive, but they are neither restored nor
  // counted: 2 files of kGoodArchive plus the token make 3.
  entries.push_back({"Data/Factures.xml.spare12_3", "place d'un ancien index"});
  entries.push_back({"Data/Factures/FA10002.db.tmp12_4", "ecriture interrompue"});
  WriteArchive(Path("a.tar.gz"), entries);
  fFolder.WriteFile("office/.cree", "");
  fFolder.Remove("office/.cree");
  const bool root = ::geteuid() == 0;
  if (root) {
    // Changing the owner needs root. The two numbers differ, so a user and group exchanged by
    // mistake would show.
    ASSERT_EQ(::chown(Path("office").c_str(), 4321, 4322), 0);
  }
  const TRestoreOutcome outcome = RestoreBackup(Path("a.tar.gz"), Path("office/Data"), {});
  ASSERT_TRUE(outcome.fOk) << outcome.fMessage;
  EXPECT_EQ(outcome.fFiles, 3u) << "spares and temporaries are no data";
  EXPECT_EQ(fFolder.ListFiles("office/Data"), (std::vector<std::string>{"Factures.xml", "console.token"}));
  EXPECT_EQ(fFolder.ListFiles("office/Data/Factures"), std::vector<std::string>{"FA10001.db"});
  struct stat token {};
  ASSERT_EQ(::stat(Path("office/Data/console.token").c_str(), &token), 0);
  // WriteArchive stores every entry as 0644, so 0600 comes from the restore and not from the
  // archive.
  EXPECT_EQ(token.st_mode & 0777, 0600u);
  if (!root) {
    // Skipping leaves the test here; the checks above have already run for every user.
    GTEST_SKIP() << "the owner of restored files is checked only when the tests run as root";
  }

  for (const char* path : {"office/Data", "office/Data/Factures.xml", "office/Data/Factures",
                           "office/Data/Factures/FA10001.db", "office/Data/console.token"}) {
    struct stat st {};
    // lstat looks at the entry itself, so a link would not pass on the strength of its target's
    // owner.
    ASSERT_EQ(::lstat(Path(path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, 4321u) << path;
    EXPECT_EQ(st.st_gid, 4322u) << path;
  }
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // A named owner wins over the parent's: office still belongs to 4321, yet the files go to nobody
  // and its group.
  ASSERT_TRUE(RestoreBackup(Path("a.tar.gz"), Path("office/Data"), Replacing("nobody")).fOk);
  struct stat st {};
  ASSERT_EQ(::stat(Path("office/Data/Factures/FA10001.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_FALSE(RestoreBackup(Path("a.tar.gz"), Path("office/Data"), Replacing("personne-x")).fOk)
      << "an unknown user";
}

}  // namespace
