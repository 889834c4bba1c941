#pragma once
// The recall over the whole history at the office's size, in-process on the benchmark's copy of the
// data folder: the index's build (on its own thread in the server) and the queries the console's
// /api/recall answers on the event loop, by product and by lot.
#include "driver/bench_stats.h"

// The working directory holds the data folder (Data/).
void AddRecallRows(TResultTable& table, int queries);
