/*
 * Checks how a request is matched in the command table, run, logged and answered, and what is
 * saved on the way. The first tests call the lookup and log functions alone; later ones send
 * requests to a form, through DispatchRequestWithTable when they need rows of their own. An
 * ordinary request saves the changed indexes and adds two lines to the log in memory, while a
 * probe saves no index and only starts or lengthens a TEST line. The log's file copy waits for the
 * event loop, so tests run the loop, ask for the copy or close the form before reading it.
 */
#include "server/request_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/operator_notices.h"
#include "platform/text_view.h"
#include "server/borvan_server_unit.h"
#include "support/window_fixture.h"

namespace {

// The ids of the command table, in matching order.
const std::vector<std::string> kAllIds = {"GRILLEFACTURES",
                                          "GRILLEDEVIS",
                                          "GRILLEAVOIRS",
                                          "GRILLEFACTURESPOURSTATS",
                                          "GRILLEFACTURESPOURSTATSPAYS",
                                          "UPDATEGRILLEFACTURES",
                                          "UPDATEGRILLEDEVIS",
                                          "UPDATEGRILLEAVOIRS",
                                          "INFODEVIS",
                                          "INFOAVOIR",
                                          "INFOFACTURE",
                                          "INFOBL",
                                          "INFOCOMPTABLEFACTURE",
                                          "INFOIMPRESSIONFACTURE",
                                          "INFOIMPRESSIONDEVIS",
                                          "INFOIMPRESSIONAVOIR",
                                          "NEWFACTURECODE",
                                          "NEWDEVISCODE",
                                          "NEWAVOIRCODE",
                                          "DUPLICATEFACTURE",
                                          "DUPLICATEFA0FACTURE",
                                          "DUPLICATEDEVIS",
                                          "DUPLICATEAVOIR",
                                          "DELETEFACTURE",
                                          "DELETEDEVIS",
                                          "DELETEAVOIR",
                                          "UPDATEFACTURE",
                                          "UPDATEDEVIS",
                                          "UPDATEAVOIR",
                                          "RECHERCHEFACTURE",
                                          "RECHERCHEDEVIS",
                                          "RECHERCHEAVOIR",
                                          "FACTURETODEVIS",
                                          "DEVISTOFACTURE",
                                          "SCINDERFACTURE",
                                          "FUSIONNERFACTURE",
                                          "CANCELRESERVATION",
                                          "LISTEFACTURESSIMILAIRES",
                                          "LISTEFACTURESPOURCONTROLESTOCK",
                                          "GRILLECLIENTSAVECFACTURESCONTENANTCIP",
                                          "ADDLOTETPEREMPTION",
                                          "FACTURETOCSV",
                                          "FACTURETOWINPHARMATXT",
                                          "DEVISTOWINPHARMATXT",
                                          "SAUVEGARDE",
                                          "ETATSAUVEGARDE",
                                          "test"};

TEST(CommandTableTest, HoldsEveryIdOnceInMatchingOrder) {
  std::vector<std::string> ids;
  for (const TCommand& row : CommandTable()) {
    ids.emplace_back(row.fId);
    EXPECT_NE(row.fRun, nullptr) << row.fId;
  }
  // Comparing the whole lists catches a missing, repeated, added or moved row at once, so a new
  // command also needs its id in kAllIds, at the same place.
  EXPECT_EQ(ids, kAllIds);
}

TEST(CommandTableTest, IdsMatchExactlyWithLetterCase) {
  EXPECT_NE(FindCommand("test"), nullptr);
  // Neither letter case nor blanks are forgiven, and a prefix such as "tes" does not match the
  // longer id.
  for (const char* id : {"TEST", "Test", "test ", " test", "", "tes", "FOO"})
    EXPECT_EQ(FindCommand(id), nullptr) << "\"" << id << "\"";
}

// A stand-in for the document reads, that records the order of its calls.
struct FakeReads {
  std::string fLines;
  // Mutable because Meta and Lines are const and still have to record that they were called.
  mutable std::vector<std::string> fCalls;
  std::string Meta(const std::string& msg) const {
    fCalls.push_back("Meta " + msg);
    return "M:" + msg;
  }
  std::string Lines(const std::string& msg) const {
    fCalls.push_back("Lines " + msg);
    return fLines;
  }
};

TEST(CommandTableTest, InfoReplyJoinsLinesOnlyWhenThereAreLines) {
  FakeReads reads;
  // With no lines the reply is the meta data alone, without a trailing semicolon that a client
  // could take for an empty field.
  EXPECT_EQ((MetaDatasAndLignes<&FakeReads::Meta, &FakeReads::Lines>(reads, "FA1")), "M:FA1");
  reads.fLines = "l1;l2";
  EXPECT_EQ((MetaDatasAndLignes<&FakeReads::Meta, &FakeReads::Lines>(reads, "FA1")), "M:FA1;l1;l2");
  // Both reads run for each reply, meta data first, even when the lines turn out to be empty.
  EXPECT_EQ(reads.fCalls, (std::vector<std::string>{"Meta FA1", "Lines FA1", "Meta FA1", "Lines FA1"}));
}

TEST(RequestLogTest, ReplyLineKeepsTwoHundredBytes) {
  struct Case {
    std::size_t fLength;
    std::string fExpectedHead;
    std::size_t fLoggedLength;
  };
  // The cases sit on both sides of the limit: a reply of 200 bytes is logged whole under the plain
  // heading, while one of 201 bytes loses its last byte and gets the heading that announces a
  // beginning only.
  for (const Case& c :
       {Case{0, " -- Reponse : ", 0}, Case{200, " -- Reponse : ", 200},
        Case{201, " -- Debut de Reponse : ", 200}, Case{5000, " -- Debut de Reponse : ", 200}}) {
    platform::TTextView memo;
    const std::string reply(c.fLength, 'r');
    WriteReplyLine(memo, reply, "14/12/2026 15:35:37");
    ASSERT_EQ(memo.LineCount(), 1u) << c.fLength;
    EXPECT_EQ(memo.LastLine(), "-- 14/12/2026 15:35:37" + c.fExpectedHead + std::string(c.fLoggedLength, 'r'))
        << c.fLength;
  }
}

TEST(RequestLogTest, RequestLinesAndTestDashes) {
  platform::TTextView memo;
  WriteRequestLine(memo, "UPDATEFACTURE", "FA1;x", "01/02/2027 03:04:05");
  EXPECT_EQ(memo.LastLine(), "-- 01/02/2027 03:04:05 -- ID UPDATEFACTURE MSG FA1;x");
  WriteProbeLine(memo, "10.0.0.1", "01/02/2027 03:04:06");
  EXPECT_EQ(memo.LastLine(), "TEST - 01/02/2027 03:04:06 - IP 10.0.0.1 ");
  // Repeated probes add one dash each to the open TEST line, even from another address, and the
  // line keeps the time and address of its first probe. Nine more probes therefore give nine
  // dashes and still two lines in the log.
  for (int i = 0; i < 9; ++i) WriteProbeLine(memo, "10.0.0.2", "x");
  EXPECT_EQ(memo.LineCount(), 2u);
  EXPECT_EQ(memo.LastLine(), "TEST - 01/02/2027 03:04:06 - IP 10.0.0.1 ---------");

  // The line grows to 100 bytes, then a new TEST line starts.
  while (memo.LastLine().size() < 100) WriteProbeLine(memo, "10.0.0.1", "x");
  // The length is tested before a dash is added: a line of 99 bytes still takes one and reaches
  // 100, and a line of 100 takes no more. The next probe therefore opens the third line, with its
  // own time and address.
  EXPECT_EQ(memo.LastLine().size(), 100u);
  WriteProbeLine(memo, "10.0.0.3", "d");
  EXPECT_EQ(memo.LineCount(), 3u);
  EXPECT_EQ(memo.LastLine(), "TEST - d - IP 10.0.0.3 ");

  platform::TTextView empty;
  // An empty log has no last line to lengthen, so the probe must start one.
  WriteProbeLine(empty, "1.1.1.1", "d");
  EXPECT_EQ(empty.Text(), "TEST - d - IP 1.1.1.1 \r\n");
}

TEST(RequestLogTest, HugeRequestsAreLoggedByTheirBeginning) {
  platform::TTextView memo;
  // The id and the message are cut separately, each to its own limit, and each cut is followed by
  // the full length in bytes. One oversized request thus cannot fill the log, yet its real size
  // stays readable.
  WriteRequestLine(memo, std::string(1000, 'I'), std::string(3000000, 'm'), "d");
  EXPECT_EQ(memo.LastLine(),
            "-- d -- ID " + std::string(CONST_MAX_LOGGED_ID, 'I') + " [... coupe : 1000 octets] MSG " +
                std::string(CONST_MAX_LOGGED_MESSAGE, 'm') + " [... coupe : 3000000 octets]");
}

// A real file system that records the files replaced by a rename, in order.
class RecordingFileSystem : public platform::TFileSystem {
 public:
  platform::TFileSystem& fBase = platform::RealFileSystem();
  std::vector<std::string> fReplaced;
  platform::TStatus WriteFile(const std::string& p, std::string_view c, bool s) override {
    return fBase.WriteFile(p, c, s);
  }
  platform::TStatus AppendFile(const std::string& p, std::string_view c, bool s) override {
    return fBase.AppendFile(p, c, s);
  }
  platform::TStatus ReadFile(const std::string& p, std::string& c) override { return fBase.ReadFile(p, c); }
  std::optional<std::uint64_t> FileSize(const std::string& p) override { return fBase.FileSize(p); }
  platform::TStatus SyncFolder(const std::string& f) override { return fBase.SyncFolder(f); }
  platform::TStatus RenameFile(const std::string& from, const std::string& to) override {
    // The target is noted before the rename is tried, so the list also gives the order of
    // attempts, whether or not they succeed.
    fReplaced.push_back(to);
    return fBase.RenameFile(from, to);
  }
  platform::TStatus RemoveFile(const std::string& p) override { return fBase.RemoveFile(p); }
  bool FileExists(const std::string& p) override { return fBase.FileExists(p); }
  bool DirectoryExists(const std::string& p) override { return fBase.DirectoryExists(p); }
  platform::TStatus CreateDirectory(const std::string& p) override { return fBase.CreateDirectory(p); }
  std::vector<std::string> ListFileNames(const std::string& f) override { return fBase.ListFileNames(f); }
};

class DispatchTest : public TWindowTest {
 protected:
  void SetUp() override {
    fForm.FacturesXMLDBMgr = TXMLDBManager::Create(fForm.fFiles, CONST_FACTURES_XML);
    fForm.DevisXMLDBMgr = TXMLDBManager::Create(fForm.fFiles, CONST_DEVIS_XML);
    fForm.AvoirsXMLDBMgr = TXMLDBManager::Create(fForm.fFiles, CONST_AVOIRS_XML);
    ASSERT_TRUE(fForm.FacturesXMLDBMgr && fForm.DevisXMLDBMgr && fForm.AvoirsXMLDBMgr);
  }
  // Gives each of the three stores an unsaved change, so that a test can see whether a request
  // saves the indexes. A store without changes is not written, as the burst test below shows.
  void ChangeAllStores() {
    fForm.FacturesXMLDBMgr->Put("factures.facture-code=FA36001.code=FA36001");
    fForm.DevisXMLDBMgr->Put("devis.devis-code=DE7001.code=DE7001");
    fForm.AvoirsXMLDBMgr->Put("avoirs.avoir-code=AV2001.code=AV2001");
  }
  // The event loop runs first because the copy of the log is work left for after the reply;
  // without that the file could be missing or out of date.
  std::vector<std::string> LogLines() {
    RunEventLoop();
    return fFolder.ReadLines("Data/logsGestion_Server.txt");
  }
  // The log's text as its file holds it while the server runs: the last line's CR LF comes with the
  // next line.
  std::string OpenLogText() const {
    std::string text = fForm.Gestion_Memo.Text("\r\n");
    // An empty log has no CR LF to drop, and its size less 2 would wrap round to a huge length.
    // Otherwise "a", CR LF, "b", CR LF loses just its last two bytes.
    if (!text.empty()) text.resize(text.size() - 2);
    return text;
  }
  // Gives an empty text when no notice is pending, so a test fails on its comparison instead of
  // reading the back of an empty list.
  std::string LastNotice() const {
    return platform::OperatorNotices().Pending().empty() ? ""
                                                         : platform::OperatorNotices().Pending().back().fText;
  }
};

TEST_F(DispatchTest, UnknownIdIsReportedSavedAndLogged) {
  ChangeAllStores();
  RecordingFileSystem recorder;
  platform::TScopedFileSystem scoped(fForm.fFiles, recorder);
  // An unknown id gets the empty reply and a notice to the operator, but is otherwise handled as
  // an ordinary request: changes still waiting in the stores are saved and both log lines are
  // written.
  EXPECT_EQ(DispatchRequest(fForm, "FOO", "x", "10.0.0.1"), "");
  EXPECT_EQ(LastNotice(), "BorvanServer:OnReceiveGestion : Id non reconnu : FOO");
  RunEventLoop();
  // Indexes saved in order invoices, quotes, credit notes, then the log copied.
  EXPECT_EQ(recorder.fReplaced, (std::vector<std::string>{CONST_FACTURES_XML, CONST_DEVIS_XML,
                                                          CONST_AVOIRS_XML, CONST_LOG_FILE}));
  EXPECT_NE(fFolder.ReadFile("Data/Factures.xml")->find("FA36001"), std::string::npos);
  EXPECT_NE(fFolder.ReadFile("Data/Devis.xml")->find("DE7001"), std::string::npos);
  EXPECT_NE(fFolder.ReadFile("Data/Avoirs.xml")->find("AV2001"), std::string::npos);
  const std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].ends_with(" -- ID FOO MSG x")) << log[0];
  EXPECT_TRUE(log[1].ends_with(" -- Reponse : ")) << log[1];
  EXPECT_EQ(fFolder.ReadFile("Data/logsGestion_Server.txt"), OpenLogText());
}

