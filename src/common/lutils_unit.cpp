/*
 * Small integer helpers for ranges and extremes, plus a trim that keeps a text view's newest
 * lines.
 */
#include "common/lutils_unit.h"

#include "platform/text_view.h"

bool ComprisEntre(int Val, int aMin, int aMax) {
  // Bounds given in reverse are swapped: 5 between 10 and 1 is tested as 1..10.
  if (aMin > aMax) return Val >= aMax && Val <= aMin;
  return Val >= aMin && Val <= aMax;
}

int Max(int a, int b) {
  return a > b ? a : b;
}
int Min(int a, int b) {
  return a < b ? a : b;
}
std::int64_t Max(std::int64_t a, std::int64_t b) {
  return a > b ? a : b;
}
std::int64_t Min(std::int64_t a, std::int64_t b) {
  return a < b ? a : b;
}

void LimitTMemoSize(platform::TTextView* aMemo, int aMaxSize) {
  if (aMemo == nullptr || aMaxSize < 0) return;
  // Negative limits are turned away first, as this cast would make them huge.
  const std::size_t max = static_cast<std::size_t>(aMaxSize);
  if (aMemo->LineCount() > max) aMemo->DropOldest(aMemo->LineCount() - max);
}
