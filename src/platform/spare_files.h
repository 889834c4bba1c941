#pragma once
// An index replaced by its next save keeps its disk space under a second name, a spare, into which the
// save after is written in place. Nothing is freed and nothing allocated at each save: on a disk
// mounted with online discard, freeing the old invoice index took 15 to 22 ms inside the request, and
// allocating the new one's blocks adds to every save.
#include <optional>
#include <string>

#include "platform/file_store.h"

namespace platform {

// A spare's name: its file's path + ".spare<pid>_<n>", never given twice, so that a journal coming back
// after a crash never finds a spare made since under a name it lists.
bool IsSpareFileName(const std::string& name);

// The spare kept for path, handed over for its next save (written in place of a new temporary file);
// nullopt when there is none or it is shared with another name (a backup's kept version), in which
// case that name is let go.
std::optional<std::string> TakeSpare(TFileSystem& fs, const std::string& path);

// Renames temporary over path; a replaced file of an index's size first gets a spare's name and becomes
// path's spare. False when the rename failed (nothing changed then).
bool RenameKeepingSpare(TFileSystem& fs, const std::string& temporary, const std::string& path);

// At start-up: spare, left by the last run, becomes its file's spare again; one left over beside it, or
// one shared with another name, is removed. False when it had to be removed and could not be.
bool AdoptSpare(TFileSystem& fs, const std::string& spare);

}  // namespace platform
