/*
 * Resolves a path to an open parent folder and a last name, so that files are opened relative to a
 * descriptor instead of by walking the whole path again. In a relative path, each folder below the
 * first is opened from its parent without following symlinks; the folders of an absolute path are
 * opened in one step. Opened folders are kept in gFolders and reused only while StillNamed
 * confirms that the path still leads to them. Failures come back as an empty result or -1, with
 * the reason in errno.
 */
#include "platform/safe_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

// An open folder that owns its descriptor and holds its parent alive, so the chain up to the first
// level stays usable even after the cache lets go of it.
class TSafeFolder {
 public:
  TSafeFolder(int fd, std::shared_ptr<const TSafeFolder> parent, std::string name)
      : fFd(fd), fParent(std::move(parent)), fName(std::move(name)) {
    struct stat st {};
    if (::fstat(fFd, &st) == 0) {
      fDev = st.st_dev;
      fIno = st.st_ino;
    }
  }
  ~TSafeFolder() { ::close(fFd); }
  TSafeFolder(const TSafeFolder&) = delete;
  TSafeFolder& operator=(const TSafeFolder&) = delete;

  int Fd() const { return fFd; }
  // True while the path still names this very folder: every level below the first one a real folder.
  bool StillNamed() const {
    struct stat st {};
    int looked;
    // For a/b/c this recursion checks a by path, then b inside a's descriptor, then c inside b's;
    // one replaced level makes every folder below it stale.
    if (fParent)
      looked = fParent->StillNamed() ? ::fstatat(fParent->Fd(), fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) : -1;
    else
      looked = ::stat(fName.c_str(), &st);  // the first level (or an absolute path) is followed
    // While the descriptor is open its inode number cannot be reused, so a folder deleted and made
    // again under the same name does not pass for this one.
    return looked == 0 && S_ISDIR(st.st_mode) && st.st_dev == fDev && st.st_ino == fIno;
  }

 private:
  int fFd;
  std::shared_ptr<const TSafeFolder> fParent;
  std::string fName;  // below the parent; without a parent, the path as given
  dev_t fDev = 0;
  ino_t fIno = 0;
};

namespace {

struct TParsedPath {
  bool fAbsolute = false;
  std::vector<std::string> fParts;
};

// Splits on slashes and drops empty and "." parts, so "a//./b/" gives a and b. An empty path gives
// no parts and is not an error here.
std::optional<TParsedPath> Parse(const std::string& path) {
  TParsedPath parsed;
  parsed.fAbsolute = !path.empty() && path[0] == '/';
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    // A ".." would climb out of the folder reached so far, so the whole path is refused.
    if (part == "..") {
      errno = EINVAL;
      return std::nullopt;
    }
    parsed.fParts.push_back(std::move(part));
  }
  return parsed;
}

// The text is both the cache key and, for a first level or an absolute path, what is opened. With
// no parts it is "/" or ".".
std::string KeyOf(const TParsedPath& parsed, std::size_t count) {
  std::string key = parsed.fAbsolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    key += parsed.fParts[i];
  }
  return key.empty() ? "." : key;
}

// Kept descriptors by folder; a handful in the server, more in a test that makes folders by the dozen.
constexpr std::size_t kMaxKeptFolders = 64;
// Guards the map only; a folder taken from it is used outside the lock through its shared pointer.
std::mutex gMutex;
std::unordered_map<std::string, std::shared_ptr<const TSafeFolder>> gFolders;

std::shared_ptr<const TSafeFolder> Kept(const std::string& key) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gFolders.find(key);
  return it == gFolders.end() ? nullptr : it->second;
}

