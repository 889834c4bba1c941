// Starting backups: one at a time, and from the command line only from the server's own machine.
#include "server/backup/backups.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <string>
#include <vector>

#include "platform/operator_notices.h"
#include "server/backup/backup_requests.h"
#include "support/server_harness.h"

namespace {

class BackupsTest : public ::testing::Test {
 protected:
  TTestDataFolder fFolder;
  TScopedWorkingDirectory fCwd{fFolder.Home()};
  asio::io_context fIo;
  std::vector<std::string> fLog;
  TBackups fBackups{fIo, [this](const std::string& line) { fLog.push_back(line); }};
};

TEST_F(BackupsTest, OneBackupAtATimeAndEachEndsInTheLogAndTheStatus) {
  fBackups.Configure(TBackupSettings{});
  EXPECT_TRUE(fBackups.Status().LastGoodBackupTooOld(std::time(nullptr))) << "none yet";
  EXPECT_EQ(StartBackupRequest(fBackups, "127.0.0.1"), "demarree");
  EXPECT_EQ(StartBackupRequest(fBackups, "127.0.0.1"), "deja en cours");
  EXPECT_FALSE(fBackups.Start("operateur"));
  EXPECT_TRUE(fBackups.Status().fRunning);
  while (fBackups.Status().fRunning) fIo.run_one();
  ASSERT_TRUE(fBackups.Status().fLastSucceeded) << fBackups.Status().fLastResult;
  EXPECT_FALSE(fBackups.Status().LastGoodBackupTooOld(std::time(nullptr)));
  ASSERT_EQ(fLog.size(), 2u);
  EXPECT_NE(fLog[0].find("Sauvegarde demarree (commande)"), std::string::npos) << fLog[0];
  EXPECT_NE(fLog[1].find("Sauvegarde reussie : " + fBackups.Status().fLastArchive), std::string::npos) << fLog[1];
  EXPECT_TRUE(fBackups.Start("operateur")) << "the next one may start";
}

TEST_F(BackupsTest, CommandLineRequestsFromAnotherMachineAreRefused) {
  platform::OperatorNotices().SetPrintOnStandardError(false);
  EXPECT_EQ(StartBackupRequest(fBackups, "192.168.1.20"), "");
  EXPECT_EQ(BackupStatusRequest(fBackups, "192.168.1.20"), "");
  EXPECT_FALSE(fBackups.Status().fRunning);
  EXPECT_EQ(BackupStatusRequest(fBackups, "127.0.0.1").substr(0, 2), "0;");
}

TEST_F(BackupsTest, LastGoodArchiveOfTheFolderIsKnownAtStart) {
  fFolder.WriteFile("Sauvegardes/sauvegarde-20261214-233000.tar.gz", "x");
  fFolder.WriteFile("Sauvegardes/sauvegarde-20261215-233000.tar.gz", "x");
  fBackups.Configure(TBackupSettings{});
  EXPECT_EQ(fBackups.Status().fLastGoodTime, "15/12/2026 23:30:00");
  EXPECT_EQ(fBackups.Status().fLastArchive, "./Sauvegardes/sauvegarde-20261215-233000.tar.gz");
}

}  // namespace
