/*
 * Runs a non-blocking IPv4 socket on an io_context: Listen binds it, ArmReceive keeps one read
 * pending and hands over its datagram before asking for the next, and ArmCanSend waits for room
 * after a send that could not go out. The two armed flags prevent a second pending operation of
 * the same kind. Completions may run after the endpoint is destroyed, so they test the fAlive
 * token before touching any member.
 */
#include "platform/udp_endpoint.h"

#include <asio/error.hpp>
#include <asio/ip/address_v4.hpp>

namespace platform {

UdpEndpoint::UdpEndpoint(asio::io_context& io) : fSocket(io), fAlive(std::make_shared<int>(0)) {}

UdpEndpoint::~UdpEndpoint() {
  // Released first: completions cancelled by Close still run later in the io_context and must find
  // the token expired.
  fAlive.reset();
  fOnReceive = nullptr;
  fOnCanSend = nullptr;
  Close();
}

void UdpEndpoint::Close() {
  asio::error_code ignored;
  fSocket.close(ignored);
  // Cancelled completions return without clearing their flags, so they are cleared here; otherwise
  // a later Listen could not arm a read again.
  fReceiveArmed = false;
  fCanSendArmed = false;
}

bool UdpEndpoint::Listen(unsigned short port, const std::string& address) {
  Close();
  asio::error_code ec;
  fListenError.clear();
  asio::ip::address_v4 bindAddress = asio::ip::make_address_v4(address, ec);
  if (!ec) fSocket.open(asio::ip::udp::v4(), ec);
  if (ec) {
    fListenError = ec.message();
    return false;
  }
  asio::error_code ignored;
  // A refused size is ignored: the socket still works with a smaller buffer.
  fSocket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes), ignored);
  fSocket.bind(asio::ip::udp::endpoint(bindAddress, port), ec);
  // Makes send_to in Send report a full buffer at once rather than block the event loop.
  if (!ec) fSocket.non_blocking(true, ec);
  if (ec) {
    fListenError = ec.message();
    Close();
    return false;
  }
  // Receiving, once started, resumes on the new socket without another StartReceiving.
  if (fReceiving) ArmReceive();
  return true;
}

bool UdpEndpoint::IsBound() const {
  return fSocket.is_open();
}

unsigned short UdpEndpoint::LocalPort() const {
  if (!fSocket.is_open()) return 0;
  asio::error_code ec;
  asio::ip::udp::endpoint local = fSocket.local_endpoint(ec);
  return ec ? 0 : local.port();
}

int UdpEndpoint::Send(const std::string& text, const std::string& address, unsigned short port) {
  if (!fSocket.is_open()) return 0;
  asio::error_code ec;
  asio::ip::address_v4 destination = asio::ip::make_address_v4(address, ec);
  if (ec) return kSendRefused;
  std::size_t sent = fSocket.send_to(asio::buffer(text), asio::ip::udp::endpoint(destination, port), 0, ec);
  if (!ec) return sent == text.size() ? static_cast<int>(sent) : 0;
  // These are treated as passing conditions: the caller gets 0 and is told through fOnCanSend when
  // to try again. Other errors drop the datagram.
  if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::no_buffer_space ||
      ec == asio::error::connection_refused || ec == asio::error::interrupted) {
    ArmCanSend();
    return 0;
  }
  return kSendRefused;
}

void UdpEndpoint::SetOnReceive(ReceiveHandler handler) {
  fOnReceive = std::move(handler);
}

void UdpEndpoint::SetOnCanSend(CanSendHandler handler) {
  fOnCanSend = std::move(handler);
}

void UdpEndpoint::StartReceiving() {
  fReceiving = true;
  if (fSocket.is_open()) ArmReceive();
}

void UdpEndpoint::ArmReceive() {
  if (fReceiveArmed || !fSocket.is_open()) return;
  fReceiveArmed = true;
  std::weak_ptr<int> alive = fAlive;
  fSocket.async_receive_from(
      asio::buffer(fReceiveBuffer), fSender, [this, alive](const asio::error_code& ec, std::size_t length) {
        if (alive.expired() || ec == asio::error::operation_aborted) return;
        fReceiveArmed = false;
        if (!ec) {
          if (fOnReceive) {
            // The flag is already down, so a handler that calls Listen can start a new read into
            // the same buffer; the copy keeps its payload intact.
            std::string payload(fReceiveBuffer.data(), length);
            fOnReceive(payload, fSender.address().to_string(), fSender.port());
          }
        } else if (ec != asio::error::connection_refused && ec != asio::error::connection_reset &&
                   ec != asio::error::message_size) {
          // The socket is unusable: the transport's listen check binds a new one.
          Close();
          return;
        }
        // The handler may have destroyed the endpoint, hence a second test of the token. If it
        // merely closed the socket, ArmReceive returns by itself.
        if (!alive.expired()) ArmReceive();
      });
}

void UdpEndpoint::ArmCanSend() {
  // Several failed sends share one wait, and so one call of fOnCanSend.
  if (fCanSendArmed || !fSocket.is_open()) return;
  fCanSendArmed = true;
  std::weak_ptr<int> alive = fAlive;
  fSocket.async_wait(asio::socket_base::wait_write, [this, alive](const asio::error_code& ec) {
    if (alive.expired() || ec == asio::error::operation_aborted) return;
    fCanSendArmed = false;
    if (!ec && fOnCanSend) fOnCanSend();
  });
}

}  // namespace platform
