/*
 * Turns a listing of the data folder into a compressed tar file and manages the archives already
 * made. The listing comes first; each file is then opened through the snapshot and copied into a
 * libarchive writer, whose compressed output comes back through a callback into the partial file.
 * The first error is kept and stops the steps after it, and the final name is given only once the
 * archive is closed and flushed and the snapshot reports no failure. Sorting, choosing and pruning
 * rest on the time parsed back from each name, so a file whose name does not fit the pattern
 * exactly is passed over.
 */
#include "server/backup/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_store.h"
#include "platform/write_all.h"
#include "server/backup/archive_entry_names.h"

namespace {

constexpr const char* kArchivePrefix = "sauvegarde-";
constexpr const char* kZstSuffix = ".tar.zst";
constexpr const char* kGzSuffix = ".tar.gz";
constexpr std::size_t kStampSize = 15;  // YYYYMMDD-HHMMSS

struct TFolderContent {
  std::vector<std::string> fFolders;  // relative to the data folder
  std::vector<std::string> fFiles;
  std::vector<std::string> fLeftOut;
};

// Folders and regular files under dataFolder, depth first, listed through fs. Spares and temporaries
// are skipped (no data); symbolic links, devices and names no data folder holds are left out and named.
platform::TStatus ListDataFolder(platform::TFileSystem& fs, const std::string& dataFolder,
                                 const std::string& relative, const std::string& skip,
                                 TFolderContent& content) {
  using TKind = platform::TFolderEntry::TKind;
  const std::string folder = relative.empty() ? dataFolder : dataFolder + "/" + relative;
  std::vector<platform::TFolderEntry> entries;
  if (platform::TStatus listed = fs.ListEntries(folder, entries); !listed) return listed;
  std::vector<std::string> subfolders;
  for (const platform::TFolderEntry& entry : entries) {
    const std::string& name = entry.fName;
    // The kept folder is skipped at the top level only; the same name deeper down is treated like
    // the others.
    if ((relative.empty() && name == skip) || IsWorkingFileName(name)) continue;
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (entry.fKind == TKind::Symlink)
      content.fLeftOut.push_back(child + " (lien symbolique)");
    else if (entry.fKind == TKind::Other || !IsDataFolderEntry(child, entry.fKind == TKind::Folder))
      content.fLeftOut.push_back(child);
    else if (entry.fKind == TKind::Folder)
      subfolders.push_back(child);
    else
      content.fFiles.push_back(child);
  }
  // IsDataFolderEntry refuses a folder whose path holds a slash, so "Factures" is entered while
  // "Factures/ancien" goes to fLeftOut: the recursion ends one level down.
  for (const std::string& sub : subfolders) {
    content.fFolders.push_back(sub);
    if (platform::TStatus listed = ListDataFolder(fs, dataFolder, sub, skip, content); !listed) return listed;
  }
  return platform::TStatus::Ok();
}

// Only ARCHIVE_OK will do: libarchive answers with a warning when it would have to run an external
// program to compress.
bool AddCompression(archive* writer, TBackupFormat format) {
  return (format == TBackupFormat::Zst ? archive_write_add_filter_zstd(writer)
                                       : archive_write_add_filter_gzip(writer)) == ARCHIVE_OK;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The stamp of an archive name, or empty when it is not one.
std::string StampOf(const std::string& name) {
  const std::string prefix = kArchivePrefix;
  const std::string suffix = EndsWith(name, kZstSuffix) ? kZstSuffix : kGzSuffix;
  // The exact length comes first: 11 + 15 + 8 = 34 characters for ".tar.zst", 33 for ".tar.gz". A
  // name that still carries the partial suffix is therefore no archive.
  if (name.size() != prefix.size() + kStampSize + suffix.size() ||
      name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, suffix))
    return "";
  const std::string stamp = name.substr(prefix.size(), kStampSize);
  // Position 8 must hold the dash and every other position a digit. BackupArchiveTime and
  // BackupArchiveStart cut the stamp at fixed places and rely on this.
  for (std::size_t i = 0; i < stamp.size(); ++i)
    if ((i == 8) != (stamp[i] == '-') || (i != 8 && (stamp[i] < '0' || stamp[i] > '9'))) return "";
  return stamp;
}

// Where the archive's bytes go: the archive file, whose writing to the disk is started every megabyte.
// Left to the kernel, tens of MB would wait in memory and reach the disk in one burst at the final
// flush, and a request flushing an index at that moment would wait behind the whole burst.
class TArchiveFile {
 public:
  explicit TArchiveFile(int fd) : fFd(fd) {}

