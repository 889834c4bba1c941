// The recall and expiry routes of the console against the real server: who may ask, what the answer
// holds for an invoice of two years ago, and that a store, a lot added and a deletion made over UDP
// are found by the next query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/http_test_client.h"
#include "support/index_files.h"
#include "support/server_harness.h"

using index_files::DaysAgo;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// Queries the console's recall and expiry routes with the bearer token while changes are made over
// UDP. The fixture seeds one invoice with its delivery note, then reads the console port and token
// from the running server. The first test checks that refused requests get the right status and
// reveal no lot. The second follows a new invoice from its store through its lot to its deletion,
// querying after each stage to see that the answers keep up without a restart.
const std::string kCip7 = "3595583";
// The 13-digit form of the same product: 34009, then the seven digits of kCip7, then a final 3.
// The tests use both forms to show that either finds the same rows.
const std::string kCip13 = "3400935955833";

class RecallE2ETest : public TServerTest {
 protected:
  void SetUpDataFolder(TTestDataFolder& folder) override {
    folder.SetConsolePort(0);
    folder.WriteFile("Data/Factures.xml",
                     index_files::IndexXml("factures", "facture",
                                           {index_files::Invoice("FA40001", DaysAgo(730), "0042")}));
    folder.WriteFile("Data/Factures/FA40001.db", index_files::LineFile({kCip13 + ";DOLIPRANE 1G;10;2,5;25"}));
    // The note has the number of the invoice, BL40001 for FA40001. The lot comes from here and the
    // quantity of 10 from the invoice's line file, so a recall row needs both files.
    folder.WriteFile("Data/BonsDeLivraison/BL40001.db",
                     "code;designation;lot;peremption\r\n" + kCip13 + ";DOLIPRANE 1G;LOTOLD;12/2025\r\n");
  }

  void SetUp() override {
    // Must come first: the port and the token can only be read once the server is running.
    TServerTest::SetUp();
    fPort = ConsolePortIn(fServer->StandardOutput());
    ASSERT_NE(fPort, 0) << fServer->StandardOutput();
    fHost = "127.0.0.1:" + std::to_string(fPort);
    // The trailing newline has to go, or it would break the Authorization header in two.
    fToken = fFolder->ReadFile("Data/console.token").value_or("");
    while (!fToken.empty() && fToken.back() == '\n') fToken.pop_back();
  }

  THttpResponse Get(const std::string& aPath, const std::string& aHeaders) {
    return HttpExchange(fPort, "GET " + aPath + " HTTP/1.1\r\nHost: " + fHost + aHeaders);
  }
  THttpResponse GetWithToken(const std::string& aPath) {
    return Get(aPath, "\r\nAuthorization: Bearer " + fToken);
  }
  // The answer once the index built at start is ready (it answers 503 until then).
  THttpResponse Ready(const std::string& aPath) {
    // Retries for about 5 seconds (200 waits of 25 ms) besides the time of the requests. After
    // that it returns the last answer even if it is still 503, so the caller has to check the
    // status.
    THttpResponse response = GetWithToken(aPath);
    for (int i = 0; i < 200 && response.fStatus == 503; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      response = GetWithToken(aPath);
    }
    return response;
  }
  // invoice|lot|quantity of each row of a JSON recall, client by client.
  static std::vector<std::string> Rows(const json& aRecall) {
    std::vector<std::string> rows;
    for (const json& client : aRecall["clients"])
      for (const json& row : client["lignes"])
        rows.push_back(client["client"].get<std::string>() + "|" + row["facture"].get<std::string>() + "|" +
                       row["lot"].get<std::string>() + "|" + row["quantite"].dump());
    return rows;
  }

  unsigned short fPort = 0;
  std::string fHost;
  std::string fToken;
};

}  // namespace

