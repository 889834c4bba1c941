/*
 * Checks small helpers: a range test, maximum and minimum, an equality test over many arguments,
 * and the trimming of a text view to a number of lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/lutils_unit.h"
#include "platform/text_view.h"

namespace {

TEST(Utils, ComprisEntre) {
  // Both bounds are included and may come in either order: 5 lies between 10 and 1.
  struct Case {
    int val, a, b;
    bool expected;
  } cases[] = {{5, 10, 1, true},  {0, 1, 10, false},  {1, 1, 10, true},
               {10, 1, 10, true}, {11, 10, 1, false}, {-3, -3, -3, true}};
  for (const auto& c : cases)
    EXPECT_EQ(ComprisEntre(c.val, c.a, c.b), c.expected) << c.val << " in " << c.a << ".." << c.b;
}

TEST(Utils, MaxMinAndAllTheSame) {
  EXPECT_EQ(Max(3, -4), 3);
  EXPECT_EQ(Min(3, -4), -4);
  // These values do not fit in 32 bits, so a narrowing to int would show.
  EXPECT_EQ(Max(std::int64_t{5000000000}, std::int64_t{1}), 5000000000);
  EXPECT_EQ(Min(std::int64_t{-5000000000}, std::int64_t{1}), -5000000000);
  EXPECT_TRUE(AllTheSame(2, 2, 2, 2, 2));
  EXPECT_TRUE(AllTheSame(1, 1, 1, 1, 1, 1, 1, 1));
  // Only the last argument differs, so the comparison must reach the end.
  EXPECT_FALSE(AllTheSame(1, 1, 1, 1, 1, 1, 1, 2));
  EXPECT_FALSE(
      AllTheSame(std::string("a"), std::string("a"), std::string("b"), std::string("a"), std::string("a")));
}

TEST(Utils, LimitTMemoSizeKeepsTheNewestLines) {
  platform::TTextView view;
  for (int i = 1; i <= 2005; ++i) view.Append("line " + std::to_string(i));
  LimitTMemoSize(&view, 2000);
  ASSERT_EQ(view.LineCount(), 2000u);
  EXPECT_EQ(view.Line(0), "line 6");
  EXPECT_EQ(view.LastLine(), "line 2005");
  LimitTMemoSize(&view, 2000);  // exactly at the limit: untouched
  EXPECT_EQ(view.Line(0), "line 6");
  LimitTMemoSize(&view, 0);
  EXPECT_EQ(view.LineCount(), 0u);
  // A null view must be accepted without a crash.
  LimitTMemoSize(nullptr, 10);
}

}  // namespace
