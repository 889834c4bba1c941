#include "common/ltext_order.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(TextOrderTest, PunctuationBeforeDigitsBeforeLettersIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      // A line's code ends at its ';': shorter codes stand first, as in the order of the codes.
      {"FA36050;05/04/2019", "FA360501;05/04/2019", -1},
      {"DE7413;x", "DE74130;x", -1},
      {"AV999;x", "AV9990;x", -1},
      {"FA36001;a", "fa36001;A", 0},
      {"a", "B", -1},
      {"B", "c", -1},
      {"Z", "a1", 1},
      {" ", "0", -1},
      {"_", "0", -1},
      {"~", "0", -1},
      {"9", "A", -1},
      {"z", "\xC3\xA9", -1},  // a character outside ASCII after the letters
      {"", ";", -1},
      {"abc", "abcd", -1},
      {"abc", "abc", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareTextNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(Sign(CompareTextNoCase(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(TTextNoCaseLess()("FA36050;", "FA360501;"));
  EXPECT_FALSE(TTextNoCaseLess()("FA36050;", "fa36050;"));
}

}  // namespace
