/*
 * Exercises a listing of text lines that stays sorted by code, is indexed by client and keeps a
 * queue of updates for each polling client. AddLine and LoadLines fill the listing and its client
 * index. PublishNew and PublishDeletion change them and also queue the change for the clients
 * known so far; TakeUpdates hands a client its queue and empties it. Several tests hold a quick
 * way against a plain one, such as a bulk load against single additions. Queue expiry runs on a
 * clock set by hand, so the tests need not wait.
 */
#include "server/listings/grille.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "platform/operator_notices.h"
#include "server/listings/grille_requests.h"
#include "support/trace_scratch_test.h"

namespace {

std::vector<std::string> Lines(const TGrille& aGrille) {
  std::vector<std::string> lines;
  for (int i = 0; i < aGrille.Count(); ++i) lines.push_back(aGrille.Line(i));
  return lines;
}

// The client index holds pointers to lines, so the texts are copied out: comparing the pointers of
// two grilles would compare addresses.
std::vector<std::string> Texts(const TGrille::TClientLines& aLines) {
  std::vector<std::string> texts;
  for (const std::string* line : aLines) texts.push_back(*line);
  return texts;
}

std::string Inv(const std::string& aCode, const std::string& aClient = "C1") {
  return aCode + ";01/02/2026;" + aClient + ";Pharmacie;10;12;0;1,5";
}

TEST(GrilleTest, KeepsLinesSortedIgnoringCaseAndDropsDuplicates) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  grille.AddLine("FA36002;b");
  grille.AddLine("fa36001;a");
  grille.AddLine("FA36003;c");
  grille.AddLine("FA36001;A");  // equal to "fa36001;a" ignoring case: ignored
  EXPECT_EQ(Lines(grille), (std::vector<std::string>{"fa36001;a", "FA36002;b", "FA36003;c"}));
  EXPECT_EQ(grille.JoinedLines(), "fa36001;a;FA36002;b;FA36003;c");

  TGrille loaded{checkpoint};
  // Of two lines that differ in case alone the first one given stays, so both ways keep fa36001;a
  // and drop FA36001;A.
  loaded.LoadLines({"FA36002;b", "fa36001;a", "FA36003;c", "FA36001;A"});
  EXPECT_EQ(Lines(loaded), Lines(grille)) << "a bulk load must equal adding the lines one by one";

  grille.Clear();
  EXPECT_EQ(grille.Count(), 0);
  EXPECT_EQ(grille.JoinedLines(), "");
}

// The line of an invoice stands right before the lines of its split pieces (FA360501...), which also
// begin with its code: each must still be found, changed and removed.
TEST(GrilleTest, FindsTheLineOfACodeBesideItsSplitPieces) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  for (const char* code : {"FA36049", "FA360501", "FA360502", "FA3605010", "FA36050", "FA36051"})
    grille.AddLine(Inv(code));

  // Sorting ignores case but a lookup by code does not, so fa36050 finds nothing. FA3605 begins
  // several lines but is the code of none, and the empty code finds nothing either.
  struct Case {
    const char* code;
    const char* firstField;  // nullptr: no line
  } cases[] = {{"FA36050", "FA36050"}, {"FA360502", "FA360502"}, {"FA3605010", "FA3605010"},
               {"FA3605", nullptr},    {"fa36050", nullptr},     {"", nullptr},
               {"FA36052", nullptr}};
  for (const Case& c : cases) {
    const std::string* line = grille.FindLineOfCode(c.code);
    if (c.firstField == nullptr) {
      EXPECT_EQ(line, nullptr) << c.code;
    } else {
      ASSERT_NE(line, nullptr) << c.code;
      EXPECT_EQ(*line, Inv(c.firstField)) << c.code;
    }
  }

  grille.PublishUpdate("FA36050", "FA36050;02/02/2026;C1;Pharmacie;20;24;0;2");
  EXPECT_EQ(grille.Count(), 6) << "the old line of FA36050 must be replaced, not kept beside the new one";
  grille.RemoveLineOfCode("FA36050");
  grille.RemoveLineOfCode("FA36099");  // no line: nothing happens
  EXPECT_EQ(grille.FindLineOfCode("FA36050"), nullptr);
  EXPECT_EQ(grille.Count(), 5);
  // Removing whatever begins with FA36050 would have taken the split pieces along; this one has to
  // survive.
  ASSERT_NE(grille.FindLineOfCode("FA360501"), nullptr);
}

