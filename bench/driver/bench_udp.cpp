/*
 * Measures the server over UDP on loopback, first with single probes, then with several polling
 * threads beside one storing thread. In RunPollingLoad the threads record times and received codes
 * under one mutex, and after they are joined each store is checked against each poller to count
 * the entries that should have arrived and did not.
 */
#include "driver/bench_udp.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "client/gestion_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// "FA10001;x" gives "FA10001"; a text without a separator is returned whole, since find then
// yields npos.
std::string FirstField(const std::string& s) {
  return s.substr(0, s.find(';'));
}

}  // namespace

TSamples MeasureProbe(unsigned short port, int runs) {
  TGestionClient client("127.0.0.1", port, "127.0.0.1");
  TSamples samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // A probe without an answer adds no sample, so the count can be lower than runs.
    if (client.Probe(std::chrono::seconds(2))) samples.AddSince(start);
  }
  return samples;
}

TUdpFigures RunPollingLoad(unsigned short port, int pollers, int seconds,
                           const std::vector<std::string>& storeMessages) {
  TUdpFigures figures;
  // Guards figures, stores and the poller states while the threads run. pollerState gets its full
  // size before the first thread starts, so the reference each poller keeps to its own element
  // stays valid.
  std::mutex mutex;
  struct TStore {
    std::string fCode;
    Clock::time_point fSent, fAnswered;
    bool fOk;
  };
  std::vector<TStore> stores;
  struct TPoller {
    std::set<std::string> fSeen;
    Clock::time_point fFirstAnswered{}, fLastSent{};
    bool fHasQueue = false;
  };
  std::vector<TPoller> pollerState(static_cast<std::size_t>(pollers));
  // Set 200 ms ahead, to leave time to create the threads before the first poll is due.
  const auto start = Clock::now() + std::chrono::milliseconds(200);
  const auto end = start + std::chrono::seconds(seconds);

  std::vector<std::thread> threads;
  for (int p = 0; p < pollers; ++p) {
    // p is captured by value because the loop changes it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, p] {
      TGestionClient client("127.0.0.1", port, "127.0.0." + std::to_string(p + 2));
      TPoller& me = pollerState[static_cast<std::size_t>(p)];
      // The clients' polls are spread over the 2-second period.
      for (auto next = start + std::chrono::milliseconds(2000 * p / pollers); next < end;
           next += std::chrono::seconds(2)) {
        // With 4 pollers the first polls fall at 0, 500, 1000 and 1500 ms. The schedule does not
        // depend on when replies come.
        std::this_thread::sleep_until(next);
        const auto sent = Clock::now();
        std::optional<std::string> reply =
            client.Request("UPDATEGRILLEFACTURES", "", std::chrono::seconds(10));
        const auto answered = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        ++figures.fPollsSent;
        if (!reply) continue;
        ++figures.fPollsAnswered;
        figures.fPolls.Add(std::chrono::duration<double, std::milli>(answered - sent).count());
        figures.fPollTimes.emplace_back(sent, answered);
        // The first answered poll is the moment from which the poller is taken to have a queue;
        // earlier stores are not expected in it.
        if (!me.fHasQueue) {
          me.fHasQueue = true;
          me.fFirstAnswered = answered;
        }
        // Reached for answered polls only, so a lost last poll does not raise the number of
        // expected entries.
        me.fLastSent = sent;
        // Entries are listing lines (code;date;...), "code;del" or "code;similarity;code".
        std::size_t pos = 0;
        const std::string& r = *reply;
        while (pos < r.size()) {
          const std::size_t e = r.find(';', pos);
          const std::string field = r.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
          // Keeps every field that starts with FA, wherever it stands in an entry. A set is
          // enough, as the check asks only whether a code was seen.
          if (field.rfind("FA", 0) == 0) me.fSeen.insert(field);
          if (e == std::string::npos) break;
          pos = e + 1;
        }
      }
    });
  }
  threads.emplace_back([&] {
    // The pollers end at address pollers + 1, so the storing client takes the next one.
    TGestionClient client("127.0.0.1", port, "127.0.0." + std::to_string(pollers + 2));
    std::size_t i = 0;
    for (auto next = start + std::chrono::milliseconds(500); next < end && i < storeMessages.size();
         next += std::chrono::seconds(1), ++i) {
      std::this_thread::sleep_until(next);
      const auto sent = Clock::now();
      std::optional<std::string> reply =
          client.Request("UPDATEFACTURE", storeMessages[i], std::chrono::seconds(10));
      const auto answered = Clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      ++figures.fStoresSent;
      stores.push_back({FirstField(storeMessages[i]), sent, answered, reply.has_value()});
      if (!reply) continue;
      ++figures.fStoresAnswered;
      figures.fStores.Add(std::chrono::duration<double, std::milli>(answered - sent).count());
      figures.fStoreTimes.emplace_back(sent, answered);
    }
  });
  for (std::thread& t : threads) t.join();

  // A store answered after a client's queue existed and before that client's last poll was sent is
  // in that poll's reply or an earlier one.
  for (const TPoller& p : pollerState)
    for (const TStore& s : stores)
      if (s.fOk && p.fHasQueue && s.fSent > p.fFirstAnswered && s.fAnswered < p.fLastSent) {
        // Both comparisons are strict: a store sent before the first answered poll came back, or
        // answered after the last one left, could rightly be absent and is not counted.
        ++figures.fEntriesExpected;
        if (!p.fSeen.count(s.fCode)) ++figures.fEntriesMissed;
      }
  return figures;
}
