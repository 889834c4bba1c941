/*
 * Takes back what Opened counted, and erases an address at zero so that fOpen does not grow with
 * past callers.
 */
#include "console/console_guard_connections.h"

void TConsoleConnections::Closed(const std::string& anAddress) {
  auto it = fOpen.find(anAddress);
  if (it == fOpen.end()) return;
  --fTotal;
  if (--it->second == 0) fOpen.erase(it);
}

std::size_t TConsoleConnections::OpenFrom(const std::string& anAddress) const {
  auto it = fOpen.find(anAddress);
  return it == fOpen.end() ? 0 : it->second;
}
