/*
 * Presents the data folder as it was at one instant while its files go on changing. BeforeChange
 * runs ahead of a change and sets the old version aside; OpenForArchive gives the writer that
 * version, or the file in place if nothing touched it, and Archived ends the reading. fEntries
 * holds each touched or read file's state by relative name, under fMutex. Rewrites wait on
 * fArchived while their file is being read. The first failure is remembered in fFailure for the
 * caller to ask about.
 */
#include "server/backup/data_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/write_all.h"
#include "server/backup/archive_entry_names.h"

namespace {

// Makes "./Data/" and "Data" compare equal. The work is on text alone: symbolic links are not
// resolved.
std::string Normal(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool CopyWholeFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  // O_EXCL refuses an existing target. A partial copy left by a failure goes when the keep folder
  // is emptied.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = platform::WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok;
}

void RemoveFilesOf(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
}

}  // namespace

TDataSnapshot::TDataSnapshot(std::string dataFolder, std::string keepFolder)
    : fDataFolder(Normal(dataFolder)), fKeepFolder(std::move(keepFolder)) {}

TDataSnapshot::~TDataSnapshot() {
  RemoveKeptVersions(fKeepFolder);
}

// lstat keeps a symbolic link from being followed. The result says that the folder was there, not
// that everything in it could be removed.
bool TDataSnapshot::RemoveKeptVersions(const std::string& keepFolder) {
  struct stat st {};
  if (::lstat(keepFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  RemoveFilesOf(keepFolder);
  ::rmdir(keepFolder.c_str());
  return true;
}

bool TDataSnapshot::Prepare() {
  if (::mkdir(fKeepFolder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Leftovers must go: kept versions have numbered names, and both link and the exclusive copy
  // fail on a name already taken.
  RemoveFilesOf(fKeepFolder);
  struct stat st {};
  return ::stat(fKeepFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// With the folder "Data", "./Data/a/b" gives "a/b"; "Database/x" gives nothing because the
// character after the prefix is not a slash, and so does "Data" itself.
std::optional<std::string> TDataSnapshot::RelativeName(const std::string& path) const {
  const std::string normal = Normal(path);
  if (normal.size() <= fDataFolder.size() + 1 || normal.compare(0, fDataFolder.size(), fDataFolder) != 0 ||
      normal[fDataFolder.size()] != '/')
    return std::nullopt;
  return normal.substr(fDataFolder.size() + 1);
}

void TDataSnapshot::BeforeChange(const std::string& path, TChange change) {
  const std::optional<std::string> relative = RelativeName(path);
  if (!relative) return;
  std::unique_lock<std::mutex> lock(fMutex);
  // Comes before the working-name test: a spare may be the same file on disk as a kept version,
  // and rewriting it would change the kept bytes.
  if (change == TChange::Rewrite) Unshare(path, lock);
  // A spare or a temporary is disk space for a save, not data: none is part of the snapshot.
  if (IsWorkingFileName(relative->substr(relative->rfind('/') + 1))) return;
  // Only the first change counts; after it, the file in place is no longer the snapshot's version.
  auto it = fEntries.find(*relative);
  // A file the writer is reading keeps its bytes when it leaves its name (Unshare waited for a rewrite).
  if (it == fEntries.end()) Keep(path, *relative, change);
}

// Looks the file up by device and inode, since the bytes about to be rewritten may be kept under
// another name. The caller is held until the writer has finished reading them.
void TDataSnapshot::Unshare(const std::string& path, std::unique_lock<std::mutex>& lock) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const TFileId id{st.st_dev, st.st_ino};
  fArchived.wait(lock, [&] { return fFilesBeingRead.count(id) == 0; });
  auto linked = fLinkedVersions.find(id);
  if (linked == fLinkedVersions.end()) return;
  const std::string relative = linked->second;
  fLinkedVersions.erase(linked);
  TEntry& entry = fEntries[relative];
  fArchived.wait(lock, [&] { return entry.fState != TState::Reading; });
  if (entry.fState != TState::Kept) return;
  // The copy is completed beside the kept version and then renamed over it, which breaks the link
  // with the file about to be rewritten.
  const std::string copy = entry.fKeptPath + ".copie";
  if (!CopyWholeFile(entry.fKeptPath, copy) || ::rename(copy.c_str(), entry.fKeptPath.c_str()) != 0) {
    if (!fFailure) fFailure = "impossible de garder " + relative + " (" + std::strerror(errno) + ")";
    entry.fKeptPath.clear();
  }
}

void TDataSnapshot::Keep(const std::string& path, const std::string& relative, TChange change) {
  struct stat st {};
  // Nothing regular was there at the snapshot's instant, so OpenForArchive will skip this name.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fEntries.emplace(relative, TEntry{TState::CreatedSince, {}});
    return;
  }
  const std::string kept = fKeepFolder + "/" + std::to_string(++fKeptCount);
  // A replacement leaves the old bytes intact, so a hard link keeps them without copying. Other
  // changes, or a link that fails, need a full copy.
  bool ok = change == TChange::Replace && ::link(path.c_str(), kept.c_str()) == 0;
  if (ok) fLinkedVersions[{st.st_dev, st.st_ino}] = relative;
  if (!ok) ok = CopyWholeFile(path, kept);
  if (!ok && !fFailure) fFailure = "impossible de garder " + relative + " (" + std::strerror(errno) + ")";
  fEntries.emplace(relative, TEntry{TState::Kept, ok ? kept : std::string()});
}

std::optional<int> TDataSnapshot::OpenForArchive(const std::string& relative) {
  std::lock_guard<std::mutex> lock(fMutex);
  auto it = fEntries.find(relative);
  std::string source = fDataFolder + "/" + relative;
  if (it != fEntries.end()) {
    // Skips files created since, those already read or being read, and kept ones whose copy
    // failed.
    if (it->second.fState != TState::Kept || it->second.fKeptPath.empty()) return std::nullopt;
    source = it->second.fKeptPath;
  }
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  // Registered under the same lock as the open, so no rewrite can slip in between. Each descriptor
  // returned needs a later Archived call, or a rewrite of that file waits forever.
  if (fd >= 0 && ::fstat(fd, &st) == 0) fFilesBeingRead[{st.st_dev, st.st_ino}] = relative;
  if (fd < 0) {
    // Every file of that instant is either in its place or kept: nothing else may be missing.
    if (!fFailure) fFailure = "impossible de lire " + relative + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  fEntries[relative] = TEntry{TState::Reading, {}};
  return fd;
}

void TDataSnapshot::Archived(const std::string& relative) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fEntries[relative].fState = TState::Archived;
    std::erase_if(fFilesBeingRead, [&](const auto& reading) { return reading.second == relative; });
  }
  fArchived.notify_all();
}

// Finds versions whose file may have left the data folder, which a walk of that folder would miss.
std::vector<std::string> TDataSnapshot::KeptNotArchived() {
  std::lock_guard<std::mutex> lock(fMutex);
  std::vector<std::string> names;
  for (const auto& [name, entry] : fEntries)
    if (entry.fState == TState::Kept) names.push_back(name);
  return names;
}

std::optional<std::string> TDataSnapshot::Failure() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fFailure;
}
