#pragma once
// The server's side of a notify service (systemd's Type=notify): "READY=1" once it serves, a keep-alive
// "WATCHDOG=1" from the event loop's own timer at half the watchdog interval (a loop that hangs sends
// none, and the manager restarts the server), "STOPPING=1" when it closes on a signal. Does nothing
// when the server was not started by a service manager.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "platform/service_manager.h"

class TServiceNotifications {
 public:
  TServiceNotifications(asio::io_context& io, platform::TServiceNotifier notifier);

  void Ready();
  void Stopping();

 private:
  void KeepAlive();

  platform::TServiceNotifier fNotifier;
  asio::steady_timer fKeepAlive;
  bool fStopping = false;
};