  // libarchive hands back the pointer given to archive_write_open2, here the writer's own fFile,
  // which must stay at the same address while the archive is open.
  static la_ssize_t Write(archive* a, void* self, const void* data, std::size_t size) {
    return static_cast<TArchiveFile*>(self)->Write(a, static_cast<const char*>(data), size);
  }

 private:
  static constexpr off_t kWritebackStep = 1 << 20;

  la_ssize_t Write(archive* a, const char* data, std::size_t size) {
    if (!platform::WriteAll(fFd, std::string_view(data, size))) {
      archive_set_error(a, errno, "ecriture : %s", std::strerror(errno));
      return -1;
    }
    fWritten += static_cast<off_t>(size);
    // The step closes on the first write that reaches it: with 1,040,000 bytes pending, a write of
    // 10,000 makes 1,050,000, over 1,048,576, and the whole pending range is started at once.
    if (fWritten - fWritebackFrom >= kWritebackStep) {
      ::sync_file_range(fFd, fWritebackFrom, fWritten - fWritebackFrom, SYNC_FILE_RANGE_WRITE);
      // What is forgotten is the range before the one just started, whose writing has had a whole
      // step to progress, so the wait is short. With steps ending at 1, 2 and 3 MB, the third
      // drops the pages up to 2 MB.
      ForgetWrittenBefore(fWritebackFrom);
      fWritebackFrom = fWritten;
    }
    return static_cast<la_ssize_t>(size);
  }

  // Nobody reads the archive back while the server runs: once a step is on the disk its pages leave the
  // memory, so that a backup of hundreds of MB does not take the memory the indexes' saves need.
  void ForgetWrittenBefore(off_t end) {
    // At the first step end is 0 and there is nothing to forget. Later the wait must come before
    // the advice, because the kernel does not drop pages that are still dirty.
    if (end <= fForgottenUpTo) return;
    ::sync_file_range(fFd, fForgottenUpTo, end - fForgottenUpTo,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fFd, fForgottenUpTo, end - fForgottenUpTo, POSIX_FADV_DONTNEED);
    fForgottenUpTo = end;
  }

  int fFd;
  // Offsets from the start of the file, with fForgottenUpTo <= fWritebackFrom <= fWritten. They
  // count the bytes passed to Write, so they match the file only because it is empty when writing
  // begins.
  off_t fWritten = 0;
  off_t fWritebackFrom = 0;
  off_t fForgottenUpTo = 0;
};

// One libarchive writer over an open descriptor, which it neither owns nor closes. Ask Ok after
// construction, add the entries, then call Close, which writes the end of the archive and is the
// one place where a failure to do so is reported. Copying is forbidden because the open archive
// holds the address of fFile.
class TArchiveWriter {
 public:
  TArchiveWriter(int fd, TBackupFormat format) : fArchive(archive_write_new()), fFile(fd) {
    // When one of these calls refuses, fOk stays false and fError stays empty; WriteBackupArchive
    // then supplies a general message.
    fOk =
        AddCompression(fArchive, format) && archive_write_set_format_pax_restricted(fArchive) == ARCHIVE_OK &&
        archive_write_set_bytes_in_last_block(fArchive, 1) == ARCHIVE_OK &&  // a file: no padding
        archive_write_open2(fArchive, &fFile, nullptr, &TArchiveFile::Write, nullptr, nullptr) == ARCHIVE_OK;
  }
  ~TArchiveWriter() { archive_write_free(fArchive); }
  TArchiveWriter(const TArchiveWriter&) = delete;
  TArchiveWriter& operator=(const TArchiveWriter&) = delete;

