#pragma once
// What an operator interface shows of the backups: the one running, the last one and the last good one.
#include <cstdint>
#include <ctime>
#include <string>

struct TBackupStatus {
  // Days after which the last good backup is too old and the operator is warned.
  static constexpr int CONST_WARNING_DAYS = 2;

  bool fRunning = false;
  std::string fLastTime;  // end of the last backup, "15/12/2026 23:30:12"; empty when none since start
  bool fLastSucceeded = false;
  std::string fLastResult;  // "reussie", or the reason of the failure
  std::uint64_t fLastBytes = 0;
  std::uint64_t fLastFiles = 0;
  std::string fLastArchive;       // path of the last good archive
  std::string fLastGoodTime;      // when it began (the instant it holds), as text; empty when none is known
  std::time_t fLastGood = 0;      // the same as a time; 0 when none is known
  std::time_t fWatchedSince = 0;  // when the server began to keep backups (its start)

  // True when the last good backup is older than CONST_WARNING_DAYS, or when there is none and the
  // server has run that long without one.
  bool LastGoodBackupTooOld(std::time_t now) const {
    const std::time_t since = fLastGood != 0 ? fLastGood : fWatchedSince;
    return now - since > CONST_WARNING_DAYS * 24 * 3600;
  }
};
