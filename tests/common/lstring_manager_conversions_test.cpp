/*
 * Checks text conversions, the type-aware comparison of cell texts and a similarity measure
 * between two texts. Conversions are tried with tables of inputs, where a refused text gives 0 or
 * comes back unchanged. Comparisons run twice, directly on the texts and through keys prepared
 * from them, and the two ways must agree. The similarity measure is checked against a slow version
 * written out here, on random short texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "platform/locale_format.h"

namespace {

// A refused text also converts to 0, so a date that failed to encode could match one by accident;
// the check inside reports it. It is an EXPECT because ASSERT can't be used in a function that
// returns a value.
platform::TDateTime Day(int y, int m, int d) {
  platform::TDateTime t = 0;
  EXPECT_TRUE(platform::TryEncodeDate(y, m, d, t));
  return t;
}

TEST(StringManagerConversions, MyStrToFloat) {
  // Comma and point are both accepted, but digits must follow: "1," gives 0, as do an exponent and
  // a second separator.
  struct Case {
    std::string text;
    double expected;
  } cases[] = {{"12,5", 12.5}, {"12.5", 12.5}, {"-0,25", -0.25}, {"0", 0},   {"7", 7},
               {"abc", 0},     {"", 0},        {"1,", 0},        {"1e5", 0}, {"1.2.3", 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SM.MyStrToFloat(c.text), c.expected) << c.text;
  // The text is 10 to the power 400, while a double ends near 1.8e308.
  EXPECT_DOUBLE_EQ(SM.MyStrToFloat("1" + std::string(400, '0')), 0);  // no double holds it
}

TEST(StringManagerConversions, MyStrToInt) {
  // Leading zeros are refused, so "007" gives 0 and not 7. Both ends of the int range convert, and
  // one past the top, 2147483648, gives 0.
  struct Case {
    std::string text;
    int expected;
  } cases[] = {{"42", 42},
               {"-7", -7},
               {"0", 0},
               {"007", 0},
               {"2147483647", 2147483647},
               {"2147483648", 0},
               {"-2147483648", -2147483647 - 1},
               {"x", 0},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(SM.MyStrToInt(c.text), c.expected) << c.text;
}

TEST(StringManagerConversions, MyStrToDate) {
  EXPECT_EQ(SM.MyStrToDate("05/03/2021", "jj/mm/aaaa"), Day(2021, 3, 5));
  EXPECT_EQ(SM.MyStrToDate("29/02/2024", "jj/mm/aaaa"), Day(2024, 2, 29));
  EXPECT_EQ(SM.MyStrToDate("2021-03-05", "aaaa-mm-jj"), Day(2021, 3, 5));
  // Day and month need two digits, so "5/3/2021" is refused, and the day must exist: 2023 has no
  // 29 February, while 2024 above has one.
  for (const char* bad : {"31/02/2021", "29/02/2023", "00/01/2021", "5/3/2021", "", "ab/cd/efgh",
                          "01/13/2021", "01/01/0000", "01/01"})
    EXPECT_EQ(SM.MyStrToDate(bad, "jj/mm/aaaa"), 0) << bad;
  EXPECT_EQ(platform::DateToText(SM.MyStrToDate("05/03/2021", "jj/mm/aaaa")), "05/03/2021");
}

TEST(StringManagerConversions, FormatRealString) {
  // Ties go to the even digit: 2,5 gives 2, 3,5 gives 4, and 12,555 and 12,565 both give 12,56.
  // Trailing zeros are dropped, so 1,005 becomes 1,00 and then "1". The separator asked for is
  // used in the result whichever one the text had, and a text that is no number comes back
  // unchanged.
  struct Case {
    std::string text;
    char sep;
    int nbDec;
    std::string expected;
  } cases[] = {
      {"3.14159", ',', 2, "3,14"}, {"12,5", ',', 2, "12,5"},    {"2,5", ',', 0, "2"},
      {"3,5", ',', 0, "4"},        {"12,555", ',', 2, "12,56"}, {"12,565", ',', 2, "12,56"},
      {"1,005", ',', 2, "1"},      {"-2,345", ',', 1, "-2,3"},  {"abc", ',', 2, "abc"},
      {"1.5", '.', 2, "1.5"},      {"1,25", '.', 1, "1,2"},     {"12", ',', 2, "12"},
      {"0,001", ',', 2, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SM.FormatRealString(c.text, c.sep, c.nbDec), c.expected)
        << c.text << " sep " << c.sep << " nbDec " << c.nbDec;
  // Absurd decimal counts leave the text alone rather than printing infinities.
  EXPECT_EQ(SM.FormatRealString("1," + std::string(500, '5'), ',', 400), "1," + std::string(500, '5'));
}

TEST(StringManagerConversions, PointsCommasAndUpperCase) {
  EXPECT_EQ(SM.TransformePointEnVirgule("1.2.3"), "1,2,3");
  EXPECT_EQ(SM.TransformeVirguleEnPoint("1,2"), "1.2");
  EXPECT_EQ(SM.MyUpperCase("Crème brûlée"), "CREME BRULEE");
  // One accented letter can become two plain ones, so the result's length can't be taken from the
  // input.
  EXPECT_EQ(SM.MyUpperCase("cœur"), "COEUR");
  EXPECT_EQ(SM.MyUpperCase("àâä èéêë ìîï ôö ùûü ÿ ç Ë Ï"), "AAA EEEE III OO UUU Y C E I");
  EXPECT_EQ(SM.MyUpperCase("ÉCOLE"), "ÉCOLE");  // unknown pair: warned, kept whole
  EXPECT_EQ(SM.MyUpperCase("a\xC3"), "A\xC3");  // a lone lead byte at the end is copied
}

TEST(StringManagerComparison, TypeDetection) {
  // Both texts must be of the same kind to be compared by value. FA9999 has too few digits for an
  // invoice code, so FA10000 precedes it as text, since 1 is before 9. With dates the year counts
  // first: 31/12/2019 precedes 01/01/2020.
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"9", "10", -1},
      {"10", "9", 1},
      {"-5", "3", -1},
      {"2,5", "10", -1},
      {"2.5", "2,5", 0},
      {"FA10000", "FA9999", -1},  // the second is no invoice code: decided as text
      {"FA10000", "FA99999", -1},
      {"FA20000", "FA10000", 1},
      {"AV999", "AV1000", -1},
      {"DE9999", "DE10000", -1},
      {"FA0999999", "FA100000", 1},  // both split-invoice codes: 999999 > 100000
      {"01/02/2020", "31/01/2020", 1},
      {"31/12/2019", "01/01/2020", -1},
      {"abc", "abd", -1},
      {"abc", "abc", 0},
      {"", "a", -1},
      {"10", "1x", -1},
  };
  for (const auto& c : cases) {
    // Only the sign of the direct comparison counts, so it is reduced to -1, 0 or 1. The key
    // comparison must return exactly these values and is checked as it is.
    const int r = SM.CompareStringsWithTypeDetection(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    const int k = TStringManager::CompareTypedValueKeys(SM.MakeTypedValueKey(c.a), SM.MakeTypedValueKey(c.b));
    EXPECT_EQ(k, c.sign) << "keys: " << c.a << " vs " << c.b;
  }
}

TEST(StringManagerComparison, BeginsBy) {
  // Two texts are equal here when either one begins with the other, in both directions. Numbers
  // still go by value, so 10 is greater than 9 and not smaller.
  EXPECT_EQ(SM.CompareStrWithBeginsBy("FA12", "FA1"), 0);
  EXPECT_EQ(SM.CompareStrWithBeginsBy("FA1", "FA12"), 0);
  EXPECT_LT(SM.CompareStrWithBeginsBy("FA12", "FA2"), 0);
  EXPECT_GT(SM.CompareStrWithBeginsBy("10", "9"), 0);
  EXPECT_EQ(
      TStringManager::CompareKeysWithBeginsBy(SM.MakeTypedValueKey("FA12"), SM.MakeTypedValueKey("FA1")), 0);
  EXPECT_LT(
      TStringManager::CompareKeysWithBeginsBy(SM.MakeTypedValueKey("FA12"), SM.MakeTypedValueKey("FA2")), 0);
}

TEST(StringManagerComparison, KeysAgreeWithDirectComparisonAndSortSafely) {
  // The values sit at the borders between kinds: 39/19/1999 has the shape of a date but is none,
  // codes have one digit more or less, and two integers have 18 and 19 digits.
  const std::vector<std::string> pool = {"0",
                                         "-1",
                                         "2",
                                         "10",
                                         "1x",
                                         "2,5",
                                         "2.50",
                                         "01/02/2020",
                                         "31/01/2020",
                                         "39/19/1999",
                                         "FA12345",
                                         "FA9999",
                                         "FA012345",
                                         "FA0123456",
                                         "AV123",
                                         "DE1234",
                                         "",
                                         "abc",
                                         "ABC",
                                         "123456789012345678",
                                         "1234567890123456789"};
  std::vector<TTypedValueKey> keys;
  for (const auto& v : pool) keys.push_back(SM.MakeTypedValueKey(v));
  for (std::size_t i = 0; i < pool.size(); ++i)
    for (std::size_t j = 0; j < pool.size(); ++j) {
      const int direct = SM.CompareStringsWithTypeDetection(pool[i], pool[j]);
      const int viaKeys = TStringManager::CompareTypedValueKeys(keys[i], keys[j]);
      ASSERT_EQ((direct > 0) - (direct < 0), viaKeys) << pool[i] << " vs " << pool[j];
      // Swapping the arguments must flip the sign. When i equals j this also forces the result to
      // be 0.
      ASSERT_EQ(viaKeys, -TStringManager::CompareTypedValueKeys(keys[j], keys[i]))
          << pool[i] << " vs " << pool[j];
    }
  // A large mixed column sorted the documented way stays whole.
  std::mt19937 rng(7);
  std::vector<TTypedValueKey> column;
  for (int i = 0; i < 10000; ++i) column.push_back(keys[rng() % keys.size()]);
  // The pool holds a cycle: 10 precedes 1x and 1x precedes 2 as texts, but 2 precedes 10 as a
  // number. The column has no single right order, so only its size is checked.
  std::stable_sort(column.begin(), column.end(), [](const TTypedValueKey& a, const TTypedValueKey& b) {
    return TStringManager::CompareTypedValueKeys(a, b) < 0;
  });
  EXPECT_EQ(column.size(), 10000u);
}

TEST(StringManagerDistance, Cases) {
  // The result is 200 times the letters linked, divided by both lengths together. "abcd" and
  // "abxd" link 3, so 600 / 8 = 75; "ab" and "ba" can link only one without crossing, so 200 / 4 =
  // 50.
  struct Case {
    std::string a, b;
    double expected;
  } cases[] = {{"abc", "abc", 100}, {"abc", "xyz", 0}, {"", "", 100},
               {"ab", "ba", 50},    {"abc", "", 0},    {"abcd", "abxd", 75}};
  for (const auto& c : cases) EXPECT_NEAR(SM.Distance(c.a, c.b), c.expected, 1e-9) << c.a << " / " << c.b;
}

// The links algorithm, straight from its definition, on short texts: the fast measure must agree.
double NaiveDistance(const std::string& a, const std::string& b) {
  // Two empty texts count as identical; without this the last line would divide 0 by 0.
  if (a.empty() && b.empty()) return 100;
  // One link for each pair of equal letters, with positions counted from 1.
  std::vector<TLink> links;
  for (int i = 1; i <= static_cast<int>(a.size()); ++i)
    for (int j = 1; j <= static_cast<int>(b.size()); ++j)
      if (a[i - 1] == b[j - 1]) links.push_back({i, j, 0});
  // Links that share a letter count as crossing too, and so a link crosses itself. That is why the
  // filter below also removes the chosen link, and the loop ends.
  auto cross = [](const TLink& s, const TLink& t) {
    return (s.A <= t.A && s.B >= t.B) || (s.A >= t.A && s.B <= t.B);
  };
  int finals = 0;
  while (!links.empty()) {
    // The counts are carried over in the copies put into kept, so each round adds to those before
    // it and the choice rests on the sum.
    for (auto& s : links)
      for (auto& t : links)
        if (cross(s, t)) ++s.NbCross;
    // The strict comparison keeps the first of several equal links, the one with the smallest A
    // and then the smallest B.
    std::size_t best = 0;
    for (std::size_t k = 1; k < links.size(); ++k)
      if (links[k].NbCross < links[best].NbCross) best = k;
    const TLink chosen{links[best].A, links[best].B, 0};
    ++finals;
    std::vector<TLink> kept;
    for (auto& t : links)
      if (!cross(t, chosen)) kept.push_back(t);
    links = kept;
  }
  return finals * 200.0 / static_cast<double>(a.size() + b.size());
}

TEST(StringManagerDistance, AgreesWithTheDefinitionOnRandomTexts) {
  std::mt19937 rng(42);
  for (int round = 0; round < 300; ++round) {
    std::string a, b;
    // Lengths of 0 to 11 include empty texts, and four letters give many repeats, hence many links
    // that compete with each other.
    const int la = static_cast<int>(rng() % 12), lb = static_cast<int>(rng() % 12);
    for (int i = 0; i < la; ++i) a.push_back(static_cast<char>('a' + rng() % 4));
    for (int i = 0; i < lb; ++i) b.push_back(static_cast<char>('a' + rng() % 4));
    ASSERT_NEAR(SM.Distance(a, b), NaiveDistance(a, b), 1e-9) << a << " / " << b;
  }
}

TEST(StringManagerDistance, LongTextsAreMeasuredOnTheirStart) {
  // Each letter matches all the others, so a full set would hold 100000 x 100000 = 10^10 links.
  // The results must still be 100 and 0.
  const std::string longA(100000, 'a');
  EXPECT_NEAR(SM.Distance(longA, longA), 100, 1e-9);
  EXPECT_NEAR(SM.Distance(longA, std::string(100000, 'b')), 0, 1e-9);
}

}  // namespace
