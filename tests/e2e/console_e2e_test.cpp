// The operator console over HTTP, against the real server binary: who gets in, what each kind of
// request gets, the live stream and its resumption, and what a hostile client cannot do.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <regex>
#include <thread>

#include "support/http_test_client.h"
#include "support/server_harness.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ConsoleTest : public TServerTest {
 protected:
  // Port 0 lets the system choose a free port, so no fixed number can clash with another program.
  // SetUp reads the chosen one from the server's output.
  void SetUpDataFolder(TTestDataFolder& folder) override { folder.SetConsolePort(0); }

  void SetUp() override {
    // The server has to run first: it announces its port and creates the token file while it
    // starts.
    TServerTest::SetUp();
    fPort = ConsolePortIn(fServer->StandardOutput());
    ASSERT_NE(fPort, 0) << fServer->StandardOutput();
    fHost = "127.0.0.1:" + std::to_string(fPort);
    // The file ends with a newline that is not part of the token. Left in, it would break the
    // Authorization header and the login form.
    fToken = fFolder->ReadFile("Data/console.token").value_or("");
    while (!fToken.empty() && fToken.back() == '\n') fToken.pop_back();
  }

  std::string Origin() const { return "http://" + fHost; }

  // aExtraHeaders is glued straight after the Host value, so it must begin with "\r\n" and must
  // not end with one. The session and origin strings of the tests are built that way.
  THttpResponse Get(const std::string& aPath, const std::string& aExtraHeaders = "") {
    return HttpExchange(fPort, "GET " + aPath + " HTTP/1.1\r\nHost: " + fHost + aExtraHeaders);
  }

  // Logs in with the token; the session cookie ("borvan_console=...") and the anti-forgery token.
  std::pair<std::string, std::string> Login() {
    THttpResponse login = HttpExchange(fPort,
                                       "POST /login HTTP/1.1\r\nHost: " + fHost + "\r\nOrigin: " + Origin() +
                                           "\r\nContent-Type: application/x-www-form-urlencoded",
                                       "token=" + fToken);
    // A client sends back only the name and value, so the attributes after the first semicolon are
    // cut off.
    const std::string cookie = login.Header("set-cookie").substr(0, login.Header("set-cookie").find(';'));
    // The anti-forgery token does not come with the login: it is asked for with the new cookie,
    // which also shows that the session works.
    THttpResponse session = Get("/api/session", "\r\nCookie: " + cookie);
    std::smatch match;
    std::regex_search(session.fBody, match, std::regex("\"csrfToken\":\"([0-9a-f]+)\""));
    // A login that failed is not reported here but gives an empty csrf token, so a test that
    // depends on it may want to check, as the first one does.
    return {cookie, match.size() > 1 ? match[1].str() : ""};
  }

  unsigned short fPort = 0;
  std::string fHost;
  std::string fToken;
};

