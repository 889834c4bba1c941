// Smoke run of the benchmark driver on a small generated folder: it must complete, print its table
// with a row for every request id the server knows, and get from the server the replies that the
// generated documents call for. No figure is checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "generate_data/data_generator.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "server/request_dispatcher.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// A generated office of 1,000 invoices in root/data.
void GenerateSmallOffice(const std::string& root) {
  TGeneratorOptions options;
  options.fOut = root + "/data";
  options.fReferenceFolder = std::string(BORVAN_SOURCE_DIR) + "/data/default/Data";
  options.fInvoices = 1000;
  // The recall and look-alike windows count back from the day the server runs.
  platform::DecodeDate(platform::Today(), options.fTodayYear, options.fTodayMonth, options.fTodayDay);
  GenerateDataFolder(options);
}

// Stores under code a copy of the last record of the index (its container closes with closing), and
// of its line file.
void AddCopyOfLastRecord(const std::string& data, const std::string& index, const std::string& folder,
                         const std::string& record, const std::string& closing, const std::string& code) {
  std::string text = platform::RealFileSystem().ReadWholeFile(data + "/" + index).value_or("");
  const std::size_t end = text.rfind(closing);
  const std::size_t begin = text.rfind("    <" + record + " code=\"", end);
  ASSERT_NE(begin, std::string::npos) << index;
  std::string copy = text.substr(begin, end - begin);
  const std::size_t codeAt = copy.find("code=\"") + 6;
  const std::string old = copy.substr(codeAt, copy.find('"', codeAt) - codeAt);
  for (std::size_t at = copy.find(old); at != std::string::npos; at = copy.find(old, at + code.size()))
    copy.replace(at, old.size(), code);
  text.insert(end, copy);
  ASSERT_TRUE(platform::RealFileSystem().WriteFile(data + "/" + index, text, true));
  fs::copy_file(data + "/" + folder + "/" + old + ".db", data + "/" + folder + "/" + code + ".db");
}

TEST(BenchDriverTest, CompletesOnASmallFolderAndReportsEveryRequestId) {
  const TScratchFolder scratch("borvan-bench");
  const std::string& root = scratch.Root();
  GenerateSmallOffice(root);

  const std::string command = std::string(BORVAN_BENCH_DRIVER_BINARY) + " --data " + root + "/data --work " +
                              root +
                              "/work --rounds 1 --reads 1 --startup-runs 1 --floor-runs 2 --probe-runs 20" +
                              " --pollers 3 --udp-seconds 3 --out " + root + "/table.txt --rows " + root +
                              "/rows.txt > " + root + "/stdout.txt 2> " + root + "/stderr.txt";
  const int status = std::system(command.c_str());
  const std::string out = platform::RealFileSystem().ReadWholeFile(root + "/stdout.txt").value_or("");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << out << platform::RealFileSystem().ReadWholeFile(root + "/stderr.txt").value_or("");

  const std::string table = platform::RealFileSystem().ReadWholeFile(root + "/table.txt").value_or("");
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
  EXPECT_EQ(table.find("refused)"), std::string::npos) << table;

  // The run's rows compared with themselves: every row is matched, at a ratio of one.
  const std::string sizes = root + "/sizes.txt";
  const std::string compare = std::string(BORVAN_BENCH_DRIVER_BINARY) + " --compare-sizes " + root +
                              "/rows.txt " + root + "/rows.txt --out " + sizes + " > /dev/null";
  ASSERT_EQ(std::system(compare.c_str()), 0);
  const std::string set = platform::RealFileSystem().ReadWholeFile(sizes).value_or("");
  for (const char* row : {"process start to first answered request", "peak memory (VmHWM) once started",
                          "UPDATEFACTURE ", "DELETEFACTURE ", "store UPDATEFACTURE, one client every 1 s"})
    EXPECT_NE(set.find(row), std::string::npos) << row << "\n" << set;
  EXPECT_EQ(set.find("one run only"), std::string::npos) << set;
  EXPECT_NE(set.find("1.00x"), std::string::npos) << set;
}

