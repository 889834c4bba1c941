/*
 * Run fills this object's own log, bar and reports, and Deliver empties them into the window's;
 * nothing here locks, so the two must not overlap.
 */
#include "server/startup_side_step.h"

#include "platform/repaint.h"

void TStartupSideStep::Run(const std::function<void()>& aStep) {
  const TReportsHeldBack::TOnThisThread held(fReports);
  const platform::TRepaintsMutedOnThisThread muted;
  aStep();
}

void TStartupSideStep::Deliver(platform::TTextView& aMemo, platform::TProgressBar* aProgress) {
  for (std::size_t i = 0; i < fMemo.LineCount(); ++i) aMemo.Append(fMemo.Line(i));
  // Emptied so that another Deliver does not append the same lines twice.
  fMemo.Clear();
  if (aProgress != nullptr) {
    aProgress->SetMax(fProgress.Max());
    aProgress->SetPosition(fProgress.Position());
  }
  fReports.Release();
  platform::Repaint("BorvanServer_Form");
}