TEST_F(DispatchTest, LogIsCopiedOnceTheRepliesOfABurstAreQueued) {
  RecordingFileSystem recorder;
  platform::TScopedFileSystem scoped(fForm.fFiles, recorder);
  DispatchRequest(fForm, "FOO", "1", "10.0.0.1");
  DispatchRequest(fForm, "FOO", "2", "10.0.0.1");
  // Dispatching alone must not write the file: the copy is only due, and both requests share it.
  EXPECT_FALSE(fFolder.ReadFile("Data/logsGestion_Server.txt").has_value());
  RunEventLoop();
  // One rename for two requests shows that the copies were merged. No index appears in the list
  // because nothing changed the stores.
  EXPECT_EQ(recorder.fReplaced, std::vector<std::string>{CONST_LOG_FILE});
  EXPECT_EQ(fFolder.ReadFile("Data/logsGestion_Server.txt"), OpenLogText());
  EXPECT_EQ(LogLines().size(), 4u);
}

TEST_F(DispatchTest, ClosingWritesTheLogCopyStillDue) {
  DispatchRequest(fForm, "FOO", "1", "10.0.0.1");
  fForm.Close();
  // Closing also writes the CR LF of the last line, so the file is compared with the full text of
  // the log and not with OpenLogText. The event loop is not run here: the closing itself must
  // write the copy.
  EXPECT_EQ(fFolder.ReadFile("Data/logsGestion_Server.txt"), fForm.Gestion_Memo.Text("\r\n"));
}

