// What one sender's traffic costs everyone else: a burst of malformed multi-part datagrams, and a
// request log at its bounds, against the real server over UDP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HostileTrafficTest : public TServerTest {
 protected:
  // With the operator console on, as on a real server: it mirrors the notices and the trace.
  void SetUpDataFolder(TTestDataFolder& folder) override { folder.SetConsolePort(0); }
  // Runs aWork(i) for i in 0..aThreads-1, each on a thread of its own, and waits for all.
  template <typename TWork>
  static void OnThreads(int aThreads, TWork aWork) {
    std::vector<std::thread> threads;
    for (int i = 0; i < aThreads; ++i) threads.emplace_back(aWork, i);
    for (std::thread& t : threads) t.join();
  }
  static std::string Address(int aBlock, int i) {
    return "127.0." + std::to_string(aBlock) + "." + std::to_string(i + 1);
  }
};

// Each bad datagram used to cost more than the one before (the whole list of pending notices was
// serialised for every new one): a burst held the server for tens of seconds.
TEST_F(HostileTrafficTest, ServerAnswersRightAfterABurstOfMalformedParts) {
  std::vector<std::unique_ptr<TGestionClient>> senders;
  for (int i = 0; i < 20; ++i) senders.push_back(fServer->NewClient(Address(40, i)));
  int sent = 0;
  for (int i = 0; i < 20000; ++i)
    if (senders[static_cast<std::size_t>(i % 20)]->SendRaw("partiel;1;" + std::to_string(100000 + i) +
                                                           ";ID;x"))
      ++sent;
  ASSERT_GT(sent, 10000);
  // The kernel drops what arrives while the server's buffer is full, so the client asks again, as a
  // client program would, for far less time than the old server took over a burst the kernel can hold.
  bool answered = false;
  for (const auto end = Clock::now() + 10s; !answered && Clock::now() < end;)
    answered = Request("NEWFACTURECODE", "", 1s).has_value();
  EXPECT_TRUE(answered) << "no answer after the burst";
  const std::string trace = fFolder->ReadFile("trace.txt").value_or("");
  EXPECT_NE(trace.find("3eme Champ : 100000"), std::string::npos);
}

// With the request log at its byte bound, every reply used to wait for a whole copy of the log under
// the copy's byte rate: four replies a second for the whole office. Now five clients asking at once
// are all answered, and the file still shows every request before its reply.
TEST_F(HostileTrafficTest, FullRequestLogDoesNotThrottleTheClients) {
  OnThreads(10, [this](int t) {
    std::unique_ptr<TGestionClient> filler = fServer->NewClient(Address(38, t));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(filler->Request("REMPLISSAGE", std::string(4000, 'r'), 30s));
  });
  // Five times what the old server answered in that time, a few times what it takes now.
  constexpr int kRequestsPerClient = 60;
  std::atomic<int> answered{0};
  const auto deadline = Clock::now() + 8s;
  OnThreads(5, [&](int c) {
    std::unique_ptr<TGestionClient> client = fServer->NewClient(Address(37, c));
    for (int i = 0; i < kRequestsPerClient && Clock::now() < deadline; ++i)
      if (client->Request("INFOFACTURE", "C" + std::to_string(c) + "-" + std::to_string(i), 5s)) ++answered;
  });
  EXPECT_EQ(answered.load(), 5 * kRequestsPerClient) << "replies before the deadline";

  const std::vector<std::string> log = fFolder->ReadLines("Data/logsGestion_Server.txt");
  std::size_t bytes = 0;
  for (const std::string& line : log) bytes += line.size();
  EXPECT_GT(bytes, 1000u * 1000u) << "the log reached its byte bound";
  for (int c = 0; c < 5; ++c) {
    int next = 0;
    for (const std::string& line : log)
      if (line.ends_with(" MSG C" + std::to_string(c) + "-" + std::to_string(next))) ++next;
    EXPECT_EQ(next, kRequestsPerClient) << "client " << c << ": every request in order";
  }
}

}  // namespace