TEST_F(ConsoleTest, EachKindOfRequestGetsItsStatus) {
  const auto [cookie, csrf] = Login();
  ASSERT_THAT(cookie, HasSubstr("borvan_console="));
  ASSERT_FALSE(csrf.empty());
  const std::string withSession = "\r\nCookie: " + cookie;
  const std::string sameOrigin = "\r\nOrigin: " + Origin();
  const std::string csrfHeader = "\r\nX-CSRF-Token: " + csrf;
  // fHost goes only into the Host header. The connection is made to fPort in all cases, which is
  // how a request with a foreign host name is imitated.
  struct TCase {
    const char* fName;
    std::string fRequestLine;
    std::string fHost;
    std::string fHeaders;
    std::string fBody;
    int fStatus;
  };
  const std::string form = "\r\nContent-Type: application/x-www-form-urlencoded";
  // The refused action rows each leave out or spoil one thing, and the complete request gets 200,
  // so a refusal can be put down to that one thing. A foreign Host is refused even on /healthz and
  // even with a valid session: a page whose own domain name has been made to point at this address
  // would send such a header. Being unknown gives 401, while a known session with a wrong origin
  // or anti-forgery token gives 403.
  const TCase cases[] = {
      {"health needs no login", "GET /healthz", fHost, "", "", 200},
      {"readiness needs no login", "GET /readyz", fHost, "", "", 200},
      {"page without session goes to the login", "GET /", fHost, "", "", 303},
      {"status without session", "GET /api/status", fHost, "", "", 401},
      {"status with a wrong bearer token", "GET /api/status", fHost, "\r\nAuthorization: Bearer 00ff", "",
       401},
      {"status with the bearer token", "GET /api/status", fHost, "\r\nAuthorization: Bearer " + fToken, "",
       200},
      {"status with the session", "GET /api/status", fHost, withSession, "", 200},
      {"events without session", "GET /events", fHost, "", "", 401},
      {"login with a wrong token", "POST /login", fHost, sameOrigin + form,
       "token=0123456789abcdef0123456789abcdef", 401},
      {"login from another site", "POST /login", fHost, "\r\nOrigin: http://evil.example" + form,
       "token=" + fToken, 403},
      {"foreign Host", "GET /healthz", "evil.example:" + std::to_string(fPort), "", "", 403},
      {"foreign Host with the session", "GET /api/status", "rebound.example", withSession, "", 403},
      {"action without session", "POST /api/action?name=test", fHost, sameOrigin + csrfHeader, "", 401},
      {"cross-origin action", "POST /api/action?name=test", fHost,
       withSession + "\r\nOrigin: http://evil.example" + csrfHeader, "", 403},
      {"action without Origin", "POST /api/action?name=test", fHost, withSession + csrfHeader, "", 403},
      {"action without the anti-forgery header", "POST /api/action?name=test", fHost,
       withSession + sameOrigin, "", 403},
      {"action with a wrong anti-forgery header", "POST /api/action?name=test", fHost,
       withSession + sameOrigin + "\r\nX-CSRF-Token: 1234", "", 403},
      {"GET on an action", "GET /api/action?name=test", fHost, withSession + sameOrigin + csrfHeader, "",
       405},
      {"unknown action", "POST /api/action?name=Format", fHost, withSession + sameOrigin + csrfHeader, "",
       404},
      {"action", "POST /api/action?name=test", fHost, withSession + sameOrigin + csrfHeader, "", 200},
      {"unknown page", "GET /etc/passwd", fHost, withSession, "", 404},
  };
  for (const TCase& c : cases) {
    THttpResponse response =
        HttpExchange(fPort, c.fRequestLine + " HTTP/1.1\r\nHost: " + c.fHost + c.fHeaders, c.fBody);
    EXPECT_EQ(response.fStatus, c.fStatus) << c.fName << "\n" << response.fBody;
    // The headers are expected on refusals as much as on successes, so they cannot be left to the
    // handlers of single pages.
    EXPECT_THAT(response.Header("content-security-policy"), HasSubstr("default-src 'self'")) << c.fName;
    EXPECT_THAT(response.Header("content-security-policy"), HasSubstr("frame-ancestors 'none'")) << c.fName;
    EXPECT_EQ(response.Header("x-content-type-options"), "nosniff") << c.fName;
    EXPECT_EQ(response.Header("cache-control"), "no-store") << c.fName;
  }
}

