/*
 * Writes small index files into a scratch folder, loads them into a listing and compares the
 * resulting lines, notices and return values with what is expected. Data runs from WriteIndex
 * through a TXMLDBManager into the load function of the kind, which fills the grille that Lines
 * reads back. The lines come out sorted whatever the order of the records, with weights divided by
 * 1000. A repeated or empty code makes the load return false and leaves the listing empty, while
 * other empty fields are let through. Operator notices outlast a single load, so tests that count
 * them acknowledge the earlier ones first.
 */
#include "server/listings/grille_loading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/operator_notices.h"
#include "platform/progress_bar.h"
#include "platform/text_view.h"
#include "support/trace_scratch_test.h"

namespace {

using TRecord = std::vector<std::string>;  // field values in the order of the kind's fields

// Records, index elements and listing lines share this order, and quotes use it too. The weight
// comes last and is the one value that changes on its way into the line.
const std::vector<std::string> kFactureFields = {"code",       "date",        "client", "societe",
                                                 "montant_ht", "montant_ttc", "port",   "poids_estime"};
const std::vector<std::string> kAvoirFields = {"code", "date", "client", "societe", "montant_ttc"};

class GrilleLoadingTest : public TTraceScratchTest {
 protected:
  // An index file of records; an empty value is written as an empty element.
  std::string WriteIndex(const std::string& aContainer, const std::string& aRecord,
                         const std::vector<std::string>& aFields, const std::vector<TRecord>& aRecords) {
    // The name depends on the container alone, so a test that writes "factures" again in a loop
    // replaces the file of the round before.
    const std::string file = (fFolder / (aContainer + ".xml")).string();
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <" << aContainer << ">\r\n";
    for (const TRecord& r : aRecords) {
      // The code is written twice, as this attribute and as an element among the fields. A record
      // needs a value for each field, since r[f] is not range-checked.
      out << "    <" << aRecord << " code=\"" << r[0] << "\">\r\n";
      for (std::size_t f = 0; f < aFields.size(); ++f) {
        if (r[f].empty())
          out << "      <" << aFields[f] << "/>\r\n";
        else
          out << "      <" << aFields[f] << ">" << r[f] << "</" << aFields[f] << ">\r\n";
      }
      out << "    </" << aRecord << ">\r\n";
    }
    out << "  </" << aContainer << ">\r\n</bases>\r\n";
    // The stream closes when it goes out of scope on return, so the file is complete before a
    // TXMLDBManager opens it.
    return file;
  }
  static std::vector<std::string> Lines(const TGrille& aGrille) {
    std::vector<std::string> lines;
    for (int i = 0; i < aGrille.Count(); ++i) lines.push_back(aGrille.Line(i));
    return lines;
  }

