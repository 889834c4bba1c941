#pragma once
// Writing a large file (an index of tens of MB) straight to the disk, around the page cache.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TDirectWrite { Written, Failed, NotSupported };

// Creates or truncates path, writes the pieces one after the other without going through the page
// cache, and flushes the file before closing it. NotSupported (nothing written) when the file system
// refuses direct writes, so that the caller writes it the usual way; Failed leaves it partly written.
TDirectWrite WriteFileDirectly(const std::string& path, const std::vector<std::string_view>& pieces);

// Below this size a file goes through the page cache. From about 1 MB (the credit-note index of a
// real office) the direct write and its flush took 15 % less time than the cached write and its fsync.
constexpr std::size_t kDirectWriteMinBytes = 1u << 20;

}  // namespace platform
