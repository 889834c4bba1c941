/*
 * Puts a running server under a timed mix of office clients, short-lived addresses and malformed
 * datagrams, then reports its lost replies, reply times and memory. RunSoakOnHome writes the
 * settings, starts the server and measures bursts before handing over to RunSoak, which starts one
 * thread per actor and samples memory while they work. The threads share the totals under a mutex,
 * a countdown of new invoices and read-only invoice texts. The report reads the totals without the
 * lock, which is sound only because every thread has been joined by then.
 */
#include "driver/bench_soak.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "client/gestion_client.h"
#include "common/lxmldbmanager_unit.h"
#include "driver/bench_burst.h"
#include "driver/bench_server_process.h"
#include "driver/bench_stats.h"
#include "platform/file_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A reply not in by then counts as lost. A full listing leaves at the paced rate of one datagram per
// client every 20 ms (the invoices of an office of 100,000 take over 8 s) and clients asking together
// share the sending budget: a listing is given a minute.
constexpr milliseconds kTimeout{5000};
constexpr milliseconds kListingTimeout{60000};
// Source ports of one address that send the junk run's multi-part fragments.
constexpr int kFragmentPorts = 1000;

// Memory resident at this moment, unlike the peak that PeakMemoryMB gives. std::stod skips the
// blanks and stops before the unit: 51200 kB gives 50 MB. Once the process is gone the result is
// 0.
double ResidentMB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Empty text gives no field at all, and a final separator gives an empty last field: "A;" yields
// "A" and "". The loop condition never changes; the break ends it.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (!text.empty()) {
    const std::size_t end = text.find(';', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// What the office's clients store: the text of stored invoices after their code, read once from the
// index, so that a store is an existing invoice changed or a new one under a fresh code.
struct TInvoiceTexts {
  // The two lists run in parallel: the text at an index belongs to the code at the same index.
  std::vector<std::string> fCodes;
  std::vector<std::string> fHeaders;  // ";date;client;...;poids_estime;1;<one line>"
};

TInvoiceTexts ReadInvoiceTexts(const std::string& home) {
  platform::TFiles files;
  TXMLDBManager store(files, home + "/Data/Factures.xml");
  TInvoiceTexts texts;
  const std::vector<std::string> codes = Fields(store.Get("factures.facture.code", -1));
  // The step spreads the sample over the whole index: 100,000 codes are read at every 200th, 300
  // codes one by one. Division rounds down, so 1,200 codes give a step of 2 and the limit of 500
  // ends the loop.
  for (std::size_t i = 0; i < codes.size() && texts.fCodes.size() < 500;
       i += std::max<std::size_t>(1, codes.size() / 500)) {
    const std::string p = "factures.facture-code=" + codes[i] + ".";
    std::string header;
    // The order of these names is the order of the fields in the stored message. Each value
    // follows its separator, so a code put directly in front completes the message.
    for (const char* f : {"date", "client", "societe", "montant_ht", "montant_ttc", "port", "poids_estime"}) {
      header += ';';
      header += store.Get(p + f, -1);
    }
    texts.fCodes.push_back(codes[i]);
    texts.fHeaders.push_back(header + ";1;3400930000001;PRODUIT SOAK;1;1,00;1,00");
  }
  if (texts.fCodes.empty()) throw std::runtime_error("the data folder holds no invoice");
  return texts;
}

// Filled by all the client threads at once; each change to a field is made while holding fMutex.
struct TSoakTotals {
  std::mutex fMutex;
  TSamples fSmall, fListings;
  long fSent = 0, fLost = 0;
  std::map<std::string, long> fLostById;
  long fJunkSent = 0, fRefusedSent = 0, fRefusedAnswered = 0;
  long fTransientSessions = 0;

  // A lost request is counted by id but adds no sample, so the percentiles describe answered
  // requests only and have to be read together with the lost count.
  void Record(const std::string& id, bool listing, Clock::time_point sent, bool answered) {
    std::lock_guard<std::mutex> lock(fMutex);
    ++fSent;
    if (!answered) {
      ++fLost;
      ++fLostById[id];
      return;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    (listing ? fListings : fSmall).Add(ms);
  }
};

// One request of an allowed client, timed and counted.
std::optional<std::string> Ask(TGestionClient& client, TSoakTotals& totals, const std::string& id,
                               const std::string& msg = "") {
  const auto sent = Clock::now();
  // The prefix must stand at the very start: GRILLEDEVIS is a listing, while the poll
  // UPDATEGRILLEDEVIS is a small request with the short timeout.
  const bool listing = id.rfind("GRILLE", 0) == 0;
  std::optional<std::string> reply = client.Request(id, msg, listing ? kListingTimeout : kTimeout);
  totals.Record(id, listing, sent, reply.has_value());
  return reply;
}

void OfficeClient(int index, unsigned short port, Clock::time_point arrival, Clock::time_point end,
                  const TInvoiceTexts& texts, std::atomic<int>& newInvoicesLeft, int storeEveryCycles,
                  TSoakTotals& totals) {
  std::this_thread::sleep_until(arrival);
  TGestionClient client("127.0.0.1", port, "127.0.0." + std::to_string(index + 2));
  // A fixed seed for each index makes a client draw the same sequence of numbers in every run.
  std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1u);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // A client program starts with the three listings, then polls.
  for (const char* id : {"GRILLEFACTURES", "GRILLEDEVIS", "GRILLEAVOIRS"}) Ask(client, totals, id);
  // First polls are set 100 ms apart by index, so 20 clients starting together would fill the 2 s
  // period evenly: client 5 waits 500 ms.
  auto next = Clock::now() + milliseconds(2000 * index / 20);
  // The schedule moves on from the planned time, not from the last reply. After a slow reply
  // sleep_until returns at once, and the client catches up on the cycles it owes.
  for (int cycle = 1; next < end; ++cycle, next += seconds(2)) {
    std::this_thread::sleep_until(next);
    Ask(client, totals, "UPDATEGRILLEFACTURES");
    if (cycle % 3 == 0) Ask(client, totals, "UPDATEGRILLEDEVIS");
    if (cycle % 3 == 1) Ask(client, totals, "UPDATEGRILLEAVOIRS");
    if (random() % 2 == 0) Ask(client, totals, "INFOFACTURE", texts.fCodes[pick(texts.fCodes.size())]);
    // Comparing with the index staggers the stores: with a store every 96 cycles, client 0 stores
    // at cycle 96 and client 5 at cycles 5 and 101.
    if (cycle % storeEveryCycles == index % storeEveryCycles) {
      const std::size_t i = pick(texts.fCodes.size());
      // fetch_sub returns the count before the decrement: with 1 left, one client gets 1 and
      // stores a new invoice, the next gets 0 and rewrites a stored one. The shared atomic keeps
      // two clients from taking the same place.
      if (newInvoicesLeft.fetch_sub(1) > 0) {
        if (std::optional<std::string> code = Ask(client, totals, "NEWFACTURECODE"))
          Ask(client, totals, "UPDATEFACTURE", *code + texts.fHeaders[i]);
      } else {
        Ask(client, totals, "UPDATEFACTURE", texts.fCodes[i] + texts.fHeaders[i]);
      }
    }
    // 150 cycles of 2 s put a full listing about every five minutes for each client, at a
    // different cycle for neighbouring indexes.
    if (cycle % 150 == index % 150) Ask(client, totals, "GRILLEDEVIS");
  }
}

// Addresses that come for a short while (a listing, a code reservation, a few polls) and never again.
void Transients(int first, int count, int threads, unsigned short port, Clock::time_point start,
                Clock::time_point end, int total, TSoakTotals& totals) {
  // Arrivals are spread evenly over the run: 120 addresses in 60 minutes come one every 30 s. The
  // lower bound of 1 avoids a division by zero.
  const auto spacing = (end - start) / std::max(1, total);
  // Each thread takes every threads-th address, so thread 1 of 4 plays 1, 5, 9 and so on. A
  // session pauses for at least 2.1 s, and several threads let sessions overlap when arrivals are
  // closer than that.
  for (int k = first; k < count; k += threads) {
    std::this_thread::sleep_until(start + spacing * k);
    if (Clock::now() >= end) return;
    TGestionClient client("127.0.0.1", port,
                          "127.1." + std::to_string(k / 250) + "." + std::to_string(k % 250 + 1));
    Ask(client, totals, "GRILLEAVOIRS");
    Ask(client, totals, k % 2 == 0 ? "NEWDEVISCODE" : "NEWAVOIRCODE");
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(milliseconds(700));
      Ask(client, totals, "UPDATEGRILLEAVOIRS");
    }
    std::lock_guard<std::mutex> lock(totals.fMutex);
    ++totals.fTransientSessions;
  }
}