  bool AddFolder(const std::string& name) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), (name + "/").c_str());
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
    archive_entry_set_perm(entry.get(), 0700);
    // The folder gets the time of the backup, not its own.
    archive_entry_set_mtime(entry.get(), ::time(nullptr), 0);
    return Check(archive_write_header(fArchive, entry.get()));
  }
  // Copies the open file fd under name, reading it as it goes.
  bool AddFile(const std::string& name, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(std::string("fstat : ") + std::strerror(errno));
    if (!AddHeader(name, st)) return false;
    char buffer[65536];
    // The header has already announced st_size bytes, so exactly that many are copied: what is
    // appended meanwhile is left out, and a file that ends early fails the archive.
    off_t left = st.st_size;
    while (left > 0) {
      const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(std::min<off_t>(left, sizeof buffer)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return Fail(name + " : lecture incomplete");
      if (archive_write_data(fArchive, buffer, static_cast<std::size_t>(got)) < 0)
        return Check(ARCHIVE_FATAL);
      left -= got;
    }
    return true;
  }
  // Adds name with content, the bytes of a file whose status is st.
  bool AddContent(const std::string& name, const struct stat& st, const std::string& content) {
    // The size in the header comes from st, so content must hold exactly st.st_size bytes, as
    // ReadWhole guarantees.
    if (!AddHeader(name, st)) return false;
    if (!content.empty() && archive_write_data(fArchive, content.data(), content.size()) < 0)
      return Check(ARCHIVE_FATAL);
    return true;
  }
  bool Close() { return Check(archive_write_close(fArchive)); }
  // Records the first failure; always false.
  bool Fail(std::string error) {
    if (fError.empty()) fError = std::move(error);
    fOk = false;
    return false;
  }
  bool Ok() const { return fOk; }
  const std::string& Error() const { return fError; }

 private:
  bool Check(int status) {
    // A warning (-20) passes, while ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) do not. AddFile
    // and AddContent pass ARCHIVE_FATAL themselves after a failed data write, to record the
    // library's text.
    if (status >= ARCHIVE_WARN) return true;
    const char* text = archive_error_string(fArchive);
    return Fail(text != nullptr ? text : "erreur d'archive");
  }

  bool AddHeader(const std::string& name, const struct stat& st) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // The mode of the original file is not kept: every file is stored as readable by its owner
    // alone.
    archive_entry_set_perm(entry.get(), 0600);
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, 0);  // whole seconds: no extended header per file
    return Check(archive_write_header(fArchive, entry.get()));
  }

  archive* fArchive;
  TArchiveFile fFile;
  bool fOk = false;
  std::string fError;
};

// Reads the whole of fd (st_size bytes) into content; false when it comes short.
bool ReadWhole(int fd, const struct stat& st, std::string& content) {
  content.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that the file ended before the size fstat gave; content then holds a tail of null
    // bytes and must not be archived.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Archives one file of the snapshot. A file up to kReadWholeUpTo is read whole and released before it
// is compressed: a request that rewrites it in place (the request log, the journal) waits for that
// reading only, not for the compression.
bool ArchiveFile(TDataSnapshot& snapshot, TArchiveWriter& writer, const std::string& file, int fd) {
  constexpr off_t kReadWholeUpTo = 8 << 20;
  const std::string name = std::string(CONST_ARCHIVE_TOP_FOLDER) + "/" + file;
  struct stat st {};
  // A failed fstat takes this branch too: AddFile repeats the call and records the error. A larger
  // file is streamed in pieces of 64 KB instead of being held in memory, and so is released only
  // after its compression.
  if (::fstat(fd, &st) != 0 || st.st_size > kReadWholeUpTo) {
    const bool ok = writer.AddFile(name, fd);
    snapshot.Archived(file);
    return ok;
  }
  std::string content;
  const bool read = ReadWhole(fd, st, content);
  // Called before read is tested, so that the file is released after a failed reading as well.
  snapshot.Archived(file);
  if (!read) return writer.Fail(name + " : lecture incomplete");
  return writer.AddContent(name, st, content);
}

// Archives the snapshot's files into writer; the count of files archived.
bool ArchiveFiles(TDataSnapshot& snapshot, TArchiveWriter& writer, const std::vector<std::string>& files,
                  const std::atomic<bool>& cancel, std::uint64_t& count) {
  for (const std::string& file : files) {
    // Looked at between files only, so a file being copied is finished first. No error is recorded
    // here; WriteBackupArchive finds the text empty and reports "interrompue".
    if (cancel) return false;
    std::optional<int> fd = snapshot.OpenForArchive(file);
    // A file the snapshot gives no descriptor for is passed over: it is not counted and does not
    // fail the backup.
    if (!fd) continue;
    const bool ok = ArchiveFile(snapshot, writer, file, *fd);
    ::close(*fd);
    if (!ok) return false;
    ++count;
  }
  return true;
}

}  // namespace

