#pragma once
// What one consistency check of the stores found, kept after it ends: when it ran, how many problems of
// each kind, and the problems themselves (the first CONST_MAX_LISTED, as the log shows them), each
// marked when it no longer held at the end of the check (a file stored meanwhile). The last
// CONST_MAX_KEPT reports are kept in ./Data/Verifications/, one file each, the oldest removed.
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

inline constexpr const char* CONST_VERIFICATIONS_REP = "./Data/Verifications";

struct TVerificationProblem {
  std::string fKind;  // "Fichier manquant (Factures)"...
  std::string fLine;  // the line of the request log, as written there
  bool fResolved = false;
};

struct TVerificationReport {
  static constexpr std::size_t CONST_MAX_LISTED = 10000;

  std::string fStartedAt;  // as the request log writes dates
  std::string fEndedAt;
  std::size_t fProblemCount = 0;
  std::map<std::string, std::size_t> fCounts;   // per kind, every problem counted
  std::vector<TVerificationProblem> fProblems;  // the first CONST_MAX_LISTED

  // Counted, and listed while there is room; the index in fProblems, or nullopt when not listed.
  std::optional<std::size_t> Add(std::string aKind, std::string aLine);
  std::size_t ResolvedCount() const;

  nlohmann::json Json(bool aWithProblems = true) const;
  static std::optional<TVerificationReport> FromJson(const nlohmann::json& aJson);
  // The report as a text for the operator: the summary, then one problem a line.
  std::string Text() const;
};

class TVerificationReports {
 public:
  static constexpr std::size_t CONST_MAX_KEPT = 10;

  // Kept in aFolder, written through aFiles.
  explicit TVerificationReports(platform::TFiles& aFiles, std::string aFolder = CONST_VERIFICATIONS_REP);

  // Writes the report and removes the oldest beyond CONST_MAX_KEPT; its name, empty when it could not
  // be written.
  std::string Save(const TVerificationReport& aReport);
  // Names of the reports kept, newest first.
  std::vector<std::string> Names() const;
  // The report of that name (only names Names() gives are read).
  std::optional<TVerificationReport> Read(const std::string& aName) const;
  // Its summary (TVerificationReport::Json without the problems), read once and then kept.
  std::optional<nlohmann::json> Summary(const std::string& aName) const;

 private:
  platform::TFiles& fFiles;
  std::string fFolder;
  mutable std::map<std::string, nlohmann::json> fSummaries;
};
