/*
 * Runs one backup at a time across the event loop and a writer thread. Configure comes first,
 * since it fills in the settings; a timer or a caller then goes through Start, which posts the
 * work that leads to Begin. Begin makes the snapshot the change observer and launches fWriter,
 * which writes the archive, prunes old ones and posts its outcome back to the loop. End then
 * detaches the observer, updates fStatus and hands the snapshot to fCleaner. The writer thread
 * does not touch fStatus, and posted work tests fAlive before using the object.
 */
#include "server/backup/backups.h"

#include <algorithm>
#include <asio/post.hpp>
#include <filesystem>

#include "common/ltrace_unit.h"
#include "platform/clock.h"
#include "platform/file_store.h"
#include "platform/thread_priority.h"

TBackups::TBackups(platform::TFiles& files, asio::io_context& io,
                   std::function<void(const std::string&)> writeLogLine, std::string dataFolder,
                   TWallClock now)
    : fFiles(files),
      fIo(io),
      fWriteLogLine(std::move(writeLogLine)),
      fDataFolder(std::move(dataFolder)),
      fNow(std::move(now)),
      fDailyTimer(io),
      fCatchUpTimer(io) {}

// fAlive is cleared before Stop so that handlers still queued in the loop, including the outcome
// the writer posts while it is being joined, return without touching this object.
TBackups::~TBackups() {
  *fAlive = false;
  Stop();
}

// The settings are stored first because both the cleanup and the search read fSettings.fFolder.
// Unfinished archives go before the search for the last good one.
void TBackups::Configure(TBackupSettings settings) {
  fSettings = std::move(settings);
  fStatus.fWatchedSince = fNow();
  RemoveWhatInterruptedBackupsLeft();
  FindLastGoodArchive();
  ArmDailyTimer();
}

void TBackups::RemoveWhatInterruptedBackupsLeft() {
  const std::string keepFolder = platform::JoinPath(fDataFolder, CONST_BACKUP_KEEP_FOLDER);
  if (TDataSnapshot::RemoveKeptVersions(keepFolder))
    Log("Sauvegarde : versions gardees par une sauvegarde interrompue supprimees (" + keepFolder + ")");
  LogRemovedArchives(RemoveInterruptedArchives(fFiles.System(), fSettings.fFolder));
}

void TBackups::LogRemovedArchives(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    Log("Sauvegarde : archive inachevee supprimee : " + platform::JoinPath(fSettings.fFolder, name));
}

void TBackups::LogLeftOut(const std::vector<std::string>& entries) {
  // A folder full of links must not flood the log at every backup.
  constexpr std::size_t kNamed = 20;
  for (std::size_t i = 0; i < entries.size() && i < kNamed; ++i)
    Log("Sauvegarde : laisse hors de l'archive : " + entries[i]);
  if (entries.size() > kNamed)
    Log("Sauvegarde : laisse hors de l'archive : " + std::to_string(entries.size() - kNamed) +
        " autres entrees");
}

void TBackups::FindLastGoodArchive() {
  // An archive dated after now was taken while the clock ran ahead: it does not say when the last
  // good backup was.
  const std::optional<TArchiveInFolder> last = LastArchiveBefore(fFiles.System(), fSettings.fFolder, fNow());
  if (!last) return;
  fStatus.fLastArchive = platform::JoinPath(fSettings.fFolder, last->fName);
  fStatus.fLastGoodTime = platform::DateTimeText(last->fTaken);
  fStatus.fLastGood = last->fTaken;
}

void TBackups::ArmDailyTimer() {
  fDailyTimer.cancel();
  // With no daily minute the timer stays cancelled.
  if (fSettings.fDailyMinute) ArmDailyTimerFor(NextDailyTime(fNow(), *fSettings.fDailyMinute));
}

// A time already past gives a zero wait instead of a negative one.
void TBackups::ArmDailyTimerFor(std::time_t at) {
  fDailyTimer.expires_after(std::chrono::seconds(std::max<std::time_t>(at - fNow(), 0)));
  fDailyTimer.async_wait([this, alive = fAlive, at](const asio::error_code& ec) {
    if (ec || !*alive) return;
    // The timer's clock may run ahead of the wall clock: a backup starts only once the time is reached.
    if (fNow() < at) return ArmDailyTimerFor(at);
    Start("quotidienne");
    // Armed again even when Start refused because a backup was running: that day's turn is
    // dropped, not queued.
    ArmDailyTimer();
  });
}

