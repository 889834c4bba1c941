#pragma once
// Hostile bursts against the real server over UDP on loopback, and the pace of clients once the
// request log is at its bounds: what a behaving client gets while (or right after) others misbehave.
#include <string>
#include <vector>

#include "driver/bench_stats.h"

struct TBurstFigures {
  // 20,000 multi-part datagrams announcing more parts than allowed, from 20 addresses at once.
  int fMalformedSent = 0;
  double fMalformedSendMs = 0;
  bool fAnsweredAfterBurst = false;
  double fAnswerAfterBurstMs = 0;  // from the burst's last datagram to the behaving client's reply
  // 5,000 junk datagrams and 300 full-listing requests from forged loopback sources, beside a client
  // asking INFOFACTURE every 100 ms.
  int fJunkSent = 0, fForgedSent = 0;
  TSamples fBehavingDuring;
  int fBehavingSent = 0, fBehavingLate = 0;  // late: no reply within 2 s
  // Replies per second with the request log at its line and byte bounds.
  double fOneClientPerSecond = 0;
  std::vector<double> fFiveClientsPerSecond;
};

// Runs the three measures against the server listening on port (its client networks must hold
// 127.0.0.0/9); `code` is an invoice of its data for the behaving client's INFOFACTURE.
TBurstFigures MeasureBursts(unsigned short port, const std::string& code);

void AddBurstRows(TResultTable& table, const TBurstFigures& f);
// The same figures as lines of text, for the soak report.
std::string BurstReport(const TBurstFigures& f);
