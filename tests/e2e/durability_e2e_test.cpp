// What a real office meets, on the real server: a full disk, a read-only data folder, the process
// killed in the middle of a request, a restart while a client holds a reserved code. Each case checks
// the reply, the files and a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/spare_files.h"
#include "support/index_files.h"
#include "support/server_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string UpdateMessage(const std::string& header, int lineCount) {
  std::string msg = header + ";" + std::to_string(lineCount);
  for (int i = 1; i <= lineCount; ++i)
    msg += ";CIP" + std::to_string(i) + ";PRODUIT NUMERO " + std::to_string(i) + ";1;2;2";
  return msg;
}

const std::string kStored = UpdateMessage("FA36001;02/03/2026;0123;PHARMA NORD;4;5;1;100", 2);

std::vector<std::string> TemporaryFiles(const TTestDataFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder.Path("Data")))
    if (Contains(entry.path().filename().string(), ".tmp")) names.push_back(entry.path().string());
  return names;
}

// A code handed to a client stays that client's across a restart.
TEST(ReservationRestartTest, ARestartNeverHandsOneCodeToTwoClients) {
  TTestDataFolder folder;
  std::string reserved;
  {
    TServerProcess server(folder);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitReady());
    reserved = server.NewClient("127.0.0.1")->Request("NEWFACTURECODE", "").value_or("");
    ASSERT_EQ(reserved, "FA36001");
    EXPECT_EQ(server.Stop(), 0);
  }
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady());
  auto otherClient = server.NewClient("127.0.0.2");
  EXPECT_EQ(otherClient->Request("NEWFACTURECODE", ""), "FA36002");
  // Ended as before: the holder cancels it, and the code is handed again.
  auto holder = server.NewClient("127.0.0.1");
  EXPECT_EQ(holder->Request("CANCELRESERVATION", reserved), "");
  EXPECT_EQ(otherClient->Request("NEWFACTURECODE", ""), "FA36001");
  EXPECT_EQ(server.Stop(), 0);
}