void TBackups::CatchUpMissedBackupAfter(std::chrono::steady_clock::duration delay) {
  fCatchUpTimer.expires_after(delay);
  fCatchUpTimer.async_wait([this, alive = fAlive](const asio::error_code& ec) {
    if (ec || !*alive) return;
    if (DailyBackupMissed()) Start("rattrapage");
  });
}

// With a daily time of 23:30 and now 08:00 on the 15th, the reference is 23:30 on the 14th: a last
// good backup from the 13th counts as missed. With no known archive fLastGood is 0, which also
// counts as missed.
bool TBackups::DailyBackupMissed() const {
  if (!fSettings.fDailyMinute || fStatus.fRunning) return false;
  return fStatus.fLastGood < PreviousDailyTime(fNow(), *fSettings.fDailyMinute);
}

bool TBackups::Start(const std::string& trigger) {
  if (fStatus.fRunning) return false;
  // Set here and not in Begin, so a second Start is refused while the first is still queued or
  // waiting for the indexes.
  fStatus.fRunning = true;
  // Posted: whatever asked for it (a request, an operator action) has finished when the snapshot begins.
  asio::post(fIo, [this, alive = fAlive, trigger] {
    if (!*alive) return;
    if (!fCheckpointIndexes) return Begin(trigger);
    fCheckpointIndexes([this, alive, trigger] {
      if (*alive) Begin(trigger);
    });
  });
  return true;
}

// Needed before the observer is set, so that earlier writes are in place, and before it is
// removed, so that no other thread is still reporting to it.
void TBackups::FinishFileWork() {
  fFiles.FinishBackgroundReplacements();
  if (fSettleIndexes) fSettleIndexes();
}

void TBackups::Begin(const std::string& trigger) {
  const std::string keepFolder = platform::JoinPath(fDataFolder, CONST_BACKUP_KEEP_FOLDER);
  // This one instant names the archive, is given to the pruning and becomes fLastGood on success.
  fStartedAt = fNow();
  std::tm local{};
  localtime_r(&fStartedAt, &local);
  const std::string archiveName = BackupArchiveName(local, fSettings.fFormat);
  const std::string archivePath = platform::JoinPath(fSettings.fFolder, archiveName);
  Log("Sauvegarde demarree (" + trigger + ") : " + archivePath);

  // The files of the last request are all in place before the snapshot's instant.
  FinishFileWork();
  // The previous cleaner deletes the same keep folder; left running, it could remove versions the
  // new snapshot has just kept.
  if (fCleaner.joinable()) fCleaner.join();
  fSnapshot = std::make_unique<TDataSnapshot>(fDataFolder, keepFolder);
  if (!fSnapshot->Prepare()) {
    // No writer exists yet; End copes because it joins only joinable threads.
    TBackupOutcome outcome;
    outcome.fError = "impossible de creer " + keepFolder;
    End(outcome, archivePath, std::chrono::steady_clock::now());
    return;
  }
  // Set before the writer starts, so a change made while it reads is already reported to the
  // snapshot.
  fFiles.System().SetChangeObserver(fSnapshot.get());
  fCancel = false;
  const auto started = std::chrono::steady_clock::now();
  // Settings and start time are copied into the thread, which thus does not read members the loop
  // may change. fSnapshot is used in place and must live until the writer is joined.
  fWriter = std::thread([this, alive = fAlive, archiveName, archivePath, started, settings = fSettings,
                         takenAt = fStartedAt] {
    platform::YieldToTheEventLoop();
    TBackupOutcome outcome;
    std::vector<std::string> interrupted;
    std::error_code ec;
    std::filesystem::create_directories(settings.fFolder, ec);
    if (ec) {
      outcome.fError = "impossible de creer le dossier " + settings.fFolder + " (" + ec.message() + ")";
    } else {
      // Done before the new archive is begun, so only earlier leftovers can be removed.
      interrupted = RemoveInterruptedArchives(fFiles.System(), settings.fFolder);
      outcome = WriteBackupArchive(fFiles.System(), *fSnapshot, fDataFolder, CONST_BACKUP_KEEP_FOLDER,
                                   archivePath, fCancel, settings.fFormat);
    }
    std::vector<std::string> pruned;
    // Old archives are pruned only after a success: a failed backup costs none of them.
    if (outcome.fOk)
      pruned = PruneBackupArchives(fFiles.System(), settings.fFolder, settings.fKeep, archiveName, takenAt);
    asio::post(fIo, [this, alive, outcome, interrupted, pruned, archivePath, started] {
      if (!*alive) return;
      LogRemovedArchives(interrupted);
      End(outcome, archivePath, started);
      for (const std::string& name : pruned)
        Log("Sauvegarde : archive la plus ancienne supprimee : " +
            platform::JoinPath(fSettings.fFolder, name));
    });
  });
}

