/*
 * Turns entries into lines and lines back into entries. Writing goes from EntryBody to
 * EntryDigest, whose result the caller stores in the entry, then to EntryLine. Reading goes
 * through TEntryLineParser, which cuts at separators and checks each field as it ends; the first
 * bad one condemns the line. Escaping keeps separators out of codes, addresses and request ids,
 * which makes plain cutting possible. Reading checks the form of the digests but does not compute
 * them again.
 */
#include "server/history/history_entry.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "server/history/sha256.h"

namespace {

// Upper case, as HexValue accepts no lower-case digit: the two must change together.
constexpr char kHex[] = "0123456789ABCDEF";

// None of the line's separators, nor '%' itself, may be added here, or escaped text could no
// longer be cut or decoded.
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
    // Where char is signed, a byte such as 0xE9 is negative and would index outside kHex; as
    // unsigned it gives "%E9".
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

// Decodes an escaped text into *anOut (when given); false when it is not one.
bool Unescape(std::string_view aText, std::string* anOut) {
  // On failure *anOut may already hold the part decoded so far. A null anOut checks the text
  // without building a string.
  for (std::size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != '%') {
      if (!IsPlain(aText[i])) return false;
      if (anOut != nullptr) *anOut += aText[i];
      continue;
    }
    // Both digits must be there: in "A%2" the '%' is at 1 and 1 + 2 reaches the size 3, so the
    // text is refused.
    if (i + 2 >= aText.size()) return false;
    const int high = HexValue(aText[i + 1]);
    const int low = HexValue(aText[i + 2]);
    if (high < 0 || low < 0) return false;
    if (anOut != nullptr) *anOut += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::optional<std::string> Unescaped(std::string_view aText) {
  std::string out;
  if (!Unescape(aText, &out)) return std::nullopt;
  return out;
}

// Filled at compile time, so that IsDigest does one table lookup per character.
constexpr std::array<bool, 256> kLowerHexDigits = [] {
  std::array<bool, 256> digits{};
  for (unsigned char c : std::string_view("0123456789abcdef")) digits[c] = true;
  return digits;
}();

bool IsDigest(std::string_view aText) {
  // The marker passes as a digest here; a field that needs a real hash has to exclude it itself,
  // as EndField does for the previous digest.
  if (aText == CONST_HISTORY_DELETED) return true;
  if (aText.size() != 64) return false;
  // Every byte is looked at, without a branch each: the digests of a genesis entry are millions.
  bool hex = true;
  for (char c : aText) hex &= kLowerHexDigits[static_cast<unsigned char>(c)];
  return hex;
}

// Gives at least one part, and keeps empty ones: "a,,b" gives three parts, an empty text gives
// one. The parts are views into aText and last no longer than it.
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

// The parts of a subject's text "kind:code=digest[,digest]", code escaped.
struct TSubjectText {
  std::string_view fKind;
  std::string_view fCode;  // escaped
  std::string_view fDigests;
};

std::optional<TSubjectText> SubjectText(std::string_view aText) {
  const std::size_t colon = aText.find(':');
  const std::size_t equal = aText.find('=');
  // The first ':' and '=' are enough, since an escaped code can hold neither.
  if (colon == std::string_view::npos || equal == std::string_view::npos || equal < colon)
    return std::nullopt;
  const TSubjectText subject{aText.substr(0, colon), aText.substr(colon + 1, equal - colon - 1),
                             aText.substr(equal + 1)};
  if (!Unescape(subject.fCode, nullptr)) return std::nullopt;
  // Each digest is checked up to the one without a comma after it. An empty list or a trailing
  // comma leaves an empty text, which is no digest, so the subject is refused.
  for (std::string_view digests = subject.fDigests;;) {
    const std::size_t comma = digests.find(',');
    if (!IsDigest(digests.substr(0, comma))) return std::nullopt;
    if (comma == std::string_view::npos) return subject;
    digests.remove_prefix(comma + 1);
  }
}

std::optional<THistorySubject> ParseSubject(std::string_view aText) {
  const std::optional<TSubjectText> text = SubjectText(aText);
  if (!text) return std::nullopt;
  // The code can be dereferenced without a test because SubjectText has already checked that it
  // decodes.
  THistorySubject subject{SubjectKey(text->fKind, *Unescaped(text->fCode)), {}};
  for (std::string_view digest : Split(text->fDigests, ',')) subject.fDigests.emplace_back(digest);
  return subject;
}

// The time is written without escaping, so it is the field that needs this check.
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

// The kind ends at the key's first ':', so a code may hold one: "bl:a:b" is written "bl:a%3Ab=".
// An entry without subjects leaves the field empty between its two ';'. Any change to this text
// changes the digests.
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
  // The previous digest is part of the hashed text, which is what chains the entries: altering an
  // old one breaks the link named by the next.
  return body + ";" + anEntry.fPrevious;
}

std::string EntryDigest(const THistoryEntry& anEntry) {
  return Sha256Hex(EntryBody(anEntry));
}

// fDigest must be set beforehand: it is written as it stands, not computed.
std::string EntryLine(const THistoryEntry& anEntry) {
  return EntryBody(anEntry) + ";" + anEntry.fDigest + "\n";
}

std::optional<THistoryEntry> ParseEntryLine(std::string_view aLine) {
  TEntryLineParser parser;
  parser.Add(aLine);
  return parser.Finish();
}

// Pieces may be cut anywhere. After "12;05/0", field 0 has ended with "12" and "05/0" waits in
// fText; a next piece "3/2024 10:00:00;" completes the time. The blank inside the time does no
// harm, as blanks separate only in field 4.
void TEntryLineParser::Add(std::string_view aPiece) {
  while (!aPiece.empty() && !fBad) {
    // A subject ends at a blank, the subjects at the next ';' (looked for up to the next blank only:
    // the subjects run on for most of a genesis entry's line).
    std::size_t at = std::string_view::npos;
    if (fField == 4) {
      const std::size_t blank = aPiece.find(' ');
      at = std::min(blank, aPiece.substr(0, blank).find(';'));
    } else {
      at = aPiece.find(';');
    }
    if (at == std::string_view::npos) {
      fText.append(aPiece);
      if (fField == 4) fSubjects = true;
      return;
    }
    const char separator = aPiece[at];
    // What ends here is read from the piece itself unless it began in an earlier piece.
    std::string_view text = aPiece.substr(0, at);
    // text may now view fText itself, so fText is cleared only after EndSubject and EndField have
    // used it.
    if (!fText.empty()) text = fText.append(text);
    aPiece.remove_prefix(at + 1);
    // A ';' straight away means no subjects, and nothing is parsed. Once a blank or some text has
    // been seen, an empty text counts as a subject and is refused, so a doubled or trailing blank
    // makes the line bad.
    if (fField == 4 && (separator == ' ' || fSubjects || !text.empty())) {
      fSubjects = true;
      EndSubject(text);
    }
    if (separator == ';') EndField(text);
    fText.clear();
  }
}

void TEntryLineParser::EndSubject(std::string_view aText) {
  if (!fKeepSubjects) {
    // The same checks as when subjects are kept, but on views, without building a string for each.
    fBad = fBad || !SubjectText(aText);
  } else if (std::optional<THistorySubject> subject = ParseSubject(aText)) {
    fEntry.fSubjects.push_back(std::move(*subject));
  } else {
    fBad = true;
  }
}

// Called for the six fields that a ';' ends, numbered from 0. The seventh, the digest, has no ';'
// after it and stays in fText for Finish.
void TEntryLineParser::EndField(std::string_view aText) {
  switch (fField) {
    case 0: {
      const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), fEntry.fNumber);
      // from_chars stops at the first character that is not a digit, so the end is compared too:
      // "12x" is refused, as is a number too large for 64 bits.
      fBad = fBad || error != std::errc() || end != aText.data() + aText.size() || aText.empty();
      break;
    }
    case 1:
      fBad = fBad || !IsPlainField(aText);
      fEntry.fTime = aText;
      break;
    case 2:
      fBad = fBad || !Unescape(aText, &fEntry.fAddress);
      break;
    case 3:
      fBad = fBad || !Unescape(aText, &fEntry.fRequest);
      // The request comes before the subjects in the line, so the choice is made before the first
      // of them is read.
      fKeepSubjects = fKeepGenesisSubjects || fEntry.fRequest != CONST_HISTORY_GENESIS;
      break;
    case 5:
      // An entry always has a previous digest in hash form, even the first, whose 64 zeros pass;
      // "deleted" does not.
      fBad = fBad || !IsDigest(aText) || aText == CONST_HISTORY_DELETED;
      fEntry.fPrevious = aText;
      break;
    // Nothing left to do: Add has handed each subject to EndSubject.
    case 4:
      break;
    default:  // more than seven fields
      fBad = true;
  }
  ++fField;
}

