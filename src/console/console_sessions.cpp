/*
 * Keeps the list of open console sessions in memory and mirrors it to a file, so that a restart
 * does not log the operator out. The constructor loads the lines that are well formed and still
 * valid; Opened, Used and Closed change the list and call Write, which replaces the whole file.
 * Session ids are hashed on entry to each method, so lookups compare hashes and the ids themselves
 * are not stored.
 */
#include "console/console_sessions.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

#include "platform/file_store.h"

namespace {

constexpr std::size_t kHashDigits = 64;

bool IsHash(std::string_view aText) {
  return aText.size() == kHashDigits && std::all_of(aText.begin(), aText.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string Sha256Hex(std::string_view aBytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(aBytes.data(), aBytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3A gives "3" then "a". The digits must stay lower-case, since
    // IsHash refuses upper-case ones when the file is read back.
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

TConsoleSessions::TConsoleSessions(platform::TFiles& aFiles, std::string aPath,
                                   std::chrono::seconds aLifetime, std::time_t aNow)
    : fFiles(aFiles), fPath(std::move(aPath)), fLifetime(aLifetime) {
  const std::optional<std::string> text = fFiles.ReadWholeFile(fPath);
  if (!text) return;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    // The last line may lack its newline: end is then rest.size(), and end + 1 would go past the
    // text. The smaller of the two empties rest and ends the loop.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t sep = line.find(';');
    if (sep == std::string_view::npos || !IsHash(line.substr(0, sep))) continue;
    const std::string_view digits = line.substr(sep + 1);
    long long expiry = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), expiry);
    // Digits followed by anything else make the line malformed, and an expiry equal to aNow
    // already counts as expired, as it does in Holds and DropExpired.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || expiry <= aNow) continue;
    const auto when = static_cast<std::time_t>(expiry);
    fSessions.push_back(TKept{std::string(line.substr(0, sep)), when, when});
  }
  while (fSessions.size() > CONST_MAX_SESSIONS) fSessions.pop_front();
}

void TConsoleSessions::DropExpired(std::time_t aNow) {
  fSessions.erase(
      std::remove_if(fSessions.begin(), fSessions.end(), [&](const TKept& s) { return s.fExpiry <= aNow; }),
      fSessions.end());
}

void TConsoleSessions::Opened(std::string_view anId, std::time_t aNow) {
  DropExpired(aNow);
  // Makes room by dropping the session opened first. Used does not reorder the list, so recent use
  // does not protect a session here.
  if (fSessions.size() >= CONST_MAX_SESSIONS) fSessions.pop_front();
  const std::time_t expiry = aNow + fLifetime.count();
  fSessions.push_back(TKept{Sha256Hex(anId), expiry, expiry});
  Write();
}

void TConsoleSessions::Used(std::string_view anId, std::time_t aNow) {
  const std::string hash = Sha256Hex(anId);
  for (TKept& kept : fSessions) {
    if (kept.fHash != hash) continue;
    kept.fExpiry = aNow + fLifetime.count();
    // Spares a file write on each request. After a write, a use 599 seconds later moves the expiry
    // by 599 and writes nothing; one at 600 seconds writes.
    if (kept.fExpiry - kept.fWrittenExpiry >= CONST_REWRITE_SLACK.count()) Write();
    return;
  }
}

void TConsoleSessions::Closed(std::string_view anId) {
  const std::string hash = Sha256Hex(anId);
  const std::size_t before = fSessions.size();
  fSessions.erase(
      std::remove_if(fSessions.begin(), fSessions.end(), [&](const TKept& s) { return s.fHash == hash; }),
      fSessions.end());
  if (fSessions.size() != before) Write();
}

bool TConsoleSessions::Holds(std::string_view anId, std::time_t aNow) const {
  const std::string hash = Sha256Hex(anId);
  // The expiry is tested here because expired entries stay in the list until the next Opened drops
  // them.
  return std::any_of(fSessions.begin(), fSessions.end(),
                     [&](const TKept& s) { return s.fHash == hash && s.fExpiry > aNow; });
}

// A file that cannot be written leaves the sessions open in memory: they just do not outlive a restart.
void TConsoleSessions::Write() {
  std::string text;
  for (TKept& kept : fSessions) {
    text += kept.fHash + ";" + std::to_string(static_cast<long long>(kept.fExpiry)) + "\n";
    // Used measures the next move of the expiry from this value.
    kept.fWrittenExpiry = kept.fExpiry;
  }
  fFiles.ReplaceFileDurably(fPath, text).IgnoreFailure();
}
