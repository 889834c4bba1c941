/*
 * Runs the real server binary as a child process on a test data folder and drives it through its
 * standard input, signals and a network client. Start forks the child, WaitReady polls until it
 * answers, and Stop or the destructor ends it. The exit status is collected once, by whichever
 * call sees the end first, and kept in fExitStatus; the other methods consult it before touching
 * the process id. TServerTest puts these steps around each test.
 */
#include "support/server_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "server/index_journal.h"

namespace {

// An exit code is returned as it is and a signal as 128 plus its number, as shells do: exit 3
// gives 3, SIGKILL (9) gives 137.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Holds the folder by reference, as it cannot be copied, so the folder must outlive this object.
TServerProcess::TServerProcess(const TTestDataFolder& folder) : fFolder(folder) {}

TServerProcess::~TServerProcess() {
  // Once a status is stored the child has been reaped and its id may belong to another process, so
  // it must not be signalled again.
  if (fPid > 0 && !fExitStatus) {
    ::kill(fPid, SIGKILL);
    int status = 0;
    ::waitpid(fPid, &status, 0);
  }
  if (fStdin >= 0) ::close(fStdin);
}

// True means only that the fork succeeded. A child that fails to start the binary shows up later,
// as an exit seen by IsRunning or WaitReady.
bool TServerProcess::Start() {
  int pipeFds[2];
  // With O_CLOEXEC the server does not inherit the write end; holding it, it would never see the
  // end of its own standard input.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  // The strings are built before the fork because the child must not allocate memory.
  const std::string home = fFolder.Home();
  const std::string outPath = fOutput.Path("stdout.txt");
  const std::string errPath = fOutput.Path("stderr.txt");
  const char* binary = BORVAN_SERVER_BINARY;
  if (fJournalStream) {
    // The child opens the same file again: its device and inode are known before the fork.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat st {};
    if (err < 0 || ::fstat(err, &st) != 0) return false;
    ::close(err);
    ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  }
  pid_t pid = ::fork();
  // The variable was set for the child to inherit; the parent drops it, also when the fork failed,
  // so that servers started later do not get it.
  if (fJournalStream && pid != 0) ::unsetenv("JOURNAL_STREAM");
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 tells a failed preparation from 127, a failed exec. The output files are opened before
    // the folder changes.
    if (out < 0 || err < 0 || ::chdir(home.c_str()) != 0) ::_exit(126);
    ::dup2(pipeFds[0], 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execl(binary, binary, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  fStdin = pipeFds[1];
  fPid = pid;
  return true;
}

// Also reaps the child: the first call after its end stores the status, and later calls answer
// from it.
bool TServerProcess::IsRunning() {
  if (fPid <= 0 || fExitStatus) return false;
  int status = 0;
  pid_t done = ::waitpid(fPid, &status, WNOHANG);
  if (done == fPid) {
    fExitStatus = StatusOf(status);
    return false;
  }
  return true;
}

bool TServerProcess::WaitReady(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_ptr<TGestionClient> client = NewClient();
  while (std::chrono::steady_clock::now() < deadline) {
    // A server that died at startup ends the wait at once, without using up the timeout.
    if (!IsRunning()) return false;
    if (client->Probe(std::chrono::milliseconds(100))) return true;
  }
  return false;
}

// Gives nothing when the time runs out, leaving the process running, and also when no process was
// started.
std::optional<int> TServerProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (IsRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fExitStatus;
}

// Returns the status at once, without a signal, if the server has already ended. A server that
// outlasts the timeout is killed and -1 returned, while fExitStatus records 137.
int TServerProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  if (fPid <= 0) return -1;
  if (IsRunning()) ::kill(fPid, signal);
  if (std::optional<int> status = WaitExit(timeout)) return *status;
  ::kill(fPid, SIGKILL);
  int status = 0;
  ::waitpid(fPid, &status, 0);
  fExitStatus = StatusOf(status);
  return -1;
}

void TServerProcess::SendOperatorAction(const std::string& action) {
  if (fStdin < 0) return;
  const std::string line = action + "\n";
  ssize_t written = ::write(fStdin, line.data(), line.size());
  (void)written;
}

void TServerProcess::CloseStandardInput() {
  if (fStdin >= 0) ::close(fStdin);
  // Makes later operator actions do nothing and keeps the destructor from closing the descriptor
  // twice.
  fStdin = -1;
}

std::string TServerProcess::StandardOutput() const {
  return fOutput.ReadFile("stdout.txt").value_or("");
}

std::string TServerProcess::StandardError() const {
  return fOutput.ReadFile("stderr.txt").value_or("");
}

std::unique_ptr<TGestionClient> TServerProcess::NewClient(const std::string& localAddress) const {
  return std::make_unique<TGestionClient>("127.0.0.1", fFolder.Port(), localAddress);
}

void TServerTest::SetUp() {
  fFolder = std::make_unique<TTestDataFolder>();
  // Runs before the start, so that a test can prepare the files the server will find.
  SetUpDataFolder(*fFolder);
  fServer = std::make_unique<TServerProcess>(*fFolder);
  ASSERT_TRUE(fServer->Start());
  ASSERT_TRUE(fServer->WaitReady()) << "server did not answer the probe; stderr:\n"
                                    << fServer->StandardError();
  fClient = fServer->NewClient();
}

void TServerTest::TearDown() {
  // After a failed SetUp fServer may be null, as TearDown still runs; a server the test has
  // already stopped is not checked again.
  if (fServer && fServer->IsRunning()) {
    EXPECT_EQ(fServer->Stop(), 0) << "stderr:\n" << fServer->StandardError();
  }
}

std::optional<std::string> TServerTest::Request(const std::string& id, const std::string& msg,
                                                std::chrono::milliseconds timeout) {
  return fClient->Request(id, msg, timeout);
}

// Polls the journal until it holds no records, and gives up with false after 20 seconds. A missing
// journal is read as empty text.
bool WaitUntilIndexesWritten(const TTestDataFolder& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ReadIndexJournal(folder.ReadFile("Data/Index.journal").value_or("")).fRecords.empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
