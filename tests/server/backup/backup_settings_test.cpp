// When, where and how many backups: the keys of Parametres.ini, the daily time and the archive names.
#include "server/backup/backup_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "common/lini_manager_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/operator_notices.h"
#include "server/backup/backup_archive.h"
#include "support/server_harness.h"

namespace {

// The settings of those Parametres.ini lines, and how many notices reading them gave.
TBackupSettings SettingsOf(const std::vector<std::string>& lines, std::size_t* notices = nullptr) {
  TIniManager ini;
  ini.AnalyseStrings(lines);
  // The notices are shared by the whole process and those of earlier calls are still pending, so
  // only the difference belongs to this reading.
  const std::size_t before = platform::OperatorNotices().Pending().size();
  TBackupSettings settings = ReadBackupSettings(ini);
  if (notices) *notices = platform::OperatorNotices().Pending().size() - before;
  return settings;
}

TEST(BackupSettingsTest, KeysTakeTheirDefaultsWhenAbsentOrMalformed) {
  platform::OperatorNotices().SetPrintOnStandardError(false);
  const TBackupSettings defaults = SettingsOf({"[general]", "GestionServerPort=9000"});
  // Times of day are minutes since midnight: 23:30 is 1410.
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
  // "aucune" is a valid value that leaves fDailyMinute empty, so no daily backup; a malformed time
  // gives the default instead, with a notice.
  EXPECT_FALSE(SettingsOf({"[sauvegarde]", "BackupTime=aucune"}, &notices).fDailyMinute);
  EXPECT_EQ(notices, 0u) << "the other keys are optional";

  struct TCase {
    const char* fTime;
    const char* fKeep;
  };
  // The times fail on an hour past 23, a wrong separator, a one-digit minute and a missing hour;
  // the counts on zero, a negative, a word and a trailing letter. Both keys are wrong in each
  // case, hence two notices.
  for (const TCase& bad :
       {TCase{"24:00", "0"}, TCase{"7h30", "-3"}, TCase{"12:5", "dix"}, TCase{":30", "1x"}}) {
    const TBackupSettings s = SettingsOf(
        {"[sauvegarde]", std::string("BackupTime=") + bad.fTime, std::string("BackupKeep=") + bad.fKeep},
        &notices);
    EXPECT_EQ(s.fDailyMinute, 23 * 60 + 30) << bad.fTime;
    EXPECT_EQ(s.fKeep, 14) << bad.fKeep;
    EXPECT_EQ(notices, 2u) << "each malformed key is a notice";
  }
  // Leaves no pending notice to the tests that follow in the same process.
  platform::OperatorNotices().AcknowledgeAll();
}

TEST(BackupSettingsTest, DailyTimesAroundNow) {
  std::tm morning{};
  morning.tm_year = 2026 - 1900;
  morning.tm_mon = 5;  // June: no change of summer time around it
  morning.tm_mday = 15;
  morning.tm_hour = 10;
  // -1 lets mktime find out whether summer time applies; 0 would claim winter time and could move
  // now off 10:00 by an hour.
  morning.tm_isdst = -1;
  const std::time_t now = std::mktime(&morning);
  // From 10:00 to 23:30 the same day is 13 h 30, or 48600 seconds.
  EXPECT_EQ(NextDailyTime(now, 23 * 60 + 30), now + (13 * 60 + 30) * 60);
  // 02:00 has passed at 10:00, so the next one is tomorrow, 14 hours to midnight plus 2.
  EXPECT_EQ(NextDailyTime(now, 2 * 60), now + 16 * 3600);
  EXPECT_EQ(NextDailyTime(now, 10 * 60), now + 24 * 3600) << "the minute now is already past";
  EXPECT_EQ(PreviousDailyTime(now, 23 * 60 + 30), now - (10 * 60 + 30) * 60) << "yesterday evening";
  EXPECT_EQ(PreviousDailyTime(now, 2 * 60), now - 8 * 3600) << "earlier today";
  // The limits complement each other: the next time is strictly after now, the previous one is at
  // or before it. At 10:00 exactly, a 10:00 backup is due now for one and tomorrow for the other.
  EXPECT_EQ(PreviousDailyTime(now, 10 * 60), now) << "the minute now counts as passed";
}

TEST(BackupSettingsTest, FormatIsZstOrGz) {
  platform::OperatorNotices().SetPrintOnStandardError(false);
  std::size_t notices = 0;
  EXPECT_EQ(SettingsOf({"[sauvegarde]", "BackupFormat=gz"}, &notices).fFormat, TBackupFormat::Gz);
  EXPECT_EQ(notices, 0u);
  // Kept in a variable because the default depends on whether zstd is available; an unknown format
  // must give this same value whichever it is.
  const TBackupFormat byDefault = SettingsOf({"[general]"}).fFormat;
  EXPECT_EQ(SettingsOf({"[sauvegarde]", "BackupFormat=bz2"}, &notices).fFormat, byDefault);
  EXPECT_EQ(notices, 1u);
  if (ZstdAvailable()) {
    EXPECT_EQ(byDefault, TBackupFormat::Zst);
    EXPECT_EQ(SettingsOf({"[sauvegarde]", "BackupFormat=zst"}, &notices).fFormat, TBackupFormat::Zst);
    EXPECT_EQ(notices, 0u);
  }
  platform::OperatorNotices().AcknowledgeAll();
}

// Takes the year and month as written on a calendar and shifts them to what std::tm counts: years
// from 1900, months from 0. The hour defaults to that of the daily backup.
std::time_t Local(int aYear, int aMonth, int aDay, int aHour = 23, int aMinute = 30) {
  std::tm at{};
  at.tm_year = aYear - 1900;
  at.tm_mon = aMonth - 1;
  at.tm_mday = aDay;
  at.tm_hour = aHour;
  at.tm_min = aMinute;
  at.tm_isdst = -1;
  return std::mktime(&at);
}

// The way back from Local: the time is split in the local zone, so an archive made for Local(2026,
// 12, 10) is named 20261210-233000.
std::string NameAt(std::time_t aTime, TBackupFormat aFormat = TBackupFormat::Gz) {
  std::tm local{};
  localtime_r(&aTime, &local);
  return BackupArchiveName(local, aFormat);
}

TEST(BackupArchivesTest, NamesOfBothFormatsGiveTheirTime) {
  std::tm at{};
  at.tm_year = 2026 - 1900;
  // Months count from 0, so 11 appears as 12 in the name.
  at.tm_mon = 11;
  at.tm_mday = 15;
  at.tm_hour = 23;
  at.tm_min = 30;
  at.tm_sec = 7;
  EXPECT_EQ(BackupArchiveName(at, TBackupFormat::Gz), "sauvegarde-20261215-233007.tar.gz");
  EXPECT_EQ(BackupArchiveName(at, TBackupFormat::Zst), "sauvegarde-20261215-233007.tar.zst");
  EXPECT_EQ(BackupArchiveTime("sauvegarde-20261215-233007.tar.gz"), "15/12/2026 23:30:07");
  EXPECT_EQ(BackupArchiveTime("sauvegarde-20261215-233007.tar.zst"), "15/12/2026 23:30:07");
  // Refused in turn for a suffix after the format, a letter among the digits, an unknown
  // compression and a missing prefix.
  for (const char* other : {"sauvegarde-20261215-233007.tar.gz.partiel", "sauvegarde-2026121x-233007.tar.gz",
                            "sauvegarde-20261215-233007.tar.bz2", "autre.tar.zst"})
    EXPECT_EQ(BackupArchiveTime(other), "") << other;
  // The names do not depend on this field, but mktime does: it has to be set before the comparison
  // with the time read from the name.
  at.tm_isdst = -1;
  EXPECT_EQ(BackupArchiveStart("sauvegarde-20261215-233007.tar.zst"), std::mktime(&at));
  EXPECT_EQ(BackupArchiveStart("autre.tar.gz"), std::nullopt);
}

// An archive of the rotation's folder: taken at fNamed (its name), its file written at fWritten.
struct TArchiveFile {
  std::time_t fNamed;
  std::time_t fWritten;
  TBackupFormat fFormat = TBackupFormat::Gz;
};

TEST(BackupArchivesTest, RotationRemovesTheOldestByTheTimeTakenNeverTheOneJustMade) {
  const std::time_t d10 = Local(2026, 12, 10), d11 = Local(2026, 12, 11), d12 = Local(2026, 12, 12),
                    d13 = Local(2026, 12, 13), ahead = Local(2031, 3, 1), ahead2 = Local(2031, 3, 2);
  struct TCase {
    const char* fName;
    std::vector<TArchiveFile> fArchives;  // the first is the one just made
    int fKeep;
    std::vector<std::size_t> fRemaining;  // indexes into fArchives
  };
  // With keep 2, 13 and 12 December stay and 11 and 10 go. With keep 3, both archives of 2031 go
  // before that of 10 December, which is older but not ahead of the clock. In the third case now
  // is 10 December, so 12 and 13 are ahead and go. In the fourth, the archive named 12 was written
  // on the 10th and counts as older than the 11th. Keep 0 still leaves index 0.
  const TCase cases[] = {
      {"the oldest go, both formats counted",
       {{d13, d13}, {d10, d10, TBackupFormat::Zst}, {d12, d12}, {d11, d11, TBackupFormat::Zst}},
       2,
       {0, 2}},
      {"archives taken while the clock ran ahead go first, then the oldest",
       {{d13, d13}, {d10, d10}, {ahead, ahead}, {ahead2, ahead2}, {d12, d12}},
       3,
       {0, 4, 1}},
      {"the clock went back: the archive just made is kept", {{d10, d10}, {d12, d12}, {d13, d13}}, 1, {0}},
      {"a name later than its file's time counts by the file's time",
       {{d13, d13}, {d12, d10}, {d11, d11}},
       2,
       {0, 2}},
      {"keep below one keeps the one just made", {{d12, d12}, {d13, d13}}, 0, {0}},
  };
  for (const TCase& c : cases) {
    TTestDataFolder folder;
    std::vector<std::string> names;
    for (const TArchiveFile& archive : c.fArchives) {
      names.push_back(NameAt(archive.fNamed, archive.fFormat));
      folder.WriteFile("S/" + names.back(), "x");
      // Sets access and modification times alike. It has to follow the write, which stamps the
      // file with the current time.
      const timespec times[2] = {{archive.fWritten, 0}, {archive.fWritten, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, folder.Path("S/" + names.back()).c_str(), times, 0), 0);
    }
    // A file whose name is no archive name neither counts towards keep nor is removed, in any of
    // the cases.
    folder.WriteFile("S/autre.tar.gz", "not an archive of ours");
    // The first archive is the one just made, and the time in its name serves as the current time.
    PruneBackupArchives(platform::RealFileSystem(), folder.Path("S"), c.fKeep, names[0],
                        c.fArchives[0].fNamed);
    std::vector<std::string> expected{"autre.tar.gz"};
    for (std::size_t i : c.fRemaining) expected.push_back(names[i]);
    // ListFiles gives names in order, while fRemaining lists indexes in any order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.ListFiles("S"), expected) << c.fName;
  }
}

TEST(BackupArchivesTest, InterruptedArchivesAreRemovedAndOnlyThem) {
  TTestDataFolder folder;
  for (const char* name :
       {"sauvegarde-20261213-233000.tar.gz.partiel", "sauvegarde-20261214-233000.tar.zst.partiel",
        "sauvegarde-20261215-233000.tar.zst", "notes.partiel"})
    folder.WriteFile(std::string("S/") + name, "x");
  // The list returned names the files removed: the partial archives of both formats. The finished
  // archive and notes.partiel, which lacks the archive name, stay.
  EXPECT_EQ(RemoveInterruptedArchives(platform::RealFileSystem(), folder.Path("S")).size(), 2u);
  EXPECT_EQ(folder.ListFiles("S"),
            (std::vector<std::string>{"notes.partiel", "sauvegarde-20261215-233000.tar.zst"}));
}

// A removal that fails (a read-only disk) leaves the archive, which is not named as removed.
TEST(BackupArchivesTest, AnArchiveThatCannotBeRemovedIsKeptAndNotNamed) {
  TTestDataFolder folder;
  const std::vector<std::string> names = {NameAt(Local(2026, 12, 13), TBackupFormat::Gz),
                                          NameAt(Local(2026, 12, 11), TBackupFormat::Gz),
                                          NameAt(Local(2026, 12, 12), TBackupFormat::Gz)};
  for (const std::string& name : names) folder.WriteFile("S/" + name, "x");
  folder.WriteFile("S/sauvegarde-20261210-233000.tar.gz.partiel", "x");
  platform::TFaultInjectingFileSystem faulty;
  // The failures are used up across both calls below: the first by the partial archive, the second
  // by the archive of 11 December. The third removal, of 12 December, goes through.
  faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Remove, 2);
  EXPECT_EQ(RemoveInterruptedArchives(faulty, folder.Path("S")), std::vector<std::string>{});
  // Keep 1 leaves only names[0], so two removals are tried, the oldest first. A failure does not
  // stop the rotation, and only the removal that succeeded is returned.
  EXPECT_EQ(PruneBackupArchives(faulty, folder.Path("S"), 1, names[0], Local(2026, 12, 13)),
            std::vector<std::string>{names[2]})
      << "the oldest could not be removed; the next one was";
  EXPECT_EQ(folder.ListFiles("S"),
            (std::vector<std::string>{"sauvegarde-20261210-233000.tar.gz.partiel", names[1], names[0]}));
}

}  // namespace
