#pragma once
// One entry of the history of changes, and its line in a history file:
//   <number>;<time>;<client address>;<request id>;<subjects>;<previous entry's digest>;<digest>\n
// The subjects are separated by one blank, each "<kind>:<code>=<digest>[,<digest>]": a document
// ("facture", "devis", "avoir") gives the digest of its record then of its line file, a delivery note
// ("bl") and a code reservation ("reserve") the digest of their file; "deleted" stands for a record or
// a file that is absent. Bytes of a code other than letters, digits, "." "_" and "-" are written
// "%XX". An entry's digest is the SHA-256 of its line up to the ";" before it; the first entry of the
// history names 64 zeros as its previous one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* CONST_HISTORY_DELETED = "deleted";
inline constexpr const char* CONST_HISTORY_NO_PREVIOUS =
    "0000000000000000000000000000000000000000000000000000000000000000";
// Request ids of the entries the server writes by itself: the hashes of every document when the history
// begins, and the state of the subjects of an entry whose request was not stored after all.
inline constexpr const char* CONST_HISTORY_GENESIS = "GENESE";
inline constexpr const char* CONST_HISTORY_ANNULMENT = "ANNULATION";

struct THistorySubject {
  std::string fKey;  // "<kind>:<code>", the code as received (not yet escaped)
  std::vector<std::string> fDigests;
  bool operator==(const THistorySubject&) const = default;
};

struct THistoryEntry {
  std::uint64_t fNumber = 0;
  std::string fTime;  // "dd/mm/yyyy HH:MM:SS"
  std::string fAddress;
  std::string fRequest;
  std::vector<THistorySubject> fSubjects;
  std::string fPrevious;
  std::string fDigest;
};

std::string SubjectKey(std::string_view aKind, std::string_view aCode);
// A code or an address as an entry's line holds it (its bytes other than letters, digits, ".", "_" and
// "-" written "%XX").
std::string EscapedEntryText(std::string_view aText);
// The line without its digest and final ";" (what the digest is computed over).
std::string EntryBody(const THistoryEntry& anEntry);
// The digest of the entry's body.
std::string EntryDigest(const THistoryEntry& anEntry);
// The whole line, "\n" included, with the digest given in the entry.
std::string EntryLine(const THistoryEntry& anEntry);
// The entry a line (without its "\n") holds, its digest as written; nullopt when it is not one.
std::optional<THistoryEntry> ParseEntryLine(std::string_view aLine);

// Reads the entry of a line handed in consecutive pieces, holding no more of the line than one field
// or subject at a time: a genesis entry names every document of the office, and its line runs to
// hundreds of MB. Without aKeepGenesisSubjects, a genesis entry's subjects are checked but not kept.
class TEntryLineParser {
 public:
  explicit TEntryLineParser(bool aKeepGenesisSubjects = true) : fKeepGenesisSubjects(aKeepGenesisSubjects) {}
  void Add(std::string_view aPiece);
  // What ParseEntryLine gives for the whole line the pieces make.
  std::optional<THistoryEntry> Finish();

 private:
  void EndSubject(std::string_view aText);
  void EndField(std::string_view aText);

  bool fKeepGenesisSubjects;
  bool fKeepSubjects = true;
  bool fBad = false;
  int fField = 0;          // the ';'-field being read, from 0
  bool fSubjects = false;  // the subjects' field holds text
  std::string fText;       // what is read of the current field (or subject)
  THistoryEntry fEntry;
};
// "historique-yyyy-mm.log", the file of the month of a time "dd/mm/yyyy HH:MM:SS".
std::string HistoryFileNameFor(std::string_view aTime);
bool IsHistoryFileName(std::string_view aName);