// Every line begins with its code and ";": the lines stand in the order of their codes, a code before
// the longer codes it begins (split pieces, codes with one more digit), whether added or loaded.
TEST(GrilleTest, LinesStandInTheOrderOfTheirCodes) {
  TRequestCheckpoint checkpoint;
  const std::vector<std::string> added = {Inv("FA36051"), Inv("FA360502"), Inv("FA3605010"),
                                          Inv("FA36050"), Inv("FA360501"), Inv("DE74130"),
                                          Inv("DE7413"),  Inv("AV9990"),   Inv("AV999")};
  // Comparing whole lines character by character would fail here: ';' comes after the digits, so
  // "FA360501;" would stand before "FA36050;". The end of a code has to count as lower than a
  // further digit.
  const std::vector<std::string> expected = {Inv("AV999"),     Inv("AV9990"),   Inv("DE7413"),
                                             Inv("DE74130"),   Inv("FA36050"),  Inv("FA360501"),
                                             Inv("FA3605010"), Inv("FA360502"), Inv("FA36051")};
  TGrille grille{checkpoint};
  for (const std::string& line : added) grille.AddLine(line);
  EXPECT_EQ(Lines(grille), expected);
  TGrille loaded{checkpoint};
  loaded.LoadLines(added);
  EXPECT_EQ(Lines(loaded), expected);
  const auto* client = grille.LinesOfClient("C1");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Texts(*client), expected) << "the client index too";
}

// Replacing a code's line in place must leave the listing exactly as removing it and adding the new
// line does, also when the code has several lines or the new line sorts elsewhere.
TEST(GrilleTest, PublishedUpdateEqualsRemoveThenAdd) {
  TRequestCheckpoint checkpoint;
  // FA360501 has two lines, so an update of that code has to remove both before its one new line
  // stands.
  const std::vector<std::string> start = {"FA360501;x", "FA360501;y", "FA36050;m", "FA36051;n", "FA36049;a"};
  // FA360501;Y and FA36049;A differ from an old line in case alone: added while that line is still
  // there, they would be dropped as duplicates. FA36052 has no line, so the update just adds one.
  // The last case gains a third field and with it a client.
  struct Case {
    const char* code;
    const char* line;
  } cases[] = {{"FA36050", "FA36050;b"},   {"FA36050", "FA36050;zz"},    {"FA360501", "FA360501;z"},
               {"FA360501", "FA360501;Y"}, {"FA360501", "FA360501;a"},   {"FA36052", "FA36052;new"},
               {"FA36049", "FA36049;A"},   {"FA36051", "FA36051;n;1001"}};
  for (const Case& c : cases) {
    TGrille published{checkpoint}, reference{checkpoint};
    published.LoadLines(start);
    reference.LoadLines(start);
    published.PublishUpdate(c.code, c.line);
    reference.RemoveLineOfCode(c.code);
    reference.AddLine(c.line);
    EXPECT_EQ(Lines(published), Lines(reference)) << c.line;
    for (const char* client : {"", "1001"}) {
      const auto* a = published.LinesOfClient(client);
      const auto* b = reference.LinesOfClient(client);
      // Either both grilles have a list for the client or neither has, which makes b valid below
      // once a is not null.
      ASSERT_EQ(a == nullptr, b == nullptr) << c.line;
      if (a != nullptr) {
        EXPECT_EQ(Texts(*a), Texts(*b)) << c.line;
      }
    }
  }
}

TEST(GrilleTest, ClientIndexFollowsEveryChange) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  grille.LoadLines({Inv("FA36003", "C1"), Inv("FA36001", "C1"), Inv("FA36002", "C2")});
  grille.AddLine(Inv("FA36004", "C2"));
  grille.PublishUpdate("FA36001", Inv("FA36001", "C2"));  // changes client
  grille.PublishDeletion("FA36002");
  grille.AddLine(Inv("fa36004", "C2"));  // duplicate ignoring case: not indexed twice

  auto codesOf = [&grille](const std::string& aClient) {
    std::vector<std::string> codes;
    if (const auto* lines = grille.LinesOfClient(aClient))
      for (const std::string* line : *lines) codes.push_back(line->substr(0, line->find(';')));
    return codes;
  };
  EXPECT_EQ(codesOf("C1"), (std::vector<std::string>{"FA36003"}));
  EXPECT_EQ(codesOf("C2"), (std::vector<std::string>{"FA36001", "FA36004"}));
  grille.RemoveLineOfCode("FA36003");
  // With its last line a client leaves the index: the result is a null pointer, not an empty list,
  // so callers have to test for it.
  EXPECT_EQ(grille.LinesOfClient("C1"), nullptr);
  grille.Clear();
  EXPECT_EQ(grille.LinesOfClient("C2"), nullptr);
}

