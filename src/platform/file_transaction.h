#pragma once
// A request's file changes, made all or nothing. While a transaction is open (the dispatcher opens
// one around each request), the durable replacements, renames and removals of file_store are
// prepared, not done: a replacement's new content is written and flushed into a spare of its target
// or of its folder (spare_files.h), or else into a new temporary file beside the target, and reads through
// its TFiles (and LoadLines) see the request's changes as if they were done. Commit then makes them take
// effect together. A single change is one rename, its folder flushed; several are first listed in a journal
// file, flushed, so that a crash while they are being done is completed by the next start
// (RecoverInterruptedChanges). Their folders are then flushed and the journal emptied while the request is
// answered; the next commit waits for that first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_store.h"
#include "platform/files.h"

namespace platform {

enum class TCommitResult {
  Done,         // every change is on disk, durably
  Refused,      // nothing changed on disk (a prepared file could not be written): Failure() says why
  Interrupted,  // the changes were begun but could not be finished: the journal completes them at the
                // next start; the server must stop (Failure() says why)
};

class TFileTransaction {
 public:
  // Opens the transaction on files (their one open transaction until it goes); journalPath: where a
  // commit of several changes lists them (in the folder the server owns).
  TFileTransaction(TFiles& files, std::string journalPath);
  // Abandons what was not committed: the temporary files are removed and nothing else changes.
  ~TFileTransaction();
  TFileTransaction(const TFileTransaction&) = delete;
  TFileTransaction& operator=(const TFileTransaction&) = delete;

  TCommitResult Commit();
  // Gives the request's changes up (its operation failed half-way): nothing changes on disk.
  void Abandon();
  // The first failure, naming the file and the system's error; empty when none.
  const std::string& Failure() const { return fFailure; }
  // The paths whose content the request changes (replaced, created, moved away or removed), sorted.
  std::vector<std::string> ChangedPaths() const;

  // Used by TFiles while the transaction is open.
  // Prepares the replacement of path with content (its temporary file written and flushed now); fails
  // when the temporary file could not be written.
  TStatus PrepareReplacement(const std::string& path, const std::vector<std::string_view>& pieces);
  // The same, the temporary file written by the background worker; onFailure reports a failure.
  void PrepareReplacementInBackground(const std::string& path, std::string content,
                                      std::function<void()> onFailure);
  // Prepares a rename; fails when from does not exist (as seen by the request).
  TStatus PrepareRename(const std::string& from, const std::string& to);
  // Prepares writing record at offset of the log file log, which is cut just after it. The record is
  // listed whole in the journal, so that a start that completes the request writes it at the same place
  // again. A request whose only change it is needs no journal: the record carries its own check. Made
  // first; flushed before the reply when it is the only change, else after it (the flushed journal
  // holds it).
  void PrepareAppend(const std::string& log, std::uint64_t offset, std::string record);
  // Prepares a removal; fails when path does not exist (as seen by the request).
  TStatus PrepareRemoval(const std::string& path);
  // Where the content that path has for the request is now on disk: path itself when the request did
  // not change it, a temporary file or the original of a renamed file; nullopt when the request
  // removed it (or moved it away).
  std::optional<std::string> Locate(const std::string& path) const;
  // Adjusts the sorted names of the regular files of folder to the request's changes.
  void AdjustListing(const std::string& folder, std::vector<std::string>& names) const;

