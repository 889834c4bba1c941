/*
 * Each turn of the loop writes what is left after the bytes already counted, so the caller sees
 * the whole buffer written or false; empty data succeeds without a system call.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteAll(int fd, std::string_view data, off_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    const char* from = data.data() + done;
    const std::size_t left = data.size() - done;
    // At offset 100 with 30 bytes done, the next pwrite starts at 130.
    const ssize_t n =
        offset < 0 ? ::write(fd, from, left) : ::pwrite(fd, from, left, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // a write that makes no progress would loop for ever
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
