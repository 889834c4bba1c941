#pragma once
#include <string>
#include <vector>

#include "common/ltypes_unit.h"

namespace platform {
class TFiles;
}

// One "[name]" section of a parameters file with its key/value pairs.
class TIniSection {
 public:
  explicit TIniSection(std::string aSection = "") : fSection(std::move(aSection)) {}
  virtual ~TIniSection() = default;
  std::string fSection;
  TListOfPairOfStrings fKeyList{""};
};

// Reader of an INI-style parameters file (such as ./Data/Parametres.ini): sections kept in byte order
// of their names, each with its key/value pairs. A missing or empty file is reported through M and
// leaves no section, so that every lookup is empty.
class TIniManager {
 public:
  // No section: lines are added with AnalyseStrings.
  TIniManager() = default;
  // Reads the file through files.
  TIniManager(platform::TFiles& files, const std::string& FileName);
  virtual ~TIniManager() = default;
  TIniManager(const TIniManager&) = delete;
  TIniManager& operator=(const TIniManager&) = delete;

  // Adds the sections of the file to those already read; a missing or empty file is reported (error)
  // and adds nothing.
  void LoadFromFile(platform::TFiles& files, const std::string& FileName);
  // Adds the sections of the lines of a parameters file: a "[name]" line opens a section, and each
  // "key=value" line below it adds the pair (blanks at both ends of the name, key and value dropped;
  // a later value of the same key replaces the earlier). Pairs with an empty key or value, lines
  // before the first section and malformed lines are skipped silently.
  void AnalyseStrings(const std::vector<std::string>& aLines);
  // Inserts the section at its place in name order (a second section of the same name goes before the first).
  void AddSection(std::unique_ptr<TIniSection> aSection);
  // Index of the first section whose name is not less than aSection (byte order); the count if none.
  int FindSectionNormalIndex(const std::string& aSection) const;
  // Lookups name the section as the file writes it (blanks at both ends ignored) and the key exactly.
  // The value of the key in the section; empty when absent (an absent key in a found section warns).
  std::string Get(const std::string& aSection, const std::string& aKey) const;
  // True when the section holds the key; reports nothing. A key written without a value is not held.
  bool Has(const std::string& aSection, const std::string& aKey) const;
  // The value as an integer; 0, with an error report, when absent or not an integer.
  int GetInt(const std::string& aSection, const std::string& aKey) const;
  int SectionCount() const { return fSectionList.GetCount(); }

 private:
  const TIniSection* FindSection(const std::string& aSection) const;

  TMyList<TIniSection> fSectionList{"fSectionList"};
};
