#include "common/ltrace_held_back.h"

#include <utility>

#include "common/ltrace_unit.h"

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

void TReportsHeldBack::Keep(TKind aKind, int aChannel, std::string aText) {
  fReports.push_back({aKind, aChannel, std::move(aText)});
}

void TReportsHeldBack::Release() {
  std::vector<TReport> reports = std::move(fReports);
  fReports.clear();
  for (const TReport& r : reports) {
    switch (r.fKind) {
      case TKind::Mess:
        M.MessText(r.fText);
        break;
      case TKind::Warning:
        M.WarningText(r.fText);
        break;
      case TKind::Error:
        M.ErrorText(r.fText);
        break;
      case TKind::Show:
        M.ShowText(r.fText);
        break;
      case TKind::Suivi:
        M.SuiviText(r.fChannel, r.fText);
        break;
    }
  }
}
