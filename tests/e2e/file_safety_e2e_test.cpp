// What an administrator may do to a data folder over the years, on the real server: a folder deleted,
// replaced or moved to another disk, files moved elsewhere and left as symlinks, a journal that is not
// the server's. A request that cannot be stored whole is refused and the server goes on; a start never
// fails on it; nothing outside the data folder is ever written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string UpdateMessage(const std::string& header, int lineCount) {
  std::string msg = header + ";" + std::to_string(lineCount);
  for (int i = 1; i <= lineCount; ++i)
    msg += ";CIP" + std::to_string(i) + ";PRODUIT NUMERO " + std::to_string(i) + ";1;2;2";
  return msg;
}

std::string Invoice(const std::string& code, int lineCount) {
  return UpdateMessage(code + ";02/03/2026;0123;PHARMA NORD;4;5;1;100", lineCount);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileSafetyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fServer && fServer->IsRunning()) fServer->Stop();
    fServer.reset();
    for (const std::string& mount : fMounts) ::umount2(mount.c_str(), MNT_DETACH);
  }
  void StartServer() {
    fServer = std::make_unique<TServerProcess>(fFolder);
    ASSERT_TRUE(fServer->Start());
    ASSERT_TRUE(fServer->WaitReady()) << fServer->StandardError();
    fClient = fServer->NewClient();
  }
  std::string Data(const std::string& relative) const { return fFolder.Path("Data/" + relative); }
  // A small tmpfs of its own at path (another file system); false when none can be mounted here.
  bool MountTmpfs(const std::string& path, unsigned long flags = 0) {
    if (::mount("tmpfs", path.c_str(), "tmpfs", flags, "size=1m") != 0) return false;
    fMounts.push_back(path);
    return true;
  }
  // The request was refused whole: the record, its line file and the journal as before, the server
  // still serving, the operator told the file and the system's error.
  void ExpectRefused(const std::string& shownBefore, const std::string& lineFileBefore,
                     const std::string& error) {
    EXPECT_EQ(fClient->Request("INFOFACTURE", "FA36001"), shownBefore);
    EXPECT_EQ(fFolder.ReadFile("Data/Factures/FA36001.db").value_or("?"), lineFileBefore);
    EXPECT_TRUE(Contains(fServer->StandardError(), error)) << fServer->StandardError();
    EXPECT_TRUE(Contains(fServer->StandardError(), "./Data/")) << "the notice names the file";
    EXPECT_EQ(fClient->Request("test", ""), "ok") << "the server goes on serving";
    EXPECT_TRUE(fServer->IsRunning());
  }

  TTestDataFolder fFolder;
  std::vector<std::string> fMounts;
  std::unique_ptr<TServerProcess> fServer;
  std::unique_ptr<TGestionClient> fClient;
  TScratchFolder fOutside{"borvan-outside"};
};

struct TTrashCase {
  const char* fName;
  // Makes the trash unusable; false when this machine cannot (the case is skipped).
  std::function<bool(FileSafetyTest&, const std::string& trash, const std::string& outside)> fBreak;
  const char* fError;
};

void PrintTo(const TTrashCase& c, std::ostream* os) {
  *os << c.fName;
}

class BrokenTrashTest : public FileSafetyTest, public ::testing::WithParamInterface<TTrashCase> {
 public:
  bool Mount(const std::string& path, unsigned long flags) { return MountTmpfs(path, flags); }
};

