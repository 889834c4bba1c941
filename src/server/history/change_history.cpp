#include "server/history/change_history.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_store.h"

TChangeHistory::TChangeHistory(platform::TFileSystem& aFs, std::string aFolder)
    : fFs(aFs), fFolder(std::move(aFolder)) {}

bool TChangeHistory::Fail(const std::string& aText) {
  fError = "Historique des modifications : " + aText;
  return false;
}

namespace {

// The history's files are read this much at a time: a genesis entry's line can be far longer.
constexpr std::size_t kReadPiece = 1 << 20;

// The position of the last aChar among the first anEnd bytes of the file, or nullopt when there is none
// (or the file could not be read: aStatus then says why).
std::optional<std::uint64_t> LastOf(platform::TFileSystem& aFs, const std::string& aPath, std::uint64_t anEnd,
                                    char aChar, platform::TStatus& aStatus) {
  std::string piece;
  while (anEnd > 0) {
    const std::uint64_t from = anEnd > kReadPiece ? anEnd - kReadPiece : 0;
    aStatus = aFs.ReadPart(aPath, from, static_cast<std::size_t>(anEnd - from), piece);
    if (!aStatus) return std::nullopt;
    if (const void* at = ::memrchr(piece.data(), aChar, piece.size()))
      return from + static_cast<std::uint64_t>(static_cast<const char*>(at) - piece.data());
    anEnd = from;
  }
  return std::nullopt;
}

}  // namespace

bool TChangeHistory::Open() {
  platform::TFileSystem& fs = fFs;
  if (!fs.DirectoryExists(fFolder))
    if (const platform::TStatus created = fs.CreateDirectory(fFolder); !created)
      return Fail("impossible de creer le dossier " + fFolder + " : " + created.Error());
  std::vector<std::string> names;
  for (std::string& name : fs.ListFileNames(fFolder))
    if (IsHistoryFileName(name)) names.push_back(std::move(name));
  fLast.reset();
  // Only the end of the last file that holds an entry is read: its last line is the chain's end.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const std::string path = platform::JoinPath(fFolder, *name);
    platform::TStatus read = platform::TStatus::Ok();
    std::string piece;
    const std::optional<std::uint64_t> length = fs.FileSize(path);
    // What cannot tell its size (not a regular file) says why when read.
    if (!length) read = fs.ReadPart(path, 0, 0, piece);
    if (!read) return Fail("lecture impossible de " + path + " : " + read.Error());
    const std::uint64_t size = length.value_or(0);
    const std::optional<std::uint64_t> end = LastOf(fs, path, size, '\n', read);
    if (!read) return Fail("lecture impossible de " + path + " : " + read.Error());
    const std::uint64_t keep = end ? *end + 1 : 0;
    if (keep != size) {
      fTornFile = *name;
      fTornKeep = keep;
      if (!CutTornTail()) return false;
    }
    if (!end) continue;
    const std::optional<std::uint64_t> previous = LastOf(fs, path, *end, '\n', read);
    if (!read) return Fail("lecture impossible de " + path + " : " + read.Error());
    // A genesis entry's subjects (every document) are never needed again: they are not kept.
    TEntryLineParser line(false);
    for (std::uint64_t at = previous ? *previous + 1 : 0; at < *end; at += piece.size()) {
      read = fs.ReadPart(path, at, static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, *end - at)),
                         piece);
      if (!read) return Fail("lecture impossible de " + path + " : " + read.Error());
      if (piece.empty()) break;
      line.Add(piece);
    }
    fLast = line.Finish();
    if (!fLast) return Fail("derniere entree illisible dans " + path + " (borvan_server --verify-history)");
    fLastFile = *name;
    fLastFileLength = keep;
    return true;
  }
  return true;
}

bool TChangeHistory::CutTornTail() {
  const std::string path = platform::JoinPath(fFolder, *fTornFile);
  platform::TFileSystem& fs = fFs;
  const std::optional<std::uint64_t> size = fs.FileSize(path);
  if (size && *size < fTornKeep) return Fail("fichier raccourci : " + path);
  // The file is cut after its whole entries, which stay as they are.
  if (size) {
    if (const platform::TStatus cut = fs.WriteAt(path, fTornKeep, "", true); !cut)
      return Fail("ecriture impossible de " + path + " : " + cut.Error());
  }
  fTornFile.reset();
  return true;
}

bool TChangeHistory::Append(THistoryEntry anEntry) {
  fError.clear();
  if (fTornFile && !CutTornTail()) return false;
  anEntry.fNumber = fLast ? fLast->fNumber + 1 : 1;
  anEntry.fPrevious = fLast ? fLast->fDigest : CONST_HISTORY_NO_PREVIOUS;
  anEntry.fDigest = EntryDigest(anEntry);
  // A clock put back never sends an entry into an earlier month's file: the files are read in name order.
  std::string name = HistoryFileNameFor(anEntry.fTime);
  if (name < fLastFile) name = fLastFile;
  const std::string path = platform::JoinPath(fFolder, name);
  const std::string line = EntryLine(anEntry);
  platform::TFileSystem& fs = fFs;
  const bool sameFile = name == fLastFile;
  const std::uint64_t before = sameFile ? fLastFileLength : fs.FileSize(path).value_or(0);
  // A new file's name must reach the disk too before the entry counts.
  platform::TStatus written = fs.AppendFile(path, line, true);
  if (written && !sameFile) written = fs.SyncFolder(fFolder);
  if (!written) {
    fTornFile = name;
    fTornKeep = before;
    return Fail("ecriture impossible de " + path + " : " + written.Error());
  }
  if (anEntry.fRequest == CONST_HISTORY_GENESIS) anEntry.fSubjects = {};
  fLast = std::move(anEntry);
  fLastFile = name;
  fLastFileLength = before + line.size();
  return true;
}
