/*
 * Measures how the server shares itself out between clients that ask at the same time.
 * MeasureFairness first runs one client alone, which also yields the invoice code that the later
 * small requests carry, then small requests beside a listing, then the rush. Its requests go
 * through one pair of counters, so that lost replies can be reported over the whole measure.
 * PollsBehindStores sends nothing: it sorts the times that a polling run has already recorded. The
 * two Add functions turn the figures into table rows.
 */
#include "driver/bench_fairness.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "client/gestion_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kListings[] = {"GRILLEFACTURES", "GRILLEDEVIS", "GRILLEAVOIRS"};
// Long enough for the largest listing of a big office at one datagram per 20 ms, with room to spare.
constexpr auto kListingTimeout = 180s;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Loopback addresses of the clients of each measure, apart from those of the polling run.
std::string Address(int block, int i) {
  // Address(13, 4) gives 127.0.13.5. The last part is i + 1, so i must stay below 255.
  return "127.0." + std::to_string(block) + "." + std::to_string(i + 1);
}

// Atomic because the pollers and rushing clients count from their own threads.
struct TCounts {
  std::atomic<int> fSent{0}, fAnswered{0};
};

// The request is counted before the wait and the answer only when a reply came, so sent minus
// answered is the number lost, timeouts included.
std::optional<std::string> Counted(TGestionClient& client, TCounts& counts, const std::string& id,
                                   const std::string& msg, std::chrono::milliseconds timeout) {
  ++counts.fSent;
  std::optional<std::string> reply = client.Request(id, msg, timeout);
  if (reply) ++counts.fAnswered;
  return reply;
}

// The small requests of a client: INFOFACTURE of one invoice and the invoice poll, alternately, every
// 50 ms until `stop`.
void SmallRequestsUntil(TGestionClient& client, const std::string& code, const std::atomic<bool>& stop,
                        TSamples& infos, TSamples& polls, TCounts& counts) {
  // `stop` is looked at between requests, so a request under way is still waited for, up to its 10
  // s timeout.
  for (int i = 0; !stop; ++i) {
    const bool info = i % 2 == 0;
    const auto sent = Clock::now();
    // An unanswered request adds no sample; it shows up in the counts instead.
    if (Counted(client, counts, info ? "INFOFACTURE" : "UPDATEGRILLEFACTURES", info ? code : "", 10s))
      (info ? infos : polls).AddSince(sent);
    // The pace counts from the sending: a reply after 20 ms leaves a pause of 30 ms, one after 70
    // ms leaves none.
    std::this_thread::sleep_until(sent + 50ms);
  }
}

}  // namespace

