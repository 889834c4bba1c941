#pragma once
// How a reply is cut into datagrams: one "<id>;<message>" when it fits, else numbered parts
// "partiel;<k>;<n>;<id>;<chunk>". Plain functions on bytes, usable without a socket.
#include <cstddef>
#include <string>
#include <string_view>

// Longest reply sent in one datagram, and the size of each part of a longer one.
constexpr std::size_t CONST_MESSAGE_MAX_SIZE = 20000;

// Datagrams a reply of that many bytes is sent as (1 for an empty reply).
std::size_t ReplyPartCount(std::size_t length);
// Datagram `part` (from 1) of `count` for the reply body of request id `id`.
std::string ReplyDatagram(std::string_view id, std::string_view body, std::size_t part, std::size_t count);

// Field n (from 1) of a datagram text, ';'-separated; a missing field reads as empty.
std::string_view DatagramField(std::string_view text, int n);
// Everything from field n (from 1) to the end of a datagram text; empty when it has fewer fields.
std::string_view DatagramFromField(std::string_view text, int n);
