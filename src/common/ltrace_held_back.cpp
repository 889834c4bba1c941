/*
 * Stores reports for later: scopes nest through a thread-local pointer to the current holder, and
 * Release runs the kept calls in order.
 */
#include "common/ltrace_held_back.h"

#include <utility>

namespace {
thread_local TReportsHeldBack* tHeldBack = nullptr;
}  // namespace

TReportsHeldBack::TOnThisThread::TOnThisThread(TReportsHeldBack& aHeld) : fPrevious(tHeldBack) {
  tHeldBack = &aHeld;
}

TReportsHeldBack::TOnThisThread::~TOnThisThread() {
  tHeldBack = fPrevious;
}

TReportsHeldBack* TReportsHeldBack::OfThisThread() {
  return tHeldBack;
}

void TReportsHeldBack::Keep(std::function<void()> aReport) {
  fReports.push_back(std::move(aReport));
}

void TReportsHeldBack::Release() {
  // Moved out first, so a report that calls Keep cannot disturb the loop.
  std::vector<std::function<void()>> reports = std::move(fReports);
  fReports.clear();
  for (const std::function<void()>& report : reports) report();
}
