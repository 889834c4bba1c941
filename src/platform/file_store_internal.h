#pragma once
// What file_store shares with the file layer of files.cpp and the request transaction, and nothing else.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_store.h"
#include "platform/spare_files.h"

namespace platform::internal {

// A name beside path that no other file has: path + ".tmp<pid>_<n>".
std::string TemporaryNameFor(const std::string& path);
// The length of a content given in pieces.
std::size_t TotalSize(const std::vector<std::string_view>& pieces);
// Replaces path with the pieces on fs: a spare of spares or a temporary written (and flushed with sync),
// renamed over path (the replaced file kept as a spare), the folder flushed with sync.
TStatus ReplaceFileOn(TFileSystem& fs, TSpareFiles& spares, const std::string& path,
                      const std::vector<std::string_view>& pieces, bool sync);

}  // namespace platform::internal
