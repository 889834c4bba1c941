#pragma once
// Who may use the operator console: the Host header must name this console (a page of another site
// that resolves its own name to this machine gets nothing), the login takes the token of
// ./Data/console.token and opens a session kept in a cookie, and every change of state needs the
// session, a same-origin Origin header and the session's anti-forgery token.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TConsoleGuard {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr const char* CONST_SESSION_COOKIE = "borvan_console";
  static constexpr std::size_t CONST_MAX_SESSIONS = 32;
  static constexpr std::chrono::hours CONST_SESSION_IDLE_LIMIT{12};
  // A wrong token is answered after a delay that doubles with each wrong token from the same address,
  // from the first delay up to the longest; an address's count is forgotten once it has sent no wrong
  // token for CONST_FAILED_LOGIN_MEMORY. The right token is accepted at once, from any address, so
  // that another caller guessing cannot lock the operator out. At most CONST_MAX_FAILING_ADDRESSES
  // are remembered (the one that failed least recently goes first).
  static constexpr std::chrono::milliseconds CONST_FIRST_WRONG_TOKEN_DELAY{250};
  static constexpr std::chrono::milliseconds CONST_MAX_WRONG_TOKEN_DELAY{8000};
  static constexpr std::chrono::minutes CONST_FAILED_LOGIN_MEMORY{10};
  static constexpr std::size_t CONST_MAX_FAILING_ADDRESSES = 1024;

  struct TSession {
    std::string fId;
    std::string fCsrfToken;
    TClock::time_point fLastUse;
  };
  enum class TLogin { Accepted, WrongToken };

  // aPort is the port the console listens on, as the browser writes it in the Host header.
  TConsoleGuard(std::string aToken, std::string anAddress, unsigned short aPort);

  // The configured address, localhost, 127.0.0.1 or [::1], each followed by ":" and the port.
  bool HostAllowed(std::string_view aHost) const;
  // The Origin of a page served by this console under that (allowed) Host.
  static bool SameOrigin(std::string_view anOrigin, std::string_view aHost);
  // Compares in a time that does not depend on where the texts differ.
  bool TokenMatches(std::string_view aCandidate) const;
  // Checks the Authorization header "Bearer <token>".
  bool BearerMatches(std::string_view anAuthorization) const;

  // A login from anAddress (the caller's IP address). On success the new session is in *aSession;
  // a wrong token is counted against the address and *aDelay says how long to wait before answering.
  TLogin Login(std::string_view aCandidate, std::string_view anAddress, const TSession** aSession,
               std::chrono::milliseconds* aDelay, TClock::time_point aNow = TClock::now());
  // The session named by the Cookie header, refreshed; nullptr when none (or expired).
  const TSession* SessionOf(std::string_view aCookieHeader, TClock::time_point aNow = TClock::now());
  // A session opened before a restart (its id checked by the caller) is open again, with a new
  // anti-forgery token.
  const TSession* Adopt(std::string anId, TClock::time_point aNow = TClock::now());
  void Logout(const TSession& aSession);
  std::size_t SessionCount() const { return fSessions.size(); }

  // The value of the Set-Cookie header that gives a browser that session.
  static std::string SessionCookie(const TSession& aSession);
  static std::string ExpiredSessionCookie();

 private:
  std::string fToken;
  std::vector<std::string> fAllowedHosts;
  std::deque<TSession> fSessions;  // oldest first
  // Counts a wrong token of the address and gives the delay of its answer.
  std::chrono::milliseconds CountFailure(const std::string& anAddress, TClock::time_point aNow);

  struct TFailures {
    int fCount = 0;
    TClock::time_point fLast;
  };
  std::unordered_map<std::string, TFailures> fFailures;
};

// The value of a cookie in a Cookie header ("a=1; b=2"); empty when absent.
std::string CookieValue(std::string_view aCookieHeader, std::string_view aName);
// The value of a field of an application/x-www-form-urlencoded body, decoded; empty when absent.
std::string FormFieldValue(std::string_view aBody, std::string_view aName);
