#include "platform/deferred_close.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace platform {

namespace {

// Beyond this many waiting descriptors the caller closes its own: nothing grows without bound when
// no one calls CloseReleasedFiles.
constexpr std::size_t kMaxWaiting = 256;

std::mutex gMutex;
std::vector<int> gWaiting;

}  // namespace

void CloseLater(int fd) {
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gWaiting.size() < kMaxWaiting) {
      gWaiting.push_back(fd);
      return;
    }
  }
  ::close(fd);
}

void CloseReleasedFiles() {
  std::vector<int> fds;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    fds.swap(gWaiting);
  }
  for (int fd : fds) ::close(fd);
}

}  // namespace platform
