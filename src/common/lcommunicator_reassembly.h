#pragma once
// Reassembly of the multi-part messages ("partiel;<k>;<n>;<id>;<chunk>") that clients send, kept per
// sender and bounded in memory. Works on datagram texts alone, without a socket.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Limits that keep a flood of forged datagrams from growing the server's memory without bound.
// A multi-part message of more parts than this is refused (256 parts of 20000 bytes: 5 MB).
constexpr int CONST_MAX_PARTS = 256;
// Senders with a multi-part message under reassembly; past this the least recently active is dropped.
constexpr std::size_t CONST_MAX_REASSEMBLY_SENDERS = 256;
// Bytes held by one sender's reassembly; a message growing past this is dropped.
constexpr std::size_t CONST_MAX_REASSEMBLY_BYTES = 8 * 1024 * 1024;
// Bytes held by all reassemblies together; past this the least recently active ones are dropped.
constexpr std::size_t CONST_MAX_TOTAL_REASSEMBLY_BYTES = 64 * 1024 * 1024;

// Name the transport gives itself in its error reports.
inline constexpr const char* CONST_APPLICATION_NAME = "Borvan_Server_project";

class TMessageReassembly {
 public:
  // Takes one "partiel" datagram of the sender (any text naming it, such as "address:port"). True when
  // it completed the sender's message, which is then in `completed`. Malformed parts are reported
  // through the messenger and dropped.
  bool AddPart(const std::string& datagram, const std::string& senderKey, std::string& completed);
  // Forgets the sender's message under reassembly, if any.
  void Drop(const std::string& senderKey);
  std::size_t Senders() const { return fMessages.size(); }
  std::size_t Bytes() const { return fBytes; }

 private:
  struct TMessage {
    std::vector<std::string> fSlots;
    std::size_t fBytes = 0;
    std::uint64_t fLastActivity = 0;
  };

  void EnforceLimits(const std::string& keep);

  // Per sender.
  std::map<std::string, TMessage> fMessages;
  std::size_t fBytes = 0;
  std::uint64_t fActivityClock = 0;
};
