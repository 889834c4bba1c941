#pragma once
// Reports kept back: a piece of work run on a second thread reports through the messenger like any
// other, but the messenger (its memo, trace.txt, the operator notices) belongs to the main thread.
// While a TReportsHeldBack::TOnThisThread lives, the calling thread's reports are kept in order;
// Release, called on the main thread once the work is over, makes them as they were made.
#include <functional>
#include <vector>

class TReportsHeldBack {
 public:
  // Holds back the reports of the thread that makes it, for as long as it lives.
  class TOnThisThread {
   public:
    explicit TOnThisThread(TReportsHeldBack& aHeld);
    ~TOnThisThread();
    TOnThisThread(const TOnThisThread&) = delete;
    TOnThisThread& operator=(const TOnThisThread&) = delete;

   private:
    TReportsHeldBack* fPrevious;
  };

  // The reports held back on the calling thread, or nullptr when they are made at once.
  static TReportsHeldBack* OfThisThread();
  // Keeps a report, to be made by Release.
  void Keep(std::function<void()> aReport);
  // Makes the reports kept, in order, and forgets them.
  void Release();

 private:
  std::vector<std::function<void()>> fReports;
};