// A deletion moves the line file to the trash: whatever is wrong with the trash, the deletion is refused
// before the record leaves the index, and the next start is clean.
TEST_P(BrokenTrashTest, ADeletionIsRefusedWholeAndTheServerGoesOn) {
  const TTrashCase& c = GetParam();
  StartServer();
  ASSERT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36001", 2)), "");
  const std::string shown = fClient->Request("INFOFACTURE", "FA36001").value_or("?");
  const std::string lines = fFolder.ReadFile("Data/Factures/FA36001.db").value_or("?");
  if (!c.fBreak(*this, Data("Poubelle"), fOutside.Root()))
    GTEST_SKIP() << c.fName << ": no tmpfs can be mounted here";

  EXPECT_EQ(fClient->Request("DELETEFACTURE", "FA36001"), "");
  ExpectRefused(shown, lines, c.fError);
  EXPECT_TRUE(fs::is_empty(fOutside.Root())) << "nothing written outside the data folder";
  EXPECT_EQ(fServer->Stop(), 0);

  StartServer();
  EXPECT_EQ(fClient->Request("INFOFACTURE", "FA36001"), shown);
  EXPECT_EQ(fServer->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BrokenTrashTest,
    ::testing::Values(TTrashCase{"Missing",
                                 [](FileSafetyTest&, const std::string& trash, const std::string&) {
                                   return fs::remove(trash);
                                 },
                                 "No such file or directory"},
                      TTrashCase{"AFile",
                                 [](FileSafetyTest&, const std::string& trash, const std::string&) {
                                   fs::remove(trash);
                                   std::ofstream(trash) << "x";
                                   return true;
                                 },
                                 "Not a directory"},
                      TTrashCase{"ASymlink",
                                 [](FileSafetyTest&, const std::string& trash, const std::string& outside) {
                                   fs::remove(trash);
                                   fs::create_directory_symlink(outside, trash);
                                   return true;
                                 },
                                 "Too many levels of symbolic links"},
                      TTrashCase{"AnotherFileSystem",
                                 [](FileSafetyTest& self, const std::string& trash, const std::string&) {
                                   return static_cast<BrokenTrashTest&>(self).Mount(trash, 0);
                                 },
                                 "Invalid cross-device link"},
                      // Read-only permissions do not stop root: a read-only mount does.
                      TTrashCase{"ReadOnly",
                                 [](FileSafetyTest& self, const std::string& trash, const std::string&) {
                                   return static_cast<BrokenTrashTest&>(self).Mount(trash, MS_RDONLY);
                                 },
                                 "Read-only file system"}),
    [](const ::testing::TestParamInfo<TTrashCase>& c) { return std::string(c.param.fName); });

// A missing standard folder is made again at start, and the deletion then goes through.
TEST_F(FileSafetyTest, AMissingStandardFolderIsCreatedAtStart) {
  fs::remove_all(Data("Poubelle"));
  StartServer();
  EXPECT_TRUE(Contains(fServer->StandardError(), "Reprise : dossier manquant cree : ./Data/Poubelle/"))
      << fServer->StandardError();
  ASSERT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36001", 2)), "");
  EXPECT_EQ(fClient->Request("DELETEFACTURE", "FA36001"), "");
  EXPECT_FALSE(fs::exists(Data("Factures/FA36001.db")));
  EXPECT_EQ(std::distance(fs::directory_iterator(Data("Poubelle")), fs::directory_iterator()), 1);
  EXPECT_EQ(fServer->Stop(), 0);
}

// The temporaries of saves interrupted in the server's newer folders (the consistency check's reports,
// the requests served, the history) are removed at start like those of the document folders.
TEST_F(FileSafetyTest, AStartRemovesTheTemporariesOfEveryFolderItWritesIn) {
  const std::vector<std::string> left = {"Factures/FA36001.db.tmp77_1", "Verifications/rapport.txt.tmp77_2",
                                         "Requetes/requetes.log.tmp77_3",
                                         "Historique/historique.log.tmp77_4"};
  for (const std::string& name : left) fFolder.WriteFile("Data/" + name, "ecriture interrompue");
  StartServer();
  EXPECT_EQ(fServer->Stop(), 0);
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(Data(name))) << name;
}

// A new invoice whose line file's name is taken by a folder is refused before the index changes.
TEST_F(FileSafetyTest, ALineFileNameTakenByAFolderRefusesTheUpdate) {
  StartServer();
  ASSERT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36001", 2)), "");
  ASSERT_TRUE(WaitUntilIndexesWritten(fFolder));
  const std::string index = fFolder.ReadFile("Data/Factures.xml").value_or("?");
  fs::create_directory(Data("Factures/FA36002.db"));
  EXPECT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36002", 3)), "");
  EXPECT_EQ(fFolder.ReadFile("Data/Factures.xml"), index);
  EXPECT_TRUE(fs::is_directory(Data("Factures/FA36002.db")));
  EXPECT_TRUE(Contains(fServer->StandardError(), "./Data/Factures/FA36002.db : Is a directory"))
      << fServer->StandardError();
  EXPECT_EQ(fClient->Request("test", ""), "ok");
  EXPECT_EQ(fServer->Stop(), 0);
  StartServer();
  EXPECT_EQ(fServer->Stop(), 0);
}

