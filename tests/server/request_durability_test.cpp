// Every request that writes is all or nothing: a request whose files cannot be written changes neither
// the files nor memory and is answered as refused; a crash at any file operation of a request leaves,
// after a restart, either the whole request or none of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/file_transaction.h"
#include "platform/operator_notices.h"
#include "platform/spare_files.h"
#include "server/borvan_server_unit.h"
#include "server/request_dispatcher.h"
#include "support/server_harness.h"

namespace {

namespace fs = std::filesystem;

// Requests come from kClient unless a case says otherwise. The other address belongs to a second
// client, which holds a reserved invoice code in the prepared data.
const char* const kClient = "10.0.0.5";
const char* const kOtherClient = "10.0.0.9";

// Puts the number of lines between the header and the lines, so the count cannot disagree with
// what follows. A header "DE7001;7" with the single line "C;c;2;1;2" gives "DE7001;7;1;C;c;2;1;2".
std::string LineMessage(const std::string& header, const std::vector<std::string>& lines) {
  std::string msg = header + ";" + std::to_string(lines.size());
  for (const std::string& line : lines) msg += ";" + line;
  return msg;
}

// A server on a data folder, in this process; destroyed without closing, it is a server that crashed.
struct TServer {
  // Declared before the form, which is built on it, and so destroyed after it.
  asio::io_context fIo;
  TBorvanServer_Form fForm{fIo};

  // Follows the start-up order: create the form, then run the initialisation timer's handler by
  // hand instead of waiting for it. Requests are sent once both have succeeded.
  TServer() {
    EXPECT_TRUE(fForm.FormCreate()) << fForm.StartupError();
    fForm.Initialisation_TimerTimer();
    EXPECT_TRUE(fForm.IsInitialised());
  }
  std::string Send(const std::string& id, const std::string& msg, const std::string& ip = kClient) {
    return DispatchRequest(fForm, id, msg, ip);
  }
  // Called before the first memory snapshot, so whatever these three requests change is already
  // included on both sides of the comparison.
  void Subscribe() {
    for (const char* id : {"GRILLEFACTURES", "GRILLEDEVIS", "GRILLEAVOIRS"}) Send(id, "");
  }
};

// What a request may change in memory, in a comparable form.
struct TMemory {
  std::vector<std::string> fItems;
  // Compares the items in order, so snapshots have to be built in the same sequence, as MemoryOf
  // does.
  bool operator==(const TMemory&) const = default;
};

// The items of a that b lacks, for a readable failure.
std::string Missing(const TMemory& a, const TMemory& b) {
  // Looks in one direction and ignores order and repeats, so callers run it both ways, and use it
  // to explain a difference already found with ==.
  std::string text;
  for (const std::string& item : a.fItems)
    if (std::find(b.fItems.begin(), b.fItems.end(), item) == b.fItems.end()) text += "[" + item + "]\n";
  return text;
}

// Flattens the pending updates into one line per queue, such as "key:a|b|", so that a changed
// entry, queue or order changes the text.
std::string Queues(const TGrille& grille) {
  std::string text;
  for (int i = 0; i < grille.Updates().GetCount(); ++i) {
    const TPairStringStringList* queue = grille.Updates().GetItem(i);
    text += queue->ValStr + ":";
    for (const std::string& entry : queue->ValStringList) text += entry + "|";
    text += "\n";
  }
  return text;
}

TMemory MemoryOf(TBorvanServer_Form& form) {
  TMemory memory;
  for (TGrille* grille : {&form.GrilleFactures, &form.GrilleDevis, &form.GrilleAvoirs}) {
    memory.fItems.push_back(grille->JoinedLines());
    memory.fItems.push_back(Queues(*grille));
  }
  for (const std::string& pair : form.Similarity.SimilarityList()) memory.fItems.push_back("pair " + pair);
  memory.fItems.push_back("numbers " + std::to_string(form.Numbering->NouveauNumeroDeFacture()) + " " +
                          std::to_string(form.Numbering->NouveauNumeroDeDevis()) + " " +
                          std::to_string(form.Numbering->NouveauNumeroDAvoir()));
  const TListOfPairOfStrings& reserved = form.Numbering->CodesPieceReserves();
  for (int i = 0; i < reserved.GetCount(); ++i)
    memory.fItems.push_back("reserved " + reserved.GetItem(i)->Key + " " + reserved.GetItem(i)->Value);
  for (TXMLDBManager* store :
       {form.FacturesXMLDBMgr.get(), form.DevisXMLDBMgr.get(), form.AvoirsXMLDBMgr.get()})
    memory.fItems.push_back(store->XMLText());
  return memory;
}

// The business's files under Data/ (not the request log, the spares nor the history of changes, which
// the history's own checks cover), trash names without their time stamp.
std::map<std::string, std::string> FilesOf(const std::string& home) {
  std::map<std::string, std::string> files;
  const fs::path data = fs::path(home) / "Data";
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), data).string();
    // The checkpoint marker names the last checkpoint's new files: it says nothing of the business.
    if (platform::IsSpareFileName(name) || name.starts_with("logsGestion_Server.txt") ||
        name == "Index.checkpoint" || name.starts_with("Historique/") || name == "Parametres.ini" ||
        name.starts_with("Pays") || name == "Psychotropes.db" || name == "Stupefiants.db" ||
        (name == "RequeteEnCours.journal" &&
         platform::JournalListsNoChange(
             platform::RealFileSystem().ReadWholeFile(entry.path().string()).value_or(""))))
      continue;
    if (name.starts_with("Poubelle/")) name = name.substr(0, name.find('-'));
    files[name] = platform::RealFileSystem().ReadWholeFile(entry.path().string()).value_or("<unreadable>");
  }
  return files;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// One request to run through both tests. fName becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct TRequestCase {
  const char* fName;
  const char* fId;
  std::string fMsg;
  const char* fIp = kClient;
};