 private:
  struct TStep {
    enum class TKind { Rename, Remove, Append } fKind;
    std::string fFrom;        // rename: the temporary or original file; remove: the file; append: the record
    std::string fTo;          // rename: the target; append: the log
    bool fTemporary = false;  // fFrom is a temporary file of this transaction
    std::uint64_t fOffset = 0;  // append: where the record goes
  };
  // The journalled commit's first change, the append, could not be made: nothing else was, and the
  // journal is emptied again. False when that could not be done either.
  bool CancelJournalledAppend(TFileSystem& fs, const TStep& step);
  TCommitResult CommitSteps();
  // Records the replacement of path by a new temporary file and names it; nullopt when refused.
  std::optional<std::string> TemporaryFor(const std::string& path, std::size_t size);
  // Writes and flushes the list of changes; false (with the failure) when it cannot.
  bool MustWaitForAnsweredChanges(bool journaled) const;
  // Checks, before anything is changed or journalled, that every change can be made (the failure names
  // the file and the system's error), and orders them for the journal.
  bool CheckSteps(TFileSystem& fs);
  TStatus RefuseIfNotAFile(const std::optional<std::string>& source, const std::string& path);
  // The refusal of a change of path: the transaction's failure.
  TStatus Refused(const std::string& path) const;
  bool WriteJournal(TFileSystem& fs);
  // Makes the step; durable gathers what is to be flushed once every step is made.
  TStatus Apply(TFileSystem& fs, const TStep& step, TFiles::TUnfinished& durable);
  std::string JournalText() const;
  void RemoveTemporaries();
  void Fail(const std::string& file, const std::string& error);
  // A change whose source or target another change of the request already touched cannot be redone
  // safely from the journal: refused (no operation of the server does that).
  bool Chains(const std::string& from, const std::string& to) const;

  TFiles& fFiles;
  // File work may go to the background worker while the request runs.
  TBackgroundReplacementScope fBackgroundWork;
  std::string fJournalPath;
  std::vector<TStep> fSteps;
  // Path -> where its content is for the request (nullopt: removed).
  std::map<std::string, std::optional<std::string>> fView;
  std::string fFailure;
  bool fCommitted = false;
  TFileTransaction* fPrevious = nullptr;
};
// True when a journal's text lists no change for a start to complete.
bool JournalListsNoChange(const std::string& text);

// What the start-up found of an interrupted request: the changes it completed from a journal, and
// the temporary files it removed (a request interrupted before its journal was complete, or an
// interrupted save). Lines for the operator.
struct TRecoveryReport {
  std::vector<std::string> fCompleted;
  std::vector<std::string> fRemovedTemporaries;
  // What was found and dealt with otherwise, said once: a journal or an entry set aside, a request given
  // up or left unfinished and what to do.
  std::vector<std::string> fNotes;
  // What keeps the server from starting (a temporary that cannot be removed, an empty journal that
  // cannot be written).
  std::vector<std::string> fFailures;
  // A change of the journal could not be made: the journal is kept under another name, with the
  // temporaries it names (fKeptFiles, with those of journals kept by earlier starts), for the operator to
  // put back once it can be done.
  bool fJournalKept = false;
  std::set<std::string> fKeptFiles;
};
// The files a journal may name: those of fRoot (the journal's own folder when empty) and of its folders
// fFolders (any plain name when empty), by plain names, a replacement's new file beside its target.
struct TJournalScope {
  std::string fRoot;
  std::vector<std::string> fFolders;
};
// Completes the changes a whole journal lists (each done at most once) and leaves the journal empty
// (created when missing); a journal that is not whole, not a regular file, or names anything outside
// scope is set aside under a new name (journal + ".ecarte-<n>") and reported, and nothing of it is done.
// When a change cannot be made, the rest is made (nothing when none of it was done) and the journal kept
// aside with the new files it names (see TRecoveryReport). Then removes the temporary files of interrupted
// saves ("<name>.tmp<pid>_<n>") from the folders given, but for those a journal kept aside names, and
// takes up the spares.
TRecoveryReport RecoverInterruptedChanges(TFiles& files, const std::string& journalPath,
                                          const std::vector<std::string>& folders, TJournalScope scope = {});
// Its two steps, for a start-up that reads the stores while the folders are searched.
TRecoveryReport CompleteJournalledChanges(TFiles& files, const std::string& journalPath,
                                          TJournalScope scope = {});
void RemoveInterruptedSaves(TFiles& files, const std::vector<std::string>& folders, TRecoveryReport& report);
// True for the name of a temporary file of an interrupted save.
bool IsTemporaryFileName(const std::string& name);

}  // namespace platform
