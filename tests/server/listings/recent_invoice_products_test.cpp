/*
 * Checks that a cache of the products found in recent invoices never changes the reply to a batch
 * recall. Each recall is built twice, once with a reader that goes back to the line files and once
 * through the cache, and the two texts must be equal as well as match the literal expected.
 * Counters of kept invoices and of loads then tell whether the cache really answered or went back
 * to disk. The first fixture drives a cache directly over a hand-filled listing and real files in
 * a data folder; the second goes through the server window, its command table and its document
 * operations.
 */
#include "server/listings/recent_invoice_products.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ltrace_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "platform/operator_notices.h"
#include "server/borvan_server_unit.h"
#include "server/documents/document_reads.h"
#include "server/listings/grille.h"
#include "server/listings/statistics_listings.h"
#include "server/operation_reply.h"
#include "server/request_dispatcher.h"
#include "support/data_folder.h"
#include "support/index_files.h"
#include "support/window_fixture.h"

namespace {

const std::string kCip7 = "3000001";
const std::string kCip13 = "3400930000001";
// The equal length lets a test swap one code for the other without changing the size of the line
// file.
const std::string kOther13 = "3400930000002";  // same length as kCip13

using index_files::DaysAgo;
using index_files::Invoice;
using index_files::LineFile;

// Ages count whole days, so the half day does not move a past date: an invoice dated 91 days ago
// is 91.5 days away and still counts as 91, just past the 90 that are searched.
platform::TDateTime Noon() {
  return platform::Today() + 0.5;
}

}  // namespace

class RecentInvoiceProductsTest : public TDataFolderTest {
 protected:
  // FA10001 holds the CIP13 and has a note with two batches of it, so it gives two groups in a
  // reply. FA10002 is found by the CIP7 and has no note. FA10003 holds the CIP13 but is too old,
  // so its client 3333 must never appear. FA10004 is recent but holds another product.
  void SetUp() override {
    TDataFolderTest::SetUp();
    fGrille.AddLine("FA10001;" + DaysAgo(10) + ";1111;SOC;10;12;0;1");
    fGrille.AddLine("FA10002;" + DaysAgo(5) + ";2222;SOC;10;12;0;1");
    fGrille.AddLine("FA10003;" + DaysAgo(91) + ";3333;SOC;10;12;0;1");
    fGrille.AddLine("FA10004;" + DaysAgo(1) + ";4444;SOC;10;12;0;1");
    Replace("FA10001", {"P1;AUTRE;1;1;1", kCip13 + ";DOLIPRANE;2;1,5;3"});
    Replace("FA10002", {kCip7 + ";SIROP;1;2;2"});
    Replace("FA10003", {kCip13 + ";DOLIPRANE;2;1,5;3"});
    Replace("FA10004", {kOther13 + ";SPASFON;1;2;2"});
    WriteFile("Data/BonsDeLivraison/BL10001.db", "code;designation;lot;peremption\r\n" + kCip13 +
                                                     ";DOLIPRANE;L1;12/2030\r\nP1;AUTRE;Z9;01/2031\r\n" +
                                                     kCip13 + ";DOLIPRANE;L2;12/2031\r\n");
  }

  // The server's way of storing a line file: a new file renamed over the old one.
  static void Replace(const std::string& code, const std::vector<std::string>& lines) {
    // A failed assertion leaves this helper but not the calling test, which goes on and is marked
    // as failed.
    ASSERT_TRUE(
        platform::RealFileSystem().WriteFile("Data/Factures/" + code + ".db", LineFile(lines), false));
  }

  // The reply of the cache under test beside today's reply, which reads every line file afresh.
  std::string Recall(TRecentInvoiceProducts& produits, const std::string& msg,
                     platform::TDateTime now = Noon()) {
    // Both replies get the same instant and the same listing, so a difference can come only from
    // what the cache kept.
    const std::string fresh = BuilGrilleClientsAvecFactureContenantCIP(fFiles, msg, fGrille, fReader, now);
    const std::string kept = BuilGrilleClientsAvecFactureContenantCIP(fFiles, msg, fGrille, produits, now);
    EXPECT_EQ(kept, fresh) << msg;
    return kept;
  }

