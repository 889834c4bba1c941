/*
 * Passes repaint requests to one process-wide hook, unless the calling thread has muted them.
 */
#include "platform/repaint.h"

#include <utility>

namespace platform {

namespace {
TRepaintHook& Hook() {
  static TRepaintHook hook;
  return hook;
}
thread_local bool tMuted = false;
}  // namespace

// The previous state is restored on destruction, so nested scopes stay muted until the outermost
// ends.
TRepaintsMutedOnThisThread::TRepaintsMutedOnThisThread() : fWasMuted(tMuted) {
  tMuted = true;
}

TRepaintsMutedOnThisThread::~TRepaintsMutedOnThisThread() {
  tMuted = fWasMuted;
}

void SetRepaintHook(TRepaintHook hook) {
  Hook() = std::move(hook);
}

void Repaint(std::string_view what) {
  if (!tMuted && Hook()) Hook()(what);
}

}  // namespace platform
