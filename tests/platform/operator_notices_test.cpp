#include "platform/operator_notices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using platform::TNoticeSender;
using platform::TOperatorNotices;

class NoticeGroupingTest : public ::testing::Test {
 protected:
  void SetUp() override { fNotices.SetPrintOnStandardError(false); }
  void AddFrom(const std::string& aSender, const std::string& aText) {
    TNoticeSender sender(aSender);
    fNotices.Add("ERROR", aText);
  }

  std::chrono::steady_clock::time_point fNow{};
  TOperatorNotices fNotices{[this] { return fNow; }};
};

// A flood of the same report from one sender is one notice that counts it; another sender, another
// text or a report a minute later makes a notice of its own.
TEST_F(NoticeGroupingTest, SameReportFromTheSameSenderWithinAMinuteIsCounted) {
  for (int i = 0; i < 300; ++i) AddFrom("127.0.0.5:4000", "bad part");
  ASSERT_EQ(fNotices.Pending().size(), 1u);
  EXPECT_EQ(fNotices.Pending()[0].fCount, 300u);
  EXPECT_EQ(fNotices.Pending()[0].fSender, "127.0.0.5:4000");
  EXPECT_FALSE(fNotices.Pending()[0].fLastTime.empty());

  AddFrom("127.0.0.5:4001", "bad part");
  AddFrom("127.0.0.5:4000", "other report");
  fNotices.Add("ERROR", "bad part");  // raised by no datagram
  fNow += TOperatorNotices::CONST_GROUPING_PERIOD - std::chrono::seconds(1);
  AddFrom("127.0.0.5:4000", "bad part");
  ASSERT_EQ(fNotices.Pending().size(), 4u);
  EXPECT_EQ(fNotices.Pending()[0].fCount, 301u);
  EXPECT_EQ(fNotices.Pending()[1].fSender, "127.0.0.5:4001");
  EXPECT_EQ(fNotices.Pending()[3].fSender, "");

  fNow += std::chrono::seconds(1);
  AddFrom("127.0.0.5:4000", "bad part");
  ASSERT_EQ(fNotices.Pending().size(), 5u);
  EXPECT_EQ(fNotices.Pending()[4].fCount, 1u);
}

// An acknowledged notice is gone: the same report makes a new one, and the revision tells a page
// that the list changed even when only a count did.
TEST_F(NoticeGroupingTest, AcknowledgedNoticeIsNotCountedAgain) {
  AddFrom("10.0.0.1:1", "x");
  const std::uint64_t revision = fNotices.Revision();
  AddFrom("10.0.0.1:1", "x");
  EXPECT_GT(fNotices.Revision(), revision);
  ASSERT_TRUE(fNotices.Acknowledge(fNotices.Pending()[0].fId));
  AddFrom("10.0.0.1:1", "x");
  ASSERT_EQ(fNotices.Pending().size(), 1u);
  EXPECT_EQ(fNotices.Pending()[0].fCount, 1u);
  fNotices.AcknowledgeAll();
  AddFrom("10.0.0.1:1", "x");
  ASSERT_EQ(fNotices.Pending().size(), 1u);
  EXPECT_EQ(fNotices.Pending()[0].fCount, 1u);
}

// Past the cap the oldest notices fold into counts of notices and of the reports they held; a
// folded notice's report starts a new notice.
TEST_F(NoticeGroupingTest, OldestNoticesFoldIntoACount) {
  AddFrom("10.0.0.1:1", "first");
  AddFrom("10.0.0.1:1", "first");
  for (std::size_t i = 0; i < TOperatorNotices::CONST_MAX_PENDING_NOTICES; ++i)
    AddFrom("10.0.0.2:" + std::to_string(i), "flood");
  EXPECT_EQ(fNotices.Pending().size(), TOperatorNotices::CONST_MAX_PENDING_NOTICES);
  EXPECT_EQ(fNotices.DroppedCount(), 1u);
  EXPECT_EQ(fNotices.FoldedReports(), 2u);
  AddFrom("10.0.0.1:1", "first");
  EXPECT_EQ(fNotices.Pending().back().fText, "first");
  EXPECT_EQ(fNotices.Pending().back().fCount, 1u);
  EXPECT_EQ(fNotices.Pending().size(), TOperatorNotices::CONST_MAX_PENDING_NOTICES);
}

TEST(NoticeSenderTest, InnermostSenderOfThisThreadIsNamed) {
  EXPECT_EQ(TNoticeSender::Current(), "");
  {
    TNoticeSender outer("a:1");
    {
      TNoticeSender inner("b:2");
      EXPECT_EQ(TNoticeSender::Current(), "b:2");
    }
    EXPECT_EQ(TNoticeSender::Current(), "a:1");
  }
  EXPECT_EQ(TNoticeSender::Current(), "");
}

}  // namespace
