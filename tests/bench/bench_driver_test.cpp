// Smoke run of the benchmark driver on a small generated folder: it must complete, print its table
// with a row for every request id the server knows, and get from the server the replies that the
// generated documents call for. No figure is checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "generate_data/data_generator.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "server/request_dispatcher.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(BenchDriverTest, CompletesOnASmallFolderAndReportsEveryRequestId) {
  const TScratchFolder scratch("borvan-bench");
  const std::string& root = scratch.Root();
  TGeneratorOptions options;
  options.fOut = root + "/data";
  options.fReferenceFolder = std::string(BORVAN_SOURCE_DIR) + "/data/default/Data";
  options.fInvoices = 1000;
  // The recall and look-alike windows count back from the day the server runs.
  platform::DecodeDate(platform::Today(), options.fTodayYear, options.fTodayMonth, options.fTodayDay);
  GenerateDataFolder(options);

  const std::string command = std::string(BORVAN_BENCH_DRIVER_BINARY) + " --data " + root + "/data --work " +
                              root +
                              "/work --rounds 1 --reads 1 --startup-runs 1 --floor-runs 2 --probe-runs 20" +
                              " --pollers 3 --udp-seconds 3 --out " + root + "/table.txt > " + root +
                              "/stdout.txt 2> " + root + "/stderr.txt";
  const int status = std::system(command.c_str());
  const std::string out = platform::ReadWholeFile(root + "/stdout.txt").value_or("");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << out << platform::ReadWholeFile(root + "/stderr.txt").value_or("");

  const std::string table = platform::ReadWholeFile(root + "/table.txt").value_or("");
  EXPECT_NE(out.find(table), std::string::npos) << "the file holds the printed table";
  for (const char* row :
       {"process start to first answered request", "peak memory (VmHWM) once started",
        "durable replace, size of Factures.xml", "read and parse the three indexes",
        "bare UDP echo round trip", "probe \"test\" round trip", "replies lost",
        "longest probe round trip during the backup", "backup total time under load (",
        "backup total time, zst, idle server (reussie", "backup total time, gz, idle server (reussie",
        "restore of that archive into a new folder (zst)",
        "replies/s of one client, request log at its bounds",
        "malformed multi-part datagrams from 20 addresses", "INFOFACTURE every 100 ms during"})
    EXPECT_NE(table.find(row), std::string::npos) << row;
  for (const TCommand& row : CommandTable())
    EXPECT_NE(table.find("\n" + std::string(row.fId) + " "), std::string::npos) << row.fId;
  EXPECT_EQ(table.find("Empty replies"), std::string::npos) << table;
}

}  // namespace