void TBackups::End(const TBackupOutcome& outcome, const std::string& archivePath,
                   std::chrono::steady_clock::time_point started) {
  // No background replacement is under way between two requests: nobody is inside the observer.
  FinishFileWork();
  fFiles.System().SetChangeObserver(nullptr);
  // Posting the outcome was the writer's last step, so this join is short.
  if (fWriter.joinable()) fWriter.join();
  if (fCleaner.joinable()) fCleaner.join();
  // Moving the snapshot out empties fSnapshot, and its destructor deletes the kept files away from
  // the event loop.
  fCleaner = std::thread([snapshot = std::move(fSnapshot)]() mutable {
    platform::YieldToTheEventLoop();
    snapshot.reset();
  });

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  fStatus.fRunning = false;
  fStatus.fLastTime = platform::DateTimeText(fNow());
  fStatus.fLastSucceeded = outcome.fOk;
  fStatus.fLastBytes = outcome.fBytes;
  fStatus.fLastFiles = outcome.fFiles;
  LogLeftOut(outcome.fLeftOut);
  // A failure leaves the last good archive and its time as they were, so LastGoodBackupTooOld
  // keeps counting from the last success.
  if (outcome.fOk) {
    fStatus.fLastResult = "reussie";
    fStatus.fLastArchive = archivePath;
    fStatus.fLastGoodTime = platform::DateTimeText(fStartedAt);
    fStatus.fLastGood = fStartedAt;
    Log("Sauvegarde reussie : " + archivePath + ", " + std::to_string(outcome.fBytes) + " octets, " +
        std::to_string(outcome.fFiles) + " fichiers, " + std::to_string(static_cast<long>(seconds + 0.5)) +
        " s");
  } else {
    fStatus.fLastResult = outcome.fError;
    Log("Sauvegarde echouee : " + outcome.fError);
    M.Error("Sauvegarde echouee :", outcome.fError);
  }
}

void TBackups::Stop() {
  fDailyTimer.cancel();
  fCatchUpTimer.cancel();
  if (fCleaner.joinable()) fCleaner.join();
  // The writer stays joinable until End has joined it, even when its work is finished. After a
  // first Stop it no longer is, so the destructor's second call ends here.
  if (!fWriter.joinable()) return;
  fCancel = true;
  fWriter.join();
  // Same order as in End: writes settle, the observer is detached, then the snapshot is destroyed.
  FinishFileWork();
  fFiles.System().SetChangeObserver(nullptr);
  fSnapshot.reset();
  fStatus.fRunning = false;
}

// Before any backup, with no archive found, this gives "0;;;0;0;;".
std::string TBackups::StatusText() const {
  return std::string(fStatus.fRunning ? "1" : "0") + ";" + fStatus.fLastTime + ";" + fStatus.fLastResult +
         ";" + std::to_string(fStatus.fLastBytes) + ";" + std::to_string(fStatus.fLastFiles) + ";" +
         fStatus.fLastGoodTime + ";" + fStatus.fLastArchive;
}

void TBackups::Log(const std::string& text) {
  fWriteLogLine("-- " + platform::NowText() + " -- " + text);
}
