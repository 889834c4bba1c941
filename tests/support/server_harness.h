#pragma once
// End-to-end test support: a throw-away data folder, the real server binary started on it, and
// clients to talk to it.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/gestion_client.h"

// A server home for one test: a temporary folder holding Data/ (a copy of data/default/Data, the
// folders Factures, Devis, Avoirs, BonsDeLivraison and Poubelle, and a Parametres.ini with a free UDP
// port). Removed with the object unless BORVAN_KEEP_TEST_DATA is set.
class TTestDataFolder {
 public:
  TTestDataFolder();
  ~TTestDataFolder();
  TTestDataFolder(const TTestDataFolder&) = delete;
  TTestDataFolder& operator=(const TTestDataFolder&) = delete;

  // The server's working directory (holds Data/).
  const std::string& Home() const { return fHome; }
  // A folder beside the home for the server's captured output.
  const std::string& Root() const { return fRoot; }
  unsigned short Port() const { return fPort; }

  // Paths are relative to the home: "Data/Factures.xml", "lock", "trace.txt".
  std::string Path(const std::string& relative) const { return fHome + "/" + relative; }
  std::optional<std::string> ReadFile(const std::string& relative) const;
  // The file's lines without their CR LF / LF ends; empty when the file is missing.
  std::vector<std::string> ReadLines(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& content) const;
  bool Exists(const std::string& relative) const;
  void Remove(const std::string& relative) const;
  // Names of the files of a folder of the home, sorted.
  std::vector<std::string> ListFiles(const std::string& relativeFolder) const;
  // Writes Parametres.ini with that port. The operator console is off unless SetConsolePort turns it
  // on (tests run many servers at once: none may take the console's default port).
  void SetPort(unsigned short port);
  // 0 lets the server pick a free port (it prints it); -1 turns the console off.
  void SetConsolePort(int port);

  // A UDP port that nothing listens on now.
  static unsigned short FreeUdpPort();

 private:
  std::string fRoot;
  std::string fHome;
  unsigned short fPort = 0;
  int fConsolePort = -1;
};

// Changes the working directory for the life of the object (in-process tests of the window, which
// works on ./Data/).
class TScopedWorkingDirectory {
 public:
  explicit TScopedWorkingDirectory(const std::string& folder);
  ~TScopedWorkingDirectory();
  TScopedWorkingDirectory(const TScopedWorkingDirectory&) = delete;
  TScopedWorkingDirectory& operator=(const TScopedWorkingDirectory&) = delete;

 private:
  std::string fPrevious;
};

// The server executable (BORVAN_SERVER_BINARY) running on a data folder. Its standard output and
// error are captured to files; its standard input is a pipe that carries operator actions.
class TServerProcess {
 public:
  explicit TServerProcess(const TTestDataFolder& folder);
  // Kills the server if it still runs.
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // Starts the process; false when it could not be started.
  bool Start();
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
  pid_t fPid = -1;
  int fStdin = -1;
  std::optional<int> fExitStatus;
};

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
