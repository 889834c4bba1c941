#include "server/client_expiry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/lini_manager_unit.h"
#include "support/documents_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(ReadClientQueueIdleMinutesTest, PositiveMinutesOrTheDefaultOfADay) {
  struct Case {
    const char* lines;  // lines of [general]
    int minutes;
  } cases[] = {{"", 1440},
               {"ClientQueueIdleMinutes=30", 30},
               {"ClientQueueIdleMinutes= 90 ", 90},
               {"ClientQueueIdleMinutes=0", 1440},
               {"ClientQueueIdleMinutes=-5", 1440},
               {"ClientQueueIdleMinutes=2h", 1440},
               {"ClientQueueIdleMinutes=99999999999", 1440}};
  for (const Case& c : cases) {
    TIniManager parametres;
    parametres.AnalyseStrings({"[general]", "GestionServerPort=9000", c.lines});
    EXPECT_EQ(ReadClientQueueIdleMinutes(parametres).count(), c.minutes) << c.lines;
  }
}

TEST(ClientActivityTest, ForgetsQuietAddressesAndTheLeastRecentPastTheCap) {
  const std::chrono::steady_clock::time_point t0{};
  TClientActivity activity(3);
  activity.Touch("a", t0);
  activity.Touch("b", t0 + 1min);
  activity.Touch("c", t0 + 2min);
  activity.Touch("a", t0 + 3min);  // a is now the most recent
  activity.Touch("d", t0 + 4min);  // past the cap: b goes
  EXPECT_FALSE(activity.IsRemembered("b"));
  EXPECT_EQ(activity.Count(), 3u);

  activity.ForgetIdle(t0 + 6min, 3min);  // c (2 min) goes; a (3 min) and d stay
  EXPECT_FALSE(activity.IsRemembered("c"));
  EXPECT_TRUE(activity.IsRemembered("a"));
  EXPECT_TRUE(activity.IsRemembered("d"));
}

class ClientExpiryTest : public documents_test::TDocumentsTest {
 protected:
  std::chrono::steady_clock::time_point fClock{};
  std::unique_ptr<TClientExpiry> MakeExpiry(std::chrono::minutes anIdleTime) {
    for (TGrille* grille : {&fGrilleFactures, &fGrilleDevis, &fGrilleAvoirs}) {
      grille->SetClock([this] { return fClock; });
      grille->GetUpdateListIdx(documents_test::kClientIP);  // its last poll, on this clock
    }
    return std::make_unique<TClientExpiry>(
        std::vector<TGrille*>{&fGrilleFactures, &fGrilleDevis, &fGrilleAvoirs}, *fNumbering, anIdleTime,
        [this] { return fClock; });
  }
};

// Two clients reserve codes and poll; one goes quiet. After the idle time its queues and its
// reservation are gone, the other's stay, and the freed code is handed out again.
TEST_F(ClientExpiryTest, AQuietClientLosesItsQueuesAndItsReservation) {
  auto expiry = MakeExpiry(60min);
  expiry->NoteRequest("10.0.0.7");
  fGrilleFactures.GetUpdateListIdx("10.0.0.7");
  EXPECT_EQ(fNumbering->CreateNewFactureCode("10.0.0.7"), "FA36001");
  expiry->NoteRequest(documents_test::kClientIP);
  EXPECT_EQ(fNumbering->CreateNewFactureCode(documents_test::kClientIP), "FA36002");

  for (int minute = 0; minute < 70; minute += 10) {  // the fixture's client keeps polling
    fClock += 10min;
    expiry->NoteRequest(documents_test::kClientIP);
    for (TGrille* grille : {&fGrilleFactures, &fGrilleDevis, &fGrilleAvoirs})
      grille->TakeUpdates(documents_test::kClientIP);
  }

  EXPECT_FALSE(fNumbering->CodesPieceReserves().KeyExist("FA36001"));
  EXPECT_EQ(fNumbering->CodesPieceReserves().GetValue("FA36002"), documents_test::kClientIP);
  ASSERT_EQ(fGrilleFactures.Updates().GetCount(), 1);
  EXPECT_EQ(fGrilleFactures.Updates().GetItem(0)->ValStr, documents_test::kClientIP);
  EXPECT_EQ(fNumbering->CreateNewFactureCode("10.0.0.8"), "FA36001");
}

// Quiet clients are looked for at most once a minute, and a returning client is served after the
// look, as a new client.
TEST_F(ClientExpiryTest, TheLookForQuietClientsComesBeforeTheReturningClientsRequest) {
  auto expiry = MakeExpiry(5min);
  expiry->NoteRequest("10.0.0.7");
  fNumbering->CreateNewDevisCode("10.0.0.7");
  fClock += 30s;
  expiry->NoteRequest("10.0.0.9");
  EXPECT_EQ(fNumbering->CodesPieceReserves().GetCount(), 1);

  fClock += 10min;
  expiry->NoteRequest("10.0.0.7");
  EXPECT_EQ(fNumbering->CodesPieceReserves().GetCount(), 0);
  EXPECT_EQ(fGrilleDevis.Updates().GetCount(), 0) << "the fixture's client stopped polling too";
}

}  // namespace
