/*
 * Reads INI-style text into a list of sections sorted by name and answers lookups by section and
 * key. LoadFromFile hands the lines to AnalyseStrings, which builds one section at a time and
 * passes it to AddSection once the next header or the end is reached. Insertion and lookup share
 * FindSectionNormalIndex, so the list must stay in byte order for either to work.
 */
#include "common/lini_manager_unit.h"

#include <charconv>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/text_file.h"

namespace {

// Drops spaces only; tabs stay. A text made of spaces alone gives an empty text, since b stops at
// e.
std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string LowerTrim(std::string_view s) {
  std::string t = TrimBlanks(s);
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return t;
}

}  // namespace

TIniManager::TIniManager(platform::TFiles& files, const std::string& FileName) {
  LoadFromFile(files, FileName);
}

void TIniManager::LoadFromFile(platform::TFiles& files, const std::string& FileName) {
  std::vector<std::string> lines;
  if (!platform::RegularFileExists(files, FileName) || !platform::LoadLines(files, FileName, lines)) {
    M.Error("Ini_Manager_Unit:LoadFromFile:Bad filename : " + FileName);
    return;
  }
  if (lines.empty()) {
    M.Error("Ini_Manager_Unit:LoadFromFile:Fichier ini vide");
    return;
  }
  AnalyseStrings(lines);
}

void TIniManager::AnalyseStrings(const std::vector<std::string>& aLines) {
  std::unique_ptr<TIniSection> current;
  auto flush = [&] {
    // A section with an empty name is dropped here together with its keys.
    if (current && !current->fSection.empty()) AddSection(std::move(current));
    current.reset();
  };
  for (const std::string& line : aLines) {
    const std::string type = SM.IniLineGetType(line);
    if (type == "section") {
      flush();
      current = std::make_unique<TIniSection>(TrimBlanks(SM.IniLineGetSection(line)));
    } else if (type == "keyvalue" && current) {
      const std::string key = TrimBlanks(SM.IniLineGetKey(line));
      const std::string value = TrimBlanks(SM.IniLineGetValue(line));
      if (!key.empty() && !value.empty()) current->fKeyList.AddKeyValue(key, value);
    }
  }
  // No header follows the last section, so it has to be stored here.
  flush();
}

// Of two sections with the same name, the later one goes first and is the one lookups find; keys
// held only by the earlier one are then out of reach.
void TIniManager::AddSection(std::unique_ptr<TIniSection> aSection) {
  if (!aSection) return;
  // The name is read before the move, while aSection still owns the section.
  const int index = FindSectionNormalIndex(aSection->fSection);
  fSectionList.Insert(index, std::move(aSection));
}

int TIniManager::FindSectionNormalIndex(const std::string& aSection) const {
  const int count = fSectionList.GetCount();
  for (int i = 0; i < count; ++i) {
    if (!(fSectionList.GetItem(i)->fSection < aSection)) return i;
  }
  return count;
}

const TIniSection* TIniManager::FindSection(const std::string& aSection) const {
  const int i = FindSectionNormalIndex(aSection);
  if (i >= fSectionList.GetCount()) return nullptr;
  const TIniSection* section = fSectionList.GetItem(i);
  // The index is only a candidate: with sections "A" and "C", a search for "B" gives index 1,
  // which is "C", and this comparison rejects it.
  return LowerTrim(section->fSection) == LowerTrim(aSection) ? section : nullptr;
}

std::string TIniManager::Get(const std::string& aSection, const std::string& aKey) const {
  const TIniSection* section = FindSection(aSection);
  return section != nullptr ? section->fKeyList.GetValue(aKey) : "";
}

bool TIniManager::Has(const std::string& aSection, const std::string& aKey) const {
  const TIniSection* section = FindSection(aSection);
  return section != nullptr && section->fKeyList.KeyExist(aKey);
}

int TIniManager::GetInt(const std::string& aSection, const std::string& aKey) const {
  const std::string text = Get(aSection, aKey);
  int value = 0;
  if (SM.IsAInteger(text)) {
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed and fit an int: "99999999999" is out of range, so it falls
    // through to the error and gives 0.
    if (res.ec == std::errc() && res.ptr == text.data() + text.size()) return value;
  }
  M.Error("Ini_Manager_Unit:TIniManager:GetInt:Can't Find " + aSection + " " + aKey);
  return 0;
}