  // The cache loads through this same reader, so both replies see a file in the same way.
  TFactureLignesReader fReader = [this](const std::string& code, std::string& text) {
    return ReadDocumentLignes(fFiles, CONST_FACTURES_REP, code, text);
  };
  // Must stay above fGrille, which is constructed from it: members are initialised in the order of
  // their declaration.
  TRequestCheckpoint fCheckpoint;
  TGrille fGrille{fCheckpoint};
};

TEST_F(RecentInvoiceProductsTest, RepliesOfTheBatchRecallDoNotChangeOnceTheProductsAreKept) {
  struct Case {
    std::string msg, reply;
  };
  // A reply repeats client;invoice;batch. FA10002 has no batch, and as the last group its empty
  // field is dropped, giving "2222;FA10002". In the case built on kOther13, substr(5, 7) is
  // "3000000", long enough to be searched but present in no invoice, so the match comes from the
  // CIP13 alone.
  const Case cases[] = {
      {kCip7 + ";" + kCip13, "1111;FA10001;L1;1111;FA10001;L2;2222;FA10002"},
      {";" + kCip13, "1111;FA10001;L1;1111;FA10001;L2"},
      {kCip7 + ";", "2222;FA10002"},
      {kCip7, "2222;FA10002"},
      // A CIP7 of 6 characters is not searched; a CIP13 of 12 only selects the note lines.
      {"300000;" + kCip13, "1111;FA10001;L1;1111;FA10001;L2"},
      {kCip7 + ";" + kCip13.substr(0, 12), "2222;FA10002"},
      {"300000;" + kCip13.substr(0, 12), ""},
      {kOther13.substr(5, 7) + ";" + kOther13, "4444;FA10004"},
      {";", ""},
      {"", ""},
  };
  // The last argument is the age a file must have before its products are kept. With 0, the files
  // written a moment ago by SetUp are kept at once; with the default they would be read at each
  // request.
  TRecentInvoiceProducts produits(fFiles, CONST_FACTURES_REP, fReader, 0);
  for (int round = 1; round <= 2; ++round) {
    for (const Case& c : cases)
      EXPECT_EQ(Recall(produits, c.msg), c.reply) << "round " << round << ", message " << c.msg;
  }
  // The three recent invoices are kept; the one of 91 days is never read.
  EXPECT_EQ(produits.Count(), 3u);
  // Ten messages in two rounds make twenty recalls, yet each of the three invoices was loaded
  // once. The fresh replies call the reader directly and do not count here.
  EXPECT_EQ(produits.Loads(), 3u);
}