  platform::TTextView fMemo;
  platform::TProgressBar fProgress;
  // Has to stay above fGrille, which is built from it: members are initialised in the order they
  // are declared.
  TRequestCheckpoint fCheckpoint;
  TGrille fGrille{fCheckpoint};
};

TEST_F(GrilleLoadingTest, InvoiceLinesCarryTheWeightInKilograms) {
  TXMLDBManager store(fFiles,
                      WriteIndex("factures", "facture", kFactureFields,
                                 {{"FA36005", "05/01/2026", "C1", "Pharma A", "10", "12", "0", "1234"},
                                  {"FA36001", "01/01/2026", "C2", "Pharma B", "1,5", "1,8", "15", "1500"},
                                  {"FA36002", "02/01/2026", "C1", "Pharma A", "2", "3", "0", "2000"},
                                  {"FA36003", "03/01/2026", "C1", "Pharma A", "2", "3", "0", "5"},
                                  {"FA36004", "04/01/2026", "C1", "Pharma A", "2", "3", "0", "10"}}));
  // At most two decimals are kept: 1234 becomes 1,23, 10 becomes 0,01 and 5 becomes 0, while 2000
  // gives 2 with no trailing zeros. FA36005 is the first record but the last line.
  ASSERT_TRUE(FirstLoadGrilleFactures(store, fGrille, fMemo, fProgress));
  EXPECT_EQ(Lines(fGrille),
            (std::vector<std::string>{
                "FA36001;01/01/2026;C2;Pharma B;1,5;1,8;15;1,5", "FA36002;02/01/2026;C1;Pharma A;2;3;0;2",
                "FA36003;03/01/2026;C1;Pharma A;2;3;0;0", "FA36004;04/01/2026;C1;Pharma A;2;3;0;0,01",
                "FA36005;05/01/2026;C1;Pharma A;10;12;0;1,23"}));
  EXPECT_EQ(fMemo.LastLine(), "First Load Grille Factures");
  EXPECT_EQ(fProgress.Max(), 5);
  ASSERT_NE(fGrille.LinesOfClient("C1"), nullptr);
  EXPECT_EQ(fGrille.LinesOfClient("C1")->size(), 4u);
}

// The lines are built while the codes are checked: a weight that does not read is reported once when
// the listing loads, and not at all when a repeated code stops it before any line is built.
TEST_F(GrilleLoadingTest, AWeightThatDoesNotReadIsReportedOnceAndOnlyWhenTheListingLoads) {
  const TRecord heavy = {"FA36001", "01/01/2026", "C1", "Pharma A", "10", "12", "0", "lourd"};
  for (const bool repeated : {false, true}) {
    // Notices from the first round would otherwise be counted in the second.
    platform::OperatorNotices().AcknowledgeAll();
    const TRecord second = {
        repeated ? "FA36001" : "FA36002", "02/01/2026", "C1", "Pharma A", "10", "12", "0", "1000"};
    TXMLDBManager store(fFiles, WriteIndex("factures", "facture", kFactureFields, {heavy, second}));
    EXPECT_EQ(FirstLoadGrilleFactures(store, fGrille, fMemo, fProgress), !repeated);
    const auto& notices = platform::OperatorNotices().Pending();
    // Counts the notices that name the weight instead of all of them, because a repeated code
    // gives notices of its own.
    const auto weightReports = std::count_if(notices.begin(), notices.end(), [](const auto& aNotice) {
      return aNotice.fText.find("lourd is not a real") != std::string::npos;
    });
    EXPECT_EQ(weightReports, repeated ? 0 : 1) << (repeated ? "repeated code" : "unique codes");
  }
}

TEST_F(GrilleLoadingTest, QuoteAndCreditNoteListings) {
  TXMLDBManager devis(fFiles,
                      WriteIndex("devis", "devis", kFactureFields,
                                 {{"DE7002", "02/01/2026", "C1", "Pharma A", "10", "12", "0", "2500"}}));
  ASSERT_TRUE(FirstLoadGrilleDevis(devis, fGrille, fMemo, fProgress));
  EXPECT_EQ(Lines(fGrille), (std::vector<std::string>{"DE7002;02/01/2026;C1;Pharma A;10;12;0;2,5"}));
  EXPECT_EQ(fMemo.LastLine(), "First Load Grille Devis");

  TGrille avoirsGrille{fCheckpoint};
  TXMLDBManager avoirs(fFiles, WriteIndex("avoirs", "avoir", kAvoirFields,
                                          {{"AV2002", "02/01/2026", "C1", "Pharma A", "12"},
                                           {"AV2001", "01/01/2026", "C2", "Pharma B", "7,5"}}));
  ASSERT_TRUE(FirstLoadGrilleAvoirs(avoirs, avoirsGrille, fMemo, fProgress));
  EXPECT_EQ(Lines(avoirsGrille), (std::vector<std::string>{"AV2001;01/01/2026;C2;Pharma B;7,5",
                                                           "AV2002;02/01/2026;C1;Pharma A;12"}));
  EXPECT_EQ(fMemo.LastLine(), "First Load Grille Avoir");

  // The file has an empty container of another name and no record, and the load still succeeds.
  // fGrille holds the quote's line until here, so a count of 0 shows that it was replaced.
  TXMLDBManager empty(fFiles, WriteIndex("empty", "facture", kFactureFields, {}));
  ASSERT_TRUE(FirstLoadGrilleFactures(empty, fGrille, fMemo, fProgress));
  EXPECT_EQ(fGrille.Count(), 0) << "an empty index replaces the former listing with an empty one";
}

TEST_F(GrilleLoadingTest, RecordsWithEmptyFieldsKeepTheirValuesInPlace) {
  // A merged invoice holds its code and client only until an update completes it; an invoice may be
  // stored with an empty weight. Neither may keep the server from starting.
  TXMLDBManager store(fFiles,
                      WriteIndex("factures", "facture", kFactureFields,
                                 {{"FA36001", "01/01/2026", "C1", "PHARMA A", "10", "12", "", "1000"},
                                  {"FA36002", "", "C2", "", "", "", "", ""},
                                  {"FA36003", "03/01/2026", "C1", "PHARMA A", "2", "3", "0", "2000"}}));
  ASSERT_TRUE(FirstLoadGrilleFactures(store, fGrille, fMemo, fProgress));
  // Empty fields keep their semicolons: FA36002 still has eight fields with C2 in third place, and
  // its empty weight becomes 0. Skipping an empty value would shift the ones behind it to the
  // left.
  EXPECT_EQ(Lines(fGrille),
            (std::vector<std::string>{"FA36001;01/01/2026;C1;PHARMA A;10;12;;1", "FA36002;;C2;;;;;0",
                                      "FA36003;03/01/2026;C1;PHARMA A;2;3;0;2"}));
  // JE SORS ends the notice of a refused load, so its absence tells a warning from a stop.
  for (const auto& notice : platform::OperatorNotices().Pending())
    EXPECT_EQ(notice.fText.find("JE SORS"), std::string::npos) << "a warning, not a stop: " << notice.fText;
}

// A merged invoice holds its code attribute and client alone until an update completes it: it has no
// listing line yet, and the server starts.
TEST_F(GrilleLoadingTest, ARecordWithoutItsCodeFieldHasNoListingLine) {
  const std::string file = WriteIndex("factures", "facture", kFactureFields,
                                      {{"FA36001", "01/01/2026", "C1", "PHARMA A", "10", "12", "0", "1000"},
                                       {"FA36003", "03/01/2026", "C1", "PHARMA A", "2", "3", "0", "2000"}});
  // WriteIndex gives each record a code element, so the record without one is spliced into the
  // finished text.
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string merged =
      "    <facture code=\"FA36002\">\r\n      <client>C2</client>\r\n    </facture>\r\n";
  text.insert(text.find("    <facture code=\"FA36003\">"), merged);
  // The temporary stream is closed at the end of this statement, so the new text is in the file
  // before the store below opens it.
  std::ofstream(file, std::ios::binary) << text;

  TXMLDBManager store(fFiles, file);
  // Three records with two code elements are no reason to refuse the index, whereas a code element
  // that is present but empty stops the load in InconsistentIndexStopsTheLoad.
  ASSERT_TRUE(FirstLoadGrilleFactures(store, fGrille, fMemo, fProgress));
  EXPECT_EQ(Lines(fGrille), (std::vector<std::string>{"FA36001;01/01/2026;C1;PHARMA A;10;12;0;1",
                                                      "FA36003;03/01/2026;C1;PHARMA A;2;3;0;2"}));
  for (const auto& notice : platform::OperatorNotices().Pending())
    EXPECT_EQ(notice.fText.find("JE SORS"), std::string::npos) << "a warning, not a stop: " << notice.fText;
}

TEST_F(GrilleLoadingTest, InconsistentIndexStopsTheLoad) {
  const TRecord good = {"FA36001", "01/01/2026", "C1", "Pharma A", "10", "12", "0", "1000"};
  struct Case {
    const char* name;
    TRecord second;
    // One number for each field, in the order of kFactureFields. An empty code gives 1 against 2
    // for the others; with a repeated code all eight are 2, so the sizes alone do not give the
    // repetition away.
    const char* sizes;
  } cases[] = {
      {"duplicate code",
       {"FA36001", "02/01/2026", "C1", "Pharma A", "10", "12", "0", "1000"},
       "tailles  2 2 2 2 2 2 2 2"},
      {"duplicate code ignoring case",
       {"fa36001", "02/01/2026", "C1", "Pharma A", "10", "12", "0", "1000"},
       "tailles  2 2 2 2 2 2 2 2"},
      {"empty code",
       {"", "02/01/2026", "C1", "Pharma A", "10", "12", "0", "1000"},
       "tailles  1 2 2 2 2 2 2 2"},
  };
  for (const Case& c : cases) {
    platform::OperatorNotices().AcknowledgeAll();
    // A line left from an earlier listing, so that a count of 0 afterwards means the refused load
    // emptied the grille.
    fGrille.AddLine("FA99999;old");
    TXMLDBManager store(fFiles, WriteIndex("factures", "facture", kFactureFields, {good, c.second}));
    EXPECT_FALSE(FirstLoadGrilleFactures(store, fGrille, fMemo, fProgress)) << c.name;
    EXPECT_EQ(fGrille.Count(), 0) << c.name;
    const auto& notices = platform::OperatorNotices().Pending();
    // The refusal comes first and the sizes second; asserting the number keeps both accesses below
    // in range.
    ASSERT_EQ(notices.size(), 2u) << c.name;
    EXPECT_EQ(
        notices[0].fText,
        "TBorvanServer_Form.FirstLoadGrilleFactures: probleme de taille des listes, doublons ou numeros de "
        "facture vides : JE SORS")
        << c.name;
    EXPECT_EQ(notices[1].fText, c.sizes) << c.name;
  }

  platform::OperatorNotices().AcknowledgeAll();
  TXMLDBManager avoirs(fFiles, WriteIndex("avoirs", "avoir", kAvoirFields,
                                          {{"AV2001", "01/01/2026", "C1", "A", "1"},
                                           {"AV2001", "01/01/2026", "C1", "A", "1"}}));
  EXPECT_FALSE(FirstLoadGrilleAvoirs(avoirs, fGrille, fMemo, fProgress));
  ASSERT_EQ(platform::OperatorNotices().Pending().size(), 1u) << "only invoices report the sizes";
}

}  // namespace
