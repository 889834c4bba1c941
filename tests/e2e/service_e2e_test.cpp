// The server started as a notify service: the test plays the service manager's side of the socket
// and sees READY once the server answers, keep-alives from its loop, and STOPPING on SIGTERM. A first
// start creates the data folder from the shipped defaults.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "server/data_folder_creation.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the service manager: the datagram socket is bound inside the test's own folder
// before a server starts, so that the first notification already has somewhere to go. Each
// datagram is one message, so one Receive yields one notification.
class ServiceManagerSideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fPath = fFolder.Root() + "/notify.sock";
    fSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the path is copied without its nul: the zeroed address must keep at
    // least one byte after it as the terminator.
    ASSERT_LT(fPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, fPath.data(), fPath.size());
    ASSERT_EQ(::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Without this limit a notification that is not sent would block recv for good; after 20
    // seconds the test fails instead.
    timeval wait{20, 0};
    ::setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  void TearDown() override { ::close(fSocket); }
  // A timeout, an error and an empty datagram all come back as "(nothing)", which cannot be
  // mistaken for a notification.
  std::string Receive() {
    char buffer[256];
    const ssize_t got = ::recv(fSocket, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "(nothing)";
  }

  TTestDataFolder fFolder;
  std::string fPath;
  int fSocket = -1;
};

TEST_F(ServiceManagerSideTest, ReadyOnceServingKeepAlivesFromTheLoopStoppingOnSigterm) {
  ::setenv("NOTIFY_SOCKET", fPath.c_str(), 1);
  ::setenv("WATCHDOG_USEC", "400000", 1);
  // Both variables are set before the server starts and removed right after, so that servers
  // started later in this process do not see them.
  TServerProcess server(fFolder);
  ASSERT_TRUE(server.Start());
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");

  EXPECT_EQ(Receive(), "READY=1");
  EXPECT_EQ(server.NewClient()->Request("test", "", 5s), "ok") << "ready means requests are served";
  // 400000 microseconds is 0.4 s, so three keep-alives arrive well within the receive timeout.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Receive(), "WATCHDOG=1");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  timeval shortWait{1, 0};  // everything the server sent is queued already
  ::setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
  // Keep-alives may still be queued ahead of the stop message, so the queue is drained until a
  // receive times out and only the last message is compared.
  std::string last;
  for (std::string got; (got = Receive()) != "(nothing)";) last = got;
  EXPECT_EQ(last, "STOPPING=1");
}

TEST(DataFolderCreationTest, FirstStartMakesTheFolderFromTheDefaultsAndLaterStartsKeepIt) {
  TTestDataFolder folder;
  const std::string data = folder.Root() + "/neuf/Data";
  std::filesystem::create_directories(folder.Root() + "/neuf");
  std::string error;
  ASSERT_TRUE(CreateDataFolderIfAbsent(data, std::string(BORVAN_SOURCE_DIR) + "/data/default/Data", &error))
      << error;
  for (const char* file : {"Factures.xml", "Devis.xml", "Avoirs.xml", "Parametres.ini", "Pays.db"})
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/" + file)) << file;
  for (const char* sub : {"Factures", "Devis", "Avoirs", "BonsDeLivraison", "Poubelle"})
    EXPECT_TRUE(std::filesystem::is_directory(data + "/" + sub)) << sub;
  // The removed file serves as a marker: had the second call copied the defaults again, it would
  // be back.
  std::filesystem::remove(data + "/Pays.db");
  ASSERT_TRUE(CreateDataFolderIfAbsent(data, std::string(BORVAN_SOURCE_DIR) + "/data/default/Data", &error));
  EXPECT_FALSE(std::filesystem::exists(data + "/Pays.db")) << "an existing folder is left as it is";
  // Neither the defaults nor the parent folder exist here; the call must fail without leaving a
  // data folder that a later start would take for an existing one.
  EXPECT_FALSE(CreateDataFolderIfAbsent(folder.Root() + "/autre/Data", folder.Root() + "/absent", &error));
  EXPECT_FALSE(std::filesystem::exists(folder.Root() + "/autre/Data"));
}

}  // namespace
