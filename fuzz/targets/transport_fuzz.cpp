// Datagrams from a few senders into the transport: reassembly of "partiel" parts per sender, the split
// of each request into id and message, and the cutting of the reply into parts. Every reply that
// leaves must rebuild, part by part, into exactly the handler's reply.
#include <asio/io_context.hpp>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/lcommunicator_unit.h"
#include "fuzz_support.h"

namespace {

class TRecordingEndpoint : public platform::DatagramEndpoint {
 public:
  bool Listen(unsigned short, const std::string&) override { return true; }
  bool IsBound() const override { return true; }
  int Send(const std::string& text, const std::string& address, unsigned short port) override {
    fSent[address + ":" + std::to_string(port)].push_back(text);
    return static_cast<int>(text.size());
  }
  void SetOnReceive(ReceiveHandler handler) override { fOnReceive = std::move(handler); }
  void SetOnCanSend(CanSendHandler) override {}
  void StartReceiving() override {}

  std::map<std::string, std::vector<std::string>> fSent;
  ReceiveHandler fOnReceive;
};

// The replies one destination received, rebuilt from single datagrams and parts, in order.
std::vector<std::string> Rebuild(const std::vector<std::string>& aDatagrams) {
  std::vector<std::string> replies;
  std::string pending;
  for (const std::string& datagram : aDatagrams) {
    if (datagram == "ok") continue;  // the probe's answer
    if (DatagramField(datagram, 1) != "partiel") {
      replies.push_back(datagram);
      continue;
    }
    const std::string k(DatagramField(datagram, 2)), n(DatagramField(datagram, 3));
    if (k == "1") pending = std::string(DatagramField(datagram, 4)) + ";";
    pending += DatagramFromField(datagram, 5);
    if (k == n) replies.push_back(pending);
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  static asio::io_context io;
  TRecordingEndpoint endpoint;
  std::map<std::string, std::vector<std::string>> expected;
  {
    std::string lastSender;
    TServerCommunicator comm(io, endpoint, 9000,
                             [&](const std::string& id, const std::string& msg, const std::string&) {
                               // Long replies come from long messages: twice the message, cut in parts.
                               std::string reply = msg + msg;
                               expected[lastSender].push_back(id + ";" + reply);
                               return reply;
                             });
    for (const std::string& piece : fuzz_support::Pieces(fuzz_support::Text(data, size))) {
      if (piece.empty()) continue;
      const unsigned char who = static_cast<unsigned char>(piece[0]);
      const std::string ip = "10.0.0." + std::to_string(who % 3 + 1);
      const unsigned short port = static_cast<unsigned short>(4000 + (who / 3) % 2);
      lastSender = ip + ":" + std::to_string(port);
      comm.OnRe(piece.substr(1), ip, port);
    }
    for (int step = 0; step < 100000 && comm.PendingDatagrams() > 0; ++step) comm.ServerOnTimer();
    if (comm.PendingDatagrams() > 0) std::abort();
  }
  for (auto& [destination, replies] : expected)
    if (Rebuild(endpoint.fSent[destination]) != replies) std::abort();
  fuzz_support::ForgetNotices();
  return 0;
}
