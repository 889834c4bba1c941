#pragma once
// A file replaced by a save keeps its disk space under a second name, a spare, into which a later save
// is written in place of a new temporary file: an index's spare serves that index's next save, the spare
// of a small file (a line file, the reserved codes) the next small file saved in its folder. An index
// is then neither freed nor allocated at each save (on a disk mounted with online discard, freeing the
// old invoice index took 15 to 22 ms inside the request), and a small save writes into a file the
// folder already names instead of creating one, whose first flush also writes its folder.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_store.h"

namespace platform {

// A spare's name: the replaced file's path + ".spare<pid>_<n>", never given twice, so that a journal
// coming back after a crash never finds a spare made since under a name it lists.
bool IsSpareFileName(const std::string& name);

// The spares kept by one server's files (files.h). Saves may run on a background worker while the event
// loop prepares a request: every operation may be called from either.
class TSpareFiles {
 public:
  // The spare into which the next content of path, of size bytes, is to be written, handed over; nullopt
  // when there is none, or when it is shared with another name (a backup's kept version), which is then
  // let go.
  std::optional<std::string> Take(TFileSystem& fs, const std::string& path, std::size_t size);

  // Renames temporary over path; the replaced file first gets a spare's name and becomes a spare. Fails
  // when the rename failed (nothing changed then).
  TStatus RenameKeeping(TFileSystem& fs, const std::string& temporary, const std::string& path);

  // At start-up: spare, left by the last run, becomes a spare again; one more than a spare per index and
  // per folder, or one shared with another name, is removed. Fails when it had to be removed and could
  // not be.
  TStatus Adopt(TFileSystem& fs, const std::string& spare);

 private:
  // Makes spare the one kept under key; the one it replaces, if any, is removed.
  void Keep(TFileSystem& fs, const std::string& key, const std::string& spare);

  std::mutex fMutex;
  std::map<std::string, std::string> fSpares;  // key -> spare
};

}  // namespace platform
