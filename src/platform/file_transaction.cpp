#include "platform/file_transaction.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/file_store.h"
#include "platform/file_store_internal.h"
#include "platform/safe_paths.h"
#include "platform/spare_files.h"

namespace platform {

namespace {

constexpr const char* kJournalHeader = "journal des changements d'une requete";
constexpr const char* kRenameTemporary = "remplacer";
constexpr const char* kRenameOriginal = "deplacer";
constexpr const char* kRemove = "supprimer";
constexpr const char* kAppend = "ajouter";
constexpr const char* kEnd = "fin";

bool HasLineBreakOrTab(const std::string& path) {
  return path.find_first_of("\t\r\n") != std::string::npos;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::optional<std::uint64_t> Offset(const std::string& text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

void AddFolder(std::vector<std::string>& folders, const std::string& path) {
  const std::string folder = FolderOf(path);
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The journal is rewritten in place, over what the last request left in it: its last line carries a
// checksum of the lines above it, so that a write cut short, old lines showing past new ones, is never
// taken for a complete journal.
std::string Checksum(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string Sealed(std::string lines, std::size_t steps) {
  const std::string sum = Checksum(lines);
  return lines + kEnd + "\t" + std::to_string(steps) + "\t" + sum + "\n";
}

// A journal that lists no change: what a commit leaves once its changes are all durable.
std::string EmptyJournalText() {
  return Sealed(std::string(kJournalHeader) + "\n", 0);
}

// Flushes the folders whose entries changed, one after the other (side by side, the disk did them no
// quicker). The first failure, naming the folder; empty when none.
std::string SyncFolders(TFileSystem& fs, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    if (TStatus synced = fs.SyncFolder(folder); !synced) return folder + " : " + synced.Error();
  return "";
}

// Flushes the logs a journalled commit appended to and the folders whose entries it changed, then
// empties its journal without waiting for the disk. Its changes are durable: a start that found the
// journal back would find their sources gone and do nothing, unless a file it moved away or removed had
// come back since. So a later commit that is not journalled makes the emptied journal durable first when
// it listed such a change (a journalled one writes its own). The failure, naming the log, folder or file;
// empty when none.
std::string MakeDurable(TFileSystem& fs, const TFiles::TUnfinished& changes) {
  // A log written again where its record ends is left as it is, and flushed.
  for (const auto& [log, end] : changes.fLogs)
    if (TStatus flushed = fs.WriteAt(log, end, "", true); !flushed) return log + " : " + flushed.Error();
  if (std::string failure = SyncFolders(fs, changes.fFolders); !failure.empty()) return failure;
  const std::string& journal = changes.fJournal;
  if (TStatus emptied = fs.WriteInPlace(journal, EmptyJournalText(), false); !emptied)
    return journal + " : " + emptied.Error();
  return "";
}

}  // namespace

void TFiles::FinishInBackground(TUnfinished changes) {
  auto unfinished = std::make_shared<TUnfinished>(std::move(changes));
  TFileSystem& fs = *fFs;
  fFinishing.Start(
      "", [&fs, unfinished] { return MakeDurable(fs, *unfinished).empty(); },
      [this, unfinished] {
        if (!fUnfinished) fUnfinished = *unfinished;
      });
}

// Once a journalled commit's journal is flushed and its renames made, the request is answered: the
// journal lets the next start complete the renames whatever happens. Flushing the folders and emptying
// the journal is left to a worker of its own, and the next commit waits for it before it touches files.
std::string TFiles::FinishAnsweredChanges() {
  fFinishing.Finish();
  fFinishingFiles.clear();
  if (!fUnfinished) return "";
  const std::string failure = MakeDurable(*fFs, *fUnfinished);
  if (failure.empty()) fUnfinished.reset();
  return failure;
}

std::string TFiles::SealAnsweredChanges(const std::string& journalPath) {
  if (std::string failure = FinishAnsweredChanges(); !failure.empty()) return failure;
  if (!fJournalMayComeBack) return "";
  if (TStatus emptied = fFs->WriteInPlace(journalPath, EmptyJournalText(), true); !emptied)
    return emptied.Message();
  fJournalMayComeBack = false;
  return "";
}

TFileTransaction::TFileTransaction(TFiles& files, std::string journalPath)
    : fFiles(files),
      fBackgroundWork(files),
      fJournalPath(std::move(journalPath)),
      fPrevious(files.fTransaction) {
  fFiles.fTransaction = this;
}

TFileTransaction::~TFileTransaction() {
  fFiles.Settle();
  if (!fCommitted) RemoveTemporaries();
  fFiles.fTransaction = fPrevious;
}

void TFileTransaction::Fail(const std::string& file, const std::string& error) {
  if (fFailure.empty()) fFailure = file + " : " + error;
}

bool TFileTransaction::Chains(const std::string& from, const std::string& to) const {
  for (const TStep& step : fSteps) {
    if (step.fKind == TStep::TKind::Rename && !step.fTemporary && (step.fFrom == from || step.fFrom == to))
      return true;
    if (step.fKind == TStep::TKind::Remove && (step.fFrom == from || step.fFrom == to)) return true;
    if (!from.empty() && step.fKind == TStep::TKind::Rename && (step.fTo == from || step.fTo == to))
      return true;
  }
  return false;
}

std::vector<std::string> TFileTransaction::ChangedPaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, location] : fView) paths.push_back(path);
  return paths;
}

std::optional<std::string> TFileTransaction::TemporaryFor(const std::string& path, std::size_t size) {
  if (Chains("", path)) {
    Fail(path, "remplace apres avoir ete deplace ou supprime dans la meme requete");
    return std::nullopt;
  }
  std::string temporary =
      fFiles.Spares().Take(fFiles.System(), path, size).value_or(internal::TemporaryNameFor(path));
  fSteps.push_back({TStep::TKind::Rename, temporary, path, true});
  fView[path] = temporary;
  return temporary;
}

TStatus TFileTransaction::PrepareReplacement(const std::string& path,
                                             const std::vector<std::string_view>& pieces) {
  const std::optional<std::string> temporary = TemporaryFor(path, internal::TotalSize(pieces));
  if (!temporary) return Refused(path);
  TStatus written = fFiles.System().WriteFilePieces(*temporary, pieces, true);
  if (!written) Fail(path, written.Error());
  return written ? TStatus::Ok() : Refused(path);
}

void TFileTransaction::PrepareReplacementInBackground(const std::string& path, std::string content,
                                                      std::function<void()> onFailure) {
  if (!fFiles.BackgroundAllowed()) {
    if (!PrepareReplacement(path, {content}) && onFailure) onFailure();
    return;
  }
  const std::optional<std::string> temporary = TemporaryFor(path, content.size());
  if (!temporary) {
    if (onFailure) onFailure();
    return;
  }
  auto error = std::make_shared<std::string>();
  fFiles.fBackground.Start(
      path,
      [&fs = fFiles.System(), temporary = *temporary, content = std::move(content), error] {
        const TStatus written = fs.WriteFile(temporary, content, true);
        *error = written.Error();
        return written.IsOk();
      },
      [this, path, error, onFailure = std::move(onFailure)] {
        Fail(path, *error);
        if (onFailure) onFailure();
      });
}

// Something that is no regular file under a name the request moves or removes (a symlink, a folder):
// the request is refused, naming it, rather than going on without that change.
TStatus TFileTransaction::RefuseIfNotAFile(const std::optional<std::string>& source,
                                           const std::string& path) {
  TFileSystem& fs = fFiles.System();
  if (source && fs.EntryExists(*source)) Fail(path, fs.RemovalObstacle(*source));
  return TStatus::FileError(path, ENOENT);
}

TStatus TFileTransaction::Refused(const std::string& path) const {
  return TStatus::Failure(fFailure.empty() ? "refuse" : fFailure, fFailure.empty() ? path : "");
}

TStatus TFileTransaction::PrepareRename(const std::string& from, const std::string& to) {
  const std::optional<std::string> source = Locate(from);
  fFiles.Settle();
  if (!source || !fFiles.System().FileExists(*source)) return RefuseIfNotAFile(source, from);
  if (Chains(from, to)) {
    Fail(from, "deplace apres avoir ete change dans la meme requete");
    return Refused(from);
  }
  fSteps.push_back({TStep::TKind::Rename, from, to, false});
  fView[to] = source;
  fView[from] = std::nullopt;
  return TStatus::Ok();
}

void TFileTransaction::PrepareAppend(const std::string& log, std::uint64_t offset, std::string record) {
  TStep step{TStep::TKind::Append, std::move(record), log, false};
  step.fOffset = offset;
  fSteps.insert(fSteps.begin(), std::move(step));
  fView.emplace(log, log);
}

TStatus TFileTransaction::PrepareRemoval(const std::string& path) {
  const std::optional<std::string> source = Locate(path);
  fFiles.Settle();
  if (!source || !fFiles.System().FileExists(*source)) return RefuseIfNotAFile(source, path);
  if (Chains(path, "")) {
    Fail(path, "supprime apres avoir ete change dans la meme requete");
    return Refused(path);
  }
  fSteps.push_back({TStep::TKind::Remove, path, "", false});
  fView[path] = std::nullopt;
  return TStatus::Ok();
}

std::optional<std::string> TFileTransaction::Locate(const std::string& path) const {
  auto it = fView.find(path);
  return it == fView.end() ? std::optional<std::string>(path) : it->second;
}

void TFileTransaction::AdjustListing(const std::string& folder, std::vector<std::string>& names) const {
  std::set<std::string> adjusted(names.begin(), names.end());
  for (const TStep& step : fSteps)
    if (step.fTemporary && FolderOf(step.fFrom) == folder) adjusted.erase(NameOf(step.fFrom));
  for (const auto& [path, location] : fView) {
    if (FolderOf(path) != folder) continue;
    if (location)
      adjusted.insert(NameOf(path));
    else
      adjusted.erase(NameOf(path));
  }
  names.assign(adjusted.begin(), adjusted.end());
}

void TFileTransaction::RemoveTemporaries() {
  for (const TStep& step : fSteps)
    if (step.fTemporary) fFiles.System().RemoveFile(step.fFrom).IgnoreFailure();  // removed at next start
}

std::string TFileTransaction::JournalText() const {
  std::string text = std::string(kJournalHeader) + "\n";
  for (const TStep& step : fSteps) {
    if (step.fKind == TStep::TKind::Remove)
      text += std::string(kRemove) + "\t" + step.fFrom + "\n";
    else if (step.fKind == TStep::TKind::Append)
      text += std::string(kAppend) + "\t" + step.fTo + "\t" + std::to_string(step.fOffset) + "\t" +
              Hex(step.fFrom) + "\n";
    else
      text += std::string(step.fTemporary ? kRenameTemporary : kRenameOriginal) + "\t" + step.fFrom + "\t" +
              step.fTo + "\n";
  }
  return Sealed(std::move(text), fSteps.size());
}

bool TFileTransaction::CancelJournalledAppend(TFileSystem& fs, const TStep& step) {
  if (step.fKind != TStep::TKind::Append || !fs.WriteInPlace(fJournalPath, EmptyJournalText(), true))
    return false;
  RemoveTemporaries();
  return true;
}

TStatus TFileTransaction::Apply(TFileSystem& fs, const TStep& step, TFiles::TUnfinished& durable) {
  std::vector<std::string>& folders = durable.fFolders;
  if (step.fKind == TStep::TKind::Append) {
    // Listed whole in a flushed journal, a record is written again at its place by a start that finds
    // the journal: it is flushed after the reply, with the folders.
    const bool journaled = fSteps.size() > 1;
    if (journaled) durable.fLogs.emplace_back(step.fTo, step.fOffset + step.fFrom.size());
    return fs.WriteAt(step.fTo, step.fOffset, step.fFrom, !journaled);
  }
  if (step.fKind == TStep::TKind::Remove) {
    if (TStatus removed = fs.RemoveFile(step.fFrom); !removed) return removed;
    AddFolder(folders, step.fFrom);
    return TStatus::Ok();
  }
  TStatus renamed = step.fTemporary ? fFiles.Spares().RenameKeeping(fs, step.fFrom, step.fTo)
                                    : fs.RenameFile(step.fFrom, step.fTo);
  if (!renamed) return renamed;
  AddFolder(folders, step.fTo);
  AddFolder(folders, step.fFrom);
  return TStatus::Ok();
}

void TFileTransaction::Abandon() {
  fFiles.Settle();
  RemoveTemporaries();
  fSteps.clear();
  fView.clear();
  fCommitted = true;
}

TCommitResult TFileTransaction::Commit() {
  const TCommitResult result = CommitSteps();
  fView.clear();  // from now on reads see the disk: the changes are done, or undone
  return result;
}

// A single change that leaves the journal alone, of a file the journal being finished does not name (a
// code reservation after a store), needs not wait: a crash that brought that journal back could neither
// undo it nor be undone by it.
bool TFileTransaction::MustWaitForAnsweredChanges(bool journaled) const {
  if (journaled || fFiles.fJournalMayComeBack || fFiles.fUnfinished) return true;
  const std::set<std::string>& finishing = fFiles.fFinishingFiles;
  return std::any_of(fSteps.begin(), fSteps.end(), [&finishing](const TStep& step) {
    return finishing.count(step.fFrom) > 0 || finishing.count(step.fTo) > 0;
  });
}

bool TFileTransaction::CheckSteps(TFileSystem& fs) {
  for (const TStep& step : fSteps) {
    if (step.fKind == TStep::TKind::Append) continue;  // a failed append is cut back off
    const bool remove = step.fKind == TStep::TKind::Remove;
    const std::string obstacle =
        remove ? fs.RemovalObstacle(step.fFrom) : fs.RenameObstacle(step.fFrom, step.fTo);
    if (obstacle.empty()) continue;
    Fail(remove ? step.fFrom : step.fTo, obstacle);
    return false;
  }
  // The originals are moved and removed before the new files take their places: a start that cannot
  // complete the journal then finds either nothing done (the request undone) or only new files to put in
  // place, in folders the server just wrote them into.
  std::stable_partition(fSteps.begin(), fSteps.end(), [](const TStep& step) { return !step.fTemporary; });
  return true;
}

bool TFileTransaction::WriteJournal(TFileSystem& fs) {
  for (const TStep& step : fSteps)
    if ((step.fKind != TStep::TKind::Append && HasLineBreakOrTab(step.fFrom)) || HasLineBreakOrTab(step.fTo))
      Fail(step.fTo, "nom de fichier refuse");
  // The journal file is kept between requests and rewritten in place: once its name is on disk, only its
  // content needs flushing.
  const bool named = fs.FileExists(fJournalPath);
  if (fFailure.empty()) {
    TStatus written = fs.WriteInPlace(fJournalPath, JournalText(), true);
    if (written && !named) written = fs.SyncFolder(FolderOf(fJournalPath));
    if (!written) Fail(fJournalPath, written.Error());
  }
  if (!fFailure.empty()) {
    // Incomplete: a start that finds it would ignore it anyway.
    fs.WriteFile(fJournalPath, "", false).IgnoreFailure();
    return false;
  }
  return true;
}

TCommitResult TFileTransaction::CommitSteps() {
  fFiles.Settle();
  fCommitted = true;
  if (!fFailure.empty()) {
    RemoveTemporaries();
    return TCommitResult::Refused;
  }
  if (fSteps.empty()) return TCommitResult::Done;
  // The journal and the folders are shared with the requests answered before: their changes are made
  // wholly durable first (tried again here if that failed).
  // Until they are, this request changes nothing: its journal would replace theirs.
  const bool journaled = fSteps.size() > 1;
  if (MustWaitForAnsweredChanges(journaled)) {
    if (const std::string earlier = fFiles.FinishAnsweredChanges(); !earlier.empty()) {
      fFailure = "requete precedente inachevee : " + earlier;
      RemoveTemporaries();
      return TCommitResult::Refused;
    }
  }
  TFileSystem& fs = fFiles.System();
  if (!CheckSteps(fs)) {
    RemoveTemporaries();
    return TCommitResult::Refused;
  }
  if (!journaled && fFiles.fJournalMayComeBack) {
    if (TStatus emptied = fs.WriteInPlace(fJournalPath, EmptyJournalText(), true); !emptied) {
      Fail(fJournalPath, emptied.Error());
      RemoveTemporaries();
      return TCommitResult::Refused;
    }
    fFiles.fJournalMayComeBack = false;
  }
  if (journaled && !WriteJournal(fs)) {
    RemoveTemporaries();
    return TCommitResult::Refused;
  }

  TFiles::TUnfinished durable{{}, fJournalPath, {}};
  for (std::size_t i = 0; i < fSteps.size(); ++i) {
    const TStatus applied = Apply(fs, fSteps[i], durable);
    if (applied) continue;
    const TStep& step = fSteps[i];
    Fail(step.fTo.empty() ? step.fFrom : step.fTo, applied.Error());
    // An append cut short is cut off again: nothing of it may be read back.
    const bool undone = step.fKind != TStep::TKind::Append || fs.WriteAt(step.fTo, step.fOffset, "", true);
    if (!journaled && undone) {
      // The only change did not happen: the disk is as before the request.
      RemoveTemporaries();
      return TCommitResult::Refused;
    }
    if (journaled && i == 0 && undone && CancelJournalledAppend(fs, step)) return TCommitResult::Refused;
    return TCommitResult::Interrupted;
  }
  if (!journaled) {
    fFailure = SyncFolders(fs, durable.fFolders);
    return fFailure.empty() ? TCommitResult::Done : TCommitResult::Interrupted;
  }
  fFiles.fJournalMayComeBack =
      std::any_of(fSteps.begin(), fSteps.end(), [](const TStep& step) { return !step.fTemporary; });
  if (fFiles.BackgroundAllowed()) {
    for (const TStep& step : fSteps) {
      if (step.fKind != TStep::TKind::Append) fFiles.fFinishingFiles.insert(step.fFrom);
      fFiles.fFinishingFiles.insert(step.fTo);
    }
    fFiles.FinishInBackground(std::move(durable));
    return TCommitResult::Done;
  }
  fFailure = MakeDurable(fs, durable);
  return fFailure.empty() ? TCommitResult::Done : TCommitResult::Interrupted;
}

bool IsTemporaryFileName(const std::string& name) {
  const std::size_t mark = name.rfind(".tmp");
  if (mark == std::string::npos || mark == 0) return false;
  const std::string tail = name.substr(mark + 4);
  const std::size_t underscore = tail.find('_');
  if (underscore == std::string::npos || underscore == 0 || underscore + 1 == tail.size()) return false;
  const auto digits = [](const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(tail.substr(0, underscore)) && digits(tail.substr(underscore + 1));
}

namespace {

// kind, then one path (removal) or two (rename), or the log, the offset and the record in hex (append)
using TJournalStep = std::vector<std::string>;

// What a journal's text is: whole (its steps, to be completed), cut short by a crash while it was being
// written (the request had not begun its changes: nothing to do), or not one this server writes (another
// header, or an end line without the checksum of the lines above it).
struct TJournalText {
  enum class TKind { Whole, Cut, Foreign } fKind = TKind::Cut;
  std::vector<TJournalStep> fSteps;
};

TJournalText ReadJournal(const std::string& text) {
  using TKind = TJournalText::TKind;
  TJournalText journal;
  std::size_t start = 0;
  bool header = true;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a last line cut short
    const std::size_t lineStart = start;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (header) {
      if (line != kJournalHeader) return {TKind::Foreign, {}};
      header = false;
      continue;
    }
    std::vector<std::string> fields = SplitTabs(line);
    // The file is rewritten in place: what follows the end line is left from a longer journal.
    if (fields[0] == kEnd) {
      if (fields.size() == 2) return {TKind::Foreign, {}};
      const bool sealed = fields.size() == 3 && fields[1] == std::to_string(journal.fSteps.size()) &&
                          fields[2] == Checksum(std::string_view(text).substr(0, lineStart));
      if (!sealed) return {TKind::Cut, {}};
      journal.fKind = TKind::Whole;
      return journal;
    }
    const bool rename = fields[0] == kRenameTemporary || fields[0] == kRenameOriginal;
    const bool append = fields[0] == kAppend && fields.size() == 4 && Offset(fields[2]) && FromHex(fields[3]);
    if (!(rename && fields.size() == 3) && !(fields[0] == kRemove && fields.size() == 2) && !append)
      return {TKind::Cut, {}};
    journal.fSteps.push_back(std::move(fields));
  }
  // A first line cut short is still ours when it begins the header.
  if (header &&
      std::string_view(kJournalHeader).substr(0, text.size()) != text.substr(0, std::strlen(kJournalHeader)))
    return {TKind::Foreign, {}};
  return {TKind::Cut, {}};
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; });
}

// True when path names, by plain names, a file of the scope's root or of one of its folders, other than
// the journal itself, the temporaries and spares that only a replacement may name.
bool IsOwnFile(const TJournalScope& scope, const std::string& journal, const std::string& path) {
  if (path == journal || path.compare(0, scope.fRoot.size() + 1, scope.fRoot + "/") != 0) return false;
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> split;
    std::size_t from = scope.fRoot.size() + 1;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1)
      split.push_back(path.substr(from, slash - from));
    split.push_back(path.substr(from));
    return split;
  }();
  if (parts.size() > 2 || !std::all_of(parts.begin(), parts.end(), IsPlainName)) return false;
  if (parts.size() == 2 && !scope.fFolders.empty() &&
      std::find(scope.fFolders.begin(), scope.fFolders.end(), parts[0]) == scope.fFolders.end())
    return false;
  return true;
}

