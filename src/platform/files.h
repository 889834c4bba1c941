#pragma once
// The file layer of one server: the file system every access goes through, the request transaction open
// on it, the replacements left to the background worker, and the changes of the requests already answered
// that are not yet wholly on disk. The server creates one and hands it to what reads or writes files;
// a test gives its own the fault-injecting file system.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/background_work.h"
#include "platform/file_store.h"
#include "platform/spare_files.h"
#include "platform/status.h"

namespace platform {

class TFileTransaction;

class TFiles {
 public:
  explicit TFiles(TFileSystem& fs = RealFileSystem());
  // Waits for the work left to the background.
  ~TFiles();
  TFiles(const TFiles&) = delete;
  TFiles& operator=(const TFiles&) = delete;

  TFileSystem& System() const { return *fFs; }
  // Changes the file system the accesses go through (nothing may be pending).
  void UseSystem(TFileSystem& fs);
  // The transaction open on these files (TFileTransaction opens and closes it), or nullptr.
  TFileTransaction* OpenTransaction() const { return fTransaction; }
  // The disk space of the files these files replaced, kept for their next saves.
  TSpareFiles& Spares() { return fSpares; }

  // While a transaction is open the durable replacements, renames and removals below are prepared and
  // take effect together when it commits (file_transaction.h).
  //
  // Replaces path with content so that a crash leaves either the old or the new file: writes a temporary
  // file in the same folder, flushes and fsyncs it, renames it over path, fsyncs the folder. The temporary
  // is removed on failure. Fails on any failure: before the rename the old file is untouched; a failed
  // folder fsync is reported after the rename, when the new content is already in place.
  TStatus ReplaceFileDurably(const std::string& path, std::string_view content);
  // The same for a content given in pieces (see TFileSystem::WriteFilePieces).
  TStatus ReplaceFileDurably(const std::string& path, const std::vector<std::string_view>& pieces);
  // The same atomic replacement without the two fsyncs (the request log, rewritten after every request).
  TStatus ReplaceFileQuickly(const std::string& path, std::string_view content);
  // The same durable replacement, done by the background worker while the caller goes on (the request
  // saving its index meanwhile) when a TBackgroundReplacementScope is open, else at once. Every other
  // access through these files, and LoadLines, first waits for the background replacements, and so does
  // a replacement of the same path. onFailure runs on the caller's thread, from the call that waited,
  // when the replacement failed. Only the event loop's thread may use these files while background
  // replacements are pending. With a file system other than the real one, the replacement is done at once.
  void ReplaceFileDurablyInBackground(const std::string& path, std::string content,
                                      std::function<void()> onFailure);
  // Renames from to to at once; the folders are made durable in the background while a
  // TBackgroundReplacementScope is open (else as RenameFile does). Fails when the rename failed.
  TStatus RenameFileSyncingInBackground(const std::string& from, const std::string& to);
  // Waits for the background replacements and reports those that failed.
  void FinishBackgroundReplacements() { Settle(); }
  // The same replacement as ReplaceFileQuickly for a file rewritten after every request (the request
  // log): the new text is written into a spare file kept beside it (path + ".spare"), and the replaced
  // file becomes the next spare, so that the same two files and their disk space serve every rewrite.
  TStatus ReplaceFileReusingSpare(const std::string& path, std::string_view content);
  // Appends to path (no fsync): a file that only grows, like the trace.
  TStatus AppendToFile(const std::string& path, std::string_view content);

  // Reads, listings and existence checks see the changes of the open transaction.
  std::optional<std::string> ReadWholeFile(const std::string& path);
  std::optional<std::uint64_t> FileSize(const std::string& path);
  // The file that holds path's content for the open transaction (path itself when it did not change it);
  // nullopt when the transaction removed or moved it.
  std::optional<std::string> LocateForReading(const std::string& path);
  bool FileExists(const std::string& path);
  // Whether anything has the name path on disk (a file, a folder, a symlink): a name a rename must not take.
  bool EntryExists(const std::string& path);
  bool DirectoryExists(const std::string& path);
  TStatus CreateDirectory(const std::string& path);
  // Renames from to to, replacing to if it exists, and makes the change durable in both folders. Fails
  // when the rename failed, or when it happened but a folder fsync failed.
  TStatus RenameFile(const std::string& from, const std::string& to);
  TStatus RemoveFile(const std::string& path);
  // Gives what has the name path (a file, a folder, a symlink: something the server must neither use nor
  // lose) the first free name path + ".ecarte-<n>", durably, and puts that name in newName.
  TStatus SetAside(const std::string& path, std::string& newName);
  // Copies from over to, durably (the copy is complete or absent).
  TStatus CopyFile(const std::string& from, const std::string& to);
  // Names of the regular files of folder matching wildcard ("*" any run, "?" one character, letters
  // compared without regard to ASCII case), sorted by name.
  std::vector<std::string> ListFiles(const std::string& folder, std::string_view wildcard);

  // Waits until the changes of the requests already answered are wholly on disk: their folders flushed and
  // their journal emptied, tried again now if that failed (a disk full or read-only for a while). The
  // failure, naming the folder or file and the system's error (the changes are then still listed in the
  // journal, for the next start to complete, and no other change may be made); empty when none.
  std::string FinishAnsweredChanges();
  // The same, and then the emptied journal made durable when it listed a change that a start could make
  // again over later ones (an append to a log): a log may then be rewritten. The failure; empty when none.
  std::string SealAnsweredChanges(const std::string& journalPath);

  // What is left to make durable of an answered request, on a worker; what it could not finish (a disk gone
  // full or read-only) is tried again by the next change.
  struct TUnfinished {
    std::vector<std::string> fFolders;
    std::string fJournal;
    // Logs the request appended to without flushing them (the journal holds their records): each log and
    // where its record ends.
    std::vector<std::pair<std::string, std::uint64_t>> fLogs;
  };

 private:
  friend class TFileTransaction;
  friend class TBackgroundReplacementScope;
  // Any access but the replacement of another file waits for the background replacements: whoever reads,
  // lists, moves or removes files then sees them done.
  void Settle() { fBackground.Finish(); }
  // Background work only inside a request, and only on the real disk: another file system is used at once.
  bool BackgroundAllowed() const { return fBackgroundScopes > 0 && fFs == &RealFileSystem(); }
  // Where path's content is for the open transaction: path itself outside one.
  std::optional<std::string> Located(const std::string& path) const;
  // Flushes the logs and folders and empties the journal of an answered request on the finishing worker.
  void FinishInBackground(TUnfinished unfinished);

  TFileSystem* fFs;
  TSpareFiles fSpares;
  TFileTransaction* fTransaction = nullptr;
  int fBackgroundScopes = 0;
  TBackgroundWork fBackground;
  // Flushes the folders and empties the journal of an answered request; the next commit waits for it.
  TBackgroundWork fFinishing;
  std::optional<TUnfinished> fUnfinished;  // the event loop's thread only
  // The files the journal being finished names (the event loop's thread only).
  std::set<std::string> fFinishingFiles;
  // The last journal listed a file moved away or removed, and may come back from the disk.
  bool fJournalMayComeBack = false;
};

// Opened by the dispatcher around one request: background replacements are allowed while it is open,
// and all of them are done when it closes.
class TBackgroundReplacementScope {
 public:
  explicit TBackgroundReplacementScope(TFiles& files);
  ~TBackgroundReplacementScope();
  TBackgroundReplacementScope(const TBackgroundReplacementScope&) = delete;
  TBackgroundReplacementScope& operator=(const TBackgroundReplacementScope&) = delete;

 private:
  TFiles& fFiles;
};

}  // namespace platform
