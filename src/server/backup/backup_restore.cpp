/*
 * Restores a backup by unpacking it beside the data folder and swapping it in by rename.
 * RestoreBackup takes the lock in the parent folder; under it, RestoreLocked checks the target and
 * settles the owner, and TUnpacker fills a staging folder, gives up at the first entry it refuses,
 * and flushes the result to the disk. Only then is the old content renamed aside and the staging
 * folder put in its place, so a failure up to that point leaves the existing data as it was.
 */
#include "server/backup/backup_restore.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "server/backup/archive_entry_names.h"
#include "server/backup/backup_archive.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kConsoleToken = "console.token";

// The path inside the data folder of an archive entry "Data/...", or empty when the entry is not one
// (the top folder itself gives ".").
std::string InsideDataFolder(const std::string& entryName) {
  const std::string top = std::string(CONST_ARCHIVE_TOP_FOLDER);
  // Folder entries carry a trailing slash, which would keep "Data/" from matching the top folder's
  // name.
  std::string name = entryName;
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (name == top) return ".";
  // The slash belongs to the comparison: "Data/Factures/FA10001.db" gives "Factures/FA10001.db",
  // while "Database/x" gives an empty result.
  if (name.compare(0, top.size() + 1, top + "/") != 0) return "";
  const fs::path inside(name.substr(top.size() + 1));
  if (inside.empty() || inside.is_absolute()) return "";
  // A ".." part could lead the target out of the staging folder.
  for (const fs::path& part : inside)
    if (part == ".." || part == "." || part.empty()) return "";
  return inside.string();
}

// Who the restored files belong to. Only root can give files away; anyone else keeps them.
struct TOwner {
  uid_t fUid = 0;
  gid_t fGid = 0;
  bool fApply = false;
};

// Takes the named user's identity and main group, or else those of the parent folder, so that the
// restored folder matches its surroundings. On failure it returns nothing and sets error.
std::optional<TOwner> OwnerFor(const fs::path& parent, const TRestoreOptions& options, std::string& error) {
  TOwner owner;
  if (options.fOwner) {
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    // A return of 0 with found still null means that no such user exists, hence the two tests.
    if (::getpwnam_r(options.fOwner->c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
      error = "utilisateur inconnu : " + *options.fOwner;
      return std::nullopt;
    }
    owner.fUid = found->pw_uid;
    owner.fGid = found->pw_gid;
  } else {
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) {
      error = parent.string() + " illisible";
      return std::nullopt;
    }
    owner.fUid = st.st_uid;
    owner.fGid = st.st_gid;
  }
  owner.fApply = ::geteuid() == 0;
  // Without root, naming oneself is accepted, since the files will belong to the caller anyway.
  if (!owner.fApply && options.fOwner && owner.fUid != ::geteuid()) {
    error = "seul root peut donner les fichiers restaures a " + *options.fOwner;
    return std::nullopt;
  }
  return owner;
}

// Unpacks an archive into an empty staging folder, entry by entry, checking each.
class TUnpacker {
 public:
  TUnpacker(fs::path staging, TOwner owner) : fStaging(std::move(staging)), fOwner(owner) {}

