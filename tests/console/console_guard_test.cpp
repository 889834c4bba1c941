/*
 * Checks the console's access rules: which Host and Origin headers pass, how a token turns into a
 * session cookie, how wrong tokens are slowed, how connections are capped and how form fields are
 * decoded. Each test builds its own guard or connection counter, so no sessions or counts carry
 * over from one test to the next. Time limits are reached by passing a time point to the call
 * instead of waiting, which keeps the tests quick and repeatable.
 */
#include "console/console_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "console/console_guard_connections.h"

namespace {

const std::string kToken(64, 'a');
// Where the delay of a login's answer goes when the test does not look at it.
std::chrono::milliseconds gDelay{0};

TEST(ConsoleGuardTest, HostMustNameThisConsoleWithItsPort) {
  TConsoleGuard guard(kToken, "192.168.1.20", 9080);
  struct TCase {
    const char* fHost;
    bool fAllowed;
  } cases[] = {
      {"192.168.1.20:9080", true},    {"localhost:9080", true},     {"LOCALHOST:9080", true},
      {"127.0.0.1:9080", true},       {"[::1]:9080", true},         {"127.0.0.1", false},
      {"127.0.0.1:9081", false},      {"evil.example:9080", false}, {"", false},
      {"localhost:9080.evil", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(guard.HostAllowed(c.fHost), c.fAllowed) << c.fHost;
  // The guard takes an IPv6 address bare, while the Host header carries it in brackets.
  EXPECT_TRUE(TConsoleGuard(kToken, "::1", 80).HostAllowed("[::1]:80"));
}

TEST(ConsoleGuardTest, OriginMustBeThePageOfThatHost) {
  EXPECT_TRUE(TConsoleGuard::SameOrigin("http://127.0.0.1:9080", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("null", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("https://127.0.0.1:9080", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("http://127.0.0.1:9080.evil", "127.0.0.1:9080"));
  // Both names may reach the same machine, but the comparison is by text, so a page opened as
  // localhost does not match a request to 127.0.0.1.
  EXPECT_FALSE(TConsoleGuard::SameOrigin("http://localhost:9080", "127.0.0.1:9080"));
}

TEST(ConsoleGuardTest, TokenAndBearerMatchOnlyTheWholeToken) {
  TConsoleGuard guard(kToken, "127.0.0.1", 9080);
  EXPECT_TRUE(guard.TokenMatches(kToken));
  // The token is one repeated letter, so this 63-character piece and the 65-character one below
  // differ from it in length alone.
  EXPECT_FALSE(guard.TokenMatches(kToken.substr(1)));
  EXPECT_FALSE(guard.TokenMatches(kToken + "a"));
  EXPECT_FALSE(guard.TokenMatches(""));
  EXPECT_TRUE(guard.BearerMatches("Bearer " + kToken));
  EXPECT_FALSE(guard.BearerMatches("Basic " + kToken));
  EXPECT_FALSE(guard.BearerMatches("Bearer "));
}

TEST(ConsoleGuardTest, SessionsComeFromTheCookieAndEndOnLogout) {
  TConsoleGuard guard(kToken, "127.0.0.1", 9080);
  const TConsoleGuard::TSession* session = nullptr;
  ASSERT_EQ(guard.Login(kToken, "127.0.0.1", &session, &gDelay), TConsoleGuard::TLogin::Accepted);
  const std::string id = session->fId;
  EXPECT_GE(id.size(), 32u);
  EXPECT_NE(session->fCsrfToken, id);
  const std::string cookie = TConsoleGuard::SessionCookie(*session);
  // HttpOnly keeps page scripts from reading the id, and SameSite=Strict keeps browsers from
  // sending it with requests that other sites start.
  EXPECT_EQ(cookie, "borvan_console=" + id + "; Path=/; HttpOnly; SameSite=Strict");

  EXPECT_EQ(guard.SessionOf("theme=dark; borvan_console=" + id), session);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + id + "x"), nullptr);
  EXPECT_EQ(guard.SessionOf(""), nullptr);

  // A second page logs out: its session ends, the first one's stays.
  const TConsoleGuard::TSession* other = nullptr;
  ASSERT_EQ(guard.Login(kToken, "127.0.0.1", &other, &gDelay), TConsoleGuard::TLogin::Accepted);
  // Copied before the logout, so that the id can still be looked up once the session behind the
  // pointer has ended.
  const TConsoleGuard::TSession leaving = *other;
  EXPECT_EQ(guard.SessionCount(), 2u);
  guard.Logout(leaving);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + leaving.fId), nullptr);
  EXPECT_NE(guard.SessionOf("borvan_console=" + id), nullptr);
  EXPECT_EQ(guard.SessionCount(), 1u);

  const auto later =
      TConsoleGuard::TClock::now() + TConsoleGuard::CONST_SESSION_IDLE_LIMIT + std::chrono::minutes(1);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + id, later), nullptr);  // idle too long
  // The late lookup itself removed the session: this count is given no time, yet it is already 0.
  EXPECT_EQ(guard.SessionCount(), 0u);
}