TEST_F(DispatchTest, TestIdSavesNoIndexAndWritesNoReplyLine) {
  ChangeAllStores();
  const std::string before = *fFolder.ReadFile("Data/Factures.xml");
  EXPECT_EQ(DispatchRequest(fForm, "test", "", "10.0.0.1"), "ok");
  EXPECT_EQ(*fFolder.ReadFile("Data/Factures.xml"), before);
  // The change must still be marked as unsaved, otherwise a later ordinary request would not write
  // it.
  EXPECT_TRUE(fForm.FacturesXMLDBMgr->IsDirty());
  const std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("TEST - ")) << log[0];
}

// An operation that fails half-way is undone: what it changed in the index and the files it wrote are
// gone, and the server goes on.
TEST_F(DispatchTest, EscapingExceptionIsReportedUndoneAndAnsweredEmpty) {
  const std::vector<TCommand> table = {
      {"BOOM", CONST_REQ_CHANGES_DOCUMENTS,
       [](TBorvanServer_Form& form, const std::string&, const std::string&) -> std::string {
         // Both changes are made before the throw, one in an index in memory and one in a file, so
         // the test covers both kinds of undoing. The check on the file write shows that there
         // really was a file to take back.
         form.FacturesXMLDBMgr->Put("factures.facture-code=FA36001.code=FA36001");
         EXPECT_TRUE(form.fFiles.ReplaceFileDurably("./Data/Factures/FA36001.db", "half"));
         throw std::runtime_error("panne");
       }},
      {"ECHO", CONST_REQ_READ_ONLY,
       [](TBorvanServer_Form&, const std::string& msg, const std::string&) { return msg; }},
  };
  EXPECT_EQ(DispatchRequestWithTable(table, fForm, "BOOM", "m", "10.0.0.1"), "");
  EXPECT_NE(LastNotice().find("panne"), std::string::npos) << LastNotice();
  EXPECT_EQ(fForm.FacturesXMLDBMgr->Get("factures.facture.code", -1), "");
  EXPECT_FALSE(fFolder.Exists("Data/Factures/FA36001.db"));
  // The listing must be empty too, so that no temporary file of the undone write stays behind
  // under another name.
  EXPECT_EQ(fFolder.ListFiles("Data/Factures"), std::vector<std::string>{});
  EXPECT_EQ(DispatchRequestWithTable(table, fForm, "ECHO", "again", "10.0.0.1"), "again");
  const std::vector<std::string> log = LogLines();
  // Two requests give four lines: the failed one also gets its reply line, with nothing after the
  // heading.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[1].ends_with(" -- Reponse : ")) << log[1];
  EXPECT_TRUE(log[3].ends_with(" -- Reponse : again")) << log[3];
}

