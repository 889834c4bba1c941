#pragma once
// A list of IP networks in CIDR notation ("192.168.0.0/16, 10.0.0.0/8, ::1/128") and the test whether an
// address belongs to one of them. A bare address stands for itself alone.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IpNetworks {
 public:
  // The networks of a ','-separated list (blanks around items ignored). nullopt, with the reason in
  // `error`, when an item is not a network or the list names none.
  static std::optional<IpNetworks> Parse(std::string_view text, std::string* error = nullptr);

  // True when the address (dotted IPv4 or IPv6 text) lies in one of the networks. An IPv4 address
  // mapped into IPv6 counts as the IPv4 address.
  bool Contains(const std::string& address) const;
  std::size_t Size() const { return fNetworks.size(); }

 private:
  struct TNetwork {
    bool fV6 = false;
    std::array<unsigned char, 16> fBytes{};
    unsigned fPrefix = 0;
  };
  static bool Matches(const TNetwork& network, bool v6, const std::array<unsigned char, 16>& bytes);

  std::vector<TNetwork> fNetworks;
};

}  // namespace platform
