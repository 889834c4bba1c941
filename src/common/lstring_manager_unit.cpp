/*
 * Defines the shared SM object and the text tools around it: cutting lines into separated fields,
 * copying by position, replacing, escaping, and reading INI lines. Field and character positions
 * start at 1, and ranges include both ends. The methods work on their arguments and return new
 * strings, keeping nothing in the object. Several build on others: the escaping methods go through
 * MyReplace, and removing duplicates splits a line into a list and joins it again.
 */
#include "common/lstring_manager_unit.h"

#include <algorithm>
#include <cstdint>

#include "common/lstring_manager_internal.h"
#include "common/ltext_order.h"

TStringManager SM;

// The reference tables belong to the process, not to the object, so destroying any TStringManager
// empties them for the others too; their next lookup loads them again.
TStringManager::~TStringManager() {
  lstring_internal::FreeReferenceTablesImpl();
}

void TStringManager::FreeReferenceTables() const {
  lstring_internal::FreeReferenceTablesImpl();
}

namespace {

// One scan of the line; a Sep cuts unless escaped (preceded by a backslash, not at the first byte).
std::string FieldScan(std::string_view line, int pos, char sep, bool honourEscapes) {
  std::string result;
  if (pos < 1) return result;
  // Number of the field being read. For "a;b;c" and pos 2, the first separator makes it 2, "b" is
  // copied, and the second makes it 3 and ends the scan.
  int counter = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Only the byte just before counts, so a separator after two backslashes is still escaped. The
    // backslash itself stays in the returned field.
    const bool cuts = c == sep && !(honourEscapes && i > 0 && line[i - 1] == '\\');
    if (cuts) {
      ++counter;
      if (counter > pos) break;
    } else if (counter == pos) {
      result.push_back(c);
    }
  }
  return result;
}

std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

// An empty line has no field, while "a;" has two, the last one empty. The cap leaves room for the
// + 1 within an int.
int TStringManager::FieldCount(std::string_view Line, char Sep) const {
  if (Line.empty()) return 0;
  const auto n = std::count(Line.begin(), Line.end(), Sep);
  return static_cast<int>(std::min<std::int64_t>(n, INT32_MAX - 1)) + 1;
}

// A position past the last field gives an empty text, just as an empty field does; use FieldCount
// to tell them apart.
std::string TStringManager::GetField(std::string_view Line, int Pos, char Sep) const {
  return FieldScan(Line, Pos, Sep, false);
}

std::string TStringManager::GetFieldWithEscapeChars(std::string_view Line, int Pos, char Sep) const {
  return FieldScan(Line, Pos, Sep, true);
}

