/*
 * Turns the server's live state into the JSON that the console page draws. Each function reads the
 * form, the trace window, the notices or a status it is given, and changes none of them.
 * WindowState and PendingNotices cover the window and its messages, while StatusPanel gathers the
 * server's figures and calls BackupPanel and LastHourJson for two of its parts. A value that is
 * not available is sent as null, so the keys stay the same.
 */
#include "console/console_view.h"

#include <sys/statvfs.h>

#include "common/ltrace_unit.h"
#include "platform/operator_notices.h"
#include "server/borvan_server_unit.h"

using nlohmann::json;

std::string JsonText(const json& aValue) {
  // Compact output (-1), with non-ASCII characters left as they are. The replace handler puts
  // U+FFFD in place of invalid UTF-8 bytes; the default handler would throw on them.
  return aValue.dump(-1, ' ', false, json::error_handler_t::replace);
}

json ViewLines(const platform::TTextView& aView, std::size_t aFrom) {
  json lines = json::array();
  // An aFrom at or past the end gives an empty array.
  for (std::size_t i = aFrom; i < aView.LineCount(); ++i) lines.push_back(aView.Line(i));
  return lines;
}

json WindowState(const TBorvanServer_Form& aForm, const TTrace_Form* aTrace) {
  json suivi = json::array();
  for (int i = 1; i <= 10; ++i) {
    const platform::TLabel* label = aTrace != nullptr ? aTrace->Label(i) : nullptr;
    // Without a trace window or a label the caption falls back to a name, "Label3" for the third,
    // so suivi has ten entries at fixed places in either case.
    suivi.push_back(label != nullptr ? label->Caption() : "Label" + std::to_string(i));
  }
  return json{{"label1", aForm.Label1.Caption()},
              {"progress",
               {{"min", aForm.ProgressBar1.Min()},
                {"max", aForm.ProgressBar1.Max()},
                {"position", aForm.ProgressBar1.Position()}}},
              {"suivi", suivi},
              {"verificationRunning", aForm.fAnalyseBases && aForm.fAnalyseBases->Running()},
              {"verificationPhase", aForm.fAnalyseBases ? aForm.fAnalyseBases->PhaseCaption() : ""},
              {"initialised", aForm.IsInitialised()}};
}

json NoticeJson(const platform::TNotice& aNotice) {
  return {{"id", aNotice.fId},
          {"kind", aNotice.fKind},
          {"time", aNotice.fTime},
          {"text", aNotice.fText},
          {"from", aNotice.fSender},
          {"count", aNotice.fCount},
          {"timeOfLast", aNotice.fLastTime}};
}

json PendingNotices() {
  const platform::TOperatorNotices& notices = platform::OperatorNotices();
  json pending = json::array();
  for (const platform::TNotice& notice : notices.Pending()) pending.push_back(NoticeJson(notice));
  return json{{"pending", pending}, {"dropped", notices.DroppedCount()}, {"folded", notices.FoldedReports()}};
}

json OperatorActionList() {
  return TBorvanServer_Form::OperatorActions();
}

json BackupPanel(const TBackupStatus& aStatus, std::time_t aNow) {
  // An empty fLastTime leaves last null, so the page can tell "no backup yet" from a backup that
  // failed.
  json last = nullptr;
  if (!aStatus.fLastTime.empty())
    last = {{"endedAt", aStatus.fLastTime},
            {"succeeded", aStatus.fLastSucceeded},
            {"result", aStatus.fLastResult},
            {"bytes", aStatus.fLastBytes},
            {"files", aStatus.fLastFiles}};
  // Kept apart from last: after a failed backup, last tells of the failure while lastGood can
  // still name an earlier archive.
  json lastGood = nullptr;
  if (!aStatus.fLastGoodTime.empty())
    lastGood = {{"time", aStatus.fLastGoodTime}, {"archive", aStatus.fLastArchive}};
  return json{{"running", aStatus.fRunning},
              {"last", last},
              {"lastGood", lastGood},
              {"tooOld", aStatus.LastGoodBackupTooOld(aNow)},
              {"warningDays", TBackupStatus::CONST_WARNING_DAYS}};
}

namespace {

// Requests and mean reply time per minute of the last hour, oldest first.
json LastHourJson(const TServedRequests& aRequests) {
  // Two arrays filled in step: the same index in both is the same minute.
  json requests = json::array(), milliseconds = json::array();
  for (const TServedRequests::TMinute& minute : aRequests.LastHour()) {
    requests.push_back(minute.fRequests);
    milliseconds.push_back(minute.fMeanMilliseconds);
  }
  return {{"requests", requests}, {"meanMilliseconds", milliseconds}};
}

}  // namespace

json StatusPanel(const TBorvanServer_Form& aForm, const TConsoleStart& aStart) {
  // One reading of the steady clock serves the recent clients, the request rate and the uptime, so
  // they agree, and a change of the system's date does not disturb them.
  const auto now = std::chrono::steady_clock::now();
  json clients = json::array();
  for (const TRecentClients::TClient& client : aForm.RecentClients.RecentClients(now))
    clients.push_back(
        {{"ip", client.fIp}, {"lastRequest", client.fLastRequestTime}, {"lastId", client.fLastRequestId}});
  json lastCheck = nullptr;
  // An empty fEndedAt leaves lastCheck null: there is no finished check to show.
  if (!aForm.LastAnalyseBases.fEndedAt.empty())
    lastCheck = {{"endedAt", aForm.LastAnalyseBases.fEndedAt},
                 {"problems", aForm.LastAnalyseBases.fProblems},
                 {"report", aForm.LastAnalyseBases.fReport}};
  json freeBytes = nullptr;
  struct statvfs disk {};
  // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize. Both are
  // widened before the product: 2,000,000 blocks of 4,096 bytes make 8,192,000,000, more than 32
  // bits hold. If the call fails, freeBytes stays null.
  if (::statvfs("./Data", &disk) == 0)
    freeBytes = static_cast<std::uint64_t>(disk.f_bavail) * static_cast<std::uint64_t>(disk.f_frsize);
  // The port is asked for only when the server exists and is bound; otherwise udpPort is null.
  const bool udpBound = aForm.GestionServer_UDP && aForm.GestionServer_UDP->IsBound();
  return json{
      {"startedAt", aStart.fStartedAt},
      {"uptimeSeconds", std::chrono::duration_cast<std::chrono::seconds>(now - aStart.fSteadyStart).count()},
      {"udpPort", udpBound ? json(aForm.GestionServer_UDP->LocalPort()) : json(nullptr)},
      {"initialised", aForm.IsInitialised()},
      {"documents",
       {{"factures", aForm.GrilleFactures.Count()},
        {"devis", aForm.GrilleDevis.Count()},
        {"avoirs", aForm.GrilleAvoirs.Count()}}},
      {"clients", clients},
      {"requestsPerMinute", aForm.RecentClients.RequestsLastMinute(now)},
      {"lastCheck", lastCheck},
      {"dataFreeBytes", freeBytes},
      {"lastHour", LastHourJson(aForm.ServedRequests)},
      {"backup",
       aForm.Sauvegardes ? BackupPanel(aForm.Sauvegardes->Status(), std::time(nullptr)) : json(nullptr)}};
}
