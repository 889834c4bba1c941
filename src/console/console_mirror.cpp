/*
 * Turns changes of two text views, the window state and the notices into journal events. View
 * observers call Record, which gathers operations in order and asks for one flush; Flush publishes
 * them, then compares the state and the notices with what was last published. The view operations
 * are replayed by their receiver, so their order matters, whereas state and notices are sent
 * whole.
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
  fTraceMemo.fView = aTrace != nullptr ? &aTrace->Trace_Memo : nullptr;
  fTraceMemo.fEvent = "trace";
  Observe(fLog);
  Observe(fTraceMemo);
  // The starting state and notices count as already published: the first Flush reports only what
  // differs from them.
  fLastState = JsonText(WindowState(fForm, fTrace));
  fLastNotices = NoticesSignature();
}

// Notices are only added at the end and acknowledged: their first and last ids, their count and the
// dropped count change whenever the list does, without building it.
std::string TConsoleMirror::NoticesSignature() {
  const platform::TOperatorNotices& notices = platform::OperatorNotices();
  const auto& pending = notices.Pending();
  if (pending.empty()) return "0/" + std::to_string(notices.DroppedCount());
  return std::to_string(pending.front().fId) + "/" + std::to_string(pending.back().fId) + "/" +
         std::to_string(pending.size()) + "/" + std::to_string(notices.DroppedCount());
}

TConsoleMirror::~TConsoleMirror() {
  // The observers hold this mirror's address, so they are removed before it goes; the views must
  // still exist then.
  for (TViewMirror* mirror : {&fLog, &fTraceMemo})
    if (mirror->fView != nullptr) mirror->fView->SetObserver({});
}

void TConsoleMirror::Observe(TViewMirror& aMirror) {
  if (aMirror.fView == nullptr) return;
  aMirror.fView->SetObserver([this, &aMirror](TChange change, std::size_t count) { Record(aMirror, change, count); });
}

void TConsoleMirror::Record(TViewMirror& aMirror, TChange aChange, std::size_t aCount) {
  const platform::TTextView& view = *aMirror.fView;
  json& ops = aMirror.fOps;
  switch (aChange) {
    case TChange::Appended: {
      if (ops.empty() || ops.back()["op"] != "append") ops.push_back({{"op", "append"}, {"lines", json::array()}});
      json& lines = ops.back()["lines"];
      // The new lines are the last aCount of the view: with 10 lines and a count of 3, indexes 7
      // to 9. They are copied now, as a later change may drop or edit them.
      for (std::size_t i = view.LineCount() - aCount; i < view.LineCount(); ++i) lines.push_back(view.Line(i));
      break;
    }
    case TChange::Dropped:
      // Only neighbouring drops are added together; one that follows an append stays a separate
      // operation, to keep the order.
      if (!ops.empty() && ops.back()["op"] == "drop")
        ops.back()["count"] = ops.back()["count"].get<std::size_t>() + aCount;
      else
        ops.push_back({{"op", "drop"}, {"count", aCount}});
      break;
    case TChange::Cleared:
      // Whatever was gathered before a clear no longer shows, so it is discarded.
      ops = json::array({{{"op", "clear"}}});
      break;
    case TChange::LastLineEdited:
      ops.push_back({{"op", "last"}, {"text", view.LastLine()}});
      break;
  }
  Touch();
}

void TConsoleMirror::Touch() {
  if (fFlushScheduled) return;
  // Set before the call, so that a flush run at once by the callback still leaves the flag
  // cleared.
  fFlushScheduled = true;
  fScheduleFlush();
}

void TConsoleMirror::Flush() {
  fFlushScheduled = false;
  for (TViewMirror* mirror : {&fLog, &fTraceMemo}) {
    if (mirror->fOps.empty()) continue;
    fJournal.Publish(mirror->fEvent, JsonText(json{{"ops", mirror->fOps}}));
    mirror->fOps = json::array();
  }
  std::string state = JsonText(WindowState(fForm, fTrace));
  if (state != fLastState) {
    fLastState = state;
    fJournal.Publish("state", std::move(state));
  }
  std::string notices = NoticesSignature();
  if (notices != fLastNotices) {
    fLastNotices = std::move(notices);
    fJournal.Publish("notices", JsonText(PendingNotices()));
  }
}

json TConsoleMirror::Snapshot() {
  // Without this, operations still pending would be published after the picture that already
  // contains their result, and the page would apply them twice.
  Flush();
  json trace = json::array();
  if (fTrace != nullptr) {
    const std::size_t count = fTrace->Trace_Memo.LineCount();
    // With 5200 lines the picture starts at index 200; up to 5000 it starts at 0.
    trace = ViewLines(fTrace->Trace_Memo, count > CONST_MAX_SNAPSHOT_TRACE_LINES ? count - CONST_MAX_SNAPSHOT_TRACE_LINES : 0);
  }
  return json{{"log", ViewLines(fForm.Gestion_Memo)},
              {"trace", trace},
              {"state", WindowState(fForm, fTrace)},
              {"notices", PendingNotices()},
              {"actions", OperatorActionList()}};
}
