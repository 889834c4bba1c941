#pragma once
// The replies waiting to be sent, kept per destination (address and port of the request each answers)
// and served in turn: at each send step every destination with something waiting gets its next
// datagram, so one client's long reply never delays another client's short one, while each client
// still receives its own datagrams in order and at most one per step.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

struct TSendLimits {
  // Bytes of replies that may wait, all destinations together; a reply that would pass it is dropped.
  // Long replies (listings) may fill it only up to fMaxBytes - fMaxBytes / 16: the rest is kept for
  // short replies, so that many clients asking listings at once never stop the small requests of
  // the others from being answered.
  std::size_t fMaxBytes = 256 * 1024 * 1024;
  std::size_t fShortReplyBytes = 64 * 1024;
  // Bytes that may wait for one address (all its ports): past it, the transport drops new requests
  // from that address until its replies have drained.
  std::size_t fMaxBytesPerAddress = 16 * 1024 * 1024;
  // Bytes that all destinations together may be sent per second.
  std::size_t fBytesPerSecond = 24 * 1024 * 1024;
  // A datagram the endpoint keeps refusing "for now" is given up after this many tries.
  int fMaxSendAttempts = 500;
};

class TSendQueues {
 public:
  // Sends one datagram; returns the bytes sent, 0 for "try again later", or a negative value when the
  // datagram can never be delivered.
  using TSend = std::function<int(const std::string& text, const std::string& address, unsigned short port)>;

  TSendQueues(TSendLimits limits, int stepMs);

  // Queues the reply of request id `id` to the destination; false (nothing queued) when the waiting
  // replies of all destinations would pass their cap.
  bool Add(std::string id, std::string body, const std::string& address, unsigned short port);
  // Starts a send step: each destination may receive one more datagram, and the byte budget of one
  // step is granted.
  void StartStep();
  // Sends the next datagram of each destination not yet served in this step, in turn, while the byte
  // budget lasts and the endpoint accepts. Replies given up (refused, or never accepted) are reported.
  void Serve(const TSend& send);

  bool Empty() const { return fTurns.empty(); }
  std::size_t WaitingBytes() const { return fBytes; }
  std::size_t WaitingBytesOf(const std::string& address) const;
  // True when what waits for address is beyond the per-address cap: its next request is dropped.
  bool AddressOverCap(const std::string& address) const {
    return WaitingBytesOf(address) > fLimits.fMaxBytesPerAddress;
  }
  std::size_t Destinations() const { return fQueues.size(); }
  std::size_t PendingDatagrams() const;

 private:
  using TKey = std::pair<std::string, unsigned short>;
  struct TReply {
    std::string fId;
    // Long replies of the same text (clients fetching the same listing) share one copy.
    std::shared_ptr<const std::string> fBody;
    std::size_t fHash = 0;
    std::size_t fParts = 1;
    std::size_t fNextPart = 1;
    std::size_t fHeld = 0;  // bytes this reply still counts against the caps
  };
  struct TQueue {
    std::deque<TReply> fReplies;
    std::uint64_t fServedStep = 0;
    int fAttempts = 0;
  };

  // The destination at the front has had its turn: it goes to the back, or leaves when it is empty.
  void EndTurn(std::map<TKey, TQueue>::iterator it);
  void Release(const std::string& address, std::size_t bytes);
  void DropFrontReply(std::map<TKey, TQueue>::iterator it);
  std::shared_ptr<const std::string> Shared(std::string body, std::size_t& hash);

  // Long reply texts waiting, by hash, so that an identical reply shares the copy.
  std::unordered_map<std::size_t, std::weak_ptr<const std::string>> fSharedBodies;
  TSendLimits fLimits;
  long long fBytesPerStep;
  long long fBudget;
  std::uint64_t fStep = 1;
  std::map<TKey, TQueue> fQueues;
  // Destinations with replies waiting, in the order of their next turn.
  std::deque<TKey> fTurns;
  // Destinations served in this step whose queue emptied: they wait for the next step if they return.
  std::set<TKey> fServedAndGone;
  std::map<std::string, std::size_t> fBytesByAddress;
  std::size_t fBytes = 0;
};
