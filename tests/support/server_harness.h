#pragma once
// End-to-end test support: the real server binary started on a data folder of its own, and clients
// to talk to it.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client/gestion_client.h"
#include "support/data_folder.h"
#include "support/scratch_folder.h"

// The server executable (BORVAN_SERVER_BINARY) running on a data folder. Its standard output and
// error are captured to files of a scratch folder of their own; its standard input is a pipe that
// carries operator actions.
class TServerProcess {
 public:
  explicit TServerProcess(const TTestDataFolder& folder);
  // Kills the server if it still runs.
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // Starts the process; false when it could not be started.
  bool Start();
  // Before Start: the server's standard error is made the journal's stream, as systemd does (its file
  // is named by JOURNAL_STREAM), so that its lines carry their level.
  void StandardErrorIsTheJournal() { fJournalStream = true; }
  // Waits until the server answers the probe "test"; false when it exited or did not answer in time.
  bool WaitReady(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Sends SIGTERM (or another signal) and waits for the exit. The exit status, 128 + signal for a
  // process killed by a signal, or -1 when it had to be killed after the time-out.
  int Stop(int signal = 15, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Waits for the process to end by itself; exit status as for Stop, nullopt on time-out.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool IsRunning();
  pid_t Pid() const { return fPid; }

  // Writes one operator action line on the server's standard input.
  void SendOperatorAction(const std::string& action);
  void CloseStandardInput();

  std::string StandardOutput() const;
  std::string StandardError() const;

  // A client of this server sending from localAddress (127.0.0.1, 127.0.0.2... are distinct clients).
  std::unique_ptr<TGestionClient> NewClient(const std::string& localAddress = "127.0.0.1") const;

 private:
  const TTestDataFolder& fFolder;
  TScratchFolder fOutput{"borvan-server-output"};
  pid_t fPid = -1;
  int fStdin = -1;
  std::optional<int> fExitStatus;
  bool fJournalStream = false;
};

// Waits until the index files of the folder hold every change answered so far (their journal holds no
// record, once cut behind the last checkpoint); false after 20 s.
bool WaitUntilIndexesWritten(const TTestDataFolder& folder);

// Fixture: a fresh data folder, the server started on it and ready, one client from 127.0.0.1.
// Tests may change the folder in SetUpDataFolder before the server starts. TearDown stops the server
// with SIGTERM and expects an orderly exit (status 0).
class TServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual void SetUpDataFolder(TTestDataFolder&) {}

  // Sends a request from the fixture's client; the reply without its "<id>;" prefix.
  std::optional<std::string> Request(const std::string& id, const std::string& msg,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::unique_ptr<TTestDataFolder> fFolder;
  std::unique_ptr<TServerProcess> fServer;
  std::unique_ptr<TGestionClient> fClient;
};
