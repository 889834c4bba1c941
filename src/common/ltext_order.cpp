#include "common/ltext_order.h"

#include <array>
#include <cstddef>

namespace {

constexpr bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsLower(int c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool IsUpper(int c) {
  return c >= 'A' && c <= 'Z';
}

// The rank of each byte in the order: controls, blanks, punctuation and symbols (in their code
// order), then the digits, then the letters (one rank per letter, whatever its case), then the other
// bytes. A table keeps the comparison as cheap as a byte comparison over the large listings.
constexpr std::array<unsigned char, 256> MakeRanks() {
  std::array<unsigned char, 256> ranks{};
  int next = 0;
  for (int c = 0; c < 128; ++c) {
    if (!IsDigit(c) && !IsLower(c) && !IsUpper(c)) ranks[c] = static_cast<unsigned char>(next++);
  }
  for (int c = '0'; c <= '9'; ++c) ranks[c] = static_cast<unsigned char>(next++);
  for (int c = 'a'; c <= 'z'; ++c) {
    ranks[c] = static_cast<unsigned char>(next);
    ranks[c - 'a' + 'A'] = static_cast<unsigned char>(next++);
  }
  for (int c = 128; c < 256; ++c) ranks[c] = static_cast<unsigned char>(next++);
  return ranks;
}

constexpr std::array<unsigned char, 256> kRanks = MakeRanks();

}  // namespace

int CompareTextNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ra = kRanks[static_cast<unsigned char>(a[i])];
    const unsigned char rb = kRanks[static_cast<unsigned char>(b[i])];
    if (ra != rb) return ra < rb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
