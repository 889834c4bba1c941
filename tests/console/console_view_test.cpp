// The backups in the console's status panel: the last backup, the last good one, and the warning when
// that one is too old.
#include "console/console_view.h"

#include <gtest/gtest.h>

#include "support/window_fixture.h"

namespace {

// A day and hour of December 2026, as tm_mon counts from 0. With tm_isdst at -1, mktime works out
// daylight saving itself. Starting from local time keeps the expected texts right in any time
// zone.
std::time_t LocalTime(int aDay, int aHour) {
  std::tm at{};
  at.tm_year = 2026 - 1900;
  at.tm_mon = 11;
  at.tm_mday = aDay;
  at.tm_hour = aHour;
  at.tm_isdst = -1;
  return std::mktime(&at);
}

class ConsoleStatusTest : public TWindowTest {};

TEST_F(ConsoleStatusTest, StatusPanelShowsTheBackupsAndWarnsWhenTheLastGoodOneIsOld) {
  const TConsoleStart start{"15/12/2026 10:00:00", std::chrono::steady_clock::now()};
  EXPECT_TRUE(StatusPanel(fForm, start)["backup"].is_null()) << "no backups kept";

  // The file holds one byte: its name alone makes it a good backup of 12/12/2026 at 23:30.
  fFolder.WriteFile("Sauvegardes/sauvegarde-20261212-233000.tar.gz", "x");
  const std::time_t now = LocalTime(15, 10);
  fForm.Sauvegardes = std::make_unique<TBackups>(
      fForm.fFiles, fIo, [](const std::string&) {}, "./Data", [now] { return now; });
  fForm.Sauvegardes->Configure(TBackupSettings{});
  ASSERT_TRUE(StatusPanel(fForm, start)["backup"].is_object());

  nlohmann::json backup = BackupPanel(fForm.Sauvegardes->Status(), now);
  EXPECT_TRUE(backup["last"].is_null()) << "none since the start";
  EXPECT_EQ(backup["lastGood"]["time"], "12/12/2026 23:30:00");
  EXPECT_EQ(backup["lastGood"]["archive"], "./Sauvegardes/sauvegarde-20261212-233000.tar.gz");
  // At 10:00 on the 15th that backup is 58 hours 30 minutes old, which is over the limit of the
  // default settings.
  EXPECT_TRUE(backup["tooOld"]);

  ASSERT_TRUE(fForm.Sauvegardes->Start("operateur"));
  // The backup advances only while handlers of fIo run, so it is still running here until the loop
  // below turns them.
  EXPECT_TRUE(BackupPanel(fForm.Sauvegardes->Status(), now)["running"]);
  while (fForm.Sauvegardes->Status().fRunning) fIo.run_one();
  backup = BackupPanel(fForm.Sauvegardes->Status(), now);
  EXPECT_FALSE(backup["running"]);
  EXPECT_TRUE(backup["last"]["succeeded"]) << backup.dump();
  EXPECT_EQ(backup["last"]["result"], "reussie");
  EXPECT_GT(backup["last"]["bytes"].get<std::uint64_t>(), 0u);
  EXPECT_GT(backup["last"]["files"].get<std::uint64_t>(), 5u) << "indexes, tables, Parametres.ini";
  // The backup is dated by the fixed clock given to TBackups.
  EXPECT_EQ(backup["lastGood"]["time"], "15/12/2026 10:00:00");
  EXPECT_FALSE(backup["tooOld"]);
  // BackupPanel takes the current time as an argument, so the same status can be judged two days
  // and one second later without waiting.
  EXPECT_TRUE(BackupPanel(fForm.Sauvegardes->Status(), now + 2 * 24 * 3600 + 1)["tooOld"]);
}

}  // namespace
