#pragma once
// Where, when, how and how many backups are made: keys BackupTime ("HH:MM", local time of the daily
// backup; "aucune" for none), BackupFolder (relative to the working directory or absolute), BackupFormat
// ("zst" or "gz"; zst by default where the archive library has it) and BackupKeep (archives kept) of
// section [sauvegarde] of ./Data/Parametres.ini. A missing key takes its default;
// a malformed one takes its default too, with a notice for the operator.
#include <ctime>
#include <optional>
#include <string>

#include "server/backup/backup_archive.h"

class TIniManager;

inline constexpr const char* CONST_BACKUP_SECTION = "sauvegarde";

struct TBackupSettings {
  std::optional<int> fDailyMinute = 23 * 60 + 30;  // minutes after midnight; nothing: no daily backup
  std::string fFolder = "./Sauvegardes";
  int fKeep = 14;
  TBackupFormat fFormat = ZstdAvailable() ? TBackupFormat::Zst : TBackupFormat::Gz;
};

TBackupSettings ReadBackupSettings(const TIniManager& parametres);
// The first time after now that the clock shows minuteOfDay (local time).
std::time_t NextDailyTime(std::time_t now, int minuteOfDay);
// The last time, now or before, that the clock showed minuteOfDay (local time).
std::time_t PreviousDailyTime(std::time_t now, int minuteOfDay);
