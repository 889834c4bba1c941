#pragma once
// The archive of a backup: the data folder of one instant as a zstd- or gzip-compressed tar file whose
// entries are named "Data/...", written under a temporary name, made durable, then given its final name,
// so that an archive under a backup's name is always complete. Runs on the backup's own thread.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "server/backup/data_snapshot.h"

inline constexpr const char* CONST_ARCHIVE_TOP_FOLDER = "Data";

// Suffix added to an archive's name while it is being written.
inline constexpr const char* CONST_PARTIAL_SUFFIX = ".partiel";

enum class TBackupFormat { Zst, Gz };

// True when the archive library can write zstd.
bool ZstdAvailable();

struct TBackupOutcome {
  bool fOk = false;
  std::string fError;  // why it failed
  std::uint64_t fBytes = 0;
  std::uint64_t fFiles = 0;
  std::vector<std::string> fLeftOut;  // entries of the data folder not archived (links, foreign names)
};

// Writes the snapshot of dataFolder into archivePath; keepFolderName (a folder directly inside
// dataFolder) is left out. When cancel becomes true the writing stops and nothing is left behind. The
// data folder is listed through fs.
TBackupOutcome WriteBackupArchive(platform::TFileSystem& fs, TDataSnapshot& snapshot,
                                  const std::string& dataFolder, const std::string& keepFolderName,
                                  const std::string& archivePath, const std::atomic<bool>& cancel,
                                  TBackupFormat format = TBackupFormat::Gz);

// Archive names carry the local date and time their backup began:
// "sauvegarde-20261215-233000.tar.zst" (or ".tar.gz").
std::string BackupArchiveName(const std::tm& local, TBackupFormat format);
// The date and time text ("15/12/2026 23:30:00") of an archive name; empty when it is not one.
std::string BackupArchiveTime(const std::string& name);
// The local time an archive name carries (when its backup began); nothing when it is not one.
std::optional<std::time_t> BackupArchiveStart(const std::string& name);

struct TArchiveInFolder {
  std::string fName;
  // When it was taken: the time its name carries, or the file's time when that is earlier (a file
  // cannot have been written before its backup began: the name is then not to be believed).
  std::time_t fTaken = 0;
};
// The folder of archives is listed, and its archives removed, through fs.
// The archives of folder (regular files, never a symlink), of both formats, oldest first.
std::vector<TArchiveInFolder> BackupArchives(platform::TFileSystem& fs, const std::string& folder);
// The newest archive of folder taken at now or before; nothing when there is none.
std::optional<TArchiveInFolder> LastArchiveBefore(platform::TFileSystem& fs, const std::string& folder,
                                                  std::time_t now);
// After the backup justMade, taken at takenAt: removes archives of folder until keep remain (justMade
// always among them). Archives dated after takenAt were taken while the clock ran ahead, at an unknown
// time before justMade: they go first, then the oldest. The names removed (one that could not be
// removed is not among them).
std::vector<std::string> PruneBackupArchives(platform::TFileSystem& fs, const std::string& folder, int keep,
                                             const std::string& justMade, std::time_t takenAt);
// Removes the archives an interrupted backup left under their writing name; the names removed.
std::vector<std::string> RemoveInterruptedArchives(platform::TFileSystem& fs, const std::string& folder);
