// Datagrams from several senders into the transport, with send steps in between: reassembly of
// "partiel" parts per sender, the split of each request into id and message, the per-destination
// send queues and their caps, and the counting of what is turned away. Each NUL-separated piece of the
// input is one datagram; its first byte picks the sender (six client destinations on three allowed
// addresses, two senders outside the client networks) and what happens next: nothing, a send step, a
// step where the socket is full for a moment, or a step where replies must wait for the request log.
// Checked: senders outside the networks are counted one by one and never answered; a request is
// dropped when, and only when, its address's replies waiting pass the cap; at most one datagram leaves
// per destination and step; every datagram that leaves is the next one of the oldest reply its
// destination waits for (so each reply rebuilds, part by part, into exactly the handler's reply); and
// once the steps have drained the queues, no reply is missing.
#include <asio/io_context.hpp>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/lcommunicator_unit.h"
#include "common/ltrace_unit.h"
#include "fuzz_support.h"

namespace {

struct TSender {
  std::string fAddress;
  unsigned short fPort;
  bool fAllowed;

  std::string Key() const { return fAddress + ":" + std::to_string(fPort); }
};

TSender SenderOf(unsigned char control) {
  const int s = control % 8;
  if (s == 6) return {"203.0.113.9", 4000, false};
  if (s == 7) return {"198.51.100.20", 4001, false};
  return {"10.0.0." + std::to_string(s / 2 + 1), static_cast<unsigned short>(4000 + s % 2), true};
}

// A listing as long as a small office's invoice listing (some 6,000 invoices): a few dozen requests
// for it from one address pass what that address may have waiting. Longer would slow every input
// that asks for it.
const std::shared_ptr<const std::string>& Listing() {
  static const auto listing = [] {
    std::string text;
    for (int i = 0; text.size() < 512 * 1024; ++i)
      text += "FA" + std::to_string(36000 + i) + ";01/02/2026;C" + std::to_string(i % 97) +
              ";Pharmacie;10;12;;1234;";
    return std::make_shared<const std::string>(std::move(text));
  }();
  return listing;
}

// A reply the handler gave, as its destination must receive it; long ones share the listing's text.
struct TExpectedReply {
  std::string fId;
  std::shared_ptr<const std::string> fBody;
  std::size_t fNextPart = 1;

  std::size_t Parts() const { return ReplyPartCount(fBody->size()); }
  std::size_t BodyLeft() const {
    return fBody->size() - std::min((fNextPart - 1) * CONST_MESSAGE_MAX_SIZE, fBody->size());
  }
  // Whether the datagram is this reply's next one: "<id>;<body>", or part k of n,
  // "partiel;<k>;<n>;<id>;<chunk>", the chunks cut CONST_MESSAGE_MAX_SIZE bytes apart.
  bool IsNext(std::string_view datagram) const {
    const std::string_view body(*fBody);
    if (Parts() == 1)
      return datagram.substr(0, fId.size() + 1) == fId + ";" && datagram.substr(fId.size() + 1) == body;
    const std::string head =
        "partiel;" + std::to_string(fNextPart) + ";" + std::to_string(Parts()) + ";" + fId + ";";
    const std::size_t offset = (fNextPart - 1) * CONST_MESSAGE_MAX_SIZE;
    return datagram.substr(0, head.size()) == head &&
           datagram.substr(head.size()) == body.substr(offset, CONST_MESSAGE_MAX_SIZE);
  }
};

// Checks each reply datagram, as it leaves, against what its destination must receive next.
class TCheckingEndpoint : public platform::DatagramEndpoint {
 public:
  // Bound from the start: no "Server en ecoute" on standard output for every input.
  bool Listen(unsigned short, const std::string&) override { return false; }
  bool IsBound() const override { return true; }
  int Send(const std::string& text, const std::string& address, unsigned short port) override {
    if (fFull) return 0;
    const std::string key = address + ":" + std::to_string(port);
    if (text == "ok") {
      ++fProbeAnswers[key];
      return 2;
    }
    if (++fSentInStep[key] > 1) std::abort();  // a second datagram to one destination in a step
    std::deque<TExpectedReply>& replies = fExpected[key];
    if (replies.empty() || !replies.front().IsNext(text))
      std::abort();  // not what it waits for, or out of order
    if (++replies.front().fNextPart > replies.front().Parts()) replies.pop_front();
    return static_cast<int>(text.size());
  }
  void SetOnReceive(ReceiveHandler) override {}
  void SetOnCanSend(CanSendHandler) override {}
  void StartReceiving() override {}

  bool fFull = false;
  std::map<std::string, int> fSentInStep;
  std::map<std::string, int> fProbeAnswers;
  // By destination ("address:port"), in the order the handler gave them.
  std::map<std::string, std::deque<TExpectedReply>> fExpected;
};

class THarness {
 public:
  explicit THarness(asio::io_context& io)
      : fComm(io, fEndpoint, 9000, [this](const std::string& id, const std::string& msg, const std::string&) {
          // Short replies echo the message twice; a message starting with 'L' asks for the listing.
          auto reply =
              !msg.empty() && msg[0] == 'L' ? Listing() : std::make_shared<const std::string>(msg + msg);
          fEndpoint.fExpected[fCurrent.Key()].push_back({id, reply});
          ++fHandled;
          return *reply;
        }) {
    fComm.SetBeforeSend([this] { return fRequestLogWritten; });
  }

