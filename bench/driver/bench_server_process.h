#pragma once
// The real server binary run on a data folder, for the start-up and the over-the-network figures.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

class TBenchServer {
 public:
  TBenchServer(std::string binary, std::string home, unsigned short port);
  // Stops the server if it still runs.
  ~TBenchServer();
  TBenchServer(const TBenchServer&) = delete;
  TBenchServer& operator=(const TBenchServer&) = delete;

  // Starts the process and waits until the dispatcher answers a request (a code reservation from a
  // throwaway address, which only an initialised server answers). The milliseconds from the start of
  // the process to that reply; nullopt when the server exited or did not answer within timeout.
  std::optional<double> StartAndWaitReady(std::chrono::seconds timeout);
  // Peak resident memory of the process so far (VmHWM), in MB; 0 when unknown.
  double PeakMemoryMB() const;
  // SIGTERM and wait; the exit status (128 + signal when killed).
  int Stop();
  pid_t Pid() const { return fPid; }
  // The server's captured standard error (for a failed start).
  std::string StandardError() const;

 private:
  std::string fBinary;
  std::string fHome;
  unsigned short fPort;
  pid_t fPid = -1;
  int fStdin = -1;
};

// A UDP port that nothing listens on now.
unsigned short FreeUdpPort();
