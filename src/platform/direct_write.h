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

// Below this size a file goes through the page cache. Only the invoice index of a real office (tens of
// MB) gains: there a save no longer waits for cold free memory, while for the quote and credit-note
// indexes (a few MB) the copy into aligned memory and the waited-for write cost more than they save.
constexpr std::size_t kDirectWriteMinBytes = 16u << 20;

}  // namespace platform
