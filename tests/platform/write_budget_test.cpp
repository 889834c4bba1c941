#include "platform/write_budget.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(WriteBudgetTest, WritesNoFasterThanTheRateAfterTheBurst) {
  std::chrono::steady_clock::time_point now{};
  platform::TWriteBudget budget(1000, 3000, [&] { return now; });
  struct Step {
    std::chrono::milliseconds fAfter;
    std::size_t fBytes;
    bool fAllowed;
  } steps[] = {
      {0ms, 2000, true},    // within the burst
      {0ms, 1000, true},    // burst used up
      {0ms, 1, false},      // nothing left
      {500ms, 600, false},  // 500 earned
      {100ms, 600, true},   // 600 earned
      {10s, 5000, true},    // bigger than the burst: allowed once the budget is full (3000)...
      {1s, 1000, false},    // ...which leaves it at -2000 + 1000
      {2s, 1000, true},
  };
  int i = 0;
  for (const Step& s : steps) {
    now += s.fAfter;
    EXPECT_EQ(budget.TrySpend(s.fBytes), s.fAllowed) << "step " << i;
    ++i;
  }
}

}  // namespace