// The data folder on a small tmpfs of its own, so that it can be filled up or made read-only.
class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data = fFolder.Path("Data");
    const std::string saved = fFolder.Root() + "/saved-data";
    fs::rename(data, saved);
    fs::create_directories(data);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=2m") != 0) {
      fs::remove(data);
      fs::rename(saved, data);
      GTEST_SKIP() << "no tmpfs can be mounted here; the fault-injecting file system covers these cases "
                      "in the server's request tests";
    }
    fMounted = true;
    fs::copy(saved, data, fs::copy_options::recursive);
    fServer = std::make_unique<TServerProcess>(fFolder);
    ASSERT_TRUE(fServer->Start());
    ASSERT_TRUE(fServer->WaitReady()) << fServer->StandardError();
    fClient = fServer->NewClient();
    ASSERT_EQ(fClient->Request("UPDATEFACTURE", kStored), "");
    // The index is written behind the store and its journal cut before the disk is filled.
    ASSERT_TRUE(WaitUntilIndexesWritten(fFolder));
  }
  void TearDown() override {
    if (fServer && fServer->IsRunning()) fServer->Stop();
    fServer.reset();
    if (fMounted) ::umount2(fFolder.Path("Data").c_str(), MNT_DETACH);
  }
  // A read-only remount is refused while a file is open for writing (the request log being copied
  // after a reply): it is tried again until it holds.
  void Remount(unsigned long flags) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int result = -1;
    while ((result = ::mount("tmpfs", fFolder.Path("Data").c_str(), "tmpfs", MS_REMOUNT | flags,
                             "size=2m")) != 0 &&
           errno == EBUSY && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(result, 0) << std::strerror(errno);
  }
  // A file replaced by the last request is closed by the server after its reply, on a thread of its own:
  // its blocks are free only then. Waits until the server holds no removed file of the data folder.
  void WaitForReplacedFilesClosed() {
    const std::string fds = "/proc/" + std::to_string(fServer->Pid()) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto holdsRemovedFile = [&] {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator(fds, ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && Contains(target, fFolder.Path("Data")) && Contains(target, " (deleted)")) return true;
      }
      return false;
    };
    while (holdsRemovedFile() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
  }
  // Fills the disk, leaving about `room` bytes free. The spares go first: a save written over a spare's
  // blocks needs no free space at all.
  void FillDisk(std::size_t room) {
    for (const auto& entry : fs::recursive_directory_iterator(fFolder.Path("Data")))
      if (platform::IsSpareFileName(entry.path().filename().string())) fs::remove(entry.path());
    WaitForReplacedFilesClosed();
    struct statvfs st {};
    ASSERT_EQ(::statvfs(fFolder.Path("Data").c_str(), &st), 0);
    const std::size_t free = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
    ASSERT_GT(free, room);
    std::ofstream(fFolder.Path("Data/filler"), std::ios::binary) << std::string(free - room, 'x');
    // A read's reply replaces the request log's copy, and the version it replaced frees its blocks once
    // closed: what a first read frees is filled too, so that the requests under test find `room` alone.
    ASSERT_TRUE(fClient->Request("INFOFACTURE", "FA36001"));
    WaitForReplacedFilesClosed();
    ASSERT_EQ(::statvfs(fFolder.Path("Data").c_str(), &st), 0);
    const std::size_t freed = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
    if (freed > room)
      std::ofstream(fFolder.Path("Data/filler"), std::ios::binary | std::ios::app)
          << std::string(freed - room, 'x');
  }
  // The files of the business as they stand, and the server's view of the invoice.
  std::string State() {
    return fFolder.ReadFile("Data/Factures.xml").value_or("?") + "|" +
           fFolder.ReadFile("Data/Index.journal").value_or("?") + "|" +
           fFolder.ReadFile("Data/Factures/FA36001.db").value_or("?") + "|" +
           fFolder.ReadFile("Data/CodesReserves.db").value_or("none");
  }
  // aDeletionNeedsRoom: a deletion moves a file and appends a few hundred bytes to the indexes' journal,
  // which its last block may hold: on a full disk it may be stored.
  void ExpectRefusedThenStoredOnceWritable(const std::string& systemError, bool aDeletionNeedsRoom) {
    const std::string before = State();
    const std::string shownBefore = fClient->Request("INFOFACTURE", "FA36001").value_or("?");
    const std::string bigger = UpdateMessage("FA36001;02/03/2026;0123;PHARMA NORD;80;96;16;100", 40);
    EXPECT_EQ(fClient->Request("NEWFACTURECODE", ""), "") << "a refused reservation hands out no code";
    EXPECT_EQ(fClient->Request("UPDATEFACTURE", bigger), "");
    if (aDeletionNeedsRoom) {
      EXPECT_EQ(fClient->Request("DELETEFACTURE", "FA36001"), "");
    }
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(TemporaryFiles(fFolder).empty());
    EXPECT_EQ(fClient->Request("INFOFACTURE", "FA36001"), shownBefore) << "memory kept a refused change";
    EXPECT_TRUE(Contains(fServer->StandardError(), systemError)) << fServer->StandardError();
    EXPECT_TRUE(Contains(fServer->StandardError(), "Data/")) << "the notice names the file";

    Remount(0);
    fFolder.Remove("Data/filler");
    EXPECT_EQ(fClient->Request("NEWFACTURECODE", ""), "FA36002");
    EXPECT_EQ(fClient->Request("UPDATEFACTURE", bigger), "");
    EXPECT_TRUE(Contains(fClient->Request("INFOFACTURE", "FA36001").value_or(""), ";CIP40;"));

    // A restart finds what was acknowledged, and nothing else.
    EXPECT_EQ(fServer->Stop(), 0);
    fServer = std::make_unique<TServerProcess>(fFolder);
    ASSERT_TRUE(fServer->Start());
    ASSERT_TRUE(fServer->WaitReady());
    fClient = fServer->NewClient();
    EXPECT_TRUE(Contains(fClient->Request("INFOFACTURE", "FA36001").value_or(""), ";CIP40;"));
    EXPECT_EQ(fServer->NewClient("127.0.0.3")->Request("NEWFACTURECODE", ""), "FA36003");
  }

  TTestDataFolder fFolder;
  bool fMounted = false;
  std::unique_ptr<TServerProcess> fServer;
  std::unique_ptr<TGestionClient> fClient;
};

TEST_F(SmallDiskTest, FullDiskRefusesRequestsUntilThereIsRoomAgain) {
  FillDisk(1024);
  ExpectRefusedThenStoredOnceWritable("No space left on device", false);
}

TEST_F(SmallDiskTest, ReadOnlyFolderRefusesRequestsUntilItIsWritableAgain) {
  Remount(MS_RDONLY);
  ExpectRefusedThenStoredOnceWritable("Read-only file system", true);
}

