// Listings, change queues, document codes and look-alike invoices seen by clients over UDP.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/locale_format.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

// Seeds a data folder with index and line files, starts the server on it and compares whole
// replies with the text expected. One record type serves invoices, quotes and credit notes; Seed
// turns the records into files from within the SetUpDataFolder hook, because the listings are
// loaded at start-up. The tests then follow how the listings, reservations, change queues and
// look-alike pairs move as several clients, each on its own loopback address, send requests. The
// last test starts its own server, since that one is expected to give up.
struct TInvoice {
  std::string code, date, client, societe, ht, ttc, port, poids;
  std::vector<std::string> products;  // one line per product code
};

// Dates are counted from today so that an invoice meant to be recent stays recent whatever day the
// tests run.
std::string DaysAgo(int n) {
  return platform::DateToText(platform::Today() - n);
}

// Writes the values as they are, without escaping, so they must hold no XML markup characters.
// Without withAllFields the montant_ht, port and poids_estime elements are left out altogether,
// not written empty; this is the form used for credit notes.
std::string IndexOf(const std::string& aContainer, const std::string& aRecord,
                    const std::vector<TInvoice>& aDocs, bool withAllFields = true) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <" + aContainer + ">\r\n";
  for (const TInvoice& d : aDocs) {
    xml += "    <" + aRecord + " code=\"" + d.code + "\">\r\n";
    std::vector<std::pair<std::string, std::string>> fields = {
        {"code", d.code}, {"date", d.date}, {"client", d.client}, {"societe", d.societe}};
    // Tested apart from the other two optional fields because montant_ht stands before montant_ttc
    // and they stand after it.
    if (withAllFields) fields.push_back({"montant_ht", d.ht});
    fields.push_back({"montant_ttc", d.ttc});
    if (withAllFields) {
      fields.push_back({"port", d.port});
      fields.push_back({"poids_estime", d.poids});
    }
    for (const auto& [name, value] : fields) xml += "      <" + name + ">" + value + "</" + name + ">\r\n";
    xml += "    </" + aRecord + ">\r\n";
  }
  return xml + "  </" + aContainer + ">\r\n</bases>\r\n";
}

// Each product becomes one unit at 2,5, so two invoices with the same product codes have identical
// lines. An empty list gives a file with the header alone.
std::string LineFile(const std::vector<std::string>& aProducts) {
  std::string text = "code;designation;quantite;prix_unit;total_ligne\r\n";
  for (const std::string& p : aProducts) text += p + ";PRODUIT " + p + ";1;2,5;2,5\r\n";
  return text;
}

// A data folder seeded with invoices (and their line files), quotes and credit notes.
void Seed(TTestDataFolder& folder, const std::vector<TInvoice>& factures, const std::vector<TInvoice>& devis,
          const std::vector<TInvoice>& avoirs) {
  // Only invoices get line files; the products of a quote or credit note would be ignored here.
  folder.WriteFile("Data/Factures.xml", IndexOf("factures", "facture", factures));
  folder.WriteFile("Data/Devis.xml", IndexOf("devis", "devis", devis));
  folder.WriteFile("Data/Avoirs.xml", IndexOf("avoirs", "avoir", avoirs, false));
  for (const TInvoice& f : factures)
    folder.WriteFile("Data/Factures/" + f.code + ".db", LineFile(f.products));
}

// Shared by the seeded invoices, so that their products are always alike and only client and date
// can keep two of them from being paired.
const std::vector<std::string> kSame = {"3400930000001", "3400930000002", "3400930000003", "3400930000004"};

class SeededListingsTest : public TServerTest {
 protected:
  void SetUpDataFolder(TTestDataFolder& folder) override {
    // Given out of code order, so a listing that merely repeats the index would fail. FA36004 is
    // left free for the reservation test. FA36003 and FA36005 share client and products but lie
    // far apart in time, which makes them the pair that must not be reported.
    Seed(folder,
         {{"FA36002", DaysAgo(3), "1001", "PHARMA A", "10", "12", "0", "1234", kSame},
          {"FA36001", DaysAgo(5), "1001", "PHARMA A", "20", "24", "15", "1500", kSame},
          {"FA36003", DaysAgo(4), "1002", "PHARMA B", "5", "6", "0", "5", kSame},
          {"FA36005", DaysAgo(80), "1002", "PHARMA B", "5", "6", "0", "2000", kSame}},
         {{"DE8123", "01/02/2026", "1001", "PHARMA A", "1", "1,2", "0", "2500", {}},
          {"DE7001", "01/01/2026", "1002", "PHARMA B", "2", "2,4", "0", "10", {}},
          {"DE012345", "02/01/2026", "1002", "PHARMA B", "2", "2,4", "0", "0", {}}},
         {{"AV2001", "03/01/2026", "1001", "PHARMA A", "", "9,5", "", "", {}}});
  }
  std::unique_ptr<TGestionClient> Client(const std::string& address) { return fServer->NewClient(address); }
};