// The dispatcher goes by the row's flags: a row flagged as the probe is logged and stored as the probe
// whatever its id, and a row of id "test" that is not flagged so is an ordinary request.
TEST_F(DispatchTest, ProbeHandlingFollowsTheFlagNotTheId) {
  const std::vector<TCommand> table = {
      {"PING", CONST_REQ_PROBE,
       [](TBorvanServer_Form&, const std::string&, const std::string&) { return std::string("ok"); }},
      {"test", CONST_REQ_READ_ONLY,
       [](TBorvanServer_Form&, const std::string&, const std::string&) { return std::string("ok"); }},
  };
  ChangeAllStores();
  EXPECT_EQ(DispatchRequestWithTable(table, fForm, "PING", "", "10.0.0.1"), "ok");
  // Checked before the ordinary request below, which saves the same change and clears the mark.
  EXPECT_TRUE(fForm.FacturesXMLDBMgr->IsDirty()) << "the probe saves no index";
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("TEST - ")) << log[0];

  EXPECT_EQ(DispatchRequestWithTable(table, fForm, "test", "", "10.0.0.1"), "ok");
  EXPECT_FALSE(fForm.FacturesXMLDBMgr->IsDirty()) << "an ordinary request saves the indexes";
  log = LogLines();
  // One TEST line from the probe, then a request line and a reply line from the ordinary request.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[1].ends_with(" -- ID test MSG ")) << log[1];
  EXPECT_TRUE(log[2].ends_with(" -- Reponse : ok")) << log[2];
}