bool IsWrittenBeside(const std::string& name) {
  return IsTemporaryFileName(name) || IsSpareFileName(name);
}

// The first path of steps that is not a file the server would name in such a step; empty when none.
std::string ForeignPath(const TJournalScope& scope, const std::string& journal,
                        const std::vector<TJournalStep>& steps) {
  for (const TJournalStep& step : steps) {
    if (step[0] == kAppend) {
      if (!IsOwnFile(scope, journal, step[1]) || IsWrittenBeside(NameOf(step[1]))) return step[1];
      continue;
    }
    for (std::size_t i = 1; i < step.size(); ++i)
      if (!IsOwnFile(scope, journal, step[i])) return step[i];
    const bool temporary = step[0] == kRenameTemporary;
    if (temporary && (!IsWrittenBeside(NameOf(step[1])) || FolderOf(step[1]) != FolderOf(step[2])))
      return step[1];
    for (std::size_t i = temporary ? 2 : 1; i < step.size(); ++i)
      if (IsWrittenBeside(NameOf(step[i]))) return step[i];
  }
  return "";
}

// Sets aside what has the name path: the line for the operator, and the new name (empty when the rename
// failed).
std::pair<std::string, std::string> SetAside(TFiles& files, const std::string& path, const std::string& why) {
  std::string name;
  if (TStatus aside = files.SetAside(path, name); !aside)
    return {path + " (" + why + ") ne peut pas etre mis de cote : " + aside.Error(), ""};
  return {path + " (" + why + ") mis de cote sous " + name, name};
}

