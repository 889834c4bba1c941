#include "platform/spare_files.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/direct_write.h"

namespace platform {

namespace {

constexpr const char* kSpareMark = ".spare";

// An index's spare is kept for that index ("i:" and its path), a small file's for any small file of its
// folder ("f:" and the folder).
std::string KeyFor(const std::string& path, std::uint64_t size) {
  return size >= kDirectWriteMinBytes ? "i:" + path : "f:" + FolderOf(path);
}

std::string NewSpareName(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + kSpareMark + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Written in place, a spare that still had another name would change that file too.
bool IsSoleName(TFileSystem& fs, const std::string& path) {
  return fs.NameCount(path) == 1;
}

}  // namespace

bool IsSpareFileName(const std::string& name) {
  const std::size_t mark = name.rfind(kSpareMark);
  if (mark == std::string::npos || mark == 0) return false;
  const std::string tail = name.substr(mark + std::char_traits<char>::length(kSpareMark));
  const std::size_t underscore = tail.find('_');
  return underscore != std::string::npos && AllDigits(tail.substr(0, underscore)) &&
         AllDigits(tail.substr(underscore + 1));
}

void TSpareFiles::Keep(TFileSystem& fs, const std::string& key, const std::string& spare) {
  std::string left;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    std::string& kept = fSpares[key];
    left.swap(kept);
    kept = spare;
  }
  if (!left.empty()) fs.RemoveFile(left).IgnoreFailure();  // a spare left is taken up at the next start
}

std::optional<std::string> TSpareFiles::Take(TFileSystem& fs, const std::string& path, std::size_t size) {
  std::string spare;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fSpares.find(KeyFor(path, size));
    if (it == fSpares.end()) return std::nullopt;
    spare = std::move(it->second);
    fSpares.erase(it);
  }
  if (IsSoleName(fs, spare)) return spare;
  fs.RemoveFile(spare).IgnoreFailure();  // shared: the other name keeps the file anyway
  return std::nullopt;
}

TStatus TSpareFiles::RenameKeeping(TFileSystem& fs, const std::string& temporary, const std::string& path) {
  const std::uint64_t replaced = fs.FileSize(path).value_or(0);
  std::optional<std::string> spare;
  if (replaced > 0) {
    const std::string name = NewSpareName(path);
    if (fs.LinkFile(path, name)) spare = name;
  }
  if (TStatus renamed = fs.RenameFile(temporary, path); !renamed) {
    if (spare) fs.RemoveFile(*spare).IgnoreFailure();  // a spare left is taken up at the next start
    return renamed;
  }
  if (spare) Keep(fs, KeyFor(path, replaced), *spare);
  return TStatus::Ok();
}

TStatus TSpareFiles::Adopt(TFileSystem& fs, const std::string& spare) {
  if (IsSoleName(fs, spare)) {
    const std::string path = spare.substr(0, spare.rfind(kSpareMark));
    std::lock_guard<std::mutex> lock(fMutex);
    if (fSpares.emplace(KeyFor(path, fs.FileSize(spare).value_or(0)), spare).second) return TStatus::Ok();
  }
  return fs.RemoveFile(spare);
}

}  // namespace platform
