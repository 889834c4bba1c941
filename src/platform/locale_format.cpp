/*
 * Converts numbers and dates to and from their French texts without consulting the C locale.
 * Numbers go through to_chars and from_chars, with the decimal mark swapped by hand on the way.
 * Dates go through a day count from 1970, shifted by kEpochOffset to the TDateTime origin;
 * TryEncodeDate and DecodeDate are the two ends of that path, and the text functions are built on
 * them.
 */
#include "platform/locale_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so the leap day falls last and
  // month lengths follow one formula. For 01/03/2000, era is 5 and doe is 0, giving 5 * 146097 -
  // 719468 = 11017.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil: 11017 gives era 5, doe 0 and mp 0, hence 1 March 2000. Negative
// counts round the era downwards, so dates before the origin work too.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// 30/12/1899 counted from 1970-01-01.
constexpr long long kEpochOffset = -25569;

}  // namespace

std::string FloatToText(double value) {
  if (std::isnan(value)) return "Nan";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  // Catches negative zero as well, which therefore loses its sign.
  if (value == 0) return "0";
  char buf[64];
  // Shortest precision (up to 15 significant digits) that reads back as the value.
  int precision = 15;
  auto scientific = [&](int p) {
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, p - 1);
    return std::string(buf, res.ptr);
  };
  // Tries 1 to 15 digits and stops at the first that reads back equal: 12.5 needs three
  // (1.25e+01). A value that needs more than 15 keeps the 15-digit text, so 0.1 + 0.2 gives "0,3".
  for (int p = 1; p <= 15; ++p) {
    const std::string text = scientific(p);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (back == value) {
      precision = p;
      break;
    }
  }
  // [-]d.ddde[+-]xx: split into sign, digits and exponent.
  std::string s = scientific(precision);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const auto ePos = s.find('e');
  const int exponent = std::atoi(s.c_str() + ePos + 1);
  std::string digits;
  for (std::size_t i = 0; i < ePos; ++i)
    if (IsDigit(s[i])) digits.push_back(s[i]);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // Exponents -4 to 14 are written in plain form: 0.0001 gives "0,0001", while 0.00001 gives
  // "1E-5" and 1e15 gives "1E15".
  if (exponent >= 15 || exponent < -4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += kDecimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += exponent < 0 ? "-" : "";
    out += std::to_string(std::abs(exponent));
    return out;
  }
  if (exponent < 0) {
    out += "0";
    out += kDecimalSeparator;
    // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between the mark and
    // the digits: "0,05".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const std::size_t intLen = static_cast<std::size_t>(exponent) + 1;
  // For 1200 the digits "12" are padded to four places; for 12.5 the digits "125" are cut after
  // two, giving "12,5".
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
  } else {
    out += digits.substr(0, intLen);
    out += kDecimalSeparator;
    out += digits.substr(intLen);
  }
  return out;
}

bool TextToFloat(std::string_view text, double& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  std::string normal;
  normal.reserve(n);
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    // A leading plus is accepted but not copied, because from_chars refuses one there.
    if (text[i] == '-') normal.push_back('-');
    ++i;
  }
  std::size_t mantissaDigits = 0;
  while (i < n && IsDigit(text[i])) normal.push_back(text[i++]), ++mantissaDigits;
  if (i < n && text[i] == kDecimalSeparator) {
    normal.push_back('.');
    ++i;
    while (i < n && IsDigit(text[i])) normal.push_back(text[i++]), ++mantissaDigits;
  }
  // One digit on either side of the mark is enough: ",5" and "5," pass, "," alone does not.
  if (mantissaDigits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    normal.push_back('e');
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) normal.push_back(text[i++]);
    std::size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) normal.push_back(text[i++]), ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  double v = 0;
  const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  if (res.ec != std::errc() || res.ptr != normal.data() + normal.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  // The month is tested before DaysInMonth uses it as a table index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  result = static_cast<TDateTime>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset);
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // Keeps the casts below in range; such values decode as day 0, 30/12/1899.
  if (!std::isfinite(value) || std::fabs(value) > 1e9) value = 0;
  // floor, not truncation, keeps a negative value on its own day: -0.25 is 18:00 on 29/12/1899.
  CivilFromDays(static_cast<long long>(std::floor(value)) + kEpochOffset, year, month, day);
}

bool TextToDate(std::string_view text, TDateTime& value) {
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return false;
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
    if (!IsDigit(text[i])) return false;
  auto num = [&](std::size_t from, std::size_t len) {
    int v = 0;
    for (std::size_t i = from; i < from + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  return TryEncodeDate(num(6, 4), num(3, 2), num(0, 2), value);
}

std::string DateToText(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
  return buf;
}

int DaysBetween(TDateTime a, TDateTime b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return 0;
  const double diff = std::fabs(a - b);
  // Larger gaps saturate at the greatest int instead of overflowing the cast.
  if (diff >= 2147483647.0) return 2147483647;
  // A tiny tolerance so that whole days computed through floating point are not lost.
  return static_cast<int>(std::floor(diff + 1e-9));
}

TDateTime Today() {
  return std::floor(Now());
}

TDateTime Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  TDateTime day = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day);
  // Seconds since midnight as a fraction of a day: 18:00:00 is 64800 / 86400 = 0.75.
  return day + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

}  // namespace platform
