#pragma once
// Keeps the three XML indexes behind their redo journal (server/index_journal.h) while the server runs.
// A request's changes of the indexes are appended to the journal as part of the request's files
// (platform/file_transaction.h), so that they are durable, with its other files, before the reply. The
// index files are checkpoints: a while after a change (kCheckpointDelay), on a thread of their own, the
// changed indexes are written whole, from the pieces of text the stores keep, and the journal cut back;
// the event loop only hands the pieces over. A clean stop, a backup and the consistency check write
// them at once (CheckpointNow), so that the files then hold exactly the last change.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/index_journal.h"

namespace platform {
class TFileTransaction;
class TFiles;
}  // namespace platform

class TIndexCheckpoints {
 public:
  using TStores = std::array<TXMLDBManager*, CONST_INDEX_COUNT>;
  // A checkpoint begins at most this long after the first change it writes; at once when none was
  // written for that long.
  static constexpr std::chrono::milliseconds kCheckpointDelay{200};

  // aStores are the opened indexes (files aIndexPaths) to which aRecovered's records are replayed here;
  // from then on they keep their changes for the journal. aCommitJournal is the requests' journal, which
  // must list no append to the journal when it is cut. anInterrupted is called when a checkpoint was
  // begun and could not be finished (the server must stop: the next start completes it).
  TIndexCheckpoints(asio::io_context& anIo, platform::TFiles& aFiles, std::string aJournalPath,
                    std::string aMarkerPath, std::string aCommitJournal, TStores aStores,
                    std::array<std::string, CONST_INDEX_COUNT> aIndexPaths, TIndexJournalRecovery aRecovered,
                    std::function<void()> anInterrupted);
  // Waits for a checkpoint being written; writes none (a server destroyed without closing has crashed).
  ~TIndexCheckpoints();
  TIndexCheckpoints(const TIndexCheckpoints&) = delete;
  TIndexCheckpoints& operator=(const TIndexCheckpoints&) = delete;

  // Inside a request, before its commit: the record of what it changed in the indexes, to be appended
  // by the commit. Then RequestStored when the commit was done, RequestRefused otherwise.
  void PrepareRequest(platform::TFileTransaction& aFiles);
  void RequestStored();
  void RequestRefused();
  // Puts the index of that number back as the last stored request left it: its file read again and the
  // changes stored since it was written made again. False when the file cannot be read.
  bool RestoreIndex(std::size_t anIndex);

  // Writes the changed indexes now and cuts the journal (waiting for a checkpoint being written first).
  // False, with Failure(), when they could not be written.
  bool CheckpointNow();
  // Writes the changed indexes behind the event loop now, then calls aThen on the event loop once the
  // files hold every change stored before this call and the journal is cut (or the writing failed: the
  // journal then still holds them).
  void CheckpointThen(std::function<void()> aThen);
  // Waits for the checkpoint being written, if any.
  void Settle();
  // Tests shorten the delay before a checkpoint.
  void SetCheckpointDelay(std::chrono::milliseconds aDelay) { fDelay = aDelay; }
  const std::string& Failure() const { return fFailure; }

  // The last change stored, and the last one the index files hold.
  std::uint64_t LastSequence() const { return fLastSequence; }
  std::uint64_t CheckpointedSequence() const { return fCheckpointed; }
  // How long after its reply each change was in the index files (ms), oldest first: the first change
  // each checkpoint wrote, which waited the longest. Kept for the last 10,000 checkpoints.
  const std::vector<double>& BehindMs() const { return fBehindMs; }

 private:
  struct TStoredRecord {
    TIndexJournalRecord fRecord;
    std::string fBytes;
    std::chrono::steady_clock::time_point fStoredAt;
  };
  struct TWrite;

  void ArmTimer(std::chrono::milliseconds aDelay);
  std::chrono::milliseconds DelayBeforeCheckpoint() const;
  // Starts writing the changed indexes (on the writer thread, or at once when a test installed its own
  // file system); false when nothing could be begun.
  bool StartCheckpoint(bool anAtOnce);
  // Back on the event loop: the stores get their text back, and what was written is taken into account.
  void FinishCheckpoint();
  // Rewrites the journal with the records the index files do not hold; false when it could not.
  bool CutJournal();
  // Calls the waiters of CheckpointThen whose changes the files hold (all of them: the writing failed).
  void RunWaiters(bool anAll);
  static void WriteIndexes(TWrite& aWrite);
  void SetGuards(bool aLent);

  asio::io_context& fIo;
  platform::TFiles& fFiles;
  asio::steady_timer fTimer;
  bool fTimerArmed = false;
  std::chrono::milliseconds fDelay = kCheckpointDelay;
  std::string fJournalPath;
  std::string fMarkerPath;
  std::string fCommitJournal;
  TStores fStores;
  std::array<std::string, CONST_INDEX_COUNT> fIndexPaths;
  std::function<void()> fInterrupted;
  // The journal's length: where the next record goes.
  std::uint64_t fJournalSize = 0;
  std::uint64_t fLastSequence = 0;
  std::uint64_t fCheckpointed = 0;
  // The records the index files do not hold yet, in order.
  std::vector<TStoredRecord> fSinceCheckpoint;
  std::optional<TStoredRecord> fPending;
  std::array<bool, CONST_INDEX_COUNT> fChanged{};
  bool fCutDue = false;
  std::unique_ptr<TWrite> fWrite;
  std::thread fWriter;
  std::string fFailure;
  bool fFailureReported = false;
  std::vector<double> fBehindMs;
  std::chrono::steady_clock::time_point fLastCheckpointEnd{};
  std::vector<std::pair<std::uint64_t, std::function<void()>>> fWaiters;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