// GoogleTest prints parameters through this function; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const TRequestCase& c, std::ostream* os) {
  *os << c.fName;
}

std::vector<TRequestCase> MutatingRequests() {
  return {
      {"NewFactureCode", "NEWFACTURECODE", ""},
      {"NewDevisCode", "NEWDEVISCODE", ""},
      {"NewAvoirCode", "NEWAVOIRCODE", ""},
      {"CancelReservation", "CANCELRESERVATION", "FA36003"},
      {"DuplicateFacture", "DUPLICATEFACTURE", "FA36001"},
      {"DuplicateFA0Facture", "DUPLICATEFA0FACTURE", "FA36001"},
      {"DuplicateDevis", "DUPLICATEDEVIS", "DE7001"},
      {"DuplicateAvoir", "DUPLICATEAVOIR", "AV2001"},
      {"DeleteFacture", "DELETEFACTURE", "FA36001"},
      {"DeleteDevis", "DELETEDEVIS", "DE7001"},
      {"DeleteAvoir", "DELETEAVOIR", "AV2001"},
      {"UpdateFacture", "UPDATEFACTURE",
       LineMessage("FA36001;02/03/2026;0123;PHARMA NORD;5;6;1;100", {"A1;ASPIRINE;1;5;5"})},
      {"NewFacture", "UPDATEFACTURE",
       LineMessage("FA36003;02/03/2026;0123;PHARMA NORD;5;6;1;100", {"A1;ASPIRINE;1;5;5"})},
      {"UpdateDevis", "UPDATEDEVIS",
       LineMessage("DE7001;02/03/2026;0123;PHARMA NORD;2;3;1;7", {"C;c;2;1;2"})},
      {"UpdateAvoir", "UPDATEAVOIR", "AV2001;02/03/2026;0123;PHARMA NORD;9;9,6;1;D;d;2;1;2"},
      {"FactureToDevis", "FACTURETODEVIS", "FA36001"},
      {"DevisToFacture", "DEVISTOFACTURE", "DE7001"},
      {"ScinderFacture", "SCINDERFACTURE", "FA36001;2"},
      {"FusionnerFactures", "FUSIONNERFACTURE", "FA36001;FA36002"},
      {"AddLotEtPeremption", "ADDLOTETPEREMPTION", "1001;VITAMINE C;L22;12/2030;FA36001;FA36002"},
      {"InfoBlStoresTheNoteSorted", "INFOBL", "FA36002"},
  };
}

