#include "server/documents/numbering.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/operator_notices.h"
#include "server/operation_reply.h"
#include "support/trace_scratch_test.h"

namespace {

// Three stores in a temp folder, holding records with the given codes only.
class NumberingTest : public TTraceScratchTest {
 protected:
  void TearDown() override {
    fNumbering.reset();
    fStores.clear();
    TTraceScratchTest::TearDown();
  }

  TXMLDBManager& Store(const std::string& aContainer, const std::string& aRecord,
                       const std::vector<std::string>& aCodes) {
    const std::string file = (fFolder / (aContainer + ".xml")).string();
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <" << aContainer << ">\r\n";
    for (const std::string& code : aCodes)
      out << "    <" << aRecord << " code=\"" << code << "\">\r\n      <code>" << code << "</code>\r\n    </"
          << aRecord << ">\r\n";
    out << "  </" << aContainer << ">\r\n</bases>\r\n";
    out.close();
    fStores.push_back(std::make_unique<TXMLDBManager>(fFiles, file));
    return *fStores.back();
  }
  // Builds the numbering over the stores and runs the three start-up steps.
  TNumbering& Start(const std::vector<std::string>& aFactures, const std::vector<std::string>& aDevis,
                    const std::vector<std::string>& aAvoirs) {
    TXMLDBManager& factures = Store("factures", "facture", aFactures);
    TXMLDBManager& devis = Store("devis", "devis", aDevis);
    TXMLDBManager& avoirs = Store("avoirs", "avoir", aAvoirs);
    fNumbering = std::make_unique<TNumbering>(fFiles, fCheckpoint, factures, devis, avoirs, fReservationFile);
    fNumbering->InitNumeroDeFacture();
    fNumbering->InitNumeroDeDevis();
    fNumbering->InitNumeroDAvoir();
    return *fNumbering;
  }
  static std::vector<std::string> Range(const std::string& aPrefix, int aFrom, int aTo) {
    std::vector<std::string> codes;
    for (int i = aFrom; i <= aTo; ++i) codes.push_back(aPrefix + std::to_string(i));
    return codes;
  }

  std::string fReservationFile;  // none unless a test sets one
  std::vector<std::unique_ptr<TXMLDBManager>> fStores;
  TRequestCheckpoint fCheckpoint;
  std::unique_ptr<TNumbering> fNumbering;
};

TEST_F(NumberingTest, EmptyStoresStartAtTheFloors) {
  TNumbering& n = Start({}, {}, {});
  EXPECT_EQ(n.NouveauNumeroDeFacture(), 36000);
  EXPECT_EQ(n.NouveauNumeroDeDevis(), 7000);
  EXPECT_EQ(n.NouveauNumeroDAvoir(), 2000);
  EXPECT_EQ(n.CreateNewFactureCode(""), "FA36001");
  EXPECT_EQ(n.CreateNewDevisCode(""), "DE7001");
  EXPECT_EQ(n.CreateNewAvoirCode(""), "AV2001");
  EXPECT_EQ(n.CodesPieceReserves().GetCount(), 0) << "an empty IP reserves nothing";
}

TEST_F(NumberingTest, StartUpCountersFollowTheStoredNumbers) {
  // A gap at FA36010: the invoice search stops there. DE012345 (leading zero) and a non-number are
  // ignored for quotes.
  std::vector<std::string> factures = Range("FA", 36001, 36009);
  factures.push_back("FA36011");
  TNumbering& n = Start(factures, {"DE7001", "DE8123", "DE012345", "DEabc"}, {"AV2005", "AV1999"});
  EXPECT_EQ(n.NouveauNumeroDeFacture(), 36000);
  EXPECT_EQ(n.NouveauNumeroDeDevis(), 8123);
  EXPECT_EQ(n.NouveauNumeroDAvoir(), 2005);
  EXPECT_EQ(n.CreateNewFactureCode(""), "FA36010");
  EXPECT_EQ(n.CreateNewFactureCode(""), "FA36010") << "without a reservation the same free code comes back";
  EXPECT_EQ(n.CreateNewDevisCode(""), "DE8124");
  EXPECT_EQ(n.CreateNewAvoirCode(""), "AV2006");
}

// At start-up the invoice counter is read from the listing just loaded from the index: the codes that
// begin its lines must give the counter that the index's codes give.
TEST_F(NumberingTest, InvoiceCounterFromTheListingIsTheCounterFromTheIndex) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      Range("FA", 36001, 36100),
      {"FA36003", "FA36001", "FA36002", "FA036004", "FA360041", "FA36004"},
      {"FA36001", "FA036002", "FA36003", "fa36002", "FA+36002", "FA 36002", "FA99999999999999999999"},
      {"DE7001", "FA35999", "FA36000"},
  };
  for (const auto& codes : cases) {
    const int fromIndex = Start(codes, {}, {}).NouveauNumeroDeFacture();
    TGrille listing{fCheckpoint};
    std::vector<std::string> lines;
    for (const std::string& code : codes) lines.push_back(code + ";01/01/2026;C1;Pharma;1;1;0;0");
    listing.LoadLines(lines);
    fNumbering->InitNumeroDeFacture(listing);
    EXPECT_EQ(fNumbering->NouveauNumeroDeFacture(), fromIndex) << testing::PrintToString(codes);
  }
}

