// The server core seen from outside: probe, framing, unknown ids, request log, start-up and shutdown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

// The search is byte for byte and anywhere in the text, so an empty part is found in every text.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The fixture adds nothing of its own: fServer, fClient, fFolder and Request come from
// TServerTest. Each test acts as a client or operator and judges the server by its replies, its
// two output streams and the files it leaves in fFolder.
class ServerCoreTest : public TServerTest {};

// Nothing is waited for here, so the test relies on the fixture handing over a server that already
// listens.
TEST_F(ServerCoreTest, AnnouncesListeningAndHoldsTheLockWhileRunning) {
  EXPECT_TRUE(Contains(fServer->StandardOutput(), "Server en ecoute\n"));
  EXPECT_TRUE(Contains(fServer->StandardError(), "DESACTIVE LES TRACES !!"));
  EXPECT_TRUE(fFolder->Exists("lock"));
}

TEST_F(ServerCoreTest, ProbeAndTestRequest) {
  // The bare word is the probe and gets a bare "ok". With the semicolon it is a request, and the
  // reply then repeats the id: "test;ok". Comparing the whole list also fails if a second reply
  // arrives within the 300 ms.
  ASSERT_TRUE(fClient->SendRaw("test"));
  EXPECT_EQ(fClient->ReceiveAll(300ms), std::vector<std::string>{"ok"});
  ASSERT_TRUE(fClient->SendRaw("test;"));
  EXPECT_EQ(fClient->ReceiveAll(300ms), std::vector<std::string>{"test;ok"});
}

TEST_F(ServerCoreTest, UnknownIdIsReportedLoggedAndAnsweredEmpty) {
  // "Test" and "TEST" differ from the known id "test" only in case, so this also pins that ids are
  // matched case-sensitively.
  for (const std::string id : {"FOO", "grillefactures", "Test", "TEST"}) {
    ASSERT_TRUE(fClient->SendRaw(id + ";x;y"));
    // An unknown id still gets a reply, its own id with nothing after the semicolon, so the client
    // can tell it from silence.
    EXPECT_EQ(fClient->ReceiveAll(300ms), std::vector<std::string>{id + ";"}) << id;
    EXPECT_TRUE(Contains(
        fFolder->ReadFile("trace.txt").value_or(""),
        "----------ERROR----------\r\nBorvanServer:OnReceiveGestion : Id non reconnu : " + id + "\r\n"))
        << id;
    const std::vector<std::string> log = fFolder->ReadLines("Data/logsGestion_Server.txt");
    // A request adds two lines to the log, the request and then its answer, hence the look at the
    // last two. The assertion must come first: size() is unsigned, and size() - 2 would wrap
    // around on a shorter log.
    ASSERT_GE(log.size(), 2u) << id;
    // Only the first semicolon separates the id from the message, so "x;y" is logged whole.
    EXPECT_TRUE(Contains(log[log.size() - 2], " -- ID " + id + " MSG x;y")) << log[log.size() - 2];
    EXPECT_TRUE(log.back().starts_with("-- ")) << log.back();
    EXPECT_TRUE(log.back().ends_with(" -- Reponse : ")) << log.back();
  }
}

TEST_F(ServerCoreTest, RequestLogStartsWithTheInitialisationTitlesAndUsesCrLf) {
  // An empty answer to FOO still counts as true, because the result is an optional; only a missing
  // answer fails here.
  ASSERT_TRUE(Request("FOO", "1"));
  const std::string log = fFolder->ReadFile("Data/logsGestion_Server.txt").value_or("");
  // The match is anchored at the first byte, so it fixes the order of the titles and their CR LF
  // endings as well as the words. The closing "-- " is the start of the line for the FOO request,
  // which shows that nothing stands between the titles and the first request. \xC3\xA9 is an e
  // acute in UTF-8.
  EXPECT_TRUE(
      log.starts_with("First Load Grille Factures\r\nFirst Load Grille Devis\r\nFirst Load Grille Avoir\r\n"
                      "Construction de la Similarity List\r\n"
                      "Recherche du Premier Numero de Facture Disponible\r\n"
                      "Recherche du Dernier Num\xC3\xA9ro de Devis utilis\xC3\xA9\r\n"
                      "Recherche du Dernier Num\xC3\xA9ro d'Avoir utilis\xC3\xA9\r\n-- "))
      << log;
}

