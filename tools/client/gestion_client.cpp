/*
 * Exchanges ';'-separated text datagrams with one fixed server over a single UDP socket. Request
 * and Probe follow the same path: empty the socket, send, then read through ReceiveRaw until a
 * matching answer comes or a deadline fixed after sending passes. Long messages are cut into
 * numbered parts on the way out, and replies in parts are put back in order whatever order they
 * arrive in. The socket queue is the state the calls share, so a new request discards whatever an
 * earlier one left unread.
 */
#include "client/gestion_client.h"

#include <poll.h>

#include <asio/ip/address_v4.hpp>
#include <charconv>
#include <string_view>
#include <system_error>

#include "common/lcommunicator_unit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepts only text that is a number from end to end: "12" passes, while "", "12a", " 12" and
// values too large for long long fail. value may have changed even on false.
bool ReadNumber(std::string_view text, long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

TGestionClient::TGestionClient(const std::string& serverHost, unsigned short serverPort,
                               const std::string& localAddress, unsigned short localPort)
    : fSocket(fIo) {
  // Takes a dotted address only; no name is looked up, so "localhost" throws.
  fServer = asio::ip::udp::endpoint(asio::ip::make_address_v4(serverHost), serverPort);
  fSocket.open(asio::ip::udp::v4());
  // The parts of a long reply can arrive faster than they are read, and UDP drops what does not
  // fit in the buffer. The system may grant less than asked.
  fSocket.set_option(asio::socket_base::receive_buffer_size(8 * 1024 * 1024));
  fSocket.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4(localAddress), localPort));
}

std::string TGestionClient::LocalAddress() const {
  return fSocket.local_endpoint().address().to_string();
}

unsigned short TGestionClient::LocalPort() const {
  return fSocket.local_endpoint().port();
}

std::vector<std::string> TGestionClient::CutRequest(const std::string& id, const std::string& msg) {
  if (msg.size() <= CONST_MESSAGE_MAX_SIZE) return {id + ";" + msg};
  // Rounds up: 40000 bytes give 2 parts, 40001 give 3.
  const std::size_t count = (msg.size() + CONST_MESSAGE_MAX_SIZE - 1) / CONST_MESSAGE_MAX_SIZE;
  std::vector<std::string> parts;
  parts.reserve(count);
  for (std::size_t k = 1; k <= count; ++k) {
    std::string part = "partiel;" + std::to_string(k) + ";" + std::to_string(count) + ";" + id + ";";
    // append stops at the end of msg, so 45000 bytes give chunks of 20000, 20000 and 5000. The
    // limit counts message bytes only; the part header comes on top.
    part.append(msg, (k - 1) * CONST_MESSAGE_MAX_SIZE, CONST_MESSAGE_MAX_SIZE);
    parts.push_back(std::move(part));
  }
  return parts;
}

bool TGestionClient::SendRaw(const std::string& datagram) {
  asio::error_code ec;
  std::size_t sent = fSocket.send_to(asio::buffer(datagram), fServer, 0, ec);
  return !ec && sent == datagram.size();
}

std::optional<std::string> TGestionClient::ReceiveRaw(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Larger than the biggest UDP payload, so no datagram is cut short. Calls on one thread reuse
  // it, which is why the result is returned as a copy.
  static thread_local std::vector<char> buffer(65536);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative time-out would make poll wait for ever.
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    pollfd pfd{fSocket.native_handle(), POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready > 0) {
      asio::error_code ec;
      asio::ip::udp::endpoint from;
      std::size_t length = fSocket.receive_from(asio::buffer(buffer), from, 0, ec);
      if (!ec) return std::string(buffer.data(), length);
    }
    // Tested after polling, so a time-out of 0 still picks up a datagram already waiting. An
    // interrupted poll or failed receive goes round again with the time left.
    if (Clock::now() >= deadline) return std::nullopt;
  }
}

std::vector<std::string> TGestionClient::ReceiveAll(std::chrono::milliseconds quietTime) {
  // The quiet time starts afresh after each datagram, so the whole call can last much longer than
  // quietTime.
  std::vector<std::string> received;
  while (auto datagram = ReceiveRaw(quietTime)) received.push_back(std::move(*datagram));
  return received;
}

void TGestionClient::Drain() {
  while (ReceiveRaw(std::chrono::milliseconds(0))) {
  }
}

bool TGestionClient::Probe(std::chrono::milliseconds timeout) {
  Drain();
  if (!SendRaw("test")) return false;
  // Set once, so unrelated datagrams, which are skipped, cannot prolong the wait.
  const auto deadline = Clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    std::optional<std::string> datagram = ReceiveRaw(left);
    if (!datagram) return false;
    if (*datagram == "ok") return true;
  }
}

std::optional<std::string> TGestionClient::Request(const std::string& id, const std::string& msg,
                                                   std::chrono::milliseconds timeout) {
  // Otherwise a late reply to an earlier request with the same id would be taken for this one.
  Drain();
  for (const std::string& datagram : CutRequest(id, msg))
    if (!SendRaw(datagram)) return std::nullopt;

  const auto deadline = Clock::now() + timeout;
  std::vector<std::string> slots;
  std::size_t filled = 0;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return std::nullopt;
    std::optional<std::string> datagram = ReceiveRaw(left);
    if (!datagram) return std::nullopt;
    // A view into datagram, valid for this turn of the loop only; whatever is kept must be copied.
    std::string_view text = *datagram;
    if (DatagramField(text, 1) != "partiel") {
      if (text.find(';') != std::string_view::npos && DatagramField(text, 1) == id)
        return std::string(text.substr(id.size() + 1));
      continue;
    }
    if (DatagramField(text, 4) != id) continue;
    long long k = 0, n = 0;
    if (!ReadNumber(DatagramField(text, 2), k) || !ReadNumber(DatagramField(text, 3), n)) continue;
    // Checked before anything is allocated: n limits the size of slots, and k within 1 to n keeps
    // the index k - 1 valid.
    if (n < 1 || n > CONST_MAX_REPLY_PARTS || k < 1 || k > n) continue;
    // True for the first part, and again if a part announces another count; the parts gathered so
    // far are then dropped.
    if (slots.size() != static_cast<std::size_t>(n)) {
      slots.assign(static_cast<std::size_t>(n), std::string());
      filled = 0;
    }
    std::string& slot = slots[static_cast<std::size_t>(k - 1)];
    // filled is the number of non-empty slots, so a part received twice replaces its text without
    // counting twice: parts 1, 1, 3, 2 of 3 give 1, 1, 2, 3.
    if (slot.empty()) ++filled;
    slot.assign(DatagramFromField(text, 5));
    if (slot.empty()) --filled;
    if (filled == slots.size()) {
      std::string reply;
      for (const std::string& part : slots) reply += part;
      return reply;
    }
  }
}
