#pragma once
// The backups of the data folder, taken while the server serves: started between two requests (every
// day at the set time — or soon after start when the server was not running then —, by the operator's
// "Sauvegarde" action, or by a "SAUVEGARDE" request from the server's own machine), written by a thread of
// their own while the event loop only keeps aside the files that requests change before they are archived.
// Each one ends with a line in the request log and its status; a failure is also a notice for the operator.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "server/backup/backup_archive.h"
#include "server/backup/backup_settings.h"
#include "server/backup/backup_status.h"
#include "server/backup/data_snapshot.h"

// Folder, directly inside the data folder, where a backup keeps the versions it still has to archive.
inline constexpr const char* CONST_BACKUP_KEEP_FOLDER = ".sauvegarde-en-cours";

class TBackups {
 public:
  // The wall clock the daily time and the status are read from (tests give their own).
  using TWallClock = std::function<std::time_t()>;
  // How long after the server begins to serve a missed daily backup is caught up.
  static constexpr std::chrono::seconds CONST_CATCH_UP_DELAY{60};

  // files: those the server's requests change (a backup waits for their pending writes and is told of
  // their changes while it runs). writeLogLine adds a line to the request log; called on the event loop.
  TBackups(
      platform::TFiles& files, asio::io_context& io, std::function<void(const std::string&)> writeLogLine,
      std::string dataFolder = "./Data", TWallClock now = [] { return std::time(nullptr); });
  // Stops a running backup, leaving no partial archive.
  ~TBackups();
  TBackups(const TBackups&) = delete;
  TBackups& operator=(const TBackups&) = delete;

  // Takes the settings, finds the last good archive in the backup folder, and arms the daily backup.
  void Configure(TBackupSettings settings);
  // How the indexes are written before the snapshot's instant (the archive then holds them as of the
  // changes answered before the backup began, the journal only what came during their write): the
  // function writes them behind the event loop and calls its argument once they are written. And how a
  // write of them in progress is waited for (they are written by a thread of their own, which reports
  // its changes to the snapshot).
  void SetIndexCheckpoints(std::function<void(std::function<void()>)> aCheckpointThen,
                           std::function<void()> aSettle) {
    fCheckpointIndexes = std::move(aCheckpointThen);
    fSettleIndexes = std::move(aSettle);
  }
  // After delay, takes the daily backup if none was taken since its last time (the server was stopped,
  // or its machine asleep, then). Called once, when the server begins to serve.
  void CatchUpMissedBackupAfter(std::chrono::steady_clock::duration delay);
  // Starts a backup between two requests; trigger names who asked ("quotidienne", "operateur", ...).
  // False when one is already running.
  bool Start(const std::string& trigger);
  // Interrupts a running backup and waits for its thread (the server closes).
  void Stop();

  const TBackupStatus& Status() const { return fStatus; }
  // The settings in force (the console lists the archives of their folder).
  const TBackupSettings& Settings() const { return fSettings; }
  // The status in one field line: running (0/1);last end;last result;bytes;files;last good time;
  // last good archive.
  std::string StatusText() const;

 private:
  platform::TFiles& fFiles;
  std::function<void(std::function<void()>)> fCheckpointIndexes;
  std::function<void()> fSettleIndexes;
  // Waits for the file writes of other threads (those the snapshot is told of).
  void FinishFileWork();
  void Begin(const std::string& trigger);
  void End(const TBackupOutcome& outcome, const std::string& archivePath,
           std::chrono::steady_clock::time_point started);
  void ArmDailyTimer();
  void ArmDailyTimerFor(std::time_t at);
  bool DailyBackupMissed() const;
  void FindLastGoodArchive();
  // At start: the kept versions and the archive an interrupted backup (a crash, a kill) left behind.
  void RemoveWhatInterruptedBackupsLeft();
  void LogRemovedArchives(const std::vector<std::string>& names);
  void LogLeftOut(const std::vector<std::string>& entries);
  void Log(const std::string& text);

  asio::io_context& fIo;
  std::function<void(const std::string&)> fWriteLogLine;
  std::string fDataFolder;
  TWallClock fNow;
  TBackupSettings fSettings;
  TBackupStatus fStatus;
  asio::steady_timer fDailyTimer;
  asio::steady_timer fCatchUpTimer;
  std::time_t fStartedAt = 0;  // when the running backup began
  std::unique_ptr<TDataSnapshot> fSnapshot;
  std::thread fWriter;
  // Removes the versions a finished backup kept: freeing the last link of a large index takes time.
  std::thread fCleaner;
  std::atomic<bool> fCancel{false};
  // Shared with what is posted to the loop, which must do nothing once this object is gone.
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
