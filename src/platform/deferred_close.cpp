#include "platform/deferred_close.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Beyond this many waiting descriptors the caller closes its own: nothing grows without bound when
// no one calls CloseReleasedFiles.
constexpr std::size_t kMaxWaiting = 256;

std::mutex gMutex;
std::vector<int> gWaiting;

std::vector<int> TakeWaiting() {
  std::vector<int> fds;
  std::lock_guard<std::mutex> lock(gMutex);
  fds.swap(gWaiting);
  return fds;
}

// The thread that closes what it is handed; started at the first hand-over, it closes what is left
// and ends when the process exits.
class TCloser {
 public:
  ~TCloser() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fStopping = true;
    }
    fWake.notify_one();
    if (fThread.joinable()) fThread.join();
  }

  void Hand(std::vector<int> fds) {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fQueue.insert(fQueue.end(), fds.begin(), fds.end());
      if (!fThread.joinable()) fThread = std::thread([this] { Run(); });
    }
    fWake.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
      fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
      std::vector<int> fds;
      fds.swap(fQueue);
      lock.unlock();
      for (int fd : fds) ::close(fd);
      lock.lock();
      if (fStopping && fQueue.empty()) return;
    }
  }

  std::mutex fMutex;
  std::condition_variable fWake;
  std::vector<int> fQueue;
  bool fStopping = false;
  std::thread fThread;
};

TCloser& Closer() {
  static TCloser closer;
  return closer;
}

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
  for (int fd : TakeWaiting()) ::close(fd);
}

void CloseReleasedFilesInBackground() {
  std::vector<int> fds = TakeWaiting();
  if (!fds.empty()) Closer().Hand(std::move(fds));
}

}  // namespace platform
