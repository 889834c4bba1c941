// Who may speak to the server: the client networks and the listen address of Parametres.ini.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/server_harness.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Replaces the whole file. The extra lines follow the port and so belong to [general] unless they
// open a section; each must bring its own CR LF.
void WriteParameters(TTestDataFolder& folder, const std::string& extraLines) {
  folder.WriteFile("Data/Parametres.ini",
                   "[general]\r\nGestionServerPort=" + std::to_string(folder.Port()) + "\r\n" + extraLines);
}

TEST(ClientNetworksTest, SendersOutsideTheClientNetworksGetNoAnswerAndAreReported) {
  TTestDataFolder folder;
  WriteParameters(folder, "ListenAddress=127.0.0.1\r\nClientNetworks=127.0.0.1/32, 10.0.0.0/8\r\n");
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitReady()) << server.StandardError();

  std::unique_ptr<TGestionClient> stranger = server.NewClient("127.0.0.2");
  EXPECT_FALSE(stranger->Probe(1s)) << "not even the probe is answered";
  ASSERT_TRUE(stranger->SendRaw("NEWFACTURECODE;"));
  // The same request as a message of one part: the refusal has to cover the multi-part form as
  // well as the plain one.
  ASSERT_TRUE(stranger->SendRaw("partiel;1;1;NEWFACTURECODE;"));
  EXPECT_TRUE(stranger->ReceiveAll(500ms).empty());

  std::unique_ptr<TGestionClient> client = server.NewClient("127.0.0.1");
  // The counter-check: without an answer to an admitted client, the stranger's silence could just
  // as well come from a server that answers nobody.
  EXPECT_TRUE(client->Probe(2s));
  EXPECT_TRUE(client->Request("NEWFACTURECODE", "").has_value());
  const std::string trace = folder.ReadFile("trace.txt").value_or("");
  EXPECT_TRUE(Contains(trace, "datagrammes refuses")) << trace;
  EXPECT_TRUE(Contains(trace, "127.0.0.2")) << trace;
  // A missing log is read as empty text, which passes the check below as well.
  const std::string log = folder.ReadFile("Data/logsGestion_Server.txt").value_or("");
  EXPECT_EQ(log.find("127.0.0.2"), std::string::npos) << "a refused datagram is no request";
  EXPECT_EQ(server.Stop(), 0);
}

struct BadSetting {
  const char* fName;
  // Added to a valid port line, so the setting under test is the only reason to stop. Each line
  // brings its CR LF.
  const char* fLines;
  const char* fKey;
};

// Each case is one start with one bad setting, in a fresh folder.
class BadTransportSettingTest : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadTransportSettingTest, StopsStartUpWithAMessageNamingFileAndKey) {
  const BadSetting& c = GetParam();
  TTestDataFolder folder;
  WriteParameters(folder, c.fLines);
  TServerProcess server(folder);
  ASSERT_TRUE(server.Start());
  std::optional<int> status = server.WaitExit();
  ASSERT_TRUE(status.has_value()) << c.fName << ": the server did not stop";
  EXPECT_NE(*status, 0);
  // A status of 128 or more would stand for a signal, so a crash is not taken for a refusal.
  EXPECT_LT(*status, 128) << "ended by a signal";
  EXPECT_TRUE(Contains(server.StandardError(), "Parametres.ini")) << server.StandardError();
  EXPECT_TRUE(Contains(server.StandardError(), c.fKey)) << server.StandardError();
  EXPECT_FALSE(Contains(server.StandardOutput(), "Server en ecoute"));
  EXPECT_FALSE(folder.Exists("lock"));
}

// In PrefixTooLong the first network is valid and only the second is wrong, as an IPv4 prefix ends
// at 32: one bad entry must reject the whole list. NotAnAddress uses a semicolon where the list
// wants commas, NoNetwork has a comma but only blanks around it, and ListenNowhere gives an
// interface name in place of an address.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BadTransportSettingTest,
    ::testing::Values(
        BadSetting{"PrefixTooLong", "ClientNetworks=192.168.0.0/16,10.0.0.0/33\r\n", "ClientNetworks"},
        BadSetting{"NotAnAddress", "ClientNetworks=192.168.0.0/16;10.0.0.0/8\r\n", "ClientNetworks"},
        BadSetting{"NoNetwork", "ClientNetworks= , \r\n", "ClientNetworks"},
        BadSetting{"ListenNowhere", "ListenAddress=eth0\r\n", "ListenAddress"}),
    [](const ::testing::TestParamInfo<BadSetting>& aCase) { return std::string(aCase.param.fName); });

}  // namespace
