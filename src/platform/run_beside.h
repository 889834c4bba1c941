#pragma once
// Two independent pieces of work run at once, on this thread and a second one, and both are over when
// the call returns: start-up uses it for steps that share nothing until they are joined.
#include <functional>

namespace platform {

// Runs aBeside on a second thread while aHere runs on this one, then waits for both. An exception of
// either is thrown again here once both are over (aHere's first).
void RunBeside(const std::function<void()>& aBeside, const std::function<void()>& aHere);

}  // namespace platform