TEST_F(RecentInvoiceProductsTest, EveryChangeOfALineFileIsSeenAtTheNextRequest) {
  const std::string msg = kCip7 + ";" + kCip13;
  TRecentInvoiceProducts produits(fFiles, CONST_FACTURES_REP, fReader, 0);
  ASSERT_EQ(Recall(produits, msg), "1111;FA10001;L1;1111;FA10001;L2;2222;FA10002");
  // Taken after the first recall has filled the cache, so any increase means that a kept file was
  // read again.
  const std::uint64_t loads = produits.Loads();
  ASSERT_EQ(Recall(produits, msg), "1111;FA10001;L1;1111;FA10001;L2;2222;FA10002");
  EXPECT_EQ(produits.Loads(), loads) << "an unchanged line file was read again";

  struct Step {
    const char* what;
    std::function<void()> change;
    std::string reply;
  };
  // The steps build on each other: each expected reply includes the effect of the steps before it,
  // so their order matters.
  const Step steps[] = {
      {"stored by the server with the product", [] { Replace("FA10004", {kCip13 + ";DOLIPRANE;1;2;2"}); },
       // FA10002 has no note: its group keeps its empty batch in the middle of the reply.
       "1111;FA10001;L1;1111;FA10001;L2;2222;FA10002;;4444;FA10004"},
      {"edited in place by hand, product gone",
       [this] { WriteFile("Data/Factures/FA10002.db", LineFile({"P2;X;1;2;2"})); },
       "1111;FA10001;L1;1111;FA10001;L2;4444;FA10004"},
      {"moved to the trash",
       [] { std::filesystem::rename("Data/Factures/FA10001.db", "Data/Poubelle/FA10001.db"); },
       "4444;FA10004"},
      {"back from the trash",
       [] { std::filesystem::rename("Data/Poubelle/FA10001.db", "Data/Factures/FA10001.db"); },
       "1111;FA10001;L1;1111;FA10001;L2;4444;FA10004"},
      {"a folder in place of the file",
       [] {
         // The file has to go first, since a folder cannot be created on a name already taken.
         std::filesystem::remove("Data/Factures/FA10004.db");
         std::filesystem::create_directory("Data/Factures/FA10004.db");
       },
       "1111;FA10001;L1;1111;FA10001;L2"},
      {"the folder replaced by a file with the product again",
       [] {
         // Replace ends in a rename, which cannot put a file over a folder, so the empty folder is
         // removed first.
         std::filesystem::remove("Data/Factures/FA10004.db");
         Replace("FA10004", {"P9;Y;1;1;1", kCip7 + ";SIROP;1;2;2"});
       },
       "1111;FA10001;L1;1111;FA10001;L2;4444;FA10004"},
      {"a batch added to a matching invoice's note",
       [this] {
         // The line file of FA10004 does not change here, so L7 can appear only if notes are read
         // apart from the kept products. The invoice is found by its CIP7, while the note line is
         // selected by the CIP13 of the message.
         WriteFile("Data/BonsDeLivraison/BL10004.db",
                   "code;designation;lot;peremption\r\n" + kCip13 + ";D;L7;1\r\n");
       },
       "1111;FA10001;L1;1111;FA10001;L2;4444;FA10004;L7"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(Recall(produits, msg), step.reply) << step.what;
  }
}

TEST_F(RecentInvoiceProductsTest, AJustWrittenFileIsReadAgainSoASecondWriteInTheSameTickIsSeen) {
  // No last argument: this test needs the default delay, under which a file this young is not
  // trusted to stay as it is.
  TRecentInvoiceProducts produits(fFiles, CONST_FACTURES_REP, fReader);
  const std::string msg = ";" + kCip13;
  ASSERT_EQ(Recall(produits, msg), "1111;FA10001;L1;1111;FA10001;L2");
  // Same inode, same size, and possibly the same modification time on a coarse clock.
  WriteFile("Data/Factures/FA10001.db", LineFile({"P1;AUTRE;1;1;1", kOther13 + ";DOLIPRANE;2;1,5;3"}));
  EXPECT_EQ(Recall(produits, msg), "");
  // Nothing is kept, not even FA10002 and FA10004, because SetUp wrote their files moments ago
  // too.
  EXPECT_EQ(produits.Count(), 0u);
}

TEST_F(RecentInvoiceProductsTest, InvoicesThatLeaveTheWindowOrTheListingAreForgotten) {
  TRecentInvoiceProducts produits(fFiles, CONST_FACTURES_REP, fReader, 0);
  const std::string msg = kCip7 + ";" + kCip13;
  Recall(produits, msg);
  ASSERT_EQ(produits.Count(), 3u);
  // A request that searches nothing keeps what is known.
  Recall(produits, ";");
  EXPECT_EQ(produits.Count(), 3u);
  // Eight days later FA10001 (then 18 days old) is still searched; 82 days later it is 92 days old.
  EXPECT_EQ(Recall(produits, msg, Noon() + 8), "1111;FA10001;L1;1111;FA10001;L2;2222;FA10002");
  EXPECT_EQ(produits.Count(), 3u);
  // At 82 days FA10002 is 87 days old and FA10004 is 83, so both stay; FA10001 is dropped.
  EXPECT_EQ(Recall(produits, msg, Noon() + 82), "2222;FA10002");
  EXPECT_EQ(produits.Count(), 2u);
  fGrille.RemoveLineOfCode("FA10004");
  // The clock is back at today, so FA10001 is in the window again and is reloaded, while FA10004
  // leaves because the listing no longer has it. The count is again 2, but for another pair.
  EXPECT_EQ(Recall(produits, msg), "1111;FA10001;L1;1111;FA10001;L2;2222;FA10002");
  EXPECT_EQ(produits.Count(), 2u);
  fGrille.Clear();
  EXPECT_EQ(Recall(produits, msg), "");
  EXPECT_EQ(produits.Count(), 0u);
}

// A line file there but unreadable for a moment (a disk error) reads as no line: kept, its products
// would never be found again until the file changed.
TEST_F(RecentInvoiceProductsTest, ALineFileThatCouldNotBeReadIsReadAgainAtTheNextRequest) {
  // Declared before the scope that uses it, so that it is destroyed after that scope has ended.
  platform::TFaultInjectingFileSystem faulty;
  platform::TScopedFileSystem scoped(fFiles, faulty);
  TRecentInvoiceProducts produits(fFiles, CONST_FACTURES_REP, fReader, 0);
  faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Read);
  // Asks the cache directly about one invoice, so that the single injected failure falls on its
  // line file and not on some other read of a full recall.
  EXPECT_FALSE(produits.ContientProduit("FA10001", "", kCip13));
  EXPECT_EQ(produits.Count(), 0u);
  EXPECT_TRUE(produits.ContientProduit("FA10001", "", kCip13));
  EXPECT_EQ(produits.Count(), 1u);
  // The failed attempt counts as a load, and the second one succeeds.
  EXPECT_EQ(produits.Loads(), 2u);
}

