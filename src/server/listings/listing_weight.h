#pragma once
// The estimated weight as a listing line built at start-up shows it.
#include <string>
#include <string_view>

// The stored weight (grams) in kilograms with at most two decimals, "0" under 0,01 kg: the text of
// (stored weight / 1000) formatted with ',' and 2 decimals. A stored text that is not a number is
// reported (as MyStrToFloat reports it) and counts as 0.
std::string ListingWeightText(std::string_view aStoredWeight);