// Malformed datagrams from allowed addresses (fragments from 1,000 source ports), and well-formed requests
// from addresses outside the client networks (which must get no answer at all).
void Junk(unsigned short port, Clock::time_point end, int perSecond, TSoakTotals& totals) {
  std::mt19937 random(99);
  std::vector<std::unique_ptr<TGestionClient>> refused;
  for (int i = 0; i < 16; ++i)
    refused.push_back(
        std::make_unique<TGestionClient>("127.0.0.1", port, "127.200.0." + std::to_string(i + 1)));
  // Fragments come from 1,000 source ports of one address, each a sender of its own to the server.
  std::vector<std::unique_ptr<TGestionClient>> ports;
  for (int i = 0; i < kFragmentPorts; ++i)
    ports.push_back(std::make_unique<TGestionClient>("127.0.0.1", port, "127.4.0.1"));
  // Whole milliseconds: 30 a second gives a period of 33 ms. perSecond must not exceed 1,000, as
  // next advances only with a period of at least 1 ms.
  const auto period = milliseconds(1000) / std::max(1, perSecond);
  long n = 0;
  for (auto next = Clock::now(); next < end; next += period, ++n) {
    std::this_thread::sleep_until(next);
    // One datagram in four comes from a refused address, taking the 16 in turn.
    if (n % 4 == 3) {
      TGestionClient& forged = *refused[static_cast<std::size_t>(n / 4) % refused.size()];
      // Alternates the two messages: n = 3 sends the first, n = 7 the second.
      forged.SendRaw(n % 8 == 3 ? "test" : "UPDATEGRILLEFACTURES;");
      std::lock_guard<std::mutex> lock(totals.fMutex);
      ++totals.fRefusedSent;
      continue;
    }
    // These addresses lie inside the allowed network, so what is tested is the handling of the
    // content, not the refusal of the sender.
    TGestionClient junk("127.0.0.1", port,
                        "127.3." + std::to_string(random() % 200) + "." + std::to_string(random() % 250 + 1));
    std::string datagram;
    // Turns taken by the refused senders do not starve a case: of 20 values of n, the skipped 3,
    // 7, 11, 15 and 19 fall one on each case, which leaves three of each.
    switch (n % 5) {
      case 0:
        for (int i = 0; i < 40; ++i)
          datagram += static_cast<char>(random() % 256 == ';' ? ' ' : random() % 256);
        break;
      case 1:
        datagram = "partiel;x;2;ID;a";
        break;
      // Announces 200 parts and sends just the first.
      case 2:
        datagram = "partiel;1;200;ID;" + std::string(2000, 'p');
        break;  // never completed
      // Here the announced number of parts is far larger than what is sent.
      case 3:
        datagram = "partiel;1;999999;ID;a";
        break;
      default:
        datagram = std::string(1 + random() % 3000, 'j');
        break;
    }
    if (n % 5 == 1 || n % 5 == 2)
      ports[static_cast<std::size_t>(n) % ports.size()]->SendRaw(datagram);
    else
      junk.SendRaw(datagram);
    std::lock_guard<std::mutex> lock(totals.fMutex);
    ++totals.fJunkSent;
  }
  // Runs after the last datagram has gone out. Each reply found counts against the report's target
  // of 0.
  for (auto& forged : refused) {
    const long answers = static_cast<long>(forged->ReceiveAll(milliseconds(300)).size());
    std::lock_guard<std::mutex> lock(totals.fMutex);
    totals.fRefusedAnswered += answers;
  }
}

