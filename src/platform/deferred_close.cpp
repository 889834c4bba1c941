#include "platform/deferred_close.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Beyond this many waiting descriptors the caller closes its own: the queue never grows without bound.
constexpr std::size_t kMaxWaiting = 256;

class TDeferredCloser {
 public:
  ~TDeferredCloser() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fStopping = true;
    }
    fWake.notify_all();
    if (fThread.joinable()) fThread.join();
  }

  void Add(int fd) {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      if (fWaiting.size() < kMaxWaiting && !fStopping) {
        if (!fThread.joinable()) fThread = std::thread([this] { Run(); });
        fWaiting.push_back(fd);
        fWake.notify_all();
        return;
      }
    }
    ::close(fd);
  }

  void Drain() {
    std::unique_lock<std::mutex> lock(fMutex);
    fIdle.wait(lock, [this] { return fWaiting.empty() && !fClosing; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
      fWake.wait(lock, [this] { return fStopping || !fWaiting.empty(); });
      if (fWaiting.empty()) return;  // stopping, nothing left
      const int fd = fWaiting.front();
      fWaiting.pop_front();
      fClosing = true;
      lock.unlock();
      ::close(fd);
      lock.lock();
      fClosing = false;
      if (fWaiting.empty()) fIdle.notify_all();
    }
  }

  std::mutex fMutex;
  std::condition_variable fWake, fIdle;
  std::deque<int> fWaiting;
  bool fClosing = false;
  bool fStopping = false;
  std::thread fThread;
};

TDeferredCloser& Closer() {
  static TDeferredCloser closer;
  return closer;
}

}  // namespace

void CloseLater(int fd) {
  if (fd >= 0) Closer().Add(fd);
}

void DrainDeferredCloses() {
  Closer().Drain();
}

}  // namespace platform
