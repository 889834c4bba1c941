#pragma once
// The server's own work per request id, measured in-process: the main window is created and
// initialised as the server does it, and the dispatcher's entry is called directly with a timer
// around it (durable writes of the request included).
#include <map>
#include <string>
#include <vector>

#include "driver/bench_stats.h"

struct TRequestFigures {
  double fFormCreateMs = 0;      // opening the three indexes, the port, the in-memory state
  double fInitialisationMs = 0;  // listings, look-alike invoices, numbering counters
  std::map<std::string, TSamples> fById;
  // The event loop's work once a reply is queued (the request log's copy, once per burst).
  TSamples fAfterReply;
  // Requests whose reply was empty where a stored document should have given one ("ID: count").
  std::vector<std::string> fSuspiciousReplies;
  // Timed requests that left the index as it was where they should have changed it, by id: their
  // figures are those of a refusal, not of a store.
  std::map<std::string, int> fRefused;
  std::size_t fLogFileBytes = 0;  // the request log once it holds its 2000 lines
  // Invoice stores ready for the network run: new codes, above every code in use.
  std::vector<std::string> fStoreMessages;
};

// Works in home (the folder that holds Data/), which it changes. rounds of the request mix are
// timed after one warm-up round; reads are repeated `reads` times per round.
TRequestFigures MeasureRequests(const std::string& home, int rounds, int reads);

// Invoice stores of whole invoices under new codes, above every code in use (as
// TRequestFigures::fStoreMessages), for a run that does not time the request mix.
std::vector<std::string> StoreMessagesOf(const std::string& home, int count);