// A merged invoice's record holds its client alone until an update completes it: its number is
// taken all the same.
TEST_F(NumberingTest, ARecordWithoutItsCodeFieldHoldsItsNumber) {
  TNumbering& n = Start(Range("FA", 36001, 36002), {}, {});
  fStores[0]->Put("factures.facture-code=FA36003.client=0123");
  EXPECT_EQ(n.CreateNewFactureCode("10.0.0.5"), "FA36004");
  EXPECT_EQ(n.CreateNewFactureCode(""), "FA36005");
}

TEST_F(NumberingTest, ReservationsAcrossClientsAndKinds) {
  TNumbering& n = Start(Range("FA", 36001, 36100), {}, {});
  EXPECT_EQ(n.NouveauNumeroDeFacture(), 36081);
  EXPECT_EQ(n.CreateNewFactureCode("10.0.0.5"), "FA36101");
  EXPECT_EQ(n.CreateNewFactureCode("10.0.0.6"), "FA36102");
  EXPECT_EQ(n.CreateNewFactureCode("10.0.0.5"), "FA36101") << "the client's own reservation is dropped first";
  EXPECT_EQ(n.CodesPieceReserves().GetValue("FA36101"), "10.0.0.5");

  n.CancelPieceCodeReservation("FA36102");
  n.CancelPieceCodeReservation("FA99999");  // not reserved: nothing happens
  EXPECT_EQ(n.CreateNewFactureCode("10.0.0.7"), "FA36102")
      << "a cancelled code inside the window is handed again";

  // One reservation per client over all kinds: a quote code releases the invoice code.
  EXPECT_EQ(n.CreateNewDevisCode("10.0.0.5"), "DE7001");
  EXPECT_FALSE(n.CodesPieceReserves().KeyExist("FA36101"));
  EXPECT_EQ(n.CreateNewFactureCode(""), "FA36101");
  EXPECT_EQ(n.CodesPieceReserves().GetCount(), 2);

  n.PurgeAllReservationsFromIP("10.0.0.7");
  EXPECT_FALSE(n.CodesPieceReserves().KeyExist("FA36102"));
  EXPECT_TRUE(n.CodesPieceReserves().KeyExist("DE7001"));
}

// Every change of the reservations is in the file when the call returns, and a new start reads them
// back: the codes reserved before a restart are not handed to anyone else.
TEST_F(NumberingTest, ReservationsKeptInTheirFileOutliveARestart) {
  fReservationFile = (fFolder / "CodesReserves.db").string();
  {
    TNumbering& before = Start(Range("FA", 36001, 36100), {}, {});
    EXPECT_EQ(before.CreateNewFactureCode("10.0.0.5"), "FA36101");
    EXPECT_EQ(before.CreateNewDevisCode("10.0.0.6"), "DE7001");
    EXPECT_EQ(before.CreateNewAvoirCode("10.0.0.8"), "AV2001");
    before.CancelPieceCodeReservation("AV2001");
  }
  std::ifstream in(fReservationFile, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "code;ip\r\nDE7001;10.0.0.6\r\nFA36101;10.0.0.5\r\n");

  fStores.clear();
  TNumbering& after = Start(Range("FA", 36001, 36100), {}, {});
  after.LoadReservations();
  EXPECT_EQ(after.CodesPieceReserves().GetValue("FA36101"), "10.0.0.5");
  EXPECT_EQ(after.CreateNewFactureCode("10.0.0.7"), "FA36102");
  EXPECT_EQ(after.CreateNewDevisCode("10.0.0.9"), "DE7002");
  // Ended as before: the same client asks for another code.
  EXPECT_EQ(after.CreateNewFactureCode("10.0.0.5"), "FA36101");
}

TEST_F(NumberingTest, FactNumToFA0FactNum) {
  TNumbering& n = Start({}, {}, {});
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"FA36050", "FA036050"}, {"FA036050", ""}, {"FA360501", ""}, {"FA06050", ""}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(Replied(n.FactNumToFA0FactNum(c.in)), c.out) << c.in;
  const auto& notices = platform::OperatorNotices().Pending();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].fText,
            "TBorvanServer_Form.FactNumToFA0FactNum: Impossible de creer un numero de FA0 pour  FA036050");
}

}  // namespace