// The real process killed by a signal at the n-th rename of one request (strace's fault injection),
// then a fresh start: the request is there whole (its journal was complete before its first rename).
// Killed at a folder flush, which comes once its renames are made and its reply may be gone,
// the request is whole too, and its journal, still listing it, has nothing left to do.
struct TKillCase {
  const char* fName;
  const char* fId;
  std::string fMsg;
  int fWhen;  // which call of the system calls below kills the process
  const char* fCalls = "rename,renameat,renameat2";
};

void PrintTo(const TKillCase& c, std::ostream* os) {
  *os << c.fName;
}

// True when every thread of pid is traced by tracer.
bool TracedWhole(int pid, int tracer) {
  std::error_code ec;
  int threads = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    bool traced = false;
    while (std::getline(status, line))
      if (line.rfind("TracerPid:", 0) == 0) traced = std::stoi(line.substr(10)) == tracer;
    if (!traced) return false;
    ++threads;
  }
  return threads > 0;
}

class KilledRequestTest : public ::testing::TestWithParam<TKillCase> {};

TEST_P(KilledRequestTest, ARestartFindsTheWholeRequest) {
  const TKillCase& c = GetParam();
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TTestDataFolder folder;
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady());
  auto client = server.NewClient();
  ASSERT_EQ(
      client->Request("UPDATEFACTURE", UpdateMessage("FA36001;02/03/2026;0123;PHARMA NORD;2;3;1;100", 1)),
      "");
  // The index that the store changed is written a moment after it, and its journal then cut: the cut
  // (seen when the journal no longer holds the store's record) comes once the index's folder is flushed,
  // so that no flush of that checkpoint is left for strace to count.
  const auto written = std::chrono::steady_clock::now() + 20s;
  while (Contains(folder.ReadFile("Data/Index.journal").value_or("FA36001"), "FA36001") &&
         std::chrono::steady_clock::now() < written)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(Contains(folder.ReadFile("Data/Factures.xml").value_or(""), "FA36001"));
  // A change waits for the folders of the one before to be flushed, and the event loop serves it after
  // the cut's own flush: none is left either.
  ASSERT_FALSE(client->Request("NEWFACTURECODE", "").value_or("").empty());

  const std::string traceLog = folder.Root() + "/strace.txt";
  const std::string command = std::string("strace -f -qq -e trace=") + c.fCalls + " -e inject=" + c.fCalls +
                              ":signal=KILL:when=" + std::to_string(c.fWhen) + " -o " + traceLog + " -p " +
                              std::to_string(server.Pid()) + " >/dev/null 2>&1 & echo $!";
  FILE* spawned = ::popen(command.c_str(), "r");
  ASSERT_NE(spawned, nullptr);
  int stracePid = 0;
  ASSERT_EQ(std::fscanf(spawned, "%d", &stracePid), 1);
  ::pclose(spawned);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!TracedWhole(server.Pid(), stracePid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(TracedWhole(server.Pid(), stracePid)) << "strace could not attach to the server";

  client->Request(c.fId, c.fMsg, 3s);  // the process dies inside the request, or just after its reply
  const std::optional<int> status = server.WaitExit(10s);
  ::kill(stracePid, SIGTERM);
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(*status, 128 + SIGKILL) << "the process was not killed inside the request";

  TServerProcess restarted(folder);
  ASSERT_TRUE(restarted.Start());
  ASSERT_TRUE(restarted.WaitReady()) << restarted.StandardError();
  const bool beforeChanges = std::string(c.fCalls) != "fsync";
  EXPECT_EQ(Contains(restarted.StandardError(), "Reprise : la requete interrompue"), beforeChanges)
      << restarted.StandardError();
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  EXPECT_EQ(folder.ReadFile("Data/RequeteEnCours.journal").value_or(""), "") << "the journal is left empty";
  const bool deleted = std::string(c.fId) == "DELETEFACTURE";
  if (deleted) {
    EXPECT_FALSE(folder.Exists("Data/Factures/FA36001.db"));
    EXPECT_EQ(folder.ListFiles("Data/Poubelle").size(), 1u);
    EXPECT_FALSE(Contains(restarted.NewClient()->Request("INFOFACTURE", "FA36001").value_or("?"), "PHARMA"));
  } else {
    EXPECT_TRUE(Contains(folder.ReadFile("Data/Factures/FA36001.db").value_or(""), "CIP2;"));
    EXPECT_TRUE(Contains(restarted.NewClient()->Request("INFOFACTURE", "FA36001").value_or(""), ";CIP2;"));
  }
  EXPECT_EQ(restarted.Stop(), 0);
  // Stopped cleanly, the server leaves the index file holding the request.
  const std::string xml = folder.ReadFile("Data/Factures.xml").value_or("");
  EXPECT_EQ(Contains(xml, "FA36001"), !deleted) << xml;
  if (!deleted) {
    EXPECT_TRUE(Contains(xml, "<montant_ht>4</montant_ht>")) << xml;
  }
}

