#pragma once
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A client of the back-office server, bound to one local UDP socket (its own address and port), so
// that several clients can live in one process. The server tells clients apart by IP address alone:
// two clients that must count as different machines bind to different loopback addresses
// (127.0.0.1, 127.0.0.2...).
class TGestionClient {
 public:
  // Longest message sent in one datagram; a longer one is cut into "partiel" parts of this size.
  static constexpr std::size_t CONST_MESSAGE_MAX_SIZE = 20000;
  // Most parts accepted in a reply (20000 parts of 20000 bytes: 400 MB).
  static constexpr long long CONST_MAX_REPLY_PARTS = 20000;

  // Binds the local socket on localAddress, port localPort (0: any free port). Throws
  // std::system_error when the address cannot be bound or serverHost is not an IPv4 address.
  TGestionClient(const std::string& serverHost, unsigned short serverPort,
                 const std::string& localAddress = "0.0.0.0", unsigned short localPort = 0);

  // Sends "<id>;<msg>" (in parts when msg is longer than 20000 bytes), waits for the reply of that id
  // and returns it without its "<id>;" prefix; nullopt when no complete reply came within timeout.
  // Datagrams left over from earlier requests are discarded before sending.
  std::optional<std::string> Request(const std::string& id, const std::string& msg,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Sends the liveness probe "test" and waits for "ok".
  bool Probe(std::chrono::milliseconds timeout = std::chrono::seconds(1));

  // Sends one datagram as it is. False when it could not be sent.
  bool SendRaw(const std::string& datagram);
  // The next datagram received from anyone within timeout.
  std::optional<std::string> ReceiveRaw(std::chrono::milliseconds timeout);
  // Every datagram received until timeout passes with nothing new (for "no answer" checks).
  std::vector<std::string> ReceiveAll(std::chrono::milliseconds quietTime);
  // Drops every datagram already waiting on the socket.
  void Drain();

  // The datagrams a message is sent as: one "<id>;<msg>", or "partiel;<k>;<n>;<id>;<chunk>" parts.
  static std::vector<std::string> CutRequest(const std::string& id, const std::string& msg);

  std::string LocalAddress() const;
  unsigned short LocalPort() const;

 private:
  asio::io_context fIo;
  asio::ip::udp::socket fSocket;
  asio::ip::udp::endpoint fServer;
};
