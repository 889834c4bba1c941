// The status line shown by "systemctl status", and how often it is sent to the service manager.
#include "server/service_status.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "server/backup/backup_status.h"
#include "server/service_notifications.h"

namespace {

using namespace std::chrono_literals;

// Two layers are checked: ServiceStatusText makes one line from the counts and the backup state,
// and TServiceNotifications decides when such a line goes out. The second test plays the service
// manager with a local datagram socket and passes its own times to UpdateStatus, so it never
// waits. Its calls depend on their order, since each outcome follows from the last text sent and
// when.
TEST(ServiceStatusTextTest, ClientsRequestsAndTheLastBackup) {
  TBackupStatus none;
  TBackupStatus good;
  good.fLastTime = "15/12/2026 23:30:12";
  good.fLastSucceeded = true;
  good.fLastGoodTime = "15/12/2026 23:30:00";
  // Copied from the good state to keep its fLastGoodTime, which the failure line shows as the last
  // success.
  TBackupStatus failed = good;
  failed.fLastTime = "16/12/2026 23:30:40";
  failed.fLastSucceeded = false;
  // The line break must become a space: in the notification protocol a newline ends the STATUS
  // value.
  failed.fLastResult = "ecriture impossible\nsur le disque";
  TBackupStatus fromArchives;  // nothing since the start, a good archive found in the backup folder
  fromArchives.fLastGoodTime = "14/12/2026 23:30:00";
  fromArchives.fRunning = true;
  // A null pointer reads as backups switched off, unlike an empty status, which reads as none made
  // yet.
  struct TCase {
    const TBackupStatus* fBackups;
    const char* fExpected;
  } cases[] = {
      {nullptr, "clients des 10 dernieres minutes : 3, requetes par minute : 42, sauvegardes desactivees"},
      {&none, "clients des 10 dernieres minutes : 3, requetes par minute : 42, aucune sauvegarde"},
      {&good,
       "clients des 10 dernieres minutes : 3, requetes par minute : 42, derniere sauvegarde : 15/12/2026 "
       "23:30:12 "
       "(reussie)"},
      {&failed,
       "clients des 10 dernieres minutes : 3, requetes par minute : 42, derniere sauvegarde : 16/12/2026 "
       "23:30:40 "
       "(echouee : ecriture impossible sur le disque), derniere reussie : 15/12/2026 23:30:00"},
      {&fromArchives,
       "clients des 10 dernieres minutes : 3, requetes par minute : 42, derniere sauvegarde : 14/12/2026 "
       "23:30:00 "
       "(reussie), sauvegarde en cours"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ServiceStatusText(3, 42, c.fBackups), c.fExpected);
}

TEST(ServiceStatusUpdateTest, SentWhenItChangedAndAtMostOnceAMinute) {
  // The leading @ denotes an abstract socket name, and the process id keeps simultaneous runs
  // apart.
  const std::string name = "@borvan-status-" + std::to_string(::getpid());
  const int manager = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  address.sun_path[0] = '\0';
  // The length stops at the end of the name: in an abstract address, trailing zero bytes would
  // count as part of it.
  ASSERT_EQ(::bind(manager, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
            0);
  // A local datagram is queued before its send returns: what was not received now was not sent.
  const auto received = [manager] {
    char buffer[256];
    // Without MSG_DONTWAIT an empty queue would block the test instead of giving "(rien)".
    const ssize_t got = ::recv(manager, buffer, sizeof buffer, MSG_DONTWAIT);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string("(rien)");
  };

  asio::io_context io;
  std::string status = "a";
  TServiceNotifications notifications(io, platform::TServiceNotifier(name, std::nullopt),
                                      [&status] { return status; });
  const auto start = TServiceNotifications::TClock::now();
  notifications.UpdateStatus(start);
  EXPECT_EQ(received(), "STATUS=a");
  status = "b";
  notifications.UpdateStatus(start + 59s);
  EXPECT_EQ(received(), "(rien)") << "less than a minute after the last one";
  // Exactly 60 seconds is enough, and the text held back at 59 goes out now.
  notifications.UpdateStatus(start + 60s);
  EXPECT_EQ(received(), "STATUS=b");
  notifications.UpdateStatus(start + 5min);
  EXPECT_EQ(received(), "(rien)") << "unchanged";
  status = "c";
  // The minute runs from the last message sent, at 60 seconds, not from the call a second ago that
  // sent nothing.
  notifications.UpdateStatus(start + 5min + 1s);
  EXPECT_EQ(received(), "STATUS=c") << "the last one went long ago";
  notifications.Stopping();
  EXPECT_EQ(received(), "STOPPING=1");
  status = "d";
  // The text is new and the minute long past, so only the call to Stopping can explain the
  // silence.
  notifications.UpdateStatus(start + 10min);
  EXPECT_EQ(received(), "(rien)") << "nothing once stopping";
  ::close(manager);
}

}  // namespace
