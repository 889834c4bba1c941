#include "driver/bench_backup.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "client/gestion_client.h"
#include "driver/bench_server_process.h"
#include "platform/file_store.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using TInterval = std::pair<Clock::time_point, Clock::time_point>;

const char* const kSection =
    "backup while serving (real server, 20 pollers, a store every 1 s, probe every 2 ms)";

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The comparisons are strict, so intervals that merely touch do not overlap: 0-5 ms and 5-8 ms
// give false, 0-5 ms and 4-8 ms give true.
bool Overlap(const TInterval& a, const TInterval& b) {
  return a.first < b.second && b.first < a.second;
}

// Fields are numbered from 0. For "0;x;reussie;123" and index 2, start moves to 2, then to 4, and
// "reussie" is returned. A line with too few fields gives "", the same as a field that is present
// but empty.
std::string Field(const std::string& line, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = line.find(';', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  // For the last field find returns npos; npos - start is still at least the remaining length, so
  // substr runs to the end of the line.
  return line.substr(start, line.find(';', start) - start);
}

// What the clients saw over one window of time.
struct TWindow {
  TSamples fProbes;              // round trips of the probes that overlapped no store
  TSamples fProbesBesideStores;  // those that did: a store holds the loop for its durable index save
  TSamples fPolls;
  TSamples fStores;
  // Counted over the whole run, warm-up included, unlike the samples, which are cut to the
  // measured interval.
  int fLost = 0;
};

struct TBackupRun {
  double fMs = 0;       // from SAUVEGARDE sent to ETATSAUVEGARDE reporting the end
  std::string fResult;  // ETATSAUVEGARDE's result field
  std::string fBytes;
  std::string fArchive;  // its path
};

// The office's traffic against the server while `during` runs on the calling thread; the figures of
// the requests sent within the interval it returns.
// Each store is a new invoice (nextStore: the next of storeMessages), so that every store rewrites the
// index in both runs; the stores stop when storeMessages run out.
TWindow UnderLoad(unsigned short port, int pollers, const std::vector<std::string>& storeMessages,
                  std::size_t& nextStore, const std::function<TInterval()>& during) {
  std::mutex mutex;
  std::vector<TInterval> probes, polls, stores;
  std::atomic<int> lost{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int p = 0; p < pollers; ++p) {
    threads.emplace_back([&, p] {
      TGestionClient client("127.0.0.1", port, "127.0.0." + std::to_string(p + 2));
      for (auto next = start + std::chrono::milliseconds(2000 * p / pollers); !stop;
           next += std::chrono::seconds(2)) {
        std::this_thread::sleep_until(next);
        const auto sent = Clock::now();
        const bool ok = client.Request("UPDATEGRILLEFACTURES", "", std::chrono::seconds(10)).has_value();
        std::lock_guard<std::mutex> lock(mutex);
        if (ok)
          polls.emplace_back(sent, Clock::now());
        else
          ++lost;
      }
    });
  }
  threads.emplace_back([&] {
    TGestionClient client("127.0.0.1", port, "127.0.0." + std::to_string(pollers + 2));
    for (auto next = start + std::chrono::milliseconds(500); !stop && nextStore < storeMessages.size();
         next += std::chrono::seconds(1)) {
      std::this_thread::sleep_until(next);
      const auto sent = Clock::now();
      const bool ok =
          client.Request("UPDATEFACTURE", storeMessages[nextStore++], std::chrono::seconds(10)).has_value();
      std::lock_guard<std::mutex> lock(mutex);
      if (ok)
        stores.emplace_back(sent, Clock::now());
      else
        ++lost;
    }
  });
  threads.emplace_back([&] {
    TGestionClient client("127.0.0.1", port, "127.0.0." + std::to_string(pollers + 3));
    while (!stop) {
      const auto sent = Clock::now();
      const bool ok = client.Probe(std::chrono::seconds(5));
      std::lock_guard<std::mutex> lock(mutex);
      if (ok)
        probes.emplace_back(sent, Clock::now());
      else
        ++lost;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const TInterval measured = during();
  stop = true;
  for (std::thread& t : threads) t.join();

  const auto within = [&](const TInterval& request) {
    return request.first >= measured.first && request.first <= measured.second;
  };
  std::erase_if(probes, [&](const TInterval& r) { return !within(r); });
  std::erase_if(polls, [&](const TInterval& r) { return !within(r); });
  TWindow window;
  window.fLost = lost;
  for (const TInterval& probe : probes) {
    bool besideStore = false;
    for (const TInterval& store : stores) besideStore = besideStore || Overlap(probe, store);
    (besideStore ? window.fProbesBesideStores : window.fProbes).Add(Ms(probe.second - probe.first));
  }
  std::erase_if(stores, [&](const TInterval& r) { return !within(r); });
  for (const TInterval& poll : polls) window.fPolls.Add(Ms(poll.second - poll.first));
  for (const TInterval& store : stores) window.fStores.Add(Ms(store.second - store.first));
  return window;
}

// Sends SAUVEGARDE and follows ETATSAUVEGARDE every `every` until the backup has ended.
TBackupRun TakeBackup(unsigned short port, std::chrono::milliseconds every = std::chrono::milliseconds(100)) {
  TGestionClient client("127.0.0.1", port, "127.0.0.1");
  const auto sent = Clock::now();
  const std::optional<std::string> started = client.Request("SAUVEGARDE", "", std::chrono::seconds(10));
  if (started != "demarree") throw std::runtime_error("SAUVEGARDE answered " + started.value_or("nothing"));
  for (;;) {
    std::this_thread::sleep_for(every);
    const std::string status = client.Request("ETATSAUVEGARDE", "", std::chrono::seconds(10)).value_or("");
    if (Field(status, 0) != "0" || Field(status, 1).empty()) continue;
    return {Ms(Clock::now() - sent), Field(status, 2), Field(status, 3), Field(status, 6)};
  }
}

// The same follow-up requests for the same time, without a backup.
void FollowStatusFor(unsigned short port, double ms) {
  TGestionClient client("127.0.0.1", port, "127.0.0.1");
  // Converted through microseconds to keep the fraction: 1234.5678 ms becomes 1234567 µs.
  const auto end = Clock::now() + std::chrono::microseconds(static_cast<long long>(ms * 1000));
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Request("ETATSAUVEGARDE", "", std::chrono::seconds(10));
  }
}

// An archive format of the backups, with tar's switch for the same compressor.
struct TFormat {
  const char* fName;       // BackupFormat's value
  const char* fTarSwitch;  // tar's compression switch
};
const TFormat kFormats[] = {{"zst", "--zstd"}, {"gz", "--gzip"}};

double TimedCommand(const std::string& command) {
  std::system("sync");  // what earlier runs left in memory is not counted
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return Ms(Clock::now() - start);
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// tar of the same Data folder through the format's compressor.
double TimedTarCreate(const std::string& home, const TFormat& format) {
  const std::string archive = fs::path(home).parent_path().string() + "/tar-floor.tar." + format.fName;
  const double ms = TimedCommand(std::string("tar ") + format.fTarSwitch + " -cf " + Quoted(archive) +
                                 " -C " + Quoted(home) + " Data");
  fs::remove(archive);
  return ms;
}

// tar unpacking archive, then sync: what a restore is held to.
double TimedTarExtract(const std::string& archive, const std::string& scratch, const TFormat& format) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const double ms = TimedCommand(std::string("tar ") + format.fTarSwitch + " -xf " + Quoted(archive) +
                                 " -C " + Quoted(scratch) + " && sync");
  fs::remove_all(scratch);
  return ms;
}

double TimedRestore(const std::string& server, const std::string& archive, const std::string& scratch) {
  fs::remove_all(scratch);
  const double ms = TimedCommand(Quoted(server) + " --restore " + Quoted(archive) + " " +
                                 Quoted(scratch + "/Data") + " > /dev/null");
  fs::remove_all(scratch);
  return ms;
}

void WriteSettings(const std::string& home, unsigned short port, const std::string& backups,
                   const TFormat& format) {
  if (!(platform::RealFileSystem().WriteFile(
          home + "/Data/Parametres.ini",
          "[general]\r\nGestionServerPort=" + std::to_string(port) +
              "\r\nConsolePort=-1\r\n[sauvegarde]\r\nBackupTime=aucune\r\nBackupFolder=" + backups +
              "\r\nBackupFormat=" + format.fName + "\r\n",
          true)))
    throw std::runtime_error("cannot write a file of the bench");
}

// A row for a single figure: the value takes the place of the median and no percentile is set.
TResultRow Row(const std::string& name, double value, std::size_t count) {
  TResultRow r;
  r.fSection = kSection;
  r.fName = name;
  r.fCount = count;
  r.fMedian = value;
  return r;
}

}  // namespace

namespace {

// For each format: a backup of the idle server beside tar through the same compressor, and the restore
// of that archive into a new folder beside tar unpacking it followed by sync.
void AddFormatRows(TResultTable& table, const std::string& server, const std::string& home,
                   unsigned short port, const std::string& backups) {
  const std::string scratch = fs::path(home).parent_path().string() + "/restauration";
  for (const TFormat& format : kFormats) {
    std::cerr << "[bench] backup: " << format.fName << " archive and its restore, beside tar" << std::endl;
    fs::remove_all(backups);
    WriteSettings(home, port, backups, format);
    TBenchServer process(server, home, port);
    if (!process.StartAndWaitReady(std::chrono::seconds(300)))
      throw std::runtime_error("the server did not answer: " + process.StandardError());
    std::system("sync");
    const TBackupRun backup = TakeBackup(port, std::chrono::milliseconds(10));  // idle: followed closely
    process.Stop();
    const std::string archivePath =
        fs::path(backup.fArchive).is_absolute() ? backup.fArchive : home + "/" + backup.fArchive;
    TResultRow total = Row(std::string("backup total time, ") + format.fName + ", idle server (" +
                               backup.fResult + ", " + backup.fBytes + " bytes)",
                           backup.fMs, 1);
    total.fFloor = TimedTarCreate(home, format);
    total.fFloorName = std::string("tar ") + format.fTarSwitch + " of the same Data";
    total.fTarget = "< 2x floor";
    total.fMet = backup.fResult == "reussie" && backup.fMs < 2 * *total.fFloor;
    table.Add(total);
    if (backup.fResult != "reussie" || !fs::exists(archivePath)) continue;
    const double restore = TimedRestore(server, archivePath, scratch);
    TResultRow restored =
        Row(std::string("restore of that archive into a new folder (") + format.fName + ")", restore, 1);
    restored.fFloor = TimedTarExtract(archivePath, scratch, format);
    restored.fFloorName = std::string("tar ") + format.fTarSwitch + " -xf + sync";
    restored.fTarget = "< 2x floor";
    restored.fMet = restore < 2 * *restored.fFloor;
    table.Add(restored);
  }
  fs::remove_all(backups);
}

}  // namespace

void AddBackupRows(TResultTable& table, const std::string& server, const std::string& home,
                   unsigned short port, int pollers, const std::vector<std::string>& storeMessages) {
  if (storeMessages.empty()) throw std::runtime_error("no invoice to store during the backup");
  std::cerr << "[bench] backup: under load with a backup, then as long without" << std::endl;
  const std::string backups = fs::path(home).parent_path().string() + "/sauvegardes";
  const TFormat& loadFormat = kFormats[0];
  fs::remove_all(backups);
  WriteSettings(home, port, backups, loadFormat);
  TBenchServer process(server, home, port);
  if (!process.StartAndWaitReady(std::chrono::seconds(300)))
    throw std::runtime_error("the server did not answer: " + process.StandardError());
  // The runs before this one stored the first invoices of storeMessages, each from the first one.
  std::size_t nextStore = storeMessages.size() / 2;
  TBackupRun backup;
  const TWindow with = UnderLoad(port, pollers, storeMessages, nextStore, [&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto start = Clock::now();
    backup = TakeBackup(port);
    return TInterval{start, Clock::now()};
  });
  const double backupMs = backup.fMs;
  const TWindow without = UnderLoad(port, pollers, storeMessages, nextStore, [&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto start = Clock::now();
    FollowStatusFor(port, std::max(backupMs, 3000.0));
    return TInterval{start, Clock::now()};
  });
  process.Stop();
  fs::remove_all(backups);
  std::cerr << "[bench] backup: tar of the same Data folder" << std::endl;
  const double tar = TimedTarCreate(home, loadFormat);

  TResultRow longest =
      Row("longest probe round trip during the backup", with.fProbes.Max(), with.fProbes.Count());
  longest.fFloor = without.fProbes.Max();
  longest.fFloorName = "longest without a backup";
  longest.fTarget = "< 20 ms";
  longest.fMet = with.fProbes.Max() < 20;
  table.Add(longest);
  TResultRow beside = Row("  longest probe beside a store, with / without backup",
                          with.fProbesBesideStores.Max(), with.fProbesBesideStores.Count());
  beside.fFloor = without.fProbesBesideStores.Max();
  beside.fFloorName = "without a backup";
  table.Add(beside);
  TResultRow polls = SampleRow(kSection, "poll UPDATEGRILLEFACTURES during the backup (p99)", with.fPolls);
  polls.fFloor = without.fPolls.Percentile(99);
  polls.fFloorName = "p99 without a backup";
  table.Add(polls);
  TResultRow stores = SampleRow(kSection, "store UPDATEFACTURE during the backup", with.fStores);
  stores.fFloor = without.fStores.Median();
  stores.fFloorName = "without a backup";
  table.Add(stores);
  TResultRow total = Row(std::string("backup total time under load (") + loadFormat.fName + ", " +
                             backup.fResult + ", " + backup.fBytes + " bytes)",
                         backupMs, 1);
  total.fFloor = tar;
  total.fFloorName = std::string("tar ") + loadFormat.fTarSwitch + " of the same Data";
  total.fTarget = "< 2x floor";
  total.fMet = backup.fResult == "reussie" && backupMs < 2 * tar;
  table.Add(total);
  TResultRow lost = Row("requests unanswered, with / without a backup", with.fLost, 1);
  lost.fFloor = without.fLost;
  lost.fUnit = "";
  lost.fTarget = "0";
  lost.fMet = with.fLost == 0 && without.fLost == 0;
  table.Add(lost);
  AddFormatRows(table, server, home, port, backups);
}
