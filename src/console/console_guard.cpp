/*
 * Checks console requests and logins against one token, a list of accepted Host values and
 * sessions held in memory. Login compares the token, then either opens a session in fSessions or
 * has CountFailure work out how long the refusal waits. Later requests come back through
 * SessionOf, which finds the session by the id in the cookie and renews it. Cookie headers and
 * form bodies share one pair splitter, PairValue.
 */
#include "console/console_guard.h"

#include <algorithm>

#include "console/console_token.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A % that is not followed by two hex digits is kept as it stands: "%41" gives "A", while "100%"
// stays "100%".
std::string UrlDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Splits "a=1<sep>b=2" and returns the raw value of the first pair named aName.
std::string_view PairValue(std::string_view aText, char aSeparator, std::string_view aName) {
  while (!aText.empty()) {
    // With no separator left, find gives npos and end becomes the size of the text, so the last
    // pair is read like the others and aText then becomes empty.
    const std::size_t end = std::min(aText.find(aSeparator), aText.size());
    std::string_view pair = Trimmed(aText.substr(0, end));
    // Only the first '=' splits the pair, so "a=b=c" gives "b=c" for a; a pair without '=' is
    // skipped.
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && Trimmed(pair.substr(0, eq)) == aName)
      return Trimmed(pair.substr(eq + 1));
    aText.remove_prefix(std::min(end + 1, aText.size()));
  }
  return {};
}

}  // namespace

