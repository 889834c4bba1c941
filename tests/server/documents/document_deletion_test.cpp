/*
 * Checks what deleting an invoice, quote or credit note does to the index, the line file, the grid
 * and the list of similar invoices. The record leaves the index, the line file moves to the trash
 * under a name built from the code and the moment, and clients receive a "del" update. The fixture
 * fixes the clock, so the trash names can be written out in full. Failed moves, name clashes,
 * unknown codes and missing line files are covered too.
 */
#include "server/documents/document_deletion.h"

#include <filesystem>

#include "common/ltrace_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "server/operation_reply.h"
#include "support/documents_fixture.h"

namespace documents_test {
namespace {

// std::tm counts years from 1900 and months from 0, so Moment(2019, 4, 5, ...) holds 119 and 3.
// The remaining fields, such as the weekday, stay zero.
std::tm Moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(TrashFilePathTest, DayWithoutLeadingZeroMonthAndTimeWithOne) {
  struct TCase {
    std::tm date, time;
    std::string expected;
  };
  const std::vector<TCase> cases = {
      {Moment(2019, 4, 5, 0, 0, 0), Moment(2019, 4, 5, 14, 3, 27),
       "./Data/Poubelle/FA36050-2019-04-5-14-03-27.db"},
      {Moment(2019, 12, 25, 0, 0, 0), Moment(2019, 12, 25, 9, 7, 3),
       "./Data/Poubelle/FA36050-2019-12-25-09-07-03.db"},
      // Date and time come from two readings: across midnight the date is the earlier day's.
      {Moment(2019, 4, 30, 23, 59, 59), Moment(2019, 5, 1, 0, 0, 0),
       "./Data/Poubelle/FA36050-2019-04-30-00-00-00.db"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TrashFilePath("FA36050", c.date, c.time), c.expected) << c.expected;
}

class TDocumentDeletionTest : public TDocumentsTest {
 protected:
  void SetUp() override {
    TDocumentsTest::SetUp();
    // This moment gives the ending "-2019-04-5-09-07-03" to the trash files expected below.
    fNow = Moment(2019, 4, 5, 9, 7, 3);
    StoreFacture("FA36050;05/04/2019;0123;ABCD;1;1;0;0", {"A;a;1;1;1", "B;b;1;1;1"});
    StoreFacture("FA36051;06/04/2019;0123;ABCD;1;1;0;0", {"A;a;1;1;1", "B;b;1;1;1"});
    EXPECT_TRUE(fUpdate->UpdateDevis("DE7413;06/04/2019;0456;EFGH;10;12;5;7;1;C;c;1;1;1"));
    // The two invoices differ only in code and date, so they form a pair. Deletion has to undo
    // that pair, which is why it is confirmed here.
    ASSERT_EQ(fSimilarity->BuildSimilarityList(), "FA36051;FA36050");
    // Reading the updates empties the client's queue, so each test sees only what its own
    // deletions add.
    Updates(fGrilleFactures);
    Updates(fGrilleDevis);
  }
};

TEST_F(TDocumentDeletionTest, InvoiceGoesToTheTrashAndLeavesIndexListingAndPairs) {
  EXPECT_TRUE(fDeletion->DeleteFacture("FA36050"));

  EXPECT_EQ(fFacturesDB->Get("factures.facture-code=FA36050.code", -1), "");
  EXPECT_FALSE(Exists("./Data/Factures/FA36050.db"));
  EXPECT_EQ(ReadFile("./Data/Poubelle/FA36050-2019-04-5-09-07-03.db"), LineFile({"A;a;1;1;1", "B;b;1;1;1"}));
  EXPECT_EQ(Updates(fGrilleFactures), "FA36050;del");
  EXPECT_EQ(fGrilleFactures.FindLineOfCode("FA36050"), nullptr);
  EXPECT_NE(fGrilleFactures.FindLineOfCode("FA36051"), nullptr);
  // A pair needs both invoices, so FA36051 alone leaves the list empty although it is still in the
  // index.
  EXPECT_EQ(fSimilarity->BuildSimilarityList(), "");
  EXPECT_EQ(Trace(), "");

  // A second request finds no record and changes nothing.
  EXPECT_TRUE(fDeletion->DeleteFacture("FA36050"));
  // The reply is still true, but no second "del" reaches the clients.
  EXPECT_EQ(Updates(fGrilleFactures), "");
}

TEST_F(TDocumentDeletionTest, QuoteGoesToTheTrash) {
  EXPECT_TRUE(fDeletion->DeleteDevis("DE7413"));
  EXPECT_EQ(fDevisDB->Get("devis.devis.code", -1), "");
  EXPECT_TRUE(Exists("./Data/Poubelle/DE7413-2019-04-5-09-07-03.db"));
  EXPECT_EQ(Updates(fGrilleDevis), "DE7413;del");
  // DE7413 was the only quote, so the grid ends up empty.
  EXPECT_EQ(fGrilleDevis.Count(), 0);
}

TEST_F(TDocumentDeletionTest, FailedMoveKeepsTheLineFileAndIsReported) {
  struct TCase {
    const char* name;
    std::function<void()> breakTrash;
  };
  // It outlives the loop's turns, so a fault left armed in one case would reach the next; Clear()
  // at the end of each turn prevents that.
  platform::TFaultInjectingFileSystem faulty;
  const std::vector<TCase> cases = {
      {"trash folder missing", [] { std::filesystem::remove_all("./Data/Poubelle"); }},
      {"rename refused",
       [&faulty] { faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Rename); }},
  };
  for (const TCase& c : cases) {
    // The first case removes the folder, and the second needs it back so that the refused rename
    // is the only cause of failure.
    std::filesystem::create_directories("./Data/Poubelle");
    StoreFacture("FA36050;05/04/2019;0123;ABCD;1;1;0;0", {"A;a;1;1;1"});
    EXPECT_TRUE(fUpdate->UpdateDevis("DE7413;06/04/2019;0456;EFGH;10;12;5;7;0"));
    // Otherwise the messages of the previous case would satisfy the searches below.
    Trace_Form->Trace_Memo.Clear();
    // Replaces the file system under fFiles until the end of this turn, after the documents have
    // been stored.
    platform::TScopedFileSystem scoped(fFiles, faulty);
    c.breakTrash();
    Replied(fDeletion->DeleteFacture("FA36050"));
    // The fault is set up again because the one armed for the invoice may be used up by its
    // deletion.
    c.breakTrash();
    Replied(fDeletion->DeleteDevis("DE7413"));
    faulty.Clear();

    EXPECT_EQ(ReadFile("./Data/Factures/FA36050.db"), LineFile({"A;a;1;1;1"})) << c.name;
    EXPECT_TRUE(Exists("./Data/Devis/DE7413.db")) << c.name;
    // A failed move does not bring the record back: the document leaves the index while its line
    // file stays in its folder.
    EXPECT_EQ(fFacturesDB->Get("factures.facture-code=FA36050.code", -1), "") << c.name;
    EXPECT_NE(Trace().find("TBorvanServer_Form.DeleteFacture : impossible de deplacer le fichier "
                           "./Data/Factures/FA36050.db vers ./Data/Poubelle/FA36050-2019-04-5-09-07-03.db"),
              std::string::npos)
        << c.name << "\n"
        << Trace();
    EXPECT_NE(Trace().find("TBorvanServer_Form.DeleteDevis : impossible de deplacer"), std::string::npos)
        << c.name;
  }
}

// The same code deleted again within one second (a code freed by a deletion is given again): the
// trash file of the first is kept and the second goes beside it, instead of staying in the folder for
// the next document of that code to overwrite.
TEST_F(TDocumentDeletionTest, ATrashFileOfTheSameNameIsKeptAndTheNewOneGoesBesideIt) {
  WriteFile("./Data/Poubelle/FA36050-2019-04-5-09-07-03.db", "earlier deletion");
  // With the plain name and "-2" both taken, the search must go on to "-3", the first free name.
  WriteFile("./Data/Poubelle/FA36050-2019-04-5-09-07-03-2.db", "another one");
  EXPECT_TRUE(fDeletion->DeleteFacture("FA36050"));
  EXPECT_EQ(ReadFile("./Data/Poubelle/FA36050-2019-04-5-09-07-03.db"), "earlier deletion");
  EXPECT_EQ(ReadFile("./Data/Poubelle/FA36050-2019-04-5-09-07-03-2.db"), "another one");
  EXPECT_EQ(ReadFile("./Data/Poubelle/FA36050-2019-04-5-09-07-03-3.db"),
            LineFile({"A;a;1;1;1", "B;b;1;1;1"}));
  EXPECT_FALSE(Exists("./Data/Factures/FA36050.db"));
  EXPECT_EQ(Updates(fGrilleFactures), "FA36050;del");
  EXPECT_EQ(Trace(), "");
}

TEST_F(TDocumentDeletionTest, UnknownOrHostileCodesChangeNothing) {
  // A file exists under this code but no record does. It must stay, since deletion goes by the
  // index and not by the files in the folder.
  WriteFile("./Data/Factures/sub.db", "outside the index");
  for (const std::string code :
       {"FA99999", "fa36050", "", "../Factures/FA36050", "FA36050;del", "sub", ".."}) {
    EXPECT_TRUE(fDeletion->DeleteFacture(code));
    EXPECT_TRUE(fDeletion->DeleteDevis(code));
    EXPECT_TRUE(fDeletion->DeleteAvoir(code));
  }
  // Index -1 returns the values of all matching records joined by semicolons, here both invoices
  // in stored order.
  EXPECT_EQ(fFacturesDB->Get("factures.facture.code", -1), "FA36050;FA36051");
  EXPECT_TRUE(Exists("./Data/Factures/FA36050.db"));
  EXPECT_TRUE(Exists("./Data/Factures/sub.db"));
  EXPECT_TRUE(std::filesystem::is_empty("./Data/Poubelle"));
  EXPECT_EQ(Updates(fGrilleFactures), "");
  EXPECT_EQ(Updates(fGrilleDevis), "");
  EXPECT_EQ(Trace(), "");
}

TEST_F(TDocumentDeletionTest, RecordWithoutLineFileIsStillDeleted) {
  // There is nothing to move, and this is not treated as a failure: the record goes, the clients
  // are told and the trash stays empty.
  std::filesystem::remove("./Data/Factures/FA36051.db");
  EXPECT_TRUE(fDeletion->DeleteFacture("FA36051"));
  EXPECT_EQ(fFacturesDB->Get("factures.facture.code", -1), "FA36050");
  EXPECT_TRUE(std::filesystem::is_empty("./Data/Poubelle"));
  EXPECT_EQ(Updates(fGrilleFactures), "FA36051;del");
}

}  // namespace
}  // namespace documents_test