// A long listing is indexed by client on two threads: each client's lines are still exactly the
// listing's lines of that client, in listing order, and the index follows later changes.
TEST(GrilleTest, ALongListingIsIndexedByClientLikeAShortOne) {
  TRequestCheckpoint checkpoint;
  std::vector<std::string> lines;
  for (int i = 0; i < 30000; ++i) {
    const int client = (i * 7) % 61;
    // 7919 and 30011 have no common factor, so the 30000 values of i give 30000 different codes in
    // scattered order: 0 gives FA100000, 1 gives FA107919. The client number runs from 0 to 60,
    // with a small c where it divides by 5, as in c0 and c5.
    lines.push_back(Inv("FA" + std::to_string(100000 + (i * 7919) % 30011),
                        (client % 5 == 0 ? "c" : "C") + std::to_string(client)));
  }
  lines.push_back(Inv("fa100000", "c0"));  // the first line again, ignoring case: dropped
  TGrille grille{checkpoint};
  grille.LoadLines(lines);
  ASSERT_EQ(grille.Count(), 30000);
  // The reference is built without the client index, by walking the listing and taking the third
  // field of each line.
  std::map<std::string, std::vector<std::string>> walked;
  for (int i = 0; i < grille.Count(); ++i)
    walked[SM.GetField(grille.Line(i), 3, ';')].push_back(grille.Line(i));
  ASSERT_EQ(walked.size(), 61U);
  for (const auto& [client, expected] : walked) {
    const auto* indexed = grille.LinesOfClient(client);
    ASSERT_NE(indexed, nullptr) << client;
    EXPECT_EQ(Texts(*indexed), expected) << client;
  }
  // Client 1 is written C1, as 1 is no multiple of 5, and the client index does not ignore case.
  EXPECT_EQ(grille.LinesOfClient("c1"), nullptr);
  grille.AddLine(Inv("FA999999", "C7"));
  // The generated codes end at FA130010 at the latest, so FA999999 sorts behind them and must be
  // the last line of its client.
  EXPECT_EQ(*grille.LinesOfClient("C7")->back(), Inv("FA999999", "C7"));
}

TEST(GrilleTest, EachClientHasItsOwnQueueAndNoHistory) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  grille.QueueEntry("FA36000;del");  // nobody listens yet
  EXPECT_EQ(grille.GetUpdateListIdx("127.0.0.1"), 0);
  EXPECT_EQ(grille.GetUpdateListIdx("127.0.0.2"), 1);
  EXPECT_EQ(grille.GetUpdateListIdx("127.0.0.1"), 0);
  grille.PublishNew(Inv("FA36001"));
  grille.PublishDeletion("FA36001");
  EXPECT_EQ(grille.TakeUpdates("127.0.0.1"), Inv("FA36001") + ";FA36001;del");
  EXPECT_EQ(grille.TakeUpdates("127.0.0.1"), "") << "a poll empties the queue";
  grille.QueueEntry("FA36002;similarity;FA36003");
  EXPECT_EQ(grille.TakeUpdates("127.0.0.1"), "FA36002;similarity;FA36003");
  // The first client's polls took nothing from this queue, which holds all entries since its own
  // client was first seen.
  EXPECT_EQ(grille.TakeUpdates("127.0.0.2"), Inv("FA36001") + ";FA36001;del;FA36002;similarity;FA36003");
  EXPECT_EQ(grille.TakeUpdates("127.0.0.3"), "") << "a new client gets no history";
  EXPECT_EQ(grille.Updates().GetCount(), 3);
  EXPECT_EQ(grille.Updates().GetItem(2)->ValStr, "127.0.0.3");
}

TEST(GrilleRequestsTest, FullListingGivesTheClientAQueueWithoutEmptyingIt) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  // The reply is empty, yet the call registers the client, which is why the invoice published next
  // reaches its queue.
  EXPECT_EQ(BuildGrilleFactures(grille, "10.0.0.5"), "");
  grille.PublishNew(Inv("FA36001"));
  EXPECT_EQ(BuildGrilleFactures(grille, "10.0.0.5"), Inv("FA36001"));
  EXPECT_EQ(BuildGrilleAvoirs(grille, "10.0.0.5"), Inv("FA36001"));
  // The full listings before this left the queue alone; this request takes the line and the next
  // one finds none. The functions differ in name, but the queue belongs to the grille they are
  // given.
  EXPECT_EQ(UpdateGrilleFactures(grille, "10.0.0.5"), Inv("FA36001"));
  EXPECT_EQ(UpdateGrilleAvoirs(grille, "10.0.0.5"), "");
  grille.QueueEntry("x");
  EXPECT_EQ(UpdateGrilleDevis(grille, "10.0.0.5"), "x");
}

using GrilleDevisTest = TTraceScratchTest;