std::string Fixed(double value, int decimals = 1) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(decimals);
  out << value;
  return out.str();
}

}  // namespace

std::string SoakParameters(unsigned short port, const TSoakOptions& options) {
  return "[general]\r\nGestionServerPort=" + std::to_string(port) +
         "\r\nListenAddress=127.0.0.1\r\nClientNetworks=127.0.0.0/9\r\nClientQueueIdleMinutes=" +
         std::to_string(std::max(1, options.fMinutes / 10)) + "\r\n[sauvegarde]\r\nBackupTime=aucune\r\n";
}

std::string RunSoak(TBenchServer& server, unsigned short port, const std::string& home,
                    const TSoakOptions& options) {
  const TInvoiceTexts texts = ReadInvoiceTexts(home);
  TSoakTotals totals;
  std::atomic<int> newInvoicesLeft{options.fNewInvoices};
  // A cycle lasts 2 s, hence 30 a minute. The interval below aims at three stores for each new
  // invoice: 480 minutes, 20 clients and 1,000 new invoices give 14,400 cycles and a store every
  // 96, so about 3,000 stores, of which the first 1,000 or so are new.
  const int cycles = options.fMinutes * 30;
  // Every client stores about as often as a day's new invoices and changes need.
  const int storeEveryCycles = std::max(1, cycles * options.fClients / std::max(1, 3 * options.fNewInvoices));

  const auto start = Clock::now();
  const auto end = start + std::chrono::minutes(options.fMinutes);
  std::vector<std::thread> threads;
  // The office's clients arrive over the first tenth of the day, as people come in.
  for (int c = 0; c < options.fClients; ++c)
    threads.emplace_back(OfficeClient, c, port, start + (end - start) / 10 * c / options.fClients, end,
                         std::cref(texts), std::ref(newInvoicesLeft), storeEveryCycles, std::ref(totals));
  constexpr int kTransientThreads = 4;
  for (int t = 0; t < kTransientThreads; ++t)
    threads.emplace_back(Transients, t, options.fTransients, kTransientThreads, port, start, end,
                         options.fTransients, std::ref(totals));
  threads.emplace_back(Junk, port, end, options.fJunkPerSecond, std::ref(totals));

  std::ostringstream memory;
  std::vector<double> samples;
  // Eleven samples, from 0% to 100%, taken by this thread while the others send. The last is taken
  // at the end time, before the join, so some requests may still be under way.
  for (int tenth = 0; tenth <= 10; ++tenth) {
    std::this_thread::sleep_until(start + (end - start) * tenth / 10);
    samples.push_back(ResidentMB(server.Pid()));
    memory << "  " << tenth * 10 << "%: " << Fixed(samples.back()) << " MB\n";
  }
  // Needed before the report, which reads the totals without their mutex, and before the locals
  // that the threads hold by reference go away.
  for (std::thread& t : threads) t.join();

  std::ostringstream report;
  report << "Soak run: " << options.fMinutes << " min, " << options.fClients
         << " office clients (poll every 2 s, reads, stores, listings), " << totals.fTransientSessions
         << " short-lived client addresses, " << totals.fJunkSent << " junk datagrams, "
         << totals.fRefusedSent << " datagrams from refused addresses\n";
  report << "Server memory (VmRSS):\n" << memory.str();
  // Index 5 is the sample at 50%. Growth is judged from there because the clients' arrival falls
  // in the first tenth: 80 MB then 84 MB reads as 4.0 MB, 5.0 %. The floor of 1.0 avoids dividing
  // by zero.
  const double mid = samples[5], last = samples.back();
  report << "  growth over the second half: " << Fixed(last - mid) << " MB ("
         << Fixed(100 * (last - mid) / std::max(1.0, mid)) << " %)\n";
  report << "Requests of allowed clients: " << totals.fSent << ", replies lost: " << totals.fLost
         << " (target 0)\n";
  for (const auto& [id, lost] : totals.fLostById) report << "  lost " << id << ": " << lost << "\n";
  report << "Small requests: " << totals.fSmall.Count() << ", p50 " << Fixed(totals.fSmall.Median(), 2)
         << " ms, p99 " << Fixed(totals.fSmall.Percentile(99), 2) << " ms (target < 100 ms), max "
         << Fixed(totals.fSmall.Max(), 2) << " ms\n";
  report << "Full listings: " << totals.fListings.Count() << ", p50 " << Fixed(totals.fListings.Median(), 2)
         << " ms, p99 " << Fixed(totals.fListings.Percentile(99), 2) << " ms\n";
  report << "Replies received by refused addresses: " << totals.fRefusedAnswered << " (target 0)\n";
  // Only lost replies and the p99 of small requests decide the verdict; memory growth and replies
  // to refused addresses are reported for the reader to judge.
  report << "Verdict: "
         << (totals.fLost == 0 && totals.fSmall.Percentile(99) < 100 ? "targets met" : "TARGETS MISSED")
         << "\n";
  return report.str();
}

