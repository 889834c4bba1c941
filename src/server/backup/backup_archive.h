#pragma once
// The archive of a backup: the data folder of one instant as a gzip-compressed tar file whose entries
// are named "Data/...", written under a temporary name, made durable, then given its final name, so
// that an archive under a backup's name is always complete. Runs on the backup's own thread.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "server/backup/data_snapshot.h"

inline constexpr const char* CONST_ARCHIVE_TOP_FOLDER = "Data";

struct TBackupOutcome {
  bool fOk = false;
  std::string fError;  // why it failed
  std::uint64_t fBytes = 0;
  std::uint64_t fFiles = 0;
};

// Writes the snapshot of dataFolder into archivePath; keepFolderName (a folder directly inside
// dataFolder) is left out. When cancel becomes true the writing stops and nothing is left behind.
TBackupOutcome WriteBackupArchive(TDataSnapshot& snapshot, const std::string& dataFolder,
                                  const std::string& keepFolderName, const std::string& archivePath,
                                  const std::atomic<bool>& cancel);

// Archive names carry their local date and time, so that their byte order is their age order:
// "sauvegarde-20261215-233000.tar.gz".
std::string BackupArchiveName(const std::tm& local);
// The archives of folder (names only), oldest first.
std::vector<std::string> BackupArchives(const std::string& folder);
// The date and time text ("15/12/2026 23:30:00") of an archive name; empty when it is not one.
std::string BackupArchiveTime(const std::string& name);
// The local time an archive name carries (when its backup began); nothing when it is not one.
std::optional<std::time_t> BackupArchiveStart(const std::string& name);
// Removes the oldest archives of folder until keep remain (at least one is always kept).
void PruneBackupArchives(const std::string& folder, int keep);
