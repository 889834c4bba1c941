#pragma once
// SHA-256 digests as the change history writes them: 64 lowercase hexadecimal digits.
#include <string>
#include <string_view>

std::string Sha256Hex(std::string_view aData);
