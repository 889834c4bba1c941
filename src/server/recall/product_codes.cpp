/*
 * Brings the 7-digit and 13-digit forms of a product code to one key, so that lines written either
 * way can be matched. ProductKey is the entry for comparisons, and the conversions each way check
 * length, digits and prefix first.
 */
#include "server/recall/product_codes.h"

#include <algorithm>

namespace {

bool AllDigits(std::string_view aText) {
  return !aText.empty() &&
         std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view TrimmedValue(std::string_view aText) {
  while (!aText.empty() && static_cast<unsigned char>(aText.front()) <= ' ') aText.remove_prefix(1);
  while (!aText.empty() && static_cast<unsigned char>(aText.back()) <= ' ') aText.remove_suffix(1);
  // A view into the caller's text, which must outlive it.
  return aText;
}

int CipCheckDigitOf(std::string_view aDigits) {
  int sum = 0;
  // Expects digits only. For "340091234567" the weights 2 to 13 give 380, and 380 mod 11 is 6; a
  // remainder of 10 becomes 0.
  for (std::size_t i = 0; i < aDigits.size(); ++i) sum += static_cast<int>(i + 2) * (aDigits[i] - '0');
  return (sum % 11) % 10;
}

std::optional<std::string> Cip13OfCip7(std::string_view aCip7) {
  aCip7 = TrimmedValue(aCip7);
  if (aCip7.size() != 7 || !AllDigits(aCip7)) return std::nullopt;
  std::string code(CONST_PREFIXE_CIP13);
  code += aCip7;
  code += static_cast<char>('0' + CipCheckDigitOf(code));
  return code;
}

std::optional<std::string> Cip7OfCip13(std::string_view aCip13) {
  aCip13 = TrimmedValue(aCip13);
  if (aCip13.size() != 13 || !AllDigits(aCip13) ||
      aCip13.substr(0, CONST_PREFIXE_CIP13.size()) != CONST_PREFIXE_CIP13)
    return std::nullopt;
  return std::string(aCip13.substr(CONST_PREFIXE_CIP13.size(), 7));
}

std::string ProductKey(std::string_view aCode) {
  aCode = TrimmedValue(aCode);
  // "1234567" and "3400912345676" both give "1234567".
  if (aCode.size() == 7 && AllDigits(aCode)) return std::string(aCode);
  if (std::optional<std::string> cip7 = Cip7OfCip13(aCode)) return *cip7;
  return std::string(aCode);
}
