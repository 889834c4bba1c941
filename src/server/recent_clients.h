#pragma once
// Who has been asking what lately: the clients seen by the dispatcher (by IP address, the only identity
// a client has) and the number of requests of the last minute, for the operator's status panel.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TRecentClients {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes CONST_RECENT_CLIENTS{10};
  // Addresses kept at most: beyond, the longest silent ones are forgotten first.
  static constexpr std::size_t CONST_MAX_CLIENTS = 1024;
  static constexpr std::size_t CONST_MAX_ID_BYTES = 64;

  struct TClient {
    std::string fIp;
    std::string fLastRequestTime;  // as the request log writes dates
    std::string fLastRequestId;
    TClock::time_point fLastSeen;
  };

  void Record(const std::string& anIp, const std::string& anId, const std::string& aTimeText,
              TClock::time_point aNow = TClock::now());
  // Clients heard from in the last ten minutes, the most recent first.
  std::vector<TClient> RecentClients(TClock::time_point aNow = TClock::now()) const;
  // Requests received in the last sixty seconds.
  std::uint64_t RequestsLastMinute(TClock::time_point aNow = TClock::now()) const;

 private:
  void ForgetOldest();

  std::unordered_map<std::string, TClient> fClients;
  // One counter per second of the last minute, tagged with the second it counts.
  std::array<std::uint64_t, 60> fPerSecond{};
  std::array<std::int64_t, 60> fSecondOf{};
};
