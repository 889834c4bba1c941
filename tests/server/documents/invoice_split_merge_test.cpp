/*
 * Checks splitting an invoice into pieces and merging two invoices into one. A split shares the
 * lines by piece sizes, sums the line totals of each piece, shares out the shipping charge, then
 * stores and lists the pieces under codes made from the source code. A merge joins two line files
 * under a new code reserved for the client and stores a record with the client alone, without
 * listing it. The tests cover the sharing arithmetic first, then both operations on stored
 * invoices, including refusals and file errors.
 */
#include "server/documents/invoice_split_merge.h"

#include <filesystem>

#include "common/ltrace_unit.h"
#include "platform/fault_injecting_file_system.h"
#include "server/operation_reply.h"
#include "support/documents_fixture.h"

namespace documents_test {
namespace {

TEST(ScinderTaillesTest, PiecesAreSizedByPrintedPages) {
  struct TCase {
    int lines, pieces;
    std::vector<int> sizes;
  };
  // The sizes add up to the line count, but the remainder does not have a fixed place: 10 lines in
  // 3 give the extra line to the last piece, whereas 55 in 2 give it to the first. Longer invoices
  // are not shared evenly either, as 200 lines become 107 and 93.
  const std::vector<TCase> cases = {
      {10, 3, {3, 3, 4}},
      {54, 2, {27, 27}},
      {55, 2, {28, 27}},
      {100, 2, {60, 40}},
      {200, 2, {107, 93}},
      {2, 2, {1, 1}},
      {19, 19, {std::vector<int>(19, 1)}},
      {82, 3, {28, 27, 27}},
      {140, 3, {60, 53, 27}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ScinderTaillesDesMorceaux(c.lines, c.pieces), c.sizes) << c.lines << " lines in " << c.pieces;
  }
}

TEST(ScinderPortsTest, LastPieceTakesTheRemainder) {
  // Integer division gives the common share and the last piece takes what is left: 15 / 2 = 7,
  // then 15 - 7 = 8. With more pieces than units the share is 0 and the last piece bears the whole
  // charge.
  EXPECT_EQ(ScinderPorts(15, 2), (std::vector<int>{7, 8}));
  EXPECT_EQ(ScinderPorts(10, 3), (std::vector<int>{3, 3, 4}));
  EXPECT_EQ(ScinderPorts(2, 3), (std::vector<int>{0, 0, 2}));
  EXPECT_EQ(ScinderPorts(0, 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST(ScinderPieceCodeTest, PieceNumberIsAppended) {
  EXPECT_EQ(ScinderPieceCode("FA36050", 1), "FA360501");
  EXPECT_EQ(ScinderPieceCode("FA036050", 2), "FA0360502");
  // The number is appended without padding, so a tenth piece makes the code two digits longer than
  // its source.
  EXPECT_EQ(ScinderPieceCode("FA36050", 10), "FA3605010");
}

class TInvoiceSplitMergeTest : public TDocumentsTest {
 protected:
  void SetUp() override {
    TDocumentsTest::SetUp();
    // The totals agree with the lines: 10 + 20 + 30,5 = 60,5, and adding the shipping charge of 15
    // gives 75,5. Splitting can therefore be checked by adding the pieces up again.
    StoreFacture("FA36050;05/04/2019;0123;ABCD;60,5;75,5;15;2500",
                 {"A;a;1;10;10", "B;b;2;10;20", "C;c;1;30,5;30,5"});
    StoreFacture("FA36051;20/05/2019;0456;EFGH;3;3,6;0;10", {"D;d;1;3;3"});
    // Drops the entries queued by the two stores, so the tests see only what a split or merge
    // queues.
    Updates(fGrilleFactures);
  }
};

TEST_F(TInvoiceSplitMergeTest, SplitSharesLinesAmountsAndShippingCharge) {
  EXPECT_EQ(Replied(fSplitMerge->ScinderFacture("FA36050;2")), "FA360501;FA360502");

  // One line of three goes here: total 10, share of shipping 15 / 2 = 7, so the amount with tax is
  // 17. The estimated weight is copied whole to each piece, not shared.
  const std::string piece1 = "FA360501;05/04/2019;0123;ABCD;10;17;7;2500";
  // The other two lines give 20 + 30,5 = 50,5, and with the remaining shipping charge of 8 the
  // amount is 58,5.
  const std::string piece2 = "FA360502;05/04/2019;0123;ABCD;50,5;58,5;8;2500";
  EXPECT_EQ(RecordListingLine(Factures(), "FA360501", "FA360501"), piece1);
  EXPECT_EQ(RecordListingLine(Factures(), "FA360502", "FA360502"), piece2);
  EXPECT_EQ(ReadFile("./Data/Factures/FA360501.db"), LineFile({"A;a;1;10;10"}));
  EXPECT_EQ(ReadFile("./Data/Factures/FA360502.db"), LineFile({"B;b;2;10;20", "C;c;1;30,5;30,5"}));
  // The source stays as it was.
  EXPECT_EQ(ReadFile("./Data/Factures/FA36050.db"),
            LineFile({"A;a;1;10;10", "B;b;2;10;20", "C;c;1;30,5;30,5"}));
  EXPECT_EQ(fGrilleFactures.Count(), 4);
  EXPECT_EQ(Updates(fGrilleFactures), piece1 + ";" + piece2);
  EXPECT_EQ(Trace(), "");
}

TEST_F(TInvoiceSplitMergeTest, RefusedSplitsAreReportedAndWriteNothing) {
  std::vector<std::string> nineteen;
  for (int i = 0; i < 19; ++i) nineteen.push_back("X;x;1;1;1");
  StoreFacture("FA36052;05/04/2019;0123;ABCD;1;1;0;0", nineteen);
  StoreFacture("FA36053;05/04/2019;0123;ABCD;1;1;0;0", {"X;x;1;1;1"});
  // The record stays in the store without its line file. This gives a different report from a code
  // that has no record at all.
  std::filesystem::remove("./Data/Factures/FA36053.db");
  // Stored with two lines, enough for two pieces, so the refusal below can only come from its
  // code, which is already that of a piece.
  StoreFacture("FA360501;05/04/2019;0123;ABCD;1;1;0;0", {"X;x;1;1;1", "Y;y;1;1;1"});
  Updates(fGrilleFactures);
  const int listed = fGrilleFactures.Count();
  struct TCase {
    std::string message;
    std::string report;
  };
  // The number of pieces is checked first: 1 and 21 are refused as such, while 20 is accepted and
  // then fails because the invoice has only 19 lines. An invoice needs at least as many lines as
  // pieces.
  const std::vector<TCase> cases = {
      {"FA36050;1", "TBorvanServer_Form.ScinderFacture-Mauvais Nombre de Morceaux 1"},
      {"FA36050;21", "TBorvanServer_Form.ScinderFacture-Mauvais Nombre de Morceaux 21"},
      {"FA36050;2x", "TBorvanServer_Form.ScinderFacture-Mauvais Nombre de Morceaux 2x"},
      {"FA36050;99999999999999999",
       "TBorvanServer_Form.ScinderFacture-Mauvais Nombre de Morceaux 99999999999999999"},
      {"FA36050", "TBorvanServer_Form.ScinderFacture-Mauvais Nombre de Morceaux"},
      {"FA36052;20",
       "TBorvanServer_Form.ScinderFacture-facture trop petite pour etre scindee : nb lignes :  19"},
      {"FA36050;4",
       "TBorvanServer_Form.ScinderFacture-facture trop petite pour etre scindee : nb lignes :  3"},
      {"FA36053;2", "TBorvanServer_Form.ScinderFacture-Facture n'existe pas :  FA36053"},
      {"FA99999;2", "TBorvanServer_Form.ScinderFacture-Mauvaise facture FA99999"},
      {"FA360501;2", "TBorvanServer_Form.ScinderFacture-Mauvaise facture FA360501"},
      {"../FA36050;2", "TBorvanServer_Form.ScinderFacture-Mauvaise facture ../FA36050"},
      {";2", "TBorvanServer_Form.ScinderFacture-Mauvaise facture"},
  };
  const std::string indexBefore = fFacturesDB->XMLText();
  for (const TCase& c : cases) {
    Trace_Form->Trace_Memo.Clear();
    EXPECT_EQ(Replied(fSplitMerge->ScinderFacture(c.message)), "") << c.message;
    EXPECT_NE(Trace().find("----------ERROR----------\n" + c.report + "\n"), std::string::npos)
        << c.message << "\n"
        << Trace();
  }
  EXPECT_EQ(fFacturesDB->XMLText(), indexBefore);
  // This would be the first piece of FA36052. For FA36050 the second piece is checked instead,
  // because FA360501 was stored above as part of the setup.
  EXPECT_FALSE(Exists("./Data/Factures/FA360521.db"));
  EXPECT_FALSE(Exists("./Data/Factures/FA360502.db"));
  EXPECT_EQ(fGrilleFactures.Count(), listed);
  EXPECT_EQ(Updates(fGrilleFactures), "");
}

// Line totals that cancel out leave a float residue; the amounts are rounded to cents before they are
// written, so the piece's amount before tax is 0 and its amount with tax its shipping charge.
TEST_F(TInvoiceSplitMergeTest, AmountsAreRoundedToCentsBeforeTheyAreWritten) {
  StoreFacture("FA36052;05/04/2019;0123;ABCD;1,9;12,9;11;0", {"D;d;1;1;1", "E;e;1;0,9;0,9"});
  // Five lines in two pieces give 2 and 3. The second piece sums 0,1 + 0,2 - 0,3, which in binary
  // floating point is about 5.6e-17 and not 0.
  WriteFile("./Data/Factures/FA36052.db",
            LineFile({"D;d;1;1;1", "E;e;1;0,9;0,9", "A;a;1;0,1;0,1", "B;b;1;0,2;0,2", "C;c;1;-0,3;-0,3"}));
  EXPECT_EQ(Replied(fSplitMerge->ScinderFacture("FA36052;2")), "FA360521;FA360522");
  EXPECT_EQ(RecordListingLine(Factures(), "FA360521", "FA360521"),
            "FA360521;05/04/2019;0123;ABCD;1,9;6,9;5;0");
  // The shipping charge of 11 splits into 5 and 6, so this piece has 0 before tax and 0 + 6 = 6
  // with tax.
  EXPECT_EQ(RecordListingLine(Factures(), "FA360522", "FA360522"), "FA360522;05/04/2019;0123;ABCD;0;6;6;0");
  EXPECT_EQ(Trace(), "");
}

TEST_F(TInvoiceSplitMergeTest, MalformedLineIsReportedCopiedAndNotCounted) {
  StoreFacture("FA36052;05/04/2019;0123;ABCD;1;1;10;0", {"A;a;1;2;2", "B;b;1;x;x", "C;c;1;3;3"});
  std::filesystem::remove("./Data/Factures/FA36052.db");
  // The file is written directly because an update takes fields in groups of five and could not
  // store a line of two fields.
  WriteFile("./Data/Factures/FA36052.db", LineFile({"A;a;1;2;2", "B;b;1;x;x", "short;line", "C;c;1;3;3"}));

  EXPECT_EQ(Replied(fSplitMerge->ScinderFacture("FA36052;2")), "FA360521;FA360522");
  EXPECT_NE(Trace().find("TBorvanServer_Form.ScinderFacture: pb de format de ligne : B;b;1;x;x"),
            std::string::npos);
  EXPECT_NE(Trace().find("TBorvanServer_Form.ScinderFacture: pb de format de ligne : short;line"),
            std::string::npos);
  // Malformed lines still count when the pieces are sized: four lines give two each, so B stays
  // with A. Only the sums leave them out.
  EXPECT_EQ(ReadFile("./Data/Factures/FA360521.db"), LineFile({"A;a;1;2;2", "B;b;1;x;x"}));
  // Only A counts, so the amounts are 2 and 2 + 5 = 7.
  EXPECT_EQ(RecordListingLine(Factures(), "FA360521", "FA360521"), "FA360521;05/04/2019;0123;ABCD;2;7;5;0");
  EXPECT_EQ(RecordListingLine(Factures(), "FA360522", "FA360522"), "FA360522;05/04/2019;0123;ABCD;3;8;5;0");
}

TEST_F(TInvoiceSplitMergeTest, MergePutsBothLineFilesUnderANewReservedCode) {
  // The code is the first free number above the starting floor, not the one after the highest
  // stored invoice, FA36051.
  EXPECT_EQ(Replied(fSplitMerge->FusionnerFactures("FA36050;FA36051")), "FA36001");

  EXPECT_EQ(ReadFile("./Data/Factures/FA36001.db"),
            LineFile({"A;a;1;10;10", "B;b;2;10;20", "C;c;1;30,5;30,5", "D;d;1;3;3"}));
  // The record holds its code attribute and its client alone.
  EXPECT_NE(fFacturesDB->XMLText().find("<facture code=\"FA36001\">\r\n      <client>0123</client>\r\n"
                                        "    </facture>"),
            std::string::npos)
      << fFacturesDB->XMLText();
  // The code is reserved for the requesting client until it is cancelled or the client is given
  // another one.
  EXPECT_EQ(fNumbering->CodesPieceReserves().GetValue("FA36001"), "127.0.0.1");
  EXPECT_EQ(fGrilleFactures.FindLineOfCode("FA36001"), nullptr);
  EXPECT_EQ(Updates(fGrilleFactures), "");
  EXPECT_EQ(fNumbering->CreateNewFactureCode(kClientIP), "FA36002") << "the merged record holds its number";
  // Gives FA36002 back, since the second merge below is expected to receive that code.
  fNumbering->CancelPieceCodeReservation("FA36002");

  // The second merge drops the first one's reservation, but the stored record keeps its number taken.
  Replied(fSplitMerge->ScinderFacture("FA36050;2"));
  // A piece can be merged like any stored invoice, although it cannot be split again. FA360501
  // brings only line A.
  EXPECT_EQ(Replied(fSplitMerge->FusionnerFactures("FA360501;FA36051")), "FA36002");
  EXPECT_EQ(ReadFile("./Data/Factures/FA36001.db"),
            LineFile({"A;a;1;10;10", "B;b;2;10;20", "C;c;1;30,5;30,5", "D;d;1;3;3"}));
  EXPECT_EQ(ReadFile("./Data/Factures/FA36002.db"), LineFile({"A;a;1;10;10", "D;d;1;3;3"}));
  EXPECT_FALSE(fNumbering->CodesPieceReserves().KeyExist("FA36001"));
}

TEST_F(TInvoiceSplitMergeTest, MergeWithAMissingLineFile) {
  // The record remains, so the code still passes as a stored invoice. An absent line file counts
  // as having no lines, unlike one that exists but cannot be read, which stops the merge.
  std::filesystem::remove("./Data/Factures/FA36051.db");
  EXPECT_EQ(Replied(fSplitMerge->FusionnerFactures("FA36050;FA36051")), "FA36001");
  EXPECT_EQ(ReadFile("./Data/Factures/FA36001.db"),
            LineFile({"A;a;1;10;10", "B;b;2;10;20", "C;c;1;30,5;30,5"}));

  // Without the first file the merged file still starts with the header, so no line is lost.
  EXPECT_EQ(Replied(fSplitMerge->FusionnerFactures("FA36051;FA36050")), "FA36002");
  EXPECT_EQ(ReadFile("./Data/Factures/FA36002.db"),
            LineFile({"A;a;1;10;10", "B;b;2;10;20", "C;c;1;30,5;30,5"}));
}

// A piece whose line file cannot be written used to be answered and listed all the same, without lines.
TEST_F(TInvoiceSplitMergeTest, SplitFailsWhenAPieceCannotBeWritten) {
  const std::size_t listed = static_cast<std::size_t>(fGrilleFactures.Count());
  Updates(fGrilleFactures);
  platform::TFaultInjectingFileSystem faulty;
  // Declared after the faulty file system and so destroyed before it, which keeps that object
  // alive for as long as it is in use.
  platform::TScopedFileSystem scoped(fFiles, faulty);
  // The failing rename belongs to the first piece's line file, so the split must stop before any
  // piece is listed.
  faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Rename);
  // The status is kept because a write failure comes back as an error with a message, whereas a
  // refused split answers an empty string and leaves its report in the trace.
  const platform::TStatusOr<std::string> split = fSplitMerge->ScinderFacture("FA36050;2");
  ASSERT_FALSE(split);
  EXPECT_EQ(
      split.Status().Message(),
      "TBorvanServer_Form.ScinderFacture: impossible d'ecrire le fichier : ./Data/Factures/FA360501.db");
  EXPECT_FALSE(Exists("./Data/Factures/FA360501.db"));
  EXPECT_EQ(static_cast<std::size_t>(fGrilleFactures.Count()), listed) << "no piece is listed";
  EXPECT_EQ(Updates(fGrilleFactures), "");
}

// A line file there but unreadable (a disk error) used to be merged as empty: its lines were lost.
TEST_F(TInvoiceSplitMergeTest, MergeRefusesALineFileThatCannotBeRead) {
  platform::TFaultInjectingFileSystem faulty;
  platform::TScopedFileSystem scoped(fFiles, faulty);
  faulty.FailNext(platform::TFaultInjectingFileSystem::TOperation::Read);
  EXPECT_EQ(Replied(fSplitMerge->FusionnerFactures("FA36050;FA36051")), "");
  EXPECT_NE(
      Trace().find("TBorvanServer_Form.FusionnerFactures : lecture impossible, ./Data/Factures/FA36050.db : "
                   "Input/output error"),
      std::string::npos)
      << Trace();
  // A failed merge must leave no reservation behind, or the number would stay blocked for other
  // clients.
  EXPECT_EQ(fNumbering->CodesPieceReserves().GetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists("./Data/Factures/FA36001.db"));
}

TEST_F(TInvoiceSplitMergeTest, MergeRefusesCodesThatAreNotStoredInvoices) {
  // Both codes must be stored invoices, whichever comes first. A missing second code, a quote code
  // and a path are refused alike.
  for (const std::string message :
       {"FA36050;FA99999", "FA99999;FA36050", "FA36050", ";", "DE7413;FA36050", "../FA36050;FA36050", ""}) {
    EXPECT_EQ(Replied(fSplitMerge->FusionnerFactures(message)), "") << message;
  }
  EXPECT_EQ(fNumbering->CodesPieceReserves().GetCount(), 0);
  EXPECT_EQ(fFacturesDB->Get("factures.facture.code", -1), "FA36050;FA36051");
  // Unlike a refused split, a merge refused for its codes writes nothing to the trace, so the
  // empty answer is its only sign.
  EXPECT_EQ(Trace(), "");
}

}  // namespace
}  // namespace documents_test
