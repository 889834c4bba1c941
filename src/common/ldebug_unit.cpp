/*
 * Gives the begin and end markers empty bodies and defines the shared instance DM.
 */
#include "common/ldebug_unit.h"

TDebugManager DM("Borvan Server", CONST_DEBUGSERVER_DEFAULT_IP, CONST_DEBUGSERVER_DEFAULT_PORT);

TDebugManager::TDebugManager(std::string_view, std::string_view, int) {}

void TDebugManager::DeclareBegin(std::string_view) {}

void TDebugManager::DeclareEnd(std::string_view) {}
