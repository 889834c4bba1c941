#pragma once
// Mirrors the server's window into the console's journal while a page is open: every change of the
// request log and of the trace window's memo (lines appended, oldest dropped, cleared, last line
// edited), and what changed in the labels, the progress bar and the pending notices. Changes are
// gathered as they happen and published together when Flush runs (the console calls it at most about
// ten times a second), one event per kind of change. With no page open nothing is recorded: the next
// page starts from a new picture.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/text_view.h"

class TBorvanServer_Form;
class TTrace_Form;
class TConsoleJournal;

class TConsoleMirror {
 public:
  // The trace window's memo is long-lived; a new page gets at most its last lines.
  static constexpr std::size_t CONST_MAX_SNAPSHOT_TRACE_LINES = 5000;

  // aScheduleFlush asks for Flush to run soon on the event loop; it is called once per batch.
  TConsoleMirror(TConsoleJournal& aJournal, TBorvanServer_Form& aForm, TTrace_Form* aTrace,
                 std::function<void()> aScheduleFlush);
  ~TConsoleMirror();
  TConsoleMirror(const TConsoleMirror&) = delete;
  TConsoleMirror& operator=(const TConsoleMirror&) = delete;

  // Recording starts (a first page opened) or stops (the last page closed). Starting takes the window
  // as it is as the base of the next changes.
  void SetActive(bool anActive);
  bool Active() const { return fActive; }
  // Something may have changed (a repaint): makes sure a flush is scheduled.
  void Touch();
  // Publishes what changed since the last flush: "log" and "trace" (their operations, or a "reset" with
  // the whole view when more lines came than it holds), "state" (the fields that changed) and
  // "notices" (notices added or changed, ids gone, the dropped count).
  void Flush();
  // The whole picture for a new page (the log, the end of the trace, state, notices, buttons), as of
  // the journal's last event: pending changes are flushed first.
  nlohmann::json Snapshot();

 private:
  struct TViewMirror {
    platform::TTextView* fView = nullptr;
    const char* fEvent;
    std::size_t fSnapshotLines = 0;  // 0: the whole view
    nlohmann::json fOps = nlohmann::json::array();
    std::size_t fPendingLines = 0;
    bool fReset = false;
  };
  void Observe(TViewMirror& aMirror);
  void Record(TViewMirror& aMirror, platform::TTextView::TChange aChange, std::size_t aCount);
  void FlushView(TViewMirror& aMirror);
  void FlushState();
  void FlushNotices();
  void TakeBase();
  static nlohmann::json Lines(const TViewMirror& aMirror);

  TConsoleJournal& fJournal;
  TBorvanServer_Form& fForm;
  TTrace_Form* fTrace;
  std::function<void()> fScheduleFlush;
  bool fActive = false;
  bool fFlushScheduled = false;
  TViewMirror fLog;
  TViewMirror fTraceMemo;
  nlohmann::json fLastState;
  std::map<std::uint64_t, std::string> fSentNotices;  // id -> its JSON as last published
  std::uint64_t fSentDropped = 0;
  std::uint64_t fSentFolded = 0;
};
