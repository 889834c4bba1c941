/*
 * Runs jobs one at a time on a thread created by the first Start. Each job goes into fPending,
 * which belongs to the calling thread and needs no lock, and into fQueue, which the worker empties
 * under fMutex. Finish takes the pending list, sleeps until the worker has marked those jobs done,
 * then runs the failure reports on its own thread.
 */
#include "platform/background_work.h"

#include <algorithm>

namespace platform {

TBackgroundWork::~TBackgroundWork() {
  // Finish goes first because the join alone would run the queued work but not its failure
  // reports.
  Finish();
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fStopping = true;
  }
  fWake.notify_all();
  if (fWorker.joinable()) fWorker.join();
}

void TBackgroundWork::Start(std::string path, std::function<bool()> work, std::function<void()> onFailure) {
  auto job = std::make_shared<TJob>();
  job->fPath = std::move(path);
  job->fWork = std::move(work);
  job->fOnFailure = std::move(onFailure);
  fPending.push_back(job);
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fWorker.joinable()) fWorker = std::thread([this] { Run(); });
    fQueue.push_back(std::move(job));
  }
  fWake.notify_all();
}

bool TBackgroundWork::IsPending(const std::string& path) const {
  return std::any_of(fPending.begin(), fPending.end(),
                     [&](const std::shared_ptr<TJob>& job) { return job->fPath == path; });
}

void TBackgroundWork::Finish() {
  if (fPending.empty()) return;
  std::vector<std::shared_ptr<TJob>> jobs;
  jobs.swap(fPending);
  {
    std::unique_lock<std::mutex> lock(fMutex);
    fDone.wait(lock, [&] {
      return std::all_of(jobs.begin(), jobs.end(), [](const std::shared_ptr<TJob>& j) { return j->fDone; });
    });
  }
  // Reports run once nothing is pending any more: they may themselves write (the trace).
  for (const auto& job : jobs)
    if (!job->fSucceeded && job->fOnFailure) job->fOnFailure();
}

void TBackgroundWork::Run() {
  std::unique_lock<std::mutex> lock(fMutex);
  for (;;) {
    fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
    if (fQueue.empty()) return;  // stopping, nothing left
    std::shared_ptr<TJob> job = std::move(fQueue.front());
    fQueue.pop_front();
    lock.unlock();
    const bool ok = job->fWork();
    job->fWork = nullptr;  // frees what it holds (a file's content) on this thread
    lock.lock();
    job->fSucceeded = ok;
    // Set under the lock, after fSucceeded, so that Finish may read the result unlocked once it
    // has seen fDone.
    job->fDone = true;
    fDone.notify_all();
  }
}

}  // namespace platform
