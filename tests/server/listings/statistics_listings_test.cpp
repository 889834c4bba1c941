#include "server/listings/statistics_listings.h"

#include <map>

#include "common/lxmldbmanager_unit.h"
#include "platform/operator_notices.h"
#include "platform/progress_bar.h"
#include "server/listings/grille.h"
#include "support/data_folder.h"

namespace {

// A date "jj/mm/aaaa" the given number of days before today (after it when negative).
std::string DaysAgo(int days) {
  return platform::DateToText(platform::Today() - days);
}

// Noon today: whole-day ages of past dates are not changed by the half day.
platform::TDateTime Noon() {
  return platform::Today() + 0.5;
}

}  // namespace

class StatisticsListingsTest : public TDataFolderTest {
 protected:
  void AddInvoice(const std::string& code, const std::string& date, const std::string& client,
                  const std::string& port) {
    fGrille.AddLine(code + ";" + date + ";" + client + ";SOC;10;12;" + port + ";1");
  }
  TRequestCheckpoint fCheckpoint;
  TGrille fGrille{fCheckpoint};
};

TEST_F(StatisticsListingsTest, EveryReplyIsEmptyWithoutInvoices) {
  EXPECT_EQ(BuildGrilleFacturesPourStats(fGrille), "");
  EXPECT_EQ(BuilFacturesPourControleStock(fGrille, Noon()), "");
  int reads = 0;
  EXPECT_EQ(BuilGrilleClientsAvecFactureContenantCIP(
                fFiles, "3000001;3400930000001", fGrille,
                [&](const std::string&, std::string&) { return ++reads, platform::TStatus::Ok(); }, Noon()),
            "");
  EXPECT_EQ(reads, 0);
}

TEST_F(StatisticsListingsTest, StatsListCodeAndDateInListingOrder) {
  AddInvoice("FA36051", "02/01/2024", "1234", "0");
  AddInvoice("FA36050", "01/01/2024", "1234", "0");
  EXPECT_EQ(BuildGrilleFacturesPourStats(fGrille), "FA36050;01/01/2024;FA36051;02/01/2024");
}

TEST_F(StatisticsListingsTest, StockControlListsRecentInvoicesWithoutShipping) {
  AddInvoice("FA10001", DaysAgo(30), "1", "0");    // listed: 30 days is the limit
  AddInvoice("FA10002", DaysAgo(31), "1", "0");    // too old
  AddInvoice("FA10003", DaysAgo(0), "1", "0,00");  // shipping must be exactly "0"
  AddInvoice("FA10004", DaysAgo(0), "1", "15");
  AddInvoice("FA10005", DaysAgo(0), "1", "");
  AddInvoice("FA10006", DaysAgo(-5), "1", "0");  // dated ahead: the age is the distance
  AddInvoice("FA10007", "pas une date", "1", "0");
  AddInvoice("FA10008", DaysAgo(1), "1", "0");
  EXPECT_EQ(BuilFacturesPourControleStock(fGrille, Noon()), "FA10001;FA10006;FA10008");
  EXPECT_TRUE(NoticeHas("erreur encodage date : pas une date"));
}

TEST_F(StatisticsListingsTest, AgesCountWholeDaysFromNow) {
  struct Case {
    std::string date;
    double now_offset;  // fraction of today
    int age;
  };
  const Case cases[] = {{DaysAgo(30), 0.0, 30}, {DaysAgo(30), 0.99, 30}, {DaysAgo(-1), 0.25, 0},
                        {DaysAgo(-1), 0.0, 1},  {DaysAgo(90), 0.5, 90},  {DaysAgo(91), 0.5, 91}};
  for (const Case& c : cases) {
    EXPECT_EQ(AgeEnJours(c.date, platform::Today() + c.now_offset), c.age) << c.date << " " << c.now_offset;
  }
}

