// Replies queued to a few client destinations under small caps and budgets chosen by the input, and
// served in send steps through an endpoint that accepts, is full for now, or refuses some addresses
// for good. A plain model of the queues checks that every datagram that leaves is the next one of its
// destination's oldest reply, at most one per destination and step; that while a destination waits
// no other destination gets two turns; that the bytes waiting never pass the cap and are accounted to
// the right address (none left once an address has nothing waiting, else one address would stay
// blocked); that the bytes sent stay within the per-second budget; and that everything drains.
#include <cstdlib>
#include <deque>
#include <string>

#include "common/lcommunicator_framing.h"
#include "common/lcommunicator_send_queues.h"
#include "fuzz_support.h"
#include "input_reader.h"

namespace {

constexpr int kStepMs = 20;
constexpr int kAddresses = 3;
constexpr int kDestinations = 2 * kAddresses;  // two ports per address

std::string Address(int a) {
  return "10.0.0." + std::to_string(a + 1);
}
unsigned short Port(int d) {
  return static_cast<unsigned short>(4000 + d % 2);
}

// How the endpoint answers during one serving round.
struct TEndpoint {
  enum { kAccept, kFull, kRefuse } fMode = kAccept;
  unsigned fRefusedAddresses = 0;  // bit a: sends to Address(a) are refused for good (kRefuse)
};

struct TModelReply {
  std::string fId;
  std::string fBody;
  std::size_t fParts;
  std::size_t fNext = 1;

  // The datagram this reply sends next, built here from the wire format, not by the transport.
  std::string NextDatagram() const {
    if (fParts == 1) return fId + ";" + fBody;
    const std::size_t offset = (fNext - 1) * CONST_MESSAGE_MAX_SIZE;
    return "partiel;" + std::to_string(fNext) + ";" + std::to_string(fParts) + ";" + fId + ";" +
           fBody.substr(std::min(offset, fBody.size()), CONST_MESSAGE_MAX_SIZE);
  }
};

// What the queues count for each datagram of a reply besides its share of the body: its header and
// the bookkeeping of a waiting datagram.
std::size_t Bookkeeping(const std::string& id) {
  return id.size() + 32 + 64;
}

class THarness {
 public:
  explicit THarness(const TSendLimits& limits)
      : fLimits(limits),
        fQueues(limits, kStepMs),
        fBytesPerStep(std::max<std::size_t>(1, limits.fBytesPerSecond * kStepMs / 1000)) {}

  void Add(int d, const std::string& id, const std::string& body) {
    const std::size_t parts = body.size() <= CONST_MESSAGE_MAX_SIZE
                                  ? 1
                                  : (body.size() + CONST_MESSAGE_MAX_SIZE - 1) / CONST_MESSAGE_MAX_SIZE;
    const std::size_t counted = body.size() + parts * Bookkeeping(id);
    const std::size_t before = fQueues.WaitingBytes();
    if (!fQueues.Add(id, body, Address(d / 2), Port(d))) {
      // Refused though it fits under the cap (long replies leave the last sixteenth to short ones).
      const std::size_t cap = body.size() <= fLimits.fShortReplyBytes
                                  ? fLimits.fMaxBytes
                                  : fLimits.fMaxBytes - fLimits.fMaxBytes / 16;
      if (before + counted <= cap) std::abort();
    } else {
      if (fModel[d].empty()) fTurnsWhileWaiting[d] = 0;
      fModel[d].push_back({id, body, parts});
    }
    CheckAccounts();
  }

  void Step(TEndpoint endpoint) {
    fQueues.StartStep();
    ++fSteps;
    for (bool& served : fServedInStep) served = false;
    Serve(endpoint);
  }

  // The endpoint can send again within the step.
  void Serve(TEndpoint endpoint) {
    fQueues.Serve([&](const std::string& text, const std::string& address, unsigned short port) {
      return OnSend(endpoint, text, address, port);
    });
    if (fSentBytes > (fSteps + 1) * fBytesPerStep + fLargestDatagram) std::abort();  // past the budget
    CheckAccounts();
  }

  // Steps with an endpoint that accepts everything until nothing waits; every datagram must leave
  // within the steps its size takes at the budget.
  void Drain() {
    std::size_t pending = 0;
    for (const auto& queue : fModel)
      for (const TModelReply& reply : queue) pending += reply.fParts - reply.fNext + 1;
    const std::size_t stepsPerDatagram = 2 + (CONST_MESSAGE_MAX_SIZE + 100) / fBytesPerStep;
    for (std::size_t step = 0; step < 10 + pending * stepsPerDatagram && !fQueues.Empty(); ++step) Step({});
    if (!fQueues.Empty() || fQueues.WaitingBytes() != 0) std::abort();
    for (const auto& queue : fModel)
      if (!queue.empty()) std::abort();
  }

