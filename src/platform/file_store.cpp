#include "platform/file_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/background_work.h"
#include "platform/deferred_close.h"
#include "platform/direct_write.h"
#include "platform/file_store_internal.h"
#include "platform/file_transaction.h"
#include "platform/safe_paths.h"
#include "platform/spare_files.h"

namespace platform {

bool TFileSystem::WriteFilePieces(const std::string& path, const std::vector<std::string_view>& pieces,
                                  bool sync) {
  if (pieces.size() == 1) return WriteFile(path, pieces.front(), sync);
  std::string content;
  for (std::string_view piece : pieces) content += piece;
  return WriteFile(path, content, sync);
}

namespace {

bool WriteAll(int fd, std::string_view content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

bool AppendWhole(const std::string& path, std::string_view content, bool sync) {
  int fd = OpenRegularBelow(path, O_APPEND | O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  if (ok && sync) ok = ::fdatasync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Writes the pieces into path from its start, creating it when missing, and cuts it to their length: a
// file that exists (a spare) is written over the blocks it has instead of being freed and allocated again.
bool WriteOver(const std::string& path, const std::vector<std::string_view>& pieces, bool sync) {
  int fd = OpenRegularBelow(path, O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t i = 0; ok && i < pieces.size(); ++i) ok = WriteAll(fd, pieces[i]);
  ok = ok && ::ftruncate(fd, static_cast<off_t>(internal::TotalSize(pieces))) == 0;
  if (ok && sync) ok = ::fdatasync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// A large file flushed to the disk anyway (an index being saved) goes straight to the disk. Through the
// page cache, its MB first need as much free memory: when that memory has gone cold (on a
// virtual machine, given back to the host) one save took 0.3 to 0.5 s instead of 40 ms.
bool WriteNewFile(const std::string& path, const std::vector<std::string_view>& pieces, bool sync) {
  if (sync && internal::TotalSize(pieces) >= kDirectWriteMinBytes) {
    const TDirectWrite direct = WriteFileDirectly(path, pieces);
    if (direct != TDirectWrite::NotSupported) return direct == TDirectWrite::Written;
  }
  return WriteOver(path, pieces, sync);
}

// The entry's status without following it; false with errno set when there is none.
bool StatEntry(const std::string& path, struct stat& st) {
  const std::optional<TSafeEntry> entry = ResolveEntry(path);
  return entry && ::fstatat(entry->Dir(), entry->fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsRegularEntry(const std::string& path) {
  struct stat st {};
  return StatEntry(path, st) && S_ISREG(st.st_mode);
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

// Why folder cannot receive or lose an entry: it is missing, not a real folder, or not writable.
std::string FolderObstacle(const std::shared_ptr<const TSafeFolder>& folder) {
  if (!folder) return ErrorText(errno);
  if (::faccessat(FolderDescriptor(*folder), ".", W_OK | X_OK, AT_EACCESS) != 0) return ErrorText(errno);
  return "";
}

// Why the entry at path cannot be replaced or moved as a regular file: a folder, a symlink or another
// kind of file has the name.
std::string EntryObstacle(const TSafeEntry& entry, bool mustExist) {
  struct stat st {};
  if (::fstatat(entry.Dir(), entry.fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return mustExist || errno != ENOENT ? ErrorText(errno) : "";
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return ErrorText(EISDIR);
  if (S_ISLNK(st.st_mode)) return ErrorText(ELOOP);
  return ErrorText(EINVAL);
}

std::optional<dev_t> DeviceOf(const std::shared_ptr<const TSafeFolder>& folder) {
  struct stat st {};
  if (!folder || ::fstat(FolderDescriptor(*folder), &st) != 0) return std::nullopt;
  return st.st_dev;
}

std::shared_ptr<const TSafeFolder> FolderOfEntry(const std::string& path, std::optional<TSafeEntry>& entry) {
  entry = ResolveEntry(path);
  if (!entry) return nullptr;
  return entry->fFolder ? entry->fFolder : ResolveFolder(".");
}

std::atomic<TFileChangeObserver*> gObserver{nullptr};

void BeforeChange(const std::string& path, TFileChangeObserver::TChange change) {
  if (TFileChangeObserver* observer = gObserver.load()) observer->BeforeChange(path, change);
}

class TRealFileSystem : public TFileSystem {
 public:
  bool WriteFile(const std::string& path, std::string_view content, bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    return WriteNewFile(path, std::vector<std::string_view>{content}, sync);
  }
  bool WriteFilePieces(const std::string& path, const std::vector<std::string_view>& pieces,
                       bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    return WriteNewFile(path, pieces, sync);
  }
  bool AppendFile(const std::string& path, std::string_view content, bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    return AppendWhole(path, content, sync);
  }
  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    const int fd = OpenRegularBelow(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    ::fstat(fd, &st);
    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return std::nullopt;
      }
      if (got == 0) break;
      content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
  }
  std::optional<std::uint64_t> FileSize(const std::string& path) override {
    struct stat st {};
    if (!StatEntry(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  bool SyncFolder(const std::string& folder) override {
    const std::shared_ptr<const TSafeFolder> resolved = ResolveFolder(folder);
    return resolved && ::fsync(FolderDescriptor(*resolved)) == 0;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    // The file being replaced is held open across the rename: freeing it then happens when it is closed,
    // once the request's reply is queued, and not inside the request.
    BeforeChange(from, TFileChangeObserver::TChange::Replace);
    BeforeChange(to, TFileChangeObserver::TChange::Replace);
    const std::optional<TSafeEntry> source = ResolveEntry(from);
    const std::optional<TSafeEntry> target = ResolveEntry(to);
    if (!source || !target) return false;
    const int replaced = OpenRegularBelow(to, O_RDONLY);
    const bool ok =
        ::renameat(source->Dir(), source->fName.c_str(), target->Dir(), target->fName.c_str()) == 0;
    const int error = errno;
    if (replaced >= 0) CloseLater(replaced);
    errno = error;
    return ok;
  }
  bool RemoveFile(const std::string& path) override {
    BeforeChange(path, TFileChangeObserver::TChange::Replace);
    const std::optional<TSafeEntry> entry = ResolveEntry(path);
    return entry && ::unlinkat(entry->Dir(), entry->fName.c_str(), 0) == 0;
  }
  bool WriteInPlace(const std::string& path, std::string_view content, bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    int fd = OpenRegularBelow(path, O_WRONLY | O_CREAT);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content) && (!sync || ::fdatasync(fd) == 0);
    if (::close(fd) != 0) ok = false;
    return ok;
  }
  bool LinkFile(const std::string& from, const std::string& to) override {
    BeforeChange(to, TFileChangeObserver::TChange::Replace);
    // Only a regular file gets a second name: a spare is never a symlink.
    if (!IsRegularEntry(from)) return false;
    const std::optional<TSafeEntry> source = ResolveEntry(from);
    const std::optional<TSafeEntry> target = ResolveEntry(to);
    return source && target &&
           ::linkat(source->Dir(), source->fName.c_str(), target->Dir(), target->fName.c_str(), 0) == 0;
  }
  std::uint64_t NameCount(const std::string& path) override {
    struct stat st {};
    if (!StatEntry(path, st) || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_nlink);
  }
  bool FileExists(const std::string& path) override { return IsRegularEntry(path); }
  bool DirectoryExists(const std::string& path) override { return ResolveFolder(path) != nullptr; }
  bool CreateDirectory(const std::string& path) override {
    if (DirectoryExists(path)) return true;
    const std::optional<TSafeEntry> entry = ResolveEntry(path);
    return entry && ::mkdirat(entry->Dir(), entry->fName.c_str(), 0755) == 0;
  }
  std::vector<std::string> ListFileNames(const std::string& folder) override {
    std::vector<std::string> names;
    const std::shared_ptr<const TSafeFolder> resolved = ResolveFolder(folder);
    if (!resolved) return names;
    // A description of its own: the kept descriptor's position is shared by every thread.
    const int fd = ::openat(FolderDescriptor(*resolved), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      if (fd >= 0) ::close(fd);
      return names;
    }
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The entry's type as the folder gives it (a symlink is DT_LNK): a status is asked for only where
      // the file system does not say, so a folder of 100,000 line files costs no 100,000 calls.
      struct stat st {};
      const bool regular = entry->d_type != DT_UNKNOWN ? entry->d_type == DT_REG
                                                       : ::fstatat(FolderDescriptor(*resolved), name.c_str(),
                                                                   &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                                             S_ISREG(st.st_mode);
      if (regular) names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string RenameObstacle(const std::string& from, const std::string& to) override {
    std::optional<TSafeEntry> source, target;
    const std::shared_ptr<const TSafeFolder> fromFolder = FolderOfEntry(from, source);
    if (std::string obstacle = FolderObstacle(fromFolder); !obstacle.empty()) return obstacle;
    const std::shared_ptr<const TSafeFolder> toFolder = FolderOfEntry(to, target);
    if (std::string obstacle = FolderObstacle(toFolder); !obstacle.empty()) return obstacle;
    if (DeviceOf(fromFolder) != DeviceOf(toFolder)) return ErrorText(EXDEV);
    if (std::string obstacle = EntryObstacle(*source, true); !obstacle.empty()) return obstacle;
    return EntryObstacle(*target, false);
  }
  std::string RemovalObstacle(const std::string& path) override {
    std::optional<TSafeEntry> entry;
    const std::shared_ptr<const TSafeFolder> folder = FolderOfEntry(path, entry);
    if (std::string obstacle = FolderObstacle(folder); !obstacle.empty()) return obstacle;
    return EntryObstacle(*entry, true);
  }
  bool EntryExists(const std::string& path) override {
    struct stat st {};
    return StatEntry(path, st);
  }
};

TFileSystem* gCurrent = nullptr;

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ReplaceFileOn(TFileSystem& fs, const std::string& path, const std::vector<std::string_view>& pieces,
                   bool sync) {
  const std::string temporary =
      TakeSpare(fs, path, internal::TotalSize(pieces)).value_or(internal::TemporaryNameFor(path));
  if (!fs.WriteFilePieces(temporary, pieces, sync) || !RenameKeepingSpare(fs, temporary, path)) {
    fs.RemoveFile(temporary);
    return false;
  }
  return !sync || fs.SyncFolder(FolderOf(path));
}

bool ReplaceFileOn(TFileSystem& fs, const std::string& path, std::string_view content, bool sync) {
  return ReplaceFileOn(fs, path, std::vector<std::string_view>{content}, sync);
}

int gBackgroundScopes = 0;

TFileTransaction* Transaction() {
  return TFileTransaction::Active();
}

// Where path's content is for the request in progress: path itself outside a request.
std::optional<std::string> Located(const std::string& path) {
  TFileTransaction* transaction = Transaction();
  return transaction != nullptr ? transaction->Locate(path) : std::optional<std::string>(path);
}

}  // namespace

namespace internal {

std::size_t TotalSize(const std::vector<std::string_view>& pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  return total;
}

std::string TemporaryNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

TBackgroundWork& Background() {
  static TBackgroundWork background;
  return background;
}

// Any access but the replacement of another file waits for the background replacements: whoever reads,
// lists, moves or removes files then sees them done.
void Settle() {
  Background().Finish();
}

bool BackgroundAllowed() {
  return gBackgroundScopes > 0 && &CurrentFileSystem() == &RealFileSystem();
}

}  // namespace internal

using internal::Background;
using internal::BackgroundAllowed;
using internal::Settle;
using internal::TemporaryNameFor;

TBackgroundReplacementScope::TBackgroundReplacementScope() {
  ++gBackgroundScopes;
}

TBackgroundReplacementScope::~TBackgroundReplacementScope() {
  Settle();
  --gBackgroundScopes;
}

void ReplaceFileDurablyInBackground(const std::string& path, std::string content,
                                    std::function<void()> onFailure) {
  if (TFileTransaction* transaction = Transaction()) {
    transaction->PrepareReplacementInBackground(path, std::move(content), std::move(onFailure));
    return;
  }
  if (!BackgroundAllowed()) {
    Settle();
    if (!ReplaceFileOn(CurrentFileSystem(), path, content, true) && onFailure) onFailure();
    return;
  }
  if (Background().IsPending(path)) Settle();
  Background().Start(
      path,
      [path, content = std::move(content)] { return ReplaceFileOn(RealFileSystem(), path, content, true); },
      std::move(onFailure));
}

bool RenameFileSyncingInBackground(const std::string& from, const std::string& to) {
  if (TFileTransaction* transaction = Transaction()) return transaction->PrepareRename(from, to);
  if (!BackgroundAllowed()) return RenameFile(from, to);
  Settle();
  if (!RealFileSystem().RenameFile(from, to)) return false;
  std::vector<std::string> folders{FolderOf(to)};
  if (FolderOf(from) != folders[0]) folders.push_back(FolderOf(from));
  Background().Start(
      "",
      [folders] {
        bool ok = true;
        for (const std::string& folder : folders) ok = RealFileSystem().SyncFolder(folder) && ok;
        return ok;
      },
      nullptr);
  return true;
}

void FinishBackgroundReplacements() {
  Settle();
}

void SetFileChangeObserver(TFileChangeObserver* observer) {
  gObserver.store(observer);
}

TFileSystem& RealFileSystem() {
  static TRealFileSystem real;
  return real;
}

TFileSystem& CurrentFileSystem() {
  return gCurrent != nullptr ? *gCurrent : RealFileSystem();
}

void SetFileSystem(TFileSystem* fs) {
  gCurrent = fs;
}

bool ReplaceFileDurably(const std::string& path, std::string_view content) {
  return ReplaceFileDurably(path, std::vector<std::string_view>{content});
}

bool ReplaceFileDurably(const std::string& path, const std::vector<std::string_view>& pieces) {
  if (TFileTransaction* transaction = Transaction()) return transaction->PrepareReplacement(path, pieces);
  if (Background().IsPending(path)) Settle();
  return ReplaceFileOn(CurrentFileSystem(), path, pieces, true);
}

bool ReplaceFileQuickly(const std::string& path, std::string_view content) {
  if (Background().IsPending(path)) Settle();
  return ReplaceFileOn(CurrentFileSystem(), path, content, false);
}

bool ReplaceFileReusingSpare(const std::string& path, std::string_view content) {
  if (Background().IsPending(path)) Settle();
  TFileSystem& fs = CurrentFileSystem();
  const std::string spare = path + ".spare";
  const std::string previous = path + ".previous";
  if (!fs.WriteFile(spare, content, false)) return ReplaceFileOn(fs, path, content, false);
  fs.RemoveFile(previous);  // left by an interrupted rewrite
  // The replaced file keeps a second name across the rename, and takes the spare's place after it.
  const bool kept = fs.LinkFile(path, previous);  // false as well when there is no file yet
  if (!fs.RenameFile(spare, path)) {
    if (kept) fs.RemoveFile(previous);
    return false;
  }
  if (kept) fs.RenameFile(previous, spare);
  return true;
}

bool AppendToFile(const std::string& path, std::string_view content) {
  Settle();
  return CurrentFileSystem().AppendFile(path, content, false);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location ? CurrentFileSystem().ReadWholeFile(*location) : std::nullopt;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location ? CurrentFileSystem().FileSize(*location) : std::nullopt;
}

bool FileExists(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location && CurrentFileSystem().FileExists(*location);
}

bool EntryExists(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location && CurrentFileSystem().EntryExists(*location);
}

std::optional<std::string> LocateForReading(const std::string& path) {
  Settle();
  return Located(path);
}

bool DirectoryExists(const std::string& path) {
  Settle();
  return CurrentFileSystem().DirectoryExists(path);
}

bool CreateDirectory(const std::string& path) {
  Settle();
  return CurrentFileSystem().CreateDirectory(path);
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (TFileTransaction* transaction = Transaction()) return transaction->PrepareRename(from, to);
  Settle();
  TFileSystem& fs = CurrentFileSystem();
  if (!fs.RenameFile(from, to)) return false;
  bool ok = fs.SyncFolder(FolderOf(to));
  if (FolderOf(from) != FolderOf(to)) ok = fs.SyncFolder(FolderOf(from)) && ok;
  return ok;
}

bool RemoveFile(const std::string& path) {
  if (TFileTransaction* transaction = Transaction()) return transaction->PrepareRemoval(path);
  Settle();
  return CurrentFileSystem().RemoveFile(path);
}

std::optional<std::string> SetAside(const std::string& path) {
  Settle();
  TFileSystem& fs = CurrentFileSystem();
  std::string name;
  for (int n = 1; name.empty() || fs.EntryExists(name); ++n) name = path + ".ecarte-" + std::to_string(n);
  errno = 0;
  if (!fs.RenameFile(path, name)) return std::nullopt;
  fs.SyncFolder(FolderOf(path));
  return name;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::optional<std::string> content = ReadWholeFile(from);
  return content && ReplaceFileDurably(to, *content);
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view wildcard) {
  Settle();
  std::vector<std::string> names = CurrentFileSystem().ListFileNames(folder);
  if (TFileTransaction* transaction = Transaction()) transaction->AdjustListing(folder, names);
  if (wildcard.empty()) return names;
  std::erase_if(names, [wildcard](const std::string& name) { return !MatchesWildcard(name, wildcard); });
  return names;
}

bool MatchesWildcard(std::string_view name, std::string_view wildcard) {
  // Greedy matching with one back-track point: linear in practice, never exponential.
  std::size_t n = 0, w = 0, starW = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (w < wildcard.size() && wildcard[w] == '*') {
      starW = w++;
      starN = n;
    } else if (w < wildcard.size() &&
               (wildcard[w] == '?' || LowerAscii(wildcard[w]) == LowerAscii(name[n]))) {
      ++w;
      ++n;
    } else if (starW != std::string_view::npos) {
      w = starW + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (w < wildcard.size() && wildcard[w] == '*') ++w;
  return w == wildcard.size();
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace platform