TEST_F(ConsoleTest, LoginSetsAPrivateSessionCookieAndTheTokenFileIsPrivate) {
  // Login() keeps only the cookie's name and value, and this test needs the status, the location
  // and the cookie's attributes, so it sends the form itself.
  THttpResponse login = HttpExchange(fPort,
                                     "POST /login HTTP/1.1\r\nHost: " + fHost + "\r\nOrigin: " + Origin() +
                                         "\r\nContent-Type: application/x-www-form-urlencoded",
                                     "token=" + fToken);
  // 303 makes the browser fetch the page with GET, so that reloading it does not send the token
  // again.
  EXPECT_EQ(login.fStatus, 303);
  EXPECT_EQ(login.Header("location"), "/");
  // HttpOnly keeps the cookie out of reach of scripts, and SameSite=Strict keeps the browser from
  // sending it with requests that start on another site.
  EXPECT_THAT(login.Header("set-cookie"), HasSubstr("HttpOnly"));
  EXPECT_THAT(login.Header("set-cookie"), HasSubstr("SameSite=Strict"));

  EXPECT_TRUE(std::regex_match(fToken, std::regex("[0-9a-f]{64}"))) << fToken;
  struct stat info {};
  ASSERT_EQ(::stat(fFolder->Path("Data/console.token").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ConsoleTest, TokenIsKeptAcrossRestarts) {
  EXPECT_EQ(fServer->Stop(), 0);
  // Built on the same folder after the first server has stopped, so the second one finds the token
  // file that is there. fToken was read from the first, and SetUp had taken off its newline.
  fServer = std::make_unique<TServerProcess>(*fFolder);
  ASSERT_TRUE(fServer->Start());
  ASSERT_TRUE(fServer->WaitReady());
  EXPECT_EQ(fFolder->ReadFile("Data/console.token").value_or(""), fToken + "\n");
}

TEST_F(ConsoleTest, LiveStreamShowsRequestsAndAReconnectLosesNoLine) {
  const auto [cookie, csrf] = Login();
  std::string lastId;
  {
    // The enclosing block ends this stream before the next request is sent, so that request's
    // lines are written while no page is connected.
    THttpStream stream(fPort, "GET /events HTTP/1.1\r\nHost: " + fHost + "\r\nCookie: " + cookie);
    ASSERT_TRUE(stream.ReadUntil("event: snapshot"));
    // Sent only after the snapshot has begun to arrive, so the request's lines are expected as
    // live events.
    ASSERT_TRUE(Request("INFOFACTURE", "FA36001"));
    std::optional<std::string> seen = stream.ReadUntil("ID INFOFACTURE MSG FA36001");
    ASSERT_TRUE(seen) << stream.Received();
    // Waits for the answer's line too. With an id taken before it, the rest of this request could
    // come again with the reconnection and upset the checks below.
    ASSERT_TRUE(stream.ReadUntil("Reponse"));
    const std::string received = stream.Received();
    // An id is the run in hexadecimal, a dash and the event's number. The loop overwrites lastId
    // on each match, so the last one received remains.
    const std::regex eventId("id: ([0-9a-f]+-[0-9]+)");
    for (std::sregex_iterator it(received.begin(), received.end(), eventId), end; it != end; ++it)
      lastId = (*it)[1];
    ASSERT_FALSE(lastId.empty());
  }
  // Lines written while no page is connected come with the reconnection, and nothing else.
  ASSERT_TRUE(Request("INFODEVIS", "DE1234"));
  // A browser's EventSource sends this header by itself when it reconnects.
  THttpStream again(fPort, "GET /events HTTP/1.1\r\nHost: " + fHost + "\r\nCookie: " + cookie +
                               "\r\nLast-Event-ID: " + lastId);
  ASSERT_TRUE(again.ReadUntil("ID INFODEVIS MSG DE1234")) << again.Received();
  // A snapshot here would mean that the id was not accepted, and an INFOFACTURE line that events
  // already seen were sent twice.
  EXPECT_THAT(again.Received(), Not(HasSubstr("event: snapshot")));
  EXPECT_THAT(again.Received(), Not(HasSubstr("INFOFACTURE")));

  // An id of another run gets a whole new picture.
  THttpStream stranger(
      fPort, "GET /events HTTP/1.1\r\nHost: " + fHost + "\r\nCookie: " + cookie + "\r\nLast-Event-ID: 0-1");
  ASSERT_TRUE(stranger.ReadUntil("event: snapshot"));
  // The picture holds the log so far, so the line that the resumed stream left out is in this one.
  EXPECT_TRUE(stranger.ReadUntil("INFOFACTURE"));
}

TEST_F(ConsoleTest, ButtonsRunOnTheServerAndNoticesAreAcknowledged) {
  const auto [cookie, csrf] = Login();
  const std::string headers = "\r\nHost: " + fHost + "\r\nCookie: " + cookie + "\r\nOrigin: " + Origin() +
                              "\r\nX-CSRF-Token: " + csrf;
  THttpStream stream(fPort, "GET /events HTTP/1.1\r\nHost: " + fHost + "\r\nCookie: " + cookie);
  ASSERT_TRUE(stream.ReadUntil("event: snapshot"));

  EXPECT_EQ(HttpExchange(fPort, "POST /api/action?name=test HTTP/1.1" + headers).fStatus, 200);
  // The result of the button is not taken from the POST's reply: it arrives on the stream, as it
  // would for any open page.
  EXPECT_TRUE(stream.ReadUntil("event: trace")) << stream.Received();

  ASSERT_TRUE(Request("FOO", "x"));  // an unknown id raises an error notice
  ASSERT_TRUE(stream.ReadUntil("Id non reconnu")) << stream.Received();
  std::smatch match;
  const std::string received = stream.Received();
  // A page learns a notice's id from the stream alone, so the id is cut out of the event's text.
  // The pattern needs id, kind and text side by side in this order.
  ASSERT_TRUE(std::regex_search(
      received, match,
      std::regex(
          "\"id\":([0-9]+),\"kind\":\"ERROR\",\"text\":\"BorvanServer:OnReceiveGestion : Id non reconnu")));
  // The first call removes the notice, so the same id is unknown to the second one and gets 404.
  EXPECT_EQ(HttpExchange(fPort, "POST /api/notices/ack?id=" + match[1].str() + " HTTP/1.1" + headers).fStatus,
            200);
  EXPECT_EQ(HttpExchange(fPort, "POST /api/notices/ack?id=" + match[1].str() + " HTTP/1.1" + headers).fStatus,
            404);
}

TEST_F(ConsoleTest, LogoutEndsTheLiveStreamOfThatSessionOnly) {
  // The same token opens two sessions, each with its own cookie. Both streams must have begun
  // before the logout, or there would be nothing to end.
  const auto [cookie, csrf] = Login();
  const auto [otherCookie, otherCsrf] = Login();
  THttpStream leaving(fPort, "GET /events HTTP/1.1\r\nHost: " + fHost + "\r\nCookie: " + cookie);
  THttpStream staying(fPort, "GET /events HTTP/1.1\r\nHost: " + fHost + "\r\nCookie: " + otherCookie);
  ASSERT_TRUE(leaving.ReadUntil("event: snapshot"));
  ASSERT_TRUE(staying.ReadUntil("event: snapshot"));

  EXPECT_EQ(HttpExchange(fPort, "POST /logout HTTP/1.1\r\nHost: " + fHost + "\r\nCookie: " + cookie +
                                    "\r\nOrigin: " + Origin() + "\r\nX-CSRF-Token: " + csrf)
                .fStatus,
            200);
  // A chunk of length zero ends a chunked HTTP body: the server closes the stream in order and
  // does not just drop the connection.
  EXPECT_TRUE(leaving.ReadUntil("\r\n0\r\n\r\n")) << "the stream of the session that logged out goes on";
  ASSERT_TRUE(Request("INFOFACTURE", "FA36001"));
  EXPECT_TRUE(staying.ReadUntil("ID INFOFACTURE MSG FA36001")) << staying.Received();
  // Checked after the other stream has received the line, so the server has already had its chance
  // to send it to both.
  EXPECT_THAT(leaving.Received(), Not(HasSubstr("INFOFACTURE")));
}

TEST_F(ConsoleTest, HostileRequestsNeitherStallNorStopTheServer) {
  // An oversized header and an oversized body are refused.
  THttpResponse huge = HttpExchange(
      fPort, "GET /healthz HTTP/1.1\r\nHost: " + fHost + "\r\nX-Junk: " + std::string(100000, 'a'));
  // The test leaves open how the request is refused, as long as it is not served.
  EXPECT_NE(huge.fStatus, 200);
  THttpResponse bigBody =
      HttpExchange(fPort, "POST /login HTTP/1.1\r\nHost: " + fHost + "\r\nOrigin: " + Origin(),
                   "token=" + std::string(1 << 20, 'b'));
  // 401 would mean that the token in this body of a megabyte was read and compared, and 303 that
  // it was accepted. The refusal has to come before either.
  EXPECT_NE(bigBody.fStatus, 401);
  EXPECT_NE(bigBody.fStatus, 303);

  // Wrong logins are answered late, the right token at once, however many wrong ones came before.
  std::vector<std::thread> guesses;
  std::atomic<int> refused{0};
  // The five guesses are under way together, each on its own connection, so the counter they share
  // is atomic. They are joined before it is read.
  for (int i = 0; i < 5; ++i)
    guesses.emplace_back([&] {
      THttpResponse wrong = HttpExchange(
          fPort, "POST /login HTTP/1.1\r\nHost: " + fHost + "\r\nOrigin: " + Origin(), "token=bad");
      if (wrong.fStatus == 401) ++refused;
    });
  for (std::thread& guess : guesses) guess.join();
  EXPECT_EQ(refused.load(), 5);
  EXPECT_THAT(Login().first, HasSubstr("borvan_console="));

  // More idle connections than the console serves at once: UDP clients are still answered.
  std::vector<int> idle;
  // These connections send nothing at all, so each one only takes up a place.
  for (int i = 0; i < 100; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(fPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    idle.push_back(fd);
  }
  EXPECT_EQ(Request("test", ""), "ok");
  for (int fd : idle) ::close(fd);
  // Once they are gone the console answers again.
  THttpResponse health;
  // The console needs some time to notice the closed connections: up to 50 tries, 200 ms apart,
  // give it about ten seconds.
  for (int i = 0; i < 50 && health.fStatus != 200; ++i) {
    health = HttpExchange(fPort, "GET /healthz HTTP/1.1\r\nHost: " + fHost);
    if (health.fStatus != 200) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(health.fStatus, 200);
}

// A TCP connection to the console from aSource (a loopback address); -1 when it could not be made.
int ConnectFrom(const char* aSource, unsigned short aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one and only the source address is fixed.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, aSource, &local.sin_addr);
  sockaddr_in console{};
  console.sin_family = AF_INET;
  console.sin_port = htons(aPort);
  console.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // bind has to come before connect, which would otherwise choose the source address itself. If
  // either fails the socket is closed here, so the caller has nothing to release for -1.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&console), sizeof console) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One address holding many idle connections, and opening new ones as soon as they are dropped, used
// to fill every connection the console serves: a monitor's /healthz then waited for the idle limit.
TEST_F(ConsoleTest, ManyConnectionsFromOneAddressDoNotKeepTheHealthChecksWaiting) {
  std::atomic<bool> stop{false};
  std::thread hog([&] {
    std::vector<int> open;
    // The number of rounds bounds the thread's life even if stop were never set: with pauses of 5
    // ms it lasts about ten seconds or a little more.
    for (int round = 0; round < 2000 && !stop; ++round) {
      // Reconnects what the console closed, up to 80 connections.
      open.erase(std::remove_if(open.begin(), open.end(),
                                [](int fd) {
                                  char byte;
                                  // Looks at the connection without waiting. 0 means that the
                                  // console closed it, EAGAIN or EWOULDBLOCK that it is open with
                                  // nothing to read, and another error that it is broken. Closed
                                  // and broken ones leave the list, and their places are filled
                                  // again below.
                                  const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
                                  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                                    ::close(fd);
                                    return true;
                                  }
                                  return false;
                                }),
                 open.end());
      while (open.size() < 80) {
        const int fd = ConnectFrom("127.0.0.2", fPort);
        // Without this way out, a console that refuses connections would keep the loop turning,
        // and it does not look at stop.
        if (fd < 0) break;
        open.push_back(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int fd : open) ::close(fd);
  });
  // Gives the other thread time to take its connections before the first health check.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int i = 0; i < 5; ++i)
    for (const char* path : {"/healthz", "/readyz"}) {
      THttpResponse health = HttpExchange(fPort, std::string("GET ") + path + " HTTP/1.1\r\nHost: " + fHost,
                                          "", std::chrono::seconds(2));
      // EXPECT and not ASSERT: an early return would destroy the thread while it is joinable,
      // which ends the program.
      EXPECT_EQ(health.fStatus, 200) << path << " while one address holds its connections";
    }
  // Set before the join, which would otherwise wait for all the rounds.
  stop = true;
  hog.join();
}

TEST(ConsoleStartTest, ConsoleThatCannotListenLeavesTheUdpServiceRunning) {
  TTestDataFolder folder;
  // Take a port for ourselves first.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so the system gives a free one, and getsockname tells below which it
  // was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket stays open until the server has stopped, so the port is taken for the whole test.
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  folder.SetConsolePort(ntohs(address.sin_port));

  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  // The server gets ready although its console could not start: the failure is reported on
  // standard error and does not stop the UDP service.
  ASSERT_TRUE(server.WaitReady()) << server.StandardError();
  EXPECT_THAT(server.StandardError(), HasSubstr("Console : impossible d'ecouter sur 127.0.0.1:" +
                                                std::to_string(ntohs(address.sin_port))));
  EXPECT_THAT(server.StandardOutput(), Not(HasSubstr("Console : http://")));
  EXPECT_EQ(server.Stop(), 0);
  ::close(holder);
}

TEST(ConsoleStartTest, PortMinusOneTurnsTheConsoleOff) {
  TTestDataFolder folder;  // the harness writes ConsolePort=-1
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady());
  EXPECT_THAT(server.StandardOutput(), Not(HasSubstr("Console :")));
  // With the console off, no token is created either, and the output does not mention the console
  // at all, not even as a failure.
  EXPECT_FALSE(folder.Exists("Data/console.token"));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