 private:
  int OnSend(const TEndpoint& endpoint, const std::string& text, const std::string& address,
             unsigned short port) {
    int d = -1;
    for (int i = 0; i < kDestinations; ++i)
      if (Address(i / 2) == address && Port(i) == port) d = i;
    if (d < 0 || fModel[d].empty()) std::abort();  // nothing waits for that destination
    if (fServedInStep[d]) std::abort();            // a second datagram in one step
    std::deque<TModelReply>& queue = fModel[d];
    if (text != queue.front().NextDatagram()) std::abort();

    int result = static_cast<int>(text.size());
    if (endpoint.fMode == TEndpoint::kFull) result = 0;
    if (endpoint.fMode == TEndpoint::kRefuse && (endpoint.fRefusedAddresses >> (d / 2) & 1)) result = -1;
    if (result == 0 && ++fFullAttempts[d] < fLimits.fMaxSendAttempts) return 0;  // keeps its turn

    fFullAttempts[d] = 0;
    TakeTurn(d);
    if (result > 0) {
      fSentBytes += text.size();
      fLargestDatagram = std::max(fLargestDatagram, text.size());
      if (++queue.front().fNext <= queue.front().fParts) return result;
    }
    queue.pop_front();  // sent in full, or given up
    return result;
  }

  // While a destination waits, every other destination gets at most one turn before its own.
  void TakeTurn(int d) {
    fServedInStep[d] = true;
    for (int e = 0; e < kDestinations; ++e) {
      if (e == d || fModel[e].empty()) continue;
      if (fTurnsWhileWaiting[e] >> d & 1) std::abort();
      fTurnsWhileWaiting[e] |= 1u << d;
    }
    fTurnsWhileWaiting[d] = 0;
  }

  void CheckAccounts() {
    if (fQueues.WaitingBytes() > fLimits.fMaxBytes) std::abort();
    std::size_t sum = 0, pending = 0, destinations = 0;
    for (int a = 0; a < kAddresses; ++a) {
      // What an address holds lies between the bodies it still has to receive and that plus the
      // bookkeeping of every part of its waiting replies.
      std::size_t body = 0, allowance = 0;
      for (int d = 2 * a; d < 2 * a + 2; ++d) {
        destinations += fModel[d].empty() ? 0 : 1;
        for (const TModelReply& reply : fModel[d]) {
          pending += reply.fParts - reply.fNext + 1;
          const std::size_t sent = std::min((reply.fNext - 1) * CONST_MESSAGE_MAX_SIZE, reply.fBody.size());
          body += reply.fBody.size() - sent;
          allowance += reply.fParts * Bookkeeping(reply.fId);
        }
      }
      const std::size_t held = fQueues.WaitingBytesOf(Address(a));
      if (held < body || held > body + allowance) std::abort();
      sum += held;
    }
    if (sum != fQueues.WaitingBytes()) std::abort();
    if (fQueues.PendingDatagrams() != pending || fQueues.Destinations() != destinations) std::abort();
    if (fQueues.Empty() != (destinations == 0)) std::abort();
  }

  TSendLimits fLimits;
  TSendQueues fQueues;
  std::size_t fBytesPerStep;
  std::deque<TModelReply> fModel[kDestinations];
  bool fServedInStep[kDestinations] = {};
  int fFullAttempts[kDestinations] = {};
  unsigned fTurnsWhileWaiting[kDestinations] = {};  // bit e: e had a turn since this one's last
  std::size_t fSteps = 0;
  std::size_t fSentBytes = 0;
  std::size_t fLargestDatagram = 0;
};

TEndpoint ReadEndpoint(fuzz_support::TInputReader& input) {
  const unsigned choice = input.Byte();
  TEndpoint endpoint;
  endpoint.fMode = choice % 3 == 0   ? TEndpoint::kAccept
                   : choice % 3 == 1 ? TEndpoint::kFull
                                     : TEndpoint::kRefuse;
  endpoint.fRefusedAddresses = choice / 3 % 8;
  return endpoint;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  fuzz_support::TInputReader input(data, size);
  TSendLimits limits;
  limits.fMaxBytes = 8 * static_cast<std::size_t>(input.Word());
  limits.fBytesPerSecond = 50 * (256 + static_cast<std::size_t>(input.Word()));  // 256 bytes a step and up
  limits.fMaxSendAttempts = 1 + static_cast<int>(input.Below(4));
  THarness harness(limits);
  while (!input.Empty()) {
    switch (input.Below(4)) {
      case 0: {
        const int d = static_cast<int>(input.Below(kDestinations));
        const std::string id(input.Below(4), static_cast<char>('A' + input.Below(3)));
        std::size_t length = input.Word();
        if (input.Byte() & 1) length *= 2;  // long replies, which identical ones share
        harness.Add(d, id, std::string(length, static_cast<char>('a' + input.Below(2))));
        break;
      }
      case 1:
        harness.Step(ReadEndpoint(input));
        break;
      case 2:
        harness.Serve(ReadEndpoint(input));
        break;
      default:
        for (unsigned n = 1 + input.Below(8); n > 0; --n) harness.Step({});
    }
  }
  harness.Drain();
  fuzz_support::ForgetNotices();
  return 0;
}
