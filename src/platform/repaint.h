#pragma once
#include <functional>
#include <string_view>

namespace platform {

// Repaint is a notification to the attached operator interface, if any; it does nothing otherwise.
using TRepaintHook = std::function<void(std::string_view what)>;

void SetRepaintHook(TRepaintHook hook);  // an empty hook detaches
void Repaint(std::string_view what);

}  // namespace platform