TConsoleGuard::TConsoleGuard(std::string aToken, std::string anAddress, unsigned short aPort)
    : fToken(std::move(aToken)) {
  const std::string port = ":" + std::to_string(aPort);
  // An address with a colon is taken as IPv6 and put in brackets, as a Host header writes it:
  // "::1" with port 8080 gives "[::1]:8080".
  const std::string configured = anAddress.find(':') != std::string::npos ? "[" + anAddress + "]" : anAddress;
  for (const std::string& host :
       {configured, std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]")})
    fAllowedHosts.push_back(host + port);
}

bool TConsoleGuard::HostAllowed(std::string_view aHost) const {
  std::string lower(aHost);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(fAllowedHosts.begin(), fAllowedHosts.end(), lower) != fAllowedHosts.end();
}

bool TConsoleGuard::SameOrigin(std::string_view anOrigin, std::string_view aHost) {
  constexpr std::string_view kScheme = "http://";
  // The size test comes first, so that std::equal finds exactly aHost.size() characters after the
  // scheme.
  return anOrigin.size() == kScheme.size() + aHost.size() && anOrigin.substr(0, kScheme.size()) == kScheme &&
         std::equal(aHost.begin(), aHost.end(), anOrigin.begin() + kScheme.size(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool TConsoleGuard::TokenMatches(std::string_view aCandidate) const {
  // A difference in length sets a bit that nothing later clears, as the loop only ORs bits in. The
  // loop covers the whole of fToken whatever the candidate, with 0 for the characters it lacks.
  unsigned char difference = aCandidate.size() == fToken.size() ? 0 : 1;
  for (std::size_t i = 0; i < fToken.size(); ++i)
    difference |= static_cast<unsigned char>(fToken[i] ^ (i < aCandidate.size() ? aCandidate[i] : 0));
  return difference == 0;
}

bool TConsoleGuard::BearerMatches(std::string_view anAuthorization) const {
  constexpr std::string_view kBearer = "Bearer ";
  anAuthorization = Trimmed(anAuthorization);
  return anAuthorization.substr(0, kBearer.size()) == kBearer &&
         TokenMatches(Trimmed(anAuthorization.substr(kBearer.size())));
}

TConsoleGuard::TLogin TConsoleGuard::Login(std::string_view aCandidate, std::string_view anAddress,
                                           const TSession** aSession, std::chrono::milliseconds* aDelay,
                                           TClock::time_point aNow) {
  if (!TokenMatches(Trimmed(aCandidate))) {
    *aDelay = CountFailure(std::string(anAddress), aNow);
    return TLogin::WrongToken;
  }
  // At the cap the session opened first makes room, however recently it was used, since SessionOf
  // renews fLastUse without moving the session.
  if (fSessions.size() >= CONST_MAX_SESSIONS) fSessions.pop_front();
  fSessions.push_back(TSession{RandomHex(32), RandomHex(32), aNow});
  *aSession = &fSessions.back();
  return TLogin::Accepted;
}

std::chrono::milliseconds TConsoleGuard::CountFailure(const std::string& anAddress, TClock::time_point aNow) {
  auto it = fFailures.find(anAddress);
  // The count restarts before the increment below, so this failure is again a first one.
  if (it != fFailures.end() && aNow - it->second.fLast >= CONST_FAILED_LOGIN_MEMORY) it->second.fCount = 0;
  if (it == fFailures.end()) {
    if (fFailures.size() >= CONST_MAX_FAILING_ADDRESSES) {
      auto oldest = std::min_element(fFailures.begin(), fFailures.end(), [](const auto& a, const auto& b) {
        return a.second.fLast < b.second.fLast;
      });
      fFailures.erase(oldest);
    }
    it = fFailures.emplace(anAddress, TFailures{}).first;
  }
  TFailures& failures = it->second;
  failures.fLast = aNow;
  ++failures.fCount;
  std::chrono::milliseconds delay = CONST_FIRST_WRONG_TOKEN_DELAY;
  // The first failure waits 250 ms, the second 500, the third 1000, and the sixth reaches 8000,
  // where the loop stops however large the count.
  for (int i = 1; i < failures.fCount && delay < CONST_MAX_WRONG_TOKEN_DELAY; ++i) delay *= 2;
  return std::min(delay, CONST_MAX_WRONG_TOKEN_DELAY);
}

const TConsoleGuard::TSession* TConsoleGuard::SessionOf(std::string_view aCookieHeader,
                                                        TClock::time_point aNow) {
  const std::string id = CookieValue(aCookieHeader, CONST_SESSION_COOKIE);
  if (id.empty()) return nullptr;
  for (auto it = fSessions.begin(); it != fSessions.end(); ++it) {
    if (it->fId != id) continue;
    if (aNow - it->fLastUse > CONST_SESSION_IDLE_LIMIT) {
      fSessions.erase(it);
      return nullptr;
    }
    it->fLastUse = aNow;
    return &*it;
  }
  return nullptr;
}

const TConsoleGuard::TSession* TConsoleGuard::Adopt(std::string anId, TClock::time_point aNow) {
  if (fSessions.size() >= CONST_MAX_SESSIONS) fSessions.pop_front();
  fSessions.push_back(TSession{std::move(anId), RandomHex(32), aNow});
  return &fSessions.back();
}

void TConsoleGuard::Logout(const TSession& aSession) {
  // aSession may be an element of fSessions, which remove_if overwrites as it shifts the others
  // down, so the id is copied first.
  const std::string id = aSession.fId;
  fSessions.erase(
      std::remove_if(fSessions.begin(), fSessions.end(), [&](const TSession& s) { return s.fId == id; }),
      fSessions.end());
}

std::string TConsoleGuard::SessionCookie(const TSession& aSession) {
  return std::string(CONST_SESSION_COOKIE) + "=" + aSession.fId + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string TConsoleGuard::ExpiredSessionCookie() {
  // Max-Age=0 makes the browser drop the cookie; the name and Path must stay those of
  // SessionCookie, or the browser would keep the old one.
  return std::string(CONST_SESSION_COOKIE) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
}

std::string CookieValue(std::string_view aCookieHeader, std::string_view aName) {
  return std::string(PairValue(aCookieHeader, ';', aName));
}

std::string FormFieldValue(std::string_view aBody, std::string_view aName) {
  // Splitting comes before decoding, so an encoded "%26" in a value becomes '&' without ending the
  // field.
  return UrlDecoded(PairValue(aBody, '&', aName));
}
