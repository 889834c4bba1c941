#include "server/history/history_entry.h"

#include <charconv>

#include "server/history/sha256.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsPlain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string Escaped(std::string_view aText) {
  std::string out;
  for (char c : aText) {
    if (IsPlain(c)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescaped(std::string_view aText) {
  std::string out;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != '%') {
      if (!IsPlain(aText[i])) return std::nullopt;
      out += aText[i];
      continue;
    }
    if (i + 2 >= aText.size()) return std::nullopt;
    const int high = HexValue(aText[i + 1]);
    const int low = HexValue(aText[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool IsDigest(std::string_view aText) {
  if (aText == CONST_HISTORY_DELETED) return true;
  if (aText.size() != 64) return false;
  for (char c : aText)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::vector<std::string_view> Split(std::string_view aText, char aSeparator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = aText.find(aSeparator, start);
    parts.push_back(
        aText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "kind:code=digest[,digest]", code escaped.
std::optional<THistorySubject> ParseSubject(std::string_view aText) {
  const std::size_t colon = aText.find(':');
  const std::size_t equal = aText.find('=');
  if (colon == std::string_view::npos || equal == std::string_view::npos || equal < colon)
    return std::nullopt;
  const std::optional<std::string> code = Unescaped(aText.substr(colon + 1, equal - colon - 1));
  if (!code) return std::nullopt;
  THistorySubject subject{SubjectKey(aText.substr(0, colon), *code), {}};
  for (std::string_view digest : Split(aText.substr(equal + 1), ',')) {
    if (!IsDigest(digest)) return std::nullopt;
    subject.fDigests.emplace_back(digest);
  }
  return subject;
}

bool IsPlainField(std::string_view aText) {
  return aText.find_first_of(";\n\r") == std::string_view::npos;
}

}  // namespace

std::string EscapedEntryText(std::string_view aText) {
  return Escaped(aText);
}

std::string SubjectKey(std::string_view aKind, std::string_view aCode) {
  return std::string(aKind) + ":" + std::string(aCode);
}

std::string EntryBody(const THistoryEntry& anEntry) {
  std::string body = std::to_string(anEntry.fNumber) + ";" + anEntry.fTime + ";" + Escaped(anEntry.fAddress) +
                     ";" + Escaped(anEntry.fRequest) + ";";
  for (std::size_t i = 0; i < anEntry.fSubjects.size(); ++i) {
    const THistorySubject& subject = anEntry.fSubjects[i];
    if (i > 0) body += ' ';
    const std::size_t colon = subject.fKey.find(':');
    body += subject.fKey.substr(0, colon) + ":" + Escaped(subject.fKey.substr(colon + 1)) + "=";
    for (std::size_t d = 0; d < subject.fDigests.size(); ++d)
      body += (d > 0 ? "," : "") + subject.fDigests[d];
  }
  return body + ";" + anEntry.fPrevious;
}

std::string EntryDigest(const THistoryEntry& anEntry) {
  return Sha256Hex(EntryBody(anEntry));
}

std::string EntryLine(const THistoryEntry& anEntry) {
  return EntryBody(anEntry) + ";" + anEntry.fDigest + "\n";
}

std::optional<THistoryEntry> ParseEntryLine(std::string_view aLine) {
  const std::vector<std::string_view> fields = Split(aLine, ';');
  if (fields.size() != 7) return std::nullopt;
  THistoryEntry entry;
  const auto [end, error] =
      std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), entry.fNumber);
  if (error != std::errc() || end != fields[0].data() + fields[0].size() || fields[0].empty())
    return std::nullopt;
  const std::optional<std::string> address = Unescaped(fields[2]);
  const std::optional<std::string> request = Unescaped(fields[3]);
  if (!address || !request || !IsPlainField(fields[1])) return std::nullopt;
  entry.fTime = fields[1];
  entry.fAddress = *address;
  entry.fRequest = *request;
  if (!fields[4].empty()) {
    for (std::string_view text : Split(fields[4], ' ')) {
      std::optional<THistorySubject> subject = ParseSubject(text);
      if (!subject) return std::nullopt;
      entry.fSubjects.push_back(std::move(*subject));
    }
  }
  if (!IsDigest(fields[5]) || !IsDigest(fields[6]) || fields[5] == CONST_HISTORY_DELETED) return std::nullopt;
  entry.fPrevious = fields[5];
  entry.fDigest = fields[6];
  return entry;
}

std::string HistoryFileNameFor(std::string_view aTime) {
  // "dd/mm/yyyy ...": the year then the month.
  const std::string_view month = aTime.size() >= 10 ? aTime.substr(3, 2) : "00";
  const std::string_view year = aTime.size() >= 10 ? aTime.substr(6, 4) : "0000";
  return "historique-" + std::string(year) + "-" + std::string(month) + ".log";
}

bool IsHistoryFileName(std::string_view aName) {
  constexpr std::string_view kPrefix = "historique-";
  constexpr std::string_view kSuffix = ".log";
  if (aName.size() != kPrefix.size() + 7 + kSuffix.size()) return false;
  if (!aName.starts_with(kPrefix) || !aName.ends_with(kSuffix)) return false;
  const std::string_view date = aName.substr(kPrefix.size(), 7);
  for (std::size_t i = 0; i < date.size(); ++i)
    if (i == 4 ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
  return true;
}
