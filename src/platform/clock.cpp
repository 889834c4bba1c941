/*
 * Formats a time as local text through a fixed buffer, in whole seconds, so two calls to NowText
 * or NowFileStamp within one second give the same text.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {
std::string NowText() {
  return DateTimeText(std::time(nullptr));
}

std::string DateTimeText(std::time_t aTime) {
  std::tm local{};
  localtime_r(&aTime, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return text;
}

std::string NowFileStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}
}  // namespace platform
