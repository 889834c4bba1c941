#include "common/lxmldbmanager_flat_records.h"

#include <array>
#include <cstring>

namespace xmldb_flat {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr std::size_t kNotFlat = 0;

// What each byte may be: the scan of an index looks at every byte of it, a table at a time.
enum : unsigned char { kNameStart = 1, kNameChar = 2, kTextChar = 4, kCodeChar = 8 };
constexpr std::array<unsigned char, 256> kByteKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (unsigned c = 0; c < 256; ++c) {
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    const bool name = start || (c >= '0' && c <= '9') || c == '.' || c == '-';
    // Bytes a field's text holds as they are (the references aside); an attribute also writes TAB
    // and '"' as references, and the code holds none.
    const bool text = (c >= 0x20 || c == '\t') && c != '<' && c != '>' && c != '&';
    const bool code = c >= 0x20 && c != '<' && c != '>' && c != '&' && c != '"';
    kinds[c] = static_cast<unsigned char>((start ? kNameStart : 0) | (name ? kNameChar : 0) |
                                          (text ? kTextChar : 0) | (code ? kCodeChar : 0));
  }
  return kinds;
}();

bool Is(char c, unsigned char Kind) {
  return (kByteKinds[static_cast<unsigned char>(c)] & Kind) != 0;
}

// The end of the name that begins at At (At itself when none does).
std::size_t NameEnd(std::string_view Text, std::size_t At) {
  if (At >= Text.size() || !Is(Text[At], kNameStart)) return At;
  std::size_t end = At + 1;
  while (end < Text.size() && Is(Text[end], kNameChar)) ++end;
  return end;
}

bool HasAt(std::string_view Text, std::size_t At, std::string_view What) {
  return At <= Text.size() && Text.size() - At >= What.size() &&
         std::memcmp(Text.data() + At, What.data(), What.size()) == 0;
}

// The same for a literal, compared inline.
template <std::size_t N>
bool HasAt(std::string_view Text, std::size_t At, const char (&What)[N]) {
  return At <= Text.size() && Text.size() - At >= N - 1 && std::memcmp(Text.data() + At, What, N - 1) == 0;
}

// The end of the closing "Prefix</Name>\r\n" at At, or npos.
template <std::size_t N>
std::size_t ClosingEnd(std::string_view Text, std::size_t At, const char (&Prefix)[N],
                       std::string_view Name) {
  if (!HasAt(Text, At, Prefix)) return std::string_view::npos;
  At += N - 1;
  if (!HasAt(Text, At, Name) || !HasAt(Text, At + Name.size(), ">\r\n")) return std::string_view::npos;
  return At + Name.size() + 3;
}

// The character references the store writes in a text: those of the control characters but TAB.
std::size_t CharacterReferenceLength(std::string_view Text, std::size_t At) {
  std::size_t p = At + 2;  // past "&#"
  unsigned value = 0;
  const std::size_t digits = p;
  while (p < Text.size() && p - digits < 3 && Text[p] >= '0' && Text[p] <= '9')
    value = value * 10 + static_cast<unsigned>(Text[p++] - '0');
  const bool written = p > digits && Text[digits] != '0' && value < 0x20 && value != '\t';
  return written && p < Text.size() && Text[p] == ';' ? p + 1 - At : 0;
}

