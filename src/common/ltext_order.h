#pragma once
// The order of the sorted string lists (the listings, the look-alike pairs, the fields without
// duplicates): the order of the business's regional settings, without regard to letter case.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

// Negative, 0 or positive as a sorts before, equal to or after b. Letters compare without regard to
// ASCII case; punctuation, symbols and blanks sort before digits and digits before letters, so that a
// line "FA36050;..." stands before "FA360501;...", as in the order of the codes. Bytes of other
// characters (UTF-8) sort after the letters, by value. Two texts are equal only when they differ in
// ASCII case alone, and every text sorts right before the texts it begins: the texts that begin with
// a given text stand together, from its own sorted position on.
int CompareTextNoCase(std::string_view a, std::string_view b);

struct TTextNoCaseLess {
  bool operator()(std::string_view a, std::string_view b) const { return CompareTextNoCase(a, b) < 0; }
};

// Sorts the texts in that order, equal texts keeping their order. The runs already in order (an index
// mostly holds its records in the order of their codes) are merged rather than sorted again.
template <class TText>
void StableSortNoCase(std::vector<TText>& aTexts) {
  const TTextNoCaseLess less;
  std::vector<std::size_t> runStarts{0};
  for (std::size_t i = 1; i < aTexts.size(); ++i)
    if (less(aTexts[i], aTexts[i - 1])) runStarts.push_back(i);
  // Texts in no particular order make runs of a few texts each: a plain merge sort does better there.
  if (runStarts.size() > aTexts.size() / 8 + 1) {
    std::stable_sort(aTexts.begin(), aTexts.end(), less);
    return;
  }
  runStarts.push_back(aTexts.size());
  const auto at = [&aTexts](std::size_t i) { return aTexts.begin() + static_cast<std::ptrdiff_t>(i); };
  while (runStarts.size() > 2) {
    const std::size_t runs = runStarts.size() - 1;
    std::vector<std::size_t> merged;
    for (std::size_t k = 0; k + 1 < runs; k += 2) {
      std::inplace_merge(at(runStarts[k]), at(runStarts[k + 1]), at(runStarts[k + 2]), less);
      merged.push_back(runStarts[k]);
    }
    if (runs % 2 == 1) merged.push_back(runStarts[runs - 1]);
    merged.push_back(aTexts.size());
    runStarts = std::move(merged);
  }
}
