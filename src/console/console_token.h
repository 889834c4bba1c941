#pragma once
// The secret that opens the operator console: created at the first start in ./Data/console.token
// (readable by the server's user alone) and kept across restarts.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/file_store.h"

inline constexpr const char* CONST_CONSOLE_TOKEN_FILE = "./Data/console.token";
// 256 random bits, written as 64 hexadecimal digits. A file holding fewer than 32 digits (128 bits)
// is replaced.
inline constexpr std::size_t CONST_CONSOLE_TOKEN_BYTES = 32;
inline constexpr std::size_t CONST_CONSOLE_TOKEN_MIN_DIGITS = 32;

// The token of the file, into aToken, created when missing or too weak, its mode brought back to 0600.
// Fails, naming the file and the system's error, when it can be neither read nor created, or when the
// mode of the file read cannot be mended (aToken is then set all the same).
platform::TStatus LoadOrCreateConsoleToken(platform::TFileSystem& aFs, const std::string& aPath,
                                           std::string& aToken);

// aBytes bytes from the system's random source, as hexadecimal digits.
std::string RandomHex(std::size_t aBytes);
