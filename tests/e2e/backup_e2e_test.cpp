// Backups of a serving server: taken from the command line while a client stores invoices without
// pause, restored with the server's restore command into a new folder where a server starts, finds its
// stores sound and holds every invoice acknowledged before the backup began; the operator's
// "Sauvegarde" action, and a failed backup reported to the operator.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_transaction.h"
#include "platform/spare_files.h"
#include "server/backup/backup_archive.h"
#include "support/index_files.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Splits at semicolons and keeps empty fields, so a field's position in a reply never shifts:
// "0;;x" gives "0", "" and "x". An empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t semi; (semi = line.find(';', start)) != std::string::npos; start = semi + 1)
    fields.push_back(line.substr(start, semi - start));
  fields.push_back(line.substr(start));
  return fields;
}

// Reads only the headers, one after the other. A file that cannot be opened gives an empty list,
// and the first header that returns anything but ARCHIVE_OK ends it, so a caller has to check the
// size before it trusts the absence of a name.
std::vector<std::string> ArchiveEntries(const std::string& path) {
  std::vector<std::string> names;
  archive* reader = archive_read_new();
  archive_read_support_filter_all(reader);
  archive_read_support_format_tar(reader);
  if (archive_read_open_filename(reader, path.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry;
    // The entry belongs to the reader and is reused for the next header, so its name is copied
    // into a string at once.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
      names.emplace_back(archive_entry_pathname(entry));
  }
  archive_read_free(reader);
  return names;
}

class BackupTest : public TServerTest {
 protected:
  // Enough stored invoices that a backup lasts over many requests.
  static constexpr int kInvoices = 1000;
  void SetUpDataFolder(TTestDataFolder& folder) override {
    using namespace index_files;
    std::vector<TRecord> records;
    // The codes run from FA10000 to FA10999.
    for (int i = 0; i < kInvoices; ++i) {
      const std::string code = "FA" + std::to_string(10000 + i);
      records.push_back(Invoice(code, "01/02/2015", std::to_string(1000 + i % 9000)));
      // Each index record gets its own line file. Without it the consistency check run after the
      // restore would have missing files to report.
      folder.WriteFile("Data/Factures/" + code + ".db", LineFile({"3400930000001;DOLIPRANE;1;10;10"}));
    }
    folder.WriteFile("Data/Factures.xml", IndexXml("factures", "facture", records));
  }

  // Polls ETATSAUVEGARDE until no backup runs and one has ended; its fields.
  std::vector<std::string> StatusOnceEnded(std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // A request without a reply becomes one empty field, which fails the size check below and is
      // simply asked again.
      const std::vector<std::string> status = Fields(Request("ETATSAUVEGARDE", "").value_or(""));
      // Field 0 is "0" when no backup runs, which is also true before the first one. Field 1 must
      // be filled too, or a poll that comes before the backup has begun would end the wait with
      // nothing to read.
      if (status.size() == 7 && status[0] == "0" && !status[1].empty()) return status;
      std::this_thread::sleep_for(50ms);
    }
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // here and the caller gets an empty vector.
    ADD_FAILURE() << "no backup ended";
    return {};
  }
  // Sends requests until the request log holds a line containing part.
  bool LogHolds(const std::string& part, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Request("test", "");
      // The file is read from its beginning in each round, so a line written before the call is
      // found as well.
      for (const std::string& line : fFolder->ReadLines("Data/logsGestion_Server.txt"))
        if (Contains(line, part)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

// A client that stores invoices one after another, each under a newly reserved code, and remembers
// the codes whose store was acknowledged.
class TInvoiceWriter {
 public:
  // The thread is started in the body and not in the initialiser list: it uses fStop, fMutex and
  // fAcknowledged at once, and they must be constructed by then.
  explicit TInvoiceWriter(const TServerProcess& server) : fClient(server.NewClient("127.0.0.2")) {
    fThread = std::thread([this] {
      while (!fStop) {
        const std::optional<std::string> code = fClient->Request("NEWFACTURECODE", "", 10s);
        // Without a code there is nothing to store. Going back to the loop condition also lets a
        // stop take effect while the server does not answer.
        if (!code || code->empty()) continue;
        const std::string msg = *code +
                                ";05/04/2019;0123;PHARMA NORD;60,5;75,5;15;2500;1;"
                                "3400930000001;DOLIPRANE;1;10;10";
        // An empty reply is the acknowledgement. A missing reply is not equal to "", and its code
        // is left out, because the invoice may or may not have been stored.
        if (fClient->Request("UPDATEFACTURE", msg, 10s) == "") {
          std::lock_guard<std::mutex> lock(fMutex);
          fAcknowledged.push_back(*code);
        }
      }
    });
  }
  // Destroying a thread that is still joinable ends the program, so the writer is also joined when
  // a failed ASSERT leaves the test early. After an explicit Stop() the second call finds nothing
  // to join.
  ~TInvoiceWriter() { Stop(); }
  void Stop() {
    fStop = true;
    if (fThread.joinable()) fThread.join();
  }
  // Returns a copy made under the lock, which the test can keep while the writer goes on adding
  // codes.
  std::vector<std::string> Acknowledged() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fAcknowledged;
  }

 private:
  std::unique_ptr<TGestionClient> fClient;
  std::atomic<bool> fStop{false};
  std::mutex fMutex;
  std::vector<std::string> fAcknowledged;
  std::thread fThread;
};

TEST_F(BackupTest, BackupTakenUnderLoadRestoresIntoASoundServerHoldingEveryAcknowledgedInvoice) {
  TInvoiceWriter writer(*fServer);
  while (writer.Acknowledged().size() < 20) std::this_thread::sleep_for(10ms);
  // Copied before the backup is asked for, so each of these invoices must be in the archive. Those
  // stored later may or may not have got in, and the test does not look for them after the
  // restore.
  const std::vector<std::string> before = writer.Acknowledged();
  ASSERT_EQ(Request("SAUVEGARDE", ""), "demarree");
  const std::vector<std::string> status = StatusOnceEnded();
  // Read while the writer still runs. The list only grows, so the unsigned difference cannot wrap.
  const std::size_t storedDuring = writer.Acknowledged().size() - before.size();
  writer.Stop();
  ASSERT_EQ(status.size(), 7u);
  ASSERT_EQ(status[2], "reussie");
  EXPECT_GT(std::stoull(status[3]), 0u);
  // One line file for each of the 1000 invoices of the set-up and for each code in before, and the
  // indexes and tables on top.
  EXPECT_GT(std::stoull(status[4]), kInvoices + before.size()) << "line files, indexes, tables";
  // Field 6 is the archive's path and field 5 the time of the last good backup. The name after the
  // last slash carries the time at which the backup began.
  EXPECT_EQ(status[5], BackupArchiveTime(status[6].substr(status[6].rfind('/') + 1)))
      << "the last good backup is this one, dated by its beginning";
  // The server reports the path relative to its own folder, while the restore command below is run
  // from the test's.
  const std::string archive = fFolder->Home() + "/" + status[6];
  ASSERT_TRUE(fFolder->Exists(status[6])) << status[6];
  EXPECT_TRUE(LogHolds("Sauvegarde reussie : " + status[6]));
  for (const std::string& line : fFolder->ReadLines("Data/logsGestion_Server.txt"))
    EXPECT_FALSE(Contains(line, "laisse hors de l'archive"))
        << "everything a server writes is archived: " << line;
  // Stores rewrote spares and renamed them while the archive was written: none of them entered it.
  const std::vector<std::string> entries = ArchiveEntries(archive);
  // Guards the loop below: an archive that could not be read gives no names, and the loop would
  // pass without having checked one.
  EXPECT_GT(entries.size(), static_cast<std::size_t>(kInvoices));
  for (const std::string& entry : entries) {
    const std::string name = entry.substr(entry.rfind('/') + 1);
    EXPECT_FALSE(platform::IsSpareFileName(name) || platform::IsTemporaryFileName(name)) << entry;
  }
  EXPECT_EQ(fServer->Stop(), 0);
  EXPECT_GT(storedDuring, 0u) << "invoices went on being stored while the backup ran";

  TTestDataFolder restored;
  // Single quotes keep a path with spaces whole in the shell. Only standard output is dropped, so
  // an error of the restore still shows in the test's output.
  const std::string command = std::string(BORVAN_SERVER_BINARY) + " --restore '" + archive + "' '" +
                              restored.Home() + "/Data' --force > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The history of changes comes back too: the backup's entries, not a history begun afresh.
  const std::vector<std::string> history = restored.ListFiles("Data/Historique");
  ASSERT_FALSE(history.empty());
  EXPECT_GT(restored.ReadLines("Data/Historique/" + history.back()).size(), before.size());
  // Set after the restore, which brings back the settings of the archived server along with its
  // data.
  restored.SetPort(TTestDataFolder::FreeUdpPort());
  TServerProcess server(restored);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady());
  auto client = server.NewClient();
  for (const std::string& code : before) {
    const std::string reply = client->Request("INFOFACTURE", code, 10s).value_or("");
    EXPECT_TRUE(reply.starts_with(code + ";05/04/2019;0123;PHARMA NORD")) << code << ": " << reply;
  }

  // The consistency check reports nothing: only its headers between its first and last lines.
  server.SendOperatorAction("Verif Bases");
  std::vector<std::string> log;
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < end) {
    client->Request("test", "", 5s);
    log = restored.ReadLines("Data/logsGestion_Server.txt");
    // This line closes the report. Reading the log before it is there would give a cut report,
    // where missing findings look like none.
    if (std::any_of(log.begin(), log.end(),
                    [](const std::string& line) { return line.starts_with("Verification de l'historique"); }))
      break;
    std::this_thread::sleep_for(50ms);
  }
  std::vector<std::string> report;
  // What the log held before the check is skipped, and lines starting with "-- " or "TEST" do not
  // count as findings. If the first header never came, the report stays empty and the assertion
  // below says so.
  for (auto it = std::find(log.begin(), log.end(), "ANALYSE BASE FACTURES.XML"); it != log.end(); ++it)
    if (!it->starts_with("-- ") && !it->starts_with("TEST")) report.push_back(*it);
  // The history came back with the documents: every one of them matches its last entry.
  ASSERT_FALSE(report.empty());
  EXPECT_TRUE(report.back().ends_with(" aucune anomalie")) << report.back();
  // Only the end of the history line is compared above, so it is taken off before the headers are
  // compared word for word.
  report.pop_back();
  EXPECT_EQ(report, (std::vector<std::string>{"ANALYSE BASE FACTURES.XML", "ANALYSE BASE DEVIS.XML",
                                              "ANALYSE BASE AVOIRS.XML", "RECHERCHE DES FICHIERS DB EN TROP",
                                              "ANALYSE DES FICHIERS DB MANQUANTS"}));
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(BackupTest, OperatorActionTakesABackupIntoTheSetFolderKeepingTheSetCount) {
  fServer->SendOperatorAction("Sauvegarde");
  ASSERT_EQ(StatusOnceEnded()[2], "reussie");
  EXPECT_TRUE(LogHolds("Sauvegarde demarree (operateur)"));
  // One archive and nothing beside it: no temporary file stays in the folder.
  EXPECT_EQ(fFolder->ListFiles("Sauvegardes").size(), 1u);
}

TEST_F(BackupTest, RestoreIntoTheFolderOfARunningServerIsRefusedNamingItsProcess) {
  ASSERT_EQ(Request("SAUVEGARDE", ""), "demarree");
  const std::vector<std::string> status = StatusOnceEnded();
  ASSERT_EQ(status.size(), 7u);
  ASSERT_EQ(status[2], "reussie");
  // Kept to compare with the index after the refusal: a restore that wrote before it checked would
  // show there.
  const std::string index = fFolder->ReadFile("Data/Factures.xml").value();
  // std::system gives only a status, so the error text goes to a file. --force is passed, and the
  // refusal must hold in spite of it.
  const std::string command = std::string(BORVAN_SERVER_BINARY) + " --restore '" + fFolder->Home() + "/" +
                              status[6] + "' '" + fFolder->Home() + "/Data' --force 2> '" + fFolder->Home() +
                              "/restore.err'";
  const int exit = std::system(command.c_str());
  // std::system returns a wait status and not the exit code. WEXITSTATUS means something only
  // after a normal exit, hence WIFEXITED first.
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << exit;
  const std::string error = fFolder->ReadFile("restore.err").value_or("");
  EXPECT_TRUE(Contains(error, "utilise par un serveur (processus " + std::to_string(fServer->Pid()) + ")"))
      << error;
  EXPECT_EQ(fFolder->ReadFile("Data/Factures.xml"), index);
  EXPECT_TRUE(Request("INFOFACTURE", "FA10000").value_or("").starts_with("FA10000;")) << "the server goes on";
}

class FailedBackupTest : public BackupTest {
 protected:
  void SetUpDataFolder(TTestDataFolder& folder) override {
    BackupTest::SetUpDataFolder(folder);
    // The new section is added after the settings of the base set-up, which stay in force. value()
    // throws if there are none, so a broken set-up shows here and not as an odd backup result.
    const std::string ini = folder.ReadFile("Data/Parametres.ini").value();
    // A file stands where the backup folder should be created.
    folder.WriteFile("Data/Parametres.ini", ini + "[sauvegarde]\r\nBackupFolder=./lock/Sauvegardes\r\n");
  }
};

TEST_F(FailedBackupTest, FailureIsLoggedAndANoticeForTheOperator) {
  ASSERT_EQ(Request("SAUVEGARDE", ""), "demarree");
  const std::vector<std::string> status = StatusOnceEnded();
  ASSERT_EQ(status.size(), 7u);
  EXPECT_NE(status[2], "reussie");
  // The archive that failed must not be taken for a good one: the field stays empty as before it.
  EXPECT_EQ(status[5], "") << "no good backup known";
  EXPECT_TRUE(LogHolds("Sauvegarde echouee : "));
  // The failure has to reach three places: the request log, standard error and trace.txt. LogHolds
  // has waited for the first; the other two are read once.
  EXPECT_TRUE(Contains(fServer->StandardError(), "[ERROR] Sauvegarde echouee :")) << fServer->StandardError();
  EXPECT_TRUE(Contains(fFolder->ReadFile("trace.txt").value_or(""), "Sauvegarde echouee :"));
}

}  // namespace
