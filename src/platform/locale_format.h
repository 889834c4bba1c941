#pragma once
#include <string>
#include <string_view>

// Number and date texts under the business's fixed French settings: decimal mark ",", short date
// dd/mm/yyyy. Every conversion here is independent of the process C locale.
namespace platform {

constexpr char kDecimalSeparator = ',';

// A calendar date-time as a count of days since 30/12/1899 00:00; the fraction is the time of day.
// 0 is the platform's "zero" date-time, returned by failed date conversions.
using TDateTime = double;

// Shortest text of at most 15 significant digits that reads back as the value, with "," as decimal
// mark ("12,5", "0,1", "-3", "1E20" for very large or small magnitudes; "Nan", "Inf", "-Inf").
std::string FloatToText(double value);

// Strict text-to-double: optional sign, digits, optional "," and digits, optional exponent
// ("E" or "e", optional sign, digits); nothing else, no blanks. False (value untouched) otherwise,
// also when the magnitude does not fit in a double.
bool TextToFloat(std::string_view text, double& value);

// Calendar date to day count; false when the date does not exist (year 1..9999).
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Day count to calendar date (the time of day is ignored).
void DecodeDate(TDateTime value, int& year, int& month, int& day);

// Strict "dd/mm/yyyy" (two-digit day and month, four-digit year, existing date) to a date.
bool TextToDate(std::string_view text, TDateTime& value);
// "dd/mm/yyyy" of the date part of a value.
std::string DateToText(TDateTime value);

// Whole days between two date-times, always >= 0 (partial days do not count).
int DaysBetween(TDateTime a, TDateTime b);

// Today's local date at 00:00.
TDateTime Today();
// The local date and time now (to the second).
TDateTime Now();

}  // namespace platform