// The first request writes the TEST line and each repeat only lengthens it by a dash: ten requests
// give 1 line and 9 dashes. The space before the dashes in the expected ending rules out a tenth.
TEST_F(ServerCoreTest, TenProbeRequestsMakeOneTestLineWithNineDashes) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Request("test", ""), "ok");
  const std::vector<std::string> log = fFolder->ReadLines("Data/logsGestion_Server.txt");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("TEST - ")) << log.back();
  EXPECT_TRUE(log.back().ends_with(" - IP 127.0.0.1 ---------")) << log.back();
  // The titles written at start-up stand before the TEST line, so there is a line at size() - 2 to
  // look at.
  EXPECT_FALSE(log[log.size() - 2].starts_with("TEST")) << "one TEST line only";
}

TEST_F(ServerCoreTest, MultiPartRequestCompletesInAnyOrderAfterPartOne) {
  // The fields are the part number, the number of parts, the id and the text. Parts are joined by
  // number and not by arrival: "ab", "c;d" and "ef" give "abc;def" although part 3 came before
  // part 2. A semicolon inside the text of a part belongs to the text.
  ASSERT_TRUE(fClient->SendRaw("partiel;1;3;FOO;ab"));
  ASSERT_TRUE(fClient->SendRaw("partiel;3;3;FOO;ef"));
  EXPECT_TRUE(fClient->ReceiveAll(200ms).empty()) << "no answer before the message is complete";
  ASSERT_TRUE(fClient->SendRaw("partiel;2;3;FOO;c;d"));
  // One answer for three datagrams: the reply carries the id of the assembled request, not
  // "partiel".
  EXPECT_EQ(fClient->ReceiveAll(300ms), std::vector<std::string>{"FOO;"});
  const std::vector<std::string> log = fFolder->ReadLines("Data/logsGestion_Server.txt");
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log[log.size() - 2].ends_with(" -- ID FOO MSG abc;def")) << log[log.size() - 2];
}

TEST_F(ServerCoreTest, LongRequestsFromTheClientAreReassembled) {
  // 20000 and 20001 lie one byte apart, so a message that just fits a round size and one that just
  // exceeds it are both covered.
  for (std::size_t length : {std::size_t{20000}, std::size_t{20001}, std::size_t{60000}}) {
    std::string message;
    // The running alphabet makes a lost or swapped piece visible in the compared part, which a
    // single repeated letter would not.
    for (std::size_t i = 0; i < length; ++i) message += static_cast<char>('a' + i % 26);
    ASSERT_EQ(Request("FOO", message), "") << length;
    const std::vector<std::string> log = fFolder->ReadLines("Data/logsGestion_Server.txt");
    ASSERT_GE(log.size(), 2u);
    const std::string& requestLine = log[log.size() - 2];
    // The marker is five characters long, hence start + 5 below. It cannot occur in the message,
    // which is made of lower-case letters only.
    const std::size_t start = requestLine.find(" MSG ");
    ASSERT_NE(start, std::string::npos);
    // The log keeps the first 4096 bytes of a message and says how long the whole message was.
    EXPECT_EQ(requestLine.substr(start + 5),
              message.substr(0, 4096) + " [... coupe : " + std::to_string(length) + " octets]")
        << length;
  }
}

