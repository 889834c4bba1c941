#pragma once
// The indexes behind their redo journal, measured in-process on the data folder: how far behind the
// last acknowledged change the index files are while requests come (a store every second and clients
// polling, the event loop running as the server runs it), and what replaying a long journal adds to a
// start.
#include <string>
#include <vector>

#include "driver/bench_stats.h"

struct TIndexJournalFigures {
  // For each checkpoint, how long after its reply the oldest change it wrote reached the index file.
  TSamples fBehind;
  // Start-up (opening the indexes, then the listings, look-alikes and numbering) with an empty journal,
  // and with fReplayed changes to replay.
  TSamples fStartWithout;
  TSamples fStartWithJournal;
  int fReplayed = 0;
};

// Works in home (the folder that holds Data/), which it changes and leaves stopped cleanly. storeMessages:
// UPDATEFACTURE messages (see TRequestFigures::fStoreMessages); seconds of load for the lag figures.
TIndexJournalFigures MeasureIndexJournal(const std::string& home,
                                         const std::vector<std::string>& storeMessages, int seconds,
                                         int replayed);
