/*
 * Limits writes by a balance that starts full, grows with elapsed time and is charged on each
 * accepted write.
 */
#include "platform/write_budget.h"

#include <algorithm>

namespace platform {

TWriteBudget::TWriteBudget(double aBytesPerSecond, double aBurstBytes, TClock aClock)
    : fRate(aBytesPerSecond),
      fBurst(aBurstBytes),
      fClock(std::move(aClock)),
      fAvailable(aBurstBytes),
      fLastRefill(fClock()) {}

void TWriteBudget::Refill() {
  const auto now = fClock();
  const double seconds = std::chrono::duration<double>(now - fLastRefill).count();
  fLastRefill = now;
  if (seconds > 0) fAvailable = std::min(fBurst, fAvailable + seconds * fRate);
}

bool TWriteBudget::TrySpend(std::size_t aBytes) {
  Refill();
  const double bytes = static_cast<double>(aBytes);
  // With a burst of 100 and a full budget, a write of 250 needs 100 and leaves -150; at 10 bytes
  // per second the budget is full again after 25 seconds.
  if (fAvailable < std::min(bytes, fBurst)) return false;
  fAvailable -= bytes;
  return true;
}

}  // namespace platform
