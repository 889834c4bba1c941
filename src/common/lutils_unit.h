#pragma once
#include <cstdint>

namespace platform {
class TTextView;
}

// True when Val lies between the two bounds, both included, whichever is the smaller.
bool ComprisEntre(int Val, int aMin, int aMax);

// The larger (smaller) of the two.
int Max(int a, int b);
int Min(int a, int b);
std::int64_t Max(std::int64_t a, std::int64_t b);
std::int64_t Min(std::int64_t a, std::int64_t b);

// True when every value equals V1; stops at the first difference.
template <typename T, typename... Rest>
bool AllTheSame(const T& V1, const Rest&... Others) {
  return ((V1 == Others) && ...);
}

// When the view holds more than aMaxSize lines, deletes its oldest lines until aMaxSize remain.
// A null view or a negative maximum does nothing.
void LimitTMemoSize(platform::TTextView* aMemo, int aMaxSize);