TEST_F(RecentInvoiceProductsTest, ALineFileWhoseReadingReportsIsReportedAtEveryRequest) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string report;
  };
  const Case cases[] = {
      {"a line of four fields",
       {kCip13 + ";DOLIPRANE;2;1,5"},
       "TFacture.LoadFromString: Datas pas a la bonne taille"},
      {"a quantity beyond an integer",
       {kCip13 + ";DOLIPRANE;99999999999;1,5;3"},
       "99999999999 is not an integer"},
  };
  for (const Case& c : cases) {
    Replace("FA10004", c.lines);
    TRecentInvoiceProducts produits(fFiles, CONST_FACTURES_REP, fReader, 0);
    // Counts the matching lines now in the trace window; it is called again after the recalls to
    // see the growth.
    const auto reports = [&] {
      int n = 0;
      for (std::size_t i = 0; i < Trace_Form->Trace_Memo.LineCount(); ++i)
        n += Trace_Form->Trace_Memo.Line(i).find(c.report) != std::string::npos;
      return n;
    };
    // The trace may already hold such lines, so only the difference is compared.
    const int before = reports();
    // Recall is not used here: its fresh reply would read the bad file too and add reports of its
    // own, making four instead of two.
    BuilGrilleClientsAvecFactureContenantCIP(fFiles, ";" + kCip13, fGrille, produits, Noon());
    BuilGrilleClientsAvecFactureContenantCIP(fFiles, ";" + kCip13, fGrille, produits, Noon());
    EXPECT_EQ(reports(), before + 2) << c.what;
    EXPECT_EQ(produits.Count(), 2u) << c.what << ": only the two clean invoices are kept";
  }
}

// The server's own recall, kept by its window, through the document operations that rewrite, create
// and delete line files.
class RecallFormTest : public TWindowTest {
 protected:
  // The index, line files and note are written before the window starts, so that it loads them.
  // The timer handler is then called by hand, because the recalls need an initialised server.
  void SetUp() override {
    fFolder.WriteFile("Data/Factures.xml",
                      index_files::IndexXml("factures", "facture",
                                            {Invoice("FA36050", DaysAgo(10), "1111", "15"),
                                             Invoice("FA36051", DaysAgo(20), "2222", "0"),
                                             Invoice("FA36052", DaysAgo(91), "3333", "0")}));
    fFolder.WriteFile("Data/Factures/FA36050.db",
                      LineFile({"A1;ASPIRINE;2;1,5;3", "A2;DOLIPRANE;1;2;2", kCip13 + ";SIROP;1;4;4"}));
    fFolder.WriteFile("Data/Factures/FA36051.db", LineFile({"A1;ASPIRINE;2;1,5;3"}));
    fFolder.WriteFile("Data/Factures/FA36052.db", LineFile({kCip13 + ";SIROP;1;4;4"}));
    fFolder.WriteFile("Data/BonsDeLivraison/BL36050.db", "code;designation;lot;peremption\r\n" + kCip13 +
                                                             ";SIROP;L1;12/2030\r\n" + kCip13 +
                                                             ";SIROP;L2;01/2031\r\n");
    ASSERT_TRUE(fForm.FormCreate()) << fForm.StartupError();
    fForm.Initialisation_TimerTimer();
    ASSERT_TRUE(fForm.IsInitialised());
  }
  void TearDown() override { fForm.Close(0); }

