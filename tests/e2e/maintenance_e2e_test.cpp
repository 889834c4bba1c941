// The operator's consistency check ("Verif Bases") over a real server: its report in the request log,
// and requests served while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/index_files.h"
#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace index_files;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MaintenanceTest : public TServerTest {
 protected:
  // Sends requests until the request log holds the line, and gives the log as it was then.
  std::vector<std::string> LogOnceItHolds(const std::string& line, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> log;
    while (std::chrono::steady_clock::now() < end) {
      if (!Request("FOO", "poll")) continue;
      log = fFolder->ReadLines("Data/logsGestion_Server.txt");
      if (std::find(log.begin(), log.end(), line) != log.end()) return log;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the log never held: " << line;
    return log;
  }
};

class DamagedStoresTest : public MaintenanceTest {
 protected:
  void SetUpDataFolder(TTestDataFolder& folder) override {
    auto bad = Invoice("FA12345", "2020-12-01");
    folder.WriteFile("Data/Factures.xml",
                     IndexXml("factures", "facture", {bad, Invoice("FA12346", "01/02/2024")}));
    // A quote whose <code> line was moved two lines down by a hand edit.
    folder.WriteFile(
        "Data/Devis.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <devis>\r\n"
        "    <devis code=\"DE7413\">\r\n      <date>01/02/2024</date>\r\n      <code>DE7413</code>\r\n"
        "      <client>1234</client>\r\n      <societe>PHARMACIE DU CENTRE</societe>\r\n"
        "      <montant_ht>1</montant_ht>\r\n      <montant_ttc>1</montant_ttc>\r\n      <port>0</port>\r\n"
        "      <poids_estime>0</poids_estime>\r\n"
        "    </devis>\r\n  </devis>\r\n</bases>\r\n");
    folder.WriteFile("Data/Avoirs.xml", IndexXml("avoirs", "avoir", {Avoir("AV123", "01/02/2024", "12.50")}));
    for (const char* f : {"Data/Factures/FA12345.db", "Data/Factures/FA1234.db", "Data/Factures/X.db",
                          "Data/Devis/DE7413.db", "Data/Avoirs/AV123.db", "Data/Avoirs/AV999.db"}) {
      folder.WriteFile(f, LineFile({}));
    }
  }
};

TEST_F(DamagedStoresTest, ReportsEveryProblemInTheRequestLog) {
  fServer->SendOperatorAction("Verif Bases");
  // Its last step checks the documents against the history of changes, begun with all four of them.
  const std::string history =
      "Verification de l'historique : 1 entrees, 4 documents et bons de livraison, aucune anomalie";
  const auto finished = LogOnceItHolds(history);
  const std::vector<std::string> expected = {
      "ANALYSE BASE FACTURES.XML",
      "FA12345 date incorrecte 2020-12-01",
      "ANALYSE BASE DEVIS.XML",
      "Pas de Champ code ligne 3     <devis code=\"DE7413\">",
      "ANALYSE BASE AVOIRS.XML",
      "AV123 montant incorrect 12.50",
      "RECHERCHE DES FICHIERS DB EN TROP",
      "Fichier non reference : X.db",
      "Fichier non reference : AV999.db",
      "ANALYSE DES FICHIERS DB MANQUANTS",
      "fichier manquant : FA12346.db",
      history,
  };
  // Requests were served during the check: its lines may be split by request lines.
  std::vector<std::string> lines;
  auto it = std::find(finished.begin(), finished.end(), "ANALYSE BASE FACTURES.XML");
  for (; it != finished.end(); ++it) {
    if (!it->starts_with("-- ")) lines.push_back(*it);
  }
  EXPECT_EQ(lines, expected);
  // The trace reaches its file with the next error: an unknown id, sent once the check has ended.
  Request("FOO", "poll");
  EXPECT_TRUE(Contains(fFolder->ReadFile("trace.txt").value_or(""), "Analyse physique du fichier"));
}

// Enough invoices that the check lasts well beyond one request.
class ManyInvoicesTest : public MaintenanceTest {
 protected:
  static constexpr int kInvoices = 20000;
  void SetUpDataFolder(TTestDataFolder& folder) override {
    std::vector<TRecord> records;
    records.reserve(kInvoices);
    for (int i = 0; i < kInvoices; ++i) {
      const std::string code = "FA" + std::to_string(10000 + i);
      records.push_back(Invoice(code, "01/02/2015", std::to_string(1000 + i % 9000)));
      folder.WriteFile("Data/Factures/" + code + ".db", LineFile({}));
    }
    folder.WriteFile("Data/Factures.xml", IndexXml("factures", "facture", records));
  }
};

TEST_F(ManyInvoicesTest, RequestsAreAnsweredWhileTheCheckRuns) {
  fServer->SendOperatorAction("Verif Bases");
  // The first reply logged after the check began comes before the check's last line.
  const auto during = LogOnceItHolds("ANALYSE BASE FACTURES.XML");
  EXPECT_EQ(std::find(during.begin(), during.end(), "ANALYSE DES FICHIERS DB MANQUANTS"), during.end());
  EXPECT_EQ(Request("FACTURETOCSV", "FA10007"), "");
  const auto after = LogOnceItHolds("ANALYSE DES FICHIERS DB MANQUANTS", 120s);
  // A sound store: only the headers, with the polling requests' lines in between.
  std::vector<std::string> lines;
  for (auto it = std::find(after.begin(), after.end(), "ANALYSE BASE FACTURES.XML"); it != after.end();
       ++it) {
    if (!it->starts_with("-- ")) lines.push_back(*it);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ANALYSE BASE FACTURES.XML", "ANALYSE BASE DEVIS.XML",
                                             "ANALYSE BASE AVOIRS.XML", "RECHERCHE DES FICHIERS DB EN TROP",
                                             "ANALYSE DES FICHIERS DB MANQUANTS"}));
  EXPECT_EQ(Request("test", ""), "ok");
}

}  // namespace
