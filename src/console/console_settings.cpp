/*
 * Reads the console's address and port from the parameters and checks both before anything
 * listens. A value that cannot be used is described in fError, which makes Enabled() false, rather
 * than thrown.
 */
#include "console/console_settings.h"

#include <asio/ip/address.hpp>
#include <charconv>

#include "common/lini_manager_unit.h"

TConsoleSettings ReadConsoleSettings(const TIniManager& aParametres) {
  TConsoleSettings settings;
  if (aParametres.Has("general", "ConsoleAddress"))
    settings.fAddress = aParametres.Get("general", "ConsoleAddress");
  if (aParametres.Has("general", "ConsolePort")) {
    const std::string text = aParametres.Get("general", "ConsolePort");
    int port = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be a number from -1 to 65535: "9080x" stops at the x and is refused.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || port < -1 || port > 65535)
      settings.fError = "ConsolePort invalide : " + text;
    else
      settings.fPort = port;
  }
  asio::error_code ec;
  asio::ip::make_address(settings.fAddress, ec);
  // A port error found earlier is kept; only the first fault is told.
  if (ec && settings.fError.empty()) settings.fError = "ConsoleAddress invalide : " + settings.fAddress;
  return settings;
}

bool IsLoopbackAddress(const std::string& anAddress) {
  asio::error_code ec;
  const asio::ip::address address = asio::ip::make_address(anAddress, ec);
  return !ec && address.is_loopback();
}
