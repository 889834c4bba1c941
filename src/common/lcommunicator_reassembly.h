#pragma once
// Reassembly of the multi-part messages ("partiel;<k>;<n>;<id>;<chunk>") that clients send, kept per
// sender and bounded in memory. Works on datagram texts alone, without a socket.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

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

// Each datagram costs the same whatever came before it and whatever it claims: parts are kept by
// number (a message announcing many parts reserves nothing for the missing ones), and the least
// recently active sender is found without a search.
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
    std::size_t fCount = 0;                     // parts announced
    std::map<std::size_t, std::string> fParts;  // received parts by number; an empty chunk is kept too
    std::size_t fFilled = 0;                    // parts of fParts whose chunk is not empty
    std::size_t fBytes = 0;
    std::list<std::string>::iterator fRecency;  // its place in fRecency
  };
  using TMessages = std::unordered_map<std::string, TMessage>;

  void Erase(TMessages::iterator it);
  void EnforceLimits(const std::string& keep);

  // Per sender.
  TMessages fMessages;
  // Senders with a message under reassembly, least recently active first.
  std::list<std::string> fRecency;
  std::size_t fBytes = 0;
};