TEST_F(ServerCoreTest, MalformedAndForgedDatagramsDoNotStopService) {
  // The fixed seed gives the same junk in every run, so a failure can be repeated. The raw
  // generator output is used because the standard fixes it for mt19937, unlike the results of the
  // distribution classes.
  std::mt19937 random(12345);
  // The framed entries each bend one rule: an enormous or negative number of parts, missing
  // fields, a part number above the total (7 of 2). The part "1;256" is well formed and is
  // continued by the loop further down. The last entry needs its explicit length of 6, since it
  // begins with a NUL and would otherwise be an empty string.
  std::vector<std::string> junk = {
      "",
      ";",
      "partiel",
      "partiel;",
      "partiel;1;999999999;FOO;x",
      "partiel;1;-3;FOO;x",
      "partiel;1;2",
      "partiel;7;2;FOO;x",
      "partiel;1;256;FOO;" + std::string(60000, 'z'),
      std::string(65000, ';'),
      std::string("\0\0\0;\xff\xfe", 6),
  };
  for (int i = 0; i < 50; ++i) {
    // Lengths run from 0 to 2999, so an empty datagram can turn up here too.
    std::string bytes(random() % 3000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    junk.push_back(bytes);
  }
  // Together with part 1 from the list, these make a message of 256 parts of 60000 bytes,
  // 15,360,000 bytes in all, under an id the server does not know.
  for (int k = 2; k <= 256; ++k)
    junk.push_back("partiel;" + std::to_string(k) + ";256;FOO;" + std::string(60000, 'q'));
  // The result of each send is not looked at; what counts is whether the server answers
  // afterwards.
  for (const std::string& datagram : junk) fClient->SendRaw(datagram);
  // Other senders keep being served.
  std::unique_ptr<TGestionClient> other = fServer->NewClient("127.0.0.2");
  // The second client speaks from another loopback address, so it is a different sender from the
  // one that sent the junk. The 20 s leave the server time to work through what is queued before
  // these requests.
  EXPECT_EQ(other->Request("test", "", 20s), "ok");
  EXPECT_EQ(Request("test", "", 20s), "ok");
  EXPECT_TRUE(fServer->IsRunning());
}

TEST_F(ServerCoreTest, ClearEmptiesTheLogAndUnknownActionsAreReported) {
  ASSERT_TRUE(Request("FOO", "before"));
  fServer->SendOperatorAction("Clear");
  fServer->SendOperatorAction("Nonsense");
  // The actions run in order: once the unknown one is reported, the log has been cleared.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // The deadline only keeps the test from hanging; if the report never comes, the last check of
  // the test fails.
  while (!Contains(fServer->StandardError(), "Nonsense") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(Request("FOO", "after"));
  const std::vector<std::string> log = fFolder->ReadLines("Data/logsGestion_Server.txt");
  // Exactly two lines, the request and its answer: the "before" request is gone and so are the
  // titles from start-up.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].ends_with(" MSG after")) << log[0];
  EXPECT_TRUE(Contains(fServer->StandardError(), "Nonsense"));
}

TEST_F(ServerCoreTest, EndOfStandardInputDoesNotStopTheServer) {
  fServer->CloseStandardInput();
  // Gives the server time to notice the end of its input; a check made at once could pass before
  // it had reacted.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(fServer->IsRunning());
  EXPECT_EQ(Request("test", ""), "ok");
}

TEST_F(ServerCoreTest, SigintClosesInOrderAndDeletesTheLock) {
  // Without this check the one after the stop would also pass if no lock had ever been made.
  ASSERT_TRUE(fFolder->Exists("lock"));
  // Stop returns the exit status. A server killed by the signal would give 128 plus its number, so
  // 0 means that it handled the signal and ended by itself.
  EXPECT_EQ(fServer->Stop(SIGINT), 0);
  EXPECT_FALSE(fFolder->Exists("lock"));
  EXPECT_TRUE(fFolder->Exists("Data/Factures.xml"));
}

TEST_F(ServerCoreTest, SigtermClosesInOrderAndDeletesTheLock) {
  EXPECT_EQ(fServer->Stop(SIGTERM), 0);
  EXPECT_FALSE(fFolder->Exists("lock"));
}

// Start-up with a broken data folder: the server stops, naming the file (and the key for the port).
struct StartupCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* fName;
  // Must begin with "Data/", because the test cuts off five characters to get the bare file name.
  const char* fFile;
  const char* fContent;  // nullptr: the file is removed
  const char* fKey;      // also named in the message, when not null
};

class StartupFailureTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupFailureTest, StopsWithAMessageNamingTheFile) {
  const StartupCase& c = GetParam();
  TTestDataFolder folder;
  // A null content and an empty one are different cases: null removes the file, while "" leaves a
  // file of zero bytes, as in EmptyAvoirs.
  if (c.fContent == nullptr)
    folder.Remove(c.fFile);
  else
    folder.WriteFile(c.fFile, c.fContent);
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  std::optional<int> status = server.WaitExit();
  ASSERT_TRUE(status.has_value()) << c.fName << ": the server did not stop";
  // The two limits together ask for a deliberate refusal: 0 would be a normal end, and a crash
  // shows as 128 plus the signal, for instance 139 for a segmentation fault.
  EXPECT_NE(*status, 0) << c.fName;
  EXPECT_LT(*status, 128) << c.fName << ": ended by a signal";
  const std::string fileName = std::string(c.fFile).substr(5);  // without "Data/"
  EXPECT_TRUE(Contains(server.StandardError(), fileName)) << c.fName << ":\n" << server.StandardError();
  if (c.fKey != nullptr) {
    EXPECT_TRUE(Contains(server.StandardError(), c.fKey)) << c.fName << ":\n" << server.StandardError();
  }
  EXPECT_FALSE(Contains(server.StandardOutput(), "Server en ecoute")) << c.fName;
  // A refused start must leave no lock behind, whether it failed before taking it or after.
  EXPECT_FALSE(folder.Exists("lock")) << c.fName;
}

