#pragma once
// The UDP port the server listens on, read from its parameters file at start-up.
#include <optional>
#include <string>

namespace platform {
class TFiles;
}

// Key and section of the port in the parameters file.
inline constexpr const char* CONST_PORT_SECTION = "general";
inline constexpr const char* CONST_PORT_KEY = "GestionServerPort";

// The port of the parameters file aIniFile, or nullopt with *anError naming the file and the key when
// the file (read through aFiles) is missing, the key is missing or not a whole number, or the port is
// outside 1..65535: a server listening on a port nobody configured cannot be found by the clients.
std::optional<unsigned short> ReadServerPort(platform::TFiles& aFiles, const std::string& aIniFile,
                                             std::string* anError);
