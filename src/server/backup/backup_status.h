#pragma once
// What an operator interface shows of the backups: the one running, the last one and the last good one.
#include <cstdint>
#include <ctime>
#include <string>

struct TBackupStatus {
  // Days after which the last good backup is too old and the operator is warned.
  static constexpr int CONST_WARNING_DAYS = 2;

  bool fRunning = false;
  std::string fLastTime;    // end of the last backup, "15/12/2026 23:30:12"; empty when none since start
  bool fLastSucceeded = false;
  std::string fLastResult;  // "reussie", or the reason of the failure
  std::uint64_t fLastBytes = 0;
  std::uint64_t fLastFiles = 0;
  std::string fLastArchive;    // path of the last good archive
  std::string fLastGoodTime;   // its date and time text; empty when none is known
  std::time_t fLastGood = 0;   // the same as a time; 0 when none is known

  // True when no good backup is known, or the last one is older than CONST_WARNING_DAYS.
  bool LastGoodBackupTooOld(std::time_t now) const {
    return fLastGood == 0 || now - fLastGood > CONST_WARNING_DAYS * 24 * 3600;
  }
};
