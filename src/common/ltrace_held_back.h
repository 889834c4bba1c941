#pragma once
// Reports kept back: a piece of work run on a second thread reports through the messenger like any
// other, but the messenger (its memo, trace.txt, the operator notices) belongs to the main thread.
// While a TReportsHeldBack::TOnThisThread lives, the calling thread's reports are kept in order;
// Release, called on the main thread once the work is over, makes them as they were made.
#include <string>
#include <vector>

class TReportsHeldBack {
 public:
  enum class TKind { Mess, Warning, Error, Show, Suivi };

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
  void Keep(TKind aKind, int aChannel, std::string aText);
  // Makes the reports kept, in order, and forgets them.
  void Release();

 private:
  struct TReport {
    TKind fKind;
    int fChannel;
    std::string fText;
  };
  std::vector<TReport> fReports;
};