bool IsRemoval(const TJournalStep& step) {
  return step[0] == kRemove;
}

bool IsAppend(const TJournalStep& step) {
  return step[0] == kAppend;
}

std::string Obstacle(TFileSystem& fs, const TJournalStep& step) {
  if (IsAppend(step)) return "";
  return IsRemoval(step) ? fs.RemovalObstacle(step[1]) : fs.RenameObstacle(step[1], step[2]);
}

// What stands under the target's name and is no file of ours (a folder, a symlink) is set aside, so that
// the rename neither fails on it nor replaces it.
void ClearTarget(TFiles& files, const TJournalStep& step, TRecoveryReport& report) {
  TFileSystem& fs = files.System();
  if (IsRemoval(step) || IsAppend(step) || !fs.EntryExists(step[2]) || fs.FileExists(step[2])) return;
  report.fNotes.push_back(SetAside(files, step[2], "pas un fichier ordinaire").first);
}

// Makes one change of the journal.
TStatus Make(TFileSystem& fs, const TJournalStep& step, std::vector<std::string>& folders,
             TRecoveryReport& report) {
  if (IsAppend(step)) {
    // Written again at its place, the log cut after it: the same file whether it had been written or not.
    if (TStatus written = fs.WriteAt(step[1], *Offset(step[2]), *FromHex(step[3]), true); !written)
      return written;
    report.fCompleted.push_back("ecrit " + step[1] + " a la position " + step[2]);
    return TStatus::Ok();
  }
  const bool removal = IsRemoval(step);
  if (TStatus made = removal ? fs.RemoveFile(step[1]) : fs.RenameFile(step[1], step[2]); !made) return made;
  if (removal)
    report.fCompleted.push_back("supprime " + step[1]);
  else
    report.fCompleted.push_back((step[0] == kRenameTemporary ? "ecrit " : "deplace " + step[1] + " vers ") +
                                step[2]);
  AddFolder(folders, step[1]);
  if (!removal) AddFolder(folders, step[2]);
  return TStatus::Ok();
}

