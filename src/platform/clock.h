#pragma once
#include <ctime>
#include <string>

namespace platform {
// A local date and time as the business writes it: "dd/mm/yyyy HH:MM:SS".
std::string DateTimeText(std::time_t aTime);
// Current local date and time as the business writes it: "dd/mm/yyyy HH:MM:SS".
std::string NowText();
// Current local date and time as file names carry it, sorting by time: "yyyymmdd-HHMMSS".
std::string NowFileStamp();
}  // namespace platform
