/*
 * Checks recall queries by product code, by lot or by both, along with the totals per lot, the CSV
 * text and the product keys that join the two forms of a code. The fixture indexes a sample office
 * from a scratch folder, and Find runs a query against that index with headers taken from the
 * current listing. Results are flattened to one text per row, so content and order are compared
 * together.
 */
#include "server/recall/recall_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "server/recall/expiry_watch.h"
#include "server/recall/recall_service.h"
#include "server/recall/recall_test_office.h"

using ::testing::ElementsAre;
using namespace recall_test;

namespace {

class RecallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fIndex = BuildRecallIndex(fFolder.Path("Data/Factures/"), fFolder.Path("Data/BonsDeLivraison/"), fNoStop);
  }
  // Headers are read again at each call, but the index is not: a test that adds an invoice or a
  // note must rebuild fIndex first.
  TRecallResult Find(const std::string& aCip, const std::string& aLot) {
    return FindRecall(fIndex, {aCip, aLot}, HeadersFromListing(fOffice.fGrille));
  }
  // client|invoice|note|date|lot|quantity|lots of the line, one text per row in the result's order.
  static std::vector<std::string> Rows(const TRecallResult& aResult) {
    std::vector<std::string> rows;
    for (const TRecallClient& client : aResult.fClients)
      for (const TRecallRow& row : client.fRows)
        rows.push_back(client.fClient + "|" + row.fFacture + "|" + row.fBonDeLivraison + "|" + row.fDate +
                       "|" + row.fLot + "|" + (row.fQuantite ? std::to_string(*row.fQuantite) : "-") + "|" +
                       std::to_string(row.fLotsOfLine));
    return rows;
  }

  TScratchFolder fFolder;
  TRecallOffice fOffice{fFolder};
  std::atomic<bool> fNoStop{false};
  TRecallIndex fIndex;
};

}  // namespace

// Clients come in code order with the unknown one last, and each client's rows run from the oldest
// invoice. FA40002 has one line of 4 under two lots, so 4 shows on both rows with a lot count of
// 2. FA40005 has no note and so no lot; FA40009 has a note but no invoice, hence no client, date
// or quantity.
TEST_F(RecallTest, AProductIsFoundOverTheWholeHistoryUnderBothItsCodes) {
  const TRecallResult result = Find(kCip7, "");
  EXPECT_THAT(Rows(result),
              ElementsAre("0042|FA40001|BL40001|" + DaysAgo(730) + "|LOTOLD|10|1",
                          "0042|FA40002|BL40002|" + DaysAgo(20) + "|L22A|4|2",
                          "0042|FA40002|BL40002|" + DaysAgo(20) + "|L22B|4|2",
                          "0077|FA40003|BL40003|" + DaysAgo(100) + "| l22a |6|1",
                          "0090|FA40005||" + DaysAgo(3) + "||7|0", "|FA40009|BL40009||L22A|-|1"));
  EXPECT_EQ(result.fClients[0].fSociete, "PHARMACIE DU PORT");
  EXPECT_EQ(result.fCip7, kCip7);
  EXPECT_EQ(result.fCip13, kCip13);
  EXPECT_EQ(Rows(Find(kCip13, "")), Rows(result));
  EXPECT_EQ(Rows(Find("  " + kCip13 + " ", "")), Rows(result));
}

TEST_F(RecallTest, TotalsPerLotCountClientsInvoicesAndQuantities) {
  const TRecallResult result = Find(kCip13, "");
  struct TExpected {
    std::string fLot;
    int fClients, fFactures;
    long long fQuantite, fLotsMultiples;
  };
  // A quantity shared by several lots cannot be split, so it is totalled apart. L22A gets 6 from
  // FA40003, its only lot, and 4 from FA40002, which L22B shares and counts as well. FA40009 adds
  // an invoice and the client without a code, but no quantity.
  const TExpected expected[] = {
      {"", 1, 1, 7, 0}, {"L22A", 3, 3, 6, 4}, {"L22B", 1, 1, 0, 4}, {"LOTOLD", 1, 1, 10, 0}};
  ASSERT_EQ(result.fLots.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const TRecallLotTotal& lot = result.fLots[i];
    EXPECT_EQ(lot.fLot, expected[i].fLot) << i;
    EXPECT_EQ(lot.fClients, expected[i].fClients) << expected[i].fLot;
    EXPECT_EQ(lot.fFactures, expected[i].fFactures) << expected[i].fLot;
    EXPECT_EQ(lot.fQuantite, expected[i].fQuantite) << expected[i].fLot;
    EXPECT_EQ(lot.fQuantiteLotsMultiples, expected[i].fLotsMultiples) << expected[i].fLot;
  }
}

