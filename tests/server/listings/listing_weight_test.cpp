#include "server/listings/listing_weight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "platform/locale_format.h"
#include "support/trace_scratch_test.h"

namespace {

// The weight as the listing defines it: stored grams / 1000, "0" under 0,01, formatted with 2 decimals.
std::string ByDefinition(const std::string& aStoredWeight) {
  double poids = SM.MyStrToFloat(aStoredWeight) / 1000;
  if (poids < 0.01) poids = 0;
  return SM.FormatRealString(platform::FloatToText(poids), ',', 2);
}

class ListingWeightTest : public TTraceScratchTest {};

TEST_F(ListingWeightTest, KilogramsWithAtMostTwoDecimals) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {{"1234", "1,23"},   {"1500", "1,5"},  {"2000", "2"},      {"5", "0"},       {"9", "0"},
               {"10", "0,01"},     {"0", "0"},       {"1235", "1,24"},   {"1225", "1,23"}, {"15", "0,02"},
               {"999995", "1000"}, {"12,5", "0,01"}, {"1234.5", "1,23"}, {"-5", "0"},      {"012", "0"},
               {"-0", "0"},        {"abc", "0"},     {"", "0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ListingWeightText(c.stored), c.shown) << c.stored;
    EXPECT_EQ(ListingWeightText(c.stored), ByDefinition(c.stored)) << c.stored;
  }
}

// Whole grams take a short way to the same text: every weight up to 100 kg, and larger ones, agree.
TEST_F(ListingWeightTest, WholeGramsGiveTheTextOfTheDefinition) {
  for (long long grams = 0; grams <= 100000; ++grams) {
    const std::string stored = std::to_string(grams);
    ASSERT_EQ(ListingWeightText(stored), ByDefinition(stored)) << stored;
  }
  for (long long grams = 100001; grams < 1000000000000LL; grams = grams * 7 + 13) {
    const std::string stored = std::to_string(grams);
    ASSERT_EQ(ListingWeightText(stored), ByDefinition(stored)) << stored;
  }
  EXPECT_TRUE(Trace().empty()) << "whole grams are never reported";
}

// A text that is not a number is reported each time, as the definition reports it.
TEST_F(ListingWeightTest, UnreadableWeightIsReported) {
  EXPECT_EQ(ListingWeightText("12a"), "0");
  EXPECT_EQ(ListingWeightText("12a"), "0");
  const std::vector<std::string> trace = Trace();
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::string& line) {
                            return line.find("TStringManager.MyStrToFloat : 12a is not a real") !=
                                   std::string::npos;
                          }),
            2);
}

}  // namespace
