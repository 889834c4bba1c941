/*
 * Builds the French status line from two counts and the state of the backups; the overload taking
 * the form gathers these values and passes them to the other.
 */
#include "server/service_status.h"

#include <algorithm>

#include "server/backup/backup_status.h"
#include "server/backup/backups.h"
#include "server/borvan_server_unit.h"

namespace {

// The manager reads one line per field: a reason of failure must not cut it or add another.
std::string OneLine(std::string aText) {
  // The unsigned parameter matters: with a signed char, bytes from 0x80 up would be negative and
  // turn into spaces, spoiling accented UTF-8 text.
  std::replace_if(
      aText.begin(), aText.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
  return aText;
}

// An empty fLastTime falls back on the last good time, if there is one. A failed last backup gives
// its reason, then the last good time when known; a running one is added to whichever text was
// chosen.
std::string BackupText(const TBackupStatus* aBackups) {
  if (aBackups == nullptr) return "sauvegardes desactivees";
  std::string text;
  if (aBackups->fLastTime.empty())
    text = aBackups->fLastGoodTime.empty()
               ? "aucune sauvegarde"
               : "derniere sauvegarde : " + aBackups->fLastGoodTime + " (reussie)";
  else if (aBackups->fLastSucceeded)
    text = "derniere sauvegarde : " + aBackups->fLastTime + " (reussie)";
  else
    text = "derniere sauvegarde : " + aBackups->fLastTime + " (echouee : " + OneLine(aBackups->fLastResult) +
           ")" + (aBackups->fLastGoodTime.empty() ? "" : ", derniere reussie : " + aBackups->fLastGoodTime);
  if (aBackups->fRunning) text += ", sauvegarde en cours";
  return text;
}

}  // namespace

std::string ServiceStatusText(std::size_t aRecentClients, std::uint64_t aRequestsPerMinute,
                              const TBackupStatus* aBackups) {
  return "clients des 10 dernieres minutes : " + std::to_string(aRecentClients) +
         ", requetes par minute : " + std::to_string(aRequestsPerMinute) + ", " + BackupText(aBackups);
}

std::string ServiceStatusText(const TBorvanServer_Form& aForm) {
  // Read once, so that both counts are taken at the same instant.
  const auto now = TRecentClients::TClock::now();
  return ServiceStatusText(aForm.RecentClients.RecentClients(now).size(),
                           aForm.RecentClients.RequestsLastMinute(now),
                           aForm.Sauvegardes ? &aForm.Sauvegardes->Status() : nullptr);
}