// Field counts after each line: 8, 15, 23, 32: the two lines that leave a count off the multiple of 8
// are reported, the reply is sent whole.
TEST_F(GrilleDevisTest, ReportsEachLineAfterWhichTheFieldCountIsNotAMultipleOf8) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  // l2 has seven fields and l4 nine. The count runs over all lines, so l3 is reported although it
  // has its eight fields, and l4 is not, because its extra field brings the total back to a
  // multiple of 8.
  const std::string l1 = "DE7001;a;b;c;d;e;f;g", l2 = "DE7002;a;b;c;d;e;f", l3 = "DE7003;a;b;c;d;e;f;g",
                    l4 = "DE7004;a;b;c;d;e;f;g;h";
  for (const std::string& l : {l1, l2, l3, l4}) grille.AddLine(l);
  EXPECT_EQ(BuildGrilleDevis(grille, "10.0.0.5"), l1 + ";" + l2 + ";" + l3 + ";" + l4);
  const auto& notices = platform::OperatorNotices().Pending();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].fText, "BORVAN SERVEUR, probleme a l'ajout de :  " + l2 + " NOUVEAU NB DE CHAMPS 15");
  EXPECT_EQ(notices[1].fText, "BORVAN SERVEUR, probleme a l'ajout de :  " + l3 + " NOUVEAU NB DE CHAMPS 23");
  EXPECT_EQ(grille.Updates().GetCount(), 1);
}

}  // namespace

namespace {

// A clock the test moves by hand.
struct TManualClock {
  std::chrono::steady_clock::time_point fNow{};
  // The returned function holds a pointer to this object, so the clock must not be moved and must
  // outlive the grille that calls it; the tests declare it before the grille.
  TSteadyClock Function() {
    return [this] { return fNow; };
  }
};

TEST(GrilleQueueExpiryTest, QueuesNotPolledForTheIdleTimeAreDroppedAndTheClientStartsAfresh) {
  TRequestCheckpoint checkpoint;
  TManualClock clock;
  TGrille grille{checkpoint};
  grille.SetClock(clock.Function());
  grille.GetUpdateListIdx("10.0.0.1");
  grille.GetUpdateListIdx("10.0.0.2");
  grille.QueueEntry("FA36001;del");

  clock.fNow += std::chrono::minutes(50);
  EXPECT_EQ(grille.TakeUpdates("10.0.0.2"), "FA36001;del");  // a poll keeps the queue alive
  grille.QueueEntry("FA36002;del");
  clock.fNow += std::chrono::minutes(20);
  // At minute 70 the first client has been idle for 70 minutes and loses its queue with both
  // entries. The second polled at minute 50, has been idle for 20 and stays.
  grille.DropIdleQueues(std::chrono::minutes(60));

  ASSERT_EQ(grille.Updates().GetCount(), 1);
  EXPECT_EQ(grille.Updates().GetItem(0)->ValStr, "10.0.0.2");
  EXPECT_EQ(grille.TakeUpdates("10.0.0.1"), "") << "a client back after the idle time is a new client";
  EXPECT_EQ(grille.TakeUpdates("10.0.0.2"), "FA36002;del");
}

TEST(GrilleQueueExpiryTest, PastTheCapTheLeastRecentlyPolledQueueMakesRoom) {
  TRequestCheckpoint checkpoint;
  TManualClock clock;
  TGrille grille{checkpoint};
  grille.SetClock(clock.Function());
  for (int i = 0; i < CONST_MAX_CLIENT_QUEUES; ++i) {
    // One second per client gives each queue its own time of last use, so exactly one is the
    // oldest when room is needed.
    clock.fNow += std::chrono::seconds(1);
    grille.GetUpdateListIdx("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  }
  clock.fNow += std::chrono::seconds(1);
  grille.TakeUpdates("10.1.0.0");  // the first client polls again: 10.1.0.1 is now the oldest
  grille.QueueEntry("x");
  // The list is full, so this new client costs the oldest queue its place. Had the order of
  // registration decided, the first client would have gone instead of the second.
  grille.GetUpdateListIdx("10.2.0.0");

  EXPECT_EQ(grille.Updates().GetCount(), CONST_MAX_CLIENT_QUEUES);
  std::vector<std::string> clients;
  for (int i = 0; i < grille.Updates().GetCount(); ++i)
    clients.push_back(grille.Updates().GetItem(i)->ValStr);
  EXPECT_EQ(std::count(clients.begin(), clients.end(), "10.1.0.1"), 0);
  EXPECT_EQ(std::count(clients.begin(), clients.end(), "10.1.0.0"), 1);
  EXPECT_EQ(grille.TakeUpdates("10.1.0.0"), "x");
  // The newcomer must not take over the content of the dropped queue, which had x in it.
  EXPECT_EQ(grille.TakeUpdates("10.2.0.0"), "");
}

}  // namespace
