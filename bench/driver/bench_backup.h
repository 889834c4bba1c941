#pragma once
// What a backup taken while the office works costs the clients: the real server on the benchmark's
// office, 20 clients polling every 2 s, one storing an invoice every second and a probe every few
// milliseconds, once while a backup runs (started with SAUVEGARDE, followed with ETATSAUVEGARDE) and once
// without; and the backup's total time beside `tar czf` of the same folder.
#include <string>
#include <vector>

#include "driver/bench_stats.h"

void AddBackupRows(TResultTable& table, const std::string& server, const std::string& home,
                   unsigned short port, int pollers, const std::vector<std::string>& storeMessages);
