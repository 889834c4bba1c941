#pragma once
// The operator's console sessions kept across restarts in ./Data/console.sessions: one line per
// session, "<SHA-256 of the session id in hexadecimal>;<expiry, seconds since 1970>". Only the hash is
// kept, so the file does not open the console to whoever reads it. A session's expiry moves forward as
// it is used; the file is rewritten at login and logout, and on use at most once per
// CONST_REWRITE_SLACK of expiry moved.
#include <chrono>
#include <cstddef>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

#include "platform/files.h"

inline constexpr const char* CONST_CONSOLE_SESSIONS_FILE = "./Data/console.sessions";

class TConsoleSessions {
 public:
  static constexpr std::size_t CONST_MAX_SESSIONS = 32;
  static constexpr std::chrono::seconds CONST_REWRITE_SLACK{600};

  // aLifetime is how long a session stays open unused. The file's sessions are read (expired ones and
  // malformed lines are left out).
  // Kept in aPath, read and written through aFiles.
  TConsoleSessions(platform::TFiles& aFiles, std::string aPath, std::chrono::seconds aLifetime,
                   std::time_t aNow);

  void Opened(std::string_view anId, std::time_t aNow);
  // The session was used: its expiry moves forward.
  void Used(std::string_view anId, std::time_t aNow);
  void Closed(std::string_view anId);
  // Whether a session of that id was opened, not closed, and has not expired at aNow.
  bool Holds(std::string_view anId, std::time_t aNow) const;
  std::size_t Count() const { return fSessions.size(); }

 private:
  platform::TFiles& fFiles;
  struct TKept {
    std::string fHash;
    std::time_t fExpiry;
    std::time_t fWrittenExpiry;
  };
  void Write();
  void DropExpired(std::time_t aNow);

  std::string fPath;
  std::chrono::seconds fLifetime;
  std::deque<TKept> fSessions;  // oldest first
};

// SHA-256 of the bytes, in lower-case hexadecimal.
std::string Sha256Hex(std::string_view aBytes);
