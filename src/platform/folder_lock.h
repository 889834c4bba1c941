#pragma once
// The exclusive lock that makes one server the only user of a data folder for its whole life. It is
// a lock held on an open file, not the file's presence: a file left behind by a crash does not stop
// the next start, and the lock ends with the process however it ends.
#include <memory>
#include <string>

namespace platform {

class TFolderLock {
 public:
  // Takes the lock on path (created when missing) and writes this process's id into it. nullptr when
  // another process holds it: *holder then receives the id written by that process (empty when it
  // cannot be read), *error says why the lock could not be taken.
  static std::unique_ptr<TFolderLock> Acquire(const std::string& path, std::string* holder,
                                              std::string* error);
  ~TFolderLock();  // releases the lock and leaves the file
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Deletes the file while the lock is still held, so that it can never delete another server's.
  void RemoveAndRelease();

 private:
  TFolderLock(std::string path, int fd) : fPath(std::move(path)), fFd(fd) {}
  std::string fPath;
  int fFd;
};

}  // namespace platform
