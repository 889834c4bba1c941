#include "common/lutils_unit.h"

#include "platform/text_view.h"

bool ComprisEntre(int Val, int TheMin, int TheMax) {
  if (TheMin > TheMax) return Val >= TheMax && Val <= TheMin;
  return Val >= TheMin && Val <= TheMax;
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

void LimitTMemoSize(platform::TTextView* TheMemo, int TheMaxSize) {
  if (TheMemo == nullptr || TheMaxSize < 0) return;
  const std::size_t max = static_cast<std::size_t>(TheMaxSize);
  if (TheMemo->LineCount() > max) TheMemo->DropOldest(TheMemo->LineCount() - max);
}