  bool Unpack(const std::string& archivePath) {
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 20) != ARCHIVE_OK)
      return Fail("archive illisible : " + archivePath);
    archive_entry* entry;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK)
      if (!Extract(reader.get(), entry)) return false;
    // The loop also ends on a warning or a damaged header; only ARCHIVE_EOF means that every entry
    // was seen.
    if (status != ARCHIVE_EOF) {
      const char* text = archive_error_string(reader.get());
      return Fail(std::string("archive illisible : ") + (text ? text : archivePath));
    }
    // The flush comes after the last change of owner, so that the ownership reaches the disk with
    // the content.
    return Own(fStaging) && MakeDurable();
  }
  std::uint64_t Files() const { return fFiles; }
  const std::string& Error() const { return fError; }

 private:
  bool Extract(archive* reader, archive_entry* entry) {
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const std::string inside = InsideDataFolder(name);
    const auto type = archive_entry_filetype(entry);
    const bool folder = type == AE_IFDIR;
    // A hard link can present itself as a regular file, so it needs its own test. Symbolic links
    // and devices fall to the test on the type.
    if (inside.empty() || (!folder && type != AE_IFREG) || archive_entry_hardlink(entry) != nullptr ||
        (!folder && inside == "."))
      return Fail("entree refusee dans l'archive : " + name);
    if (inside == ".") return true;
    // Tested before the naming rules, so that a working file is skipped instead of failing the
    // restore. Its unread content is passed over by the next header read.
    if (!folder && IsWorkingFileName(fs::path(inside).filename().string())) return true;  // no data
    if (!IsDataFolderEntry(inside, folder))
      return Fail("entree refusee dans l'archive (nom hors des regles) : " + name);
    const fs::path target = fStaging / inside;
    if (folder) return MakeFolder(target);
    // The parent is made here because an archive may hold a file without an entry for its folder.
    // The modes stored in the archive are not used.
    return MakeFolder(target.parent_path()) &&
           WriteFile(reader, target, inside == kConsoleToken ? 0600 : 0644);
  }

  bool MakeFolder(const fs::path& folder) {
    // Folders already made are remembered, so 500 files in "Factures" cost one mkdir and one
    // change of owner.
    if (folder == fStaging || fFolders.count(folder.string())) return true;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
      return Fail("impossible de creer " + folder.string());
    fFolders.insert(folder.string());
    return Own(folder);
  }

  bool Own(const fs::path& path) {
    if (!fOwner.fApply || ::lchown(path.c_str(), fOwner.fUid, fOwner.fGid) == 0) return true;
    return Fail("impossible de donner " + path.string() + " a son proprietaire");
  }

  bool WriteFile(archive* reader, const fs::path& target, mode_t mode) {
    // O_EXCL makes a second entry of the same name fail the restore instead of overwriting the
    // first.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Fail("impossible de creer " + target.string());
    bool ok = !fOwner.fApply || ::fchown(fd, fOwner.fUid, fOwner.fGid) == 0;
    if (!ok) Fail("impossible de donner " + target.string() + " a son proprietaire");
    const void* block;
    size_t size;
    la_int64_t offset;
    int status = ARCHIVE_OK;
    while (ok && (status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
      const char* data = static_cast<const char*>(block);
      for (size_t done = 0; ok && done < size;) {
        // Blocks come with their own offset, which may skip over a hole in a sparse file, so each
        // is written at its place and not at the file's position. A short write resumes after the
        // done bytes.
        const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        ok = put > 0;
        done += put > 0 ? static_cast<size_t>(put) : 0;
      }
      if (!ok) Fail("ecriture impossible dans " + target.string());
    }
    // After a failed write or change of owner the error is already recorded, and status says
    // nothing about it.
    if (ok && status != ARCHIVE_EOF) {
      const char* text = archive_error_string(reader);
      ok = Fail(std::string("archive illisible : ") + (text ? text : ""));
    }
    if (::close(fd) != 0 && ok) ok = Fail("ecriture impossible dans " + target.string());
    fFiles += ok ? 1 : 0;
    return ok;
  }

  // One flush of the whole file system once everything is written, instead of one per file: the
  // restored folder takes its place only after that.
  bool MakeDurable() {
    // syncfs takes any descriptor on the file system to flush, so the folder's own is enough.
    const int fd = ::open(fStaging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok || Fail("impossible d'ecrire sur le disque de " + fStaging.string());
  }

  bool Fail(std::string error) {
    if (fError.empty()) fError = std::move(error);
    return false;
  }

  fs::path fStaging;
  TOwner fOwner;
  std::set<std::string> fFolders;
  std::uint64_t fFiles = 0;
  std::string fError;
};

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) ::fsync(fd), ::close(fd);
}

