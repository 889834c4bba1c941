#include "platform/repaint.h"

#include <utility>

namespace platform {

namespace {
TRepaintHook& Hook() {
  static TRepaintHook hook;
  return hook;
}
}  // namespace

void SetRepaintHook(TRepaintHook hook) {
  Hook() = std::move(hook);
}

void Repaint(std::string_view what) {
  if (Hook()) Hook()(what);
}

}  // namespace platform
