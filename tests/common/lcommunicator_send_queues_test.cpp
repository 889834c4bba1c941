#include "common/lcommunicator_send_queues.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/trace_scratch_test.h"

namespace {

struct TSent {
  std::string fDestination;
  std::string fText;
};

class SendQueuesTest : public TTraceScratchTest {
 protected:
  // One send step; returns what left in it, in order.
  std::vector<TSent> Step(TSendQueues& queues) {
    queues.StartStep();
    return Continue(queues);
  }
  // Serving again within the step (the endpoint can send again).
  std::vector<TSent> Continue(TSendQueues& queues) {
    std::vector<TSent> sent;
    queues.Serve([&](const std::string& text, const std::string& address, unsigned short port) {
      const int result = address == fRefusedAddress ? -1 : fResult;
      if (result > 0) sent.push_back({address + ":" + std::to_string(port), text});
      return result > 0 ? static_cast<int>(text.size()) : result;
    });
    return sent;
  }
  int fResult = 1;
  std::string fRefusedAddress;  // sends to it are refused for good
};

TEST_F(SendQueuesTest, ByteBudgetOfAStepIsSharedInTurnAcrossDestinations) {
  TSendLimits limits;
  limits.fBytesPerSecond = 5 * 1000 * 100;  // 100 ms steps: 50000 bytes, two and a half full datagrams
  TSendQueues queues(limits, 100);
  for (int d = 0; d < 4; ++d) queues.Add("L", std::string(40000, 'x'), "10.0.0." + std::to_string(d), 1);
  std::vector<std::vector<std::string>> steps;
  for (int i = 0; i < 5; ++i) {
    std::vector<std::string> step;
    for (const TSent& s : Step(queues)) step.push_back(s.fDestination + " " + s.fText.substr(0, 11));
    steps.push_back(step);
  }
  // The budget stops a step early (the last datagram may overdraw it, repaid by the next step); whoever
  // did not get its turn goes first at the next step.
  const std::vector<std::vector<std::string>> expected = {
      {"10.0.0.0:1 partiel;1;2", "10.0.0.1:1 partiel;1;2", "10.0.0.2:1 partiel;1;2"},
      {"10.0.0.3:1 partiel;1;2", "10.0.0.0:1 partiel;2;2"},
      {"10.0.0.1:1 partiel;2;2", "10.0.0.2:1 partiel;2;2", "10.0.0.3:1 partiel;2;2"},
      {},
      {}};
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(queues.Empty());
  EXPECT_EQ(queues.WaitingBytes(), 0u);
}

TEST_F(SendQueuesTest, FullEndpointHoldsTheTurnAndOneDatagramPerDestinationPerStepHolds) {
  TSendQueues queues(TSendLimits{}, 20);
  queues.Add("A", std::string(40001, 'a'), "10.0.0.1", 1);
  queues.Add("B", "b", "10.0.0.2", 2);
  fResult = 0;  // the socket is full: nothing leaves, nobody loses its turn
  EXPECT_TRUE(Step(queues).empty());
  fResult = 1;
  std::vector<TSent> sent = Continue(queues);  // the endpoint can send again, within the same step
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].fText.substr(0, 12), "partiel;1;3;");
  EXPECT_EQ(sent[1].fText, "B;b");
  EXPECT_TRUE(Continue(queues).empty()) << "a second can-send event in the step sends nothing more";

  // A destination that emptied its queue in this step and gets a new reply waits for the next step.
  queues.Add("B", "again", "10.0.0.2", 2);
  EXPECT_TRUE(Continue(queues).empty());
  sent = Step(queues);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].fText, "B;again");
}

