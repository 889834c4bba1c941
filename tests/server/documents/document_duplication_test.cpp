/*
 * Checks the copying of invoices, quotes and credit notes under new codes, and the conversions
 * between quotes and invoices. Each operation returns the new code, or an empty string when it is
 * refused, and a successful copy shows up in three places: the index record, the line file and the
 * grid with its updates. Duplicates keep the source's date, while conversions take today's.
 * Doubtful sources are also tried, to show which are refused and which merely leave a message in
 * the trace.
 */
#include "server/documents/document_duplication.h"

#include "common/ltrace_unit.h"
#include "platform/locale_format.h"
#include "server/operation_reply.h"
#include "support/documents_fixture.h"

namespace documents_test {
namespace {

class TDocumentDuplicationTest : public TDocumentsTest {
 protected:
  // One document of each kind is stored, then the three update queues are emptied so that the
  // tests read only the updates of their own copies.
  void SetUp() override {
    TDocumentsTest::SetUp();
    StoreFacture(kFacture, {"A;a;1;1;1", "B;b;1;1;1"});
    EXPECT_TRUE(fUpdate->UpdateDevis(kDevis + ";1;C;c;1;1;1"));
    EXPECT_TRUE(fUpdate->UpdateAvoir("AV2001;07/04/2019;0789;IJKL;8;9,6;;;1;D;d;1;1;1"));
    Updates(fGrilleFactures);
    Updates(fGrilleDevis);
    Updates(fGrilleAvoirs);
  }
  const std::string kFacture = "FA36050;05/04/2019;0123;ABCD;100,5;120,6;15;1234";
  const std::string kDevis = "DE7413;06/04/2019;0456;EFGH;10;12;5;7";
};

TEST_F(TDocumentDuplicationTest, DuplicateFactureCopiesRecordAndLineFileUnderANewCode) {
  EXPECT_EQ(fDuplication->DuplicateFacture("FA36050"), "FA36001");

  const std::string copy = "FA36001;05/04/2019;0123;ABCD;100,5;120,6;15;1234";
  EXPECT_EQ(RecordListingLine(Factures(), "FA36001", "FA36001"), copy);
  EXPECT_EQ(ReadFile("./Data/Factures/FA36001.db"), ReadFile("./Data/Factures/FA36050.db"));
  ASSERT_NE(fGrilleFactures.FindLineOfCode("FA36001"), nullptr);
  EXPECT_EQ(*fGrilleFactures.FindLineOfCode("FA36001"), copy);
  // The copy is a look-alike of its source, and the clients are told so.
  EXPECT_EQ(Updates(fGrilleFactures), copy + ";FA36001;similarity;FA36050");
  EXPECT_EQ(*fGrilleFactures.FindLineOfCode("FA36050"), kFacture);
  // The new code was reserved only until its record was written; a reservation left behind would
  // keep the number from other clients.
  EXPECT_TRUE(fNumbering->CodesPieceReserves().GetCount() == 0);
}

TEST_F(TDocumentDuplicationTest, DuplicateFA0FactureWritesTheFieldsInItsOwnOrder) {
  // The new code is derived from the source by putting a 0 after "FA", not taken from the
  // numbering, so the same source gives the same code each time.
  EXPECT_EQ(Replied(fDuplication->DuplicateFA0Facture("FA36050")), "FA036050");
  EXPECT_EQ(RecordListingLine(Factures(), "FA036050", "FA036050"),
            "FA036050;05/04/2019;0123;ABCD;100,5;120,6;15;1234");
  // The record has poids_estime straight after societe, whereas the listing line puts its value,
  // 1234, last. Only the XML text shows this order, as reading fields by name would hide it.
  EXPECT_NE(
      fFacturesDB->XMLText().find("<societe>ABCD</societe>\r\n      <poids_estime>1234</poids_estime>\r\n"
                                  "      <montant_ht>"),
      std::string::npos)
      << fFacturesDB->XMLText();
  EXPECT_TRUE(Exists("./Data/Factures/FA036050.db"));

  // Sent again: the same record and file are rewritten; the identical listing line is held once.
  EXPECT_EQ(Replied(fDuplication->DuplicateFA0Facture("FA36050")), "FA036050");
  // The source and one copy: the second request added no line.
  EXPECT_EQ(fGrilleFactures.Count(), 2);
  EXPECT_EQ(fFacturesDB->Get("factures.facture.code", -1), "FA36050;FA036050");
}

TEST_F(TDocumentDuplicationTest, DuplicateFA0FactureOfAnFA0CodeWritesNothing) {
  // FA036050 already has its 0, so no further code can be derived from it. The reply is empty, and
  // index, grid and updates stay as they were.
  EXPECT_EQ(Replied(fDuplication->DuplicateFA0Facture("FA036050")), "");
  EXPECT_NE(
      Trace().find(
          "TBorvanServer_Form.FactNumToFA0FactNum: Impossible de creer un numero de FA0 pour  FA036050"),
      std::string::npos)
      << Trace();
  EXPECT_EQ(fFacturesDB->Get("factures.facture.code", -1), "FA36050");
  EXPECT_EQ(fGrilleFactures.Count(), 1);
  EXPECT_EQ(Updates(fGrilleFactures), "");
}

TEST_F(TDocumentDuplicationTest, ConversionsTakeTodaysDateAndLeaveTheSource) {
  const std::string today = platform::DateToText(platform::Today());
  EXPECT_EQ(Replied(fDuplication->DevisToFacture("DE7413")), "FA36001");
  EXPECT_EQ(RecordListingLine(Factures(), "FA36001", "FA36001"), "FA36001;" + today + ";0456;EFGH;10;12;5;7");
  // The line file comes from the quote, so it holds the quote's single line.
  EXPECT_EQ(ReadFile("./Data/Factures/FA36001.db"), LineFile({"C;c;1;1;1"}));
  EXPECT_NE(fDevisDB->Get("devis.devis-code=DE7413.code", -1), "");
  EXPECT_TRUE(Exists("./Data/Devis/DE7413.db"));

  // The quote gets DE7001 although DE7413 exists: the number is not simply the highest one plus
  // one.
  EXPECT_EQ(fDuplication->FactureToDevis("FA36050"), "DE7001");
  EXPECT_EQ(RecordListingLine(Devis(), "DE7001", "DE7001"),
            "DE7001;" + today + ";0123;ABCD;100,5;120,6;15;1234");
  EXPECT_EQ(ReadFile("./Data/Devis/DE7001.db"), ReadFile("./Data/Factures/FA36050.db"));
  EXPECT_EQ(Updates(fGrilleDevis), "DE7001;" + today + ";0123;ABCD;100,5;120,6;15;1234");
  EXPECT_EQ(Trace(), "");
}

TEST_F(TDocumentDuplicationTest, RefusedAndDoubtfulSources) {
  EXPECT_EQ(Replied(fDuplication->DevisToFacture("DE012345")), "");
  EXPECT_NE(Trace().find("TBorvanServer_Form.DevisToFacture : mauvais nom de devis DE012345"),
            std::string::npos);
  EXPECT_EQ(fFacturesDB->Get("factures.facture.code", -1), "FA36050");
  // The refusal comes without using up an invoice number: the next one is still the first of the
  // series.
  EXPECT_EQ(fNumbering->NouveauNumeroDeFacture(), CONST_NUMERO_DEPART_FACTURES_2018);

  // A split-invoice number is warned about and converted all the same; without a line file the copy fails.
  Trace_Form->Trace_Memo.Clear();
  EXPECT_EQ(fDuplication->FactureToDevis("FA360501"), "DE7001");
  EXPECT_NE(
      Trace().find("---Warning---\nTBorvanServer_Form.FactureToDevis : mauvais nom de facture FA360501"),
      std::string::npos);
  EXPECT_NE(Trace().find(
                "TBorvanServer_Form.FactureToDevis : Erreur de copie du fichier FA360501.db vers DE7001.db"),
            std::string::npos)
      << Trace();
  // DE7413 and the new DE7001: the quote stays in the grid even though its line file could not be
  // copied.
  EXPECT_EQ(fGrilleDevis.Count(), 2);
}

TEST_F(TDocumentDuplicationTest, SourceWithoutRecordOrFileGivesEmptyFieldsAndNoLineFile) {
  // DE9999 is well formed but has no record. The second code would lead to an existing file if it
  // were used as a path, and the third has the wrong form.
  for (const std::string source : {"DE9999", "../Devis/DE7413", "DE0123456"}) {
    Trace_Form->Trace_Memo.Clear();
    const std::string code = fDuplication->DuplicateDevis(source);
    ASSERT_FALSE(code.empty()) << source;
    // The code is followed by seven empty fields, so the copy is a complete record without values.
    EXPECT_EQ(RecordListingLine(Devis(), code, code), code + ";;;;;;;") << source;
    EXPECT_FALSE(Exists("./Data/Devis/" + code + ".db")) << source;
    // Compares two truth values: the message must appear for the two malformed codes and must be
    // absent for DE9999, where a missing record alone is not reported.
    EXPECT_EQ(Trace().find("n'est pas un numero de devis valide") != std::string::npos, source != "DE9999")
        << source << "\n"
        << Trace();
  }
}

TEST_F(TDocumentDuplicationTest, DuplicateAvoirCopiesFiveFields) {
  EXPECT_EQ(fDuplication->DuplicateAvoir("AV2001"), "AV2002");
  // Of the two amounts stored for AV2001, 8 and 9,6, only 9,6 reaches the copy, and montant_ht
  // stays empty.
  EXPECT_EQ(Updates(fGrilleAvoirs), "AV2002;07/04/2019;0789;IJKL;9,6");
  EXPECT_EQ(fAvoirsDB->Get("avoirs.avoir-code=AV2002.montant_ht", -1), "");
  EXPECT_EQ(ReadFile("./Data/Avoirs/AV2002.db"), LineFile({"D;d;1;1;1"}));
}

}  // namespace
}  // namespace documents_test
