#pragma once
#include <functional>
#include <string_view>

namespace platform {

// Repaint is a notification to the attached operator interface, if any; it does nothing otherwise.
using TRepaintHook = std::function<void(std::string_view what)>;

void SetRepaintHook(TRepaintHook hook);  // an empty hook detaches
void Repaint(std::string_view what);

// While one lives, Repaint does nothing on the thread that made it: the operator interface is the
// main thread's, and work run on a second thread leaves the repaint to the main thread.
class TRepaintsMutedOnThisThread {
 public:
  TRepaintsMutedOnThisThread();
  ~TRepaintsMutedOnThisThread();
  TRepaintsMutedOnThisThread(const TRepaintsMutedOnThisThread&) = delete;
  TRepaintsMutedOnThisThread& operator=(const TRepaintsMutedOnThisThread&) = delete;

 private:
  bool fWasMuted;
};

}  // namespace platform
