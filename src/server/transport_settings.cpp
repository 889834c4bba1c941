/*
 * Takes the settings' defaults and overwrites them key by key, the address before the networks;
 * the first bad value ends the reading, so error describes one problem and stays untouched on
 * success.
 */
#include "server/transport_settings.h"

#include <asio/ip/address_v4.hpp>

#include "common/lini_manager_unit.h"

namespace {

constexpr const char* kSection = "general";
constexpr const char* kListenAddress = "ListenAddress";
constexpr const char* kClientNetworks = "ClientNetworks";

}  // namespace

std::optional<TTransportSettings> ReadTransportSettings(platform::TFiles& files, const std::string& iniFile,
                                                        std::string& error) {
  TIniManager parametres(files, iniFile);
  TTransportSettings settings;
  // Returns nullopt_t, which converts to the empty optional at each "return fail(...)".
  auto fail = [&](const char* key, const std::string& reason) {
    error = "Demarrage impossible : " + iniFile + ", cle " + key + " de la section [" + kSection +
            "] : " + reason;
    return std::nullopt;
  };
  if (parametres.Has(kSection, kListenAddress)) {
    settings.fListenAddress = parametres.Get(kSection, kListenAddress);
    asio::error_code ec;
    // Parsed only as a check: the text itself is kept. This overload reports through ec instead of
    // throwing, so a host name such as "localhost" reaches fail.
    asio::ip::make_address_v4(settings.fListenAddress, ec);
    if (ec) return fail(kListenAddress, "\"" + settings.fListenAddress + "\" n'est pas une adresse IPv4");
  }
  if (parametres.Has(kSection, kClientNetworks)) {
    std::string reason;
    std::optional<platform::IpNetworks> networks =
        platform::IpNetworks::Parse(parametres.Get(kSection, kClientNetworks), &reason);
    if (!networks) return fail(kClientNetworks, reason);
    // Replaces the default networks as a whole; nothing is merged.
    settings.fClientNetworks = std::move(*networks);
  }
  return settings;
}