INSTANTIATE_TEST_SUITE_P(
    DeleteAndUpdate, KilledRequestTest,
    // The first change of each is the record written into the indexes' journal, then its renames.
    ::testing::Values(TKillCase{"DeleteAtItsJournalRecord", "DELETEFACTURE", "FA36001", 1, "pwrite64"},
                      TKillCase{"DeleteAtItsMove", "DELETEFACTURE", "FA36001", 1},
                      TKillCase{"UpdateAtItsJournalRecord", "UPDATEFACTURE", kStored, 1, "pwrite64"},
                      TKillCase{"UpdateAtItsRename", "UPDATEFACTURE", kStored, 1},
                      // counted by thread: the thread that flushes the folders makes no other fsync
                      TKillCase{"UpdateAtItsFolderFlush", "UPDATEFACTURE", kStored, 1, "fsync"}),
    [](const ::testing::TestParamInfo<TKillCase>& aCase) { return std::string(aCase.param.fName); });

// The real process killed (SIGKILL) while it writes the invoice index behind the requests, seen by its new
// file beside the index: each restart finds every acknowledged change, from the index file and its
// journal, and a whole index. An office of 40,000 invoices makes the index a few MB, so that its write
// lasts long enough to be seen.
TEST(KilledCheckpointTest, ARestartFindsEveryAcknowledgedChange) {
  TTestDataFolder folder;
  std::vector<index_files::TRecord> invoices;
  for (int i = 0; i < 40000; ++i)
    invoices.push_back(index_files::Invoice("FA" + std::to_string(40000 + i), "01/02/2015"));
  folder.WriteFile("Data/Factures.xml", index_files::IndexXml("factures", "facture", invoices));
  // The index's new file, written after `since`: a temporary, or a spare written over.
  const auto newIndexFile = [&folder](fs::file_time_type since) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.Path("Data"), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("Factures.xml.") && entry.last_write_time(ec) >= since && !ec) return true;
    }
    return false;
  };
  std::vector<std::string> stored;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TServerProcess server(folder);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitReady(60s)) << server.StandardError();
    auto client = server.NewClient();
    for (const std::string& code : stored)
      EXPECT_TRUE(Contains(client->Request("INFOFACTURE", code).value_or(""), ";PHARMA NORD;")) << code;
    const std::string code = "FA" + std::to_string(90001 + round);
    const fs::file_time_type acknowledged = fs::file_time_type::clock::now();
    ASSERT_EQ(
        client->Request("UPDATEFACTURE", UpdateMessage(code + ";02/03/2026;0123;PHARMA NORD;4;5;1;100", 2)),
        "");
    stored.push_back(code);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!newIndexFile(acknowledged) && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(newIndexFile(acknowledged)) << "the index was not seen being written";
    ::kill(server.Pid(), SIGKILL);
    ASSERT_EQ(server.WaitExit(10s), 128 + SIGKILL);
  }
  TServerProcess restarted(folder);
  ASSERT_TRUE(restarted.Start());
  ASSERT_TRUE(restarted.WaitReady(60s)) << restarted.StandardError();
  auto client = restarted.NewClient();
  for (const std::string& code : stored)
    EXPECT_TRUE(Contains(client->Request("INFOFACTURE", code).value_or(""), ";PHARMA NORD;")) << code;
  // The start replayed the journal: the restarted server writes the index behind it, into a temporary
  // of its own. Once that is done, no temporary of the killed servers may be left.
  ASSERT_TRUE(WaitUntilIndexesWritten(folder));
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  EXPECT_EQ(restarted.Stop(), 0);
  const std::string xml = folder.ReadFile("Data/Factures.xml").value_or("");
  for (const std::string& code : stored)
    EXPECT_TRUE(Contains(xml, "<facture code=\"" + code + "\">")) << code;
  EXPECT_TRUE(Contains(xml, "<facture code=\"FA79999\">"));
}

}  // namespace
