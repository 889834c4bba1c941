// Starting backups: one at a time, from the command line only from the server's own machine, and a
// missed daily backup caught up after a start; when the operator is warned of an old backup.
#include "server/backup/backups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/operator_notices.h"
#include "server/backup/backup_requests.h"
#include "support/server_harness.h"

namespace {

// Runs real backups of a temporary data folder and follows them through the status and the log
// lines. Starting a backup only marks it as running; its end is handled on the io_context, so the
// tests run that context until fRunning falls back to false. Configure comes first, because it
// looks through the archive folder for the last good backup and for leftovers. The paths ./Data
// and ./Sauvegardes are relative, so each test with a folder also makes it the working directory.
// Where dates matter, a clock is passed in.
class BackupsTest : public ::testing::Test {
 protected:
  TTestDataFolder fFolder;
  // Declared after fFolder, whose path it needs, and so destroyed before it.
  TScopedWorkingDirectory fCwd{fFolder.Home()};
  asio::io_context fIo;
  std::vector<std::string> fLog;
  platform::TFiles fFiles;
  // Declared last so that it is destroyed first, while the files, the io_context and the log it
  // refers to still exist.
  TBackups fBackups{fFiles, fIo, [this](const std::string& line) { fLog.push_back(line); }};
};

TEST_F(BackupsTest, OneBackupAtATimeAndEachEndsInTheLogAndTheStatus) {
  fBackups.Configure(TBackupSettings{});
  EXPECT_FALSE(fBackups.Status().LastGoodBackupTooOld(std::time(nullptr))) << "none yet, but just started";
  EXPECT_EQ(StartBackupRequest(fBackups, "127.0.0.1"), "demarree");
  // The first backup cannot have ended yet: nothing has run fIo since it started, so this answer
  // does not depend on speed.
  EXPECT_EQ(StartBackupRequest(fBackups, "127.0.0.1"), "deja en cours");
  EXPECT_FALSE(fBackups.Start("operateur"));
  EXPECT_TRUE(fBackups.Status().fRunning);
  while (fBackups.Status().fRunning) fIo.run_one();
  ASSERT_TRUE(fBackups.Status().fLastSucceeded) << fBackups.Status().fLastResult;
  EXPECT_FALSE(fBackups.Status().LastGoodBackupTooOld(std::time(nullptr)));
  // One line for the start and one for the end: the two attempts refused in between wrote nothing.
  ASSERT_EQ(fLog.size(), 2u);
  EXPECT_NE(fLog[0].find("Sauvegarde demarree (commande)"), std::string::npos) << fLog[0];
  EXPECT_NE(fLog[1].find("Sauvegarde reussie : " + fBackups.Status().fLastArchive), std::string::npos)
      << fLog[1];
  EXPECT_TRUE(fBackups.Start("operateur")) << "the next one may start";
  while (fBackups.Status().fRunning) fIo.run_one();
  // The folder of kept versions is looked for only after the second backup has ended and Stop has
  // returned.
  fBackups.Stop();
  EXPECT_FALSE(fFolder.Exists(std::string("Data/") + CONST_BACKUP_KEEP_FOLDER)) << "kept versions removed";
}

TEST_F(BackupsTest, CommandLineRequestsFromAnotherMachineAreRefused) {
  platform::OperatorNotices().SetPrintOnStandardError(false);
  // An empty answer marks the refusal, apart from "demarree" and "deja en cours" given to the
  // local machine.
  EXPECT_EQ(StartBackupRequest(fBackups, "192.168.1.20"), "");
  EXPECT_EQ(BackupStatusRequest(fBackups, "192.168.1.20"), "");
  EXPECT_FALSE(fBackups.Status().fRunning);
  EXPECT_EQ(BackupStatusRequest(fBackups, "127.0.0.1").substr(0, 2), "0;");
}

TEST_F(BackupsTest, LastGoodArchiveOfTheFolderIsKnownAtStart) {
  fFolder.WriteFile("Sauvegardes/sauvegarde-20261214-233000.tar.gz", "x");
  fFolder.WriteFile("Sauvegardes/sauvegarde-20261215-233000.tar.gz", "x");
  fBackups.Configure(TBackupSettings{});
  // No backup has run here: Configure alone finds the newer of the two files, and the time shown
  // is the one in its name.
  EXPECT_EQ(fBackups.Status().fLastGoodTime, "15/12/2026 23:30:00");
  EXPECT_EQ(fBackups.Status().fLastArchive, "./Sauvegardes/sauvegarde-20261215-233000.tar.gz");
}

// A local time, as the clock of the office shows it.
std::time_t LocalTime(int aDay, int aHour, int aMinute) {
  std::tm at{};
  at.tm_year = 2026 - 1900;
  at.tm_mon = 11;
  at.tm_mday = aDay;
  at.tm_hour = aHour;
  at.tm_min = aMinute;
  // -1 leaves it to mktime to decide whether summer time applies in the local zone.
  at.tm_isdst = -1;
  return std::mktime(&at);
}

TEST(BackupCatchUpTest, MissedDailyBackupIsTakenOnceAfterStart) {
  struct TCase {
    const char* fName;
    const char* fLastArchive;  // nullptr: none in the folder
    std::optional<int> fDailyMinute;
    std::time_t fNow;
    bool fCatchUp;
  };
  const int evening = 23 * 60 + 30;
  // At 10:00 on the 15th the last daily time was 23:30 on the 14th: an archive of that very second
  // is enough, one of the 13th is not, and the operator's at 02:00 on the 15th is later still. At
  // 23:31 on the 15th the last daily time is 23:30 that evening, so the archive of the 14th no
  // longer counts. Without a daily time nothing can have been missed.
  const TCase cases[] = {
      {"last night's backup is there", "sauvegarde-20261214-233000.tar.gz", evening, LocalTime(15, 10, 0),
       false},
      {"last night's was missed", "sauvegarde-20261213-233000.tar.gz", evening, LocalTime(15, 10, 0), true},
      {"no backup ever", nullptr, evening, LocalTime(15, 10, 0), true},
      {"an operator's backup since last night", "sauvegarde-20261215-020000.tar.gz", evening,
       LocalTime(15, 10, 0), false},
      {"started just after tonight's time", "sauvegarde-20261214-233000.tar.gz", evening,
       LocalTime(15, 23, 31), true},
      {"no daily backup set", "sauvegarde-20261201-233000.tar.gz", std::nullopt, LocalTime(15, 10, 0), false},
  };
  for (const TCase& c : cases) {
    TTestDataFolder folder;
    TScopedWorkingDirectory cwd(folder.Home());
    if (c.fLastArchive) folder.WriteFile(std::string("Sauvegardes/") + c.fLastArchive, "x");
    asio::io_context io;
    std::vector<std::string> log;
    platform::TFiles files;
    // The clock answers fNow throughout the case, so the archive made by the catch-up is dated
    // fNow too.
    TBackups backups(
        files, io, [&log](const std::string& line) { log.push_back(line); }, "./Data",
        [&c] { return c.fNow; });
    TBackupSettings settings;
    settings.fDailyMinute = c.fDailyMinute;
    backups.Configure(settings);

    // With no delay the check is ready at once; poll runs what is ready without waiting, so the
    // backup is started by then or not at all.
    backups.CatchUpMissedBackupAfter(std::chrono::milliseconds(0));
    io.poll();
    EXPECT_EQ(backups.Status().fRunning, c.fCatchUp) << c.fName;
    if (!c.fCatchUp) continue;
    while (backups.Status().fRunning) io.run_one();
    EXPECT_TRUE(backups.Status().fLastSucceeded) << c.fName << ": " << backups.Status().fLastResult;
    ASSERT_FALSE(log.empty()) << c.fName;
    EXPECT_NE(log[0].find("Sauvegarde demarree (rattrapage)"), std::string::npos)
        << c.fName << ": " << log[0];
    // Asked again with the same clock: the archive just made at fNow is later than the last daily
    // time, so nothing is missed any more.
    backups.CatchUpMissedBackupAfter(std::chrono::milliseconds(0));
    // The context stops when it runs out of work, and a stopped one would let poll return without
    // running the check; the test would then pass for nothing.
    io.restart();
    io.poll();
    EXPECT_FALSE(backups.Status().fRunning) << c.fName << ": caught up once only";
  }
}

TEST(BackupRotationTest, AStartClearsInterruptedBackupsAndAClockThatRanAheadLosesNoNewArchive) {
  TTestDataFolder folder;
  TScopedWorkingDirectory cwd(folder.Home());
  // Archives taken while the clock showed 2031, then the clock put right; a backup killed meanwhile.
  const std::vector<std::string> ahead = {"sauvegarde-20310301-233000.tar.gz",
                                          "sauvegarde-20310302-233000.tar.zst"};
  for (const std::string& name : ahead) folder.WriteFile("Sauvegardes/" + name, "x");
  folder.WriteFile("Sauvegardes/sauvegarde-20310303-233000.tar.zst.partiel", "x");
  folder.WriteFile(std::string("Data/") + CONST_BACKUP_KEEP_FOLDER + "/1", "version gardee");
  // Captured by reference, so moving it forward in the loop below moves the clock of backups.
  std::time_t now = LocalTime(15, 10, 0);
  asio::io_context io;
  std::vector<std::string> log;
  platform::TFiles files;
  TBackups backups(
      files, io, [&log](const std::string& line) { log.push_back(line); }, "./Data", [&now] { return now; });
  TBackupSettings settings;
  settings.fKeep = 2;
  // Configure alone does the clearing, before any backup: first the versions kept in Data, then
  // the partial archive, with a log line for each.
  backups.Configure(settings);
  EXPECT_FALSE(folder.Exists("Sauvegardes/sauvegarde-20310303-233000.tar.zst.partiel"));
  EXPECT_FALSE(folder.Exists(std::string("Data/") + CONST_BACKUP_KEEP_FOLDER));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("versions gardees par une sauvegarde interrompue supprimees"), std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find("archive inachevee supprimee : ./Sauvegardes/sauvegarde-20310303"), std::string::npos)
      << log[1];
  EXPECT_EQ(backups.Status().fLastGood, 0) << "an archive dated ahead of the clock is no last good backup";