TFairnessFigures MeasureFairness(unsigned short port, int rushClients, int pollers,
                                 const TBenchServer& server) {
  TFairnessFigures f;
  f.fRushClients = rushClients;
  TCounts counts;

  // One client alone: the three listings, and an invoice code for the small requests.
  std::string code;
  {
    TGestionClient alone("127.0.0.1", port, Address(10, 0));
    for (int run = 0; run < 2; ++run) {
      const auto start = Clock::now();
      for (const char* id : kListings) {
        std::optional<std::string> reply = Counted(alone, counts, id, "", kListingTimeout);
        // Without the listings there is neither a floor for the rush nor an invoice code, so the
        // measure ends here.
        if (!reply) throw std::runtime_error(std::string("no reply to ") + id);
        // The conversion to std::string makes this compare the text; two plain char pointers would
        // compare addresses.
        if (std::string(id) == "GRILLEFACTURES") {
          f.fInvoiceListingBytes = reply->size();
          // The code is the text before the first semicolon: a reply that starts with "FA36001;"
          // gives FA36001.
          code = reply->substr(0, reply->find(';'));
        }
      }
      f.fThreeListingsAlone.AddSince(start);
    }
  }
  {
    TGestionClient small("127.0.0.1", port, Address(11, 0));
    std::atomic<bool> stop{false};
    // Two seconds at one request per 50 ms give about 40 requests, half of each kind.
    std::thread timer([&] {
      std::this_thread::sleep_for(2s);
      stop = true;
    });
    SmallRequestsUntil(small, code, stop, f.fInfoFactureAlone, f.fPollAlone, counts);
    timer.join();
  }

  // Small requests of one client while another receives the invoice listing.
  {
    TGestionClient listing("127.0.0.1", port, Address(12, 0));
    TGestionClient small("127.0.0.1", port, Address(12, 1));
    std::atomic<bool> stop{false};
    // The end of the listing, answered or timed out, stops the small requests, so they are sent
    // only while it is under way.
    std::thread big([&] {
      Counted(listing, counts, "GRILLEFACTURES", "", kListingTimeout);
      stop = true;
    });
    // A head start, so that the listing is already being served when the first small request goes
    // out.
    std::this_thread::sleep_for(200ms);
    SmallRequestsUntil(small, code, stop, f.fInfoFactureBeside, f.fPollBeside, counts);
    big.join();
  }

  // The morning rush: rushing clients all ask their three listings at once, while pollers poll every 2 s.
  {
    // Guards fRushPolls, which the poller threads fill together.
    std::mutex mutex;
    std::atomic<bool> rushOver{false};
    const auto rushStart = Clock::now() + 2500ms;  // the pollers are under way by then
    std::vector<std::thread> threads;
    for (int p = 0; p < pollers; ++p)
      threads.emplace_back([&, p] {
        TGestionClient client("127.0.0.1", port, Address(13, p));
        // The first polls are spread over one period: with 20 pollers, number 5 starts after 500
        // ms. Adding 2 s to `next`, not to the time of the reply, keeps each poller on its own
        // schedule.
        for (auto next = Clock::now() + std::chrono::milliseconds(2000 * p / pollers); !rushOver;
             next += 2s) {
          std::this_thread::sleep_until(next);
          const auto sent = Clock::now();
          if (!Counted(client, counts, "UPDATEGRILLEFACTURES", "", 10s)) continue;
          const auto answered = Clock::now();
          std::lock_guard<std::mutex> lock(mutex);
          // A poll counts only if it was sent after the rush began and answered before it ended;
          // the earlier ones are a warm-up.
          if (sent >= rushStart && !rushOver) f.fRushPolls.Add(MsBetween(sent, answered));
        }
      });
    // Sized beforehand so that each rushing thread writes its own element and needs no lock.
    std::vector<Clock::time_point> finished(static_cast<std::size_t>(rushClients), rushStart);
    std::vector<std::thread> rushers;
    for (int c = 0; c < rushClients; ++c)
      rushers.emplace_back([&, c] {
        TGestionClient client("127.0.0.1", port, Address(14, c));
        std::this_thread::sleep_until(rushStart);
        for (const char* id : kListings) Counted(client, counts, id, "", kListingTimeout);
        finished[static_cast<std::size_t>(c)] = Clock::now();
      });
    for (std::thread& t : rushers) t.join();
    // The joins above make `finished` complete. The rush lasts as long as its slowest client,
    // which gives a single sample.
    f.fRush.Add(MsBetween(rushStart, *std::max_element(finished.begin(), finished.end())));
    f.fPeakMemoryMB = server.PeakMemoryMB();
    // Set after the last rushing client is done. A poller sees it once its current sleep or
    // request is over, so the joins can take a moment.
    rushOver = true;
    for (std::thread& t : threads) t.join();
  }
  f.fRequestsSent = counts.fSent;
  f.fRequestsAnswered = counts.fAnswered;
  return f;
}

// Compares each poll with each store of the run, so the work grows with the product of the two
// counts.
TPollsBehindStores PollsBehindStores(const TUdpFigures& load, double thresholdMs) {
  TPollsBehindStores b;
  b.fThresholdMs = thresholdMs;
  for (const auto& [sent, answered] : load.fPollTimes) {
    bool overlaps = false;
    // Two spans overlap when each starts before the other ends: a poll from 100 to 130 ms overlaps
    // a store from 120 to 180, but not one that starts at 130.
    for (const auto& [storeSent, storeAnswered] : load.fStoreTimes)
      if (sent < storeAnswered && storeSent < answered) overlaps = true;
    const double ms = MsBetween(sent, answered);
    (overlaps ? b.fOverlapping : b.fOthers).Add(ms);
    if (ms > thresholdMs) {
      ++b.fSlow;
      if (overlaps) ++b.fSlowOverlapping;
    }
  }
  return b;
}