void Keep(const std::string& key, std::shared_ptr<const TSafeFolder> folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Emptying the map closes only the folders nobody holds; callers in the middle of an access keep
  // theirs.
  if (gFolders.size() >= kMaxKeptFolders) gFolders.clear();
  gFolders[key] = std::move(folder);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folder of the first count parts of parsed.
std::shared_ptr<const TSafeFolder> Folder(const TParsedPath& parsed, std::size_t count) {
  const std::string key = KeyOf(parsed, count);
  // A kept folder that fails the check is opened afresh below, and Keep then replaces it under the
  // same key.
  if (std::shared_ptr<const TSafeFolder> kept = Kept(key); kept && kept->StillNamed()) return kept;
  std::shared_ptr<const TSafeFolder> folder;
  if (parsed.fAbsolute || count <= 1) {
    const int fd = ::open(key.c_str(), kFolderFlags);
    if (fd < 0) return nullptr;
    folder = std::make_shared<TSafeFolder>(fd, nullptr, key);
  } else {
    // The parent comes through the same cache and check, so a/b/c reuses a/b when it is still
    // valid.
    std::shared_ptr<const TSafeFolder> parent = Folder(parsed, count - 1);
    if (!parent) return nullptr;
    const std::string& name = parsed.fParts[count - 1];
    const int fd = ::openat(parent->Fd(), name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) {
      // A symlink in the way reads ENOTDIR from the kernel with O_DIRECTORY: say what it is.
      struct stat st {};
      if (errno == ENOTDIR && ::fstatat(parent->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        errno = ELOOP;
      return nullptr;
    }
    folder = std::make_shared<TSafeFolder>(fd, std::move(parent), name);
  }
  Keep(key, folder);
  return folder;
}

}  // namespace

int TSafeEntry::Dir() const {
  // A bare relative name has no folder and is looked up in the current directory.
  return fFolder ? fFolder->Fd() : AT_FDCWD;
}

// The descriptor still belongs to the folder: the caller must not close it, nor use it after
// releasing the folder.
int FolderDescriptor(const TSafeFolder& folder) {
  return folder.Fd();
}

std::optional<TSafeEntry> ResolveEntry(const std::string& path) {
  std::optional<TParsedPath> parsed = Parse(path);
  if (!parsed) return std::nullopt;
  // Paths such as "/", "." or an empty one name no entry inside a folder.
  if (parsed->fParts.empty()) {
    errno = EINVAL;
    return std::nullopt;
  }
  TSafeEntry entry;
  entry.fName = parsed->fParts.back();
  const std::size_t folderParts = parsed->fParts.size() - 1;
  // "a/b/c" gives folder a/b and name c; "/x" gives folder "/" and name x.
  if (folderParts > 0 || parsed->fAbsolute) {
    entry.fFolder = Folder(*parsed, folderParts);
    if (!entry.fFolder) return std::nullopt;
  }
  return entry;
}

std::shared_ptr<const TSafeFolder> ResolveFolder(const std::string& folder) {
  std::optional<TParsedPath> parsed = Parse(folder);
  if (!parsed) return nullptr;
  return Folder(*parsed, parsed->fParts.size());
}

int OpenBelow(const std::string& path, int flags, mode_t mode) {
  const std::optional<TSafeEntry> entry = ResolveEntry(path);
  if (!entry) return -1;
  // The entry holds its folder until this call is over, so the descriptor cannot be closed under
  // it. A symlink as the last name makes the open fail.
  return ::openat(entry->Dir(), entry->fName.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int OpenRegularBelow(const std::string& path, int flags, mode_t mode) {
  // Non-blocking, so that a FIFO put in the way cannot stall the server.
  const int fd = OpenBelow(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st {};
  // The type is read from the opened descriptor, not from the path, so it describes the very file
  // returned.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EINVAL;
    return -1;
  }
  // The caller gets a blocking descriptor back unless it asked for the flag.
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::vector<std::string> SymlinkNames(const std::string& folder) {
  std::vector<std::string> found;
  const std::shared_ptr<const TSafeFolder> resolved = ResolveFolder(folder);
  // A description of its own: the kept descriptor's position is shared by every thread.
  const int fd = resolved ? ::openat(resolved->Fd(), ".", kFolderFlags) : -1;
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; only on
    // failure is it closed here.
    if (fd >= 0) ::close(fd);
    return found;
  }
  while (dirent* entry = ::readdir(dir)) {
    struct stat st {};
    // Some file systems do not report entry types, and the name must then be examined itself.
    if (entry->d_type == DT_LNK ||
        (entry->d_type == DT_UNKNOWN &&
         ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
      found.push_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace platform