TEST_F(RecallE2ETest, OnlyASessionOrTheTokenMayAskAndBadQueriesAreRefused) {
  struct TCase {
    const char* fName;
    std::string fPath;
    std::string fHeaders;
    int fStatus;
  } cases[] = {
      {"recall without token", "/api/recall?cip=" + kCip7, "", 401},
      {"recall with a wrong token", "/api/recall?cip=" + kCip7, "\r\nAuthorization: Bearer 00ff", 401},
      {"expiries without token", "/api/peremptions", "", 401},
      {"page without session", "/rappel.html", "", 303},
      {"neither product nor lot", "/api/recall?cip=%20&lot=", "\r\nAuthorization: Bearer " + fToken, 400},
      {"unknown format", "/api/recall?cip=1&format=xml", "\r\nAuthorization: Bearer " + fToken, 400},
      {"days not a number", "/api/peremptions?jours=abc", "\r\nAuthorization: Bearer " + fToken, 400},
  };
  // The body is checked as well as the status: a refusal must not carry the seeded lot. The cases
  // with a valid token show that a cip of only a blank counts as none, and the page redirects with
  // 303 where the API routes answer 401.
  for (const TCase& c : cases) {
    const THttpResponse response = Get(c.fPath, c.fHeaders);
    EXPECT_EQ(response.fStatus, c.fStatus) << c.fName << ": " << response.fBody;
    EXPECT_THAT(response.fBody, ::testing::Not(HasSubstr("LOTOLD"))) << c.fName;
  }
}

TEST_F(RecallE2ETest, AStoreALotAndADeletionOverUdpAreFoundByTheNextQuery) {
  // Only the first query needs to wait for the index; those below go straight to the route, so a
  // change that was not yet visible would fail the test.
  const THttpResponse first = Ready("/api/recall?cip=" + kCip7);
  ASSERT_EQ(first.fStatus, 200) << first.fBody;
  const json old = json::parse(first.fBody);
  EXPECT_EQ(old["cip13"], kCip13);
  EXPECT_THAT(Rows(old), ::testing::ElementsAre("0042|FA40001|LOTOLD|10"));
  EXPECT_EQ(old["clients"][0]["lignes"][0]["date"], DaysAgo(730));

  // Stored under the 7-digit code, while the lot below is added under the 13-digit one; the row
  // with quantity 4 appears only if the two are matched.
  ASSERT_EQ(Request("UPDATEFACTURE", "FA40002;" + DaysAgo(2) + ";0077;CLINIQUE DU LAC;1;1;0;1;1;" + kCip7 +
                                         ";DOLIPRANE 1G;4;2,5;10"),
            "");
  // A negative count gives a date ahead, here an expiry 30 days from now, which is the 30 found in
  // jours_restants below.
  ASSERT_EQ(Request("ADDLOTETPEREMPTION", kCip13 + ";DOLIPRANE 1G;L22A;" + DaysAgo(-30) + ";FA40002"), "");
  const json after = json::parse(GetWithToken("/api/recall?cip=" + kCip13).fBody);
  EXPECT_THAT(Rows(after), ::testing::ElementsAre("0042|FA40001|LOTOLD|10", "0077|FA40002|L22A|4"));
  EXPECT_EQ(after["retour_avant"], DaysAgo(-15));

  // The lot is asked for in lower case and without a product, and still finds L22A. The code
  // column holds the 13-digit form although the invoice was stored with the short one.
  const THttpResponse csv = GetWithToken("/api/recall?lot=l22a&format=csv");
  EXPECT_EQ(csv.Header("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.fBody,
            "client;societe;facture;bon_de_livraison;date;code;designation;quantite;lot;peremption\r\n"
            "0077;CLINIQUE DU LAC;FA40002;BL40002;" +
                DaysAgo(2) + ";" + kCip13 + ";DOLIPRANE 1G;4;L22A;" + DaysAgo(-30) + "\r\n");

  const json expiries = json::parse(GetWithToken("/api/peremptions?jours=60").fBody);
  ASSERT_EQ(expiries["produits"].size(), 1u) << expiries.dump();
  EXPECT_EQ(expiries["produits"][0]["lignes"][0]["lot"], "L22A");
  EXPECT_EQ(expiries["produits"][0]["lignes"][0]["jours_restants"], 30);

  // The invoice deleted: its note stays, under no client.
  ASSERT_EQ(Request("DELETEFACTURE", "FA40002"), "");
  // Client and quantity came from the invoice, so without it the row keeps only what the note
  // gives: an empty client and a null quantity.
  EXPECT_THAT(Rows(json::parse(GetWithToken("/api/recall?cip=" + kCip7).fBody)),
              ::testing::ElementsAre("0042|FA40001|LOTOLD|10", "|FA40002|L22A|null"));
}
