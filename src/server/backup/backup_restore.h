#pragma once
// Puts a backup archive back as a data folder. The archive is unpacked beside the folder first, so
// that a damaged archive leaves the folder untouched; a folder that is not empty is replaced only when
// asked, and its old content is then moved aside (to <folder>.avant-restauration-<date>-<time>), never
// deleted. Only folders and regular files under "Data/" are accepted: an entry that would land outside
// the folder (absolute, "..", a link) refuses the whole archive.
#include <cstdint>
#include <string>

struct TRestoreOutcome {
  bool fOk = false;
  std::string fMessage;          // what was done, or why nothing was
  std::uint64_t fFiles = 0;
  std::string fPreviousContent;  // where the replaced folder's content went; empty when none
};

TRestoreOutcome RestoreBackup(const std::string& archivePath, const std::string& dataFolder, bool replace);
