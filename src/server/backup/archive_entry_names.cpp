#include "server/backup/archive_entry_names.h"

#include <algorithm>
#include <array>

#include "platform/file_transaction.h"
#include "platform/spare_files.h"
#include "server/document_files.h"

namespace {

// The folders of a data folder: the documents' line files, the delivery notes, the trash, and the
// consistency check's reports.
constexpr std::array<const char*, 6> kStandardFolders = {"Factures",        "Devis",    "Avoirs",
                                                         "BonsDeLivraison", "Poubelle", "Verifications"};

bool IsStandardFolder(const std::string& name) {
  return std::any_of(kStandardFolders.begin(), kStandardFolders.end(),
                     [&](const char* folder) { return name == folder; });
}

// A single component of printable characters: no control character can hide in an operator's listing.
bool IsPlainComponent(const std::string& name) {
  return IsSingleFileNameComponent(name) && std::none_of(name.begin(), name.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

}  // namespace

bool IsWorkingFileName(const std::string& name) {
  return platform::IsSpareFileName(name) || platform::IsTemporaryFileName(name);
}

bool IsDataFolderEntry(const std::string& relative, bool isFolder) {
  const std::size_t slash = relative.find('/');
  if (slash == std::string::npos) return isFolder ? IsStandardFolder(relative) : IsPlainComponent(relative);
  const std::string folder = relative.substr(0, slash), name = relative.substr(slash + 1);
  return !isFolder && IsStandardFolder(folder) && IsPlainComponent(name);
}
