#include "server/backup/backup_requests.h"

#include "common/ltrace_unit.h"
#include "server/backup/backups.h"

namespace {

bool FromThisMachine(const std::string& theSrcIP, const char* request) {
  if (theSrcIP.rfind("127.", 0) == 0) return true;
  M.Warning(std::string(request) + " refusee : seule la machine du serveur peut la demander, pas", theSrcIP);
  return false;
}

}  // namespace

std::string StartBackupRequest(TBackups& backups, const std::string& theSrcIP) {
  if (!FromThisMachine(theSrcIP, "SAUVEGARDE")) return std::string();
  return backups.Start("commande") ? "demarree" : "deja en cours";
}

std::string BackupStatusRequest(const TBackups& backups, const std::string& theSrcIP) {
  if (!FromThisMachine(theSrcIP, "ETATSAUVEGARDE")) return std::string();
  return backups.StatusText();
}
