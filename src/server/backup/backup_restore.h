#pragma once
// Puts a backup archive back as a data folder. The archive is unpacked beside the folder first, so
// that a damaged archive leaves the folder untouched; a folder that is not empty is replaced only when
// asked, and its old content is then moved aside (to <folder>.avant-restauration-<date>-<time>), never
// deleted. A restore takes the lock a server takes on the folder's parent (its working directory): it is
// refused while a server uses the folder, and no server starts on it meanwhile. Only the folders and
// regular files a data folder holds are accepted under "Data/": an entry that would land outside the
// folder (absolute, "..", a link), a device or a name no data folder has refuses the whole archive;
// spares and temporaries are skipped. The restored files get the owner of the folder's parent (or the
// user asked for); the console's secret is readable by its owner only.
#include <cstdint>
#include <optional>
#include <string>

struct TRestoreOptions {
  bool fReplace = false;              // a folder that is not empty is replaced (its content moved aside)
  std::optional<std::string> fOwner;  // user name the files are given to, instead of the parent's owner
};

struct TRestoreOutcome {
  bool fOk = false;
  std::string fMessage;  // what was done, or why nothing was
  std::uint64_t fFiles = 0;
  std::string fPreviousContent;  // where the replaced folder's content went; empty when none
};

TRestoreOutcome RestoreBackup(const std::string& archivePath, const std::string& dataFolder,
                              const TRestoreOptions& options);
