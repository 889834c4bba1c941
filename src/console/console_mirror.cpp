/*
 * Turns changes of two text views, the window's state and the notices into journal events. The
 * views report through observers to Record, which queues operations and, through Touch, asks for
 * one Flush; state and notices are instead compared at Flush with what was last published.
 * SetActive resets the queues and these bases, and while it is off nothing is recorded or
 * published. Snapshot flushes before it reads, so that its picture and the journal agree.
 */
#include "console/console_mirror.h"

#include "common/ltrace_unit.h"
#include "console/console_journal.h"
#include "console/console_view.h"
#include "platform/operator_notices.h"
#include "server/borvan_server_unit.h"

using nlohmann::json;
using TChange = platform::TTextView::TChange;

TConsoleMirror::TConsoleMirror(TConsoleJournal& aJournal, TBorvanServer_Form& aForm, TTrace_Form* aTrace,
                               std::function<void()> aScheduleFlush)
    : fJournal(aJournal), fForm(aForm), fTrace(aTrace), fScheduleFlush(std::move(aScheduleFlush)) {
  fLog.fView = &aForm.Gestion_Memo;
  fLog.fEvent = "log";
  // Without a trace window the view stays null: Observe skips it and Lines gives an empty array.
  fTraceMemo.fView = aTrace != nullptr ? &aTrace->Trace_Memo : nullptr;
  fTraceMemo.fEvent = "trace";
  fTraceMemo.fSnapshotLines = CONST_MAX_SNAPSHOT_TRACE_LINES;
  Observe(fLog);
  Observe(fTraceMemo);
}

// The observers capture this, so they are removed before it goes; the views must still exist at
// that point.
TConsoleMirror::~TConsoleMirror() {
  for (TViewMirror* mirror : {&fLog, &fTraceMemo})
    if (mirror->fView != nullptr) mirror->fView->SetObserver({});
}

void TConsoleMirror::Observe(TViewMirror& aMirror) {
  if (aMirror.fView == nullptr) return;
  aMirror.fView->SetObserver(
      [this, &aMirror](TChange change, std::size_t count) { Record(aMirror, change, count); });
}

void TConsoleMirror::SetActive(bool anActive) {
  // A repeated call with the same value must not reach TakeBase, which would drop operations the
  // open pages have not had.
  if (anActive == fActive) return;
  fActive = anActive;
  fFlushScheduled = false;
  TakeBase();
}

// Pending operations are dropped and the window as it is becomes what the pages are known to have.
void TConsoleMirror::TakeBase() {
  for (TViewMirror* mirror : {&fLog, &fTraceMemo}) {
    mirror->fOps = json::array();
    mirror->fPendingLines = 0;
    mirror->fReset = false;
  }
  fSentNotices.clear();
  fSentDropped = 0;
  fSentFolded = 0;
  fLastState = json();
  if (!fActive) return;
  fLastState = WindowState(fForm, fTrace);
  const platform::TOperatorNotices& notices = platform::OperatorNotices();
  for (const platform::TNotice& notice : notices.Pending())
    fSentNotices[notice.fId] = JsonText(NoticeJson(notice));
  fSentDropped = notices.DroppedCount();
  fSentFolded = notices.FoldedReports();
}

void TConsoleMirror::Record(TViewMirror& aMirror, TChange aChange, std::size_t aCount) {
  // Once a reset is pending, further changes need no record, as FlushView reads the view's lines
  // when it publishes.
  if (!fActive || aMirror.fReset) return;
  const platform::TTextView& view = *aMirror.fView;
  json& ops = aMirror.fOps;
  switch (aChange) {
    case TChange::Appended: {
      // More new lines than the view holds: the pages get the whole view instead, once.
      aMirror.fPendingLines += aCount;
      if (aMirror.fPendingLines > view.LineCount()) {
        aMirror.fReset = true;
        ops = json::array();
        break;
      }
      // Only the last operation is extended, because their order matters: an append that follows a
      // drop starts a new one.
      if (ops.empty() || ops.back()["op"] != "append")
        ops.push_back({{"op", "append"}, {"lines", json::array()}});
      json& lines = ops.back()["lines"];
      for (std::size_t i = view.LineCount() - aCount; i < view.LineCount(); ++i)
        lines.push_back(view.Line(i));
      break;
    }
    case TChange::Dropped:
      if (!ops.empty() && ops.back()["op"] == "drop")
        ops.back()["count"] = ops.back()["count"].get<std::size_t>() + aCount;
      else
        ops.push_back({{"op", "drop"}, {"count", aCount}});
      break;
    case TChange::Cleared:
      // Clearing makes the earlier operations pointless, so this one replaces them all.
      ops = json::array({{{"op", "clear"}}});
      aMirror.fPendingLines = 0;
      break;
    case TChange::LastLineEdited:
      ops.push_back({{"op", "last"}, {"text", view.LastLine()}});
      break;
  }
  Touch();
}