std::optional<THistoryEntry> TEntryLineParser::Finish() {
  // Six ';' must have been met. A line given with its "\n" fails, as the digest would then be 65
  // characters long.
  if (fBad || fField != 6 || !IsDigest(fText)) return std::nullopt;
  fEntry.fDigest = fText;
  // The entry is moved out, so a parser serves for one line.
  return std::move(fEntry);
}

// "05/03/2024 10:11:12" gives month "03" from position 3 and year "2024" from position 6, hence
// "historique-2024-03.log". With the year first, name order is time order. A time under 10
// characters goes to "historique-0000-00.log".
std::string HistoryFileNameFor(std::string_view aTime) {
  // "dd/mm/yyyy ...": the year then the month.
  const std::string_view month = aTime.size() >= 10 ? aTime.substr(3, 2) : "00";
  const std::string_view year = aTime.size() >= 10 ? aTime.substr(6, 4) : "0000";
  return "historique-" + std::string(year) + "-" + std::string(month) + ".log";
}

bool IsHistoryFileName(std::string_view aName) {
  constexpr std::string_view kPrefix = "historique-";
  constexpr std::string_view kSuffix = ".log";
  // 11 + 7 + 4 = 22 characters. Checked first, it guarantees that prefix and suffix do not overlap
  // and that exactly seven characters lie between them.
  if (aName.size() != kPrefix.size() + 7 + kSuffix.size()) return false;
  if (!aName.starts_with(kPrefix) || !aName.ends_with(kSuffix)) return false;
  // Only the shape "dddd-dd" is required, so the month 00 that HistoryFileNameFor gives for a
  // short time is accepted.
  const std::string_view date = aName.substr(kPrefix.size(), 7);
  for (std::size_t i = 0; i < date.size(); ++i)
    if (i == 4 ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
  return true;
}