TBackupOutcome WriteBackupArchive(platform::TFileSystem& fs, TDataSnapshot& snapshot,
                                  const std::string& dataFolder, const std::string& keepFolderName,
                                  const std::string& archivePath, const std::atomic<bool>& cancel,
                                  TBackupFormat format) {
  TBackupOutcome outcome;
  TFolderContent content;
  if (!ListDataFolder(fs, dataFolder, "", keepFolderName, content)) {
    outcome.fError = "dossier " + dataFolder + " illisible";
    return outcome;
  }
  outcome.fLeftOut = content.fLeftOut;
  std::sort(outcome.fLeftOut.begin(), outcome.fLeftOut.end());
  const std::string partial = archivePath + CONST_PARTIAL_SUFFIX;
  // The office's records and the console's token: readable by the server's user alone. A symlink left
  // under the partial name is not followed (the archive would be written wherever it points).
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    outcome.fError = "impossible de creer " + partial + " (" + std::strerror(errno) + ")";
    return outcome;
  }
  bool ok;
  std::string error;
  {
    // The writer lives in its own block so that libarchive is done with fd before the flush and
    // the close below. Its error is copied out because it goes away with the writer.
    TArchiveWriter writer(fd, format);
    const std::string top = CONST_ARCHIVE_TOP_FOLDER;
    ok = writer.Ok() && writer.AddFolder(top);
    for (std::size_t i = 0; ok && i < content.fFolders.size(); ++i)
      ok = writer.AddFolder(top + "/" + content.fFolders[i]);
    ok = ok && ArchiveFiles(snapshot, writer, content.fFiles, cancel, outcome.fFiles);
    // The list is asked for only once the first pass has succeeded. Its files go through the same
    // copying and add to the same count.
    ok = ok && ArchiveFiles(snapshot, writer, snapshot.KeptNotArchived(), cancel, outcome.fFiles);
    ok = ok && writer.Close();
    error = writer.Error();
  }
  // The flush must precede the rename; otherwise a crash could leave the final name on an archive
  // whose bytes never reached the disk.
  if (ok && ::fsync(fd) != 0) error = std::string("fsync : ") + std::strerror(errno), ok = false;
  struct stat st {};
  if (ok && ::fstat(fd, &st) == 0) outcome.fBytes = static_cast<std::uint64_t>(st.st_size);
  // The descriptor is closed whatever happened before, but its error counts only when nothing
  // failed earlier, so that the first cause is the one reported.
  if (::close(fd) != 0 && ok) error = std::string("close : ") + std::strerror(errno), ok = false;
  // The request to stop may have come during the last file or the flush, after the last check in
  // ArchiveFiles; the archive is then dropped even though it is whole.
  if (ok && cancel) error = "interrompue", ok = false;
  if (ok) {
    // The snapshot may report a failure although every write succeeded, so it is asked before the
    // archive can take its final name.
    if (std::optional<std::string> failure = snapshot.Failure()) error = *failure, ok = false;
  }
  if (ok && ::rename(partial.c_str(), archivePath.c_str()) != 0)
    error = "impossible de nommer " + archivePath + " (" + std::strerror(errno) + ")", ok = false;
  // The archive is whole under its name: a crash before its folder reaches the disk loses only the name.
  if (ok) platform::RealFileSystem().SyncFolder(platform::FolderOf(archivePath)).IgnoreFailure();
  if (!ok) {
    ::unlink(partial.c_str());
    outcome.fError = error.empty() ? (cancel ? "interrompue" : "echec d'ecriture") : error;
    outcome.fBytes = 0;
    return outcome;
  }
  outcome.fOk = true;
  return outcome;
}

bool ZstdAvailable() {
  std::unique_ptr<archive, int (*)(archive*)> probe(archive_write_new(), archive_write_free);
  return archive_write_add_filter_zstd(probe.get()) == ARCHIVE_OK;
}

// tm_year counts from 1900 and tm_mon from 0: 126, 11 and 15 give "20261215".
std::string BackupArchiveName(const std::tm& local, TBackupFormat format) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%04d%02d%02d-%02d%02d%02d%s", kArchivePrefix, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                format == TBackupFormat::Zst ? kZstSuffix : kGzSuffix);
  return text;
}

