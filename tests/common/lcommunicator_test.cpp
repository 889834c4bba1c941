/*
 * Drives a TServerCommunicator through an in-memory endpoint, without sockets or running timers. A
 * delivered datagram goes straight into the receive handler, which answers a probe at once,
 * collects parts, or hands a complete request to the callback; the callback records it and returns
 * the prepared reply. That reply only enters a queue, and leaves when a test calls ServerOnTimer
 * or the can-send handler. Tests therefore set the reply before delivering and run send steps
 * before looking at what was sent. Failures are observed through the operator notices and the
 * trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lcommunicator_unit.h"
#include "platform/operator_notices.h"
#include "support/trace_scratch_test.h"

namespace {

// An in-memory endpoint: records what is sent, lets the test deliver datagrams and refuse sends.
class FakeEndpoint : public platform::DatagramEndpoint {
 public:
  struct Sent {
    std::string fText, fIP;
    unsigned short fPort;
  };
  // A failed call also clears fBound, so the bound state follows the latest attempt. The counter
  // lets a test tell a retry from a check that did nothing.
  bool Listen(unsigned short port, const std::string& address) override {
    ++fListenCalls;
    fListenPort = port;
    fListenAddress = address;
    fBound = fListenSucceeds;
    return fBound;
  }
  bool IsBound() const override { return fBound; }
  // A zero or negative fSendResult is returned before recording, so fSent holds accepted datagrams
  // only. A positive value is just a switch: the caller gets the text's size, as for a complete
  // send.
  int Send(const std::string& text, const std::string& address, unsigned short port) override {
    if (fSendResult <= 0) return fSendResult;
    fSent.push_back({text, address, port});
    return static_cast<int>(text.size());
  }
  void SetOnReceive(ReceiveHandler handler) override { fOnReceive = std::move(handler); }
  void SetOnCanSend(CanSendHandler handler) override { fOnCanSend = std::move(handler); }
  void StartReceiving() override { fReceiving = true; }

  // Runs the handler synchronously, so its effects are visible on return. It needs a communicator
  // to have set the handler first, and it ignores fReceiving, which is why tests can deliver
  // without StartReceiving.
  void Deliver(const std::string& payload, const std::string& ip = "10.0.0.1", unsigned short port = 4000) {
    fOnReceive(payload, ip, port);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Sent& s : fSent) texts.push_back(s.fText);
    return texts;
  }

  bool fListenSucceeds = true;
  bool fBound = false;
  bool fReceiving = false;
  int fListenCalls = 0;
  unsigned short fListenPort = 0;
  std::string fListenAddress;
  int fSendResult = 1;  // > 0: send everything; 0: "try later"; kSendRefused
  std::vector<Sent> fSent;
  ReceiveHandler fOnReceive;
  CanSendHandler fOnCanSend;
};

// What the request callback received: the text before the first separator, the text after it, and
// the sender's address without its port.
struct Call {
  std::string fId, fMsg, fIP;
};

class CommunicatorTest : public TTraceScratchTest {
 protected:
  // Runs send steps until the queue is empty (bounded, so a stuck queue fails the test).
  void Drain(TServerCommunicator& comm) {
    for (int i = 0; i < 10000 && comm.PendingDatagrams() > 0; ++i) comm.ServerOnTimer();
  }
  // Counts notices, not reports: identical reports from one sender merge into one notice with a
  // higher count. Compare with an earlier value taken in the same test instead of expecting one
  // more per bad datagram.
  std::size_t Errors() const { return platform::OperatorNotices().Pending().size(); }

  asio::io_context fIo;  // never run: the test drives the timers' handlers itself
  // Members are built in declaration order. fComm listens on the endpoint in its constructor and
  // its callback uses fCalls and fReply, so it has to stay the last member; being last, it is also
  // destroyed first.
  FakeEndpoint fEndpoint;
  std::vector<Call> fCalls;
  std::string fReply;
  TServerCommunicator fComm{fIo, fEndpoint, 9123,
                            [this](const std::string& id, const std::string& msg, const std::string& ip) {
                              fCalls.push_back({id, msg, ip});
                              // fReply is read while the request is being delivered. Changing it
                              // afterwards does not alter a reply that is already queued.
                              return fReply;
                            }};
};

TEST_F(CommunicatorTest, ListensOnAllInterfacesAtCreation) {
  // The one call comes from the fixture building fComm. Listening and receiving are separate
  // steps: the endpoint is bound here but does not receive until StartReceiving.
  EXPECT_EQ(fEndpoint.fListenCalls, 1);
  EXPECT_EQ(fEndpoint.fListenPort, 9123);
  EXPECT_EQ(fEndpoint.fListenAddress, "0.0.0.0");
  EXPECT_FALSE(fEndpoint.fReceiving);
  fComm.StartReceiving();
  EXPECT_TRUE(fEndpoint.fReceiving);
}

TEST_F(CommunicatorTest, ListenCheckRetriesUntilBound) {
  // Simulates a lost binding. The calls add up as 1 at creation, 2 for the failed retry and 3 for
  // the successful one; the last check finds the endpoint bound and adds none.
  fEndpoint.fBound = false;
  fEndpoint.fListenSucceeds = false;
  fComm.CheckConnexion();
  EXPECT_EQ(fEndpoint.fListenCalls, 2);
  fEndpoint.fListenSucceeds = true;
  fComm.CheckConnexion();
  EXPECT_TRUE(fComm.IsConnected());
  fComm.CheckConnexion();
  EXPECT_EQ(fEndpoint.fListenCalls, 3) << "a bound endpoint is left alone";
}

TEST_F(CommunicatorTest, RepliesAreCutIntoPartsOfTwentyThousandBytes) {
  struct Case {
    std::size_t fLength;
    std::vector<std::string> fExpectedHeads;  // datagram text up to the chunk
    std::vector<std::size_t> fChunkSizes;
  };
  // The edges are at multiples of 20000: exactly 20000 bytes still leave whole, one more byte
  // makes two parts, and 40001 gives 20000 + 20000 + 1. An empty reply still sends one datagram,
  // so the client gets an answer.
  const std::vector<Case> cases = {
      {0, {"ID;"}, {0}},
      {5, {"ID;"}, {5}},
      {20000, {"ID;"}, {20000}},
      {20001, {"partiel;1;2;ID;", "partiel;2;2;ID;"}, {20000, 1}},
      {40000, {"partiel;1;2;ID;", "partiel;2;2;ID;"}, {20000, 20000}},
      {40001, {"partiel;1;3;ID;", "partiel;2;3;ID;", "partiel;3;3;ID;"}, {20000, 20000, 1}},
  };
  for (const Case& c : cases) {
    // The same communicator serves each case, so the previous case's datagrams must go before part
    // indexes are counted from 0.
    fEndpoint.fSent.clear();
    std::string reply;
    // The 26-letter pattern does not line up with the cut: 20000 = 26 * 769 + 6, so the second
    // part starts at 'g'. Swapped, repeated or shifted chunks therefore spoil the joined text,
    // which a single repeated letter would hide.
    for (std::size_t i = 0; i < c.fLength; ++i) reply += static_cast<char>('a' + i % 26);
    fComm.SendWithLengthManagement(reply, "ID", "10.0.0.9", 5555);
    Drain(fComm);
    // Has to stop the test on a mismatch, because the loop below indexes fSent by the expected
    // number of parts.
    ASSERT_EQ(fEndpoint.fSent.size(), c.fExpectedHeads.size()) << "length " << c.fLength;
    std::string joined;
    for (std::size_t k = 0; k < c.fExpectedHeads.size(); ++k) {
      const std::string& text = fEndpoint.fSent[k].fText;
      const std::string& head = c.fExpectedHeads[k];
      ASSERT_EQ(text.substr(0, head.size()), head) << "length " << c.fLength << " part " << k + 1;
      EXPECT_EQ(text.size() - head.size(), c.fChunkSizes[k]) << "length " << c.fLength << " part " << k + 1;
      joined += text.substr(head.size());
    }
    EXPECT_EQ(joined, reply) << "length " << c.fLength;
  }
}

TEST_F(CommunicatorTest, ShortReplyOvertakesAnotherClientsLongReply) {
  // Exactly three full parts, so this reply needs three steps while the short one needs one.
  fReply = std::string(3 * CONST_MESSAGE_MAX_SIZE, 'x');
  fEndpoint.Deliver("A;1", "10.0.0.1", 1001);
  fReply = "short";
  fEndpoint.Deliver("B;2", "10.0.0.2", 2002);
  EXPECT_TRUE(fEndpoint.fSent.empty()) << "replies leave on the send step, not at once";

  // Each step gives every waiting destination its next datagram, and no destination more than one.
  std::vector<std::vector<std::string>> steps;
  for (int i = 0; i < 4; ++i) {
    const std::size_t before = fEndpoint.fSent.size();
    fComm.ServerOnTimer();
    // The request arrives after the first step has run, so its reply can leave in the second step
    // at the earliest, next to part 2 of A's reply.
    if (i == 0) {
      fReply = "late";
      fEndpoint.Deliver("C;3", "10.0.0.3", 3003);  // a third client asks while A's reply is going out
    }
    std::vector<std::string> step;
    // Entries from index before onwards left in this step. Fourteen characters are just enough for
    // "partiel;1;3;A;", the part header and the request id.
    for (std::size_t k = before; k < fEndpoint.fSent.size(); ++k)
      step.push_back(fEndpoint.fSent[k].fIP + " " + fEndpoint.fSent[k].fText.substr(0, 14));
    steps.push_back(step);
  }
  const std::vector<std::vector<std::string>> expected = {{"10.0.0.1 partiel;1;3;A;", "10.0.0.2 B;short"},
                                                          {"10.0.0.1 partiel;2;3;A;", "10.0.0.3 C;late"},
                                                          {"10.0.0.1 partiel;3;3;A;"},
                                                          {}};
  EXPECT_EQ(steps, expected);
  // Replies go back to the port the request came from, not to a fixed client port.
  for (const auto& sent : fEndpoint.fSent)
    EXPECT_EQ(sent.fPort, sent.fIP == "10.0.0.1" ? 1001 : sent.fIP == "10.0.0.2" ? 2002 : 3003);
}

TEST_F(CommunicatorTest, OnlySendersOfTheClientNetworksAreHeard) {
  // Networks and listen address are passed at construction, so the fixture's fComm, built without
  // them, cannot serve here.
  asio::io_context io;
  FakeEndpoint endpoint;
  std::vector<std::string> callers;
  TTransportSettings settings;
  settings.fListenAddress = "192.168.1.10";
  settings.fClientNetworks = *platform::IpNetworks::Parse("192.168.1.0/24, 127.0.0.1");
  TServerCommunicator comm(
      io, endpoint, 1,
      [&](const std::string&, const std::string&, const std::string& ip) {
        callers.push_back(ip);
        return std::string("r");
      },
      settings);
  EXPECT_EQ(endpoint.fListenAddress, "192.168.1.10");
  // Three strangers each send a probe, a whole request and a part, giving the 9 refusals below.
  // The part shows that the sender is checked before any reassembly state is created.
  for (const char* stranger : {"192.168.2.1", "8.8.8.8", "127.0.0.2"}) {
    endpoint.Deliver("test", stranger, 7);
    endpoint.Deliver("X;y", stranger, 7);
    endpoint.Deliver("partiel;1;1;X;y", stranger, 7);
  }
  for (int i = 0; i < 3; ++i) comm.ServerOnTimer();
  EXPECT_TRUE(endpoint.fSent.empty()) << "no answer at all, not even to the probe";
  EXPECT_TRUE(callers.empty());
  EXPECT_EQ(comm.SendersInReassembly(), 0u);
  EXPECT_EQ(comm.RefusedSenders().Total(), 9u);
  // The counter's last address moves on with each refusal, while the single trace line still names
  // the first stranger, 192.168.2.1.
  EXPECT_EQ(comm.RefusedSenders().LastAddress(), "127.0.0.2");
  EXPECT_EQ(TraceCount("---Warning---"), 1) << "one report, not one per datagram";
  EXPECT_EQ(Trace().back().find("TServerCommunicator: datagrammes refuses"), 0u) << Trace().back();
  EXPECT_NE(Trace().back().find("192.168.2.1"), std::string::npos) << "reported at the first refusal";

  // The probe's "ok" leaves during delivery, ahead of the queued "X;r". It also never reaches the
  // callback, so callers holds only the second sender.
  endpoint.Deliver("test", "192.168.1.77", 7);
  endpoint.Deliver("X;y", "127.0.0.1", 8);
  comm.ServerOnTimer();
  EXPECT_EQ(endpoint.Texts(), (std::vector<std::string>{"ok", "X;r"}));
  EXPECT_EQ(callers, std::vector<std::string>{"127.0.0.1"});
}

TEST_F(CommunicatorTest, RequestOfAnAddressWhoseRepliesWaitBeyondTheCapIsDropped) {
  // One byte above the cap. The request itself is accepted because nothing was waiting when it
  // arrived: the check looks at replies already queued, not at the size of the one about to be
  // made.
  fReply = std::string(CONST_MAX_WAITING_BYTES_PER_ADDRESS + 1, 'x');
  fEndpoint.Deliver("BIG;", "10.0.0.1", 1001);
  fReply = "small";
  fEndpoint.Deliver("SMALL;", "10.0.0.1", 1002);  // another port of the same machine counts too
  fEndpoint.Deliver("OTHER;", "10.0.0.2", 1001);
  // BIG and OTHER reached the callback; SMALL was dropped before it, so no work was done for a
  // reply that could not be queued.
  ASSERT_EQ(fCalls.size(), 2u);
  EXPECT_EQ(fCalls[1].fIP, "10.0.0.2");
  EXPECT_EQ(fComm.DroppedRequests().Total(), 1u);
  EXPECT_EQ(fComm.DroppedRequests().LastAddress(), "10.0.0.1");
  fEndpoint.Deliver("test", "10.0.0.1", 1003);
  EXPECT_EQ(fEndpoint.Texts(), std::vector<std::string>{"ok"}) << "the probe is still answered";

  Drain(fComm);
  fEndpoint.Deliver("SMALL;", "10.0.0.1", 1002);
  EXPECT_EQ(fCalls.size(), 3u) << "heard again once its replies have left";
}

TEST_F(CommunicatorTest, ProbeIsAnsweredAtOnceAndTestWithSeparatorIsARequest) {
  // The bare word without a separator is the probe. Its answer bypasses the queue, hence no send
  // step here and no pending datagram.
  fEndpoint.Deliver("test", "10.0.0.3", 3003);
  ASSERT_EQ(fEndpoint.fSent.size(), 1u);
  EXPECT_EQ(fEndpoint.fSent[0].fText, "ok");
  EXPECT_EQ(fEndpoint.fSent[0].fIP, "10.0.0.3");
  EXPECT_EQ(fEndpoint.fSent[0].fPort, 3003);
  EXPECT_TRUE(fCalls.empty());
  EXPECT_EQ(fComm.PendingDatagrams(), 0u);

  // The reply text equals the probe's answer on purpose: the "test;" in front of it proves that
  // this one took the request path.
  fReply = "ok";
  fEndpoint.Deliver("test;");
  ASSERT_EQ(fCalls.size(), 1u);
  EXPECT_EQ(fCalls[0].fId, "test");
  EXPECT_EQ(fCalls[0].fMsg, "");
  Drain(fComm);
  EXPECT_EQ(fEndpoint.Texts().back(), "test;ok");
}

TEST_F(CommunicatorTest, RequestSplitsAtTheFirstSeparatorOnly) {
  fEndpoint.Deliver("UPDATEFACTURE;FA1;a;b;;c", "192.168.1.7", 999);
  ASSERT_EQ(fCalls.size(), 1u);
  EXPECT_EQ(fCalls[0].fId, "UPDATEFACTURE");
  EXPECT_EQ(fCalls[0].fMsg, "FA1;a;b;;c");
  EXPECT_EQ(fCalls[0].fIP, "192.168.1.7");
}

TEST_F(CommunicatorTest, TextsThatAreNotRequestsGetNoAnswer) {
  // The length 3 is needed for the last text: built from the literal alone, the string would end
  // at its leading zero byte and merely repeat the empty case.
  for (const std::string& text : {std::string(), std::string("GRILLEFACTURES"), std::string("tes"),
                                  std::string("partiel"), std::string("\0\xff\x01", 3)}) {
    fEndpoint.Deliver(text);
    Drain(fComm);
    EXPECT_TRUE(fEndpoint.fSent.empty()) << "datagram \"" << text << "\"";
    EXPECT_TRUE(fCalls.empty()) << "datagram \"" << text << "\"";
  }
}

TEST_F(CommunicatorTest, PartsCompleteInAnyOrderAfterPartOne) {
  // Part 1 sets the number of slots to 3. Separators inside a chunk are content: "ab;c" + "d;" +
  // "ef" gives "ab;cd;ef", in part order and not in arrival order.
  fEndpoint.Deliver("partiel;1;3;ID;ab;c");
  fEndpoint.Deliver("partiel;3;3;ID;ef");
  EXPECT_TRUE(fCalls.empty());
  fEndpoint.Deliver("partiel;2;3;ID;d;");
  ASSERT_EQ(fCalls.size(), 1u);
  EXPECT_EQ(fCalls[0].fId, "ID");
  EXPECT_EQ(fCalls[0].fMsg, "ab;cd;ef");
  EXPECT_EQ(fComm.SendersInReassembly(), 0u);
}

TEST_F(CommunicatorTest, PartOneAfterPartTwoStartsAgain) {
  // Had the early part 2 been kept, part 1 would have completed the message as "firstsecond". Part
  // 1 opens a new message, so a later part has to be sent again after it.
  fEndpoint.Deliver("partiel;2;2;ID;second");
  fEndpoint.Deliver("partiel;1;2;ID;first");
  EXPECT_TRUE(fCalls.empty()) << "part 1 discarded the slot of the earlier part 2";
  fEndpoint.Deliver("partiel;2;2;ID;again");
  ASSERT_EQ(fCalls.size(), 1u);
  EXPECT_EQ(fCalls[0].fMsg, "firstagain");
}

TEST_F(CommunicatorTest, RepeatedPartOverwritesAndEmptyChunkNeverCompletes) {
  fEndpoint.Deliver("partiel;1;3;ID;a");
  fEndpoint.Deliver("partiel;2;3;ID;x");
  // Replaces x by y and leaves the message at three slots in spite of the 9, so part 3 completes
  // it as "ayz".
  fEndpoint.Deliver("partiel;2;9;ID;y");  // the part count of a later part is not read
  fEndpoint.Deliver("partiel;3;3;ID;z");
  ASSERT_EQ(fCalls.size(), 1u);
  EXPECT_EQ(fCalls[0].fMsg, "ayz");

  fEndpoint.Deliver("partiel;1;2;ID;a");
  // An empty slot means a part not yet received, so a part with no content cannot count as arrived
  // and the message stays incomplete.
  fEndpoint.Deliver("partiel;2;2;ID;");
  EXPECT_EQ(fCalls.size(), 1u) << "an empty chunk leaves its slot empty";
}

TEST_F(CommunicatorTest, ReassembledProbeIsAnsweredOk) {
  // Part 1 keeps the text after its count, id included; later parts have their id removed. Here
  // "te" + "st" gives "test", and the probe check is made on the joined text.
  fEndpoint.Deliver("partiel;1;2;te");
  EXPECT_TRUE(fEndpoint.fSent.empty());
  fEndpoint.Deliver("partiel;2;2;ignored-id;st");
  ASSERT_EQ(fEndpoint.fSent.size(), 1u);
  EXPECT_EQ(fEndpoint.fSent[0].fText, "ok");
}

TEST_F(CommunicatorTest, ReassemblyIsKeptPerSenderAddressAndPort) {
  // Two senders share an address and two share a port, so a key made of only one of them would mix
  // their chunks.
  fEndpoint.Deliver("partiel;1;2;ID;A1", "10.0.0.1", 1000);
  fEndpoint.Deliver("partiel;1;2;ID;B1", "10.0.0.1", 1001);
  fEndpoint.Deliver("partiel;1;2;ID;C1", "10.0.0.2", 1000);
  fEndpoint.Deliver("OTHER;x", "10.0.0.2", 1000);  // a whole request drops only its sender's parts
  fEndpoint.Deliver("partiel;2;2;ID;B2", "10.0.0.1", 1001);
  fEndpoint.Deliver("partiel;2;2;ID;A2", "10.0.0.1", 1000);
  fEndpoint.Deliver("partiel;2;2;ID;C2", "10.0.0.2", 1000);
  // C2 completes nothing, because OTHER removed C1. The remaining calls follow the order of
  // completion: x, then B, then A.
  ASSERT_EQ(fCalls.size(), 3u);
  EXPECT_EQ(fCalls[0].fMsg, "x");
  EXPECT_EQ(fCalls[1].fMsg, "B1B2");
  EXPECT_EQ(fCalls[2].fMsg, "A1A2");
  Drain(fComm);
  ASSERT_EQ(fEndpoint.fSent.size(), 3u);
  EXPECT_EQ(fEndpoint.fSent[1].fPort, 1001);
  EXPECT_EQ(fEndpoint.fSent[2].fPort, 1000);
}

TEST_F(CommunicatorTest, MalformedPartsAreDroppedAndReported) {
  struct Case {
    std::string fDatagram;
    bool fReported;
  };
  const std::vector<Case> cases = {
      {"partiel;1;x;ID;a", false},                // part count not a number: abandoned silently
      {"partiel;1;;ID;a", false},                 // no part count
      {"partiel;1;0;ID;a", true},                 // no slot
      {"partiel;1;-5;ID;a", true},                // negative count
      {"partiel;1;257;ID;a", true},               // more parts than any real message
      {"partiel;1;99999999999999999;ID;a", true}  // would reserve absurd memory
  };
  for (const Case& c : cases) {
    const std::size_t before = Errors();
    fEndpoint.Deliver(c.fDatagram);
    // A separate notice is expected for each reported case, although they share a sender, because
    // their texts differ. The silent cases must leave the number unchanged.
    EXPECT_EQ(Errors() > before, c.fReported) << c.fDatagram;
    // A rejected part 1 must not leave an entry behind, or bad datagrams alone could fill the
    // reassembly table.
    EXPECT_EQ(fComm.SendersInReassembly(), 0u) << c.fDatagram;
  }
  EXPECT_TRUE(fCalls.empty());
}

TEST_F(CommunicatorTest, BadPartNumberIsReportedAndTheRestIsKept) {
  fEndpoint.Deliver("partiel;1;2;ID;a");
  // The message has two parts, so 3 is just past the end and 0 just before the start. "02" is
  // refused although its value is 2: being readable as a valid number is not enough.
  for (const char* bad : {"partiel;3;2;ID;z", "partiel;0;2;ID;z", "partiel;02;2;ID;z", "partiel;x;2;ID;z",
                          "partiel;-1;2;ID;z", "partiel;;2;ID;z"}) {
    const std::size_t before = Errors();
    fEndpoint.Deliver(bad);
    EXPECT_EQ(Errors(), before + 1) << bad;
    // Guards back(), which is undefined on an empty list if no notice was added.
    if (Errors() > before) {
      EXPECT_NE(platform::OperatorNotices().Pending().back().fText.find(
                    "Borvan_Server_project :TServerCommunicator.OnRe: 2eme Champ :"),
                std::string::npos)
          << bad;
    }
  }
  // For a two-part message the notice gives the range as 0 to 1, one below the numbers 1 and 2
  // that the datagrams carry.
  EXPECT_EQ(platform::OperatorNotices().Pending().back().fText.find(
                "doit etre un entier compris entre 0 et 1") != std::string::npos,
            true);
  // Part 1 survived the six bad datagrams, so a sender's mistake costs only the faulty part and
  // not the message being collected.
  fEndpoint.Deliver("partiel;2;2;ID;b");
  ASSERT_EQ(fCalls.size(), 1u);
  EXPECT_EQ(fCalls[0].fMsg, "ab");
}

// A burst of bad datagrams from one sender is one notice that names the sender and counts them, while
// the trace keeps a report for every one.
TEST_F(CommunicatorTest, BurstOfBadPartsFromOneSenderIsOneNotice) {
  // Notices merge per sender, address and port together: 300 identical reports become one notice
  // with count 300, and the other address gets its own. The trace does not merge, hence 300 + 1 =
  // 301 errors.
  for (int i = 0; i < 300; ++i) fEndpoint.Deliver("partiel;1;9999;ID;a", "127.0.0.7", 5000);
  fEndpoint.Deliver("partiel;1;9999;ID;a", "127.0.0.8", 5000);
  const auto& pending = platform::OperatorNotices().Pending();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].fSender, "127.0.0.7:5000");
  EXPECT_EQ(pending[0].fCount, 300u);
  EXPECT_NE(pending[0].fText.find("3eme Champ : 9999"), std::string::npos) << pending[0].fText;
  EXPECT_EQ(pending[1].fSender, "127.0.0.8:5000");
  EXPECT_EQ(TraceCount("----------ERROR----------"), 301);
}

TEST_F(CommunicatorTest, ReassemblyStateStaysBounded) {
  for (int sender = 0; sender < 1000; ++sender)
    fEndpoint.Deliver("partiel;1;2;ID;a",
                      "10.1." + std::to_string(sender / 250) + "." + std::to_string(sender % 250), 7000);
  EXPECT_LE(fComm.SendersInReassembly(), CONST_MAX_REASSEMBLY_SENDERS);
  // The most recent sender is still collecting.
  fEndpoint.Deliver("partiel;2;2;ID;b", "10.1.3.249", 7000);
  ASSERT_EQ(fCalls.size(), 1u);

  // One sender filling huge parts is dropped once it holds too much.
  const std::string bigChunk(60000, 'z');
  const std::size_t before = Errors();
  // Complete, the 256 chunks would hold 256 * 60000 = 15,360,000 bytes. The number of parts is
  // allowed, so it is the limit on held bytes that has to stop this sender, and no call may
  // result.
  for (int k = 1; k <= CONST_MAX_PARTS; ++k)
    fEndpoint.Deliver("partiel;" + std::to_string(k) + ";256;ID;" + bigChunk, "10.9.9.9", 1);
  EXPECT_GT(Errors(), before);
  EXPECT_EQ(fCalls.size(), 1u);
}

TEST_F(CommunicatorTest, SendIsRetriedWhileTheEndpointIsBusy) {
  fReply = "r";
  // Zero means busy, not failed: the datagram stays at the head of the queue through both steps.
  fEndpoint.fSendResult = 0;
  fEndpoint.Deliver("A;");
  fComm.ServerOnTimer();
  fComm.ServerOnTimer();
  EXPECT_TRUE(fEndpoint.fSent.empty());
  EXPECT_EQ(fComm.PendingDatagrams(), 1u);
  fEndpoint.fSendResult = 1;
  // Sends without another ServerOnTimer, so a reply held back by a busy endpoint does not have to
  // wait for the next timer step.
  fEndpoint.fOnCanSend();  // the endpoint tells that sending is possible again
  EXPECT_EQ(fEndpoint.Texts(), std::vector<std::string>{"A;r"});
}

TEST_F(CommunicatorTest, UndeliverableDatagramDoesNotBlockTheQueue) {
  fReply = "r";
  // A refusal is final, so one step is enough to drop the datagram; a busy result is retried, one
  // attempt per step, until CONST_MAX_SEND_ATTEMPTS is reached.
  fEndpoint.fSendResult = platform::DatagramEndpoint::kSendRefused;
  fEndpoint.Deliver("A;");
  fComm.ServerOnTimer();
  EXPECT_EQ(fComm.PendingDatagrams(), 0u);
  fEndpoint.fSendResult = 0;
  fEndpoint.Deliver("B;");
  for (int i = 0; i < CONST_MAX_SEND_ATTEMPTS; ++i) fComm.ServerOnTimer();
  EXPECT_EQ(fComm.PendingDatagrams(), 0u) << "a datagram never accepted is given up";
  // Shows that the queue still works after both kinds of loss: C leaves, and neither A nor B comes
  // back.
  fEndpoint.fSendResult = 1;
  fEndpoint.Deliver("C;");
  Drain(fComm);
  EXPECT_EQ(fEndpoint.Texts(), std::vector<std::string>{"C;r"});
}

TEST_F(CommunicatorTest, HandlerExceptionGivesAnEmptyReply) {
  asio::io_context io;
  FakeEndpoint endpoint;
  TServerCommunicator comm(io, endpoint, 1,
                           [](const std::string&, const std::string& msg, const std::string&) {
                             if (msg == "boom") throw std::runtime_error("boom");
                             return std::string("fine");
                           });
  const std::size_t before = Errors();
  // The exception is caught around the callback, so the client still gets "X;" instead of waiting
  // for an answer, and the next request is handled normally.
  endpoint.Deliver("X;boom");
  endpoint.Deliver("X;next");
  // Both replies go to one destination and a step sends it one datagram, so at least two steps are
  // needed.
  for (int i = 0; i < 4; ++i) comm.ServerOnTimer();
  EXPECT_EQ(endpoint.Texts(), (std::vector<std::string>{"X;", "X;fine"}));
  EXPECT_EQ(Errors(), before + 1);
}

TEST_F(CommunicatorTest, MissingHandlerIsReportedAndAnsweredEmpty) {
  asio::io_context io;
  FakeEndpoint endpoint;
  // A null callback is allowed at construction; its absence is noticed when a request arrives,
  // which then gets an empty reply and one notice.
  TServerCommunicator comm(io, endpoint, 1, nullptr);
  const std::size_t before = Errors();
  endpoint.Deliver("X;y");
  comm.ServerOnTimer();
  EXPECT_EQ(endpoint.Texts(), std::vector<std::string>{"X;"});
  ASSERT_EQ(Errors(), before + 1);
  EXPECT_NE(platform::OperatorNotices().Pending().back().fText.find(
                "TServerCommunicator.OnRe:fOnReceiveCallback est necessaire"),
            std::string::npos);
}

}  // namespace

namespace {

// The work before a send (the request log's copy) may ask the replies to wait: nothing leaves until
// it agrees, then the queue drains in order.
TEST_F(CommunicatorTest, RepliesWaitWhileTheWorkBeforeSendingIsNotDone) {
  // The callback holds references to these two locals, so fComm must run no send step after the
  // test body ends.
  bool ready = false;
  int asked = 0;
  fComm.SetBeforeSend([&] {
    ++asked;
    return ready;
  });
  fReply = "r";
  fEndpoint.Deliver("A;1");
  fEndpoint.Deliver("test");
  for (int i = 0; i < 3; ++i) fComm.ServerOnTimer();
  EXPECT_EQ(fEndpoint.Texts(), std::vector<std::string>{"ok"}) << "the probe is not held";
  // One question per send step while a reply waits. Delivering a request or answering the probe
  // does not ask.
  EXPECT_EQ(asked, 3);
  ready = true;
  Drain(fComm);
  EXPECT_EQ(fEndpoint.Texts(), (std::vector<std::string>{"ok", "A;r"}));
}

}  // namespace