// Another caller guessing tokens never locks the operator out: each wrong token of an address waits
// twice as long as the one before, the right one is accepted at once from every address, and an
// address that stops guessing is forgotten.
TEST(ConsoleGuardTest, WrongTokensAreSlowedPerAddressAndTheRightOneIsAlwaysAccepted) {
  using std::chrono::milliseconds;
  TConsoleGuard guard(kToken, "127.0.0.1", 9080);
  const auto start = TConsoleGuard::TClock::now();
  const TConsoleGuard::TSession* session = nullptr;
  milliseconds delay{0};
  // Doubling from 250 ms reaches 8000 ms at the sixth wrong token (250 * 32) and stays there.
  const std::vector<milliseconds> expected = {milliseconds(250),  milliseconds(500),  milliseconds(1000),
                                              milliseconds(2000), milliseconds(4000), milliseconds(8000),
                                              milliseconds(8000), milliseconds(8000)};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(guard.Login("wrong", "127.0.0.9", &session, &delay, start), TConsoleGuard::TLogin::WrongToken);
    EXPECT_EQ(delay, expected[i]) << "wrong token " << i + 1;
  }
  for (const char* address : {"127.0.0.9", "127.0.0.1"}) {
    // Cleared so that the check below sees the pointer set by this login, not one left from the
    // round before.
    session = nullptr;
    ASSERT_EQ(guard.Login(kToken, address, &session, &delay, start), TConsoleGuard::TLogin::Accepted)
        << address;
    EXPECT_NE(session, nullptr);
  }
  guard.Login("wrong", "127.0.0.8", &session, &delay, start);
  EXPECT_EQ(delay, TConsoleGuard::CONST_FIRST_WRONG_TOKEN_DELAY) << "another address starts afresh";
  guard.Login("wrong", "127.0.0.9", &session, &delay, start + TConsoleGuard::CONST_FAILED_LOGIN_MEMORY);
  EXPECT_EQ(delay, TConsoleGuard::CONST_FIRST_WRONG_TOKEN_DELAY) << "a quiet address is forgotten";
}

TEST(ConsoleConnectionsTest, EachAddressHasItsOwnCapUnderTheCapOfAll) {
  // Two places more than one address may hold, so a full address still leaves room for others.
  TConsoleConnections connections(TConsoleConnections::CONST_MAX_CONNECTIONS_PER_ADDRESS + 2);
  for (std::size_t i = 0; i < TConsoleConnections::CONST_MAX_CONNECTIONS_PER_ADDRESS; ++i) {
    ASSERT_TRUE(connections.MayOpen("127.0.0.2"));
    connections.Opened("127.0.0.2");
  }
  EXPECT_FALSE(connections.MayOpen("127.0.0.2"));
  EXPECT_TRUE(connections.MayOpen("127.0.0.1"));
  connections.Closed("127.0.0.2");
  EXPECT_TRUE(connections.MayOpen("127.0.0.2"));
  connections.Closed("127.0.0.3");  // never opened
  EXPECT_EQ(connections.OpenFrom("127.0.0.3"), 0u);
  connections.Opened("127.0.0.2");
  connections.Opened("127.0.0.4");
  connections.Opened("127.0.0.5");
  EXPECT_FALSE(connections.MayOpen("127.0.0.6")) << "all connections taken";
}

TEST(ConsoleGuardTest, SessionsAreCappedOldestFirst) {
  TConsoleGuard guard(kToken, "127.0.0.1", 9080);
  const TConsoleGuard::TSession* session = nullptr;
  guard.Login(kToken, "127.0.0.1", &session, &gDelay);
  const std::string first = session->fId;
  // With the login above this makes one more than the cap, so exactly one session has to go, and
  // it is the first.
  for (std::size_t i = 0; i < TConsoleGuard::CONST_MAX_SESSIONS; ++i)
    guard.Login(kToken, "127.0.0.1", &session, &gDelay);
  EXPECT_EQ(guard.SessionCount(), TConsoleGuard::CONST_MAX_SESSIONS);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + first), nullptr);
}

TEST(ConsoleGuardTest, FormFieldsAreDecoded) {
  EXPECT_EQ(FormFieldValue("a=1&token=ab%2Fc+d&z=", "token"), "ab/c d");
  // The whole name has to match, and a field that is absent reads as an empty string.
  EXPECT_EQ(FormFieldValue("tokens=1", "token"), "");
  // %zz is not hexadecimal and %4 lacks its second digit, so both stay as they were sent.
  EXPECT_EQ(FormFieldValue("token=%zz%4", "token"), "%zz%4");
}

}  // namespace