// The end of a field's text as the store writes it, from At to the next "<"; npos when some byte
// would be written otherwise (a ">", a control character, a reference the store does not write).
std::size_t TextEnd(std::string_view Text, std::size_t At) {
  std::size_t p = At;
  const std::size_t size = Text.size();
  while (p < size) {
    while (p < size && Is(Text[p], kTextChar)) ++p;
    if (p == size) break;
    const char c = Text[p];
    if (c == '<') return p;
    if (c != '&') return std::string_view::npos;
    if (HasAt(Text, p, "&amp;")) {
      p += 5;
    } else if (HasAt(Text, p, "&lt;") || HasAt(Text, p, "&gt;")) {
      p += 4;
    } else if (HasAt(Text, p, "&#")) {
      const std::size_t length = CharacterReferenceLength(Text, p);
      if (length == 0) return std::string_view::npos;
      p += length;
    } else {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The length of the flat record that begins at At, or kNotFlat.
std::size_t FlatLength(std::string_view Text, std::size_t At, std::string_view* aName,
                       std::string_view* aCode) {
  if (!HasAt(Text, At, "    <")) return kNotFlat;
  std::size_t p = At + 5;
  const std::size_t nameEnd = NameEnd(Text, p);
  if (nameEnd == p || !HasAt(Text, nameEnd, " code=\"")) return kNotFlat;
  const std::string_view name = Text.substr(p, nameEnd - p);
  p = nameEnd + 7;
  const std::size_t codeBegin = p;
  while (p < Text.size() && Is(Text[p], kCodeChar)) ++p;
  if (!HasAt(Text, p, "\"")) return kNotFlat;
  if (aName != nullptr) *aName = name;
  if (aCode != nullptr) *aCode = Text.substr(codeBegin, p - codeBegin);
  ++p;
  if (HasAt(Text, p, "/>\r\n")) return p + 4 - At;
  if (!HasAt(Text, p, ">\r\n")) return kNotFlat;
  p += 3;
  // A record without fields is written "<name .../>".
  for (bool first = true;; first = false) {
    if (const std::size_t end = ClosingEnd(Text, p, "    </", name); end != std::string_view::npos)
      return first ? kNotFlat : end - At;
    if (!HasAt(Text, p, "      <")) return kNotFlat;
    p += 7;
    const std::size_t fieldEnd = NameEnd(Text, p);
    if (fieldEnd == p) return kNotFlat;
    const std::string_view field = Text.substr(p, fieldEnd - p);
    p = fieldEnd;
    if (HasAt(Text, p, "/>\r\n")) {
      p += 4;
      continue;
    }
    if (!HasAt(Text, p, ">")) return kNotFlat;
    const std::size_t textEnd = TextEnd(Text, p + 1);
    // An empty text is written "<name/>"; "<name></name>" is another file's layout.
    if (textEnd == std::string_view::npos || textEnd == p + 1) return kNotFlat;
    p = ClosingEnd(Text, textEnd, "</", field);
    if (p == std::string_view::npos) return kNotFlat;
  }
}

// The end of a record that is not flat: its start tag's line when the record is written on it, else
// the line that closes it at the records' indentation.
std::size_t OtherRecordEnd(std::string_view Text, std::size_t At, std::string_view Name) {
  const std::size_t lineEnd = Text.find("\r\n", At);
  if (lineEnd == std::string_view::npos) return lineEnd;
  const std::string_view line = Text.substr(At, lineEnd - At);
  const std::string closing = "</" + std::string(Name) + ">";
  if (line.ends_with("/>") || line.ends_with(closing)) return lineEnd + 2;
  const std::string closingLine = "\r\n    " + closing + "\r\n";
  const std::size_t found = Text.find(closingLine, lineEnd);
  return found == std::string_view::npos ? found : found + closingLine.size();
}

}  // namespace

bool IsFlatRecord(std::string_view aText, std::string_view* aName, std::string_view* aCode) {
  return !aText.empty() && FlatLength(aText, 0, aName, aCode) == aText.size();
}

void AppendUnescaped(std::string& aOut, std::string_view aText) {
  std::size_t p = 0;
  while (p < aText.size()) {
    const std::size_t amp = aText.find('&', p);
    aOut.append(aText.substr(p, amp - p));
    if (amp == std::string_view::npos) return;
    const std::size_t semicolon = aText.find(';', amp);
    const std::string_view reference = aText.substr(amp + 1, semicolon - amp - 1);
    if (reference == "amp") {
      aOut += '&';
    } else if (reference == "lt") {
      aOut += '<';
    } else if (reference == "gt") {
      aOut += '>';
    } else {
      unsigned value = 0;
      for (char c : reference.substr(1)) value = value * 10 + static_cast<unsigned>(c - '0');
      aOut += static_cast<char>(value);
    }
    p = semicolon + 1;
  }
}

std::optional<TScannedFile> ScanIndexFile(std::string_view aText) {
  if (!aText.starts_with(kDeclaration)) return std::nullopt;
  TScannedFile file;
  std::size_t p = kDeclaration.size();
  if (!HasAt(aText, p, "<")) return std::nullopt;
  const std::size_t rootEnd = NameEnd(aText, p + 1);
  if (rootEnd == p + 1) return std::nullopt;
  file.fRoot = aText.substr(p + 1, rootEnd - p - 1);
  p = rootEnd;
  if (HasAt(aText, p, "/>\r\n")) return p + 4 == aText.size() ? std::optional(file) : std::nullopt;
  if (!HasAt(aText, p, ">\r\n")) return std::nullopt;
  p += 3;
  for (;;) {
    if (const std::size_t end = ClosingEnd(aText, p, "</", file.fRoot); end != std::string_view::npos)
      return end == aText.size() ? std::optional(std::move(file)) : std::nullopt;
    if (!HasAt(aText, p, "  <")) return std::nullopt;
    const std::size_t nameEnd = NameEnd(aText, p + 3);
    if (nameEnd == p + 3) return std::nullopt;
    TScannedContainer& container = file.fContainers.emplace_back();
    container.fRecords.reserve(aText.size() / 256);  // room for the records of a usual index
    container.fName = aText.substr(p + 3, nameEnd - p - 3);
    p = nameEnd;
    if (HasAt(aText, p, "/>\r\n")) {
      p += 4;
      continue;
    }
    if (!HasAt(aText, p, ">\r\n")) return std::nullopt;
    p += 3;
    for (;;) {
      if (const std::size_t end = ClosingEnd(aText, p, "  </", container.fName);
          end != std::string_view::npos) {
        p = end;
        break;
      }
      TScannedRecord record;
      std::size_t length = FlatLength(aText, p, &record.fName, &record.fCode);
      record.fFlat = length != kNotFlat;
      if (!record.fFlat) {
        if (!HasAt(aText, p, "    <")) return std::nullopt;
        const std::size_t recordNameEnd = NameEnd(aText, p + 5);
        if (recordNameEnd == p + 5) return std::nullopt;
        record.fName = aText.substr(p + 5, recordNameEnd - p - 5);
        record.fCode = {};
        const std::size_t end = OtherRecordEnd(aText, p, record.fName);
        if (end == std::string_view::npos) return std::nullopt;
        length = end - p;
      }
      record.fText = aText.substr(p, length);
      container.fRecords.push_back(record);
      p += length;
    }
  }
}

}  // namespace xmldb_flat