TEST_F(StatisticsListingsTest, BatchRecallFindsRecentInvoicesAndTheirLots) {
  const std::string cip7 = "3000001", cip13 = "3400930000001";
  AddInvoice("FA10001", DaysAgo(10), "1111", "0");
  AddInvoice("FA10002", DaysAgo(90), "2222", "0");
  AddInvoice("FA10003", DaysAgo(91), "3333", "0");
  AddInvoice("FA10004", DaysAgo(5), "4444", "0");
  const std::map<std::string, std::string> lignes = {
      {"FA10001", "P1;AUTRE;1;1;1;" + cip13 + ";DOLIPRANE;2;1,5;3"},
      {"FA10002", cip7 + ";SIROP;1;2;2"},
      {"FA10003", cip13 + ";DOLIPRANE;2;1,5;3;" + cip7 + ";SIROP;1;2;2"},
      // A product code that only begins with the CIP is another product.
      {"FA10004", cip13 + "9;X;1;1;1;" + cip7 + "0;Y;1;1;1"},
  };
  std::vector<std::string> read;
  auto reader = [&](const std::string& code, std::string& text) {
    read.push_back(code);
    auto it = lignes.find(code);
    text = it == lignes.end() ? std::string() : it->second;
    return platform::TStatus::Ok();
  };
  WriteFile("Data/BonsDeLivraison/BL10001.db", "code;designation;lot;peremption\r\n" + cip13 +
                                                   ";DOLIPRANE;L1;12/2030\r\nP1;AUTRE;Z9;01/2031\r\n" +
                                                   cip13 + ";DOLIPRANE;L2;12/2031\r\n");
  WriteFile("Data/BonsDeLivraison/BL10002.db", "code;designation;lot;peremption\r\n" + cip13 + ";X;LX;1\r\n");

  struct Case {
    std::string msg;
    std::string reply;
  };
  const Case cases[] = {
      {cip7 + ";" + cip13, "1111;FA10001;L1;1111;FA10001;L2;2222;FA10002;LX"},
      // Without a CIP13 no note line is compared: the group has an empty batch, dropped at the end.
      {cip7 + ";", "2222;FA10002"},
      {cip7, "2222;FA10002"},
      // A CIP7 of 6 characters is not used; a CIP13 of 12 is not used to find the product but still
      // selects the note lines that begin with it.
      {"300000;" + cip13, "1111;FA10001;L1;1111;FA10001;L2"},
      {cip7 + ";340093000000", "2222;FA10002;LX"},
      {";", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    read.clear();
    EXPECT_EQ(BuilGrilleClientsAvecFactureContenantCIP(fFiles, c.msg, fGrille, reader, Noon()), c.reply)
        << c.msg;
    EXPECT_EQ(std::count(read.begin(), read.end(), "FA10003"), 0)
        << c.msg << ": an invoice of 91 days was read";
  }
}

// Each recent invoice is loaded before its lines are searched: a malformed one is reported even when
// neither code given can be searched, and the reply is empty then.
TEST_F(StatisticsListingsTest, BatchRecallReportsAMalformedRecentInvoiceWhateverTheCips) {
  AddInvoice("FA10001", DaysAgo(3), "1111", "0");
  AddInvoice("FA10002", DaysAgo(91), "2222", "0");
  std::vector<std::string> read;
  auto reader = [&read](const std::string& code, std::string& text) {
    read.push_back(code);
    text = "3400930000001;DOLIPRANE;1";  // three fields: not whole lines
    return platform::TStatus::Ok();
  };
  for (const std::string msg : {";", "", "300000;340093000000"}) {
    read.clear();
    platform::OperatorNotices().AcknowledgeAll();
    EXPECT_EQ(BuilGrilleClientsAvecFactureContenantCIP(fFiles, msg, fGrille, reader, Noon()), "") << msg;
    EXPECT_EQ(read, std::vector<std::string>{"FA10001"}) << msg;
    EXPECT_TRUE(NoticeHas("TFacture.LoadFromString: Datas pas a la bonne taille")) << msg;
  }
}

TEST_F(StatisticsListingsTest, InvoiceWithoutMatchingNoteLineGivesOneGroupWithAnEmptyBatch) {
  AddInvoice("FA10001", DaysAgo(1), "1111", "0");
  AddInvoice("FA10002", DaysAgo(1), "2222", "0");
  auto reader = [](const std::string&, std::string& text) {
    text = "3400930000001;D;1;1;1";
    return platform::TStatus::Ok();
  };
  EXPECT_EQ(BuilGrilleClientsAvecFactureContenantCIP(fFiles, ";3400930000001", fGrille, reader, Noon()),
            "1111;FA10001;;2222;FA10002");
}

TEST_F(StatisticsListingsTest, CountryStatsReadTheIndexInFileOrderAndReportUnevenLists) {
  WriteFile("Data/Factures.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <factures>\r\n"
            "    <facture code=\"FA2\">\r\n      <code>FA2</code>\r\n      <date>02/01/2024</date>\r\n"
            "      <client>1234</client>\r\n      <montant_ttc>10,5</montant_ttc>\r\n    </facture>\r\n"
            "    <facture code=\"FA1\">\r\n      <code>FA1</code>\r\n      <date>01/01/2024</date>\r\n"
            "      <client>5678</client>\r\n    </facture>\r\n  </factures>\r\n</bases>\r\n");
  TXMLDBManager store(fFiles, "./Data/Factures.xml");
  platform::TProgressBar progress;
  EXPECT_EQ(BuildGrilleFacturesPourStatsPays(store, progress),
            "FA2;02/01/2024;1234;10,5;FA1;01/01/2024;5678;");
  EXPECT_TRUE(NoticeHas("TBorvanServer_Form.FirstLoadGrilleFactures: probleme de taille des listes"));
  EXPECT_EQ(progress.Max(), 2);
  EXPECT_EQ(progress.Position(), 2);
}