namespace {

// A row for a plain number: the value stands in the median column, `of` in the count column, and
// the caller sets a target if there is one.
TResultRow Count(const std::string& section, const std::string& name, double value, std::size_t of) {
  TResultRow r;
  r.fSection = section;
  r.fName = name;
  r.fCount = of;
  r.fMedian = value;
  r.fUnit = "";
  return r;
}

}  // namespace

void AddFairnessRows(TResultTable& table, const TFairnessFigures& f, double echoFloorMs) {
  const std::string section = "fair delivery over UDP on loopback (real server process)";
  const std::string kb = std::to_string(f.fInvoiceListingBytes / 1024) + " KB";
  table.Add(SampleRow(section, "one client alone: GRILLEFACTURES (" + kb + "), GRILLEDEVIS, GRILLEAVOIRS",
                      f.fThreeListingsAlone));
  // Pointers in the tuples spare a copy of the sample sets.
  for (const auto& [name, beside, alone] :
       {std::tuple{"INFOFACTURE", &f.fInfoFactureBeside, &f.fInfoFactureAlone},
        std::tuple{"UPDATEGRILLEFACTURES", &f.fPollBeside, &f.fPollAlone}}) {
    TResultRow r =
        SampleRow(section, std::string(name) + " while another client receives GRILLEFACTURES", *beside);
    r.fFloor = alone->Median();
    r.fFloorName = "the same request alone";
    r.fTarget = "p99 < 60 ms";
    r.fMet = beside->Percentile(99) < 60;
    table.Add(r);
  }
  {
    TResultRow r = SampleRow(section,
                             "morning rush: " + std::to_string(f.fRushClients) +
                                 " clients ask the three listings at once, last one served",
                             f.fRush);
    // One sample has no meaningful 99th percentile.
    r.fP99.reset();
    r.fFloor = f.fThreeListingsAlone.Median();
    r.fFloorName = "one client alone";
    r.fTarget = "< 1.3x floor";
    // If one client alone needs 1000 ms, the last of the rushing clients must be served in under
    // 1300 ms.
    r.fMet = f.fRush.Median() < 1.3 * *r.fFloor;
    table.Add(r);
  }
  {
    TResultRow r = SampleRow(section, "morning rush: polls of the other clients, every 2 s", f.fRushPolls);
    r.fFloor = echoFloorMs;
    r.fFloorName = "bare UDP echo";
    r.fTarget = "p99 < 100 ms";
    r.fMet = f.fRushPolls.Percentile(99) < 100;
    table.Add(r);
  }
  {
    TResultRow r;
    r.fSection = section;
    r.fName = "morning rush: peak memory (VmHWM)";
    r.fCount = 1;
    r.fMedian = f.fPeakMemoryMB;
    r.fUnit = "MB";
    r.fTarget = "< 400 MB";
    r.fMet = f.fPeakMemoryMB < 400;
    table.Add(r);
  }
  {
    // With 500 requests sent and 498 answered, the row shows 2 and misses its target.
    TResultRow r = Count(section, "replies lost (of " + std::to_string(f.fRequestsSent) + " requests)",
                         f.fRequestsSent - f.fRequestsAnswered, static_cast<std::size_t>(f.fRequestsSent));
    r.fTarget = "0";
    r.fMet = f.fRequestsSent == f.fRequestsAnswered;
    table.Add(r);
  }
}

void AddPollsBehindStoresRows(TResultTable& table, const TPollsBehindStores& behind) {
  const std::string mixed = "over UDP on loopback (real server process)";
  // The two groups split the same polls, so their counts add up to the answered polls that were
  // recorded.
  table.Add(SampleRow(mixed, "  polls whose round trip overlapped a store", behind.fOverlapping));
  table.Add(SampleRow(mixed, "  polls that overlapped no store", behind.fOthers));
  table.Add(Count(mixed,
                  "  polls slower than " + std::to_string(static_cast<int>(behind.fThresholdMs)) +
                      " ms that overlapped a store (of " + std::to_string(behind.fSlow) + " slow)",
                  behind.fSlowOverlapping, static_cast<std::size_t>(behind.fSlow)));
}
