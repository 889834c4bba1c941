// The service manager's side of the notify socket, played by the test; the journal's level prefixes.
#include "platform/service_manager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A datagram socket bound where the manager would listen; "@name" is an abstract one.
class TManagerSocket {
 public:
  // The name must fit in sun_path, as it is copied without a length check. A path left by an
  // earlier run is unlinked first, because bind fails on an existing one.
  explicit TManagerSocket(const std::string& name) : fFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    // Linux marks an abstract name by a zero first byte, so the '@' is overwritten and the rest of
    // the name kept.
    if (name[0] == '@') address.sun_path[0] = '\0';
    ::unlink(name.c_str());
    // The length passed covers the name's own bytes alone. In the abstract namespace each byte
    // within the length belongs to the name, so passing the whole structure would bind a
    // different, zero-padded name.
    fBound = ::bind(fFd, reinterpret_cast<sockaddr*>(&address),
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
    // Bounds recv to five seconds: a datagram that was not sent makes Receive return an empty
    // string instead of hanging the test.
    timeval wait{5, 0};
    ::setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~TManagerSocket() { ::close(fFd); }
  bool Bound() const { return fBound; }
  // Takes one datagram per call, cut at 256 bytes. A timeout, an error and an empty datagram all
  // come back as an empty string.
  std::string Receive() {
    char buffer[256];
    const ssize_t got = ::recv(fFd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

 private:
  int fFd;
  bool fBound = false;
};

TEST(ServiceNotifierTest, SendsEachStateAsOneDatagramOnPathAndAbstractSockets) {
  const std::string path = "/tmp/borvan-notify-" + std::to_string(::getpid());
  const std::string abstract = "@borvan-notify-" + std::to_string(::getpid());
  for (const std::string& name : {path, abstract}) {
    TManagerSocket manager(name);
    ASSERT_TRUE(manager.Bound()) << name;
    platform::TServiceNotifier notifier(name, std::nullopt);
    ASSERT_TRUE(notifier.Enabled());
    // Both states are sent before either is read. They wait in the socket's queue, and two
    // separate reads show that they were not merged and kept their order.
    EXPECT_TRUE(notifier.Send("READY=1"));
    EXPECT_TRUE(notifier.Send("STOPPING=1"));
    EXPECT_EQ(manager.Receive(), "READY=1") << name;
    EXPECT_EQ(manager.Receive(), "STOPPING=1") << name;
  }
  ::unlink(path.c_str());
  EXPECT_FALSE(platform::TServiceNotifier("", std::nullopt).Send("READY=1")) << "not started by a manager";
  // A name that is neither an absolute path nor an '@' name leaves the notifier disabled.
  EXPECT_FALSE(platform::TServiceNotifier("relative/socket", std::nullopt).Enabled());
}

TEST(ServiceNotifierTest, WatchdogIntervalComesFromTheEnvironmentWhenItIsForThisProcess) {
  ::setenv("NOTIFY_SOCKET", "/run/systemd/notify", 1);
  ::setenv("WATCHDOG_USEC", "30000000", 1);
  ::unsetenv("WATCHDOG_PID");
  // WATCHDOG_USEC is in microseconds, so 30000000 gives 30 seconds. Without WATCHDOG_PID the
  // interval is taken to be for this process; with another process's id, below, there is none.
  EXPECT_EQ(platform::TServiceNotifier::FromEnvironment().Watchdog(), std::chrono::seconds(30));
  ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
  EXPECT_FALSE(platform::TServiceNotifier::FromEnvironment().Watchdog()) << "another process is watched";
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(platform::TServiceNotifier::FromEnvironment().Enabled());
}

TEST(JournalPrefixTest, LevelsOnlyWhenStandardErrorIsTheJournalStream) {
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_EQ(platform::JournalPrefix(platform::TJournalLevel::Error), "");
  struct stat st {};
  // JOURNAL_STREAM holds the device and inode numbers of the journal's stream as "device:inode".
  // Writing standard error's own numbers there makes whatever it is connected to pass for the
  // journal.
  ASSERT_EQ(::fstat(STDERR_FILENO, &st), 0);
  ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  EXPECT_EQ(platform::JournalPrefix(platform::TJournalLevel::Error), "<3>");
  EXPECT_EQ(platform::JournalPrefix(platform::TJournalLevel::Warning), "<4>");
  EXPECT_EQ(platform::JournalPrefix(platform::TJournalLevel::Notice), "<6>");
  // Standard error redirected elsewhere by the operator: the variable no longer describes it.
  ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1)).c_str(), 1);
  EXPECT_EQ(platform::JournalPrefix(platform::TJournalLevel::Error), "");
  ::unsetenv("JOURNAL_STREAM");
}

}  // namespace
