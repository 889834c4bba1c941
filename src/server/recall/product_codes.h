#pragma once
// One product under its two CIP codes. A medicine's 13-digit code is "34009", its 7-digit code and a
// check digit: invoices and delivery notes may carry either form, and a recall must find both.
#include <optional>
#include <string>
#include <string_view>

// The prefix that makes a 13-digit code out of a 7-digit one.
inline constexpr std::string_view CONST_PREFIXE_CIP13 = "34009";

// aText without the blanks and control characters at its ends.
std::string_view TrimmedValue(std::string_view aText);
// The code a product is known by whichever form a line carries: the 7 digits for a 7-digit code or a
// 13-digit code "34009..." , any other code as it is (blanks at both ends removed).
std::string ProductKey(std::string_view aCode);
// The 13-digit code of a 7-digit code (prefix, the 7 digits, the check digit); nothing for any other text.
std::optional<std::string> Cip13OfCip7(std::string_view aCip7);
// The 7-digit code inside a 13-digit code "34009..."; nothing for any other text.
std::optional<std::string> Cip7OfCip13(std::string_view aCip13);
// Check digit of a CIP code's digits without it: sum of (position + 1) x digit, mod 11, mod 10.
int CipCheckDigitOf(std::string_view aDigits);
