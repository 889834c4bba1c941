/*
 * Keeps the index files up to date behind a journal. Each request's index changes are appended to
 * the journal in the request's own transaction; once stored, they wait in fSinceCheckpoint until a
 * checkpoint writes the changed indexes whole and the journal is cut down to what that checkpoint
 * does not cover. PrepareRequest must be followed by RequestStored or RequestRefused. A timer
 * gathers changes, a thread writes the files, and FinishCheckpoint takes in the result. One
 * checkpoint runs at a time, held in fWrite.
 */
#include "server/index_checkpoints.h"

#include <algorithm>
#include <asio/post.hpp>

#include "common/ltrace_unit.h"
#include "platform/file_store.h"
#include "platform/file_store_internal.h"
#include "platform/file_transaction.h"
#include "platform/files.h"
#include "platform/spare_files.h"

namespace {

constexpr std::size_t kMaxBehindSamples = 10000;
// A checkpoint that could not be written is tried again after this long.
constexpr std::chrono::milliseconds kRetryDelay{1000};

}  // namespace

// One checkpoint: what the writer is given, and what came of it.
struct TIndexCheckpoints::TWrite {
  // Refused leaves the old index files in force and can be retried. Interrupted means the marker
  // may be on disk or some renames done, so the work is left to the next start.
  enum class TOutcome { Written, Refused, Interrupted };
  std::uint64_t fSequence = 0;
  std::vector<std::size_t> fIndexes;
  std::vector<std::string> fPaths;
  // Views of text lent by the stores, not copies: that text must stay unchanged until the write is
  // over.
  std::vector<std::vector<std::string_view>> fPieces;
  std::string fMarkerPath;
  platform::TFileSystem* fFs = nullptr;
  platform::TSpareFiles* fSpares = nullptr;
  TOutcome fOutcome = TOutcome::Written;
  std::string fFailure;
};

TIndexCheckpoints::TIndexCheckpoints(asio::io_context& anIo, platform::TFiles& aFiles,
                                     std::string aJournalPath, std::string aMarkerPath,
                                     std::string aCommitJournal, TStores aStores,
                                     std::array<std::string, CONST_INDEX_COUNT> aIndexPaths,
                                     TIndexJournalRecovery aRecovered, std::function<void()> anInterrupted)
    : fIo(anIo),
      fFiles(aFiles),
      fTimer(anIo),
      fJournalPath(std::move(aJournalPath)),
      fMarkerPath(std::move(aMarkerPath)),
      fCommitJournal(std::move(aCommitJournal)),
      fStores(aStores),
      fIndexPaths(std::move(aIndexPaths)),
      fInterrupted(std::move(anInterrupted)) {
  fJournalSize = fFiles.FileSize(fJournalPath).value_or(0);
  fCheckpointed = fLastSequence = aRecovered.fBase;
  const auto now = std::chrono::steady_clock::now();
  // The stores hold the last checkpoint, so replaying the records in order brings them up to date.
  // Each is encoded again because CutJournal needs its bytes.
  for (TIndexJournalRecord& record : aRecovered.fRecords) {
    for (std::size_t k = 0; k < CONST_INDEX_COUNT; ++k) {
      fStores[k]->Replay(record.fChanges[k]);
      fChanged[k] = fChanged[k] || !record.fChanges[k].empty();
    }
    fLastSequence = record.fSequence;
    std::string bytes = EncodeIndexRecord(record);
    fSinceCheckpoint.push_back({std::move(record), std::move(bytes), now});
  }
  for (TXMLDBManager* store : fStores) {
    store->SetJournaled(true);
    store->SetLentTextGuard([this] { Settle(); });
  }
  if (!fSinceCheckpoint.empty()) ArmTimer(fDelay);
}

TIndexCheckpoints::~TIndexCheckpoints() {
  *fAlive = false;
  // fAlive is already false, so handlers still queued do not touch this object. The writer is
  // joined before fWrite is destroyed, and the guards go because they capture this.
  fTimer.cancel();
  if (fWriter.joinable()) fWriter.join();
  for (TXMLDBManager* store : fStores) store->SetLentTextGuard(nullptr);
}

