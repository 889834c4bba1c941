#pragma once
// The order of the sorted string lists (the listings, the look-alike pairs, the fields without
// duplicates): the order of the business's regional settings, without regard to letter case.
#include <string_view>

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
