#pragma once
// The records of an index in the flat form the store writes them in, read straight from their text:
//
//     <facture code="FA36001">\r\n
//       <date>01/01/2019</date>\r\n
//       <port/>\r\n
//     </facture>\r\n
//
// one start tag with the code attribute alone, then one line per field holding a text or nothing. A
// record in that form is kept as its text instead of a tree of nodes; anything else stays a tree.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xmldb_flat {

// One field of a flat record: its name and its text as written (escaped; empty for "<name/>").
struct TField {
  std::string_view fName;
  std::string_view fText;
};

// True when aText is exactly one record in the flat form, as the store would write it again (so that
// the text needs no tree to be written). Sets *aName and *aCode (the code needs no unescaping).
bool IsFlatRecord(std::string_view aText, std::string_view* aName = nullptr,
                  std::string_view* aCode = nullptr);

// Calls Visit(field) on the fields of a record that IsFlatRecord accepted, in order, until it returns
// false; false when Visit stopped.
template <class TVisit>
bool ForEachField(std::string_view aRecord, TVisit&& Visit) {
  std::size_t at = aRecord.find('\n') + 1;  // past the start tag's line
  constexpr std::size_t kIndent = 6;        // "      <"
  while (at < aRecord.size() && aRecord[at + 4] != '<') {
    const std::size_t nameBegin = at + kIndent + 1;
    std::size_t nameEnd = nameBegin;
    while (aRecord[nameEnd] != '>' && aRecord[nameEnd] != '/') ++nameEnd;
    TField field{aRecord.substr(nameBegin, nameEnd - nameBegin), {}};
    if (aRecord[nameEnd] == '/') {
      at = nameEnd + 4;  // "/>\r\n"
    } else {
      const std::size_t textEnd = aRecord.find('<', nameEnd + 1);
      field.fText = aRecord.substr(nameEnd + 1, textEnd - nameEnd - 1);
      at = textEnd + 2 + field.fName.size() + 3;  // "</" name ">\r\n"
    }
    if (!Visit(field)) return false;
  }
  return true;
}

// Appends a field's text as a reader of the file gets it (the references of the written form undone).
void AppendUnescaped(std::string& aOut, std::string_view aText);
inline bool NeedsUnescaping(std::string_view aText) {
  return aText.find('&') != std::string_view::npos;
}

// An index file whose every line is in the layout the store writes: the declaration, the root
// element, its containers (no attributes, no text) and their records, each a text of its own. Records
// not in the flat form are only delimited here (fFlat false): a tree is made of them.
struct TScannedRecord {
  std::string_view fText;
  std::string_view fName;
  std::string_view fCode;  // flat records only
  bool fFlat = false;
};
struct TScannedContainer {
  std::string_view fName;
  std::vector<TScannedRecord> fRecords;
};
struct TScannedFile {
  std::string_view fRoot;
  std::vector<TScannedContainer> fContainers;
};
// The layout of aText, or nullopt when some line is not in it (the file is then read as a whole tree).
std::optional<TScannedFile> ScanIndexFile(std::string_view aText);

}  // namespace xmldb_flat
