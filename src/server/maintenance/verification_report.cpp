/*
 * Gathers the problems of one check into a report, turns that report into JSON or operator text,
 * and keeps saved reports as files in one folder. Add fills the report during the check, Json
 * gives the form written to disk and FromJson reads it back. Names decides which files count as
 * reports and in what order: Save relies on that order to number and prune them, and Read refuses
 * a name that Names does not give. Summary goes through Read once for a name, then answers from
 * memory.
 */
#include "server/maintenance/verification_report.h"

#include <algorithm>
#include <ctime>

#include "platform/clock.h"
#include "platform/file_store.h"

using nlohmann::json;

namespace {

constexpr const char* kPrefix = "verification-";
constexpr const char* kSuffix = ".json";

// "verification-YYYYMMDD-HHMMSS[-n].json": the only names written and read.
bool IsReportName(const std::string& aName) {
  const std::string prefix = kPrefix, suffix = kSuffix;
  // The length is tested first, so the position computed for the suffix cannot wrap below zero on
  // a short name. The shortest name accepted has 13 + 15 + 5 = 33 characters.
  if (aName.size() < prefix.size() + 15 + suffix.size() || aName.compare(0, prefix.size(), prefix) != 0 ||
      aName.compare(aName.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string stem = aName.substr(prefix.size(), aName.size() - prefix.size() - suffix.size());
  for (std::size_t i = 0; i < stem.size(); ++i) {
    // In the stem "20240131-101502-2", index 8 must be the dash between date and time. From index
    // 15 on a dash is accepted where it stands, and every other character must be a digit.
    const bool dash = i == 8 || (i >= 15 && stem[i] == '-');
    if (dash ? stem[i] != '-' : !std::isdigit(static_cast<unsigned char>(stem[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::size_t> TVerificationReport::Add(std::string aKind, std::string aLine) {
  // Both counts are raised before the limit is looked at, so they stay exact once the list is
  // full. The kind must also be counted before it is moved into the list below.
  ++fProblemCount;
  ++fCounts[aKind];
  if (fProblems.size() >= CONST_MAX_LISTED) return std::nullopt;
  fProblems.push_back(TVerificationProblem{std::move(aKind), std::move(aLine), false});
  // Add only appends, so this index keeps pointing at the same entry as more problems come in.
  return fProblems.size() - 1;
}

std::size_t TVerificationReport::ResolvedCount() const {
  return static_cast<std::size_t>(std::count_if(fProblems.begin(), fProblems.end(),
                                                [](const TVerificationProblem& p) { return p.fResolved; }));
}

json TVerificationReport::Json(bool aWithProblems) const {
  // Created as an object so that a report without problems writes {} here and not null.
  json counts = json::object();
  for (const auto& [kind, count] : fCounts) counts[kind] = count;
  // resolvedCount and listedCount are derived for the readers of the JSON; FromJson ignores them,
  // since the list itself gives them back.
  json value{{"startedAt", fStartedAt},         {"endedAt", fEndedAt},
             {"problemCount", fProblemCount},   {"resolvedCount", ResolvedCount()},
             {"listedCount", fProblems.size()}, {"counts", counts}};
  // The short form cannot be read back: FromJson requires "problems" and gives nullopt without it.
  if (aWithProblems) {
    json problems = json::array();
    for (const TVerificationProblem& p : fProblems)
      problems.push_back({{"kind", p.fKind}, {"line", p.fLine}, {"resolved", p.fResolved}});
    value["problems"] = std::move(problems);
  }
  return value;
}

std::optional<TVerificationReport> TVerificationReport::FromJson(const json& aJson) {
  // at() throws on a missing key and get() on a wrong type, both as json::exception, so one bad
  // field rejects the whole report and no half-filled one is returned.
  try {
    TVerificationReport report;
    report.fStartedAt = aJson.at("startedAt").get<std::string>();
    report.fEndedAt = aJson.at("endedAt").get<std::string>();
    report.fProblemCount = aJson.at("problemCount").get<std::size_t>();
    for (const auto& [kind, count] : aJson.at("counts").items())
      report.fCounts[kind] = count.get<std::size_t>();
    for (const json& p : aJson.at("problems"))
      report.fProblems.push_back(TVerificationProblem{
          p.at("kind").get<std::string>(), p.at("line").get<std::string>(), p.at("resolved").get<bool>()});
    return report;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string TVerificationReport::Text() const {
  std::string text = "Vérification des bases du " + fStartedAt + " au " + fEndedAt + "\r\n";
  text += std::to_string(fProblemCount) + " problème(s)";
  // Only listed problems carry the resolved mark, so this number says nothing of those counted
  // beyond the limit.
  if (const std::size_t resolved = ResolvedCount(); resolved > 0)
    text += ", dont " + std::to_string(resolved) + " qui ne se vérifi" + (resolved > 1 ? "ent" : "e") +
            " plus à la fin de la vérification";
  text += "\r\n";
  for (const auto& [kind, count] : fCounts) text += "  " + kind + " : " + std::to_string(count) + "\r\n";
  if (fProblems.size() < fProblemCount)
    text += "Seuls les " + std::to_string(fProblems.size()) + " premiers problèmes sont listés.\r\n";
  text += "\r\n";
  for (const TVerificationProblem& p : fProblems)
    text += p.fLine + (p.fResolved ? "   [ne se vérifie plus à la fin de la vérification]" : "") + "\r\n";
  return text;
}

TVerificationReports::TVerificationReports(platform::TFiles& aFiles, std::string aFolder)
    : fFiles(aFiles), fFolder(std::move(aFolder)) {}

std::string TVerificationReports::Save(const TVerificationReport& aReport) {
  if (!fFiles.DirectoryExists(fFolder) && !fFiles.CreateDirectory(fFolder)) return "";
  // A second report of the same second comes after the newest one kept, never in a removed one's name.
  const std::string stamp = kPrefix + platform::NowFileStamp();
  std::string name = stamp + kSuffix;
  const std::vector<std::string> kept = Names();
  // Names puts the newest first, so the front entry alone tells whether this second is already
  // taken and what its highest number is.
  if (!kept.empty() && kept.front().compare(0, stamp.size(), stamp) == 0) {
    const std::string& newest = kept.front();
    const std::size_t from = stamp.size() + 1;
    // The plain name counts as 1, so the next report is "-2". After
    // "verification-20240131-101502-2.json", from is 29, the text between it and the 5 characters
    // of ".json" is "2", and the new name ends in "-3".
    const int n = newest.size() == name.size() ? 1 : std::stoi(newest.substr(from, newest.size() - from - 5));
    name = stamp + "-" + std::to_string(n + 1) + kSuffix;
  }
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw and the report would be lost.
  if (!fFiles.ReplaceFileDurably(platform::JoinPath(fFolder, name),
                                 aReport.Json().dump(-1, ' ', false, json::error_handler_t::replace)))
    return "";
  // The report just saved is never the one removed, even when a clock set back made it sort oldest.
  std::vector<std::string> names = Names();
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  // The new name is already out of the list, so 9 others may stay beside it. With 12 others,
  // indexes 9 to 11 are removed, the three oldest.
  for (std::size_t i = CONST_MAX_KEPT - 1; i < names.size(); ++i)
    fFiles.RemoveFile(platform::JoinPath(fFolder, names[i])).IgnoreFailure();  // tried again at the next save
  return name;
}

std::vector<std::string> TVerificationReports::Names() const {
  std::vector<std::string> names;
  for (const std::string& name : fFiles.ListFiles(fFolder, "verification-*.json"))
    if (IsReportName(name)) names.push_back(name);
  // The stamp sorts by time; a "-n" of the same second comes after the plain name.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::size_t stampLength = std::string(kPrefix).size() + 15;
    const int byStamp = a.compare(0, stampLength, b, 0, stampLength);
    if (byStamp != 0) return byStamp > 0;
    // Length is compared before text because "-10" is newer than "-9" although it sorts lower as
    // text; the plain name is the shortest and so comes last of its second.
    return a.size() != b.size() ? a.size() > b.size() : a > b;
  });
  return names;
}

std::optional<TVerificationReport> TVerificationReports::Read(const std::string& aName) const {
  const std::vector<std::string> names = Names();
  // aName reaches the path below only when it equals a listed file name, so a text holding a
  // folder part gives nullopt.
  if (std::find(names.begin(), names.end(), aName) == names.end()) return std::nullopt;
  const std::optional<std::string> text = fFiles.ReadWholeFile(platform::JoinPath(fFolder, aName));
  if (!text) return std::nullopt;
  // The false argument makes a malformed file give a discarded value instead of an exception.
  const json value = json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return TVerificationReport::FromJson(value);
}

std::optional<json> TVerificationReports::Summary(const std::string& aName) const {
  const auto kept = fSummaries.find(aName);
  if (kept != fSummaries.end()) return kept->second;
  const std::optional<TVerificationReport> report = Read(aName);
  if (!report) return std::nullopt;
  // Names of removed reports would pile up here, so the map is emptied once it holds more than 40
  // summaries. A failed read is not kept and is tried again at the next call.
  if (fSummaries.size() > 4 * CONST_MAX_KEPT) fSummaries.clear();
  return fSummaries[aName] = report->Json(false);
}
