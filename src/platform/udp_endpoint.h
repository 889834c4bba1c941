#pragma once
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// What the server's transport needs of a datagram endpoint. The transport drives it and never owns
// the socket; tests substitute an in-memory endpoint.
class DatagramEndpoint {
 public:
  // One call per received datagram: payload text, sender's IPv4 address (dotted decimal) and port.
  using ReceiveHandler =
      std::function<void(const std::string& payload, const std::string& address, unsigned short port)>;
  // Sending is possible again after a send that could not go out.
  using CanSendHandler = std::function<void()>;

  // Outcome of Send beyond the byte count: 0 means "try again later", kSendRefused means the datagram
  // can never be delivered (bad address, unreachable network) and must be dropped.
  static constexpr int kSendRefused = -1;

  virtual ~DatagramEndpoint() = default;
  // Binds to the port on the address ("0.0.0.0" = all interfaces). True when bound.
  virtual bool Listen(unsigned short port, const std::string& address) = 0;
  // Why the last Listen failed, in the system's words (empty when it did not fail or cannot say).
  virtual std::string ListenError() const { return {}; }
  virtual bool IsBound() const = 0;
  // Sends the text as one datagram; returns the bytes sent (the whole text), 0 or kSendRefused.
  virtual int Send(const std::string& text, const std::string& address, unsigned short port) = 0;
  virtual void SetOnReceive(ReceiveHandler handler) = 0;
  virtual void SetOnCanSend(CanSendHandler handler) = 0;
  // Datagrams are read only once receiving is started; until then they wait in the socket buffer.
  virtual void StartReceiving() = 0;
};

// The UDP endpoint over Asio: non-blocking socket, one read outstanding at a time, so that each
// datagram's handler runs to completion before the next datagram is read.
class UdpEndpoint : public DatagramEndpoint {
 public:
  // Socket receive buffer asked of the kernel: room for the datagrams that arrive while the server
  // initialises (the kernel may grant less).
  static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

  explicit UdpEndpoint(asio::io_context& io);
  ~UdpEndpoint() override;
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  bool Listen(unsigned short port, const std::string& address) override;
  std::string ListenError() const override { return fListenError; }
  bool IsBound() const override;
  int Send(const std::string& text, const std::string& address, unsigned short port) override;
  void SetOnReceive(ReceiveHandler handler) override;
  void SetOnCanSend(CanSendHandler handler) override;
  void StartReceiving() override;

  // Port actually bound (useful when listening on port 0); 0 when not bound.
  unsigned short LocalPort() const;
  void Close();

 private:
  void ArmReceive();
  void ArmCanSend();

  asio::ip::udp::socket fSocket;
  std::string fListenError;
  // Handlers may still be queued in the io_context after the endpoint is gone; they check this token.
  std::shared_ptr<int> fAlive;
  ReceiveHandler fOnReceive;
  CanSendHandler fOnCanSend;
  bool fReceiving = false;
  bool fReceiveArmed = false;
  bool fCanSendArmed = false;
  std::array<char, 65536> fReceiveBuffer{};
  asio::ip::udp::endpoint fSender;
};

}  // namespace platform