void TIndexCheckpoints::PrepareRequest(platform::TFileTransaction& aFiles) {
  TIndexJournalRecord record;
  bool changed = false;
  for (std::size_t k = 0; k < CONST_INDEX_COUNT; ++k) {
    record.fChanges[k] = fStores[k]->TakeChanges();
    changed = changed || !record.fChanges[k].empty();
  }
  fPending.reset();
  if (!changed) return;
  // fLastSequence moves on only in RequestStored, so the number of a refused request is used
  // again. The append is placed at fJournalSize, which must match the file's real length.
  record.fSequence = fLastSequence + 1;
  std::string bytes = EncodeIndexRecord(record);
  aFiles.PrepareAppend(fJournalPath, fJournalSize, bytes);
  fPending = TStoredRecord{std::move(record), std::move(bytes), {}};
}

void TIndexCheckpoints::RequestStored() {
  if (!fPending) return;
  fPending->fStoredAt = std::chrono::steady_clock::now();
  fJournalSize += fPending->fBytes.size();
  fLastSequence = fPending->fRecord.fSequence;
  for (std::size_t k = 0; k < CONST_INDEX_COUNT; ++k)
    fChanged[k] = fChanged[k] || !fPending->fRecord.fChanges[k].empty();
  fSinceCheckpoint.push_back(std::move(*fPending));
  fPending.reset();
  ArmTimer(DelayBeforeCheckpoint());
}

std::chrono::milliseconds TIndexCheckpoints::DelayBeforeCheckpoint() const {
  // The delay gathers the changes of a burst of requests into one checkpoint. After a quiet spell the
  // first change is written at once: at the size of a large office a checkpoint takes most of a second,
  // and the changes that come meanwhile are gathered into the next one anyway.
  if (fWrite || std::chrono::steady_clock::now() - fLastCheckpointEnd < fDelay) return fDelay;
  return std::chrono::milliseconds(0);
}

void TIndexCheckpoints::RequestRefused() {
  fPending.reset();
}

bool TIndexCheckpoints::RestoreIndex(std::size_t anIndex) {
  // Settling first lets a running checkpoint finish replacing the index files and drop the records
  // it covers; the reloaded file plus what is left in fSinceCheckpoint then gives the stored
  // state.
  Settle();
  TXMLDBManager& store = *fStores[anIndex];
  if (!store.Reload()) return false;
  for (const TStoredRecord& stored : fSinceCheckpoint) store.Replay(stored.fRecord.fChanges[anIndex]);
  return true;
}

void TIndexCheckpoints::ArmTimer(std::chrono::milliseconds aDelay) {
  // An armed timer keeps its deadline even if the new delay is shorter; a caller that wants it
  // sooner cancels it and clears fTimerArmed first.
  if (fTimerArmed) return;
  fTimerArmed = true;
  fTimer.expires_after(aDelay);
  fTimer.async_wait([this, alive = fAlive](const asio::error_code& ec) {
    // A cancelled wait leaves fTimerArmed alone, as a newer wait may have set it.
    if (ec || !*alive) return;
    fTimerArmed = false;
    // A checkpoint being written arms the timer again when it ends.
    if (!fWrite && !StartCheckpoint(false)) ArmTimer(kRetryDelay);
  });
}

bool TIndexCheckpoints::CheckpointNow() {
  Settle();
  fFailure.clear();
  if (!StartCheckpoint(true)) return false;
  // The write was done on this thread, so its outcome is known here. fCutDue still set means the
  // journal was not cut.
  return fFailure.empty() && !fCutDue;
}

void TIndexCheckpoints::CheckpointThen(std::function<void()> aThen) {
  fWaiters.emplace_back(fLastSequence, std::move(aThen));
  if (fWrite) return;  // its end starts the next one at once when changes wait
  fTimer.cancel();
  fTimerArmed = false;
  StartCheckpoint(false);
  if (!fWrite) RunWaiters(!fFailure.empty() || fCutDue);
}

// With fCheckpointed at 7, callbacks waiting for 6 and 7 run and one for 9 stays; anAll runs them
// regardless, without telling them so. They leave fWaiters before being called, as a callback may
// add another.
void TIndexCheckpoints::RunWaiters(bool anAll) {
  std::vector<std::function<void()>> due;
  std::erase_if(fWaiters, [&](auto& waiter) {
    if (!anAll && waiter.first > fCheckpointed) return false;
    due.push_back(std::move(waiter.second));
    return true;
  });
  for (std::function<void()>& then : due) then();
}