std::string BackupArchiveTime(const std::string& name) {
  const std::string stamp = StampOf(name);
  if (stamp.empty()) return "";
  return stamp.substr(6, 2) + "/" + stamp.substr(4, 2) + "/" + stamp.substr(0, 4) + " " + stamp.substr(9, 2) +
         ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

std::optional<std::time_t> BackupArchiveStart(const std::string& name) {
  const std::string stamp = StampOf(name);
  if (stamp.empty()) return std::nullopt;
  std::tm local{};
  // StampOf has let only digits through at these places, so std::stoi cannot throw.
  local.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
  local.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
  local.tm_mday = std::stoi(stamp.substr(6, 2));
  local.tm_hour = std::stoi(stamp.substr(9, 2));
  local.tm_min = std::stoi(stamp.substr(11, 2));
  local.tm_sec = std::stoi(stamp.substr(13, 2));
  // The name does not say whether summer time applied; -1 leaves that to mktime.
  local.tm_isdst = -1;
  const std::time_t start = std::mktime(&local);
  if (start == static_cast<std::time_t>(-1)) return std::nullopt;
  return start;
}

std::vector<TArchiveInFolder> BackupArchives(platform::TFileSystem& fs, const std::string& folder) {
  std::vector<TArchiveInFolder> archives;
  for (const std::string& name : fs.ListFileNames(folder)) {
    const std::optional<std::time_t> start = BackupArchiveStart(name);
    if (!start) continue;
    const std::optional<platform::TFileStamp> stamp = fs.Stamp(platform::JoinPath(folder, name));
    // Without the file's own time the name cannot be checked against it, so the file is left out.
    if (!stamp) continue;
    const auto written = static_cast<std::time_t>(stamp->fModifiedNs / 1'000'000'000);
    // A name saying 23:30 on a file last modified at 23:10 gives 23:10; in the usual case the file
    // is the later of the two and the name's time stands.
    archives.push_back({name, std::min(*start, written)});
  }
  // Two archives of the same second, such as one of each format, are ordered by name, so that the
  // result does not depend on the order of the listing.
  std::sort(archives.begin(), archives.end(), [](const TArchiveInFolder& a, const TArchiveInFolder& b) {
    return a.fTaken != b.fTaken ? a.fTaken < b.fTaken : a.fName < b.fName;
  });
  return archives;
}

std::optional<TArchiveInFolder> LastArchiveBefore(platform::TFileSystem& fs, const std::string& folder,
                                                  std::time_t now) {
  std::optional<TArchiveInFolder> last;
  // The list runs from oldest to newest, so the last match is the newest archive not after now.
  for (TArchiveInFolder& archive : BackupArchives(fs, folder))
    if (archive.fTaken <= now) last = std::move(archive);
  return last;
}

// With keep 3, older archives A, B and C, and D dated after takenAt, the others become D, A, B, C.
// Two of them may stay beside justMade, so D and A are removed.
std::vector<std::string> PruneBackupArchives(platform::TFileSystem& fs, const std::string& folder, int keep,
                                             const std::string& justMade, std::time_t takenAt) {
  std::vector<TArchiveInFolder> others = BackupArchives(fs, folder);
  std::erase_if(others, [&](const TArchiveInFolder& archive) { return archive.fName == justMade; });
  // The partition must be stable: each group keeps its order from oldest to newest, which the
  // removal loop relies on.
  std::stable_partition(others.begin(), others.end(),
                        [&](const TArchiveInFolder& archive) { return archive.fTaken > takenAt; });
  // One place is reserved for justMade, and a keep of zero or less counts as 1.
  const std::size_t keptOthers = static_cast<std::size_t>(std::max(keep, 1) - 1);
  std::vector<std::string> removed;
  // Written as a sum because the sizes are unsigned: others.size() - keptOthers would wrap round
  // when there are fewer archives than may be kept.
  for (std::size_t i = 0; i + keptOthers < others.size(); ++i)
    if (fs.RemoveFile(platform::JoinPath(folder, others[i].fName))) removed.push_back(others[i].fName);
  return removed;
}

// Must not run while a backup is writing into the same folder, since its partial file matches as
// well.
std::vector<std::string> RemoveInterruptedArchives(platform::TFileSystem& fs, const std::string& folder) {
  std::vector<std::string> removed;
  const std::string suffix = CONST_PARTIAL_SUFFIX;
  for (const std::string& name : fs.ListFileNames(folder)) {
    // What precedes the suffix must be a full archive name, so another program's ".partiel" file
    // is not touched.
    if (!EndsWith(name, suffix) || StampOf(name.substr(0, name.size() - suffix.size())).empty()) continue;
    if (fs.RemoveFile(platform::JoinPath(folder, name))) removed.push_back(name);
  }
  return removed;
}
