#pragma once
// The soak run: a day of an office's traffic compressed into minutes against the real server, with
// junk datagrams, datagrams from addresses outside the client networks and short-lived clients, to
// show that memory levels off and that the office's requests are still all answered, quickly.
#include <string>

class TBenchServer;

struct TSoakOptions {
  int fMinutes = 10;
  int fClients = 20;        // office clients: poll every 2 s, read, store, list
  int fTransients = 300;    // addresses that come (listing, code reservation, a few polls) and go
  int fJunkPerSecond = 40;  // junk and refused-address datagrams
  int fNewInvoices = 200;   // new invoices stored over the run (a day's worth); the rest are changes
};

// ClientNetworks and ClientQueueIdleMinutes the soak runs the server with: the office, the transients
// and the junk senders are inside 127.0.0.0/9; refused senders are at 127.200.x.y. The idle time is a
// tenth of the run, as a day is to ten days.
std::string SoakParameters(unsigned short port, const TSoakOptions& options);

// Runs the soak against the started server (its home holds the data folder it serves) and returns the
// report: memory at start, every 10 % and at the end, replies lost among the well-formed requests of
// allowed clients, latency of small requests (p50, p99, max) and of full listings, replies to refused
// addresses.
std::string RunSoak(TBenchServer& server, unsigned short port, const std::string& home,
                    const TSoakOptions& options);

// Writes the soak's Parametres.ini into home/Data, starts serverBinary there, runs the soak, stops the
// server and returns the report.
std::string RunSoakOnHome(const std::string& serverBinary, const std::string& home,
                          const TSoakOptions& options);
