#include "platform/direct_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/safe_paths.h"
#include "platform/write_all.h"

namespace platform {

namespace {

// Direct writes want the memory, the offsets and the lengths aligned on the disk's blocks.
constexpr std::size_t kBlock = 4096;

std::size_t RoundUp(std::size_t n) {
  return (n + kBlock - 1) / kBlock * kBlock;
}

// The aligned memory a direct write is gathered into. It is kept between writes: always the same
// pages, already mapped, instead of tens of MB of fresh memory for every save of an index.
class TStagingBuffer {
 public:
  char* Reserve(std::size_t size) {
    if (size > fCapacity) {
      void* memory = nullptr;
      if (::posix_memalign(&memory, kBlock, size) != 0) return nullptr;
      fData.reset(static_cast<char*>(memory));
      fCapacity = size;
    }
    return fData.get();
  }

 private:
  struct TFree {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, TFree> fData;
  std::size_t fCapacity = 0;
};

thread_local TStagingBuffer tStaging;

// Gathers the pieces into staging (kDirectWriteChunkBytes) and writes each chunk at its place before
// filling the next: a direct write returns once its blocks are on the disk, so the disk's queue never
// holds more than one chunk of this file ahead of another file's flush. The last chunk is padded to a
// whole block. total: the pieces' length. False, with errno, when a write fails.
bool WriteInChunks(int fd, const std::vector<std::string_view>& pieces, char* staging, std::size_t& total) {
  std::size_t filled = 0;
  total = 0;
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), kDirectWriteChunkBytes - filled);
      std::memcpy(staging + filled, piece.data(), n);
      piece.remove_prefix(n);
      filled += n;
      total += n;
      if (filled < kDirectWriteChunkBytes) continue;
      if (!WriteAll(fd, std::string_view(staging, filled), static_cast<off_t>(total - filled))) return false;
      filled = 0;
    }
  }
  if (filled == 0) return true;
  const std::size_t padded = RoundUp(filled);
  std::memset(staging + filled, 0, padded - filled);
  return WriteAll(fd, std::string_view(staging, padded), static_cast<off_t>(total - filled));
}

}  // namespace

std::optional<TStatus> WriteFileDirectly(const std::string& path,
                                         const std::vector<std::string_view>& pieces) {
  char* staging = tStaging.Reserve(kDirectWriteChunkBytes);
  if (staging == nullptr) return std::nullopt;
  // Not truncated first: a file that exists (an index's spare) is written over the blocks it has.
  const int fd = OpenRegularBelow(path, O_WRONLY | O_CREAT | O_DIRECT);
  if (fd < 0) return errno == EINVAL ? std::nullopt : std::optional<TStatus>(TStatus::LastFileError(path));
  std::size_t total = 0;
  if (!WriteInChunks(fd, pieces, staging, total)) {
    const int error = errno;
    ::close(fd);
    if (error == EINVAL) return std::nullopt;
    return TStatus::FileError(path, error);
  }
  // The last block was written whole: cut the file back to its real length.
  TStatus status;
  if (::ftruncate(fd, static_cast<off_t>(total)) != 0 || ::fdatasync(fd) != 0)
    status = TStatus::LastFileError(path);
  if (::close(fd) != 0 && status.IsOk()) status = TStatus::LastFileError(path);
  return status;
}

}  // namespace platform
