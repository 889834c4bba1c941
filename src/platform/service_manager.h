#pragma once
// What the service manager (systemd) is told when it started the server as a notify service: one
// datagram per change of state ("READY=1", "WATCHDOG=1", "STOPPING=1") on the Unix socket named by
// NOTIFY_SOCKET ("@name" for an abstract socket). Without that variable nothing is sent.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class TServiceNotifier {
 public:
  // From NOTIFY_SOCKET, and from WATCHDOG_USEC when WATCHDOG_PID is absent or names this process.
  static TServiceNotifier FromEnvironment();
  TServiceNotifier(std::string socketPath, std::optional<std::chrono::microseconds> watchdog);

  bool Enabled() const { return !fSocketPath.empty(); }
  // Sends one state datagram; false when disabled or when it could not be sent.
  bool Send(std::string_view state) const;
  // How often the manager expects a keep-alive at the latest; nothing when it watches nothing.
  std::optional<std::chrono::microseconds> Watchdog() const { return fWatchdog; }

 private:
  std::string fSocketPath;
  std::optional<std::chrono::microseconds> fWatchdog;
};

// Levels of the lines on standard error, as the journal reads them from a "<n>" prefix.
enum class TJournalLevel { Error = 3, Warning = 4, Notice = 6 };
// "<3>", "<4>" or "<6>" when the stream aFd is the journal's (JOURNAL_STREAM names its device and
// inode), else nothing: a terminal or a file gets the bare text.
std::string JournalPrefix(TJournalLevel level, int aFd = 2);
// Writes aText on standard error in one write, each of its lines ended by a line break and carrying
// the prefix of aLevel, so that the journal files every line of a message at its level.
void WriteStandardError(TJournalLevel aLevel, std::string_view aText);

}  // namespace platform