// Positions outside the line yield empty fields instead of an error: "a;b" from 1 to 4 gives
// "a;b;;".
std::string TStringManager::ExtractFields(std::string_view Line, int FromPos, int ToPos, char Sep) const {
  constexpr std::int64_t kSlack = 1024;  // empty fields allowed beyond each end of the line
  std::string result;
  const int fc = FieldCount(Line, Sep);
  auto inRange = [fc](int v) { return v >= 1 && v <= fc; };
  if (!inRange(FromPos) || !inRange(ToPos)) M.Warning("TStringManager.ExtractFields : Bad indexes");
  // Without these limits, a huge ToPos would append a separator for each missing field. The lowest
  // start is 1 - 1024 = -1023.
  const std::int64_t from = std::max<std::int64_t>(FromPos, 1 - kSlack);
  const std::int64_t to = std::min<std::int64_t>(ToPos, fc + kSlack);
  if (from > to) return result;
  // Fields 1..fc are cut in one pass rather than one scan per field.
  std::vector<std::string_view> fields;
  // Cuts one piece per separator plus the last, exactly fc pieces, which is what makes the
  // fields[i - 1] access below valid.
  if (fc > 0) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= Line.size(); ++i) {
      if (i == Line.size() || Line[i] == Sep) {
        fields.push_back(Line.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  for (std::int64_t i = from; i <= to; ++i) {
    if (i >= 1 && i <= fc) result.append(fields[static_cast<std::size_t>(i - 1)]);
    if (i < to) result.push_back(Sep);
  }
  return result;
}

// Puts NbFieldsParLigne fields in each entry, keeping the separators inside a group: "a;b;c" by 2
// gives "a;b" and "c". A count of 1 or less cuts at each separator.
void TStringManager::FieldsToStringList(std::string_view aStr, char aSep, std::vector<std::string>* aResult,
                                        int NbFieldsParLigne) const {
  if (aResult == nullptr) {
    M.Error("TStringManager.FieldsToStringList:CREE LE STRINGLIST ABRUTI !! ");
    return;
  }
  // Cleared before the empty test, so old entries never survive. For the same reason aStr must not
  // point into a string of this list.
  aResult->clear();
  if (aStr.empty()) return;
  std::string acc;
  int counter = 0;
  for (char c : aStr) {
    if (c != aSep) {
      acc.push_back(c);
      continue;
    }
    ++counter;
    if (counter < NbFieldsParLigne) {
      acc.push_back(c);
    } else {
      aResult->push_back(std::move(acc));
      // A moved-from string has unspecified contents, so it is cleared before it is reused.
      acc.clear();
      counter = 0;
    }
  }
  // The last group is added even when empty, so "a;" gives "a" and an empty entry.
  aResult->push_back(std::move(acc));
}

std::string TStringManager::StringListToFields(const std::vector<std::string>& aStrLst, char aSep) const {
  std::string result;
  for (std::size_t i = 0; i < aStrLst.size(); ++i) {
    if (i > 0) result.push_back(aSep);
    result += aStrLst[i];
  }
  return result;
}

// The fields come back in case-insensitive order, not in the order of the line.
std::string TStringManager::FieldsSupprimerDoublons(std::string_view aStr, char Sep) const {
  std::vector<std::string> fields;
  FieldsToStringList(aStr, Sep, &fields, 1);
  // Sorted insertion that refuses an entry equal, ignoring case, to one present: the first form stays.
  std::vector<std::string> sorted;
  for (auto& f : fields) {
    // Only the entry at the insertion point is compared, so TTextNoCaseLess and CompareTextNoCase
    // must agree on which texts are equal.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), f, TTextNoCaseLess());
    if (it != sorted.end() && CompareTextNoCase(f, *it) == 0) continue;
    sorted.insert(it, std::move(f));
  }
  return StringListToFields(sorted, Sep);
}

// Also drops the separators of the empty fields: "a;;b;" becomes "a;b".
std::string TStringManager::FieldsSupprimerVides(std::string_view aStr, char Sep) const {
  std::string result;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= aStr.size(); ++i) {
    if (i == aStr.size() || aStr[i] == Sep) {
      if (i > start) {
        if (!result.empty()) result.push_back(Sep);
        result.append(aStr.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return result;
}

// The text to find comes first and the text to search second. Returns 0 when nothing is found or
// either is empty, so 0 is never a position.
int TStringManager::MyStrPos(std::string_view SSch, std::string_view Ch) const {
  if (SSch.empty() || Ch.empty()) return 0;
  const auto p = Ch.find(SSch);
  if (p == std::string_view::npos || p >= static_cast<std::size_t>(INT32_MAX)) return 0;
  return static_cast<int>(p) + 1;
}

// Bounds beyond the text are pulled back to it: "abcdef" from 2 to 4 gives "bcd", and from 5 to 99
// gives "ef".
std::string TStringManager::MyStrCopy(std::string_view Source, int FromPos, int ToPos) const {
  const std::int64_t len = static_cast<std::int64_t>(Source.size());
  const std::int64_t from = std::max<std::int64_t>(FromPos, 1);
  const std::int64_t to = std::min<std::int64_t>(ToPos, len);
  if (Source.empty() || from > to) return {};
  return std::string(
      Source.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
}

std::string TStringManager::MyReplace(std::string_view aSource, std::string_view ReplaceWhat,
                                      std::string_view ReplaceWith) const {
  // An empty pattern would be found at start each time without moving it forward, and the loop
  // would never end.
  if (ReplaceWhat.empty()) return std::string(aSource);
  std::string result;
  std::size_t start = 0;
  while (true) {
    const auto p = aSource.find(ReplaceWhat, start);
    if (p == std::string_view::npos) break;
    result.append(aSource.substr(start, p - start));
    result.append(ReplaceWith);
    // Goes on after the match in the source, so inserted text is not searched again; EscapeChars
    // relies on this when the replacement contains the character replaced.
    start = p + ReplaceWhat.size();
  }
  result.append(aSource.substr(start));
  return result;
}

// Looks for the two characters backslash and n, not for a line feed.
std::string TStringManager::SlashNToCR(std::string_view aString) const {
  return MyReplace(aString, "\\n", "\r\n");
}

// Makes one pass per listed character, so order matters: a backslash must be listed first, or its
// pass doubles the backslashes that earlier passes added.
std::string TStringManager::EscapeChars(std::string_view aStr, std::string_view aChars) const {
  std::string result(aStr);
  for (char c : aChars) {
    const char what[1] = {c};
    const char with[2] = {'\\', c};
    result = MyReplace(result, std::string_view(what, 1), std::string_view(with, 2));
  }
  return result;
}

std::string TStringManager::UnescapeChars(std::string_view aStr, std::string_view aChars) const {
  std::string result(aStr);
  for (char c : aChars) {
    const char what[2] = {'\\', c};
    const char with[1] = {c};
    result = MyReplace(result, std::string_view(what, 2), std::string_view(with, 1));
  }
  return result;
}

bool TStringManager::BeginsBy(std::string_view Line, std::string_view Pattern) const {
  return !Line.empty() && !Pattern.empty() && Line.substr(0, Pattern.size()) == Pattern;
}

bool TStringManager::EndsBy(std::string_view Line, std::string_view Pattern) const {
  // The size test must precede the subtraction, which would wrap around for a pattern longer than
  // the line.
  return !Line.empty() && !Pattern.empty() && Line.size() >= Pattern.size() &&
         Line.substr(Line.size() - Pattern.size()) == Pattern;
}

std::string TStringManager::InvertString(std::string_view aStr) const {
  return std::string(aStr.rbegin(), aStr.rend());
}

std::string TStringManager::MonTrim(std::string_view Line, char Sep) const {
  std::size_t b = 0, e = Line.size();
  while (b < e && Line[b] == Sep) ++b;
  while (e > b && Line[e - 1] == Sep) --e;
  return std::string(Line.substr(b, e - b));
}

// Keeps the characters listed in AcceptedChars and drops the rest. The casts matter because a
// plain char may be negative and would index outside the table.
std::string TStringManager::FilterOutCharacters(std::string_view aStr, std::string_view AcceptedChars) const {
  bool accepted[256] = {};
  for (char c : AcceptedChars) accepted[static_cast<unsigned char>(c)] = true;
  std::string result;
  for (char c : aStr)
    if (accepted[static_cast<unsigned char>(c)]) result.push_back(c);
  return result;
}

std::string TStringManager::ReplaceEsperluette(std::string_view aStr) const {
  return MyReplace(aStr, "&", "et");
}

// A zero or negative count removes nothing, and one above the length gives an empty text.
std::string TStringManager::RemoveCharsFromEnd(std::string_view aStr, int HowMuchCharToRemove) const {
  const std::size_t n =
      HowMuchCharToRemove <= 0 ? 0 : std::min<std::size_t>(HowMuchCharToRemove, aStr.size());
  return std::string(aStr.substr(0, aStr.size() - n));
}

// The order of the tests decides: "[a=b]" is a section and ";a=b" a comment, though both contain
// '='. A blank line counts as a comment.
std::string TStringManager::IniLineGetType(std::string_view Line) const {
  const std::string_view t = TrimBlanks(Line);
  if (!t.empty() && t.front() == '[' && t.back() == ']') return "section";
  if (!t.empty() && (t.front() == '\'' || t.front() == ';')) return "comment";
  if (t.empty()) return "comment";
  if (t.find('=') != std::string_view::npos) return "keyvalue";
  return "error";
}

// Takes what lies between the first '[' and the first ']'. The result is empty if either is
// missing or they come in the wrong order.
std::string TStringManager::IniLineGetSection(std::string_view Line) const {
  const auto open = Line.find('[');
  const auto close = Line.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return {};
  return std::string(Line.substr(open + 1, close - open - 1));
}

// Without '=' the whole line is the key. Blanks are kept, so "a = b" gives "a " with its space.
std::string TStringManager::IniLineGetKey(std::string_view Line) const {
  const auto eq = Line.find('=');
  if (eq == std::string_view::npos) return std::string(Line);
  return std::string(Line.substr(0, eq));
}

// GetField cuts at each '=', so "a=b=c" gives "b"; a line without '=' gives an empty text.
std::string TStringManager::IniLineGetValue(std::string_view Line) const {
  return GetField(Line, 2, '=');
}