// A request of each row that changes nothing, with a message naming documents of the folder.
std::vector<TRequestCase> ReadOnlyRequests() {
  return {
      {"GrilleFacturesPourStats", "GRILLEFACTURESPOURSTATS", ""},
      {"GrilleFacturesPourStatsPays", "GRILLEFACTURESPOURSTATSPAYS", ""},
      {"InfoDevis", "INFODEVIS", "DE7001"},
      {"InfoAvoir", "INFOAVOIR", "AV2001"},
      {"InfoFacture", "INFOFACTURE", "FA36001"},
      {"InfoComptableFacture", "INFOCOMPTABLEFACTURE", "FA36001"},
      {"InfoImpressionFacture", "INFOIMPRESSIONFACTURE", "FA36001"},
      {"InfoImpressionDevis", "INFOIMPRESSIONDEVIS", "DE7001"},
      {"InfoImpressionAvoir", "INFOIMPRESSIONAVOIR", "AV2001"},
      {"RechercheFacture", "RECHERCHEFACTURE", "FA36"},
      {"RechercheDevis", "RECHERCHEDEVIS", "DE7"},
      {"RechercheAvoir", "RECHERCHEAVOIR", "AV2"},
      {"ListeFacturesSimilaires", "LISTEFACTURESSIMILAIRES", ""},
      {"ListeFacturesPourControleStock", "LISTEFACTURESPOURCONTROLESTOCK", ""},
      {"GrilleClientsAvecFacturesContenantCip", "GRILLECLIENTSAVECFACTURESCONTENANTCIP", ";A1"},
      {"FactureToCsv", "FACTURETOCSV", "FA36001"},
      {"FactureToWinpharmaTxt", "FACTURETOWINPHARMATXT", "FA36001"},
      {"DevisToWinpharmaTxt", "DEVISTOWINPHARMATXT", "DE7001"},
  };
}

