#pragma once
// Mirrors the server's window into the console's journal: every change of the request log and of the
// trace window's memo (lines appended, oldest dropped, cleared, last line edited), and every change of
// the labels, the progress bar and the pending notices. Changes are gathered as they happen and
// published together once the event loop is free (Flush), one event per kind of change.
#include <functional>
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

  // Something may have changed (a repaint): makes sure a flush is scheduled.
  void Touch();
  // Publishes what changed since the last flush: "log", "trace", "state" and "notices" events.
  void Flush();
  // The whole picture for a new page (the log, the end of the trace, state, notices, buttons), as of
  // the journal's last event: pending changes are flushed first.
  nlohmann::json Snapshot();

 private:
  struct TViewMirror {
    platform::TTextView* fView = nullptr;
    const char* fEvent;
    nlohmann::json fOps = nlohmann::json::array();
  };
  void Observe(TViewMirror& aMirror);
  void Record(TViewMirror& aMirror, platform::TTextView::TChange aChange, std::size_t aCount);
  static std::string NoticesSignature();

  TConsoleJournal& fJournal;
  TBorvanServer_Form& fForm;
  TTrace_Form* fTrace;
  std::function<void()> fScheduleFlush;
  bool fFlushScheduled = false;
  TViewMirror fLog;
  TViewMirror fTraceMemo;
  std::string fLastState;
  std::string fLastNotices;
};