  // Each backup keeps itself and the newest other: those dated ahead go first, then the oldest.
  std::vector<std::string> made;
  // The clock moves on a minute each round, giving archives of 10:00:00 and 10:01:00 with
  // different names.
  for (int round = 0; round < 2; ++round, now += 60) {
    // A new partial archive is left before each backup, to show that a backup clears them too and
    // not just the start.
    folder.WriteFile("Sauvegardes/sauvegarde-20261201-233000.tar.gz.partiel", "x");
    ASSERT_TRUE(backups.Start("operateur"));
    while (backups.Status().fRunning) io.run_one();
    ASSERT_TRUE(backups.Status().fLastSucceeded) << backups.Status().fLastResult;
    // Cuts off the folder, since ListFiles gives bare names.
    made.push_back(backups.Status().fLastArchive.substr(std::string("./Sauvegardes/").size()));
  }
  EXPECT_TRUE(made[0].starts_with("sauvegarde-20261215-100000.tar.")) << made[0];
  // With keep 2, the first round has three archives and drops one of 2031; the second has three
  // again and drops the other. The two just made remain, already in order of name.
  EXPECT_EQ(folder.ListFiles("Sauvegardes"), made) << "both archives dated ahead removed, no partial left";
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return line.ends_with("archive la plus ancienne supprimee : ./Sauvegardes/" + ahead[0]);
  }));
}

TEST(BackupStatusTest, OperatorIsWarnedTwoDaysAfterTheLastGoodBackup) {
  const std::time_t start = LocalTime(10, 8, 0);
  const std::time_t day = 24 * 3600;
  TBackupStatus status;
  // Until there is a good backup, the two days are counted from this moment.
  status.fWatchedSince = start;
  EXPECT_FALSE(status.LastGoodBackupTooOld(start + day)) << "none yet, but the server has run a day only";
  EXPECT_TRUE(status.LastGoodBackupTooOld(start + 2 * day + 1)) << "none after two days";
  // From here the last good backup is the reference instead. The limit itself is not too old:
  // start + 3 days is exactly two days after it, and the warning comes one second later.
  status.fLastGood = start + day;
  EXPECT_FALSE(status.LastGoodBackupTooOld(start + 3 * day));
  EXPECT_TRUE(status.LastGoodBackupTooOld(start + 3 * day + 1));
}

}  // namespace