// True when the log ends with the record at its place (the request's other changes may have been made).
bool Appended(TFileSystem& fs, const TJournalStep& step) {
  const std::optional<std::string> log = fs.ReadWholeFile(step[1]);
  const std::uint64_t offset = *Offset(step[2]);
  const std::string record = *FromHex(step[3]);
  return log && log->size() == offset + record.size() && log->compare(offset, record.size(), record) == 0;
}

std::string Target(const TJournalStep& step) {
  return IsRemoval(step) || IsAppend(step) ? step[1] : step[2];
}

// The changes of a whole journal not yet made (their source still there), each at most once. When one
// cannot be made and none had been, nothing of the request is made: its reply may have left before a
// power cut undid its renames, so its journal and new files are kept aside for the operator, never
// removed. When some had, the others are made and what is left is said, with what to do; the journal is
// then kept too.
void Carry(TFiles& files, const std::vector<TJournalStep>& steps, TRecoveryReport& report) {
  TFileSystem& fs = files.System();
  std::vector<const TJournalStep*> left;
  for (const TJournalStep& step : steps)
    if (IsAppend(step) ? !Appended(fs, step) : fs.FileExists(step[1])) left.push_back(&step);
  std::string blocked;
  for (const TJournalStep* step : left) {
    ClearTarget(files, *step, report);
    if (const std::string obstacle = Obstacle(fs, *step); !obstacle.empty() && blocked.empty())
      blocked = Target(*step) + " : " + obstacle;
  }
  std::vector<std::string> folders;
  if (!blocked.empty() && left.size() == steps.size()) {
    for (const TJournalStep* step : left) {
      if (step->at(0) == kRenameTemporary) report.fKeptFiles.insert(step->at(1));
      // A record the crash let reach the log goes, like the rest of the request.
      if (IsAppend(*step) && !fs.WriteAt(step->at(1), *Offset(step->at(2)), "", true))
        report.fNotes.push_back("impossible de couper " + step->at(1) + " a la position " + step->at(2));
    }
    report.fNotes.push_back("la requete interrompue ne peut pas etre achevee (" + blocked +
                            ") ; rien n'en a ete fait : son journal et ses nouveaux fichiers sont gardes");
    report.fJournalKept = true;
    return;
  }
  std::vector<std::string> unmade;
  for (const TJournalStep* step : left) {
    const TStatus made = Make(fs, *step, folders, report);
    if (made) continue;
    if (blocked.empty()) blocked = Target(*step) + " : " + made.Error();
    if (IsAppend(*step)) {
      unmade.push_back("ecrire " + step->at(1) + " a la position " + step->at(2));
      continue;
    }
    unmade.push_back(IsRemoval(*step) ? "supprimer " + step->at(1)
                                      : "renommer " + step->at(1) + " en " + step->at(2));
    if (!IsRemoval(*step)) report.fKeptFiles.insert(step->at(1));
  }
  for (const std::string& folder : folders)
    if (!fs.SyncFolder(folder)) report.fNotes.push_back("impossible de vider " + folder + " sur le disque");
  if (unmade.empty()) return;
  std::string line = "la requete interrompue ne peut pas etre achevee (" + blocked + ") : ";
  for (std::size_t i = 0; i < unmade.size(); ++i) line += (i > 0 ? ", " : "") + unmade[i];
  line += " reste a faire";
  report.fNotes.push_back(line);
  report.fJournalKept = true;
}

