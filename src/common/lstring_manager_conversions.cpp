/*
 * Converts text to numbers and dates, normalises decimal marks and accents, and compares texts by
 * value or by likeness. The value-aware comparisons all take one path: a text is first classified
 * into a key of kind bits and parsed numbers, then two keys are compared through the kinds they
 * share. Direct comparison builds throwaway keys, while sorting builds each key once and reuses
 * it. The silent conversions do the parsing, and the reporting ones wrap them and send failures to
 * the messenger M.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "common/lstring_manager_internal.h"
#include "common/lstring_manager_unit.h"

namespace {

using lstring_internal::MatchFixed;
using P = lstring_internal::TFixedPattern;
using K = TTypedValueKey;

// An empty text is refused, so a date piece that lies wholly past the end of the input fails here
// instead of counting as 0.
bool IsDigitString(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects digits only and does not check for overflow; the callers pass pieces of at most four
// characters. "2024" builds up as 2, 20, 202, 2024.
int SmallNumber(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

template <typename T>
int Sign3(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Detects the kinds of a value once; only texts that can be of a kind are matched against its pattern.
void Classify(std::string_view v, K& key) {
  // Only the kind bits are reset. A number in the key has meaning only when its bit is set, so
  // test Kinds before reading one.
  key.Kinds = 0;
  if (v.empty()) return;
  const char c0 = v[0];
  if (c0 == '-' || (c0 >= '0' && c0 <= '9')) {
    // Eighteen characters always fit in 64 bits, so the parse below cannot overflow and its result
    // needs no check.
    if (v.size() <= 18 && MatchFixed(P::Integer, v)) {
      key.Kinds |= K::kInteger;
      std::from_chars(v.data(), v.data() + v.size(), key.Integer);
    }
    if (MatchFixed(P::Real, v)) {
      std::string dotted(v);
      // std::from_chars accepts only a point as decimal mark, whatever the locale, so "12,5" has
      // to become "12.5" first.
      std::replace(dotted.begin(), dotted.end(), ',', '.');
      double real = 0;
      const auto res = std::from_chars(dotted.data(), dotted.data() + dotted.size(), real);
      // A real outside the range of double does not get the kReal bit, so it is not compared as a
      // real.
      if (res.ec == std::errc()) {
        key.Kinds |= K::kReal;
        key.Real = real;
      }
    }
    // The length and shape are settled before the pieces are cut at fixed offsets: "05/11/2024"
    // gives year 2024 from offset 6, month 11 from offset 3 and day 5 from offset 0.
    if (v.size() == 10 && MatchFixed(P::Date, v)) {
      key.Kinds |= K::kDate;
      platform::TDateTime date = 0;
      // A date-shaped text naming no real day sorts as the zero date, as its failed conversion gives.
      if (!platform::TryEncodeDate(SmallNumber(v.substr(6, 4)), SmallNumber(v.substr(3, 2)),
                                   SmallNumber(v.substr(0, 2)), date))
        date = 0;
      key.Date = date;
    }
    return;
  }
  // The shortest code is AV with 3 digits (5 characters) and the longest is FA0 with 6 digits (9),
  // so other lengths skip the pattern matching.
  if (v.size() < 5 || v.size() > 9) return;
  const std::string_view prefix = v.substr(0, 2);
  if (prefix == "AV") {
    if (MatchFixed(P::Avoir, v)) key.Kinds |= K::kAvoir;
  } else if (prefix == "DE") {
    if (MatchFixed(P::Devis, v)) key.Kinds |= K::kDevis;
  } else if (prefix == "FA") {
    // These three tests are independent because the bits may add up; two invoices compare by
    // number as soon as they share one of them.
    if (MatchFixed(P::Facture, v)) key.Kinds |= K::kFacture;
    if (MatchFixed(P::FactureFA, v)) key.Kinds |= K::kFactureFA;
    if (MatchFixed(P::FactureScission, v)) key.Kinds |= K::kFactureScission;
  }
  // Parsing starts after the two letters and leading zeros carry no weight: "AV0123" gives 123.
  if (key.Kinds != 0) std::from_chars(v.data() + 2, v.data() + v.size(), key.CodeNumber);
}

constexpr std::uint8_t kCodeKinds = K::kAvoir | K::kDevis | K::kFacture | K::kFactureFA | K::kFactureScission;

// The order of the tests is the priority of the kinds. Different texts can still compare as 0,
// such as "1.5" and "1,5", so a result of 0 does not mean identical texts.
int CompareClassified(std::string_view t1, const K& k1, std::string_view t2, const K& k2) {
  if (t1 == t2) return 0;
  // Only kinds held by both sides count. "2" is an integer and a real while "2.5" is only a real,
  // so the pair compares as reals.
  const std::uint8_t both = k1.Kinds & k2.Kinds;
  if (both & K::kInteger) return Sign3(k1.Integer, k2.Integer);
  if (both & K::kReal) return Sign3(k1.Real, k2.Real);
  if (both & K::kDate) return Sign3(k1.Date, k2.Date);
  // An AV code and a DE code share no bit, so they fall through to the byte order and their
  // numbers are never mixed.
  if (both & kCodeKinds) return Sign3(k1.CodeNumber, k2.CodeNumber);
  const int c = t1.compare(t2);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool StartsWith(std::string_view line, std::string_view pattern) {
  // substr stops at the end of the line, so a pattern longer than the line simply differs. An
  // empty text is never a prefix, which keeps it from matching everything in the begins-by order.
  return !line.empty() && !pattern.empty() && line.substr(0, pattern.size()) == pattern;
}

}  // namespace

std::optional<double> TStringManager::TryStrToFloat(std::string_view aStr) const {
  // The mark is turned into the one the platform uses, because TextToFloat runs on the result.
  const std::string text =
      platform::kDecimalSeparator == ',' ? TransformePointEnVirgule(aStr) : TransformeVirguleEnPoint(aStr);
  double value = 0;
  if (IsAReal(text) && platform::TextToFloat(text, value)) return value;
  return std::nullopt;
}

// The 0 returned on failure looks like a real zero; a caller that must tell them apart uses
// TryStrToFloat.
double TStringManager::MyStrToFloat(std::string_view aStr) const {
  if (const std::optional<double> value = TryStrToFloat(aStr)) return *value;
  M.Error("TStringManager.MyStrToFloat : " + std::string(aStr) + " is not a real");
  return 0;
}

std::optional<int> TStringManager::TryStrToInt(std::string_view aStr) const {
  int value = 0;
  if (!IsAInteger(aStr)) return std::nullopt;
  const auto res = std::from_chars(aStr.data(), aStr.data() + aStr.size(), value);
  // The integer pattern admits values wider than int, and the range error of from_chars catches
  // them: "3000000000" gives nullopt.
  if (res.ec == std::errc() && res.ptr == aStr.data() + aStr.size()) return value;
  return std::nullopt;
}

int TStringManager::MyStrToInt(std::string_view aStr) const {
  if (const std::optional<int> value = TryStrToInt(aStr)) return *value;
  M.Warning("TStringManager.MyStrToInt : " + std::string(aStr) + " is not an integer");
  return 0;
}

platform::TDateTime TStringManager::MyStrToDate(std::string_view aDate, std::string_view aFormat) const {
  // The positions come from the format, so the parts may stand in any order. "jj/mm/aaaa" gives
  // day 1, month 4 and year 7, and each piece is cut from the same positions in aDate.
  const int posYear = MyStrPos("aaaa", aFormat);
  const int posMonth = MyStrPos("mm", aFormat);
  const int posDay = MyStrPos("jj", aFormat);
  const std::string year = MyStrCopy(aDate, posYear, posYear + 3);
  const std::string month = MyStrCopy(aDate, posMonth, posMonth + 1);
  const std::string day = MyStrCopy(aDate, posDay, posDay + 1);
  platform::TDateTime result = 0;
  if (IsDigitString(year) && IsDigitString(month) && IsDigitString(day) &&
      platform::TryEncodeDate(SmallNumber(year), SmallNumber(month), SmallNumber(day), result))
    return result;
  M.Error("erreur encodage date : " + std::string(aDate));
  return 0;
}

std::string TStringManager::FormatRealString(std::string_view aString, char Sep, int NbDec) const {
  std::string text(aString);
  if (Sep == ',') text = TransformePointEnVirgule(aString);
  if (Sep == '.') text = TransformeVirguleEnPoint(aString);
  // With no Sep in the text there are no decimals to round. A Sep other than comma or point also
  // ends here, since a real never contains it.
  if (!IsAReal(text) || FieldCount(text, Sep) <= 1) return text;
  const std::string decimals = GetField(text, 2, Sep);
  // Both sides are widened to a signed type; otherwise a negative NbDec would turn into a huge
  // unsigned number and the text would always be returned as is.
  if (static_cast<long long>(decimals.size()) <= static_cast<long long>(NbDec)) return text;
  const double value = MyStrToFloat(text);
  // With NbDec 2 the scale is 100: "0.125" becomes 12.5, rounds to 12 and gives 0.12, while
  // "0.375" becomes 37.5, rounds to 38 and gives 0.38.
  const double scale = std::pow(10.0, NbDec);
  const double rounded = std::nearbyint(value * scale) / scale;  // halves go to the even neighbour
  // A huge value or an extreme NbDec can make the scaling infinite or undefined; the text is then
  // returned unrounded.
  if (!std::isfinite(rounded)) return text;
  return platform::FloatToText(rounded);
}

std::string TStringManager::TransformePointEnVirgule(std::string_view s) const {
  std::string r(s);
  std::replace(r.begin(), r.end(), '.', ',');
  return r;
}

std::string TStringManager::TransformeVirguleEnPoint(std::string_view s) const {
  std::string r(s);
  std::replace(r.begin(), r.end(), ',', '.');
  return r;
}

std::string TStringManager::MyUpperCase(std::string_view aStr) const {
  std::string result;
  // The result never outgrows the input, since each replacement is as long as what it replaces or
  // shorter.
  result.reserve(aStr.size());
  for (std::size_t i = 0; i < aStr.size(); ++i) {
    // Plain char may be signed, and bytes such as 0xC3 would then be negative and miss every
    // comparison below.
    const unsigned char c = static_cast<unsigned char>(aStr[i]);
    if (c >= 'a' && c <= 'z') {
      result.push_back(static_cast<char>(c - 32));
      continue;
    }
    const bool hasNext = i + 1 < aStr.size();
    const unsigned char n = hasNext ? static_cast<unsigned char>(aStr[i + 1]) : 0;
    // The two UTF-8 bytes of "œ" become two letters, and the extra increment skips the second
    // byte.
    if (c == 0xC5 && hasNext && n == 0x93) {
      result += "OE";
      ++i;
      continue;
    }
    // Only pairs led by 0xC3 are looked up. Other bytes, and a 0xC3 that ends the text, are copied
    // as they are without a warning.
    if (c != 0xC3 || !hasNext) {
      result.push_back(static_cast<char>(c));
      continue;
    }
    char capital = 0;
    // The second byte alone picks the letter: "é" is C3 A9, so 0xA9 gives E.
    switch (n) {
      case 0xA0:
      case 0xA2:
      case 0xA4:
        capital = 'A';
        break;
      case 0xA8:
      case 0xA9:
      case 0xAA:
      case 0xAB:
      case 0x8B:
        capital = 'E';
        break;
      case 0xAC:
      case 0xAE:
      case 0xAF:
      case 0x8F:
        capital = 'I';
        break;
      case 0xB4:
      case 0xB6:
        capital = 'O';
        break;
      case 0xB9:
      case 0xBB:
      case 0xBC:
        capital = 'U';
        break;
      case 0xBF:
        capital = 'Y';
        break;
      case 0xA7:
        capital = 'C';
        break;
      default:
        break;
    }
    if (capital != 0) {
      result.push_back(capital);
    } else {
      // Unknown pair: reported, and kept whole so that the text stays valid UTF-8.
      M.Warning("TStringManager.MyUpperCase: caractere non reconnu, ord = ", static_cast<int>(n));
      result.push_back(static_cast<char>(c));
      result.push_back(static_cast<char>(n));
    }
    ++i;
  }
  return result;
}

int TStringManager::CompareStringsWithTypeDetection(std::string_view ST1, std::string_view ST2) const {
  if (ST1 == ST2) return 0;
  // These keys leave Text empty, which is why the texts are passed separately to
  // CompareClassified.
  K k1, k2;
  Classify(ST1, k1);
  Classify(ST2, k2);
  return CompareClassified(ST1, k1, ST2, k2);
}

int TStringManager::CompareStrWithBeginsBy(std::string_view ST1, std::string_view ST2) const {
  // The prefix test comes before the typed one, so "12" and "123" compare as 0 although their
  // values differ.
  if (StartsWith(ST1, ST2) || StartsWith(ST2, ST1)) return 0;
  return CompareStringsWithTypeDetection(ST1, ST2);
}

TTypedValueKey TStringManager::MakeTypedValueKey(std::string_view Value) const {
  K key;
  // The key owns a copy of the text, so it stays usable after the caller's buffer is gone.
  key.Text = std::string(Value);
  Classify(Value, key);
  return key;
}

int TStringManager::CompareTypedValueKeys(const TTypedValueKey& K1, const TTypedValueKey& K2) {
  return CompareClassified(K1.Text, K1, K2.Text, K2);
}

// Must keep the same rule as CompareStrWithBeginsBy, or a search by keys would disagree with a
// direct comparison.
int TStringManager::CompareKeysWithBeginsBy(const TTypedValueKey& K1, const TTypedValueKey& K2) {
  if (StartsWith(K1.Text, K2.Text) || StartsWith(K2.Text, K1.Text)) return 0;
  return CompareClassified(K1.Text, K1, K2.Text, K2);
}

double TStringManager::Distance(std::string_view StrA, std::string_view StrB) const {
  // Greedy choice of non-crossing pairings of equal characters, the least-crossing one first. The
  // crossing counts of a pass are read off a 2-D prefix count of the remaining links, so a pass costs
  // one sweep of the n x m grid instead of a comparison of every pair of links.
  constexpr std::size_t kMaxMeasured = 256;
  const std::string_view a = StrA.substr(0, kMaxMeasured);
  const std::string_view b = StrB.substr(0, kMaxMeasured);
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  // Two empty texts count as identical, which also avoids dividing by zero at the end.
  if (n + m == 0) return 100.0;

  std::vector<TLink> links;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= m; ++j)
      if (a[i - 1] == b[j - 1]) links.push_back(TLink{i, j, 0});

  // present[i][j] and prefix sums over (n+2) x (m+2) so that indices 0 and n+1 / m+1 are borders.
  const int W = m + 2;
  std::vector<int> grid(static_cast<std::size_t>((n + 2) * W));
  auto at = [&](int i, int j) -> int& { return grid[static_cast<std::size_t>(i * W + j)]; };
  std::vector<int> geLe(grid.size()), leGe(grid.size());
  auto idx = [&](int i, int j) { return static_cast<std::size_t>(i * W + j); };

  int finalCount = 0;
  while (!links.empty()) {
    std::fill(grid.begin(), grid.end(), 0);
    for (const TLink& l : links) at(l.A, l.B) = 1;
    // geLe[i][j] = count of links with A >= i and B <= j.
    for (int i = n + 1; i >= 0; --i)
      for (int j = 0; j <= m + 1; ++j) {
        int v = at(i, j);
        if (i + 1 <= n + 1) v += geLe[idx(i + 1, j)];
        if (j - 1 >= 0) v += geLe[idx(i, j - 1)];
        // The two neighbouring sums both include the diagonal block, so it is taken off once.
        if (i + 1 <= n + 1 && j - 1 >= 0) v -= geLe[idx(i + 1, j - 1)];
        geLe[idx(i, j)] = v;
      }
    // leGe[i][j] = count of links with A <= i and B >= j.
    for (int i = 0; i <= n + 1; ++i)
      for (int j = m + 1; j >= 0; --j) {
        int v = at(i, j);
        if (i - 1 >= 0) v += leGe[idx(i - 1, j)];
        if (j + 1 <= m + 1) v += leGe[idx(i, j + 1)];
        if (i - 1 >= 0 && j + 1 <= m + 1) v -= leGe[idx(i - 1, j + 1)];
        leGe[idx(i, j)] = v;
      }
    // Crossing t: (t.A >= s.A and t.B <= s.B) or (t.A <= s.A and t.B >= s.B); s itself is in both.
    std::size_t best = 0;
    for (std::size_t k = 0; k < links.size(); ++k) {
      TLink& s = links[k];
      // Links sharing a row or column count as crossing, and the -1 leaves s counted once. For
      // "ab" and "ba" both links get 2. Kept links carry their count into the next pass, so this
      // adds to a running total.
      s.NbCross += geLe[idx(s.A, s.B)] + leGe[idx(s.A, s.B)] - 1;
      // The strict comparison settles ties for the earliest link, by position in a and then in b,
      // so the result is repeatable.
      if (s.NbCross < links[best].NbCross) best = k;
    }
    // Copied by value because the list holding it is replaced below.
    const TLink chosen{links[best].A, links[best].B, 0};
    ++finalCount;
    std::vector<TLink> kept;
    kept.reserve(links.size());
    // A link stays only if it lies strictly before or strictly after the chosen one in both texts.
    // The chosen link itself fails this test, so the list shrinks at each pass and the loop ends.
    for (const TLink& t : links)
      if ((t.A < chosen.A && t.B < chosen.B) || (t.A > chosen.A && t.B > chosen.B)) kept.push_back(t);
    links.swap(kept);
  }
  // Each pairing covers one character in each text, hence 200: "chat" and "chats" give 4 pairings
  // over 9 characters, about 88.9.
  return finalCount * 200.0 / (n + m);
}
