/*
 * Lowers the calling thread's CPU and disk priority, on a best-effort basis.
 */
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

void YieldToTheEventLoop() {
  const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
  // -1 is also a valid priority, so only errno, cleared first, tells a failure.
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  // 0 becomes 10; 15 stops at 19.
  if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(current + 10, 19));
  constexpr int kWhoProcess = 1, kClassBestEffort = 2, kLowest = 7, kClassShift = 13;
  ::syscall(SYS_ioprio_set, kWhoProcess, thread, (kClassBestEffort << kClassShift) | kLowest);
}

}  // namespace platform
