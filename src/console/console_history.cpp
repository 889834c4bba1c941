/*
 * Answers the console's questions about the history of changes in JSON. HistoryState reads what
 * the form holds, its open history and its last verification, while EntriesOf has the entries of
 * one document looked up in the history's folder. The GET route and the verification run share
 * HistoryState, so both give the same fields.
 */
#include "console/console_history.h"

#include "server/borvan_server_unit.h"
#include "server/history/document_history.h"

using nlohmann::json;

namespace {

// A page lists at most this many problems (the command line prints them all), and the last this many
// entries of a document.
constexpr std::size_t kMaxProblemsShown = 200;
constexpr std::size_t kMaxEntriesShown = 500;

json EntriesOf(platform::TFileSystem& aFs, const std::string& aCode, const std::string& aFolder) {
  json entries = json::array();
  for (const THistoryEntry& entry : EntriesNaming(aFs, aCode, kMaxEntriesShown, aFolder)) {
    json subjects = json::array();
    for (const THistorySubject& subject : entry.fSubjects)
      subjects.push_back({{"subject", subject.fKey}, {"digests", subject.fDigests}});
    entries.push_back({{"number", entry.fNumber},
                       {"time", entry.fTime},
                       {"address", entry.fAddress},
                       {"request", entry.fRequest},
                       {"subjects", subjects}});
  }
  return entries;
}

json HistoryState(const TBorvanServer_Form& aForm) {
  // Both fields start as null and stay in the reply, so a reader can tell "no entry" or "not
  // verified yet" from a missing field.
  json state = {{"lastEntry", nullptr}, {"verification", nullptr}};
  if (aForm.History && aForm.History->History().LastEntry())
    state["lastEntry"] = aForm.History->History().LastEntry()->fNumber;
  if (const std::optional<THistoryVerification>& last = aForm.LastHistoryVerification) {
    json problems = json::array();
    // The list is cut but problemCount is not: 350 problems give a problemCount of 350 and 200
    // texts.
    for (std::size_t i = 0; i < last->fProblems.size() && i < kMaxProblemsShown; ++i)
      problems.push_back(last->fProblems[i]);
    state["verification"] = {{"time", last->fTime},
                             {"ok", last->Ok()},
                             {"entries", last->fEntries},
                             {"checked", last->fChecked},
                             {"problemCount", last->fProblems.size()},
                             {"problems", problems},
                             {"summary", last->Summary()}};
  }
  return state;
}

}  // namespace

std::optional<TConsoleReply> HistoryRoute(const TBorvanServer_Form& aForm, std::string_view aPath,
                                          const TConsoleParams& aParams) {
  if (aPath == "/api/historique") return TConsoleReply::Json(HistoryState(aForm));
  // nullopt tells the caller that the path is not one of these two, which differs from the 404
  // given while the history is not open.
  if (aPath != "/api/historique/document") return std::nullopt;
  const std::string code = ParamOr(aParams, "code");
  if (code.empty()) return TConsoleReply::BadRequest("Code du document manquant");
  if (!aForm.History) return TConsoleReply::NotFound("Historique pas encore ouvert");
  return TConsoleReply::Json(
      {{"code", code},
       {"entries", EntriesOf(aForm.fFiles.System(), code, aForm.History->History().Folder())}});
}

TConsoleReply RunHistoryVerification(TBorvanServer_Form& aForm) {
  if (!aForm.History) return TConsoleReply::NotFound("Historique pas encore ouvert");
  // The verification must come first, as HistoryState reads its result from the form's
  // LastHistoryVerification.
  aForm.VerifyHistoryNow();
  return TConsoleReply::Json(HistoryState(aForm));
}