// The name of the key, not a port number. It is expected in the message even when the whole file
// is missing or unreadable, so the operator learns which setting is needed.
constexpr const char* kPort = "GestionServerPort";

// "90a0" checks that a number is not accepted for its leading digits, 99999 lies above the highest
// port, 65535, and 0 and -5 lie below the lowest one allowed. The three index files have no key to
// name, so theirs is null.
INSTANTIATE_TEST_SUITE_P(
    BrokenFolders, StartupFailureTest,
    ::testing::Values(
        StartupCase{"MissingFactures", "Data/Factures.xml", nullptr, nullptr},
        StartupCase{"MalformedDevis", "Data/Devis.xml", "<?xml version=\"1.0\"?>\n<bases><devis>", nullptr},
        StartupCase{"EmptyAvoirs", "Data/Avoirs.xml", "", nullptr},
        StartupCase{"MissingParametres", "Data/Parametres.ini", nullptr, kPort},
        StartupCase{"GarbledParametres", "Data/Parametres.ini", "\x01\x02 not a parameters file", kPort},
        StartupCase{"PortMissing", "Data/Parametres.ini", "[general]\r\nAutre=1\r\n", kPort},
        StartupCase{"PortNotANumber", "Data/Parametres.ini", "[general]\r\nGestionServerPort=90a0\r\n",
                    kPort},
        StartupCase{"PortTooHigh", "Data/Parametres.ini", "[general]\r\nGestionServerPort=99999\r\n", kPort},
        StartupCase{"PortZero", "Data/Parametres.ini", "[general]\r\nGestionServerPort=0\r\n", kPort},
        StartupCase{"PortNegative", "Data/Parametres.ini", "[general]\r\nGestionServerPort=-5\r\n", kPort}),
    [](const ::testing::TestParamInfo<StartupCase>& aCase) { return std::string(aCase.param.fName); });

