/*
 * Pins the text forms of numbers and dates: a decimal comma, up to 15 significant digits, and
 * dates as dd/mm/yyyy with both leading zeros. Dates are day numbers counted from 30 December
 * 1899. Conversions from text return whether they succeeded and hand the value back through a
 * reference.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(LocaleFormat, FloatToText) {
  // Rounding to 15 digits turns the 16 digits of 1234567890123456 into 1,23456789012346E15, while
  // a 15-digit integer stays in plain form. On the small side 0.0001 is still plain and 0.00001
  // switches to an exponent. Negative zero loses its sign.
  struct Case {
    double value;
    std::string expected;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {12.5, "12,5"},
      {-3, "-3"},
      {0.1, "0,1"},
      {1.0 / 3, "0,333333333333333"},
      {100, "100"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {1e20, "1E20"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15"},
      {2.675, "2,675"},
      {std::numeric_limits<double>::quiet_NaN(), "Nan"},
      {HUGE_VAL, "Inf"},
      {-HUGE_VAL, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FloatToText(c.value), c.expected) << c.expected;
}

TEST(LocaleFormat, TextToFloatIsStrict) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  } cases[] = {
      {"12,5", true, 12.5},   {"-0,25", true, -0.25}, {"+3", true, 3},    {"1E3", true, 1000},
      {"2,5e-1", true, 0.25}, {"12.5", false, 0},     {"", false, 0},     {",", false, 0},
      {"1,", true, 1},        {" 1", false, 0},       {"1 ", false, 0},   {"1e", false, 0},
      {"inf", false, 0},      {"nan", false, 0},      {"0x10", false, 0}, {"1e400", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects -99, so finding it afterwards proves that a refused text wrote nothing.
    double v = -99;
    EXPECT_EQ(platform::TextToFloat(c.text, v), c.ok) << c.text;
    if (c.ok)
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    else
      EXPECT_EQ(v, -99) << c.text << " leaves the value alone";
  }
}

TEST(LocaleFormat, DatesRoundTripAndCount) {
  platform::TDateTime d = 0;
  ASSERT_TRUE(platform::TextToDate("05/03/2021", d));
  EXPECT_EQ(platform::DateToText(d), "05/03/2021");
  // Starts at -1 because the expected result is 0, which an untouched variable must not imitate.
  platform::TDateTime epoch = -1;
  ASSERT_TRUE(platform::TryEncodeDate(1899, 12, 30, epoch));
  EXPECT_EQ(epoch, 0);
  platform::TDateTime a = 0, b = 0;
  ASSERT_TRUE(platform::TextToDate("28/02/2024", a));
  ASSERT_TRUE(platform::TextToDate("01/03/2024", b));
  // 2024 is a leap year, so 29 February lies between the two dates: 2 days, whichever date comes
  // first. Only whole days count, hence 0 for a gap of 0.99.
  EXPECT_EQ(platform::DaysBetween(a, b), 2);
  EXPECT_EQ(platform::DaysBetween(b, a), 2);
  EXPECT_EQ(platform::DaysBetween(a, a + 0.99), 0);
  for (const char* bad :
       {"29/02/2023", "31/04/2021", "5/3/2021", "05-03-2021", "00/01/2021", "01/00/2021", ""})
    EXPECT_FALSE(platform::TextToDate(bad, d)) << bad;
  int y = 0, m = 0, dd = 0;
  platform::DecodeDate(std::nan(""), y, m, dd);  // absurd values decode to the zero date
  EXPECT_EQ(y, 1899);
  EXPECT_GT(platform::Today(), 40000);  // after the year 2009
}

}  // namespace
