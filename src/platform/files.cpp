/*
 * Stands between the program and the file system: it routes file operations either into the open
 * transaction or onto the disk. With a transaction open, durable replacements, renames and
 * removals are only prepared there, and reads ask it where a path's content now lies. Without one,
 * they act on disk, some of them through a background worker when that is allowed. Reads settle
 * the background work first, so that they don't look at a file still being written. Quick
 * replacements, appends, set-asides and new directories bypass the transaction and act at once.
 */
#include "platform/files.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/file_store_internal.h"
#include "platform/file_transaction.h"

namespace platform {

using internal::ReplaceFileOn;

// Only the address of fs is kept, so it must outlive this object or its replacement by UseSystem.
TFiles::TFiles(TFileSystem& fs) : fFs(&fs) {}

// Background tasks use this object and its spares, so they must be settled before the members go.
TFiles::~TFiles() {
  Settle();
  fFinishing.Finish();
}

// A task already started holds a reference to the old file system; settling first lets the caller
// dispose of that one afterwards.
void TFiles::UseSystem(TFileSystem& fs) {
  Settle();
  fFs = &fs;
}

std::optional<std::string> TFiles::Located(const std::string& path) const {
  return fTransaction != nullptr ? fTransaction->Locate(path) : std::optional<std::string>(path);
}

// A count, not a flag, so that scopes may nest.
TBackgroundReplacementScope::TBackgroundReplacementScope(TFiles& files) : fFiles(files) {
  ++fFiles.fBackgroundScopes;
}

TBackgroundReplacementScope::~TBackgroundReplacementScope() {
  fFiles.Settle();
  --fFiles.fBackgroundScopes;
}

// Takes one of three ways: prepared in the transaction, written here before returning, or handed
// to the worker. In the second, onFailure runs before the return and may be empty.
void TFiles::ReplaceFileDurablyInBackground(const std::string& path, std::string content,
                                            std::function<void()> onFailure) {
  if (fTransaction != nullptr) {
    fTransaction->PrepareReplacementInBackground(path, std::move(content), std::move(onFailure));
    return;
  }
  if (!BackgroundAllowed()) {
    Settle();
    if (!ReplaceFileOn(*fFs, fSpares, path, {content}, true) && onFailure) onFailure();
    return;
  }
  // Two replacements of one path must not overlap, so an earlier one still pending is finished
  // first.
  if (fBackground.IsPending(path)) Settle();
  TFileSystem& fs = *fFs;
  // The task owns its copies of path and content, because the caller's may be gone when it runs.
  fBackground.Start(
      path,
      [&fs, this, path, content = std::move(content)] {
        return ReplaceFileOn(fs, fSpares, path, {content}, true).IsOk();
      },
      std::move(onFailure));
}

// The rename itself is made before returning, so its failure reaches the caller; only the flushing
// of the folders is left to the worker.
TStatus TFiles::RenameFileSyncingInBackground(const std::string& from, const std::string& to) {
  if (fTransaction != nullptr) return fTransaction->PrepareRename(from, to);
  if (!BackgroundAllowed()) return RenameFile(from, to);
  Settle();
  if (TStatus renamed = fFs->RenameFile(from, to); !renamed) return renamed;
  // Moving a/x to a/y flushes a once; moving a/x to b/y flushes b, then a.
  std::vector<std::string> folders{FolderOf(to)};
  if (FolderOf(from) != folders[0]) folders.push_back(FolderOf(from));
  TFileSystem& fs = *fFs;
  fBackground.Start(
      "",
      [&fs, folders] {
        bool ok = true;
        // SyncFolder stands before ok in the condition, so the second folder is flushed even when
        // the first failed.
        for (const std::string& folder : folders) ok = fs.SyncFolder(folder) && ok;
        return ok;
      },
      nullptr);
  return TStatus::Ok();
}

TStatus TFiles::ReplaceFileDurably(const std::string& path, std::string_view content) {
  return ReplaceFileDurably(path, std::vector<std::string_view>{content});
}

TStatus TFiles::ReplaceFileDurably(const std::string& path, const std::vector<std::string_view>& pieces) {
  if (fTransaction != nullptr) return fTransaction->PrepareReplacement(path, pieces);
  if (fBackground.IsPending(path)) Settle();
  return ReplaceFileOn(*fFs, fSpares, path, pieces, true);
}

TStatus TFiles::ReplaceFileQuickly(const std::string& path, std::string_view content) {
  if (fBackground.IsPending(path)) Settle();
  return ReplaceFileOn(*fFs, fSpares, path, {content}, false);
}

// Rewrites by swapping two files. For "s" with an earlier version: the content goes to "s.spare",
// "s" gets the second name "s.previous", the spare is renamed over "s", and "s.previous" becomes
// the new "s.spare". On a first write there is nothing to link, so no spare remains.
TStatus TFiles::ReplaceFileReusingSpare(const std::string& path, std::string_view content) {
  if (fBackground.IsPending(path)) Settle();
  TFileSystem& fs = *fFs;
  const std::string spare = path + ".spare";
  const std::string previous = path + ".previous";
  if (!fs.WriteFile(spare, content, false)) return ReplaceFileOn(fs, fSpares, path, {content}, false);
  // The name must be free, or the link below would fail.
  fs.RemoveFile(previous).IgnoreFailure();  // left by an interrupted rewrite, if there
  // The replaced file keeps a second name across the rename, and takes the spare's place after it.
  const bool kept = fs.LinkFile(path, previous).IsOk();  // fails as well when there is no file yet
  // On failure path still has its old content, and only the extra name is taken away.
  if (TStatus renamed = fs.RenameFile(spare, path); !renamed) {
    if (kept) fs.RemoveFile(previous).IgnoreFailure();
    return renamed;
  }
  // Without it the next rewrite writes a new spare: nothing is lost.
  if (kept) fs.RenameFile(previous, spare).IgnoreFailure();
  return TStatus::Ok();
}

TStatus TFiles::AppendToFile(const std::string& path, std::string_view content) {
  Settle();
  return fFs->AppendFile(path, content, false);
}

// With a rename of a to b prepared, reading b opens a on disk, while reading a gives nullopt as if
// the file were missing.
std::optional<std::string> TFiles::ReadWholeFile(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location ? fFs->ReadWholeFile(*location) : std::nullopt;
}

std::optional<std::uint64_t> TFiles::FileSize(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location ? fFs->FileSize(*location) : std::nullopt;
}

bool TFiles::FileExists(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location && fFs->FileExists(*location);
}

bool TFiles::EntryExists(const std::string& path) {
  Settle();
  const std::optional<std::string> location = Located(path);
  return location && fFs->EntryExists(*location);
}

std::optional<std::string> TFiles::LocateForReading(const std::string& path) {
  Settle();
  return Located(path);
}

bool TFiles::DirectoryExists(const std::string& path) {
  Settle();
  return fFs->DirectoryExists(path);
}

TStatus TFiles::CreateDirectory(const std::string& path) {
  Settle();
  return fFs->CreateDirectory(path);
}

// Outside a transaction, a failure can also come from a flush, when the file already bears its new
// name. The source folder is flushed even if the target's flush failed.
TStatus TFiles::RenameFile(const std::string& from, const std::string& to) {
  if (fTransaction != nullptr) return fTransaction->PrepareRename(from, to);
  Settle();
  if (TStatus renamed = fFs->RenameFile(from, to); !renamed) return renamed;
  TStatus status = fFs->SyncFolder(FolderOf(to));
  if (FolderOf(from) != FolderOf(to))
    status = FirstFailure(std::move(status), fFs->SyncFolder(FolderOf(from)));
  return status;
}

TStatus TFiles::RemoveFile(const std::string& path) {
  if (fTransaction != nullptr) return fTransaction->PrepareRemoval(path);
  Settle();
  return fFs->RemoveFile(path);
}

TStatus TFiles::SetAside(const std::string& path, std::string& newName) {
  Settle();
  std::string name;
  // The empty name makes the first round run; if ".ecarte-1" is taken, ".ecarte-2" is tried, and
  // so on.
  for (int n = 1; name.empty() || fFs->EntryExists(name); ++n) name = path + ".ecarte-" + std::to_string(n);
  // newName is written only once the rename has succeeded.
  if (TStatus renamed = fFs->RenameFile(path, name); !renamed) return renamed;
  newName = name;
  // Set aside all the same: a crash may give the old name back, and the next start sets it aside again.
  fFs->SyncFolder(FolderOf(path)).IgnoreFailure();
  return TStatus::Ok();
}

// Copies what the request sees of from, held whole in memory. The write goes through
// ReplaceFileDurably, so within a transaction the copy is prepared with the other changes.
TStatus TFiles::CopyFile(const std::string& from, const std::string& to) {
  Settle();
  const std::optional<std::string> location = Located(from);
  if (!location) return TStatus::FileError(from, ENOENT);
  std::string content;
  if (TStatus read = fFs->ReadFile(*location, content); !read) return read;
  return ReplaceFileDurably(to, content);
}

std::vector<std::string> TFiles::ListFiles(const std::string& folder, std::string_view wildcard) {
  Settle();
  std::vector<std::string> names = fFs->ListFileNames(folder);
  // Adjusted before the wildcard is applied, so that names the request adds are filtered too.
  if (fTransaction != nullptr) fTransaction->AdjustListing(folder, names);
  if (wildcard.empty()) return names;
  std::erase_if(names, [wildcard](const std::string& name) { return !MatchesWildcard(name, wildcard); });
  return names;
}

}  // namespace platform