// The temporary files and the spares of folder, each list sorted.
struct TLeftFiles {
  std::vector<std::string> fTemporaries;
  std::vector<std::string> fSpares;
};
TLeftFiles LeftFilesOf(TFileSystem& fs, const std::string& folder) {
  TLeftFiles left;
  for (const std::string& name : fs.ListFileNames(folder)) {
    if (IsTemporaryFileName(name)) left.fTemporaries.push_back(name);
    if (IsSpareFileName(name)) left.fSpares.push_back(name);
  }
  return left;
}

// The new files named by the journals an earlier start kept aside (journal + ".ecarte-<n>") stay for the
// operator to put those journals back: they are no interrupted saves.
void KeepFilesOfJournalsSetAside(TFileSystem& fs, const std::string& journalPath, const TJournalScope& scope,
                                 TRecoveryReport& report) {
  const std::string prefix = NameOf(journalPath) + ".ecarte-";
  for (const std::string& name : fs.ListFileNames(FolderOf(journalPath))) {
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string kept = JoinPath(FolderOf(journalPath), name);
    const TJournalText journal = ReadJournal(fs.ReadWholeFile(kept).value_or(""));
    if (journal.fKind != TJournalText::TKind::Whole ||
        !ForeignPath(scope, journalPath, journal.fSteps).empty())
      continue;
    for (const TJournalStep& step : journal.fSteps)
      if (step[0] == kRenameTemporary) report.fKeptFiles.insert(step[1]);
  }
}

}  // namespace

