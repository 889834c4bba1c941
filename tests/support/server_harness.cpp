#include "support/server_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TTestDataFolder::TTestDataFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/borvan-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  fRoot = pattern;
  fHome = fRoot + "/home";
  fs::create_directories(fHome);
  fs::copy(fs::path(BORVAN_SOURCE_DIR) / "data/default/Data", fHome + "/Data", fs::copy_options::recursive);
  for (const char* folder : {"Factures", "Devis", "Avoirs", "BonsDeLivraison", "Poubelle"})
    fs::create_directories(fHome + "/Data/" + folder);
  SetPort(FreeUdpPort());
}

TTestDataFolder::~TTestDataFolder() {
  if (std::getenv("BORVAN_KEEP_TEST_DATA") != nullptr) return;
  std::error_code ignored;
  fs::remove_all(fRoot, ignored);
}

void TTestDataFolder::SetPort(unsigned short port) {
  fPort = port;
  WriteFile("Data/Parametres.ini", "[general]\r\nGestionServerPort=" + std::to_string(port) +
                                       "\r\nConsoleAddress=127.0.0.1\r\nConsolePort=" + std::to_string(fConsolePort) +
                                       "\r\n");
}

void TTestDataFolder::SetConsolePort(int port) {
  fConsolePort = port;
  SetPort(fPort);
}

unsigned short TTestDataFolder::FreeUdpPort() {
  asio::io_context io;
  asio::ip::udp::socket probe(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  return probe.local_endpoint().port();
}

std::optional<std::string> TTestDataFolder::ReadFile(const std::string& relative) const {
  if (!fs::is_regular_file(Path(relative))) return std::nullopt;
  return ReadWhole(Path(relative));
}

std::vector<std::string> TTestDataFolder::ReadLines(const std::string& relative) const {
  std::vector<std::string> lines;
  std::optional<std::string> text = ReadFile(relative);
  if (!text) return lines;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void TTestDataFolder::WriteFile(const std::string& relative, const std::string& content) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out << content;
}

bool TTestDataFolder::Exists(const std::string& relative) const {
  return fs::exists(Path(relative));
}

void TTestDataFolder::Remove(const std::string& relative) const {
  std::error_code ignored;
  fs::remove(Path(relative), ignored);
}

std::vector<std::string> TTestDataFolder::ListFiles(const std::string& relativeFolder) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Path(relativeFolder), ec))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TScopedWorkingDirectory::TScopedWorkingDirectory(const std::string& folder)
    : fPrevious(fs::current_path().string()) {
  fs::current_path(folder);
}

TScopedWorkingDirectory::~TScopedWorkingDirectory() {
  std::error_code ignored;
  fs::current_path(fPrevious, ignored);
}

TServerProcess::TServerProcess(const TTestDataFolder& folder) : fFolder(folder) {}

TServerProcess::~TServerProcess() {
  if (fPid > 0 && !fExitStatus) {
    ::kill(fPid, SIGKILL);
    int status = 0;
    ::waitpid(fPid, &status, 0);
  }
  if (fStdin >= 0) ::close(fStdin);
}

bool TServerProcess::Start() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const std::string home = fFolder.Home();
  const std::string outPath = fFolder.Root() + "/stdout.txt";
  const std::string errPath = fFolder.Root() + "/stderr.txt";
  const char* binary = BORVAN_SERVER_BINARY;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    if (!IsRunning()) return false;
    if (client->Probe(std::chrono::milliseconds(100))) return true;
  }
  return false;
}

std::optional<int> TServerProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (IsRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fExitStatus;
}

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
  fStdin = -1;
}

std::string TServerProcess::StandardOutput() const {
  return ReadWhole(fFolder.Root() + "/stdout.txt");
}

std::string TServerProcess::StandardError() const {
  return ReadWhole(fFolder.Root() + "/stderr.txt");
}

std::unique_ptr<TGestionClient> TServerProcess::NewClient(const std::string& localAddress) const {
  return std::make_unique<TGestionClient>("127.0.0.1", fFolder.Port(), localAddress);
}

void TServerTest::SetUp() {
  fFolder = std::make_unique<TTestDataFolder>();
  SetUpDataFolder(*fFolder);
  fServer = std::make_unique<TServerProcess>(*fFolder);
  ASSERT_TRUE(fServer->Start());
  ASSERT_TRUE(fServer->WaitReady()) << "server did not answer the probe; stderr:\n"
                                    << fServer->StandardError();
  fClient = fServer->NewClient();
}

void TServerTest::TearDown() {
  if (fServer && fServer->IsRunning()) {
    EXPECT_EQ(fServer->Stop(), 0) << "stderr:\n" << fServer->StandardError();
  }
}

std::optional<std::string> TServerTest::Request(const std::string& id, const std::string& msg,
                                                std::chrono::milliseconds timeout) {
  return fClient->Request(id, msg, timeout);
}
