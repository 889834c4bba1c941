#pragma once
// Where the operator console listens: keys ConsoleAddress and ConsolePort of section [general] of
// ./Data/Parametres.ini. A missing key takes its default; ConsolePort=-1 turns the console off and
// ConsolePort=0 lets the system pick a free port.
#include <string>

class TIniManager;

struct TConsoleSettings {
  static constexpr const char* CONST_DEFAULT_ADDRESS = "127.0.0.1";
  static constexpr int CONST_DEFAULT_PORT = 9080;

  std::string fAddress = CONST_DEFAULT_ADDRESS;
  int fPort = CONST_DEFAULT_PORT;
  // Why the settings could not be used (then the console stays off); empty when they are sound.
  std::string fError;

  bool Enabled() const { return fPort >= 0 && fError.empty(); }
};

TConsoleSettings ReadConsoleSettings(const TIniManager& aParametres);

// True for 127.0.0.0/8 and ::1: only this machine can reach the console there.
bool IsLoopbackAddress(const std::string& anAddress);
