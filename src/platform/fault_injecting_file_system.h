#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "platform/file_store.h"
#include "platform/files.h"

namespace platform {

// A test double that forwards to another file system (the real one by default) and fails the
// operations a test chooses, as a disk would: a refused rename, a disk that fills up mid-write.
class TFaultInjectingFileSystem : public TFileSystem {
 public:
  enum class TOperation {
    Write,
    Append,
    Read,
    SyncFolder,
    Rename,
    Remove,
    CreateDirectory,
    Link,
    Permissions
  };

  explicit TFaultInjectingFileSystem(TFileSystem& base = RealFileSystem()) : fBase(base) {}

  // The next count calls of op fail (count < 0: every call until cleared).
  void FailNext(TOperation op, int count = 1) { fFailures[op] = count; }
  // Writes and appends store only the first bytes of their content, then fail (a full disk).
  void FillDiskAfter(std::size_t bytes) { fDiskRoom = bytes; }
  // A crash after count more changes (writes, appends, folder syncs, renames, removals, links): every later
  // change fails and does nothing, except that the first one writes half its content, as a write cut
  // by a crash may. Reads still work.
  void CrashAfter(int count) { fChangesBeforeCrash = count; }
  // Changes done so far (counted whether they failed or not).
  int ChangeCount() const { return fChangeCount; }
  void Clear() {
    fFailures.clear();
    fDiskRoom = kUnlimited;
    fChangesBeforeCrash = -1;
  }
  int Calls(TOperation op) const;

  TStatus WriteFile(const std::string& path, std::string_view content, bool sync) override;
  TStatus AppendFile(const std::string& path, std::string_view content, bool sync) override;
  // A write cut by a crash leaves the first half of the new content over the old one.
  TStatus WriteInPlace(const std::string& path, std::string_view content, bool sync) override;
  // A write cut by a crash leaves the first half of the content at its place, the file not cut after it.
  TStatus WriteAt(const std::string& path, std::uint64_t offset, std::string_view content,
                  bool sync) override;
  TStatus ReadFile(const std::string& path, std::string& content) override;
  TStatus ReadPart(const std::string& path, std::uint64_t offset, std::size_t size,
                   std::string& content) override;
  std::optional<std::uint64_t> FileSize(const std::string& path) override { return fBase.FileSize(path); }
  TStatus SyncFolder(const std::string& folder) override;
  TStatus RenameFile(const std::string& from, const std::string& to) override;
  TStatus RemoveFile(const std::string& path) override;
  bool FileExists(const std::string& path) override { return fBase.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return fBase.DirectoryExists(path); }
  TStatus CreateDirectory(const std::string& path) override;
  TStatus LinkFile(const std::string& from, const std::string& to) override;
  std::uint64_t NameCount(const std::string& path) override { return fBase.NameCount(path); }
  std::string RenameObstacle(const std::string& from, const std::string& to) override {
    return fBase.RenameObstacle(from, to);
  }
  std::string RemovalObstacle(const std::string& path) override { return fBase.RemovalObstacle(path); }
  bool EntryExists(const std::string& path) override { return fBase.EntryExists(path); }
  std::vector<std::string> ListFileNames(const std::string& folder) override {
    return fBase.ListFileNames(folder);
  }
  std::optional<TFileStamp> Stamp(const std::string& path) override { return fBase.Stamp(path); }
  // Fails as a read does.
  TStatus ListEntries(const std::string& folder, std::vector<TFolderEntry>& entries) override;
  std::vector<std::string> ListSymlinkNames(const std::string& folder) override {
    return fBase.ListSymlinkNames(folder);
  }
  TStatus RestrictToOwner(const std::string& path) override;
  TStatus CreatePrivateFile(const std::string& path, std::string_view content) override;
  void SetChangeObserver(TFileChangeObserver* observer) override { fBase.SetChangeObserver(observer); }

 private:
  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
  bool ShouldFail(TOperation op);
  // Counts a change; true when the crash has happened (the change must then fail).
  bool Crashed();
  enum class TWriteKind { Replace, Append, InPlace, At };
  TStatus WriteWithFaults(const std::string& path, std::string_view content, bool sync, TWriteKind kind,
                          std::uint64_t offset = 0);

  TFileSystem& fBase;
  std::map<TOperation, int> fFailures;
  std::map<TOperation, int> fCalls;
  std::size_t fDiskRoom = kUnlimited;
  int fChangesBeforeCrash = -1;
  int fChangeCount = 0;
  bool fTornWriteDone = false;
};

// Makes files go through fs for the life of the object, then through the file system they had.
class TScopedFileSystem {
 public:
  TScopedFileSystem(TFiles& files, TFileSystem& fs) : fFiles(files), fPrevious(files.System()) {
    fFiles.UseSystem(fs);
  }
  ~TScopedFileSystem() { fFiles.UseSystem(fPrevious); }
  TScopedFileSystem(const TScopedFileSystem&) = delete;
  TScopedFileSystem& operator=(const TScopedFileSystem&) = delete;

 private:
  TFiles& fFiles;
  TFileSystem& fPrevious;
};

}  // namespace platform
