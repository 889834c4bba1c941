/*
 * Unpacks an archive into a staging folder beside the data folder, checks it, then swaps it in by
 * renaming. RestoreBackup calls Unpack, which filters entry names through InsideDataFolder and
 * hands each regular file to WriteEntryData; the first error comes back as text and ends the
 * restore. The data folder keeps its place until unpacking has succeeded and Factures.xml has been
 * found.
 */
#include "server/backup/backup_restore.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "server/backup/backup_archive.h"

namespace fs = std::filesystem;

namespace {

// The path inside the data folder of an archive entry "Data/...", or empty when the entry is not one
// (the top folder itself gives ".").
std::string InsideDataFolder(const std::string& entryName) {
  const std::string top = std::string(CONST_ARCHIVE_TOP_FOLDER);
  // Tar folder entries usually end with a slash, so "Data/" and "Data" both give ".".
  // "Data/a/b.xml" gives "a/b.xml", while "Database/x" gives nothing because the slash is part of
  // the compared prefix.
  std::string name = entryName;
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (name == top) return ".";
  if (name.compare(0, top.size() + 1, top + "/") != 0) return "";
  const fs::path inside(name.substr(top.size() + 1));
  if (inside.empty() || inside.is_absolute()) return "";
  // Components are tested one by one, so "Data/a/../../x" is refused although it starts with the
  // right folder.
  for (const fs::path& part : inside)
    if (part == ".." || part == "." || part.empty()) return "";
  return inside.string();
}

bool WriteEntryData(archive* reader, const fs::path& target, std::string& error) {
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "impossible de creer " + target.string();
    return false;
  }
  bool ok = true;
  const void* block;
  size_t size;
  la_int64_t offset;
  int status;
  while (ok && (status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    const char* data = static_cast<const char*>(block);
    for (size_t done = 0; ok && done < size;) {
      // Each block carries its own offset in the file, and pwrite may take less than asked: a
      // 65536-byte block of which 40000 bytes were written resumes at offset + 40000.
      const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
      ok = put > 0;
      done += put > 0 ? static_cast<size_t>(put) : 0;
    }
  }
  // Any status but end of data fails the file here, libarchive's warnings included; a failed write
  // skips this test and gets its own message below.
  if (ok && status != ARCHIVE_EOF) {
    error = std::string("archive illisible : ") + (archive_error_string(reader) ? archive_error_string(reader) : "");
    ok = false;
  } else if (!ok) {
    error = "ecriture impossible dans " + target.string();
  }
  if (ok && ::fsync(fd) != 0) ok = false, error = "fsync impossible : " + target.string();
  ::close(fd);
  return ok;
}

// Unpacks archivePath into the empty folder staging; the count of files, or an error.
bool Unpack(const std::string& archivePath, const fs::path& staging, std::uint64_t& files, std::string& error) {
  std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) {
    error = "archive illisible : " + archivePath;
    return false;
  }
  archive_entry* entry;
  int status;
  std::vector<fs::path> folders{staging};
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const std::string inside = InsideDataFolder(name);
    const auto type = archive_entry_filetype(entry);
    // A hard link can be reported with the regular-file type, so it needs its own test. The name
    // "." is accepted for a folder only, since a file cannot replace the staging folder.
    if (inside.empty() || (type != AE_IFDIR && type != AE_IFREG) || archive_entry_hardlink(entry) != nullptr ||
        (type == AE_IFREG && inside == ".")) {
      error = "entree refusee dans l'archive : " + name;
      return false;
    }
    const fs::path target = inside == "." ? staging : staging / inside;
    std::error_code ec;
    if (type == AE_IFDIR) {
      fs::create_directories(target, ec);
      folders.push_back(target);
      if (ec) return error = "impossible de creer " + target.string(), false;
      continue;
    }
    // A tar file need not list a folder before the files in it, so the parent is made on demand.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return error = "impossible de creer " + target.parent_path().string(), false;
    if (!WriteEntryData(reader.get(), target, error)) return false;
    ++files;
  }
  if (status != ARCHIVE_EOF) {
    const char* text = archive_error_string(reader.get());
    error = std::string("archive illisible : ") + (text ? text : archivePath);
    return false;
  }
  // Syncing a folder makes the names created in it durable. It is done after the last entry,
  // because each file added changes its folder again; a folder that cannot be opened does not fail
  // the restore.
  for (const fs::path& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) ::fsync(fd), ::close(fd);
  }
  return true;
}

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

TRestoreOutcome RestoreBackup(const std::string& archivePath, const std::string& dataFolder, bool replace) {
  TRestoreOutcome outcome;
  std::error_code ec;
  fs::path folder = fs::path(dataFolder).lexically_normal();
  // "/srv/Data/" has no file name part and becomes "/srv/Data". With the slash kept, appending
  // ".restauration" would name a folder inside the data folder instead of one beside it.
  if (folder.has_filename() == false) folder = folder.parent_path();
  const bool occupied = fs::exists(folder, ec) && !(fs::is_directory(folder, ec) && fs::is_empty(folder, ec));
  if (occupied && !replace) {
    outcome.fMessage = "Restauration refusee : " + folder.string() +
                       " n'est pas vide (--force le remplace, son contenu etant mis de cote)";
    return outcome;
  }
  const fs::path staging = folder.string() + ".restauration";
  // Leftovers of an interrupted restore must go first: WriteEntryData refuses to write over an
  // existing file.
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) {
    outcome.fMessage = "Restauration impossible : " + staging.string() + " ne peut pas etre cree";
    return outcome;
  }
  std::string error;
  // When Unpack fails, its error is kept because the second test is not evaluated. Otherwise the
  // assignment sets error to empty or to the missing-file message, and comparing it with ""
  // decides.
  if (!Unpack(archivePath, staging, outcome.fFiles, error) ||
      (error = fs::exists(staging / "Factures.xml") ? "" : "archive incomplete : pas de Factures.xml") != "") {
    fs::remove_all(staging, ec);
    outcome.fMessage = "Restauration impossible : " + error;
    return outcome;
  }
  if (occupied) {
    outcome.fPreviousContent = folder.string() + ".avant-restauration-" + Stamp();
    fs::rename(folder, outcome.fPreviousContent, ec);
  } else {
    fs::remove(folder, ec);  // an empty folder
    ec.clear();
  }
  // ec still holds the result of moving the old content aside, so the new tree is not moved in if
  // that failed.
  if (!ec) fs::rename(staging, folder, ec);
  if (ec) {
    outcome.fMessage = "Restauration impossible : " + ec.message();
    return outcome;
  }
  outcome.fOk = true;
  outcome.fMessage = "Restauration terminee : " + std::to_string(outcome.fFiles) + " fichiers dans " +
                     folder.string();
  if (!outcome.fPreviousContent.empty()) outcome.fMessage += " (ancien contenu : " + outcome.fPreviousContent + ")";
  return outcome;
}
