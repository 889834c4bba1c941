#pragma once
// Connections of the console open at once, counted per source address. An address that holds
// CONST_MAX_CONNECTIONS_PER_ADDRESS gets no more (a new one is closed at once), so that one address
// reconnecting as fast as it is dropped cannot take every connection the console serves and keep
// /healthz and /readyz of the other callers waiting. A connection refused is closed rather than left
// waiting in the system's queue. Runs on the console's event loop only.
#include <cstddef>
#include <string>
#include <unordered_map>

class TConsoleConnections {
 public:
  // Well below the cap of all connections, so that several addresses are always served.
  static constexpr std::size_t CONST_MAX_CONNECTIONS_PER_ADDRESS = 8;

  // aMaxConnections: connections of all addresses together; past it a new one is closed at once too.
  explicit TConsoleConnections(std::size_t aMaxConnections) : fMax(aMaxConnections) {}

  bool MayOpen(const std::string& anAddress) const {
    return fTotal < fMax && OpenFrom(anAddress) < CONST_MAX_CONNECTIONS_PER_ADDRESS;
  }
  void Opened(const std::string& anAddress) {
    ++fOpen[anAddress];
    ++fTotal;
  }
  // A connection that was not counted as opened changes nothing.
  void Closed(const std::string& anAddress);
  std::size_t OpenFrom(const std::string& anAddress) const;

 private:
  std::size_t fMax;
  std::size_t fTotal = 0;
  std::unordered_map<std::string, std::size_t> fOpen;  // only addresses with connections open
};
