#pragma once
// The server over real UDP on loopback: the probe's round trip, and clients polling their change
// queues while another stores invoices.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "driver/bench_stats.h"

struct TUdpFigures {
  TSamples fProbe;
  TSamples fPolls;
  TSamples fStores;
  int fPollsSent = 0, fPollsAnswered = 0;
  int fStoresSent = 0, fStoresAnswered = 0;
  // Stored invoices that a polling client should have received in its queue and did not.
  int fEntriesMissed = 0;
  int fEntriesExpected = 0;
  // When each answered poll and store was sent and answered.
  using TInterval = std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>;
  std::vector<TInterval> fPollTimes, fStoreTimes;
};

// Round trips of the probe "test" from 127.0.0.1.
TSamples MeasureProbe(unsigned short port, int runs);

// `pollers` clients (127.0.0.2, 127.0.0.3...) poll their invoice queue every 2 s while one more client
// stores one of storeMessages every second, for `seconds` seconds.
TUdpFigures RunPollingLoad(unsigned short port, int pollers, int seconds,
                           const std::vector<std::string>& storeMessages);