TEST_F(SeededListingsTest, StartUpListingsAndLookAlikes) {
  // Weights are stored in thousandths of the unit listed and shown with at most two decimals: 1234
  // becomes 1,23, 1500 becomes 1,5 and 5 becomes 0.
  EXPECT_EQ(Request("GRILLEFACTURES", ""), "FA36001;" + DaysAgo(5) + ";1001;PHARMA A;20;24;15;1,5;" +  //
                                               "FA36002;" + DaysAgo(3) + ";1001;PHARMA A;10;12;0;1,23;" +
                                               "FA36003;" + DaysAgo(4) + ";1002;PHARMA B;5;6;0;0;" +  //
                                               "FA36005;" + DaysAgo(80) + ";1002;PHARMA B;5;6;0;2");
  // The message text has no effect on the reply. Codes are ordered as text, not by number, so
  // DE012345 comes before DE7001.
  EXPECT_EQ(Request("GRILLEDEVIS", "ignored"),
            "DE012345;02/01/2026;1002;PHARMA B;2;2,4;0;0;DE7001;01/01/2026;1002;PHARMA B;2;2,4;0;0,01;"
            "DE8123;01/02/2026;1001;PHARMA A;1;1,2;0;2,5");
  EXPECT_EQ(Request("GRILLEAVOIRS", ""), "AV2001;03/01/2026;1001;PHARMA A;9,5");
  // FA36001/FA36002 are recent look-alikes; FA36003 and FA36005 are 76 days apart.
  EXPECT_EQ(Request("LISTEFACTURESSIMILAIRES", ""), "FA36001;FA36002");
  // Checked with starts_with, so these steps must be the first lines of the log and in this order,
  // ahead of any request.
  const std::string log = fFolder->ReadFile("Data/logsGestion_Server.txt").value_or("");
  EXPECT_TRUE(
      log.starts_with("First Load Grille Factures\r\nFirst Load Grille Devis\r\nFirst Load Grille Avoir\r\n"
                      "Construction de la Similarity List\r\nRecherche du Premier Numero"))
      << log;
}

// Stored invoices are 36001, 36002, 36003 and 36005. The first client takes the gap 36004, so the
// second has to skip it and the stored 36005 and gets 36006. A client holds one reservation at a
// time, whatever its kind: asking for a quote code gives its invoice code back.
TEST_F(SeededListingsTest, CodesAreReservedPerClientAcrossKinds) {
  auto second = Client("127.0.0.2");
  EXPECT_EQ(Request("NEWFACTURECODE", ""), "FA36004") << "first gap above the stored invoices";
  EXPECT_EQ(second->Request("NEWFACTURECODE", ""), "FA36006");
  EXPECT_EQ(Request("NEWFACTURECODE", ""), "FA36004") << "the client's own reservation is released first";
  EXPECT_EQ(second->Request("CANCELRESERVATION", "FA36006"), "");
  EXPECT_EQ(Request("NEWDEVISCODE", ""), "DE8124") << "DE012345 does not count";
  EXPECT_EQ(second->Request("NEWFACTURECODE", ""), "FA36004")
      << "the first client's quote request released FA36004, the cancelled FA36006 is free too";
  EXPECT_EQ(Request("NEWAVOIRCODE", ""), "AV2002");
  EXPECT_EQ(second->Request("NEWAVOIRCODE", ""), "AV2003");
}

TEST_F(SeededListingsTest, EachClientPollsItsOwnQueue) {
  auto second = Client("127.0.0.2");
  auto third = Client("127.0.0.3");
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "") << "a first poll creates an empty queue";
  // Asking for the listing also opens this client's queue: it has not polled yet, but still
  // receives the change made below.
  ASSERT_TRUE(second->Request("GRILLEFACTURES", ""));
  ASSERT_EQ(Request("UPDATEGRILLEDEVIS", ""), "");

  const std::string header = "FA36010;" + DaysAgo(1) + ";1001;PHARMA A;10;12;0;1234";
  std::string msg = header + ";" + std::to_string(kSame.size());
  for (const std::string& p : kSame) msg += ";" + p + ";PRODUIT;1;2,5;2,5";
  ASSERT_EQ(second->Request("UPDATEFACTURE", msg), "");
  // The third client's first poll comes after the change, so its queue starts empty; what happened
  // before is for it to read from the listing.
  EXPECT_EQ(third->Request("UPDATEGRILLEFACTURES", ""), "") << "a new client gets no history";

  // The stored invoice looks like FA36001 and FA36002, the two other invoices of that client.
  const std::string expected = header + ";FA36010;similarity;FA36001;FA36010;similarity;FA36002";
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), expected);
  // A poll empties the queue of the client that polls and no other: the second client still finds
  // the same text, though it sent the change itself.
  EXPECT_EQ(Request("UPDATEGRILLEFACTURES", ""), "");
  EXPECT_EQ(second->Request("UPDATEGRILLEFACTURES", ""), expected);
  EXPECT_EQ(Request("UPDATEGRILLEDEVIS", ""), "") << "an invoice changes no quote queue";
  // The reply is a flat list to be read two by two: 36001 with 36002, 36010 with 36001, 36010 with
  // 36002.
  EXPECT_EQ(Request("LISTEFACTURESSIMILAIRES", ""), "FA36001;FA36002;FA36010;FA36001;FA36010;FA36002");

  // A deletion reaches the queues as the code and "del", and takes both pairs of FA36010 out of
  // the look-alike list.
  ASSERT_EQ(Request("DELETEFACTURE", "FA36010"), "");
  EXPECT_EQ(second->Request("UPDATEGRILLEFACTURES", ""), "FA36010;del");
  EXPECT_EQ(Request("LISTEFACTURESSIMILAIRES", ""), "FA36001;FA36002");
}

