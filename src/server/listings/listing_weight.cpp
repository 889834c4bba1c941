#include "server/listings/listing_weight.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/lstring_manager_unit.h"
#include "platform/locale_format.h"

namespace {

// Longest whole number of grams read directly: its kilograms stay far within the 15 significant digits
// that a double holds, and within the plain (not exponent) form of the float-to-text conversion.
constexpr std::size_t kMaxDirectDigits = 12;

// Whole grams written as the stores write them (digits, no leading zero): an index holds 100,000 of them.
// Such a weight reads without a report, and its kilograms are an exact decimal of at most 15 digits, so
// the shortest text of (grams / 1000) is that decimal, and the rounding to two decimals only applies
// when it has a third one. That rounding is the same double arithmetic as FormatRealString's.
std::optional<std::string> WholeGramsText(std::string_view aText) {
  if (aText.empty() || aText.size() > kMaxDirectDigits || aText[0] < '0' || aText[0] > '9' ||
      (aText[0] == '0' && aText.size() > 1))
    return std::nullopt;
  long long grams = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), grams);
  if (error != std::errc() || end != aText.data() + aText.size()) return std::nullopt;
  const double poids = static_cast<double>(grams) / 1000;
  if (poids < 0.01) return "0";
  const long long hundredths =
      grams % 10 == 0 ? grams / 10 : static_cast<long long>(std::nearbyint(poids * 100.0));
  std::string text = std::to_string(hundredths / 100);
  const long long cents = hundredths % 100;
  if (cents != 0) {
    text += platform::kDecimalSeparator;
    text += static_cast<char>('0' + cents / 10);
    if (cents % 10 != 0) text += static_cast<char>('0' + cents % 10);
  }
  return text;
}

}  // namespace

std::string ListingWeightText(std::string_view aStoredWeight) {
  if (std::optional<std::string> text = WholeGramsText(aStoredWeight)) return *text;
  double poids = SM.MyStrToFloat(aStoredWeight) / 1000;
  if (poids < 0.01) poids = 0;
  return SM.FormatRealString(platform::FloatToText(poids), ',', 2);
}
