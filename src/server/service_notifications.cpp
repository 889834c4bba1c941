/*
 * Ready starts a chain in which each timer expiry sends a keep-alive and arms the next, until
 * Stopping ends it.
 */
#include "server/service_notifications.h"

TServiceNotifications::TServiceNotifications(asio::io_context& io, platform::TServiceNotifier notifier)
    : fNotifier(std::move(notifier)), fKeepAlive(io) {}

void TServiceNotifications::Ready() {
  if (!fNotifier.Enabled()) return;
  fNotifier.Send("READY=1");
  KeepAlive();
}

void TServiceNotifications::Stopping() {
  // Cancelling is not enough: an expired wait may already have its handler queued without an
  // error, and KeepAlive would re-arm the timer.
  fStopping = true;
  fKeepAlive.cancel();
  fNotifier.Send("STOPPING=1");
}

void TServiceNotifications::KeepAlive() {
  if (fStopping || !fNotifier.Watchdog()) return;
  fNotifier.Send("WATCHDOG=1");
  fKeepAlive.expires_after(*fNotifier.Watchdog() / 2);
  fKeepAlive.async_wait([this](const asio::error_code& ec) {
    if (!ec) KeepAlive();
  });
}