void TIndexCheckpoints::Settle() {
  if (!fWrite) return;
  if (fWriter.joinable()) fWriter.join();
  FinishCheckpoint();
}

bool TIndexCheckpoints::StartCheckpoint(bool anAtOnce) {
  // While a transaction is open the stores may hold changes not yet counted in fLastSequence, and
  // the text lent would not match the number in the marker.
  if (fWrite || fFiles.OpenTransaction() != nullptr) return false;
  if (fCutDue && !CutJournal()) return false;
  auto write = std::make_unique<TWrite>();
  write->fSequence = fLastSequence;
  write->fMarkerPath = fMarkerPath;
  for (std::size_t k = 0; k < CONST_INDEX_COUNT; ++k) {
    if (!fChanged[k]) continue;
    write->fIndexes.push_back(k);
    write->fPaths.push_back(fIndexPaths[k]);
    write->fPieces.push_back(fStores[k]->LendXMLText());
    // Cleared now and not at the end, so that a change stored during the write marks the index for
    // the next checkpoint. FinishCheckpoint sets it again if the write fails.
    fChanged[k] = false;
  }
  if (write->fIndexes.empty()) return true;
  // A test's file system counts and fails every change in order: it is written here, as a stop does.
  platform::TFileSystem& fs = fFiles.System();
  write->fFs = &fs;
  write->fSpares = &fFiles.Spares();
  fWrite = std::move(write);
  if (anAtOnce || &fs != &platform::RealFileSystem()) {
    WriteIndexes(*fWrite);
    FinishCheckpoint();
    return true;
  }
  // The thread writes from *write alone. The posted handler tests alive before reading fWrite, and
  // compares the pointers because Settle may already have finished this write.
  fWriter = std::thread([write = fWrite.get(), &io = fIo, alive = fAlive, this] {
    WriteIndexes(*write);
    asio::post(io, [write, alive, this] {
      if (*alive && fWrite.get() == write) Settle();
    });
  });
  return true;
}

// The order matters: all the new files, then the marker naming them, then the renames, then the
// folder. Until the marker is written the old indexes stand; after it, a start can finish the
// renames from the names it lists.
void TIndexCheckpoints::WriteIndexes(TWrite& aWrite) {
  using TOutcome = TWrite::TOutcome;
  platform::TFileSystem& fs = *aWrite.fFs;
  std::vector<std::pair<std::string, std::string>> renames;
  const auto refuse = [&](const platform::TStatus& aFailure) {
    for (const auto& [newFile, index] : renames) fs.RemoveFile(newFile).IgnoreFailure();
    aWrite.fOutcome = TOutcome::Refused;
    aWrite.fFailure = aFailure.Message();
  };
  const auto interrupt = [&](const platform::TStatus& aFailure) {
    aWrite.fOutcome = TOutcome::Interrupted;
    aWrite.fFailure = aFailure.Message();
  };
  for (std::size_t i = 0; i < aWrite.fPaths.size(); ++i) {
    const std::string& path = aWrite.fPaths[i];
    const std::string newFile =
        aWrite.fSpares->Take(fs, path, platform::internal::TotalSize(aWrite.fPieces[i]))
            .value_or(platform::internal::TemporaryNameFor(path));
    // Listed before the write so that refuse also removes a file written in part.
    renames.emplace_back(newFile, path);
    if (platform::TStatus written = fs.WriteFilePieces(newFile, aWrite.fPieces[i], true); !written)
      return refuse(written);
  }
  if (platform::TStatus marked =
          fs.WriteFile(aWrite.fMarkerPath, EncodeCheckpointMarker(aWrite.fSequence, renames), true);
      !marked) {
    // A marker that may have reached the disk names the new files: they stay, for a start to install,
    // unless the marker can be emptied.
    if (fs.WriteFile(aWrite.fMarkerPath, "", true)) return refuse(marked);
    return interrupt(marked);
  }
  for (const auto& [newFile, index] : renames)
    if (platform::TStatus renamed = aWrite.fSpares->RenameKeeping(fs, newFile, index); !renamed)
      return interrupt(renamed);
  // Only the first index's folder is synced, so the index files have to share one folder.
  if (platform::TStatus synced = fs.SyncFolder(platform::FolderOf(aWrite.fPaths.front())); !synced)
    interrupt(synced);
}

