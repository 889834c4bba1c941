/*
 * Keeps one entry per client address and a ring of 60 counters, one per second. Record updates
 * both, and the two queries filter by age when asked, so no timer has to clear old data.
 */
#include "server/recent_clients.h"

#include <algorithm>

namespace {
std::int64_t SecondOf(TRecentClients::TClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}
}  // namespace

void TRecentClients::Record(const std::string& anIp, const std::string& anId, const std::string& aTimeText,
                            TClock::time_point aNow) {
  auto it = fClients.find(anIp);
  if (it == fClients.end()) {
    // Room is made before the insertion, so the map stays within its limit.
    if (fClients.size() >= CONST_MAX_CLIENTS) ForgetOldest();
    it = fClients.emplace(anIp, TClient{anIp, {}, {}, aNow}).first;
  }
  it->second.fLastRequestTime = aTimeText;
  it->second.fLastRequestId = anId.substr(0, CONST_MAX_ID_BYTES);
  it->second.fLastSeen = aNow;

  const std::int64_t second = SecondOf(aNow);
  const std::size_t slot = static_cast<std::size_t>(second % 60);
  // Second 125 uses slot 5, last used at second 65 or earlier; the differing tag restarts the
  // count.
  if (fSecondOf[slot] != second) {
    fSecondOf[slot] = second;
    fPerSecond[slot] = 0;
  }
  ++fPerSecond[slot];
}

// Scans all the clients, but just when a new address meets a full map.
void TRecentClients::ForgetOldest() {
  auto oldest = std::min_element(fClients.begin(), fClients.end(), [](const auto& a, const auto& b) {
    return a.second.fLastSeen < b.second.fLastSeen;
  });
  if (oldest != fClients.end()) fClients.erase(oldest);
}

std::vector<TRecentClients::TClient> TRecentClients::RecentClients(TClock::time_point aNow) const {
  std::vector<TClient> recent;
  for (const auto& [ip, client] : fClients)
    if (aNow - client.fLastSeen <= CONST_RECENT_CLIENTS) recent.push_back(client);
  std::sort(recent.begin(), recent.end(),
            [](const TClient& a, const TClient& b) { return a.fLastSeen > b.fLastSeen; });
  return recent;
}

std::uint64_t TRecentClients::RequestsLastMinute(TClock::time_point aNow) const {
  const std::int64_t now = SecondOf(aNow);
  std::uint64_t total = 0;
  // Slots not reused lately still hold old counts, so the tag decides: at second 125, tags 66 to
  // 125 count.
  for (std::size_t slot = 0; slot < 60; ++slot)
    if (now - fSecondOf[slot] < 60 && fPerSecond[slot] > 0) total += fPerSecond[slot];
  return total;
}
