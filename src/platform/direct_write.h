#pragma once
// Writing a large file (an index of tens of MB) straight to the disk, around the page cache.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// Writes the pieces one after the other into path (created when missing, else written over the blocks
// it has and cut to length) without going through the page cache, and flushes the file before closing
// it. nullopt (nothing written) when the file system refuses direct writes, so that the caller writes it
// the usual way; a failure leaves it partly written.
std::optional<TStatus> WriteFileDirectly(const std::string& path,
                                         const std::vector<std::string_view>& pieces);

// Below this size a file goes through the page cache. The three indexes of a real office (one to tens
// of MB) are above it: their saves no longer wait for cold free memory (a quote index of 6.5 MB took
// 23 to 70 ms through the page cache on such a machine, 5 to 6 ms straight to the disk), while small
// files (line files, delivery notes) gain nothing from the copy into aligned memory.
constexpr std::size_t kDirectWriteMinBytes = 1u << 20;
// A direct write goes to the disk in chunks of this size, one after the other: a 300 MB index written
// in one call queued all of it at once, and a small flush of another file (a request's durable write)
// waited behind it for up to a second.
constexpr std::size_t kDirectWriteChunkBytes = 2u << 20;

}  // namespace platform
