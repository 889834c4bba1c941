#pragma once
// The requests that drive the backups from a command line on the server's own machine: only a sender
// on the loopback network is obeyed, so that no desktop client of the office can start them.
#include <string>

class TBackups;

// "SAUVEGARDE": starts a backup; replies "demarree", or "deja en cours" when one is running.
std::string StartBackupRequest(TBackups& backups, const std::string& aSrcIP);
// "ETATSAUVEGARDE": the backup status as TBackups::StatusText gives it.
std::string BackupStatusRequest(const TBackups& backups, const std::string& aSrcIP);
