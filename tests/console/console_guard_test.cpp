/*
 * Exercises the console's gatekeeper without a network: which Host and Origin texts pass, how the
 * token is compared, and how sessions are opened, found and ended. Tests that need state build
 * their own guard, so sessions and failed logins never carry over from one test to another. Login
 * hands back a pointer to a session the guard holds, and the id in that session, sent back in a
 * cookie, is what finds it again. Time limits are tested by passing a time point instead of
 * sleeping.
 */
#include "console/console_guard.h"

#include <gtest/gtest.h>

namespace {

const std::string kToken(64, 'a');

TEST(ConsoleGuardTest, HostMustNameThisConsoleWithItsPort) {
  TConsoleGuard guard(kToken, "192.168.1.20", 9080);
  struct TCase {
    const char* fHost;
    bool fAllowed;
  } cases[] = {
      {"192.168.1.20:9080", true}, {"localhost:9080", true},  {"LOCALHOST:9080", true},
      {"127.0.0.1:9080", true},    {"[::1]:9080", true},      {"127.0.0.1", false},
      {"127.0.0.1:9081", false},   {"evil.example:9080", false}, {"", false},
      {"localhost:9080.evil", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(guard.HostAllowed(c.fHost), c.fAllowed) << c.fHost;
  // An IPv6 address is given to the guard bare but appears in brackets in a Host header.
  EXPECT_TRUE(TConsoleGuard(kToken, "::1", 80).HostAllowed("[::1]:80"));
}

TEST(ConsoleGuardTest, OriginMustBeThePageOfThatHost) {
  EXPECT_TRUE(TConsoleGuard::SameOrigin("http://127.0.0.1:9080", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("null", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("https://127.0.0.1:9080", "127.0.0.1:9080"));
  EXPECT_FALSE(TConsoleGuard::SameOrigin("http://127.0.0.1:9080.evil", "127.0.0.1:9080"));
  // Both names reach the same machine, but the comparison is on text: the page must use the very
  // host named in the Host header.
  EXPECT_FALSE(TConsoleGuard::SameOrigin("http://localhost:9080", "127.0.0.1:9080"));
}

TEST(ConsoleGuardTest, TokenAndBearerMatchOnlyTheWholeToken) {
  TConsoleGuard guard(kToken, "127.0.0.1", 9080);
  EXPECT_TRUE(guard.TokenMatches(kToken));
  // 63 characters, then 65 below: the token is all 'a', so only the length tells these from the
  // right one.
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
  ASSERT_EQ(guard.Login(kToken, &session), TConsoleGuard::TLogin::Accepted);
  const std::string id = session->fId;
  EXPECT_GE(id.size(), 32u);
  EXPECT_NE(session->fCsrfToken, id);
  const std::string cookie = TConsoleGuard::SessionCookie(*session);
  EXPECT_EQ(cookie, "borvan_console=" + id + "; Path=/; HttpOnly; SameSite=Strict");

  EXPECT_EQ(guard.SessionOf("theme=dark; borvan_console=" + id), session);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + id + "x"), nullptr);
  EXPECT_EQ(guard.SessionOf(""), nullptr);

  // A second page logs out: its session ends, the first one's stays.
  const TConsoleGuard::TSession* other = nullptr;
  ASSERT_EQ(guard.Login(kToken, &other), TConsoleGuard::TLogin::Accepted);
  // Copied before Logout, because other points into the guard and the id is still needed once that
  // session is gone.
  const TConsoleGuard::TSession leaving = *other;
  EXPECT_EQ(guard.SessionCount(), 2u);
  guard.Logout(leaving);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + leaving.fId), nullptr);
  EXPECT_NE(guard.SessionOf("borvan_console=" + id), nullptr);
  EXPECT_EQ(guard.SessionCount(), 1u);

  const auto later = TConsoleGuard::TClock::now() + TConsoleGuard::CONST_SESSION_IDLE_LIMIT + std::chrono::minutes(1);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + id, later), nullptr);  // idle too long
  // The lookup with the late time did more than refuse the session, it removed it.
  EXPECT_EQ(guard.SessionCount(), 0u);
}

TEST(ConsoleGuardTest, WrongLoginsAreThrottledThenAllowedAgain) {
  TConsoleGuard guard(kToken, "127.0.0.1", 9080);
  const auto start = TConsoleGuard::TClock::now();
  const TConsoleGuard::TSession* session = nullptr;
  for (std::size_t i = 0; i < TConsoleGuard::CONST_MAX_FAILED_LOGINS; ++i)
    EXPECT_EQ(guard.Login("wrong", &session, start), TConsoleGuard::TLogin::WrongToken);
  // Even the right token is refused at this instant; exactly one window later it is accepted
  // again.
  EXPECT_EQ(guard.Login(kToken, &session, start), TConsoleGuard::TLogin::Throttled);
  EXPECT_EQ(guard.Login(kToken, &session, start + TConsoleGuard::CONST_FAILED_LOGIN_WINDOW),
            TConsoleGuard::TLogin::Accepted);
}

TEST(ConsoleGuardTest, SessionsAreCappedOldestFirst) {
  TConsoleGuard guard(kToken, "127.0.0.1", 9080);
  const TConsoleGuard::TSession* session = nullptr;
  guard.Login(kToken, &session);
  const std::string first = session->fId;
  // With the login above this makes one session more than the cap, so just the first one has to
  // go.
  for (std::size_t i = 0; i < TConsoleGuard::CONST_MAX_SESSIONS; ++i) guard.Login(kToken, &session);
  EXPECT_EQ(guard.SessionCount(), TConsoleGuard::CONST_MAX_SESSIONS);
  EXPECT_EQ(guard.SessionOf("borvan_console=" + first), nullptr);
}

TEST(ConsoleGuardTest, FormFieldsAreDecoded) {
  EXPECT_EQ(FormFieldValue("a=1&token=ab%2Fc+d&z=", "token"), "ab/c d");
  EXPECT_EQ(FormFieldValue("tokens=1", "token"), "");
  // Malformed escapes stay as they are: "zz" is not hexadecimal and "%4" is cut short by the end.
  EXPECT_EQ(FormFieldValue("token=%zz%4", "token"), "%zz%4");
}

}  // namespace
