/*
 * Checks that a comma-separated list of IPv4 and IPv6 networks is parsed whole or refused whole,
 * and that an address given as text is then found in or out of it.
 */
#include "platform/ip_networks.h"

#include <gtest/gtest.h>

namespace {

TEST(IpNetworksTest, AddressesInAndOutOfTheNetworks) {
  // One bad item refuses the list, however many good ones stand before it.
  const auto list = platform::IpNetworks::Parse(
      " 127.0.0.0/8,10.0.0.0/8 ,172.16.0.0/12,192.168.1.77/24, 203.0.113.5, ::1/128, fd00::/8, 0.0.0.0/0x"
      "" /* the last item is malformed: checked below */);
  EXPECT_FALSE(list.has_value());

  // Spaces around an item are skipped and the comma at the end adds no network, hence six.
  const auto networks = platform::IpNetworks::Parse(
      " 127.0.0.0/8,10.0.0.0/8 ,172.16.0.0/12,192.168.1.77/24, 203.0.113.5, fd00::/8,");
  ASSERT_TRUE(networks.has_value());
  EXPECT_EQ(networks->Size(), 6u);
  const struct {
    const char* fAddress;
    bool fIn;
  } cases[] = {
      {"127.0.0.1", true},      {"127.255.255.254", true}, {"10.200.1.1", true},  {"172.31.255.255", true},
      {"172.32.0.1", false},    {"172.15.255.255", false}, {"192.168.1.3", true}, {"192.168.2.3", false},
      {"203.0.113.5", true},    {"203.0.113.6", false},    {"8.8.8.8", false},    {"fd12::1", true},
      {"fe80::1", false},       {"::ffff:10.1.2.3", true}, {"::1", false},        {"", false},
      {"not an address", false}};
  for (const auto& c : cases) EXPECT_EQ(networks->Contains(c.fAddress), c.fIn) << c.fAddress;

  const auto everyone = platform::IpNetworks::Parse("0.0.0.0/0");
  ASSERT_TRUE(everyone.has_value());
  EXPECT_TRUE(everyone->Contains("198.51.100.1"));
  EXPECT_FALSE(everyone->Contains("2001:db8::1")) << "an IPv4 network holds no IPv6 address";
}

TEST(IpNetworksTest, MalformedListsAreRefusedWithTheReason) {
  // Unlike a comma at the end, a list made of nothing but empty items is refused.
  for (const char* bad :
       {"", " , ", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8/8", "10.0.0/8", "300.0.0.0/8",
        "192.168.0.0/16;10.0.0.0/8", "::1/129", "localhost", "10.0.0.0 /8x"}) {
    std::string error;
    EXPECT_FALSE(platform::IpNetworks::Parse(bad, &error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