// An office whose last quote and credit note codes are the highest of their shapes: the numbering then
// hands out codes that a store refuses, and the requests the rows time must still store for real. Only
// the request mix is run.
TEST(BenchDriverTest, TimesRealStoresPastTheCodeSpacesAndRunsOnlyTheSectionsAsked) {
  const TScratchFolder scratch("borvan-bench-codes");
  const std::string& root = scratch.Root();
  GenerateSmallOffice(root);
  // The ten highest codes of each shape are taken, as in an office that used them all: the numbering's
  // look-back finds none free.
  for (int n = 99990; n <= 99999; ++n)
    AddCopyOfLastRecord(root + "/data/Data", "Devis.xml", "Devis", "devis", "  </devis>\r\n</bases>",
                        "DE" + std::to_string(n));
  for (int n = 9990; n <= 9999; ++n)
    AddCopyOfLastRecord(root + "/data/Data", "Avoirs.xml", "Avoirs", "avoir", "  </avoirs>\r\n</bases>",
                        "AV" + std::to_string(n));

  const std::string command = std::string(BORVAN_BENCH_DRIVER_BINARY) + " --data " + root + "/data --work " +
                              root + "/work --sections requests --rounds 2 --reads 1 --floor-runs 2 --out " +
                              root + "/table.txt > /dev/null 2> " + root + "/stderr.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << platform::RealFileSystem().ReadWholeFile(root + "/stderr.txt").value_or("");
  const std::string table = platform::RealFileSystem().ReadWholeFile(root + "/table.txt").value_or("");
  for (const char* id : {"UPDATEDEVIS", "UPDATEAVOIR", "DEVISTOFACTURE", "DELETEAVOIR", "DELETEDEVIS"})
    EXPECT_NE(table.find("\n" + std::string(id) + " "), std::string::npos) << id << "\n" << table;
  EXPECT_EQ(table.find("refused)"), std::string::npos) << table;
  EXPECT_EQ(table.find("Empty replies"), std::string::npos) << table;
  for (const char* skipped : {"process start to first answered request", "probe \"test\" round trip",
                              "backup total time", "index files behind the last acknowledged change"})
    EXPECT_EQ(table.find(skipped), std::string::npos) << skipped;

  const std::string unknown = std::string(BORVAN_BENCH_DRIVER_BINARY) + " --data " + root +
                              "/data --sections requests,nosuch > /dev/null 2>&1";
  EXPECT_NE(std::system(unknown.c_str()), 0) << "an unknown section is refused";
}

// The size row set of two hand-made runs: rows are matched although their names carry a size, each
// figure's ratio is the larger run's over the smaller's, and the rows of one run only are named.
TEST(BenchDriverTest, SizeRowSetMatchesRowsAcrossSizesAndGivesTheirRatios) {
  const TScratchFolder scratch("borvan-bench-sizes");
  const std::string& root = scratch.Root();
  ASSERT_TRUE(
      platform::RealFileSystem().WriteFile(root + "/small.rows",
                                           "# invoices-100\n"
                                           "floors\tdurable replace of Factures.xml (333 KB)\t30\t2\t4\tms\n"
                                           "work\tUPDATEFACTURE\t30\t10\t20\tms\n"
                                           "work\tread the 19 line files\t3\t1.5\t-\tms\n"
                                           "work\tgone at the larger size\t1\t1\t-\tms\n",
                                           true));
  ASSERT_TRUE(platform::RealFileSystem().WriteFile(
      root + "/large.rows",
      "# invoices-900\n"
      "work\tUPDATEFACTURE\t30\t15\t-\tms\n"
      "floors\tdurable replace of Factures.xml (3,333 KB)\t30\t6\t8\tms\n"
      "work\tread the 171 line files\t3\t6\t-\tms\n"
      "memory\tnew at the larger size\t1\t800\t-\tMB\n",
      true));
  const std::string command = std::string(BORVAN_BENCH_DRIVER_BINARY) + " --compare-sizes " + root +
                              "/small.rows " + root + "/large.rows > " + root + "/set.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string set = platform::RealFileSystem().ReadWholeFile(root + "/set.txt").value_or("");
  const auto row = [&set](const std::string& aName) {
    const std::size_t at = set.find("\n" + aName + " ");
    return at == std::string::npos ? std::string() : set.substr(at + 1, set.find('\n', at + 1) - at - 1);
  };
  struct TCase {
    const char* fName;
    std::vector<const char*> fFigures;  // in the order printed
  } cases[] = {
      {"durable replace of Factures.xml (333 KB)", {"2.000", "6.000", "3.00x", "4.000", "8.000", "2.00x"}},
      {"UPDATEFACTURE", {"10.0", "15.0", "1.50x", "-", "-", "-"}},
      {"read the 19 line files", {"1.500", "6.000", "4.00x"}}};
  for (const TCase& c : cases) {
    const std::string line = row(c.fName);
    ASSERT_FALSE(line.empty()) << c.fName << "\n" << set;
    std::size_t from = std::string(c.fName).size();
    for (const char* figure : c.fFigures) {
      const std::size_t at = line.find(figure, from);
      ASSERT_NE(at, std::string::npos) << figure << " in " << line;
      from = at + std::string(figure).size();
    }
  }
  EXPECT_LT(set.find("-- floors"), set.find("-- work")) << "sections in the smaller run's order";
  EXPECT_NE(set.find("invoices-100 only: gone at the larger size"), std::string::npos) << set;
  EXPECT_NE(set.find("invoices-900 only: new at the larger size"), std::string::npos) << set;

  ASSERT_TRUE(platform::RealFileSystem().WriteFile(
      root + "/broken.rows", "# invoices-1\nwork\tUPDATEFACTURE\tten\t1\t-\tms\n", true));
  const std::string broken = std::string(BORVAN_BENCH_DRIVER_BINARY) + " --compare-sizes " + root +
                             "/small.rows " + root + "/broken.rows > /dev/null 2>&1";
  EXPECT_NE(std::system(broken.c_str()), 0) << "a file that is not one of rows is refused";
}

}  // namespace