// An operator's request is served to the server's own machine only; from elsewhere its operation
// does not run and the reply is empty.
TEST_F(DispatchTest, OperatorRequestsAreServedToTheServersMachineOnly) {
  // A lambda without captures can only count in a variable of static duration. Such a variable
  // keeps its value if the test is run again in the same process, hence the reset on the next
  // line.
  static int runs = 0;
  runs = 0;
  const std::vector<TCommand> table = {
      {"OPERATEUR", CONST_REQ_OPERATOR_ONLY,
       [](TBorvanServer_Form&, const std::string&, const std::string&) {
         ++runs;
         return std::string("fait");
       }},
  };
  EXPECT_EQ(DispatchRequestWithTable(table, fForm, "OPERATEUR", "", "192.168.1.20"), "");
  // The empty reply alone would not prove the refusal, since an operation may also answer with
  // nothing; the count shows that it did not run.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(DispatchRequestWithTable(table, fForm, "OPERATEUR", "", "127.0.0.1"), "fait");
  EXPECT_EQ(runs, 1);
}

// INFOBL belongs with the requests that write although its name is that of a read. Since ids match
// exactly, an unknown id or one in small letters counts as changing nothing.
TEST(CommandTableTest, ChangesStoredDataNamesTheRequestsThatChangeFiles) {
  for (const char* id : {"UPDATEFACTURE", "DELETEAVOIR", "SCINDERFACTURE", "FUSIONNERFACTURE", "NEWDEVISCODE",
                         "CANCELRESERVATION", "ADDLOTETPEREMPTION", "INFOBL"})
    EXPECT_TRUE(ChangesStoredData(id)) << id;
  for (const char* id : {"GRILLEFACTURES", "UPDATEGRILLEDEVIS", "INFOFACTURE", "RECHERCHEFACTURE",
                         "FACTURETOCSV", "ETATSAUVEGARDE", "test", "FOO", "updatefacture"})
    EXPECT_FALSE(ChangesStoredData(id)) << id;
}

