/*
 * Carries out file operations on the disk and turns their errno into a status. The base class
 * builds its richer operations from whole-file reads and writes, and TRealFileSystem replaces
 * those with calls on descriptors and on names relative to a resolved folder. Its content writes
 * tell the observer first, then open, write, flush when asked and close. ReplaceFileOn works on
 * whichever file system it is given: it writes under another name, renames over the target, then
 * syncs the folder. A status must be built right after the failing call, before another call can
 * change errno.
 */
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
#include <limits>
#include <memory>

#include "platform/deferred_close.h"
#include "platform/direct_write.h"
#include "platform/file_store_internal.h"
#include "platform/files.h"
#include "platform/safe_paths.h"
#include "platform/spare_files.h"
#include "platform/write_all.h"

namespace platform {

// Fallback for a file system that can only write one block of text. A single piece is passed on
// without being copied, and no pieces at all give an empty file.
TStatus TFileSystem::WriteFilePieces(const std::string& path, const std::vector<std::string_view>& pieces,
                                     bool sync) {
  if (pieces.size() == 1) return WriteFile(path, pieces.front(), sync);
  std::string content;
  for (std::string_view piece : pieces) content += piece;
  return WriteFile(path, content, sync);
}

// Fallback that merges the two name lists, so folders and other kinds of entry do not appear in
// it. The existence check comes first because an empty list of names cannot tell a missing folder
// from an empty one.
TStatus TFileSystem::ListEntries(const std::string& folder, std::vector<TFolderEntry>& entries) {
  entries.clear();
  if (!DirectoryExists(folder)) return TStatus::FileError(folder, ENOENT);
  for (std::string& name : ListFileNames(folder))
    entries.push_back({std::move(name), TFolderEntry::TKind::File});
  for (std::string& name : ListSymlinkNames(folder))
    entries.push_back({std::move(name), TFolderEntry::TKind::Symlink});
  std::sort(entries.begin(), entries.end(),
            [](const TFolderEntry& a, const TFolderEntry& b) { return a.fName < b.fName; });
  return TStatus::Ok();
}

// Fallback that rewrites the whole file. The resize drops what lay after the offset or fills the
// gap up to it with zero bytes: "XY" at offset 2 of "abcdef" gives "abXY". A file that gives no
// content counts as empty.
TStatus TFileSystem::WriteAt(const std::string& path, std::uint64_t offset, std::string_view content,
                             bool sync) {
  std::string text = ReadWholeFile(path).value_or("");
  text.resize(static_cast<std::size_t>(offset), '\0');
  text += content;
  return WriteFile(path, text, sync);
}

// Fallback that reads everything and trims both ends. From 10 bytes, offset 8 and size 5 give the
// last 2 bytes; an offset of 20 gives an empty content and still succeeds.
TStatus TFileSystem::ReadPart(const std::string& path, std::uint64_t offset, std::size_t size,
                              std::string& content) {
  const TStatus read = ReadFile(path, content);
  if (!read) return read;
  content.erase(0, std::min<std::uint64_t>(offset, content.size()));
  if (content.size() > size) content.resize(size);
  return read;
}

namespace {

// Closes fd; the close's failure is the file's when nothing failed before it.
TStatus Closed(int fd, const std::string& path, TStatus status) {
  // The descriptor is closed whatever the status. An earlier failure is kept, since it tells more
  // than the close's own.
  if (::close(fd) != 0 && status.IsOk()) return TStatus::LastFileError(path);
  return status;
}

// Reads at most size bytes of path from offset (fewer at its end) into content.
TStatus ReadRange(const std::string& path, std::uint64_t offset, std::size_t size, std::string& content) {
  content.clear();
  const int fd = OpenRegularBelow(path, O_RDONLY);
  if (fd < 0) return TStatus::LastFileError(path);
  struct stat st {};
  // With a file of 100 bytes, offset 40 and size 1000, the buffer starts at 60 bytes.
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > offset)
    content.resize(std::min<std::uint64_t>(size, static_cast<std::uint64_t>(st.st_size) - offset));
  std::size_t done = 0;
  for (;;) {
    // A full buffer means either that all the bytes asked for are there, or that the end is not
    // proven yet. In the second case the buffer grows by up to 64 KB, so that pread has room to
    // report more bytes or the end.
    if (done == content.size()) {
      if (done == size) break;
      content.resize(std::min(size, done + 65536));  // the file grew since its size was read
    }
    const ssize_t got =
        ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(offset + done));
    // A signal interrupted the call before it read anything: the same range is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Closed(fd, path, TStatus::LastFileError(path));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // Removes the room added for the last read, which brought fewer bytes or none.
  content.resize(done);
  return Closed(fd, path, TStatus::Ok());
}

// O_APPEND makes the system place each write at the current end of the file, so no offset is kept
// here.
TStatus AppendWhole(const std::string& path, std::string_view content, bool sync) {
  const int fd = OpenRegularBelow(path, O_APPEND | O_WRONLY | O_CREAT);
  if (fd < 0) return TStatus::LastFileError(path);
  TStatus status;
  if (!WriteAll(fd, content) || (sync && ::fdatasync(fd) != 0)) status = TStatus::LastFileError(path);
  return Closed(fd, path, std::move(status));
}

// Writes the pieces into path from its start, creating it when missing, and cuts it to their length: a
// file that exists (a spare) is written over the blocks it has instead of being freed and allocated again.
TStatus WriteOver(const std::string& path, const std::vector<std::string_view>& pieces, bool sync) {
  const int fd = OpenRegularBelow(path, O_WRONLY | O_CREAT);
  if (fd < 0) return TStatus::LastFileError(path);
  bool ok = true;
  // Stops at the first piece that fails. The steps after it are skipped too, so errno still
  // belongs to that failure when the status is built.
  for (std::size_t i = 0; ok && i < pieces.size(); ++i) ok = WriteAll(fd, pieces[i]);
  // The cut removes the tail of a longer old content, and comes before the flush so that the flush
  // covers the new length as well.
  ok = ok && ::ftruncate(fd, static_cast<off_t>(internal::TotalSize(pieces))) == 0;
  if (ok && sync) ok = ::fdatasync(fd) == 0;
  return Closed(fd, path, ok ? TStatus::Ok() : TStatus::LastFileError(path));
}

// A large file flushed to the disk anyway (an index being saved) goes straight to the disk. Through the
// page cache, its MB first need as much free memory: when that memory has gone cold (on a
// virtual machine, given back to the host) one save took 0.3 to 0.5 s instead of 40 ms.
TStatus WriteNewFile(const std::string& path, const std::vector<std::string_view>& pieces, bool sync) {
  if (sync && internal::TotalSize(pieces) >= kDirectWriteMinBytes) {
    // No value means that direct writing was refused and the file is written through the cache
    // below. A failure is a value, so it is returned and not tried again.
    if (std::optional<TStatus> direct = WriteFileDirectly(path, pieces)) return std::move(*direct);
  }
  return WriteOver(path, pieces, sync);
}

// The entry's status without following it; false with errno set when there is none.
bool StatEntry(const std::string& path, struct stat& st) {
  const std::optional<TSafeEntry> entry = ResolveEntry(path);
  return entry && ::fstatat(entry->Dir(), entry->fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entry itself is examined, so a symlink to a regular file gives false.
bool IsRegularEntry(const std::string& path) {
  struct stat st {};
  return StatEntry(path, st) && S_ISREG(st.st_mode);
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

// Why folder cannot receive or lose an entry: it is missing, not a real folder, or not writable.
std::string FolderObstacle(const std::shared_ptr<const TSafeFolder>& folder) {
  // Reads the errno left by the resolution that gave no folder, so this must be called straight
  // after it.
  if (!folder) return ErrorText(errno);
  // Adding or removing a name needs both write and search permission on the folder. AT_EACCESS
  // checks them for the effective user, the one the later call will run as.
  if (::faccessat(FolderDescriptor(*folder), ".", W_OK | X_OK, AT_EACCESS) != 0) return ErrorText(errno);
  return "";
}

// Why the entry at path cannot be replaced or moved as a regular file: a folder, a symlink or another
// kind of file has the name.
std::string EntryObstacle(const TSafeEntry& entry, bool mustExist) {
  // mustExist is true for the file to move or remove. It is false for a rename's target, where a
  // free name is no obstacle; other errors count in both cases.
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

// Returns the folder that holds the entry and fills entry for the caller. An entry without a
// folder of its own is looked up in the current one. When the result is null, entry may be empty
// and must not be used.
std::shared_ptr<const TSafeFolder> FolderOfEntry(const std::string& path, std::optional<TSafeEntry>& entry) {
  entry = ResolveEntry(path);
  if (!entry) return nullptr;
  return entry->fFolder ? entry->fFolder : ResolveFolder(".");
}

// The status of a call that returns 0 on success and sets errno otherwise, on path.
TStatus Checked(bool ok, const std::string& path) {
  return ok ? TStatus::Ok() : TStatus::LastFileError(path);
}

// Methods that change content or names call BeforeChange before they try, so the observer also
// hears of changes that then fail. CreateDirectory, SyncFolder and RestrictToOwner do not call it.
class TRealFileSystem : public TFileSystem {
 public:
  // Only the pointer is kept: the observer stays the caller's and must live as long as it is set.
  // Null stops the notices.
  void SetChangeObserver(TFileChangeObserver* observer) override { fObserver.store(observer); }
  TStatus WriteFile(const std::string& path, std::string_view content, bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    return WriteNewFile(path, std::vector<std::string_view>{content}, sync);
  }
  TStatus WriteFilePieces(const std::string& path, const std::vector<std::string_view>& pieces,
                          bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    return WriteNewFile(path, pieces, sync);
  }
  TStatus AppendFile(const std::string& path, std::string_view content, bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    return AppendWhole(path, content, sync);
  }
  TStatus ReadFile(const std::string& path, std::string& content) override {
    return ReadRange(path, 0, std::numeric_limits<std::size_t>::max(), content);
  }
  TStatus ReadPart(const std::string& path, std::uint64_t offset, std::size_t size,
                   std::string& content) override {
    return ReadRange(path, offset, size, content);
  }
  // A missing entry, a folder and a symlink all give no value, which keeps them apart from an
  // empty file's 0.
  std::optional<std::uint64_t> FileSize(const std::string& path) override {
    struct stat st {};
    if (!StatEntry(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  // Flushing a file does not by itself make its name durable. The folder's own fsync does that for
  // entries created, renamed or removed in it.
  TStatus SyncFolder(const std::string& folder) override {
    const std::shared_ptr<const TSafeFolder> resolved = ResolveFolder(folder);
    return Checked(resolved && ::fsync(FolderDescriptor(*resolved)) == 0, folder);
  }
  TStatus RenameFile(const std::string& from, const std::string& to) override {
    // The file being replaced is held open across the rename: freeing it then happens when it is closed,
    // once the request's reply is queued, and not inside the request.
    BeforeChange(from, TFileChangeObserver::TChange::Replace);
    BeforeChange(to, TFileChangeObserver::TChange::Replace);
    const std::optional<TSafeEntry> source = ResolveEntry(from);
    const std::optional<TSafeEntry> target = ResolveEntry(to);
    if (!source) return TStatus::LastFileError(from);
    if (!target) return TStatus::LastFileError(to);
    // Opened before the rename, since afterwards the name leads to the new file. A negative result
    // is normal when nothing is being replaced, and does not stop the rename.
    const int replaced = OpenRegularBelow(to, O_RDONLY);
    const TStatus status = Checked(
        ::renameat(source->Dir(), source->fName.c_str(), target->Dir(), target->fName.c_str()) == 0, from);
    // Comes after the status is built, so that it cannot disturb the errno of a failed rename. The
    // descriptor is handed over even when the rename failed.
    if (replaced >= 0) CloseLater(replaced);
    return status;
  }
  TStatus RemoveFile(const std::string& path) override {
    BeforeChange(path, TFileChangeObserver::TChange::Replace);
    const std::optional<TSafeEntry> entry = ResolveEntry(path);
    // With flags 0 unlinkat removes a name but refuses a folder.
    return Checked(entry && ::unlinkat(entry->Dir(), entry->fName.c_str(), 0) == 0, path);
  }
  // Unlike WriteFile, this does not cut the file: "XY" written over "abcdef" leaves "XYcdef".
  TStatus WriteInPlace(const std::string& path, std::string_view content, bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    const int fd = OpenRegularBelow(path, O_WRONLY | O_CREAT);
    if (fd < 0) return TStatus::LastFileError(path);
    return Closed(fd, path, Checked(WriteAll(fd, content) && (!sync || ::fdatasync(fd) == 0), path));
  }
  TStatus WriteAt(const std::string& path, std::uint64_t offset, std::string_view content,
                  bool sync) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    const int fd = OpenRegularBelow(path, O_WRONLY | O_CREAT);
    if (fd < 0) return TStatus::LastFileError(path);
    const off_t at = static_cast<off_t>(offset);
    bool ok = true;
    // pwrite may store fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated and leaves ok true.
    for (std::size_t done = 0; ok && done < content.size();) {
      const ssize_t written =
          ::pwrite(fd, content.data() + done, content.size() - done, at + static_cast<off_t>(done));
      if (written < 0 && errno == EINTR) continue;
      ok = written >= 0;
      if (ok) done += static_cast<std::size_t>(written);
    }
    // The file ends where the content ends: 2 bytes at offset 2 leave a file of 4 bytes, whatever
    // its length was. An offset past the old end leaves a gap that reads as zeros.
    ok = ok && ::ftruncate(fd, at + static_cast<off_t>(content.size())) == 0;
    if (ok && sync) ok = ::fdatasync(fd) == 0;
    return Closed(fd, path, Checked(ok, path));
  }
  TStatus LinkFile(const std::string& from, const std::string& to) override {
    BeforeChange(to, TFileChangeObserver::TChange::Replace);
    // Only a regular file gets a second name: a spare is never a symlink.
    if (!IsRegularEntry(from)) return TStatus::FileError(from, EINVAL);
    // linkat does not replace an existing name: when to is taken, the call fails and the file
    // there is untouched.
    const std::optional<TSafeEntry> source = ResolveEntry(from);
    const std::optional<TSafeEntry> target = ResolveEntry(to);
    return Checked(
        source && target &&
            ::linkat(source->Dir(), source->fName.c_str(), target->Dir(), target->fName.c_str(), 0) == 0,
        to);
  }
  // A regular file with one name gives 1, and 2 once LinkFile has added another. 0 means there is
  // no regular file at the path.
  std::uint64_t NameCount(const std::string& path) override {
    struct stat st {};
    if (!StatEntry(path, st) || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_nlink);
  }
  bool FileExists(const std::string& path) override { return IsRegularEntry(path); }
  bool DirectoryExists(const std::string& path) override { return ResolveFolder(path) != nullptr; }
  // A folder that already exists is a success. Only the last level is created, so the parent must
  // be there; the mode 0755 is further reduced by the process's umask.
  TStatus CreateDirectory(const std::string& path) override {
    if (DirectoryExists(path)) return TStatus::Ok();
    const std::optional<TSafeEntry> entry = ResolveEntry(path);
    return Checked(entry && ::mkdirat(entry->Dir(), entry->fName.c_str(), 0755) == 0, path);
  }
  // A folder that cannot be opened gives an empty list, the same as one without files. ListEntries
  // reports the failure instead.
  std::vector<std::string> ListFileNames(const std::string& folder) override {
    std::vector<std::string> names;
    const std::shared_ptr<const TSafeFolder> resolved = ResolveFolder(folder);
    if (!resolved) return names;
    // A description of its own: the kept descriptor's position is shared by every thread.
    const int fd = ::openat(FolderDescriptor(*resolved), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Once fdopendir succeeds, the stream owns fd and closedir closes it. Only when it fails does
    // fd have to be closed here.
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
    // readdir gives names in no useful order; sorting makes the result the same from one call to
    // the next.
    std::sort(names.begin(), names.end());
    return names;
  }
  TStatus ListEntries(const std::string& folder, std::vector<TFolderEntry>& entries) override {
    entries.clear();
    const std::shared_ptr<const TSafeFolder> resolved = ResolveFolder(folder);
    if (!resolved) return TStatus::LastFileError(folder);
    const int fd = ::openat(FolderDescriptor(*resolved), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      // The status is taken before close, which could overwrite errno.
      TStatus failed = TStatus::LastFileError(folder);
      if (fd >= 0) ::close(fd);
      return failed;
    }
    using TKind = TFolderEntry::TKind;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      struct stat st {};
      // Some file systems do not give the type with the name, so the status is asked for. If that
      // fails too, the entry is still listed, as Other.
      if (type == DT_UNKNOWN &&
          ::fstatat(FolderDescriptor(*resolved), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
      const TKind kind = type == DT_REG   ? TKind::File
                         : type == DT_DIR ? TKind::Folder
                         : type == DT_LNK ? TKind::Symlink
                                          : TKind::Other;
      entries.push_back({std::move(name), kind});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const TFolderEntry& a, const TFolderEntry& b) { return a.fName < b.fName; });
    return TStatus::Ok();
  }
  // Changes nothing: it runs the checks in turn and returns the text of the first obstacle, or an
  // empty text when it finds none. Each FolderObstacle call directly follows the resolution whose
  // errno it may need.
  std::string RenameObstacle(const std::string& from, const std::string& to) override {
    std::optional<TSafeEntry> source, target;
    const std::shared_ptr<const TSafeFolder> fromFolder = FolderOfEntry(from, source);
    if (std::string obstacle = FolderObstacle(fromFolder); !obstacle.empty()) return obstacle;
    const std::shared_ptr<const TSafeFolder> toFolder = FolderOfEntry(to, target);
    if (std::string obstacle = FolderObstacle(toFolder); !obstacle.empty()) return obstacle;
    // A rename cannot move a file from one file system to another, even when both folders are
    // writable.
    if (DeviceOf(fromFolder) != DeviceOf(toFolder)) return ErrorText(EXDEV);
    // source and target hold a value here, because a path that did not resolve gave a null folder
    // and returned above.
    if (std::string obstacle = EntryObstacle(*source, true); !obstacle.empty()) return obstacle;
    return EntryObstacle(*target, false);
  }
  std::string RemovalObstacle(const std::string& path) override {
    std::optional<TSafeEntry> entry;
    const std::shared_ptr<const TSafeFolder> folder = FolderOfEntry(path, entry);
    if (std::string obstacle = FolderObstacle(folder); !obstacle.empty()) return obstacle;
    return EntryObstacle(*entry, true);
  }
  // Any kind of entry counts, including a symlink whose target is missing.
  bool EntryExists(const std::string& path) override {
    struct stat st {};
    return StatEntry(path, st);
  }
  std::vector<std::string> ListSymlinkNames(const std::string& folder) override {
    return SymlinkNames(folder);
  }
  // Combines the file's identity, size and two times. A file replaced through a rename normally
  // shows another inode even if its size and modification time match the old ones.
  std::optional<TFileStamp> Stamp(const std::string& path) override {
    struct stat st {};
    if (!StatEntry(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto ns = [](const timespec& t) {
      // The seconds are widened to 64 bits before the multiplication: 5 s and 7 ns give
      // 5,000,000,007.
      return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return TFileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
  }
  TStatus CreatePrivateFile(const std::string& path, std::string_view content) override {
    BeforeChange(path, TFileChangeObserver::TChange::Rewrite);
    // O_EXCL makes the call fail when the name is taken, so an existing file is never overwritten.
    // The mode is given at creation, so there is no moment when others could open the file.
    const int fd = OpenRegularBelow(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return TStatus::LastFileError(path);
    return Closed(fd, path, Checked(WriteAll(fd, content) && ::fsync(fd) == 0, path));
  }
  TStatus RestrictToOwner(const std::string& path) override {
    const int fd = OpenRegularBelow(path, O_RDONLY);
    if (fd < 0) return TStatus::LastFileError(path);
    // The mode is changed through the open descriptor, so it applies to the file that was opened
    // even if the name is given to another one meanwhile.
    return Closed(fd, path, Checked(::fchmod(fd, 0600) == 0, path));
  }

 private:
  void BeforeChange(const std::string& path, TFileChangeObserver::TChange change) {
    // The pointer is loaded once and that copy is both tested and used, so another thread setting
    // null in between cannot lead to a call through null.
    if (TFileChangeObserver* observer = fObserver.load()) observer->BeforeChange(path, change);
  }

  std::atomic<TFileChangeObserver*> fObserver{nullptr};
};

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale
// and the bytes of accented UTF-8 letters stay as they are.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

namespace internal {

std::size_t TotalSize(const std::vector<std::string_view>& pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  return total;
}

// The process number keeps two running processes apart and the atomic counter keeps threads apart.
// Process 41 asking first for "a/x" gets "a/x.tmp41_1", in the same folder as the target, so the
// rename stays within one file system.
std::string TemporaryNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// The order keeps the old file whole until the new one is complete. With sync, the content is
// flushed before the rename, so that after a crash the name does not lead to a half-written file.
TStatus ReplaceFileOn(TFileSystem& fs, TSpareFiles& spares, const std::string& path,
                      const std::vector<std::string_view>& pieces, bool sync) {
  // A spare is used when there is one. The argument of value_or is evaluated either way, so the
  // name counter moves on even then.
  const std::string temporary = spares.Take(fs, path, TotalSize(pieces)).value_or(TemporaryNameFor(path));
  TStatus status = fs.WriteFilePieces(temporary, pieces, sync);
  if (status) status = spares.RenameKeeping(fs, temporary, path);
  if (!status) {
    fs.RemoveFile(temporary).IgnoreFailure();  // a temporary left is removed at the next start
    return status;
  }
  // The rename has already happened here. If this sync fails, the caller gets a failure although
  // path already shows the new content.
  return sync ? fs.SyncFolder(FolderOf(path)) : TStatus::Ok();
}

}  // namespace internal

// Created at the first call and shared by the whole process, so an observer set on it hears the
// changes of every user of this object.
TFileSystem& RealFileSystem() {
  static TRealFileSystem real;
  return real;
}

// The whole name must match. '*' stands for any run of bytes, even none, and '?' for exactly one
// byte; ASCII letters match in either case.
bool MatchesWildcard(std::string_view name, std::string_view wildcard) {
  // Greedy matching with one back-track point: linear in practice, never exponential.
  std::size_t n = 0, w = 0, starW = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (w < wildcard.size() && wildcard[w] == '*') {
      // Notes the star and first lets it take nothing. A later star replaces this point, since the
      // earlier ones never need to be tried again.
      starW = w++;
      starN = n;
    } else if (w < wildcard.size() &&
               (wildcard[w] == '?' || LowerAscii(wildcard[w]) == LowerAscii(name[n]))) {
      ++w;
      ++n;
    } else if (starW != std::string_view::npos) {
      // On a mismatch the last star takes one more byte and matching restarts after it. For
      // "ab12b" and "a*b", the first b matches too early, so the star grows to "b12" and the final
      // b then matches.
      w = starW + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (w < wildcard.size() && wildcard[w] == '*') ++w;
  // The name is used up, so only stars may remain: "ab" matches "ab**" but not "ab?".
  return w == wildcard.size();
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // A bare name lies in the current folder, so "x" gives "." and the result can always be opened
  // as a folder.
  if (slash == std::string::npos) return ".";
  // Cutting at the first character would give an empty text for "/x", so the root is returned by
  // name.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder adds no slash, which would turn a relative name into one at the root.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace platform
