#pragma once
// Fair delivery over UDP on loopback: small requests answered while another client receives a full
// listing, the morning rush of clients fetching their listings while others poll, and how often a poll
// waits behind a store in the mixed run.
#include <string>

#include "driver/bench_server_process.h"
#include "driver/bench_stats.h"
#include "driver/bench_udp.h"

struct TFairnessFigures {
  // One client alone fetching the three full listings, one after another.
  TSamples fThreeListingsAlone;
  std::size_t fInvoiceListingBytes = 0;
  // Small requests of one client alone, then while another client receives the invoice listing.
  TSamples fInfoFactureAlone, fPollAlone;
  TSamples fInfoFactureBeside, fPollBeside;
  // The morning rush: time until the last rushing client has its three listings, and the polls of the
  // other clients meanwhile.
  TSamples fRush;
  TSamples fRushPolls;
  int fRushClients = 0;
  double fPeakMemoryMB = 0;
  int fRequestsSent = 0, fRequestsAnswered = 0;
};

// Runs the measures against the server on that port, reading its peak memory after the rush.
TFairnessFigures MeasureFairness(unsigned short port, int rushClients, int pollers,
                                 const TBenchServer& server);

// How the polls of the mixed run (pollers plus a storing client) relate to the stores: polls whose
// round trip overlapped a store's, and their share of the slow polls.
struct TPollsBehindStores {
  TSamples fOverlapping, fOthers;
  int fSlow = 0;             // polls slower than the threshold
  int fSlowOverlapping = 0;  // of those, the ones that overlapped a store
  double fThresholdMs = 0;
};
TPollsBehindStores PollsBehindStores(const TUdpFigures& load, double thresholdMs);

void AddFairnessRows(TResultTable& table, const TFairnessFigures& f, double echoFloorMs);
void AddPollsBehindStoresRows(TResultTable& table, const TPollsBehindStores& behind);
