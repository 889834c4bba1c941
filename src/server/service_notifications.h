#pragma once
// The server's side of a notify service (systemd's Type=notify): "READY=1" once it serves, a keep-alive
// "WATCHDOG=1" from the event loop's own timer at half the watchdog interval (a loop that hangs sends
// none, and the manager restarts the server), "STATUS=..." for "systemctl status" at most once a
// minute, "STOPPING=1" when it closes on a signal. Does nothing when the server was not started by a
// service manager.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/service_manager.h"

class TServiceNotifications {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes CONST_STATUS_INTERVAL{1};

  // aStatus gives the status line at the instant it is called.
  TServiceNotifications(asio::io_context& io, platform::TServiceNotifier notifier,
                        std::function<std::string()> aStatus = nullptr);

  // READY, the first status line, then the keep-alives and a status line every minute.
  void Ready();
  void Stopping();
  // Sends the status line when it changed and the last one went CONST_STATUS_INTERVAL ago or more.
  void UpdateStatus(TClock::time_point aNow);

 private:
  void KeepAlive();
  void StatusTick();

  platform::TServiceNotifier fNotifier;
  std::function<std::string()> fStatus;
  asio::steady_timer fKeepAlive;
  asio::steady_timer fStatusTimer;
  std::optional<TClock::time_point> fStatusSentAt;
  std::string fStatusSent;
  bool fStopping = false;
};
