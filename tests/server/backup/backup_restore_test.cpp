// Restoring an archive into a data folder: never over a folder in use unless told, never outside it.
#include "server/backup/backup_restore.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace {

// One archive member to write. The defaults make a regular file, so most need just a name and a
// content.
struct TEntry {
  TEntry(std::string name, std::string content, unsigned type = AE_IFREG, std::string linkTarget = "")
      : fName(std::move(name)), fContent(std::move(content)), fType(type), fLinkTarget(std::move(linkTarget)) {}
  std::string fName;
  std::string fContent;
  unsigned fType;
  std::string fLinkTarget;
};

// Returns void because ASSERT_EQ requires it. A failure there ends this function but not the
// calling test.
void WriteArchive(const std::string& path, const std::vector<TEntry>& entries) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const TEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.fName.c_str());
    archive_entry_set_filetype(entry, e.fType);
    archive_entry_set_perm(entry, 0644);
    if (!e.fLinkTarget.empty()) archive_entry_set_symlink(entry, e.fLinkTarget.c_str());
    // The header records the size, so it must be set before the header is written and match the
    // data that follows. Folders and links have no data and get 0.
    archive_entry_set_size(entry, e.fType == AE_IFREG ? static_cast<la_int64_t>(e.fContent.size()) : 0);
    archive_write_header(writer, entry);
    if (e.fType == AE_IFREG) archive_write_data(writer, e.fContent.data(), e.fContent.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Takes a full path, unlike the fixture's folder helpers. A file that cannot be opened gives an
// empty string.
std::string ReadFileAt(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The error_code overloads do not throw. If the folder exists but cannot be listed, is_empty
// returns false, so the check fails rather than passing unnoticed.
bool IsEmptyOrAbsent(const std::string& folder) {
  std::error_code ec;
  return !std::filesystem::exists(folder, ec) || std::filesystem::is_empty(folder, ec);
}

// Two files and one folder entry. Data/Factures.xml is the index without which an archive is
// refused.
const std::vector<TEntry> kGoodArchive = {
    {"Data/", "", AE_IFDIR}, {"Data/Factures.xml", "<factures/>"}, {"Data/Factures/FA10001.db", "lignes"}};

class RestoreTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return fFolder.Path(relative); }
  TTestDataFolder fFolder;  // its Data/ is the folder in use
};

TEST_F(RestoreTest, RefusesAFolderInUseUnlessToldAndThenMovesItsContentAside) {
  WriteArchive(Path("a.tar.gz"), kGoodArchive);
  const TRestoreOutcome refused = RestoreBackup(Path("a.tar.gz"), Path("Data"), false);
  EXPECT_FALSE(refused.fOk);
  EXPECT_NE(refused.fMessage.find("n'est pas vide"), std::string::npos) << refused.fMessage;
  EXPECT_TRUE(fFolder.Exists("Data/Parametres.ini"));

  // Read before the replacement, because afterwards this content is found only in the folder named
  // by fPreviousContent.
  const std::string previousIndex = fFolder.ReadFile("Data/Factures.xml").value();
  const TRestoreOutcome replaced = RestoreBackup(Path("a.tar.gz"), Path("Data"), true);
  ASSERT_TRUE(replaced.fOk) << replaced.fMessage;
  // The Data/ folder entry is not counted as a file.
  EXPECT_EQ(replaced.fFiles, 2u);
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), "<factures/>");
  EXPECT_EQ(fFolder.ReadFile("Data/Factures/FA10001.db"), "lignes");
  // The old content was moved away as a whole, not merged with the archive's: a file the archive
  // lacks is gone from Data.
  EXPECT_FALSE(fFolder.Exists("Data/Parametres.ini"));
  ASSERT_FALSE(replaced.fPreviousContent.empty());
  EXPECT_EQ(ReadFileAt(replaced.fPreviousContent + "/Factures.xml"), previousIndex);
}

TEST_F(RestoreTest, RestoresIntoAMissingOrEmptyFolder) {
  WriteArchive(Path("a.tar.gz"), kGoodArchive);
  // The parent "neuf" is missing too and gets created.
  EXPECT_TRUE(RestoreBackup(Path("a.tar.gz"), Path("neuf/Data"), false).fOk);
  EXPECT_EQ(fFolder.ReadFile("neuf/Data/Factures/FA10001.db"), "lignes");
  // Writing a file and removing it again leaves an empty folder behind.
  fFolder.WriteFile("vide/.cree", "");
  fFolder.Remove("vide/.cree");
  EXPECT_TRUE(RestoreBackup(Path("a.tar.gz"), Path("vide"), false).fOk);
  // The archive's leading Data/ stands for the target itself, whatever its name, so the index
  // lands directly in "vide".
  EXPECT_EQ(fFolder.ReadFile("vide/Factures.xml"), "<factures/>");
}

TEST_F(RestoreTest, RefusesArchivesThatWouldWriteOutsideTheFolderOrAreNotBackups) {
  // The first five begin with a valid index, so the second entry alone is the reason for refusal:
  // a climb out of Data, a climb above it, an absolute path, another top folder, a symbolic link.
  const std::vector<std::vector<TEntry>> bad = {
      {{"Data/Factures.xml", "x"}, {"Data/../evasion", "x"}},
      {{"Data/Factures.xml", "x"}, {"../evasion", "x"}},
      {{"Data/Factures.xml", "x"}, {"/tmp/evasion", "x"}},
      {{"Data/Factures.xml", "x"}, {"Autre/fichier", "x"}},
      {{"Data/Factures.xml", "x"}, {"Data/lien", "", AE_IFLNK, "/etc/passwd"}},
      {{"Data/Factures/FA10001.db", "x"}},  // no index: not a backup of a data folder
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const std::string archive = Path("bad" + std::to_string(i) + ".tar.gz");
    WriteArchive(archive, bad[i]);
    const TRestoreOutcome outcome = RestoreBackup(archive, Path("cible/Data"), false);
    EXPECT_FALSE(outcome.fOk) << "archive " << i;
    EXPECT_FALSE(fFolder.Exists("cible/Data/Factures.xml")) << "archive " << i;
    // Looks at the parent of the target, so a working folder left beside Data would be noticed as
    // well.
    EXPECT_TRUE(IsEmptyOrAbsent(Path("cible"))) << "archive " << i << ": nothing left behind";
  }
  // Taken from "cible", "../evasion" would land here in the test's root, while "Data/../evasion"
  // would land in "cible", which the loop has checked.
  EXPECT_FALSE(fFolder.Exists("evasion"));
  // An archive that does not exist is reported through the outcome, like the refusals above.
  const TRestoreOutcome unreadable = RestoreBackup(Path("absente.tar.gz"), Path("cible/Data"), false);
  EXPECT_FALSE(unreadable.fOk);
}

}  // namespace