bool JournalListsNoChange(const std::string& text) {
  const TJournalText journal = ReadJournal(text);
  return journal.fKind != TJournalText::TKind::Whole || journal.fSteps.empty();
}

TRecoveryReport CompleteJournalledChanges(TFiles& files, const std::string& journalPath,
                                          TJournalScope scope) {
  if (scope.fRoot.empty()) scope.fRoot = FolderOf(journalPath);
  TRecoveryReport report;
  TFileSystem& fs = files.System();
  KeepFilesOfJournalsSetAside(fs, journalPath, scope, report);
  const bool named = fs.EntryExists(journalPath);
  if (named && !fs.FileExists(journalPath)) {
    report.fNotes.push_back("journal " + SetAside(files, journalPath, "pas un fichier ordinaire").first);
  } else if (const std::optional<std::string> text = fs.ReadWholeFile(journalPath); text && !text->empty()) {
    const TJournalText journal = ReadJournal(*text);
    const std::string foreign =
        journal.fKind == TJournalText::TKind::Whole ? ForeignPath(scope, journalPath, journal.fSteps) : "";
    if (journal.fKind == TJournalText::TKind::Foreign || !foreign.empty()) {
      const std::string why = foreign.empty() ? "pas un journal complet de ce serveur"
                                              : "nomme " + foreign + ", qui n'est pas un fichier du serveur";
      report.fNotes.push_back("journal " + SetAside(files, journalPath, why).first +
                              " ; rien n'en a ete fait");
    } else if (journal.fKind == TJournalText::TKind::Whole) {
      Carry(files, journal.fSteps, report);
    }
  }
  if (report.fJournalKept) {
    // Kept whole under another name for the operator, with the files it still needs; the requests to come
    // get a new journal.
    const auto [line, kept] = SetAside(files, journalPath, "changements restant a faire");
    report.fNotes.push_back("journal " + line);
    if (!kept.empty())
      report.fNotes.push_back("a faire : rendre l'emplacement utilisable, arreter le serveur, renommer " +
                              kept + " en " + journalPath +
                              " puis redemarrer : le demarrage achevera la requete");
  }
  // The journal is kept, empty, for the requests to come.
  TStatus kept = fs.WriteFile(journalPath, "", true);
  if (kept && !fs.FileExists(journalPath)) kept = TStatus::FileError(journalPath, ENOENT);
  if (kept) kept = fs.SyncFolder(FolderOf(journalPath));
  if (!kept) report.fFailures.push_back("impossible d'ecrire " + journalPath + " : " + kept.Error());
  return report;
}

