/*
 * Checks what storing an invoice, quote or credit note changes: the record in its store, the line
 * file on disk, the line in the listing and the queue of updates for clients. A message is one
 * string of fields: the header, then a line count, then five fields per line. A bad header value
 * stops the update before anything changes, whereas a bad line count only leaves the line file
 * alone. The queue is emptied when a test reads it with Updates, so a test that cares about later
 * entries reads it once beforehand.
 */
#include "server/documents/document_update.h"

#include <filesystem>

#include "common/ltrace_unit.h"
#include "server/operation_reply.h"
#include "support/documents_fixture.h"

namespace documents_test {
namespace {

// Field order: code, date, client, company, amount before tax, amount with tax, shipping charge,
// estimated weight. The listing line is this same text, so the tests compare it directly.
const std::string kHeader = "FA36050;05/04/2019;0123;PHARMA NORD;100,5;120,6;15;1234";
// The fields are code, name, quantity, unit price and line total, here 2 x 1,5 = 3.
const std::string kLine1 = "3400930000001;DOLIPRANE 500;2;1,5;3";
const std::string kLine2 = "3400930000002;SPASFON;1;4,25;4,25";

using TDocumentUpdateTest = TDocumentsTest;

TEST_F(TDocumentUpdateTest, NewInvoiceGetsItsRecordLineFileListingLineAndQueueEntry) {
  StoreFacture(kHeader, {kLine1, kLine2});

  const std::string record = "factures.facture-code=FA36050";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"code", "FA36050"},     {"date", "05/04/2019"},   {"client", "0123"}, {"societe", "PHARMA NORD"},
      {"montant_ht", "100,5"}, {"montant_ttc", "120,6"}, {"port", "15"},     {"poids_estime", "1234"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(Field(*fFacturesDB, record, field), value) << field;
  EXPECT_EQ(ReadFile("./Data/Factures/FA36050.db"), LineFile({kLine1, kLine2}));
  ASSERT_NE(fGrilleFactures.FindLineOfCode("FA36050"), nullptr);
  EXPECT_EQ(*fGrilleFactures.FindLineOfCode("FA36050"), kHeader);
  EXPECT_EQ(Updates(fGrilleFactures), kHeader);
  // An empty trace shows that neither an error nor a field extraction warning was written on the
  // normal path.
  EXPECT_EQ(Trace(), "");
}

TEST_F(TDocumentUpdateTest, StoringAgainReplacesEveryFieldTheLineFileAndTheListingLine) {
  StoreFacture(kHeader, {kLine1, kLine2});
  // The trailing semicolon makes the weight an empty eighth field. It must clear the stored 1234
  // rather than leave the old value in place.
  const std::string changed = "FA36050;06/04/2019;0456;PHARMA SUD;9;10,8;0;";
  StoreFacture(changed, {kLine2});

  EXPECT_EQ(Field(*fFacturesDB, "factures.facture-code=FA36050", "client"), "0456");
  EXPECT_EQ(Field(*fFacturesDB, "factures.facture-code=FA36050", "poids_estime"), "");
  EXPECT_EQ(ReadFile("./Data/Factures/FA36050.db"), LineFile({kLine2}));
  EXPECT_EQ(fGrilleFactures.Count(), 1);
  EXPECT_EQ(fGrilleFactures.Line(0), changed);
  // The queue was not read between the two updates, so it holds both versions in order, while the
  // listing keeps only the latest.
  EXPECT_EQ(Updates(fGrilleFactures), kHeader + ";" + changed);
  // The index holds one record of that code.
  EXPECT_EQ(fFacturesDB->Get("factures.facture.code", -1), "FA36050");
}

TEST_F(TDocumentUpdateTest, RejectedHeaderValueIsReportedAndNothingIsStored) {
  struct TCase {
    const char* kind;
    std::string message;
    std::string report;
  };
  // Each row breaks one rule while its other fields stay valid, apart from the empty message.
  // Amounts may have decimals but no leading zero such as 012.5, and the shipping charge must be a
  // whole number, so 1,5 is refused there. Client 123 fails where 0123 passes, and the company
  // name may not contain lower case. Credit note reports leave out the document code.
  const std::vector<TCase> cases = {
      {"F", "FA3605;05/04/2019;0123;ABCD;1;1;0;0;0",
       "Borvan_Server : UpdateFacture FA3605 mauvais Code facture : FA3605"},
      {"F", "FA36050;1/2/2019;0123;ABCD;1;1;0;0;0",
       "Borvan_Server : UpdateFacture FA36050 mauvaiss Date : 1/2/2019"},
      {"F", "FA36050;01/02/2019;123;ABCD;1;1;0;0;0",
       "Borvan_Server : UpdateFacture FA36050 mauvais Code client : 123"},
      {"F", "FA36050;01/02/2019;0123;Abcd;1;1;0;0;0",
       "Borvan_Server : UpdateFacture FA36050 mauvais Nom de Societe : Abcd"},
      {"F", "FA36050;01/02/2019;0123;ABCD;012.5;1;0;0;0",
       "Borvan_Server : UpdateFacture FA36050 mauvais Montant HT : 012.5"},
      {"F", "FA36050;01/02/2019;0123;ABCD;1;x;0;0;0",
       "Borvan_Server : UpdateFacture FA36050 mauvais Montant TTC : x"},
      {"F", "FA36050;01/02/2019;0123;ABCD;1;1;1,5;0;0",
       "Borvan_Server UpdateFacture FA36050 mauvais Port : 1,5"},
      {"F", "../../x;01/02/2019;0123;ABCD;1;1;0;0;0",
       "Borvan_Server : UpdateFacture ../../x mauvais Code facture : ../../x"},
      {"F", "", "Borvan_Server : UpdateFacture mauvais Code facture :"},
      {"D", "DE0123456;01/02/2019;0123;ABCD;1;1;0;0;0",
       "Borvan_Server : UpdateDevis DE0123456 mauvais Code devis : DE0123456"},
      {"D", "DE7413;01/02/2019;0123;ABCD;1;1;-0;0;0", "Borvan_Server UpdateDevis DE7413 mauvais Port : -0"},
      {"A", "AV20;01/02/2019;0123;ABCD;1;1;0", "Borvan_Server : UpdateAvoir : mauvais Code avoir : AV20"},
      {"A", "AV2001;01/02/2019;0123;ABCD;1;abc;0", "Borvan_Server : UpdateAvoir : mauvais Montant : abc"},
  };
  for (const TCase& c : cases) {
    Trace_Form->Trace_Memo.Clear();
    TGrille* grille = &fGrilleFactures;
    // The kind is a C string, so one side is made a std::string to compare the text and not the
    // pointers.
    if (c.kind == std::string("F")) Replied(fUpdate->UpdateFacture(c.message));
    // The comma keeps the call and the choice of listing in one statement, so both depend on the
    // condition.
    if (c.kind == std::string("D")) Replied(fUpdate->UpdateDevis(c.message)), grille = &fGrilleDevis;
    if (c.kind == std::string("A")) Replied(fUpdate->UpdateAvoir(c.message)), grille = &fGrilleAvoirs;
    // The trace is searched rather than compared whole, because the report must follow the error
    // banner but other text may surround it.
    EXPECT_NE(Trace().find("----------ERROR----------\n" + c.report + "\n"), std::string::npos)
        << c.message << "\n"
        << Trace();
    // A store that is not dirty has had no change since it was loaded or saved, so this covers
    // records of any code, not only the one sent.
    EXPECT_FALSE(fFacturesDB->IsDirty() || fDevisDB->IsDirty() || fAvoirsDB->IsDirty()) << c.message;
    EXPECT_EQ(grille->Count(), 0) << c.message;
    EXPECT_EQ(Updates(*grille), "") << c.message;
  }
  EXPECT_TRUE(std::filesystem::is_empty("./Data/Factures"));
  EXPECT_TRUE(std::filesystem::is_empty("./Data/Devis"));
  EXPECT_TRUE(std::filesystem::is_empty("./Data/Avoirs"));
}

TEST_F(TDocumentUpdateTest, AcceptedCodeShapes) {
  // These are an extra leading zero, an extra final digit as the pieces of a split invoice carry,
  // and both together. The header also shows that a dot and a comma both pass as decimal mark, and
  // that the weight may be empty.
  for (const char* code : {"FA036050", "FA360501", "FA0360501"}) {
    StoreFacture(std::string(code) + ";01/02/2019;0123;ABCD SARL;12.50;12,50;0;", {});
    EXPECT_TRUE(Exists(std::string("./Data/Factures/") + code + ".db")) << code;
  }
  EXPECT_TRUE(fUpdate->UpdateDevis("DE012345;01/02/2019;0123;ABCD;1;1;0;;0"));
  EXPECT_TRUE(fUpdate->UpdateDevis("DE7413;01/02/2019;0123;ABCD;1;1;0;;0"));
  EXPECT_EQ(fGrilleDevis.Count(), 2);
  EXPECT_EQ(Trace().find("ERROR"), std::string::npos) << Trace();
}

TEST_F(TDocumentUpdateTest, LineCountDecidesTheLinesTaken) {
  struct TCase {
    std::string countAndLines;
    std::vector<std::string> lines;
    bool warned;
  };
  // The count decides how many groups of five fields are taken. Zero or a negative count takes
  // none, and fields beyond the count are ignored. Missing fields are filled with empty ones and
  // traced: with a count of 2 and only A;B left, the second line becomes A;B;;; in the file.
  const std::vector<TCase> cases = {
      {"0", {}, false},
      {"-2;" + kLine1, {}, false},
      {"1;" + kLine1 + ";extra;fields", {kLine1}, false},
      {"3;" + kLine1 + ";" + kLine2, {kLine1, kLine2, ";;;;"}, true},
      {"2;" + kLine1 + ";A;B", {kLine1, "A;B;;;"}, true},
      {"5;" + kLine1, {kLine1, ";;;;", ";;;;", ";;;;", ";;;;"}, true},
  };
  for (const TCase& c : cases) {
    // The trace is cleared for each row, otherwise a warning from an earlier row would be found
    // again in a later one.
    Trace_Form->Trace_Memo.Clear();
    EXPECT_TRUE(fUpdate->UpdateFacture(kHeader + ";" + c.countAndLines));
    EXPECT_EQ(ReadFile("./Data/Factures/FA36050.db"), LineFile(c.lines)) << c.countAndLines;
    EXPECT_EQ(Trace().find("TStringManager.ExtractFields : Bad indexes") != std::string::npos, c.warned)
        << c.countAndLines << "\n"
        << Trace();
  }
}

TEST_F(TDocumentUpdateTest, UnreadableLineCountKeepsTheStoredLinesButUpdatesTheRecord) {
  StoreFacture(kHeader, {kLine1});
  // A count must be a plain number without a leading zero, and it has an upper limit, since 100001
  // is refused by itself. The update still succeeds and stores the header, here the new shipping
  // charge 99, but the old line file stays because the new lines cannot be delimited.
  for (const std::string count : {"x", "", "01", "100001", "999999999999999999"}) {
    Trace_Form->Trace_Memo.Clear();
    EXPECT_TRUE(fUpdate->UpdateFacture("FA36050;05/04/2019;0123;PHARMA NORD;100,5;120,6;99;1234;" + count +
                                       ";" + kLine2));
    EXPECT_EQ(ReadFile("./Data/Factures/FA36050.db"), LineFile({kLine1})) << count;
    EXPECT_EQ(Field(*fFacturesDB, "factures.facture-code=FA36050", "port"), "99") << count;
    const std::string report =
        "Borvan_Server : UpdateFacture : mauvais Compte de lignes :" + (count.empty() ? "" : " " + count);
    EXPECT_NE(Trace().find("----------ERROR----------\n" + report + "\n"), std::string::npos) << count << "\n"
                                                                                              << Trace();
  }
}

TEST_F(TDocumentUpdateTest, CreditNoteStoresFieldSixAndListsFieldFive) {
  // Only the sixth field, 12,5, goes into the record. The fifth, 11,5, appears in the listing line
  // alone, and the seventh and eighth are dropped, but they must be present because the line count
  // is the ninth.
  EXPECT_TRUE(fUpdate->UpdateAvoir("AV2001;01/02/2019;0123;ABCD;11,5;12,5;ignored;ignored;1;" + kLine1));

  const std::string record = "avoirs.avoir-code=AV2001";
  EXPECT_EQ(Field(*fAvoirsDB, record, "montant_ttc"), "12,5");
  EXPECT_EQ(Field(*fAvoirsDB, record, "montant_ht"), "");
  EXPECT_EQ(Field(*fAvoirsDB, record, "port"), "");
  EXPECT_EQ(fGrilleAvoirs.Line(0), "AV2001;01/02/2019;0123;ABCD;11,5");
  EXPECT_EQ(Updates(fGrilleAvoirs), "AV2001;01/02/2019;0123;ABCD;11,5");
  EXPECT_EQ(ReadFile("./Data/Avoirs/AV2001.db"), LineFile({kLine1}));
}

TEST_F(TDocumentUpdateTest, ValuesWithPathSeparatorsAreStoredUnchanged) {
  // Dot, dash and equals sign have a meaning in store paths, so an unescaped value would be cut or
  // stored under another name. The weight contains all three.
  StoreFacture("FA36050;05/04/2019;0123;A.B-C D;1.5;2;0;1.2-3=4", {kLine1});
  EXPECT_EQ(Field(*fFacturesDB, "factures.facture-code=FA36050", "societe"), "A.B-C D");
  EXPECT_EQ(Field(*fFacturesDB, "factures.facture-code=FA36050", "montant_ht"), "1.5");
  EXPECT_EQ(Field(*fFacturesDB, "factures.facture-code=FA36050", "poids_estime"), "1.2-3=4");
}

TEST_F(TDocumentUpdateTest, SimilarInvoiceOfTheSameClientIsAnnounced) {
  StoreFacture("FA36050;05/04/2019;0123;ABCD;1;1;0;0", {kLine1, kLine2});
  // Empties the queue so that the check below sees only what the second invoice adds.
  Updates(fGrilleFactures);
  const std::string second = "FA36051;06/04/2019;0123;ABCD;1;1;0;0";
  StoreFacture(second, {kLine1, kLine2});
  // The two invoices share client and lines but differ in code and date. The notice follows the
  // listing line and names the new code first, then the earlier one.
  EXPECT_EQ(Updates(fGrilleFactures), second + ";FA36051;similarity;FA36050");
}

}  // namespace
}  // namespace documents_test
