#pragma once
#include <sys/types.h>

#include <string_view>

namespace platform {

// Writes all of data to fd, going on after a short write or a signal; at offset when it is not negative
// (pwrite), else at the file's position. False, with errno as the failing call left it, when a write fails.
bool WriteAll(int fd, std::string_view data, off_t offset = -1);

}  // namespace platform
