/*
 * Answers the console's two backup requests from the backup folder and the status the server's
 * backup object keeps. BackupRoute gives nullopt for a path that is not its own, then lists the
 * folder on each request: a download must match a name in that list, and the page gets each
 * archive with a restore command. The paths in that command go through Absolute and ShellQuoted,
 * so it can be pasted from another folder.
 */
#include "console/console_backups.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/file_store.h"
#include "server/backup/backup_archive.h"
#include "server/borvan_server_unit.h"

using nlohmann::json;

namespace {

// A relative path is resolved against the current folder; if that fails, the text comes back as
// given. From /srv/app, "." becomes "/srv/app/" and then loses its slash, while the size test
// keeps "/" whole.
std::string Absolute(const std::string& aPath) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(aPath, ec);
  std::string text = ec ? aPath : absolute.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();  // "." names the folder itself
  return text;
}

// The program that runs now, by its full path: the restore is done by the same one.
std::string ThisProgram() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the length it returns.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "borvan_server";
}

std::string TypeOf(const std::string& aName) {
  return aName.size() > 4 && aName.substr(aName.size() - 4) == ".zst" ? "application/zstd"
                                                                      : "application/gzip";
}

}  // namespace

// Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one word.
std::string ShellQuoted(std::string_view aText) {
  std::string quoted = "'";
  for (char c : aText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::optional<TConsoleReply> BackupRoute(const TBorvanServer_Form& aForm, std::string_view aPath,
                                         const TConsoleParams& aParams) {
  if (aPath != "/api/sauvegardes" && aPath != "/api/sauvegarde") return std::nullopt;
  if (!aForm.Sauvegardes) return TConsoleReply::NotFound("Le serveur ne garde pas de sauvegardes");
  const std::string folder = aForm.Sauvegardes->Settings().fFolder;
  const std::vector<TArchiveInFolder> archives = BackupArchives(aForm.fFiles.System(), folder);
  if (aPath == "/api/sauvegarde") {
    const std::string name = ParamOr(aParams, "nom");
    for (const TArchiveInFolder& archive : archives)
      if (archive.fName == name)
        return TConsoleReply::SendFile(name, TypeOf(name), platform::JoinPath(folder, name));
    return TConsoleReply::NotFound("Archive inconnue");
  }
  const TBackupStatus& status = aForm.Sauvegardes->Status();
  // Cut down to the file name, to compare with fName below.
  const std::string lastGood =
      status.fLastArchive.empty() ? "" : std::filesystem::path(status.fLastArchive).filename().string();
  // Files are counted as a backup writes them: only the last one's count is known.
  const std::string lastMade = status.fLastSucceeded ? lastGood : "";
  json list = json::array();
  for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
    const std::string time = BackupArchiveTime(it->fName);
    // The cd comes first because ./Data is relative to the server's current folder.
    list.push_back(
        {{"name", it->fName},
         {"time", time},
         {"bytes", aForm.fFiles.FileSize(platform::JoinPath(folder, it->fName)).value_or(0)},
         {"files", it->fName == lastMade ? json(status.fLastFiles) : json(nullptr)},
         {"lastGood", it->fName == lastGood},
         {"restore", "cd " + ShellQuoted(Absolute(".")) + " && " + ShellQuoted(ThisProgram()) +
                         " --restore " + ShellQuoted(Absolute(platform::JoinPath(folder, it->fName))) +
                         " ./Data --force"}});
  }
  return TConsoleReply::Json({{"folder", Absolute(folder)},
                              {"archives", list},
                              {"keep", aForm.Sauvegardes->Settings().fKeep},
                              {"stop", "systemctl stop borvan-server"},
                              {"start", "systemctl start borvan-server"}});
}
