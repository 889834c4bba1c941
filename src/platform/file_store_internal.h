#pragma once
// What file_store shares with the request transaction of file_transaction.cpp, and nothing else.
#include <string>

#include "platform/background_work.h"

namespace platform::internal {

TBackgroundWork& Background();
// Waits for the background work and runs its failure reports.
void Settle();
// Background work only inside a request, and only on the real disk: a test's file system is used at once.
bool BackgroundAllowed();
// A name beside path that no other file has: path + ".tmp<pid>_<n>".
std::string TemporaryNameFor(const std::string& path);

}  // namespace platform::internal
