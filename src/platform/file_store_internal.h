#pragma once
// What file_store shares with the request transaction of file_transaction.cpp, and nothing else.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/background_work.h"

namespace platform::internal {

TBackgroundWork& Background();
// Waits for the background work and runs its failure reports.
void Settle();
// Background work only inside a request, and only on the real disk: a test's file system is used at once.
bool BackgroundAllowed();
// A name beside path that no other file has: path + ".tmp<pid>_<n>".
std::string TemporaryNameFor(const std::string& path);
// The length of a content given in pieces.
std::size_t TotalSize(const std::vector<std::string_view>& pieces);

}  // namespace platform::internal