void TIndexCheckpoints::FinishCheckpoint() {
  if (fWriter.joinable()) fWriter.join();
  // Taken out of fWrite at once, so that a callback run below can start the next checkpoint.
  std::unique_ptr<TWrite> write = std::move(fWrite);
  if (!write) return;
  using TOutcome = TWrite::TOutcome;
  const auto now = std::chrono::steady_clock::now();
  fLastCheckpointEnd = now;
  if (write->fOutcome == TOutcome::Written) {
    fCheckpointed = write->fSequence;
    // Records are in ascending order: after a checkpoint at 12, records 11 and 12 are dropped and
    // 13 stays.
    std::size_t covered = 0;
    while (covered < fSinceCheckpoint.size() && fSinceCheckpoint[covered].fRecord.fSequence <= fCheckpointed)
      ++covered;
    if (covered > 0) {
      fBehindMs.push_back(
          std::chrono::duration<double, std::milli>(now - fSinceCheckpoint.front().fStoredAt).count());
      // Trimmed only past 20000 samples, back to the latest 10000, so that erasing at the front
      // stays rare.
      if (fBehindMs.size() > 2 * kMaxBehindSamples)
        fBehindMs.erase(fBehindMs.begin(), fBehindMs.end() - kMaxBehindSamples);
    }
    fSinceCheckpoint.erase(fSinceCheckpoint.begin(),
                           fSinceCheckpoint.begin() + static_cast<std::ptrdiff_t>(covered));
    fCutDue = true;
    fFailureReported = false;
    if (fFiles.OpenTransaction() == nullptr) {
      RunWaiters(!CutJournal());
    } else {
      asio::post(fIo, [this, alive = fAlive] {
        if (*alive) RunWaiters(!CutJournal());
      });
    }
  } else {
    for (std::size_t k : write->fIndexes) fChanged[k] = true;
    fFailure = write->fFailure;
    if (write->fOutcome == TOutcome::Interrupted) {
      M.Error("TIndexCheckpoints : ecriture des index interrompue, le serveur s'arrete :", fFailure,
              "- le prochain demarrage l'achevera");
      // The waiting callbacks are dropped without being run, and the timer is not armed again.
      fWaiters.clear();
      if (fInterrupted) fInterrupted();
      return;
    }
    RunWaiters(true);
    if (!fFailureReported)
      M.Error(
          "TIndexCheckpoints : ecriture des index impossible, elle sera reprise (le journal des index garde "
          "les changements) :",
          fFailure);
    fFailureReported = true;
    ArmTimer(kRetryDelay);
    return;
  }
  // Someone is still waiting, so the next checkpoint is due at once; fWrite is tested because a
  // callback may already have started it.
  if (!fWaiters.empty() && !fWrite) {
    fTimer.cancel();
    fTimerArmed = false;
    ArmTimer(std::chrono::milliseconds(0));
  } else if (std::any_of(fChanged.begin(), fChanged.end(), [](bool changed) { return changed; }) &&
             !fSinceCheckpoint.empty()) {
    // The delay counts from the oldest waiting change: were fDelay 500 ms and that change 200 ms
    // old, the timer would get 300 ms.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - fSinceCheckpoint.front().fStoredAt);
    ArmTimer(std::max(std::chrono::milliseconds(0), fDelay - waited));
  }
}

bool TIndexCheckpoints::CutJournal() {
  if (!fCutDue) return true;
  // An open transaction may hold an append placed at the present fJournalSize, which a cut would
  // make wrong.
  if (fFiles.OpenTransaction() != nullptr) return false;
  // A start that found the requests' journal listing an append would write it over the cut journal.
  if (const std::string failure = fFiles.SealAnsweredChanges(fCommitJournal); !failure.empty()) {
    fFailure = failure;
    return false;
  }
  // The new journal starts from fCheckpointed and repeats the bytes of the records after it.
  // fJournalSize then follows, for the next append.
  std::string text = EncodeIndexJournalBase(fCheckpointed);
  for (const TStoredRecord& stored : fSinceCheckpoint) text += stored.fBytes;
  if (platform::TStatus written = fFiles.ReplaceFileDurably(fJournalPath, text); !written) {
    fFailure = written.Message();
    return false;
  }
  fJournalSize = text.size();
  fCutDue = false;
  return true;
}
