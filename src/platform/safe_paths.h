#pragma once
// Reaching a file of the data folder without ever following a symlink planted inside it. A path is
// resolved to a descriptor of its folder and the name of its last part; every open, rename and removal
// is then made relative to that descriptor, with O_NOFOLLOW or its equivalent on the last part.
//
// A relative path ("./Data/Factures/FA36001.db") starts at the working directory: its first folder (the
// data folder, which the administrator may place anywhere through a symlink) is followed, every folder
// below it must be a real folder. An absolute path (a tool's, a test's) has its folder resolved as the
// system does; its last part is still never followed. A ".." part is refused.
//
// The descriptors of the folders are kept open and checked at each use against what the path names now
// (one fstatat per folder level), so that a folder replaced by a symlink or moved away is never written
// through.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class TSafeFolder;

// A folder's descriptor and the name of an entry in it.
struct TSafeEntry {
  std::shared_ptr<const TSafeFolder> fFolder;  // null: the working directory
  std::string fName;
  int Dir() const;
};

// The folder of path, opened or taken from the kept descriptors; nullopt with errno set (ENOENT for a
// missing folder, ENOTDIR for a file in the way, ELOOP for a symlink, EINVAL for a "..").
std::optional<TSafeEntry> ResolveEntry(const std::string& path);
// The folder itself (a path to a folder, with or without its last "/"), or null with errno set.
std::shared_ptr<const TSafeFolder> ResolveFolder(const std::string& folder);
// Its descriptor: opened for reading, usable with fsync, openat and fdopendir (after a dup).
int FolderDescriptor(const TSafeFolder& folder);

// openat of path's last part below its folder, never following a symlink there (ELOOP), close-on-exec;
// -1 with errno set.
int OpenBelow(const std::string& path, int flags, mode_t mode = 0644);
// A descriptor of path when it is a regular file opened that way (not a FIFO nor a device); -1 with
// errno set otherwise.
int OpenRegularBelow(const std::string& path, int flags, mode_t mode = 0644);

// The names of the symlinks directly in folder, sorted.
std::vector<std::string> SymlinkNames(const std::string& folder);

}  // namespace platform