// Files moved elsewhere and left as symlinks (a line file, the journal, the reserved codes, the request
// log, the trace): none of the outside files is ever written, truncated or moved, whatever the server
// does, and each symlink is reported.
TEST_F(FileSafetyTest, NothingOutsideTheDataFolderIsWrittenThroughASymlink) {
  StartServer();
  ASSERT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36001", 2)), "");
  EXPECT_EQ(fServer->Stop(), 0);
  const std::vector<std::string> linked = {"Data/Factures/FA36001.db", "Data/RequeteEnCours.journal",
                                           "Data/CodesReserves.db", "Data/logsGestion_Server.txt",
                                           "trace.txt"};
  std::vector<std::pair<std::string, std::string>> outside;  // path, content
  for (std::size_t i = 0; i < linked.size(); ++i) {
    const std::string target = fOutside.Root() + "/file" + std::to_string(i);
    const std::string content = "outside " + std::to_string(i) + "\r\n";
    std::ofstream(target, std::ios::binary) << content;
    fs::remove(fFolder.Path(linked[i]));
    fs::create_symlink(target, fFolder.Path(linked[i]));
    outside.emplace_back(target, content);
  }

  StartServer();
  const std::string err = fServer->StandardError();
  EXPECT_TRUE(Contains(err, "./Data/Factures/FA36001.db est un lien symbolique")) << err;
  EXPECT_TRUE(Contains(err, "journal ./Data/RequeteEnCours.journal (pas un fichier ordinaire) mis de cote"))
      << err;
  EXPECT_TRUE(Contains(err, "./Data/CodesReserves.db n'est pas un fichier de codes reserves")) << err;
  EXPECT_EQ(fClient->Request("NEWFACTURECODE", ""), "FA36002");
  // The symlinked line file is not served and not written over: its update is refused, with a notice.
  EXPECT_FALSE(Contains(fClient->Request("INFOFACTURE", "FA36001").value_or(""), "outside"));
  EXPECT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36001", 3)), "");
  EXPECT_TRUE(Contains(fServer->StandardError(), "Too many levels of symbolic links"))
      << fServer->StandardError();
  EXPECT_TRUE(fs::is_symlink(Data("Factures/FA36001.db")));
  // Saves of other files of the folder never take the symlink for a spare.
  ASSERT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36002", 2)), "");
  ASSERT_EQ(fClient->Request("UPDATEFACTURE", Invoice("FA36003", 2)), "");
  // Nor deleted without it: the record stays with its symlink.
  const std::string shown = fClient->Request("INFOFACTURE", "FA36001").value_or("?");
  EXPECT_EQ(fClient->Request("DELETEFACTURE", "FA36001"), "");
  EXPECT_EQ(fClient->Request("INFOFACTURE", "FA36001"), shown);
  EXPECT_TRUE(fs::is_symlink(Data("Factures/FA36001.db")));
  EXPECT_EQ(fServer->Stop(), 0);

  for (const auto& [path, content] : outside) EXPECT_EQ(ReadAll(path), content) << path;
  EXPECT_TRUE(Contains(fFolder.ReadFile("Data/Factures/FA36002.db").value_or(""), "CIP2"));
  EXPECT_FALSE(fs::is_symlink(Data("CodesReserves.db")));
}

// A journal sealed as the server seals it: its last line carries the count of changes and the 64-bit
// FNV-1a of the lines above it.
std::string Sealed(const std::string& lines, int steps) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : lines) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return lines + "fin\t" + std::to_string(steps) + "\t" + hex + "\n";
}

// A journal found at start that is not a whole journal of the server's own files (a restored archive's,
// a hand-made one, one without its checksum) is set aside, untouched, and nothing it names is changed.
TEST_F(FileSafetyTest, AJournalThatIsNotWholeOrNamesOtherFilesIsSetAside) {
  const std::string victim = fOutside.Root() + "/victim";
  const std::string header = "journal des changements d'une requete\n";
  const std::vector<std::pair<const char*, std::string>> journals = {
      {"outside", Sealed(header + "supprimer\t" + victim + "\n", 1)},
      {"climbing", Sealed(header + "supprimer\t./Data/Factures/../../" + victim.substr(1) + "\n", 1)},
      {"unknown folder", Sealed(header + "supprimer\t./Data/Ailleurs/FA36001.db\n", 1)},
      {"no checksum", header + "supprimer\t./Data/Factures/FA36001.db\n" + "fin\t1\n"},
  };
  for (const auto& [name, journal] : journals) {
    SCOPED_TRACE(name);
    std::ofstream(victim) << "keep me";
    fFolder.WriteFile("Data/Factures/FA36001.db", "keep me too");
    fs::create_directories(Data("Ailleurs"));
    fFolder.WriteFile("Data/Ailleurs/FA36001.db", "keep me too");
    fFolder.WriteFile("Data/RequeteEnCours.journal", journal);
    StartServer();
    EXPECT_EQ(ReadAll(victim), "keep me");
    EXPECT_EQ(fFolder.ReadFile("Data/Factures/FA36001.db"), "keep me too");
    EXPECT_EQ(fFolder.ReadFile("Data/Ailleurs/FA36001.db"), "keep me too");
    EXPECT_EQ(fFolder.ReadFile("Data/RequeteEnCours.journal.ecarte-1"), journal);
    EXPECT_TRUE(Contains(fServer->StandardError(), "mis de cote sous ./Data/RequeteEnCours.journal.ecarte-1"))
        << fServer->StandardError();
    EXPECT_EQ(fServer->Stop(), 0);
    fs::remove(Data("RequeteEnCours.journal.ecarte-1"));
  }
}

}  // namespace