  // The window's reply beside today's, which reads every recent line file afresh.
  std::string Recall() {
    const std::string msg = kCip7 + ";" + kCip13;
    // Reads through the window's own document reader and listing, so it follows each operation
    // without going through the cache.
    const std::string fresh = BuilGrilleClientsAvecFactureContenantCIP(
        fForm.fFiles, msg, fForm.GrilleFactures,
        [this](const std::string& code, std::string& text) {
          return fForm.fDocumentReads->ReadFactureLignes(code, text);
        },
        MaintenantDateTime());
    // Runs the command as found in the command table, so the test covers the cache that the window
    // itself holds.
    const std::string kept =
        FindCommand("GRILLECLIENTSAVECFACTURESCONTENANTCIP")->fRun(fForm, msg, "10.0.0.5");
    EXPECT_EQ(kept, fresh);
    return kept;
  }
};

TEST_F(RecallFormTest, DocumentOperationsBetweenTwoRecallsAreSeen) {
  // Line files younger than the stability delay are read at every request; these must be kept, so the
  // recall's clock runs past that delay.
  fForm.fRecentInvoiceProducts.SetClock([] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The extra 100'000'000 ns is a tenth of a second: a file written at this very instant already
    // looks that much older than the delay, and so can be kept.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() +
           TRecentInvoiceProducts::CONST_STABLE_AFTER_NS + 100'000'000;
  });
  ASSERT_EQ(Recall(), "1111;FA36050;L1;1111;FA36050;L2");
  const std::uint64_t loads = fForm.fRecentInvoiceProducts.Loads();
  ASSERT_EQ(Recall(), "1111;FA36050;L1;1111;FA36050;L2");
  EXPECT_EQ(fForm.fRecentInvoiceProducts.Loads(), loads) << "the kept products were not used";
  // FA36050 and FA36051 are kept; FA36052, at 91 days, is outside the window.
  EXPECT_EQ(fForm.fRecentInvoiceProducts.Count(), 2u);

  struct Step {
    const char* what;
    std::function<void()> operation;
    std::string reply;
  };
  // Each step starts from the documents left by the one before. The split leaves FA36050 in place,
  // so its two batches stay in the reply next to FA360502 until the next step deletes it.
  const Step steps[] = {
      {"FA36051 stored with the product",
       [this] {
         EXPECT_TRUE(fForm.fDocumentUpdate->UpdateFacture(
             "FA36051;" + DaysAgo(20) + ";2222;PHARMACIE;10;12;0;100;2;A1;ASPIRINE;2;1,5;3;" + kCip7 +
             ";SIROP;1;4;4"));
       },
       "1111;FA36050;L1;1111;FA36050;L2;2222;FA36051"},
      // The pieces sort after their source; the second holds the product and has no note.
      {"FA36050 split in two",
       [this] {
         EXPECT_EQ(Replied(fForm.fInvoiceSplitMerge->ScinderFacture("FA36050;2")), "FA360501;FA360502");
       },
       "1111;FA36050;L1;1111;FA36050;L2;1111;FA360502;;2222;FA36051"},
      {"FA36050 deleted to the trash",
       [this] { EXPECT_TRUE(fForm.fDocumentDeletion->DeleteFacture("FA36050")); },
       "1111;FA360502;;2222;FA36051"},
      {"FA36051 stored without the product",
       [this] {
         // The field before the first product follows the number of products sent: 1 here, 2 in
         // the first step. With FA36051 gone from the reply, FA360502 comes last and its empty
         // batch is dropped.
         EXPECT_TRUE(fForm.fDocumentUpdate->UpdateFacture(
             "FA36051;" + DaysAgo(20) + ";2222;PHARMACIE;10;12;0;100;1;A1;ASPIRINE;2;1,5;3"));
       },
       "1111;FA360502"},
  };
  for (const Step& step : steps) {
    step.operation();
    EXPECT_EQ(Recall(), step.reply) << step.what;
  }
}
