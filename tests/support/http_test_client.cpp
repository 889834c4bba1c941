/*
 * Speaks HTTP over plain loopback sockets, either as one full exchange or as a stream that stays
 * open. Both connect, send the request text and gather bytes through ReadSome in slices of at most
 * 100 ms, so that the deadline is checked between slices. An exchange is parsed once reading ends,
 * while a stream keeps its raw text and searches it.
 */
#include "support/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

// Returns a descriptor the caller must close, or -1 when nothing accepts the connection.
int Connect(unsigned short aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string& aText) {
  std::size_t sent = 0;
  while (sent < aText.size()) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; a SIGPIPE would
    // end the whole test program. A send may take only part of the text, hence the loop.
    const ssize_t n = ::send(fd, aText.data() + sent, aText.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads what arrives within aWait; false once the peer has closed (or on error).
bool ReadSome(int fd, std::string& aInto, std::chrono::milliseconds aWait) {
  pollfd entry{fd, POLLIN, 0};
  // A quiet interval counts as still open, so the caller loops again until its own deadline.
  if (::poll(&entry, 1, static_cast<int>(aWait.count())) <= 0) return true;
  char buffer[8192];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  aInto.append(buffer, static_cast<std::size_t>(n));
  return true;
}

THttpResponse Parse(const std::string& aRaw) {
  THttpResponse response;
  const std::size_t headEnd = aRaw.find("\r\n\r\n");
  // Without a complete head the response keeps status 0, the same result as a failed connection.
  if (aRaw.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos) return response;
  response.fStatus = std::stoi(aRaw.substr(9, 3));
  std::size_t at = aRaw.find("\r\n") + 2;
  // Starts after the status line. The last header's CR LF is the one at headEnd, so stepping past
  // it ends the loop.
  while (at < headEnd) {
    const std::size_t end = aRaw.find("\r\n", at);
    const std::string line = aRaw.substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      // "Content-Type: text/html" is stored as "content-type" with "text/html"; a repeated header
      // keeps its last value.
      response.fHeaders[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = end + 2;
  }
  response.fBody = aRaw.substr(headEnd + 4);
  return response;
}

}  // namespace

std::string THttpResponse::Header(const std::string& aLowerName) const {
  auto it = fHeaders.find(aLowerName);
  return it == fHeaders.end() ? "" : it->second;
}

THttpResponse HttpExchange(unsigned short aPort, const std::string& aRequest, const std::string& aBody,
                           std::chrono::milliseconds aTimeout) {
  const int fd = Connect(aPort);
  if (fd < 0) return {};
  // Closing is how the server marks the end of its answer here: the read loop does not look at
  // Content-Length, and on a kept connection it would run until the deadline.
  std::string head = aRequest + "\r\nConnection: close\r\n";
  if (!aBody.empty()) head += "Content-Length: " + std::to_string(aBody.size()) + "\r\n";
  SendAll(fd, head + "\r\n" + aBody);
  std::string raw;
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (std::chrono::steady_clock::now() < deadline && ReadSome(fd, raw, std::chrono::milliseconds(100))) {
  }
  ::close(fd);
  // After a timeout this parses what has arrived, so the body may be cut short.
  return Parse(raw);
}

THttpStream::THttpStream(unsigned short aPort, const std::string& aRequest) : fSocket(Connect(aPort)) {
  // Adds the end of the last header line and the blank line, so aRequest must not end in CR LF.
  if (fSocket >= 0) SendAll(fSocket, aRequest + "\r\n\r\n");
}

THttpStream::~THttpStream() {
  if (fSocket >= 0) ::close(fSocket);
}

std::optional<std::string> THttpStream::ReadUntil(const std::string& aText,
                                                  std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  // Text received earlier is searched before reading, and fReceived is never emptied: waiting
  // again for a text already seen returns at once.
  while (fReceived.find(aText) == std::string::npos) {
    if (fSocket < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (!ReadSome(fSocket, fReceived, std::chrono::milliseconds(100)) &&
        fReceived.find(aText) == std::string::npos)
      return std::nullopt;
  }
  return fReceived;
}

unsigned short ConsolePortIn(const std::string& aStandardOutput) {
  std::smatch match;
  static const std::regex kLine("Console : http://[^ ]+:([0-9]+)/");
  if (!std::regex_search(aStandardOutput, match, kLine)) return 0;
  return static_cast<unsigned short>(std::stoi(match[1]));
}
