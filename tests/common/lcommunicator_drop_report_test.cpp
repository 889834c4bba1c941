/*
 * Feeds made-up time points to a drop report, so the one-minute spacing of its trace warnings is
 * checked without waiting.
 */
#include "common/lcommunicator_drop_report.h"

#include <gtest/gtest.h>

#include "support/trace_scratch_test.h"

namespace {

class DropReportTest : public TTraceScratchTest {};

TEST_F(DropReportTest, ReportsAtMostOnceAMinuteWithTheCountAndTheLastAddress) {
  TDropReport report("Refus");
  const auto t0 = TDropReport::Clock::time_point{} + std::chrono::hours(1);
  report.ReportIfDue(t0);
  EXPECT_EQ(TraceCount("---Warning---"), 0) << "nothing to report";
  report.Count("1.2.3.4", t0);
  for (int i = 0; i < 1000; ++i) report.Count("5.6.7.8", t0 + std::chrono::seconds(30));
  // The single warning was written by the first Count at t0, which is why it shows 1 and 1.2.3.4.
  // The 1000 later drops wait for t0 + 60 s; one second earlier nothing is added.
  report.ReportIfDue(t0 + std::chrono::seconds(59));
  EXPECT_EQ(TraceCount("---Warning---"), 1);
  EXPECT_EQ(Trace().back(), "Refus : 1 depuis le dernier rapport, 1 en tout ; derniere adresse : 1.2.3.4");

  report.ReportIfDue(t0 + std::chrono::seconds(60));
  EXPECT_EQ(TraceCount("---Warning---"), 2);
  EXPECT_EQ(Trace().back(),
            "Refus : 1000 depuis le dernier rapport, 1001 en tout ; derniere adresse : 5.6.7.8");
  report.ReportIfDue(t0 + std::chrono::hours(2));
  EXPECT_EQ(TraceCount("---Warning---"), 2) << "nothing new";
  EXPECT_EQ(report.Total(), 1001u);
}

}  // namespace
