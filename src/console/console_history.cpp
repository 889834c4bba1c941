#include "console/console_history.h"

#include "server/borvan_server_unit.h"

using nlohmann::json;

namespace {

// A page lists at most this many problems; the command line prints them all.
constexpr std::size_t kMaxProblemsShown = 200;

json HistoryState(const TBorvanServer_Form& aForm) {
  json state = {{"lastEntry", nullptr}, {"verification", nullptr}};
  if (aForm.History && aForm.History->History().LastEntry())
    state["lastEntry"] = aForm.History->History().LastEntry()->fNumber;
  if (const std::optional<THistoryVerification>& last = aForm.LastHistoryVerification) {
    json problems = json::array();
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

std::optional<TConsoleReply> HistoryRoute(const TBorvanServer_Form& aForm, std::string_view aPath) {
  if (aPath != "/api/historique") return std::nullopt;
  return TConsoleReply::Json(HistoryState(aForm));
}

TConsoleReply RunHistoryVerification(TBorvanServer_Form& aForm) {
  if (!aForm.History) return TConsoleReply::NotFound("Historique pas encore ouvert");
  aForm.VerifyHistoryNow();
  return TConsoleReply::Json(HistoryState(aForm));
}
