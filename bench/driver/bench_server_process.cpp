/*
 * Runs the server binary as a child process on a data folder, times its start up to the first
 * dispatched reply, reads its peak memory and ends it. The process id and the write end of its
 * standard input hold the state between calls: the id is above 0 only while a started child has
 * not been reaped. Peak memory has to be read before Stop, which forgets the id.
 */
#include "driver/bench_server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "client/gestion_client.h"
#include "platform/file_store.h"

TBenchServer::TBenchServer(std::string binary, std::string home, unsigned short port)
    : fBinary(std::move(binary)), fHome(std::move(home)), fPort(port) {}

TBenchServer::~TBenchServer() {
  Stop();
}

std::optional<double> TBenchServer::StartAndWaitReady(std::chrono::seconds timeout) {
  const std::string out = fHome + "/../server-stdout.txt";
  const std::string err = fHome + "/../server-stderr.txt";
  int pipeFds[2];
  // Close-on-exec leaves the server with the dup2 copy on descriptor 0 only; if it also inherited
  // the write end, closing fStdin would never give it an end of file.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  TGestionClient client("127.0.0.1", fPort, "127.0.0.254");
  const auto start = std::chrono::steady_clock::now();
  fPid = ::fork();
  if (fPid < 0) return std::nullopt;
  if (fPid == 0) {
    // Both logs are opened before chdir, so a relative home still resolves. A relative binary path
    // containing a slash is resolved after it, from home.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::chdir(fHome.c_str()) != 0) ::_exit(126);
    ::dup2(pipeFds[0], 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execl(fBinary.c_str(), fBinary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  // Kept open so that the server's standard input does not end while it runs.
  fStdin = pipeFds[1];
  // Datagrams sent before the socket is bound are lost: probe every few milliseconds until the
  // transport answers, then ask for a code reservation from a throwaway address, which only the
  // dispatcher answers, after the initialisation (requests that arrive during it wait for its end).
  auto exited = [&] {
    int status = 0;
    // With WNOHANG, 0 means still running. Once reaped, the id is dropped, so Stop cannot signal
    // another process that reuses it.
    if (::waitpid(fPid, &status, WNOHANG) != fPid) return false;
    fPid = -1;
    return true;
  };
  while (!client.Probe(std::chrono::milliseconds(5))) {
    if (exited() || std::chrono::steady_clock::now() - start > timeout) return std::nullopt;
  }
  while (std::chrono::steady_clock::now() - start < timeout) {
    // A request that times out is sent again until the deadline. On a timeout the child is left
    // running for Stop or the destructor.
    if (client.Request("NEWFACTURECODE", "", std::chrono::milliseconds(500)))
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (exited()) return std::nullopt;
  }
  return std::nullopt;
}

double TBenchServer::PeakMemoryMB() const {
  if (fPid <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(fPid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) {
      // What follows the six characters of the label is a figure in kB: 20480 gives 20 MB.
      std::istringstream in(line.substr(6));
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
  return 0;
}

int TBenchServer::Stop() {
  if (fStdin >= 0) {
    ::close(fStdin);
    fStdin = -1;
  }
  if (fPid <= 0) return -1;
  ::kill(fPid, SIGTERM);
  int status = 0;
  // Waits up to 300 times 100 ms, about 30 s, before SIGKILL, which is reported as -1.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(fPid, SIGKILL);
  ::waitpid(fPid, &status, 0);
  fPid = -1;
  return -1;
}

std::string TBenchServer::StandardError() const {
  return platform::RealFileSystem().ReadWholeFile(fHome + "/../server-stderr.txt").value_or("");
}

unsigned short FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel to pick one; getsockname then tells which. A failure gives 0.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  unsigned short port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}
