/*
 * Sends the service manager its state messages, with two timers on the event loop that each rearm
 * from their own handler until Stopping.
 */
#include "server/service_notifications.h"

TServiceNotifications::TServiceNotifications(asio::io_context& io, platform::TServiceNotifier notifier,
                                             std::function<std::string()> aStatus)
    : fNotifier(std::move(notifier)), fStatus(std::move(aStatus)), fKeepAlive(io), fStatusTimer(io) {}

void TServiceNotifications::Ready() {
  if (!fNotifier.Enabled()) return;
  fNotifier.Send("READY=1");
  StatusTick();
  KeepAlive();
}

void TServiceNotifications::Stopping() {
  // Set before the cancels: a handler already queued as expired still runs without an error, and
  // this flag keeps it from sending or rearming.
  fStopping = true;
  fKeepAlive.cancel();
  fStatusTimer.cancel();
  fNotifier.Send("STOPPING=1");
}

void TServiceNotifications::UpdateStatus(TClock::time_point aNow) {
  if (fStopping || !fStatus) return;
  if (fStatusSentAt && aNow - *fStatusSentAt < CONST_STATUS_INTERVAL) return;
  std::string status = fStatus();
  if (fStatusSentAt && status == fStatusSent) return;
  // A failed send leaves the remembered text and time alone, so the next tick tries again.
  if (!fNotifier.Send("STATUS=" + status)) return;
  fStatusSent = std::move(status);
  fStatusSentAt = aNow;
}

void TServiceNotifications::KeepAlive() {
  if (fStopping || !fNotifier.Watchdog()) return;
  fNotifier.Send("WATCHDOG=1");
  // A watchdog interval of 30 s gives a keep-alive every 15 s.
  fKeepAlive.expires_after(*fNotifier.Watchdog() / 2);
  fKeepAlive.async_wait([this](const asio::error_code& ec) {
    if (!ec) KeepAlive();
  });
}

void TServiceNotifications::StatusTick() {
  if (fStopping || !fStatus) return;
  UpdateStatus(TClock::now());
  fStatusTimer.expires_after(CONST_STATUS_INTERVAL);
  fStatusTimer.async_wait([this](const asio::error_code& ec) {
    if (!ec) StatusTick();
  });
}
