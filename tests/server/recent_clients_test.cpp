/*
 * Feeds requests with made-up times to the activity record and reads back the recent clients, the
 * request count of the last minute and the size limits. Passing the time in makes the window edges
 * exact and avoids waiting.
 */
#include "server/recent_clients.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(RecentClientsTest, RecentClientsAreTheLastTenMinutesMostRecentFirst) {
  TRecentClients activity;
  // A day past the clock's zero, so that looking back ten minutes stays after it.
  const auto t0 = TRecentClients::TClock::time_point{} + 24h;
  activity.Record("10.0.0.1", "GRILLEFACTURES", "01/02/2026 10:00:00", t0);
  activity.Record("10.0.0.2", "test", "01/02/2026 10:05:00", t0 + 5min);
  activity.Record("10.0.0.1", "UPDATEGRILLEFACTURES", "01/02/2026 10:09:00", t0 + 9min);

  auto recent = activity.RecentClients(t0 + 9min);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].fIp, "10.0.0.1");
  EXPECT_EQ(recent[0].fLastRequestId, "UPDATEGRILLEFACTURES");
  EXPECT_EQ(recent[0].fLastRequestTime, "01/02/2026 10:09:00");
  EXPECT_EQ(recent[1].fIp, "10.0.0.2");

  // The window now starts at t0 + 5min 1s. The second client, last seen at 5min, has just left it;
  // the first was seen again at 9min and stays.
  recent = activity.RecentClients(t0 + 15min + 1s);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].fIp, "10.0.0.1");
}

TEST(RecentClientsTest, RequestsPerMinuteCountsTheLastSixtySeconds) {
  TRecentClients activity;
  const auto t0 = TRecentClients::TClock::time_point{} + 24h;
  for (int i = 0; i < 30; ++i) activity.Record("10.0.0.1", "test", "", t0 + std::chrono::seconds(i));
  EXPECT_EQ(activity.RequestsLastMinute(t0 + 30s), 30u);
  // Second 15 is exactly sixty seconds old and no longer counts.
  EXPECT_EQ(activity.RequestsLastMinute(t0 + 75s), 14u);  // seconds 16 to 29 remain
  EXPECT_EQ(activity.RequestsLastMinute(t0 + 10min), 0u);
  activity.Record("10.0.0.1", "test", "", t0 + 10min);  // a slot reused a later minute starts afresh
  EXPECT_EQ(activity.RequestsLastMinute(t0 + 10min), 1u);
}

TEST(RecentClientsTest, AddressesAreCappedAndLongIdsCut) {
  TRecentClients activity;
  const auto t0 = TRecentClients::TClock::time_point{} + 24h;
  // The loop runs one past the cap to force one address out. The millisecond steps give the
  // addresses distinct ages, so which one goes is certain.
  for (std::size_t i = 0; i <= TRecentClients::CONST_MAX_CLIENTS; ++i)
    activity.Record("ip" + std::to_string(i), std::string(500, 'X'), "", t0 + std::chrono::milliseconds(i));
  const auto recent = activity.RecentClients(t0 + 1min);
  EXPECT_EQ(recent.size(), TRecentClients::CONST_MAX_CLIENTS);
  EXPECT_EQ(recent.back().fIp, "ip1");  // ip0, the longest silent, was forgotten
  EXPECT_EQ(recent.front().fLastRequestId.size(), TRecentClients::CONST_MAX_ID_BYTES);
}

}  // namespace