void RemoveInterruptedSaves(TFiles& files, const std::vector<std::string>& folders, TRecoveryReport& report) {
  TFileSystem& fs = files.System();
  for (const std::string& folder : folders) {
    if (folder != ".")
      for (const std::string& name : fs.ListSymlinkNames(folder))
        report.fNotes.push_back(
            JoinPath(folder, name) +
            " est un lien symbolique : le serveur ne le suit pas (ni lu, ni ecrit, ni sauvegarde) ;"
            " remettez-y le fichier lui-meme");
    const TLeftFiles left = LeftFilesOf(fs, folder);
    for (const std::string& name : left.fTemporaries) {
      const std::string path = JoinPath(folder, name);
      if (report.fKeptFiles.count(path) > 0) continue;
      if (TStatus removed = fs.RemoveFile(path); removed)
        report.fRemovedTemporaries.push_back(path);
      else
        report.fFailures.push_back("impossible de supprimer " + path + " : " + removed.Error());
    }
    for (const std::string& name : left.fSpares) {
      const std::string path = JoinPath(folder, name);
      if (report.fKeptFiles.count(path) > 0) continue;
      if (TStatus adopted = files.Spares().Adopt(fs, path); !adopted)
        report.fFailures.push_back("impossible de supprimer " + path + " : " + adopted.Error());
    }
  }
}

TRecoveryReport RecoverInterruptedChanges(TFiles& files, const std::string& journalPath,
                                          const std::vector<std::string>& folders, TJournalScope scope) {
  TRecoveryReport report = CompleteJournalledChanges(files, journalPath, std::move(scope));
  RemoveInterruptedSaves(files, folders, report);
  return report;
}

}  // namespace platform
