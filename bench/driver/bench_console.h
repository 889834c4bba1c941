#pragma once
// What an open operator console costs the UDP service: the probe's round trip and the polling run's
// median, once with the console off and once with a console page streaming the live log, back to back
// on the same data.
#include <string>
#include <vector>

#include "driver/bench_stats.h"

void AddConsoleRows(TResultTable& table, const std::string& server, const std::string& home,
                    unsigned short port, int pollers, int seconds, int probeRuns,
                    const std::vector<std::string>& storeMessages);
