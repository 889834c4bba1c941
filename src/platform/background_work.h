#pragma once
// File work (durable replacements, folder syncs) done by one worker thread, in the order it was asked
// for, while the event loop's thread goes on. Only that thread asks for work and waits for it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class TBackgroundWork {
 public:
  TBackgroundWork() = default;
  ~TBackgroundWork();
  TBackgroundWork(const TBackgroundWork&) = delete;
  TBackgroundWork& operator=(const TBackgroundWork&) = delete;

  // work runs on the worker thread and says whether it succeeded; path names the file it replaces
  // (empty when it replaces none); onFailure runs on the caller's thread, from Finish, if it failed.
  void Start(std::string path, std::function<bool()> work, std::function<void()> onFailure);
  bool IsPending(const std::string& path) const;
  // Waits for all the work started so far, then runs the failure reports.
  void Finish();

 private:
  struct TJob {
    std::string fPath;
    std::function<bool()> fWork;
    std::function<void()> fOnFailure;
    bool fDone = false;
    bool fSucceeded = false;
  };

  void Run();

  std::vector<std::shared_ptr<TJob>> fPending;  // the event loop's thread only
  std::mutex fMutex;
  std::condition_variable fWake, fDone;
  std::deque<std::shared_ptr<TJob>> fQueue;
  bool fStopping = false;
  std::thread fWorker;
};

}  // namespace platform
