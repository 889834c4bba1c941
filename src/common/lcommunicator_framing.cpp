/*
 * Cuts a reply body into datagrams and reads ';'-separated fields back; ReplyDatagram expects the
 * count that ReplyPartCount gave for the same body.
 */
#include "common/lcommunicator_framing.h"

std::size_t ReplyPartCount(std::size_t length) {
  // Rounds up: 20001 bytes make 2 parts, and 40000 also make 2.
  return length <= CONST_MESSAGE_MAX_SIZE ? 1
                                          : (length + CONST_MESSAGE_MAX_SIZE - 1) / CONST_MESSAGE_MAX_SIZE;
}

std::string ReplyDatagram(std::string_view id, std::string_view body, std::size_t part, std::size_t count) {
  std::string datagram;
  if (count == 1) {
    datagram.reserve(id.size() + 1 + body.size());
    datagram.append(id).append(";").append(body);
    return datagram;
  }
  const std::size_t offset = (part - 1) * CONST_MESSAGE_MAX_SIZE;
  // substr throws when offset is past the end, hence the test.
  const std::string_view chunk = offset < body.size() ? body.substr(offset, CONST_MESSAGE_MAX_SIZE) : "";
  datagram.reserve(32 + id.size() + chunk.size());
  datagram.append("partiel;")
      .append(std::to_string(part))
      .append(";")
      .append(std::to_string(count))
      .append(";")
      .append(id)
      .append(";")
      .append(chunk);
  return datagram;
}

std::string_view DatagramFromField(std::string_view text, int n) {
  std::size_t start = 0;
  // Skips n - 1 separators: in "a;b;c", n = 2 leaves "b;c".
  for (int i = 1; i < n; ++i) {
    std::size_t sep = text.find(';', start);
    if (sep == std::string_view::npos) return {};
    start = sep + 1;
  }
  return text.substr(start);
}

std::string_view DatagramField(std::string_view text, int n) {
  const std::string_view rest = DatagramFromField(text, n);
  // Without a further ';', find gives npos and the whole rest is the field.
  return rest.substr(0, rest.find(';'));
}
