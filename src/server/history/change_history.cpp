#include "server/history/change_history.h"

#include <vector>

#include "platform/file_store.h"

TChangeHistory::TChangeHistory(platform::TFileSystem& aFs, std::string aFolder)
    : fFs(aFs), fFolder(std::move(aFolder)) {}

bool TChangeHistory::Fail(const std::string& aText) {
  fError = "Historique des modifications : " + aText;
  return false;
}

bool TChangeHistory::Open() {
  platform::TFileSystem& fs = fFs;
  if (!fs.DirectoryExists(fFolder))
    if (const platform::TStatus created = fs.CreateDirectory(fFolder); !created)
      return Fail("impossible de creer le dossier " + fFolder + " : " + created.Error());
  std::vector<std::string> names;
  for (std::string& name : fs.ListFileNames(fFolder))
    if (IsHistoryFileName(name)) names.push_back(std::move(name));
  fLast.reset();
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const std::string path = platform::JoinPath(fFolder, *name);
    std::optional<std::string> content(std::in_place);
    if (const platform::TStatus read = fs.ReadFile(path, *content); !read)
      return Fail("lecture impossible de " + path + " : " + read.Error());
    const std::size_t end = content->rfind('\n');
    const std::size_t keep = end == std::string::npos ? 0 : end + 1;
    if (keep != content->size()) {
      fTornFile = *name;
      fTornKeep = keep;
      if (!CutTornTail()) return false;
    }
    if (keep == 0) continue;
    const std::size_t previous = end == 0 ? std::string::npos : content->rfind('\n', end - 1);
    const std::size_t start = previous == std::string::npos ? 0 : previous + 1;
    fLast = ParseEntryLine(std::string_view(*content).substr(start, end - start));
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
  const std::optional<std::string> content = fs.ReadWholeFile(path);
  if (content && content->size() < fTornKeep) return Fail("fichier raccourci : " + path);
  // The whole entries are written again over themselves, unchanged, and the file cut after them.
  if (content) {
    if (const platform::TStatus written =
            fs.WriteFile(path, std::string_view(*content).substr(0, fTornKeep), true);
        !written)
      return Fail("ecriture impossible de " + path + " : " + written.Error());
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
  fLast = std::move(anEntry);
  fLastFile = name;
  fLastFileLength = before + line.size();
  return true;
}
