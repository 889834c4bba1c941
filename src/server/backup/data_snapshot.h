#pragma once
// The data folder as it stood at one instant between two requests, while requests go on changing it:
// the archive writer reads each file from its place unless a request changed it first, in which case
// the version of that instant was kept aside (a second link, or a copy for a file rewritten in place).
// Files created after that instant are left out. Used by the event loop's thread (and the worker that
// writes a request's files), which report their changes through BeforeChange, and by the writer thread.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_store.h"

class TDataSnapshot : public platform::TFileChangeObserver {
 public:
  // dataFolder: the folder backed up ("./Data"); keepFolder: where versions are kept, inside dataFolder's
  // disk (a second link needs the same file system) and left out of the archive by the caller.
  TDataSnapshot(std::string dataFolder, std::string keepFolder);
  // Removes the kept versions.
  ~TDataSnapshot() override;
  TDataSnapshot(const TDataSnapshot&) = delete;
  TDataSnapshot& operator=(const TDataSnapshot&) = delete;

  // Creates the keep folder, emptied of what an interrupted backup left. False when it cannot.
  bool Prepare();
  // Removes keepFolder and the versions an interrupted backup kept in it; false when there was none.
  static bool RemoveKeptVersions(const std::string& keepFolder);

  void BeforeChange(const std::string& path, TChange change) override;

  // The file named relative to the data folder ("Factures/FA10001.db"), opened for reading as it stood
  // at the snapshot's instant; nothing when it is not part of the snapshot (created since) or was
  // opened already. Each opened file is then reported with Archived.
  std::optional<int> OpenForArchive(const std::string& relative);
  void Archived(const std::string& relative);
  // Files that left their name before the writer reached them: open each with OpenForArchive.
  std::vector<std::string> KeptNotArchived();
  // The first failure to keep a version: the archive would not be the folder of one instant.
  std::optional<std::string> Failure();

 private:
  enum class TState { Kept, CreatedSince, Reading, Archived };
  struct TEntry {
    TState fState;
    std::string fKeptPath;
  };

  std::optional<std::string> RelativeName(const std::string& path) const;
  void Keep(const std::string& path, const std::string& relative, TChange change);
  // A file about to be rewritten in place may be, under another name, one the writer is reading or a
  // version kept by a second link (the request log's spare is the log of before): the rewrite waits for
  // the reading, and the kept version gets bytes of its own first.
  void Unshare(const std::string& path, std::unique_lock<std::mutex>& lock);

  std::string fDataFolder;  // lexically normal, no trailing slash
  std::string fKeepFolder;
  std::mutex fMutex;
  std::condition_variable fArchived;
  std::unordered_map<std::string, TEntry> fEntries;
  using TFileId = std::pair<dev_t, ino_t>;
  std::map<TFileId, std::string> fLinkedVersions;  // file of a kept link -> its name
  std::map<TFileId, std::string> fFilesBeingRead;  // file the writer reads -> its name
  std::uint64_t fKeptCount = 0;
  std::optional<std::string> fFailure;
};
