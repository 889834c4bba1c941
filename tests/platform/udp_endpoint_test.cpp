// The UDP endpoint and the transport over real sockets, with an echoing handler in-process.
#include "platform/udp_endpoint.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "client/gestion_client.h"
#include "common/lcommunicator_unit.h"

namespace {

using namespace std::chrono_literals;

// Repeats the letters A to W, so it contains no ';'. As 23 does not divide 20000, successive parts
// of a long reply start at different letters, and a lost or swapped part changes the text.
std::string Pattern(std::size_t length) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 23);
  return text;
}

TEST(UdpEndpointTest, BindsReceivesWithSenderAndSendsBack) {
  asio::io_context io;
  platform::UdpEndpoint endpoint(io);
  ASSERT_TRUE(endpoint.Listen(0, "127.0.0.1"));
  ASSERT_TRUE(endpoint.IsBound());
  std::string payload, address;
  unsigned short port = 0;
  endpoint.SetOnReceive([&](const std::string& p, const std::string& a, unsigned short pt) {
    payload = p;
    address = a;
    port = pt;
    endpoint.Send("back:" + p, a, pt);
  });
  TGestionClient client("127.0.0.1", endpoint.LocalPort(), "127.0.0.2");
  // The explicit length keeps the zero byte and what follows it; a plain C string would end after
  // "a;b".
  ASSERT_TRUE(client.SendRaw(std::string("a;b\0c", 5)));
  io.run_for(100ms);
  EXPECT_TRUE(payload.empty()) << "nothing is read before receiving is started";
  endpoint.StartReceiving();
  // An io_context that ran out of work is stopped, and running it again returns at once until
  // restart is called. The datagram sent earlier has been waiting in the socket's buffer.
  io.restart();
  io.run_for(200ms);
  EXPECT_EQ(payload, std::string("a;b\0c", 5));
  EXPECT_EQ(address, "127.0.0.2");
  EXPECT_EQ(port, client.LocalPort());
  EXPECT_EQ(client.ReceiveRaw(1s), "back:" + std::string("a;b\0c", 5));
}

TEST(UdpEndpointTest, RefusesBadAddressesAndSecondBindOfAPort) {
  asio::io_context io;
  platform::UdpEndpoint first(io), second(io);
  ASSERT_TRUE(first.Listen(0, "0.0.0.0"));
  EXPECT_FALSE(second.Listen(first.LocalPort(), "0.0.0.0"));
  EXPECT_FALSE(second.IsBound());
  EXPECT_FALSE(second.Listen(0, "not-an-address"));
  // A bad address gives kSendRefused, whereas sending on a closed endpoint, below, gives 0.
  EXPECT_EQ(first.Send("x", "999.1.1.1", 5), platform::DatagramEndpoint::kSendRefused);
  first.Close();
  EXPECT_FALSE(first.IsBound());
  EXPECT_EQ(first.Send("x", "127.0.0.1", 5), 0);
}

// A transport on its own loop thread, answering each request with its message (echo) or with a
// reply of the length given in the message.
class TransportOverUdpTest : public ::testing::Test {
 protected:
  // The endpoint has to exist first, as the communicator takes a reference to it and binds it. The
  // loop thread starts last, so the setup does not run alongside the handlers.
  void SetUp() override {
    fEndpoint = std::make_unique<platform::UdpEndpoint>(fIo);
    fComm = std::make_unique<TServerCommunicator>(
        fIo, *fEndpoint, 0, [](const std::string& id, const std::string& msg, const std::string&) {
          if (id == "LEN") return Pattern(std::stoul(msg));
          return msg;
        });
    ASSERT_TRUE(fEndpoint->IsBound());
    // Port 0 binds an ephemeral port; the clients use it.
    fPort = fEndpoint->LocalPort();
    fComm->StartReceiving();
    fLoop = std::thread([this] { fIo.run(); });
  }
  // The loop is stopped and its thread joined before the communicator is destroyed, so no handler
  // can be running on it. A std::thread that is still joinable when destroyed would end the
  // program.
  void TearDown() override {
    fWork.reset();
    fIo.stop();
    fLoop.join();
    fComm.reset();
  }

  asio::io_context fIo;
  // Keeps run() from returning whenever nothing is pending.
  asio::executor_work_guard<asio::io_context::executor_type> fWork{fIo.get_executor()};
  std::unique_ptr<platform::UdpEndpoint> fEndpoint;
  std::unique_ptr<TServerCommunicator> fComm;
  unsigned short fPort = 0;
  std::thread fLoop;
};

TEST_F(TransportOverUdpTest, RepliesAreCutAndReassembledWhole) {
  TGestionClient client("127.0.0.1", fPort);
  // The lengths surround the cut at 20000 characters: 20000 still fits in one datagram, 20001
  // takes two, 40000 exactly two and 100001 six. A length of 0 checks that an empty reply still
  // arrives as a reply.
  for (std::size_t length : {std::size_t{0}, std::size_t{19999}, std::size_t{20000}, std::size_t{20001},
                             std::size_t{40000}, std::size_t{100001}}) {
    std::optional<std::string> reply = client.Request("LEN", std::to_string(length), 10s);
    ASSERT_TRUE(reply.has_value()) << length;
    EXPECT_EQ(*reply, Pattern(length)) << length;
  }
}

TEST_F(TransportOverUdpTest, DatagramsOfALongReplyAreNumberedParts) {
  TGestionClient client("127.0.0.1", fPort);
  ASSERT_TRUE(client.SendRaw("LEN;20001"));
  std::vector<std::string> received = client.ReceiveAll(500ms);
  ASSERT_EQ(received.size(), 2u);
  // The header gives the part's number, the number of parts and the request's id. The second part
  // carries the one character left over. The limit applies to the message without its header, so
  // the single datagram below is 20004 bytes long.
  EXPECT_EQ(received[0], "partiel;1;2;LEN;" + Pattern(20000));
  EXPECT_EQ(received[1], "partiel;2;2;LEN;" + Pattern(20001).substr(20000));

  ASSERT_TRUE(client.SendRaw("LEN;20000"));
  EXPECT_EQ(client.ReceiveAll(300ms), std::vector<std::string>{"LEN;" + Pattern(20000)});
}

TEST_F(TransportOverUdpTest, LongRequestsEchoBackThroughBothDirections) {
  TGestionClient client("127.0.0.1", fPort);
  // 45000 + 16 characters make a reply of three parts. The semicolons show that those inside a
  // message are not taken for field separators.
  const std::string message = Pattern(45000) + ";with;separators";
  EXPECT_EQ(client.Request("ECHO", message, 10s), message);
}

TEST_F(TransportOverUdpTest, EachRequesterGetsItsOwnReply) {
  TGestionClient first("127.0.0.1", fPort, "127.0.0.1");
  TGestionClient second("127.0.0.1", fPort, "127.0.0.2");
  // Both requests are sent before either reply is read, so a transport that answered the latest
  // sender would fail. Comparing whole lists also catches a stray extra datagram.
  ASSERT_TRUE(first.SendRaw("ECHO;one"));
  ASSERT_TRUE(second.SendRaw("ECHO;two"));
  EXPECT_EQ(first.ReceiveAll(300ms), std::vector<std::string>{"ECHO;one"});
  EXPECT_EQ(second.ReceiveAll(300ms), std::vector<std::string>{"ECHO;two"});
}

}  // namespace
