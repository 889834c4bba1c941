/*
 * Checks the sender's address before passing two text commands to TBackups; a refused sender gets
 * an empty reply, and the refusal is traced as a warning.
 */
#include "server/backup/backup_requests.h"

#include "common/ltrace_unit.h"
#include "server/backup/backups.h"

namespace {

bool FromThisMachine(const std::string& aSrcIP, const char* request) {
  if (aSrcIP.rfind("127.", 0) == 0) return true;
  M.Warning(std::string(request) + " refusee : seule la machine du serveur peut la demander, pas", aSrcIP);
  return false;
}

}  // namespace

std::string StartBackupRequest(TBackups& backups, const std::string& aSrcIP) {
  if (!FromThisMachine(aSrcIP, "SAUVEGARDE")) return std::string();
  // Start only queues the work, so "demarree" does not mean the backup succeeded.
  return backups.Start("commande") ? "demarree" : "deja en cours";
}

std::string BackupStatusRequest(const TBackups& backups, const std::string& aSrcIP) {
  if (!FromThisMachine(aSrcIP, "ETATSAUVEGARDE")) return std::string();
  return backups.StatusText();
}