  void Receive(const TSender& sender, const std::string& payload) {
    fCurrent = sender;
    const std::size_t waiting = BodyBytesWaiting(sender.fAddress);
    const std::size_t allowance = Allowance(sender.fAddress);
    const std::size_t handled = fHandled;
    const std::uint64_t dropped = fComm.DroppedRequests().Total();
    const std::uint64_t refused = fComm.RefusedSenders().Total();
    const int probes = fEndpoint.fProbeAnswers[sender.Key()];
    fComm.OnRe(payload, sender.fAddress, sender.fPort);
    const bool wasHandled = fHandled != handled;
    const bool wasDropped = fComm.DroppedRequests().Total() != dropped;
    if (fComm.RefusedSenders().Total() != refused + (sender.fAllowed ? 0 : 1)) std::abort();
    if (!sender.fAllowed && (wasHandled || wasDropped || fEndpoint.fProbeAnswers[sender.Key()] != probes))
      std::abort();
    if (sender.fAllowed && payload == "test" && fEndpoint.fProbeAnswers[sender.Key()] != probes + 1)
      std::abort();
    if (wasHandled && wasDropped) std::abort();
    if (wasHandled && waiting > CONST_MAX_WAITING_BYTES_PER_ADDRESS) std::abort();  // served past the cap
    if (wasDropped && waiting + allowance <= CONST_MAX_WAITING_BYTES_PER_ADDRESS) std::abort();  // below it
  }

  void Step() {
    fEndpoint.fSentInStep.clear();
    fComm.ServerOnTimer();
  }
  // The socket is full at the step, then can send again within it.
  void StepWithFullSocket() {
    fEndpoint.fFull = true;
    Step();
    fEndpoint.fFull = false;
    fComm.OnCanS();
  }
  // The copy of the request log cannot be written yet: nothing may leave.
  void StepBeforeRequestLog() {
    fRequestLogWritten = false;
    const std::size_t pending = fComm.PendingDatagrams();
    Step();
    if (fComm.PendingDatagrams() != pending) std::abort();
    fRequestLogWritten = true;
  }

  void DrainAndCheck() {
    for (int step = 0; step < 100000 && fComm.PendingDatagrams() > 0; ++step) Step();
    if (fComm.PendingDatagrams() > 0 || fComm.WaitingBytes() > 0) std::abort();
    if (fComm.SendersInReassembly() > CONST_MAX_REASSEMBLY_SENDERS) std::abort();
    for (const auto& [destination, replies] : fEndpoint.fExpected)
      if (!replies.empty()) std::abort();  // a reply lost
  }

 private:
  // Bytes of reply bodies the handler gave for the address that have not left yet.
  std::size_t BodyBytesWaiting(const std::string& address) const {
    std::size_t waiting = 0;
    for (const auto& [destination, replies] : fEndpoint.fExpected)
      if (destination.rfind(address + ":", 0) == 0)
        for (const TExpectedReply& reply : replies) waiting += reply.BodyLeft();
    return waiting;
  }
  // What the address's waiting replies may count beyond their bodies: bookkeeping per part.
  std::size_t Allowance(const std::string& address) const {
    std::size_t allowance = 0;
    for (const auto& [destination, replies] : fEndpoint.fExpected)
      if (destination.rfind(address + ":", 0) == 0)
        for (const TExpectedReply& reply : replies) allowance += reply.Parts() * (reply.fId.size() + 96);
    return allowance;
  }

  TCheckingEndpoint fEndpoint;
  TServerCommunicator fComm;
  TSender fCurrent;
  bool fRequestLogWritten = true;
  std::size_t fHandled = 0;
};

// The operator hears of refused senders once a minute at most, not once per datagram.
void CheckRefusalsReportedOnce() {
  const std::string trace = Trace_Form->Trace_Memo.Text();
  std::size_t lines = 0;
  for (std::size_t at = trace.find("datagrammes refuses"); at != std::string::npos;
       at = trace.find("datagrammes refuses", at + 1))
    ++lines;
  if (lines > 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  fuzz_support::ForgetNotices();
  static asio::io_context io;  // never run while a harness lives: the send steps are the harness's
  {
    THarness harness(io);
    for (const std::string& piece : fuzz_support::Pieces(fuzz_support::Text(data, size))) {
      if (piece.empty()) continue;
      const unsigned char control = static_cast<unsigned char>(piece[0]);
      harness.Receive(SenderOf(control), piece.substr(1));
      switch (control / 8 % 4) {
        case 1:
          harness.Step();
          break;
        case 2:
          harness.StepWithFullSocket();
          break;
        case 3:
          harness.StepBeforeRequestLog();
          break;
        default:
          break;
      }
    }
    harness.DrainAndCheck();
  }
  io.restart();
  io.poll();  // the cancelled timers' handlers
  CheckRefusalsReportedOnce();
  fuzz_support::ForgetNotices();
  return 0;
}
