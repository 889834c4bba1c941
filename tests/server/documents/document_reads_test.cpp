/*
 * Checks how stored invoices, quotes and credit notes are read back as text joined by semicolons.
 * Headers come from the record stores and lines from one file per document, so a document can have
 * a record but no lines. SetUp stores one document of each kind through the update code, and the
 * tests read them back by code. Some tests add records or files by hand to reach cases that an
 * update would not store.
 */
#include "server/documents/document_reads.h"

#include <filesystem>

#include "support/documents_fixture.h"

namespace documents_test {
namespace {

class TDocumentReadsTest : public TDocumentsTest {
 protected:
  void SetUp() override {
    TDocumentsTest::SetUp();
    StoreFacture("FA36050;05/04/2019;0123;ABCD;100,5;120,6;15;1234", {"A;a;1;2;2", "B;b;3;1;3"});
    EXPECT_TRUE(fUpdate->UpdateDevis("DE7413;06/04/2019;0456;EFGH;10;12;5;7;1;C;c;1;1;1"));
    // The sixth field, 9,6, is the amount read back later; the 8 before it appears in no expected
    // header. The final 0 is the line count, so the line file holds its header alone.
    EXPECT_TRUE(fUpdate->UpdateAvoir("AV2001;07/04/2019;0789;IJKL;8;9,6;;;0"));
  }
};

TEST_F(TDocumentReadsTest, HeaderLayoutsOfEachKind) {
  struct TCase {
    const char* name;
    std::string text;
    std::string expected;
  };
  // An unknown code is echoed before empty fields, except in the accounting layout, where the code
  // comes back empty too. A credit note has no stored shipping charge and answers 0 for it, and
  // its print layout gives the one stored amount twice.
  const std::vector<TCase> cases = {
      {"facture", fReads->BuildFactureMetaDatas("FA36050"), "FA36050;05/04/2019;0123;ABCD;15"},
      {"comptable", fReads->BuildFactureComptableMetaDatas("FA36050"), "FA36050;05/04/2019;0123;ABCD;120,6"},
      {"impression facture", fReads->BuildFactureImpressionMetaDatas("FA36050"),
       "FA36050;05/04/2019;0123;ABCD;100,5;120,6;15"},
      {"devis", fReads->BuildDevisMetaDatas("DE7413"), "DE7413;06/04/2019;0456;EFGH;5"},
      {"impression devis", fReads->BuildDevisImpressionMetaDatas("DE7413"),
       "DE7413;06/04/2019;0456;EFGH;10;12;5"},
      {"avoir", fReads->BuildAvoirMetaDatas("AV2001"), "AV2001;07/04/2019;0789;IJKL;0"},
      {"impression avoir", fReads->BuildAvoirImpressionMetaDatas("AV2001"),
       "AV2001;07/04/2019;0789;IJKL;9,6;9,6;0"},
      {"facture inconnue", fReads->BuildFactureMetaDatas("FA99999"), "FA99999;;;;"},
      {"comptable inconnue", fReads->BuildFactureComptableMetaDatas("FA99999"), ";;;;"},
      {"avoir inconnu", fReads->BuildAvoirMetaDatas("AV9"), "AV9;;;;0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST_F(TDocumentReadsTest, LinesAreTheLineFileLessItsHeader) {
  EXPECT_EQ(fReads->BuildFactureLignes("FA36050"), "A;a;1;2;2;B;b;3;1;3");
  EXPECT_EQ(fReads->BuildDevisLignes("DE7413"), "C;c;1;1;1");
  EXPECT_EQ(fReads->BuildAvoirLignes("AV2001"), "");     // header only
  EXPECT_EQ(fReads->BuildFactureLignes("FA99999"), "");  // no file

  // An empty line in the middle gives two separators in a row; LF and CR line ends read alike.
  WriteFile("./Data/Factures/FA36051.db",
            "code;designation;quantite;prix_unit;total_ligne\nA;a;1;2;2\n\rB;b;3;1;3");
  EXPECT_EQ(fReads->BuildFactureLignes("FA36051"), "A;a;1;2;2;;B;b;3;1;3");
}

TEST_F(TDocumentReadsTest, CodeWithPathCharactersReadsItsOwnRecordAndRawNamedFile) {
  for (const std::string code : {"FA.1", "FA-1", "FA=1"}) {
    // Dot, dash and equals sign separate the parts of a store path, so the code must be escaped
    // here, while the file name below takes it raw.
    fFacturesDB->Put("factures.facture-code=" + EscapePathValue(code) + ".date=01/01/2020");
    WriteFile("./Data/Factures/" + code + ".db", LineFile({"X;x;1;1;1"}));
  }
  // A near match: if the dot were dropped from FA.1, the read would find this record and answer
  // 02/02/2020.
  fFacturesDB->Put("factures.facture-code=FA1.date=02/02/2020");
  EXPECT_EQ(fReads->BuildFactureMetaDatas("FA.1"), "FA.1;01/01/2020;;;");
  EXPECT_EQ(fReads->BuildFactureLignes("FA-1"), "X;x;1;1;1");
  // Cutting a code at its separator would have left a record named FA, so this read must find
  // nothing.
  EXPECT_EQ(fReads->BuildFactureMetaDatas("FA"), "FA;;;;");
}

TEST_F(TDocumentReadsTest, CodeThatIsNotAFileNameHasNoLines) {
  // Reachable through the folder, but a code naming a path must not read it.
  std::filesystem::create_directories("./Data/Factures/sub");
  WriteFile("./Data/Factures/sub/FA1.db", LineFile({"X;x;1;1;1"}));
  // For invoices the first two codes lead to files that exist and hold lines, so an empty answer
  // shows that the code itself was refused.
  for (const std::string code : {"../Factures/FA36050", "sub/FA1", "..", ".", "", "sub\\FA1", "C:FA1"}) {
    EXPECT_EQ(fReads->BuildFactureLignes(code), "") << code;
    EXPECT_EQ(fReads->BuildDevisLignes(code), "") << code;
  }
  EXPECT_EQ(fReads->BuildFactureMetaDatas("../Factures/FA36050"), "../Factures/FA36050;;;;");
}

TEST_F(TDocumentReadsTest, SearchAnswersItsMessage) {
  // A search gives its message back unchanged, even when it is empty or contains the field
  // separator.
  EXPECT_EQ(fReads->RechercheDevis("DE7"), "DE7");
  EXPECT_EQ(fReads->RechercheFacture(""), "");
  EXPECT_EQ(fReads->RechercheAvoir("AV1;x"), "AV1;x");
}

}  // namespace
}  // namespace documents_test