TEST_F(RecallTest, ALotNarrowsTheRecallOrStandsAlone) {
  // The lot is compared without regard to case or surrounding spaces, while each row shows it as
  // the note has it.
  EXPECT_THAT(Rows(Find("", "l22a")), ElementsAre("0042|FA40002|BL40002|" + DaysAgo(20) + "|L22A|4|2",
                                                  "0077|FA40003|BL40003|" + DaysAgo(100) + "| l22a |6|1",
                                                  "|FA40009|BL40009||L22A|-|1"));
  EXPECT_THAT(Rows(Find(kCip7, "LOTOLD")),
              ElementsAre("0042|FA40001|BL40001|" + DaysAgo(730) + "|LOTOLD|10|1"));
  EXPECT_THAT(Rows(Find("", "X1")), ElementsAre("0042|FA40002|BL40002|" + DaysAgo(20) + "|X1|1|1"));
  // An invoice whose note names only other products shows its note beside the line without lot.
  fOffice.Invoice("FA40011", 5, "0077", "CLINIQUE DU LAC", {kCip7 + ";DOLIPRANE 1G;2;1;2"});
  fOffice.Note("BL40011", {kOther + ";AUTRE;X2;01/2040"});
  fIndex = BuildRecallIndex(fFolder.Path("Data/Factures/"), fFolder.Path("Data/BonsDeLivraison/"), fNoStop);
  EXPECT_THAT(Rows(Find(kCip7, "")), ::testing::Contains("0077|FA40011|BL40011|" + DaysAgo(5) + "||2|0"));
  // Nothing is returned for an unknown product, an unknown lot, a lot that belongs to another
  // product, or a query with both fields empty, which must not list the whole history.
  for (const auto& [cip, lot] : {std::pair<std::string, std::string>{"3400931111111", ""},
                                 {kCip7, "NOPE"},
                                 {kOther, "LOTOLD"},
                                 {"", ""}})
    EXPECT_TRUE(Find(cip, lot).fClients.empty()) << cip << " / " << lot;
}

TEST_F(RecallTest, CsvNamesItsColumnsFirstAndQuotesWhatNeedsIt) {
  fOffice.Invoice("FA40010", 1, "0100", "LA \"GRANDE\" PHARMACIE", {kCip7 + ";DOLIPRANE 1G;3;1;3"});
  fIndex = BuildRecallIndex(fFolder.Path("Data/Factures/"), fFolder.Path("Data/BonsDeLivraison/"), fNoStop);
  const std::string csv = RecallCsv(Find(kCip7, ""));
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "client;societe;facture;bon_de_livraison;date;code;designation;quantite;lot;peremption");
  // Starting the searched text with the line break ties it to the beginning of a row, so a match
  // cannot begin in the middle of one.
  EXPECT_NE(csv.find("\r\n0042;PHARMACIE DU PORT;FA40001;BL40001;" + DaysAgo(730) + ";" + kCip13 +
                     ";DOLIPRANE 1G;10;LOTOLD;12/2025\r\n"),
            std::string::npos)
      << csv;
  // The quotes in the name are doubled and the field is enclosed in quotes. FA40010 has no note,
  // so its note column is empty.
  EXPECT_NE(csv.find("\r\n0100;\"LA \"\"GRANDE\"\" PHARMACIE\";FA40010;;"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n;;FA40009;BL40009;;" + kCip13 + ";DOLIPRANE 1G;;L22A;"), std::string::npos) << csv;
}

TEST(ProductCodesTest, BothCodesOfAProductGiveOneKey) {
  EXPECT_EQ(kCip13, "3400935955833");  // the prefix, the 7 digits and the check digit
  // The last digit plays no part in the key: codes ending in 833 and 830 both give 3595583. A code
  // that fits neither form, by length, prefix or letters, is its own key.
  struct TCase {
    const char* fCode;
    const char* fKey;
  } cases[] = {{"3595583", "3595583"},         {"3400935955833", "3595583"},
               {" 3400935955830 ", "3595583"}, {"3401234567890", "3401234567890"},
               {"359558", "359558"},           {"PARA-12", "PARA-12"}};
  for (const TCase& c : cases) EXPECT_EQ(ProductKey(c.fCode), c.fKey) << c.fCode;
  EXPECT_FALSE(Cip13OfCip7("359558"));
  EXPECT_FALSE(Cip7OfCip13("3401234567890"));
}
