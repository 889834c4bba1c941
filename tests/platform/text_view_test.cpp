/*
 * Exercises a line buffer that can shed its oldest lines, and a bounded list of notices waiting
 * for acknowledgement. The buffer counts dropped lines apart from rewrites: appending and dropping
 * leave the rewrite count alone, while clearing raises it. A line's lasting number can thus be had
 * from the dropped count plus its current index.
 */
#include "platform/text_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/operator_notices.h"

namespace {

std::vector<std::string> Lines(const platform::TTextView& view) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < view.LineCount(); ++i) lines.push_back(view.Line(i));
  return lines;
}

TEST(TextViewTest, AppendCutsAtEveryKindOfLineBreak) {
  struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n", {"a", ""}},
      {"\r\r\n", {"", "", ""}},
  };
  for (const auto& c : cases) {
    platform::TTextView view;
    view.Append(c.text);
    EXPECT_EQ(Lines(view), c.lines) << "text: " << testing::PrintToString(std::string(c.text));
  }
}

TEST(TextViewTest, DropOldestKeepsTheNewestLinesAndTheirNumbers) {
  platform::TTextView view;
  for (int i = 1; i <= 5; ++i) view.Append(std::to_string(i));
  view.Append("line\r\nbreak");
  // Line breaks are not counted: five digits, "line" and "break" make 5 + 4 + 5 = 14. Dropping "1"
  // and "2" leaves 12.
  EXPECT_EQ(view.ByteCount(), 14u);
  std::uint64_t before = view.RewriteCount();
  view.DropOldest(2);
  EXPECT_EQ(Lines(view), (std::vector<std::string>{"3", "4", "5", "line", "break"}));
  EXPECT_EQ(view.RewriteCount(), before);
  EXPECT_EQ(view.DroppedCount(), 2u);
  EXPECT_EQ(view.ByteCount(), 12u);
  view.DropOldest(2);
  view.Append("6");
  EXPECT_EQ(view.Text(), "5\r\nline\r\nbreak\r\n6\r\n");
  // The index counts from the oldest line still held: after "5" and "line", 2 is "break". Each
  // line gets the separator, the last one included.
  EXPECT_EQ(view.TextFrom(2, "\n"), "break\n6\n");
  EXPECT_EQ(view.LastLine(), "6");
  // Asking for more than is held drops the 4 remaining lines, and they alone are added to the
  // count: 2 + 2 + 4 = 8.
  view.DropOldest(100);
  EXPECT_EQ(view.LineCount(), 0u);
  EXPECT_EQ(view.DroppedCount(), 8u);
  EXPECT_EQ(view.ByteCount(), 0u);
  EXPECT_EQ(view.LastLine(), "");
  EXPECT_EQ(view.Line(7), "");
  EXPECT_EQ(view.Text(), "");
}

TEST(TextViewTest, AppendIsNotARewriteButClearIs) {
  platform::TTextView view;
  std::uint64_t start = view.RewriteCount();
  view.Append("a");
  EXPECT_EQ(view.RewriteCount(), start);
  view.Clear();
  EXPECT_EQ(view.RewriteCount(), start + 1);
  EXPECT_EQ(view.LineCount(), 0u);
}

TEST(OperatorNoticesTest, KeptUntilAcknowledgedAndBounded) {
  platform::TOperatorNotices notices;
  notices.SetPrintOnStandardError(false);
  notices.Add("ERROR", "first");
  notices.Add("Show", "second");
  ASSERT_EQ(notices.Pending().size(), 2u);
  EXPECT_EQ(notices.Pending()[0].fKind, "ERROR");
  EXPECT_EQ(notices.Pending()[1].fText, "second");
  EXPECT_TRUE(notices.Acknowledge(notices.Pending()[0].fId));
  // An id that was not given out is refused and leaves the list unchanged.
  EXPECT_FALSE(notices.Acknowledge(12345));
  ASSERT_EQ(notices.Pending().size(), 1u);
  EXPECT_EQ(notices.Pending()[0].fText, "second");

  // One notice is still pending, so adding the maximum plus 5 goes 6 over the limit. The
  // acknowledged notice does not count as dropped, and the newest one is kept.
  for (std::size_t i = 0; i < platform::TOperatorNotices::CONST_MAX_PENDING_NOTICES + 5; ++i)
    notices.Add("ERROR", std::to_string(i));
  EXPECT_EQ(notices.Pending().size(), platform::TOperatorNotices::CONST_MAX_PENDING_NOTICES);
  EXPECT_EQ(notices.DroppedCount(), 6u);
  EXPECT_EQ(notices.Pending().back().fText,
            std::to_string(platform::TOperatorNotices::CONST_MAX_PENDING_NOTICES + 4));
}

}  // namespace
