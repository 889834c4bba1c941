// When, where and how many backups: the keys of Parametres.ini, the daily time and the archive names.
#include "server/backup/backup_settings.h"

#include <gtest/gtest.h>

#include <ctime>

#include "common/lini_manager_unit.h"
#include "platform/operator_notices.h"
#include "server/backup/backup_archive.h"
#include "support/server_harness.h"

namespace {

// The settings of those Parametres.ini lines, and how many notices reading them gave.
TBackupSettings SettingsOf(const std::vector<std::string>& lines, std::size_t* notices = nullptr) {
  // The lines are parsed straight from memory, so each test states exactly which keys are present.
  TIniManager ini("");
  ini.AnalyseStrings(lines);
  // Notices pile up in one list that other tests also fill, so only the growth across the read is
  // counted.
  const std::size_t before = platform::OperatorNotices().Pending().size();
  TBackupSettings settings = ReadBackupSettings(ini);
  if (notices) *notices = platform::OperatorNotices().Pending().size() - before;
  return settings;
}

TEST(BackupSettingsTest, KeysTakeTheirDefaultsWhenAbsentOrMalformed) {
  platform::OperatorNotices().SetPrintOnStandardError(false);
  const TBackupSettings defaults = SettingsOf({"[general]", "GestionServerPort=9000"});
  // Times are minutes since midnight, so 23:30 is 23 * 60 + 30 = 1410.
  EXPECT_EQ(defaults.fDailyMinute, 23 * 60 + 30);
  EXPECT_EQ(defaults.fFolder, "./Sauvegardes");
  EXPECT_EQ(defaults.fKeep, 14);

  std::size_t notices = 0;
  const TBackupSettings set = SettingsOf(
      {"[sauvegarde]", "BackupTime=02:05", "BackupFolder=/mnt/nas/borvan", "BackupKeep=30"}, &notices);
  EXPECT_EQ(notices, 0u);
  EXPECT_EQ(set.fDailyMinute, 2 * 60 + 5);
  EXPECT_EQ(set.fFolder, "/mnt/nas/borvan");
  EXPECT_EQ(set.fKeep, 30);
  // The word "aucune" leaves the optional empty, which means no daily backup. Midnight would be 0
  // in a filled optional, and that still counts as set.
  EXPECT_FALSE(SettingsOf({"[sauvegarde]", "BackupTime=aucune"}, &notices).fDailyMinute);
  EXPECT_EQ(notices, 0u) << "the other keys are optional";

  struct TCase {
    const char* fTime;
    const char* fKeep;
  };
  // Each row breaks both keys at once, hence two notices: an hour past 23, no colon, a single
  // minute digit and no hour, against counts below one or not wholly numeric.
  for (const TCase& bad : {TCase{"24:00", "0"}, TCase{"7h30", "-3"}, TCase{"12:5", "dix"}, TCase{":30", "1x"}}) {
    const TBackupSettings s = SettingsOf(
        {"[sauvegarde]", std::string("BackupTime=") + bad.fTime, std::string("BackupKeep=") + bad.fKeep}, &notices);
    EXPECT_EQ(s.fDailyMinute, 23 * 60 + 30) << bad.fTime;
    EXPECT_EQ(s.fKeep, 14) << bad.fKeep;
    EXPECT_EQ(notices, 2u) << "each malformed key is a notice";
  }
  // Leaves no pending notice behind for later tests in the same process.
  platform::OperatorNotices().AcknowledgeAll();
}

TEST(BackupSettingsTest, DailyTimesAroundNow) {
  std::tm morning{};
  morning.tm_year = 2026 - 1900;
  morning.tm_mon = 5;  // June: no change of summer time around it
  morning.tm_mday = 15;
  morning.tm_hour = 10;
  // With -1 mktime works out summer time itself; the 0 left by the braces would declare winter
  // time and could shift the hour in June.
  morning.tm_isdst = -1;
  const std::time_t now = std::mktime(&morning);
  EXPECT_EQ(NextDailyTime(now, 23 * 60 + 30), now + (13 * 60 + 30) * 60);
  // 02:00 has passed today, so the next is tomorrow: 14 hours to midnight plus 2.
  EXPECT_EQ(NextDailyTime(now, 2 * 60), now + 16 * 3600);
  EXPECT_EQ(NextDailyTime(now, 10 * 60), now + 24 * 3600) << "the minute now is already past";
  EXPECT_EQ(PreviousDailyTime(now, 23 * 60 + 30), now - (10 * 60 + 30) * 60) << "yesterday evening";
  EXPECT_EQ(PreviousDailyTime(now, 2 * 60), now - 8 * 3600) << "earlier today";
  // Next is strictly later than now while Previous includes now, so a backup due this very minute
  // counts as due, not as still to come.
  EXPECT_EQ(PreviousDailyTime(now, 10 * 60), now) << "the minute now counts as passed";
}

TEST(BackupArchivesTest, NamesGiveTheirTimeAndOnlyTheNewestAreKept) {
  std::tm at{};
  at.tm_year = 2026 - 1900;
  // Months count from 0, so 11 gives the 12 in the name.
  at.tm_mon = 11;
  at.tm_mday = 15;
  at.tm_hour = 23;
  at.tm_min = 30;
  at.tm_sec = 7;
  EXPECT_EQ(BackupArchiveName(at), "sauvegarde-20261215-233007.tar.gz");
  EXPECT_EQ(BackupArchiveTime("sauvegarde-20261215-233007.tar.gz"), "15/12/2026 23:30:07");
  // The whole name must match: an unfinished archive's extra suffix is enough to reject it.
  EXPECT_EQ(BackupArchiveTime("sauvegarde-20261215-233007.tar.gz.partiel"), "");
  EXPECT_EQ(BackupArchiveTime("sauvegarde-2026121x-233007.tar.gz"), "");
  at.tm_isdst = -1;
  EXPECT_EQ(BackupArchiveStart("sauvegarde-20261215-233007.tar.gz"), std::mktime(&at));
  EXPECT_EQ(BackupArchiveStart("autre.tar.gz"), std::nullopt);

  TTestDataFolder folder;
  // Written out of date order, so creation order cannot pass for age. The foreign file neither
  // counts towards the two kept nor gets deleted.
  for (const char* name : {"sauvegarde-20261213-233000.tar.gz", "sauvegarde-20261215-233000.tar.gz",
                           "sauvegarde-20261214-233000.tar.gz", "autre.tar.gz"})
    folder.WriteFile(std::string("S/") + name, "x");
  PruneBackupArchives(folder.Path("S"), 2);
  EXPECT_EQ(folder.ListFiles("S"), (std::vector<std::string>{"autre.tar.gz", "sauvegarde-20261214-233000.tar.gz",
                                                             "sauvegarde-20261215-233000.tar.gz"}));
  // Even a count of 0 spares the newest archive.
  PruneBackupArchives(folder.Path("S"), 0);
  EXPECT_EQ(BackupArchives(folder.Path("S")), (std::vector<std::string>{"sauvegarde-20261215-233000.tar.gz"}));
}

}  // namespace
