#pragma once
#include <ctime>
#include <string>

namespace platform {
// A local date and time as the business writes it: "dd/mm/yyyy HH:MM:SS".
std::string DateTimeText(std::time_t aTime);
// Current local date and time as the business writes it: "dd/mm/yyyy HH:MM:SS".
std::string NowText();
}  // namespace platform