TEST_F(SendQueuesTest, RefusedOrNeverAcceptedDatagramDropsOnlyThatReply) {
  TSendLimits limits;
  limits.fMaxSendAttempts = 3;
  TSendQueues queues(limits, 20);
  queues.Add("A", std::string(40001, 'a'), "10.0.0.1",
             1);  // three parts: the rest is useless once one is lost
  queues.Add("A2", "next", "10.0.0.1", 1);
  queues.Add("B", "b", "10.0.0.2", 2);
  fRefusedAddress = "10.0.0.1";
  std::vector<TSent> sent = Step(queues);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fText, "B;b") << "the other destination is served in the same step";
  EXPECT_EQ(queues.PendingDatagrams(), 1u) << "A's whole first reply was given up, its next one waits";
  EXPECT_EQ(TraceCount("----------ERROR----------"), 1);

  fRefusedAddress.clear();
  queues.Add("B", "b2", "10.0.0.2", 2);
  fResult = 0;
  for (int i = 0; i < 3; ++i) Step(queues);
  EXPECT_EQ(queues.PendingDatagrams(), 1u) << "after the last attempt the datagram at the head is given up";
  fResult = 1;
  sent = Step(queues);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fText, "B;b2");
  EXPECT_EQ(queues.WaitingBytes(), 0u);
  EXPECT_EQ(queues.WaitingBytesOf("10.0.0.1"), 0u);
}

TEST_F(SendQueuesTest, WaitingBytesAreCountedPerAddressAndCappedOverall) {
  TSendLimits limits;
  limits.fMaxBytes = 100000;
  TSendQueues queues(limits, 20);
  EXPECT_TRUE(queues.Add("A", std::string(30000, 'a'), "10.0.0.1", 1));
  EXPECT_TRUE(queues.Add("A", std::string(30000, 'a'), "10.0.0.1", 2));
  EXPECT_GE(queues.WaitingBytesOf("10.0.0.1"), 60000u);
  EXPECT_EQ(queues.WaitingBytesOf("10.0.0.2"), 0u);
  EXPECT_FALSE(queues.Add("B", std::string(50000, 'b'), "10.0.0.2", 1)) << "past the overall cap";
  EXPECT_EQ(TraceCount("----------ERROR----------"), 1);
  const std::size_t before = queues.WaitingBytesOf("10.0.0.1");
  Step(queues);
  EXPECT_LT(queues.WaitingBytesOf("10.0.0.1"), before) << "sent datagrams no longer count";
  while (!queues.Empty()) Step(queues);
  EXPECT_EQ(queues.WaitingBytes(), 0u);
}

// Clients asking listings at once (or forged senders) fill the queue with long replies: the part kept
// for short replies still takes another client's small reply.
TEST_F(SendQueuesTest, LongRepliesLeaveRoomForShortOnes) {
  TSendLimits limits;
  limits.fMaxBytes = 1000000;
  TSendQueues queues(limits, 20);
  for (int i = 0; i < 9; ++i)
    ASSERT_TRUE(queues.Add("GRILLE", std::string(100000, 'g'), "10.0.1." + std::to_string(i + 1), 1)) << i;
  EXPECT_FALSE(queues.Add("GRILLE", std::string(94800, 'g'), "10.0.1.10", 1))
      << "past the long replies' part";
  EXPECT_TRUE(queues.Add("INFOFACTURE", std::string(1000, 'i'), "10.0.2.1", 1));
}

TEST_F(SendQueuesTest, LongRepliesOfTheSameOrDifferentTextsReachEachDestinationWhole) {
  TSendQueues queues(TSendLimits{}, 20);
  const std::string listing(70000, 'L');
  std::string changed = listing;
  changed[65000] = 'X';
  queues.Add("G", listing, "10.0.0.1", 1);
  queues.Add("G", listing, "10.0.0.2", 1);
  queues.Add("G", changed, "10.0.0.3", 1);
  std::map<std::string, std::string> received;
  while (!queues.Empty())
    for (const TSent& s : Step(queues)) received[s.fDestination] += s.fText.substr(s.fText.find(";G;") + 3);
  EXPECT_EQ(received["10.0.0.1:1"], listing);
  EXPECT_EQ(received["10.0.0.2:1"], listing);
  EXPECT_EQ(received["10.0.0.3:1"], changed);
  queues.Add("G", changed, "10.0.0.1", 1);  // sent and gone texts are not kept
  received.clear();
  while (!queues.Empty())
    for (const TSent& s : Step(queues)) received[s.fDestination] += s.fText.substr(s.fText.find(";G;") + 3);
  EXPECT_EQ(received["10.0.0.1:1"], changed);
}

}  // namespace
