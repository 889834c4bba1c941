#include "platform/spare_files.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/direct_write.h"

namespace platform {

namespace {

constexpr const char* kSpareMark = ".spare";

// Saves of an index may run on a background worker while the event loop prepares a request.
std::mutex gMutex;
std::map<std::string, std::string> gSpares;  // file -> its spare

std::string NewSpareName(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + kSpareMark + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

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

std::optional<std::string> TakeSpare(TFileSystem& fs, const std::string& path) {
  std::string spare;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gSpares.find(path);
    if (it == gSpares.end()) return std::nullopt;
    spare = std::move(it->second);
    gSpares.erase(it);
  }
  // Written in place, a spare that still had another name would change that file too.
  if (IsSoleName(fs, spare)) return spare;
  fs.RemoveFile(spare);
  return std::nullopt;
}

bool RenameKeepingSpare(TFileSystem& fs, const std::string& temporary, const std::string& path) {
  std::optional<std::string> spare;
  if (fs.FileSize(path).value_or(0) >= kDirectWriteMinBytes) {
    const std::string name = NewSpareName(path);
    if (fs.LinkFile(path, name)) spare = name;
  }
  if (!fs.RenameFile(temporary, path)) {
    if (spare) fs.RemoveFile(*spare);
    return false;
  }
  if (!spare) return true;
  std::string left;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    std::string& kept = gSpares[path];
    left.swap(kept);
    kept = *spare;
  }
  if (!left.empty()) fs.RemoveFile(left);
  return true;
}

bool AdoptSpare(TFileSystem& fs, const std::string& spare) {
  const std::string path = spare.substr(0, spare.rfind(kSpareMark));
  if (IsSoleName(fs, spare)) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gSpares.emplace(path, spare).second) return true;
  }
  return fs.RemoveFile(spare);
}

}  // namespace platform
