#pragma once
// The floors that the server's figures are set against: what the machine itself needs for the same
// work, measured in the same run on the same disk.
#include <string>
#include <vector>

#include "driver/bench_stats.h"

// Write, fsync, rename over the target and fsync of the folder, for a file of size bytes in folder.
TSamples MeasureDurableReplace(const std::string& folder, std::size_t size, int runs);
// Write and rename only (the request log's replacement).
TSamples MeasureQuickReplace(const std::string& folder, std::size_t size, int runs);
// Reading each file whole and parsing it with pugixml, all files in one sample.
TSamples MeasureParse(const std::vector<std::string>& xmlFiles, int runs);
// Opening each file as the server's index store does (its records kept compact, with the code index),
// all files in one sample: the server's own part of the parse floor above.
TSamples MeasureIndexOpen(const std::vector<std::string>& xmlFiles, int runs);
// Reading each file whole, all files in one sample.
TSamples MeasureRead(const std::vector<std::string>& files, int runs);

// The line files that the look-alike build at start-up reads: the invoices of the last 45 days and
// every invoice of the same client within 45 days of one of them. Paths relative to the home.
std::vector<std::string> LineFilesOfTheLookAlikeBuild(const std::string& facturesXml);

// A bare UDP echo on loopback: round trips of a datagram of payload bytes, runs times.
TSamples MeasureUdpEcho(const std::string& payload, int runs);
