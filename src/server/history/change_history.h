#pragma once
// The history of changes under ./Data/Historique: one file per month ("historique-yyyy-mm.log"), to
// which entries are only ever appended, each flushed to the disk before the change it describes is
// answered. Each entry names the digest of the one before it, across files (history_entry.h).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_store.h"
#include "server/history/history_entry.h"

inline constexpr const char* CONST_HISTORY_FOLDER = "./Data/Historique";

class TChangeHistory {
 public:
  // The history in aFolder, read and written through aFs.
  explicit TChangeHistory(platform::TFileSystem& aFs, std::string aFolder = CONST_HISTORY_FOLDER);

  // Finds where the chain ends (the last entry of the last file), cutting off first a last line that a
  // crash left incomplete: its entry was never flushed whole, so its change was never made. False, with
  // Error(), when the folder cannot be made or read, or its last entry cannot be read.
  bool Open();
  bool HasEntries() const { return fLast.has_value(); }
  // The last entry; a genesis entry without its subjects.
  const std::optional<THistoryEntry>& LastEntry() const { return fLast; }
  // Numbers the entry, chains it to the last one and appends it to the file of its time's month, flushed.
  // False (Error() says why) when it could not be written whole: it does not count, and what was
  // written of it is cut off before the next entry.
  bool Append(THistoryEntry anEntry);
  const std::string& Error() const { return fError; }
  const std::string& Folder() const { return fFolder; }

 private:
  platform::TFileSystem& fFs;
  // Cuts the file that a failed append left with part of an entry back to its entries.
  bool CutTornTail();
  bool Fail(const std::string& aText);

  std::string fFolder;
  std::optional<THistoryEntry> fLast;
  std::string fLastFile;
  std::uint64_t fLastFileLength = 0;
  // A failed append: the file it began to write, and how many of its bytes are whole entries.
  std::optional<std::string> fTornFile;
  std::uint64_t fTornKeep = 0;
  std::string fError;
};