void TConsoleMirror::Touch() {
  if (!fActive || fFlushScheduled) return;
  // Set before the call, so that a Flush run from inside it would leave the flag cleared.
  fFlushScheduled = true;
  fScheduleFlush();
}

json TConsoleMirror::Lines(const TViewMirror& aMirror) {
  if (aMirror.fView == nullptr) return json::array();
  const std::size_t count = aMirror.fView->LineCount();
  const std::size_t keep = aMirror.fSnapshotLines;
  return ViewLines(*aMirror.fView, keep != 0 && count > keep ? count - keep : 0);
}

void TConsoleMirror::FlushView(TViewMirror& aMirror) {
  if (aMirror.fReset) {
    fJournal.Publish(aMirror.fEvent,
                     JsonText(json{{"ops", json::array({{{"op", "reset"}, {"lines", Lines(aMirror)}}})}}));
  } else if (!aMirror.fOps.empty()) {
    fJournal.Publish(aMirror.fEvent, JsonText(json{{"ops", aMirror.fOps}}));
  }
  aMirror.fOps = json::array();
  aMirror.fPendingLines = 0;
  aMirror.fReset = false;
}

void TConsoleMirror::FlushState() {
  json state = WindowState(fForm, fTrace);
  json changed = json::object();
  for (auto field = state.begin(); field != state.end(); ++field)
    if (!fLastState.contains(field.key()) || fLastState[field.key()] != field.value())
      changed[field.key()] = field.value();
  if (changed.empty()) return;
  fLastState = std::move(state);
  fJournal.Publish("state", JsonText(changed));
}

void TConsoleMirror::FlushNotices() {
  const platform::TOperatorNotices& notices = platform::OperatorNotices();
  json changed = json::array();
  std::map<std::uint64_t, std::string> sent;
  for (const platform::TNotice& notice : notices.Pending()) {
    json value = NoticeJson(notice);
    std::string text = JsonText(value);
    const auto before = fSentNotices.find(notice.fId);
    // With ids 4 and 5 published and 5 and 6 now pending, 6 counts as changed, 4 as removed, and 5
    // is sent only if its JSON text differs.
    if (before == fSentNotices.end() || before->second != text) changed.push_back(std::move(value));
    sent.emplace(notice.fId, std::move(text));
  }
  json removed = json::array();
  for (const auto& [id, text] : fSentNotices)
    if (sent.find(id) == sent.end()) removed.push_back(id);
  const std::uint64_t dropped = notices.DroppedCount(), folded = notices.FoldedReports();
  if (changed.empty() && removed.empty() && dropped == fSentDropped && folded == fSentFolded) return;
  fSentNotices = std::move(sent);
  fSentDropped = dropped;
  fSentFolded = folded;
  fJournal.Publish(
      "notices",
      JsonText(json{{"changed", changed}, {"removed", removed}, {"dropped", dropped}, {"folded", folded}}));
}

void TConsoleMirror::Flush() {
  fFlushScheduled = false;
  if (!fActive) return;
  FlushView(fLog);
  FlushView(fTraceMemo);
  FlushState();
  FlushNotices();
}

json TConsoleMirror::Snapshot() {
  // Without this, queued operations would be published after a picture that already shows them,
  // and the page would apply them twice.
  Flush();
  return json{{"log", Lines(fLog)},
              {"trace", Lines(fTraceMemo)},
              {"state", WindowState(fForm, fTrace)},
              {"notices", PendingNotices()},
              {"actions", OperatorActionList()}};
}
