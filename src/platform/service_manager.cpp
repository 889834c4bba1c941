/*
 * Reports state to the service manager by datagram and writes log lines to standard error with the
 * journal's level prefix. The notifier's settings are read from the environment by its factory,
 * and its constructor decides whether it is enabled. Send then opens and closes a socket for each
 * datagram, so no descriptor is kept between calls. The journal functions share nothing with the
 * notifier and read JOURNAL_STREAM again for each message.
 */
#include "platform/service_manager.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

TServiceNotifier TServiceNotifier::FromEnvironment() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  std::optional<std::chrono::microseconds> watchdog;
  const char* usec = std::getenv("WATCHDOG_USEC");
  const char* pid = std::getenv("WATCHDOG_PID");
  if (usec != nullptr && (pid == nullptr || std::strtol(pid, nullptr, 10) == ::getpid())) {
    const long long value = std::strtoll(usec, nullptr, 10);
    // Text that is not a number parses as 0 and leaves the watchdog unset.
    if (value > 0) watchdog = std::chrono::microseconds(value);
  }
  return TServiceNotifier(socket != nullptr ? socket : "", watchdog);
}

TServiceNotifier::TServiceNotifier(std::string socketPath, std::optional<std::chrono::microseconds> watchdog)
    : fSocketPath(std::move(socketPath)), fWatchdog(watchdog) {
  // Enabled() tests for an empty path, so a relative name or a lone "/" or "@" disables the
  // notifier here.
  if (fSocketPath.size() < 2 || (fSocketPath[0] != '/' && fSocketPath[0] != '@')) fSocketPath.clear();
}

bool TServiceNotifier::Send(std::string_view state) const {
  if (!Enabled()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fSocketPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, fSocketPath.data(), fSocketPath.size());
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  // The length bounds an abstract name, whose first byte is zero: passing the whole structure's
  // size would make the trailing zeros part of the name.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + fSocketPath.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok =
      ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), length) ==
      static_cast<ssize_t>(state.size());
  ::close(fd);
  return ok;
}

std::string JournalPrefix(TJournalLevel level, int aFd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return std::string();
  struct stat st {};
  if (::fstat(aFd, &st) != 0) return std::string();
  const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  if (mine != stream) return std::string();
  return "<" + std::to_string(static_cast<int>(level)) + ">";
}

void WriteStandardError(TJournalLevel aLevel, std::string_view aText) {
  const std::string prefix = JournalPrefix(aLevel);
  std::string out;
  out.reserve(aText.size() + prefix.size() + 1);
  std::size_t begin = 0;
  // The body runs once even for an empty text, which gives one prefixed empty line; "a\nb\n" gives
  // two lines, as begin then equals the size, 4.
  do {
    const std::size_t end = std::min(aText.find('\n', begin), aText.size());
    out.append(prefix).append(aText.substr(begin, end - begin)).push_back('\n');
    begin = end + 1;
  } while (begin < aText.size());
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
