#pragma once
// Begin/end markers around the main operations; they have no observable effect.
#include <string>
#include <string_view>

inline constexpr const char* CONST_DEBUGSERVER_DEFAULT_IP = "127.0.0.1";
inline constexpr int CONST_DEBUGSERVER_DEFAULT_PORT = 1111;
inline constexpr int CONST_MAX_DEBUG_LINES = 2000;

class TDebugManager {
 public:
  // The arguments are not kept.
  TDebugManager(std::string_view ProgId = "", std::string_view DbgServIP = CONST_DEBUGSERVER_DEFAULT_IP,
                int DbgSrvPort = CONST_DEBUGSERVER_DEFAULT_PORT);
  virtual ~TDebugManager() = default;
  void DeclareBegin(std::string_view ProcName);
  void DeclareEnd(std::string_view ProcName);
};

extern TDebugManager DM;
