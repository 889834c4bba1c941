/*
 * Turns a comma-separated text into a list of networks and tests addresses against it. Parse and
 * Contains both read addresses through ReadAddress, so the two sides share one form: a family flag
 * and 16 bytes, in network order. Matches then compares the leading bits that the prefix length
 * covers.
 */
#include "platform/ip_networks.h"

#include <asio/ip/address.hpp>
#include <charconv>

namespace platform {

namespace {

std::string_view Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The address as 16 bytes (IPv4 in the first four); false when the text is no address.
bool ReadAddress(std::string_view text, bool& v6, std::array<unsigned char, 16>& bytes) {
  asio::error_code ec;
  asio::ip::address address = asio::ip::make_address(std::string(text), ec);
  if (ec) return false;
  bytes = {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  v6 = address.is_v6();
  if (v6) {
    bytes = address.to_v6().to_bytes();
  } else {
    const auto v4 = address.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), bytes.begin());
  }
  return true;
}

}  // namespace

std::optional<IpNetworks> IpNetworks::Parse(std::string_view text, std::string* error) {
  IpNetworks list;
  auto fail = [error](std::string reason) {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  std::size_t start = 0;
  // With <=, a text ending in a comma gives one last empty item, which is skipped; after the last
  // item start is size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = Trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    const std::size_t slash = item.find('/');
    TNetwork network;
    if (!ReadAddress(Trim(item.substr(0, slash)), network.fV6, network.fBytes))
      return fail("\"" + std::string(item) + "\" n'est pas un reseau (adresse/longueur)");
    const unsigned maxPrefix = network.fV6 ? 128 : 32;
    network.fPrefix = maxPrefix;
    if (slash != std::string_view::npos) {
      const std::string_view prefix = Trim(item.substr(slash + 1));
      unsigned value = 0;
      auto [end, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
      // The end check refuses trailing characters ("8x"), and the bound keeps Matches inside the
      // family's bytes.
      if (prefix.empty() || ec != std::errc() || end != prefix.data() + prefix.size() || value > maxPrefix)
        return fail("\"" + std::string(item) + "\" : longueur de prefixe invalide");
      network.fPrefix = value;
    }
    list.fNetworks.push_back(network);
  }
  if (list.fNetworks.empty()) return fail("aucun reseau indique");
  return list;
}

bool IpNetworks::Matches(const TNetwork& network, bool v6, const std::array<unsigned char, 16>& bytes) {
  if (network.fV6 != v6) return false;
  unsigned bits = network.fPrefix;
  for (std::size_t i = 0; bits > 0; ++i) {
    // A /20 compares 8, 8, then 4 bits (mask 0xF0); a /0 compares none and accepts the whole
    // family.
    const unsigned take = bits >= 8 ? 8 : bits;
    const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - take));
    if ((network.fBytes[i] & mask) != (bytes[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

bool IpNetworks::Contains(const std::string& address) const {
  bool v6 = false;
  std::array<unsigned char, 16> bytes{};
  if (!ReadAddress(address, v6, bytes)) return false;
  for (const TNetwork& network : fNetworks)
    if (Matches(network, v6, bytes)) return true;
  return false;
}

}  // namespace platform