std::string RunSoakOnHome(const std::string& serverBinary, const std::string& home,
                          const TSoakOptions& options) {
  const unsigned short port = FreeUdpPort();
  // Replaces the settings in the data folder, so home should be a copy that may be changed. It
  // comes before the start so that the server finds this port and network when it comes up.
  if (!(platform::RealFileSystem().WriteFile(home + "/Data/Parametres.ini", SoakParameters(port, options),
                                             true)))
    throw std::runtime_error("cannot write a file of the bench");
  // The junk run's 1,000 fragment sockets and the bursts' senders need more files than a default limit.
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    // The soft limit may be raised to the hard one without privileges. The server is forked later
    // and inherits the raised limit.
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  // If a later step throws, the destructor stops the process.
  TBenchServer server(serverBinary, home, port);
  if (!server.StartAndWaitReady(std::chrono::seconds(300)))
    throw std::runtime_error("the server did not answer: " + server.StandardError());
  // The bursts run on the same server process, so its peak memory below covers them as well as the
  // soak.
  const TBurstFigures bursts = MeasureBursts(port, ReadInvoiceTexts(home).fCodes.front());
  std::string report = "Bursts before the soak:\n" + BurstReport(bursts) + "\n";
  report += RunSoak(server, port, home, options);
  // Read before Stop, after which there is no process to ask and the result would be 0.
  const double peak = server.PeakMemoryMB();
  const int status = server.Stop();
  report += "Peak memory (VmHWM): " + Fixed(peak) +
            " MB; exit status after SIGTERM: " + std::to_string(status) + "\n";
  return report;
}
