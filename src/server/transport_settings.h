#pragma once
// The transport's keys of section [general] of the parameters file: ListenAddress (the interface the
// server listens on) and ClientNetworks (the networks whose senders are answered).
#include <optional>
#include <string>

#include "common/lcommunicator_unit.h"

namespace platform {
class TFiles;
}

// The settings, read through files; an absent key takes its default. nullopt when a key is present but
// unusable, with a message naming the file and the key in `error`: the server must not start then, since it
// would answer nobody or the wrong senders.
std::optional<TTransportSettings> ReadTransportSettings(platform::TFiles& files, const std::string& iniFile,
                                                        std::string& error);