// The restore proper, under the folder's lock.
TRestoreOutcome RestoreLocked(const std::string& archivePath, const fs::path& folder, const fs::path& parent,
                              const TRestoreOptions& options) {
  TRestoreOutcome outcome;
  std::error_code ec;
  // A missing or empty folder is free to use; a plain file under that name counts as occupied.
  const bool occupied = fs::exists(folder, ec) && !(fs::is_directory(folder, ec) && fs::is_empty(folder, ec));
  if (occupied && !options.fReplace) {
    outcome.fMessage = "Restauration refusee : " + folder.string() +
                       " n'est pas vide (--force le remplace, son contenu etant mis de cote)";
    return outcome;
  }
  std::string error;
  const std::optional<TOwner> owner = OwnerFor(parent, options, error);
  if (!owner) {
    outcome.fMessage = "Restauration refusee : " + error;
    return outcome;
  }
  // Staging lies next to the target because a rename cannot cross file systems.
  const fs::path staging = folder.string() + ".restauration";
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) {
    outcome.fMessage = "Restauration impossible : " + staging.string() + " ne peut pas etre cree";
    return outcome;
  }
  TUnpacker unpacker(staging, *owner);
  bool ok = unpacker.Unpack(archivePath);
  error = unpacker.Error();
  // An archive can be readable to its end and still lack the file a data folder must have; this is
  // checked while the existing data is still in place.
  if (ok && !fs::exists(staging / "Factures.xml"))
    ok = false, error = "archive incomplete : pas de Factures.xml";
  if (!ok) {
    fs::remove_all(staging, ec);
    outcome.fMessage = "Restauration impossible : " + error;
    return outcome;
  }
  outcome.fFiles = unpacker.Files();
  if (occupied) {
    outcome.fPreviousContent = folder.string() + ".avant-restauration-" + platform::NowFileStamp();
    fs::rename(folder, outcome.fPreviousContent, ec);
  } else {
    fs::remove(folder, ec);  // an empty folder
    // What the removal reported does not matter: the rename below decides.
    ec.clear();
  }
  if (!ec) fs::rename(staging, folder, ec);
  if (ec) {
    outcome.fMessage = "Restauration impossible : " + ec.message();
    return outcome;
  }
  // Flushes the parent once, after the renames, since both changed its entries.
  SyncFolder(parent);
  outcome.fOk = true;
  outcome.fMessage =
      "Restauration terminee : " + std::to_string(outcome.fFiles) + " fichiers dans " + folder.string();
  if (!outcome.fPreviousContent.empty())
    outcome.fMessage += " (ancien contenu : " + outcome.fPreviousContent + ")";
  return outcome;
}

}  // namespace

TRestoreOutcome RestoreBackup(const std::string& archivePath, const std::string& dataFolder,
                              const TRestoreOptions& options) {
  TRestoreOutcome outcome;
  std::error_code ec;
  fs::path folder = fs::path(dataFolder).lexically_normal();
  // After a trailing slash, "/srv/app/Data/" would have "/srv/app/Data" as its parent, and the
  // lock would be sought inside the data folder.
  if (folder.has_filename() == false) folder = folder.parent_path();
  const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
  // The lock file lies in the parent, which must therefore exist before the lock is taken.
  fs::create_directories(parent, ec);
  // The server serving this folder holds the lock of its working directory, the folder's parent.
  std::string holder, error;
  std::unique_ptr<platform::TFolderLock> lock =
      platform::TFolderLock::Acquire((parent / "lock").string(), &holder, &error);
  // A known holder means that the folder is in use; without one, the lock could not be taken for
  // the reason in error.
  if (!lock && !holder.empty()) {
    outcome.fMessage = "Restauration refusee : " + folder.string() +
                       " est utilise par un serveur (processus " + holder + ")";
    return outcome;
  }
  if (!lock) {
    outcome.fMessage = "Restauration refusee : verrou " + (parent / "lock").string() +
                       " impossible a prendre (" + error + ")";
    return outcome;
  }
  outcome = RestoreLocked(archivePath, folder, parent, options);
  // Reached after a failed restore too, and only after the swap is over, so no server that
  // respects the lock can start on a folder half exchanged.
  lock->RemoveAndRelease();
  return outcome;
}