// The ids of the cases, sorted.
std::vector<std::string> IdsOf(const std::vector<TRequestCase>& cases) {
  std::vector<std::string> ids;
  for (const TRequestCase& c : cases) ids.emplace_back(c.fId);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The ids of the command table's rows whose flags the predicate accepts, sorted.
template <typename TPredicate>
std::vector<std::string> RowIds(TPredicate aAccepts) {
  std::vector<std::string> ids;
  for (const TCommand& row : CommandTable())
    if (aAccepts(row)) ids.emplace_back(row.fId);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A row flagged as changing what the server stores is enumerated below, so that its refusal and every
// crash during it are tried; a row flagged as changing nothing is tried as changing nothing.
TEST(RequestFlagsTest, EveryRowIsTriedAsItsFlagsSay) {
  EXPECT_EQ(IdsOf(MutatingRequests()),
            RowIds([](const TCommand& row) { return ChangesStoredData(row.fId); }));
  EXPECT_EQ(IdsOf(ReadOnlyRequests()),
            RowIds([](const TCommand& row) { return row.fFlags == CONST_REQ_READ_ONLY; }));
}

// A data folder holding two look-alike invoices, a quote, a credit note and a code reserved by
// another client (FA36003), made once and copied for each run.
class RequestDurabilityTest : public ::testing::TestWithParam<TRequestCase> {
 protected:
  static void SetUpTestSuite() {
    platform::OperatorNotices().SetPrintOnStandardError(false);
    sTemplate = std::make_unique<TTestDataFolder>();
    TScopedWorkingDirectory cwd(sTemplate->Home());
    TServer server;
    server.Send("UPDATEFACTURE", LineMessage("FA36001;01/03/2026;0123;PHARMA NORD;30;36;6;100",
                                             {"A1;ASPIRINE;1;10;10", "B2;SIROP;2;10;20", "C3;GEL;1;0;0"}));
    server.Send("UPDATEFACTURE", LineMessage("FA36002;03/03/2026;0123;PHARMA NORD;30;36;6;100",
                                             {"A1;ASPIRINE;1;10;10", "B2;SIROP;2;10;20", "C3;GEL;1;0;0"}));
    server.Send("UPDATEDEVIS", LineMessage("DE7001;01/03/2026;0456;PHARMA SUD;1;1;0;1", {"C;c;1;1;1"}));
    server.Send("UPDATEAVOIR", "AV2001;01/03/2026;0789;PHARMA EST;8;9,6;1;D;d;1;1;1");
    EXPECT_EQ(server.Send("NEWFACTURECODE", "", kOtherClient), "FA36003");
    server.Send("ADDLOTETPEREMPTION", "1001;VITAMINE C;L22;12/2030;FA36002;FA36002");
    server.fForm.Close(0);
  }
  static void TearDownTestSuite() {
    sTemplate.reset();
    platform::OperatorNotices().SetPrintOnStandardError(true);
  }
  void SetUp() override {
    fs::remove_all(fFolder.Path("Data"));
    fs::copy(sTemplate->Path("Data"), fFolder.Path("Data"), fs::copy_options::recursive);
    fFolder.SetPort(fFolder.Port());
  }

  // Shared by the whole suite and released in TearDownTestSuite, since building it takes a server
  // and several requests.
  static std::unique_ptr<TTestDataFolder> sTemplate;
  TTestDataFolder fFolder;
  // Initialised from fFolder, so it has to stay below it. It is also destroyed first, which
  // restores the working directory before the folder goes.
  TScopedWorkingDirectory fCwd{fFolder.Home()};
};

std::unique_ptr<TTestDataFolder> RequestDurabilityTest::sTemplate;

TEST_P(RequestDurabilityTest, FailedWritesChangeNothingAndTheSameRequestSucceedsOnceThereIsRoom) {
  const TRequestCase& c = GetParam();
  TServer server;
  server.Subscribe();
  const TMemory memoryBefore = MemoryOf(server.fForm);
  const auto filesBefore = FilesOf(fFolder.Home());
  {
    platform::TFaultInjectingFileSystem full;
    full.FillDiskAfter(0);
    platform::TScopedFileSystem scoped(server.fForm.fFiles, full);
    platform::OperatorNotices().AcknowledgeAll();
    EXPECT_EQ(server.Send(c.fId, c.fMsg, c.fIp), "") << "refused requests get the empty reply";
    ASSERT_FALSE(platform::OperatorNotices().Pending().empty());
    EXPECT_NE(platform::OperatorNotices().Pending().back().fText.find("No space left on device"),
              std::string::npos)
        << platform::OperatorNotices().Pending().back().fText;
  }
  const TMemory memoryAfter = MemoryOf(server.fForm);
  EXPECT_TRUE(memoryAfter == memoryBefore) << "memory changed by a refused request; before:\n"
                                           << Missing(memoryBefore, memoryAfter) << "after:\n"
                                           << Missing(memoryAfter, memoryBefore);
  EXPECT_EQ(FilesOf(fFolder.Home()), filesBefore);

  // With room again, nothing needs repairing: the same request now stores its change, and the history
  // holds it and nothing of the refused attempt.
  server.Send(c.fId, c.fMsg, c.fIp);
  EXPECT_NE(FilesOf(fFolder.Home()), filesBefore);
  const THistoryVerification verification = server.fForm.VerifyHistoryNow();
  EXPECT_TRUE(verification.Ok()) << Lines(verification.fProblems);
  EXPECT_EQ(server.fForm.History->History().LastEntry()->fRequest, c.fId);
}

// The request, then the writing of the indexes it changed (their checkpoint): a crash at any file change
// of the two, then a restart, leaves the request whole or absent, in the indexes as in the other files.
// The files are compared once the restarted server wrote its indexes too.
TEST_P(RequestDurabilityTest, ACrashAtAnyFileOperationLeavesAllOrNothingAfterARestart) {
  const TRequestCase& c = GetParam();
  const auto filesBefore = FilesOf(fFolder.Home());
  // A run without fault: the files of the whole request, and how many file changes it makes.
  int changes = 0;
  std::map<std::string, std::string> filesAfter;
  const TScratchFolder pristineFolder("borvan-pristine");
  const std::string pristine = pristineFolder.Path("Data");
  fs::copy(fFolder.Path("Data"), pristine, fs::copy_options::recursive);
  {
    TServer server;
    platform::TFaultInjectingFileSystem counting;
    platform::TScopedFileSystem scoped(server.fForm.fFiles, counting);
    server.Send(c.fId, c.fMsg, c.fIp);
    ASSERT_TRUE(server.fForm.IndexCheckpoints->CheckpointNow()) << server.fForm.IndexCheckpoints->Failure();
    changes = counting.ChangeCount();
    EXPECT_EQ(server.fForm.IndexCheckpoints->CheckpointedSequence(),
              server.fForm.IndexCheckpoints->LastSequence());
  }
  filesAfter = FilesOf(fFolder.Home());
  ASSERT_NE(filesAfter, filesBefore) << "the request changes nothing";
  ASSERT_GT(changes, 0);

  for (int crashAt = 0; crashAt < changes; ++crashAt) {
    fs::remove_all(fFolder.Path("Data"));
    fs::copy(pristine, fFolder.Path("Data"), fs::copy_options::recursive);
    {
      platform::TFaultInjectingFileSystem disk;
      disk.CrashAfter(crashAt);
      auto crashed = std::make_unique<TServer>();
      // Installed for good: the crashed disk stays the server's until its end, which writes nothing more.
      crashed->fForm.fFiles.UseSystem(disk);
      crashed->Send(c.fId, c.fMsg, c.fIp);
      crashed->fForm.IndexCheckpoints->CheckpointNow();
      crashed.reset();  // the process ends here, without closing
    }
    TServer restarted;
    EXPECT_TRUE(restarted.fForm.IndexCheckpoints->CheckpointNow())
        << restarted.fForm.IndexCheckpoints->Failure();
    const auto files = FilesOf(fFolder.Home());
    EXPECT_TRUE(files == filesBefore || files == filesAfter)
        << c.fName << ": crash after " << crashAt << " of " << changes << " file changes left a mix";
    // The restarted server's memory agrees with its files: one listing line per record.
    const std::string codes = restarted.fForm.FacturesXMLDBMgr->Get("factures.facture.code", -1);
    const int records = codes.empty() ? 0 : static_cast<int>(std::count(codes.begin(), codes.end(), ';')) + 1;
    EXPECT_EQ(restarted.fForm.GrilleFactures.Count(), records) << c.fName << " crash after " << crashAt;
    // The history's chain is whole and every document matches its last entry, whichever side of the
    // crash the request fell on.
    const THistoryVerification verification = restarted.fForm.VerifyHistoryNow();
    EXPECT_TRUE(verification.Ok()) << c.fName << " crash after " << crashAt << ":\n"
                                   << Lines(verification.fProblems);
  }
}

// Served without a checkpoint, a request flagged as changing nothing must leave memory and files as
// they were.
class ReadOnlyRequestTest : public RequestDurabilityTest {};

TEST_P(ReadOnlyRequestTest, ChangesNeitherMemoryNorFiles) {
  const TRequestCase& c = GetParam();
  TServer server;
  server.Subscribe();
  const TMemory memoryBefore = MemoryOf(server.fForm);
  const auto filesBefore = FilesOf(fFolder.Home());
  server.Send(c.fId, c.fMsg, c.fIp);
  server.fForm.FinishAnsweredWrites();
  const TMemory memoryAfter = MemoryOf(server.fForm);
  EXPECT_TRUE(memoryAfter == memoryBefore) << "before:\n"
                                           << Missing(memoryBefore, memoryAfter) << "after:\n"
                                           << Missing(memoryAfter, memoryBefore);
  EXPECT_EQ(FilesOf(fFolder.Home()), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(EveryReadOnlyRequest, ReadOnlyRequestTest, ::testing::ValuesIn(ReadOnlyRequests()),
                         [](const ::testing::TestParamInfo<TRequestCase>& aCase) {
                           return std::string(aCase.param.fName);
                         });

INSTANTIATE_TEST_SUITE_P(EveryMutatingRequest, RequestDurabilityTest, ::testing::ValuesIn(MutatingRequests()),
                         [](const ::testing::TestParamInfo<TRequestCase>& aCase) {
                           return std::string(aCase.param.fName);
                         });

}  // namespace
