#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

std::string HolderWrittenIn(int fd) {
  char buffer[32] = {};
  const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
  std::string text = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// True when fd still is the file named path: a holder that was closing may have deleted the file
// between our open and our lock, and a lock on a deleted file protects nothing.
bool StillNamed(int fd, const std::string& path) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<TFolderLock> TFolderLock::Acquire(const std::string& path, std::string* holder,
                                                  std::string* error) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (error) *error = std::strerror(errno);
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int failure = errno;
      if (holder) *holder = HolderWrittenIn(fd);
      if (error) *error = std::strerror(failure);
      ::close(fd);
      return nullptr;
    }
    if (!StillNamed(fd, path)) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
      // The id is for the operator's information only; the lock holds without it.
    }
    return std::unique_ptr<TFolderLock>(new TFolderLock(path, fd));
  }
  if (error) *error = "the lock file keeps being replaced";
  return nullptr;
}

TFolderLock::~TFolderLock() {
  if (fFd >= 0) ::close(fFd);
}

void TFolderLock::RemoveAndRelease() {
  if (fFd < 0) return;
  if (StillNamed(fFd, fPath)) ::unlink(fPath.c_str());
  ::close(fFd);
  fFd = -1;
}

}  // namespace platform
