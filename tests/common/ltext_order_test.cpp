#include "common/ltext_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int Sign(int v) {
  return (v > 0) - (v < 0);
}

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

namespace {

// Sorting in runs must give what a plain stable sort gives, equal texts (ignoring case) in their order.
TEST(TextOrderTest, StableSortNoCaseKeepsEqualTextsInTheirOrder) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"b"},
      {"FA36001;x", "FA36002;x", "FA99999;x", "FA100000;x", "FA100001;x"},  // an index in creation order
      {"c", "B", "a", "b", "C", "A"},
      {"a", "A", "a;2", "b", "A;1", "B", "b", "a"},
      {"z", "y", "x", "w", "v", "u", "t", "s", "r", "q", "p", "o", "n", "m", "l", "k", "j", "i", "h"},
      {"1", "2", "3", "1", "2", "3", "1", "2", "3", "1", "2", "3", "1", "2", "3", "1", "2", "3", "0"},
  };
  for (const auto& texts : cases) {
    std::vector<std::string> runs = texts;
    std::vector<std::string> plain = texts;
    StableSortNoCase(runs);
    std::stable_sort(plain.begin(), plain.end(), TTextNoCaseLess());
    EXPECT_EQ(runs, plain) << testing::PrintToString(texts);
  }
}

}  // namespace