TEST_F(DispatchTest, LogKeepsTheNewestTwoThousandLines) {
  // The lines are appended straight to the log, past its limit, and the request then trims it.
  // 2005 old lines and the request's two make 2007, so the seven oldest go, "old 0" to "old 6",
  // and "old 7" comes first.
  for (int i = 0; i < 2005; ++i) fForm.Gestion_Memo.Append("old " + std::to_string(i));
  DispatchRequest(fForm, "FOO", "new", "10.0.0.1");
  EXPECT_EQ(fForm.Gestion_Memo.LineCount(), 2000u);
  const std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 2000u);
  EXPECT_EQ(log[0], "old 7");
  EXPECT_TRUE(log[1999].ends_with(" -- Reponse : "));
}

TEST_F(DispatchTest, ClearedLogIsReplacedByTheNextRequest) {
  DispatchRequest(fForm, "FOO", "1", "10.0.0.1");
  RunEventLoop();
  // Clearing empties the log in memory without making a copy due, so the file still holds the two
  // lines of the first request even after the event loop has run again.
  fForm.RunOperatorAction("Clear");
  EXPECT_EQ(fForm.Gestion_Memo.LineCount(), 0u);
  EXPECT_EQ(LogLines().size(), 2u) << "the file keeps its copy until the next request";
  DispatchRequest(fForm, "FOO", "2", "10.0.0.1");
  const std::vector<std::string> log = LogLines();
  // The next copy replaces the file's content instead of adding to it: two lines, both from the
  // second request.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].ends_with(" MSG 2"));
}

// A budget whose clock moves only when the test says so.
struct TManualBudgetClock {
  std::chrono::steady_clock::time_point fNow{};
  // The budget reads its time from fNow. As long as a test leaves fNow alone no time passes for
  // the budget, so what may be written does not grow and the result does not depend on the
  // machine's speed.
  platform::TWriteBudget Budget() {
    return platform::TWriteBudget(CONST_REQUEST_LOG_BYTES_PER_SECOND, CONST_REQUEST_LOG_BURST_BYTES,
                                  [this] { return fNow; });
  }
};

// Hostile traffic of long requests: the log keeps at most CONST_MAX_LOG_BYTES, and its copies write
// no more than the budget's burst while its clock stands still, however often a reply asks for them.
TEST_F(DispatchTest, LogCopiesKeepToTheirByteRate) {
  TManualBudgetClock clock;
  fForm.RequestLogBudget() = clock.Budget();
  const std::string message(20000, 'm');
  int held = 0;
  for (int i = 0; i < 600; ++i) {
    DispatchRequest(fForm, "FOO", message, "10.0.0.1");
    // A false result is a copy held back by the budget. The copy is asked for after each request,
    // without the event loop, so 600 requests give 600 chances to write too much.
    if (!fForm.WriteRequestLogCopy()) ++held;
  }
  EXPECT_LE(fForm.Gestion_Memo.ByteCount(), CONST_MAX_LOG_BYTES);
  // The bytes are counted before closing, because the final copy has to be written whatever the
  // budget has left.
  EXPECT_LE(static_cast<double>(fForm.RequestLogFile().BytesWritten()), CONST_REQUEST_LOG_BURST_BYTES);
  // Without a copy held back, the bound above could hold merely because the traffic never reached
  // it.
  EXPECT_GT(held, 0);
  fForm.Close();
  EXPECT_EQ(fFolder.ReadFile("Data/logsGestion_Server.txt"), fForm.Gestion_Memo.Text("\r\n"))
      << "a copy held back is written at the latest on closing";
}

