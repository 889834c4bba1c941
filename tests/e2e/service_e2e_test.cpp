// The server started as a notify service: the test plays the service manager's side of the socket
// and sees READY once the server answers, keep-alives from its loop, and STOPPING on SIGTERM. A first
// start creates the data folder from the shipped defaults.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "server/data_folder_creation.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

// Holds a datagram socket bound to a path in the test folder, in the place where the service
// manager would listen. It exists before any server starts, so the first message already has a
// receiver.
class ServiceManagerSideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fPath = fFolder.Root() + "/notify.sock";
    fSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size must stay strictly below the array's, which leaves at least one zero byte of the
    // cleared address after the copied path.
    ASSERT_LT(fPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, fPath.data(), fPath.size());
    ASSERT_EQ(::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Limits each receive to 20 s, so a message that never comes fails a comparison instead of
    // hanging the test.
    timeval wait{20, 0};
    ::setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  void TearDown() override { ::close(fSocket); }
  // Returns one message per call, since a datagram socket keeps their borders. A timeout, an error
  // and an empty datagram all come back as "(nothing)", which callers compare like any other text.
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
  // The server inherits the environment at its start, so both variables are set before it and
  // removed right after, which keeps them away from servers started later by this test program.
  TServerProcess server(fFolder);
  ASSERT_TRUE(server.Start());
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");

  // The order counts: each call takes the oldest waiting message, so READY must be the very first
  // thing the server sent.
  EXPECT_EQ(Receive(), "READY=1");
  EXPECT_EQ(Receive(),
            "STATUS=clients des 10 dernieres minutes : 0, requetes par minute : 0, aucune sauvegarde");
  EXPECT_EQ(server.NewClient()->Request("test", "", 5s), "ok") << "ready means requests are served";
  // The interval handed over is 400000 microseconds, 0.4 s. The loop checks that keep-alives go on
  // coming with nothing in between, not how fast they come.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Receive(), "WATCHDOG=1");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  timeval shortWait{1, 0};  // everything the server sent is queued already
  ::setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
  std::string last;
  // Keep-alives sent before the stop may still lie in the queue, so it is emptied and only the
  // last message kept. The loop ends when a receive finds nothing for one second.
  for (std::string got; (got = Receive()) != "(nothing)";) last = got;
  EXPECT_EQ(last, "STOPPING=1");
}

// The lines of a text that do not begin with a journal level.
std::string LinesWithoutLevel(const std::string& aText) {
  // Returns the offending lines themselves, so a failed comparison with "" shows them. An empty
  // line counts as one without a level and makes the result non-empty.
  std::istringstream lines(aText);
  std::string bare;
  for (std::string line; std::getline(lines, line);)
    if (!std::regex_search(line, std::regex("^<[0-7]>"))) bare += line + "\n";
  return bare;
}

TEST(JournalLevelTest, EveryLineOnStandardErrorCarriesItsLevelWhenItIsTheJournal) {
  TTestDataFolder folder;
  // A temporary file left by an interrupted write, and a console port that is taken.
  folder.WriteFile("Data/Factures.xml.tmp4242_1", "<partiel");
  // The port is left at 0, so the system picks a free one on bind; getsockname then tells which,
  // and the server is given that taken port for its console.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  folder.SetConsolePort(ntohs(address.sin_port));

  TServerProcess server(folder);
  // Has to come before Start, since the process gets its standard error when it is launched.
  server.StandardErrorIsTheJournal();
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady()) << server.StandardError();
  server.SendOperatorAction("Bouton inconnu");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server.StandardError().find("Bouton inconnu") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  // Stopping first means that the text read below also holds what the server writes while it
  // closes.
  EXPECT_EQ(server.Stop(), 0);
  ::close(holder);

  const std::string err = server.StandardError();
  // In a journal prefix 3 means error and 4 warning. The leftover file and the unknown button are
  // warnings, while a console that cannot listen is an error, though the server became ready all
  // the same.
  EXPECT_THAT(err, testing::HasSubstr("<4>Reprise : fichier temporaire d'une ecriture interrompue supprime"));
  EXPECT_THAT(err, testing::HasSubstr("<3>Console : impossible d'ecouter sur 127.0.0.1:"));
  EXPECT_THAT(err, testing::HasSubstr("<4>Action inconnue : Bouton inconnu"));
  EXPECT_EQ(LinesWithoutLevel(err), "") << err;
}

TEST(JournalLevelTest, AStartThatFailsAndAWrongCommandLineAreErrors) {
  TTestDataFolder folder;
  std::filesystem::remove(folder.Root() + "/Data/Devis.xml");
  TServerProcess server(folder);
  server.StandardErrorIsTheJournal();
  ASSERT_TRUE(server.Start());
  // An empty result, a server that did not stop in time, differs from 1 and fails as well.
  EXPECT_EQ(server.WaitExit(), 1);
  EXPECT_THAT(server.StandardError(), testing::HasSubstr("<3>Demarrage impossible : l'index"));
  EXPECT_EQ(LinesWithoutLevel(server.StandardError()), "") << server.StandardError();

  // The usage text of a wrong command line, each of its lines at error.
  const std::string errPath = folder.WriteFile("usage.txt", "");
  struct stat st {};
  ASSERT_EQ(::stat(errPath.c_str(), &st), 0);
  const std::string command = "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" +
                              std::to_string(st.st_ino) + " " + BORVAN_SERVER_BINARY +
                              " --inconnu >/dev/null 2>>" + errPath;
  // system returns a wait status, from which WEXITSTATUS takes the exit code.
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  const std::string usage = folder.ReadFile("usage.txt").value_or("");
  EXPECT_THAT(usage, testing::StartsWith("<3>Usage: borvan_server"));
  EXPECT_EQ(LinesWithoutLevel(usage), "") << usage;
}

TEST(DataFolderCreationTest, FirstStartMakesTheFolderFromTheDefaultsAndLaterStartsKeepIt) {
  TTestDataFolder folder;
  const std::string data = folder.Root() + "/neuf/Data";
  // Only the parent is made here; Data itself must be absent, as that is the case in which the
  // defaults are copied.
  std::filesystem::create_directories(folder.Root() + "/neuf");
  std::string error;
  ASSERT_TRUE(CreateDataFolderIfAbsent(data, std::string(BORVAN_SOURCE_DIR) + "/data/default/Data", &error))
      << error;
  for (const char* file : {"Factures.xml", "Devis.xml", "Avoirs.xml", "Parametres.ini", "Pays.db"})
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/" + file)) << file;
  for (const char* sub : {"Factures", "Devis", "Avoirs", "BonsDeLivraison", "Poubelle"})
    EXPECT_TRUE(std::filesystem::is_directory(data + "/" + sub)) << sub;
  // One file is taken away so that a second copy of the defaults would show. The call must still
  // report success, because an existing folder is no error.
  std::filesystem::remove(data + "/Pays.db");
  ASSERT_TRUE(CreateDataFolderIfAbsent(data, std::string(BORVAN_SOURCE_DIR) + "/data/default/Data", &error));
  EXPECT_FALSE(std::filesystem::exists(data + "/Pays.db")) << "an existing folder is left as it is";
  // With no defaults to copy from, the call fails and must not leave a Data folder behind, which a
  // later start would take for an existing one.
  EXPECT_FALSE(CreateDataFolderIfAbsent(folder.Root() + "/autre/Data", folder.Root() + "/absent", &error));
  EXPECT_FALSE(std::filesystem::exists(folder.Root() + "/autre/Data"));
}

}  // namespace
