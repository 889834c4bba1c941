/*
 * Turns the backup section's text into a TBackupSettings and finds the daily backup times on
 * either side of an instant. Reading starts from the struct's defaults and overwrites a field only
 * when its text is accepted, so a bad value costs that one key. Both time searches build a local
 * date in DailyTimeOn and differ at equality: the next time is strictly after now, the previous
 * one may be now itself.
 */
#include "server/backup/backup_settings.h"

#include <charconv>

#include "common/lini_manager_unit.h"
#include "common/ltrace_unit.h"

namespace {

// The whole text must be the number: for "14x" from_chars stops before the end, which gives
// nothing, as does an overflow.
std::optional<int> Number(const std::string& text) {
  int value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// "HH:MM" as minutes after midnight.
std::optional<int> MinuteOfDay(const std::string& text) {
  const std::size_t colon = text.find(':');
  // One or two characters before the colon, exactly two after: "7:05" gives 425, "7:5" gives
  // nothing.
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  const std::optional<int> hours = Number(text.substr(0, colon));
  const std::optional<int> minutes = Number(text.substr(colon + 1));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return *hours * 60 + *minutes;
}

std::string Optional(const TIniManager& parametres, const char* key) {
  return parametres.Has(CONST_BACKUP_SECTION, key) ? parametres.Get(CONST_BACKUP_SECTION, key) : "";
}

}  // namespace

TBackupSettings ReadBackupSettings(const TIniManager& parametres) {
  TBackupSettings settings;
  const std::string time = Optional(parametres, "BackupTime");
  if (time == "aucune") {
    settings.fDailyMinute.reset();
  } else if (!time.empty()) {
    if (std::optional<int> minute = MinuteOfDay(time))
      settings.fDailyMinute = minute;
    else
      M.Error("Sauvegarde : BackupTime invalide (HH:MM attendu) :", time);
  }
  const std::string folder = Optional(parametres, "BackupFolder");
  if (!folder.empty()) settings.fFolder = folder;
  // Without zstd the default is already gz, so a refused "zst" needs no assignment.
  const std::string format = Optional(parametres, "BackupFormat");
  if (format == "gz")
    settings.fFormat = TBackupFormat::Gz;
  else if (format == "zst" && ZstdAvailable())
    settings.fFormat = TBackupFormat::Zst;
  else if (format == "zst")
    M.Error("Sauvegarde : BackupFormat=zst impossible (la bibliotheque d'archives n'a pas zstd), gz retenu");
  else if (!format.empty())
    M.Error("Sauvegarde : BackupFormat invalide (zst ou gz attendu) :", format);
  const std::string keep = Optional(parametres, "BackupKeep");
  if (!keep.empty()) {
    std::optional<int> count = Number(keep);
    if (count && *count >= 1)
      settings.fKeep = *count;
    else
      M.Error("Sauvegarde : BackupKeep invalide (nombre d'archives, au moins 1) :", keep);
  }
  return settings;
}

namespace {

// minuteOfDay on the local day dayOffset days after now's.
std::time_t DailyTimeOn(std::time_t now, int dayOffset, int minuteOfDay) {
  std::tm at{};
  localtime_r(&now, &at);
  at.tm_mday += dayOffset;
  at.tm_hour = minuteOfDay / 60;
  at.tm_min = minuteOfDay % 60;
  at.tm_sec = 0;
  // Lets mktime decide whether summer time applies that day; it also carries a tm_mday of 32 into
  // the next month.
  at.tm_isdst = -1;
  return std::mktime(&at);
}

}  // namespace

std::time_t NextDailyTime(std::time_t now, int minuteOfDay) {
  // At 23:30:00 with minuteOfDay 1410, today's candidate equals now and is passed over, so
  // tomorrow's is returned.
  for (int day = 0; day < 3; ++day) {
    const std::time_t candidate = DailyTimeOn(now, day, minuteOfDay);
    if (candidate > now) return candidate;
  }
  return now + 24 * 3600;
}

std::time_t PreviousDailyTime(std::time_t now, int minuteOfDay) {
  for (int day = 0; day > -3; --day) {
    const std::time_t candidate = DailyTimeOn(now, day, minuteOfDay);
    if (candidate <= now) return candidate;
  }
  return now - 24 * 3600;
}
