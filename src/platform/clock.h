#pragma once
#include <string>

namespace platform {
// Current local date and time as the business writes it: "dd/mm/yyyy HH:MM:SS".
std::string NowText();
}  // namespace platform