// With the log at its line and byte bounds, a request's copy appends its lines instead of rewriting
// the whole log: no reply waits for the budget, and the file still shows every request in order.
TEST_F(DispatchTest, FullLogIsCopiedByAppendingTheNewLines) {
  TManualBudgetClock clock;
  fForm.RequestLogBudget() = clock.Budget();
  const std::string filler(600, 'f');
  // 2100 lines of 600 bytes are more than the 2000 lines the log keeps, so each request that
  // follows both adds lines at the end and drops some at the start.
  for (int i = 0; i < 2100; ++i) fForm.Gestion_Memo.Append(filler);
  ASSERT_TRUE(fForm.WriteRequestLogCopy(true));
  for (int i = 0; i < 300; ++i) {
    DispatchRequest(fForm, "FOO", "n" + std::to_string(i), "10.0.0.1");
    ASSERT_TRUE(fForm.WriteRequestLogCopy()) << "request " << i << " waits for the copy";
  }
  // The single rewrite is the first copy, made before the loop; the 300 copies that follow only
  // append.
  EXPECT_EQ(fForm.RequestLogFile().Rewrites(), 1u);
  const std::vector<std::string> log = LogLines();
  const std::size_t memoLines = fForm.Gestion_Memo.LineCount();
  ASSERT_GE(log.size(), memoLines);
  for (std::size_t i = 0; i < memoLines; ++i)
    ASSERT_EQ(log[log.size() - memoLines + i], fForm.Gestion_Memo.Line(i)) << "line " << i;
  // The counter moves on only when it meets the number it waits for, so it reaches 300 only if n0
  // to n299 all occur in that order. A lost or misplaced request would stop it early.
  std::size_t next = 0;
  for (const std::string& line : log)
    if (line.ends_with(" MSG n" + std::to_string(next))) ++next;
  EXPECT_EQ(next, 300u) << "every request line, in order";
}

// Once the lines the log dropped but the file keeps reach CONST_MAX_TRIMMED_BYTES, the file is
// rewritten from the log; probe requests lengthen the file's open last line in place.
TEST_F(DispatchTest, LogFileIsRewrittenOnceItsTrimmedPartIsLarge) {
  const std::string line(4000, 'l');
  DispatchRequest(fForm, "FOO", "first", "10.0.0.1");
  ASSERT_TRUE(fForm.WriteRequestLogCopy());
  // The first copy is rewrite number one, so the loop goes on until the trimmed part has grown
  // large enough to cause the second.
  while (fForm.RequestLogFile().Rewrites() < 2) {
    fForm.Gestion_Memo.Append(line);
    // The lines are appended here without a request, so the test itself does what follows one: it
    // trims the log, then makes a copy due.
    LimitRequestLog(fForm.Gestion_Memo);
    fForm.ScheduleWorkAfterReply();
    ASSERT_TRUE(fForm.WriteRequestLogCopy(true));
    // The file may hold the log at its largest, the trimmed lines still allowed and two lines of
    // margin, 8000 bytes here. The size is checked in each round, so it may not go past this even
    // just before the rewrite.
    ASSERT_LE(std::filesystem::file_size(fFolder.Path("Data/logsGestion_Server.txt")),
              CONST_MAX_LOG_BYTES + TRequestLogFile::CONST_MAX_TRIMMED_BYTES + 2 * line.size());
  }
  // Just after a rewrite the trimmed lines are gone, so the whole file equals the log again and
  // not only its end.
  EXPECT_EQ(fFolder.ReadFile("Data/logsGestion_Server.txt"), OpenLogText());
  // The first probe opens a TEST line and the next two add a dash each, which gives the two dashes
  // expected below. Copying after each probe shows that a last line already in the file can grow
  // without a rewrite, since its CR LF has not been written yet.
  for (int i = 0; i < 3; ++i) {
    DispatchRequest(fForm, "test", "", "10.0.0.1");
    ASSERT_TRUE(fForm.WriteRequestLogCopy());
  }
  EXPECT_EQ(fForm.RequestLogFile().Rewrites(), 2u);
  EXPECT_EQ(fFolder.ReadFile("Data/logsGestion_Server.txt"), OpenLogText());
  EXPECT_TRUE(LogLines().back().ends_with(" - IP 10.0.0.1 --")) << LogLines().back();
}

}  // namespace
