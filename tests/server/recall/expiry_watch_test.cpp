/*
 * Checks the expiry watch built from the recall index and the invoice listing, then the parsing of
 * expiry dates it needs. The fixture writes a sample office to a scratch folder and indexes it
 * before each test. Watch runs the query for a number of days, and the rows are flattened to text
 * so that a whole result can be compared in order.
 */
#include "server/recall/expiry_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "server/recall/recall_service.h"
#include "server/recall/recall_test_office.h"

using ::testing::ElementsAre;
using namespace recall_test;

namespace {

// The members are built in the order declared: the folder, then the office that uses it, both
// before SetUp reads the files.
class ExpiryWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fIndex = BuildRecallIndex(fFolder.Path("Data/Factures/"), fFolder.Path("Data/BonsDeLivraison/"), fNoStop);
  }
  TExpiryWatch Watch(int aDays) {
    return FindExpiries(fIndex, HeadersFromListing(fOffice.fGrille), Today(), aDays);
  }
  // product|lot|expiry|days left|client|invoices
  static std::string Text(const TExpiryRow& aRow) {
    std::string invoices;
    for (const std::string& f : aRow.fFactures) invoices += (invoices.empty() ? "" : ",") + f;
    return aRow.fCode + "|" + aRow.fLot + "|" + aRow.fPeremption + "|" +
           (aRow.fJoursRestants ? std::to_string(*aRow.fJoursRestants) : "-") + "|" + aRow.fClient + "|" +
           invoices;
  }
  // Joins the rows of all products in the result's order, so the product order is checked too.
  static std::vector<std::string> Near(const TExpiryWatch& aWatch) {
    std::vector<std::string> rows;
    for (const TExpiryProduct& product : aWatch.fProduits)
      for (const TExpiryRow& row : product.fRows) rows.push_back(Text(row));
    return rows;
  }

  TScratchFolder fFolder;
  TRecallOffice fOffice{fFolder};
  std::atomic<bool> fNoStop{false};
  TRecallIndex fIndex;
};

}  // namespace

// Delivered within twelve months only: the lot of two years ago (long expired) and the note of a
// deleted invoice (no date) are not watched; an expired lot comes first.
TEST_F(ExpiryWatchTest, LotsDeliveredThisYearAndExpiringSoonByProductAndClient) {
  // With 90 days, X0 comes first at -10, then the two L22A rows at 30. Those carry different codes
  // but count as one product, and keep code and lot as written. With 29 days only X0 remains.
  // L22B, whose date cannot be read, goes to the undated list.
  const TExpiryWatch watch = Watch(90);
  EXPECT_EQ(watch.fLimite, DaysAhead(90));
  EXPECT_THAT(Near(watch), ElementsAre(kOther + "|X0|" + DaysAgo(10) + "|-10|0077|FA40006",
                                       kCip13 + "|L22A|" + DaysAhead(30) + "|30|0042|FA40002",
                                       kCip7 + "| l22a |" + DaysAhead(30) + "|30|0077|FA40003"));
  ASSERT_EQ(watch.fProduits.size(), 2u);
  EXPECT_EQ(watch.fProduits[1].fDesignation, "DOLIPRANE 1G");
  EXPECT_EQ(watch.fProduits[1].fRows.size(), 2u);
  ASSERT_EQ(watch.fNonDates.size(), 1u);
  EXPECT_EQ(Text(watch.fNonDates[0]), kCip13 + "|L22B|PAS DE DATE|-|0042|FA40002");
  EXPECT_THAT(Near(Watch(29)), ElementsAre(kOther + "|X0|" + DaysAgo(10) + "|-10|0077|FA40006"));
}

TEST(ExpiryDateTest, TheFormsClientsSendAreDatesToTheEndOfTheirMonth) {
  const auto day = [](int y, int m, int d) {
    platform::TDateTime value = 0;
    platform::TryEncodeDate(y, m, d, value);
    return value;
  };
  // A month without a day means its last day: 02/28 is February 2028, a leap year, hence the 29th.
  // Spaces around are ignored, but a one-digit month or an impossible day gives no date.
  struct TCase {
    const char* fText;
    std::optional<platform::TDateTime> fDate;
  } cases[] = {
      {"31/12/2026", day(2026, 12, 31)}, {" 12/2026 ", day(2026, 12, 31)}, {"02/28", day(2028, 2, 29)},
      {"2026-03-15", day(2026, 3, 15)},  {"2026-04", day(2026, 4, 30)},    {"13/2026", std::nullopt},
      {"31/02/2026", std::nullopt},      {"PAS DE DATE", std::nullopt},    {"", std::nullopt},
      {"1/2026", std::nullopt},          {"00/2026", std::nullopt}};
  for (const TCase& c : cases) EXPECT_EQ(ExpiryDate(c.fText), c.fDate) << c.fText;
}
