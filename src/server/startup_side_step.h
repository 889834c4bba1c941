#pragma once
// A start-up step run on a second thread while the main thread runs another: the step writes to a log
// and a progress bar of its own, its reports through the messenger are held back and it repaints
// nothing. Deliver, on the main thread once both are over, gives the window's log the step's lines and
// its progress bar the step's last state, and makes the reports, as if the step had run there and then.
#include <functional>

#include "common/ltrace_held_back.h"
#include "platform/progress_bar.h"
#include "platform/text_view.h"

class TStartupSideStep {
 public:
  platform::TTextView& Memo() { return fMemo; }
  platform::TProgressBar& Progress() { return fProgress; }
  // Runs aStep on the calling thread, its reports held back and repaints muted.
  void Run(const std::function<void()>& aStep);
  // aProgress may be null for a step that shows no progress.
  void Deliver(platform::TTextView& aMemo, platform::TProgressBar* aProgress);

 private:
  platform::TTextView fMemo;
  platform::TProgressBar fProgress;
  TReportsHeldBack fReports;
};
