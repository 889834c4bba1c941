#pragma once
#include <chrono>
#include <cstddef>
#include <functional>

namespace platform {

// A byte rate for a file that is rewritten often (token bucket): bytes are earned at a steady rate up
// to a burst, and spent by each write. Lets a writer refuse to write faster than the rate, however
// often it is asked.
class TWriteBudget {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  TWriteBudget(
      double aBytesPerSecond, double aBurstBytes,
      TClock aClock = [] { return std::chrono::steady_clock::now(); });
  // True, and the bytes are spent, when a write of that size may be made now. A write bigger than
  // the burst may be made once the budget is full; the budget then goes below zero.
  bool TrySpend(std::size_t aBytes);

 private:
  void Refill();

  double fRate;
  double fBurst;
  TClock fClock;
  double fAvailable;
  std::chrono::steady_clock::time_point fLastRefill;
};

}  // namespace platform
