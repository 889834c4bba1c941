/*
 * Counts events and warns about them in batches: each warning gives the total minus the total last
 * reported, so events held back by the delay enter the next one.
 */
#include "common/lcommunicator_drop_report.h"

#include "common/ltrace_unit.h"

void TDropReport::Count(const std::string& address, Clock::time_point now) {
  ++fTotal;
  fLastAddress = address;
  ReportIfDue(now);
}

void TDropReport::ReportIfDue(Clock::time_point now) {
  if (fTotal == fReported) return;
  if (fEverReported && now - fLastReport < kReportPeriod) return;
  M.Warning(fWhat, ":", fTotal - fReported, "depuis le dernier rapport,", fTotal,
            "en tout ; derniere adresse :", fLastAddress);
  fReported = fTotal;
  fEverReported = true;
  fLastReport = now;
}