// Keys the server does not know (settings of other features) are no reason to stop.
TEST(StartupParametersTest, UnknownKeysBesideThePortAreAccepted) {
  TTestDataFolder folder;
  // The unknown key stands before the port and the unknown section after it, so reading must pass
  // over both.
  folder.WriteFile("Data/Parametres.ini", "[general]\r\nUneAutreCle=oui\r\nGestionServerPort=" +
                                              std::to_string(folder.Port()) + "\r\n[autre]\r\nx=y\r\n");
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady()) << server.StandardError();
  EXPECT_EQ(server.Stop(), 0);
}

// One server per data folder: the second stops at once, naming the folder and the first one's process,
// and the first one's lock survives; a lock file left by a crash does not stop a start.
TEST(FolderLockTest, SecondServerOnTheSameFolderIsRefused) {
  TTestDataFolder folder;
  TServerProcess first(folder);
  ASSERT_TRUE(first.Start());
  // The first server must be ready before the second starts, otherwise either of them could get
  // the folder.
  ASSERT_TRUE(first.WaitReady()) << first.StandardError();

  TServerProcess second(folder);
  ASSERT_TRUE(second.Start());
  const std::optional<int> status = second.WaitExit();
  ASSERT_TRUE(status.has_value()) << "the second server did not stop";
  EXPECT_NE(*status, 0);
  EXPECT_LT(*status, 128);
  EXPECT_TRUE(Contains(second.StandardError(), folder.Home() + "/Data")) << second.StandardError();
  // The number must be that of the first process, so the second has to find out who holds the
  // folder and not only that it is held.
  EXPECT_TRUE(Contains(second.StandardError(), "processus " + std::to_string(first.Pid())))
      << second.StandardError();
  EXPECT_FALSE(Contains(second.StandardOutput(), "Server en ecoute"));

  EXPECT_TRUE(folder.Exists("lock")) << "the refused server deleted the first one's lock";
  EXPECT_TRUE(first.IsRunning());
  // Running is not enough: the first server must still answer after the second was turned away.
  EXPECT_TRUE(first.NewClient()->Request("test", "").has_value());
  EXPECT_EQ(first.Stop(), 0);
  EXPECT_FALSE(folder.Exists("lock"));
}

TEST(FolderLockTest, LockFileLeftByACrashDoesNotStopTheNextStart) {
  TTestDataFolder folder;
  {
    // The inner block ends the life of this process object before the next server is started on
    // the same folder.
    TServerProcess crashed(folder);
    ASSERT_TRUE(crashed.Start());
    ASSERT_TRUE(crashed.WaitReady());
    // SIGKILL cannot be caught, so the server gets no chance to delete its lock. The status is 128
    // + 9 = 137.
    EXPECT_EQ(crashed.Stop(SIGKILL), 128 + SIGKILL);
  }
  // The lock file must really be there, or the start below would prove nothing.
  ASSERT_TRUE(folder.Exists("lock"));
  TServerProcess next(folder);
  ASSERT_TRUE(next.Start());
  EXPECT_TRUE(next.WaitReady()) << next.StandardError();
  EXPECT_EQ(next.Stop(), 0);
}

// A port that another program holds: the operator is told why the server is not heard, and the server
// takes the port as soon as it is free.
TEST(ListenFailureTest, APortHeldElsewhereIsReportedThenTakenWhenFree) {
  TTestDataFolder folder;
  // SOCK_CLOEXEC matters: a server process that inherited this socket would keep the port taken
  // even after the test closes it.
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(folder.Port());
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  const std::string expected = "ecoute impossible sur 0.0.0.0:" + std::to_string(folder.Port());
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!Contains(server.StandardError(), expected) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(Contains(server.StandardError(), expected)) << server.StandardError();
  EXPECT_FALSE(Contains(server.StandardOutput(), "Server en ecoute"));

  ::close(holder);
  // The same process is waited for, with no new start: it has to try the port again by itself.
  ASSERT_TRUE(server.WaitReady()) << server.StandardError();
  EXPECT_TRUE(Contains(server.StandardOutput(), "Server en ecoute\n"));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
