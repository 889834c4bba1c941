#include "server/backup/archive_entry_names.h"

#include <algorithm>

#include "platform/file_transaction.h"
#include "platform/spare_files.h"
#include "server/document_files.h"

namespace {

// A single component of printable characters: no control character can hide in an operator's listing.
bool IsPlainComponent(const std::string& name) {
  return IsSingleFileNameComponent(name) && std::none_of(name.begin(), name.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

// The server's folders (Factures, Poubelle, Historique, ...) are named plainly; a hidden folder is a
// backup's or a tool's working folder.
bool IsDataSubfolder(const std::string& name) {
  return IsPlainComponent(name) && name[0] != '.';
}

}  // namespace

bool IsWorkingFileName(const std::string& name) {
  return platform::IsSpareFileName(name) || platform::IsTemporaryFileName(name);
}

bool IsDataFolderEntry(const std::string& relative, bool isFolder) {
  const std::size_t slash = relative.find('/');
  if (slash == std::string::npos) return isFolder ? IsDataSubfolder(relative) : IsPlainComponent(relative);
  const std::string folder = relative.substr(0, slash), name = relative.substr(slash + 1);
  return !isFolder && IsDataSubfolder(folder) && IsPlainComponent(name);
}