// Codes that begin other codes (an invoice and its split piece, shorter quote and credit-note numbers):
// every listing, built at start-up or asked for, stands in the order of the codes.
class CodeOrderListingsTest : public SeededListingsTest {
 protected:
  // FA36050 begins FA360501, and the records are given in another order than the expected one. By
  // number 360501 would come after 36051; as text it comes before.
  void SetUpDataFolder(TTestDataFolder& folder) override {
    Seed(folder,
         {{"FA36051", DaysAgo(1), "1002", "PHARMA B", "5", "6", "0", "5", kSame},
          {"FA360501", DaysAgo(2), "1001", "PHARMA A", "10", "12", "0", "1234", kSame},
          {"FA36050", DaysAgo(3), "1001", "PHARMA A", "20", "24", "0", "1500", kSame}},
         {{"DE74130", "01/02/2026", "1001", "PHARMA A", "1", "1,2", "0", "2500", {}},
          {"DE7413", "01/01/2026", "1002", "PHARMA B", "2", "2,4", "0", "10", {}}},
         {{"AV9990", "03/01/2026", "1001", "PHARMA A", "", "9,5", "", "", {}},
          {"AV999", "02/01/2026", "1002", "PHARMA B", "", "4", "", "", {}}});
  }
};

TEST_F(CodeOrderListingsTest, ListingsStandInTheOrderOfTheCodes) {
  EXPECT_EQ(Request("GRILLEFACTURES", ""), "FA36050;" + DaysAgo(3) + ";1001;PHARMA A;20;24;0;1,5;" +  //
                                               "FA360501;" + DaysAgo(2) + ";1001;PHARMA A;10;12;0;1,23;" +
                                               "FA36051;" + DaysAgo(1) + ";1002;PHARMA B;5;6;0;0");
  EXPECT_EQ(Request("GRILLEDEVIS", ""),
            "DE7413;01/01/2026;1002;PHARMA B;2;2,4;0;0,01;DE74130;01/02/2026;1001;PHARMA A;1;1,2;0;2,5");
  EXPECT_EQ(Request("GRILLEAVOIRS", ""),
            "AV999;02/01/2026;1002;PHARMA B;4;AV9990;03/01/2026;1001;PHARMA A;9,5");
  EXPECT_EQ(Request("GRILLEFACTURESPOURSTATS", ""),
            "FA36050;" + DaysAgo(3) + ";FA360501;" + DaysAgo(2) + ";FA36051;" + DaysAgo(1));
  EXPECT_EQ(Request("LISTEFACTURESPOURCONTROLESTOCK", ""), "FA36050;FA360501;FA36051");
  // Each match is a client and an invoice, with an empty field between one match and the next. The
  // part before the ';' of the request is left empty.
  EXPECT_EQ(Request("GRILLECLIENTSAVECFACTURESCONTENANTCIP", ";" + kSame[0]),
            "1001;FA36050;;1001;FA360501;;1002;FA36051");
  // The look-alike pair is found from the first of the two codes in the listing.
  EXPECT_EQ(Request("LISTEFACTURESSIMILAIRES", ""), "FA36050;FA360501");
}

// A listing whose index holds a code twice stops the server at start-up.
TEST(ListingsStartUpTest, DuplicateInvoiceCodeStopsTheServer) {
  TTestDataFolder folder;
  // No readiness check follows: this server is expected to end by itself while loading the index,
  // so the test waits for the exit instead.
  Seed(folder,
       {{"FA36001", "01/01/2026", "1001", "PHARMA A", "1", "1", "0", "0", {}},
        {"FA36001", "02/01/2026", "1001", "PHARMA A", "1", "1", "0", "0", {}}},
       {}, {});
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  const std::optional<int> status = server.WaitExit(15s);
  // Must be an assertion, because the status is dereferenced just below.
  ASSERT_TRUE(status.has_value()) << "the server did not stop";
  EXPECT_NE(*status, 0);
  EXPECT_NE(server.StandardError().find(
                "TBorvanServer_Form.FirstLoadGrilleFactures: probleme de taille des listes, "
                "doublons ou numeros de facture vides : JE SORS"),
            std::string::npos)
      << server.StandardError();
  // Even when it gives up during start-up, the server has to take its lock file away.
  EXPECT_FALSE(folder.Exists("lock"));
}

}  // namespace
