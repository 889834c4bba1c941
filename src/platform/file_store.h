#pragma once
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// Told by the real file system just before it changes a file, on the thread that changes it: a backup
// in progress keeps the version it has yet to archive. Replace: the file leaves its name (renamed over,
// moved away, removed) and the old one can be kept by a second link; Rewrite: its bytes change in place
// (or it is created, when absent).
class TFileChangeObserver {
 public:
  enum class TChange { Replace, Rewrite };
  virtual ~TFileChangeObserver() = default;
  virtual void BeforeChange(const std::string& path, TChange change) = 0;
};

// Identity, size and times of a regular file as the file system gives them (equal stamps: the same
// content, for a file replaced by rename at each change).
struct TFileStamp {
  std::uint64_t fDevice = 0;
  std::uint64_t fInode = 0;
  std::int64_t fSize = 0;
  std::int64_t fModifiedNs = 0;
  std::int64_t fChangedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// An entry of a folder, of the kind the folder gives it (a symlink is never followed).
struct TFolderEntry {
  enum class TKind { File, Folder, Symlink, Other };
  std::string fName;
  TKind fKind = TKind::Other;
  bool operator==(const TFolderEntry&) const = default;
};

// Every file access of the server goes through a TFileSystem, so that tests can inject failures
// (a failed rename, a full disk) the way they would happen on a real disk. A change that fails returns
// a status naming the file and the system's error.
class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // Writes content into path from its start, creating it when missing, and cuts it to that length (a
  // file that exists keeps the disk space it holds); with sync, flushes it to the disk before closing.
  // On failure the file may be left partly written.
  virtual TStatus WriteFile(const std::string& path, std::string_view content, bool sync) = 0;
  // The same for a content given in pieces, written one after the other (a large index is written
  // from the places its parts already lie in memory instead of being gathered first).
  virtual TStatus WriteFilePieces(const std::string& path, const std::vector<std::string_view>& pieces,
                                  bool sync);
  // Appends content at the end of path, creating it if missing.
  virtual TStatus AppendFile(const std::string& path, std::string_view content, bool sync) = 0;
  // Reads the whole regular file path into content.
  virtual TStatus ReadFile(const std::string& path, std::string& content) = 0;
  // The same, nullopt when it fails.
  std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::string content;
    if (!ReadFile(path, content)) return std::nullopt;
    return content;
  }
  // Reads at most size bytes of the regular file path from offset into content (fewer at its end,
  // none past it): a long file's last lines are read without the whole file.
  virtual TStatus ReadPart(const std::string& path, std::uint64_t offset, std::size_t size,
                           std::string& content);
  virtual std::optional<std::uint64_t> FileSize(const std::string& path) = 0;
  // Makes the entries of folder (a rename into it) durable.
  virtual TStatus SyncFolder(const std::string& folder) = 0;
  // Replaces an existing target.
  virtual TStatus RenameFile(const std::string& from, const std::string& to) = 0;
  virtual TStatus RemoveFile(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;  // a regular file
  virtual bool DirectoryExists(const std::string& path) = 0;
  virtual TStatus CreateDirectory(const std::string& path) = 0;  // true when it exists afterwards
  // Names (not paths) of the regular files of folder, sorted.
  virtual std::vector<std::string> ListFileNames(const std::string& folder) = 0;
  // Writes content over path from its start without cutting it (what lay beyond stays), creating it when
  // missing; with sync, flushes the bytes written. For a small file whose reader finds where its content
  // ends by a mark in it: rewriting the blocks it already has needs only those blocks flushed.
  virtual TStatus WriteInPlace(const std::string& path, std::string_view content, bool sync) {
    return WriteFile(path, content, sync);
  }
  // Writes content into path at offset, creating the file when missing, and cuts it just after the
  // content; with sync, flushes the file. Done again with the same content, it leaves the same file: a
  // log's record written at its place, or the log cut back there with an empty content.
  virtual TStatus WriteAt(const std::string& path, std::uint64_t offset, std::string_view content, bool sync);
  // Gives the file at from the second name to; fails when the file system cannot.
  virtual TStatus LinkFile(const std::string& /*from*/, const std::string& to) {
    return TStatus::FileError(to, ENOTSUP);
  }
  // How many names the regular file at path has; 0 when there is none or the file system cannot tell.
  virtual std::uint64_t NameCount(const std::string& /*path*/) { return 0; }
  // Why the regular file from cannot be renamed to to, checked before a request changes anything (the
  // system's error: a folder missing, not a real folder or not writable, the two on different file
  // systems, a folder or a symlink under either name); empty when nothing stands in the way.
  virtual std::string RenameObstacle(const std::string& /*from*/, const std::string& /*to*/) { return ""; }
  // The same for the removal of the regular file path.
  virtual std::string RemovalObstacle(const std::string& /*path*/) { return ""; }
  // Whether anything (a file, a folder, a symlink) has the name path.
  virtual bool EntryExists(const std::string& path) { return FileExists(path) || DirectoryExists(path); }
  // The stamp of the regular file path (never a symlink's target); nullopt when there is none or the file
  // system cannot tell.
  virtual std::optional<TFileStamp> Stamp(const std::string& /*path*/) { return std::nullopt; }
  // The entries of folder but "." and "..", sorted by name; fails, with entries empty, when the folder
  // cannot be read.
  virtual TStatus ListEntries(const std::string& folder, std::vector<TFolderEntry>& entries);
  // Names of the symlinks of folder, sorted (the server never follows one: a start reports them).
  virtual std::vector<std::string> ListSymlinkNames(const std::string& /*folder*/) { return {}; }
  // Makes the regular file path readable and writable by its owner only (a secret).
  virtual TStatus RestrictToOwner(const std::string& /*path*/) { return TStatus::Ok(); }
  // Creates path, which must not exist, readable and writable by its owner only from its creation on,
  // with content, flushed to the disk (a secret, then renamed into place).
  virtual TStatus CreatePrivateFile(const std::string& path, std::string_view content) {
    return WriteFile(path, content, true);
  }
  // Tells observer (not owned; nullptr: none) of every change this file system makes, before it.
  virtual void SetChangeObserver(TFileChangeObserver* /*observer*/) {}
};

// The real file system of the machine.
TFileSystem& RealFileSystem();

// Whether name matches wildcard ("*" any run, "?" one character, letters compared without regard to
// ASCII case).
bool MatchesWildcard(std::string_view name, std::string_view wildcard);

// Folder part of a path ("." when it has none) and the path of name inside folder.
std::string FolderOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace platform
