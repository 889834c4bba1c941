#include "driver/bench_console.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "driver/bench_server_process.h"
#include "driver/bench_udp.h"
#include "platform/file_store.h"

namespace {

// Binding to port 0 makes the kernel choose a free port, and getsockname reads back which one it
// chose.
unsigned short FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The caller owns the returned descriptor and must close it; on failure it is closed here before
// the throw.
int ConnectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to the console");
  }
  return fd;
}

// One request on a connection of its own; the whole response.
std::string Exchange(unsigned short port, const std::string& method, const std::string& target,
                     const std::string& headers, const std::string& body = "") {
  const int fd = ConnectTo(port);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
                              host + "\r\nConnection: close\r\n" + headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

// The value of "name":"value" in a JSON reply.
std::string JsonString(const std::string& aReply, const std::string& aName) {
  const std::string key = "\"" + aName + "\":\"";
  const std::size_t at = aReply.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return aReply.substr(from, aReply.find('"', from) - from);
}

// The session cookie the console gives for the token.
std::string Login(unsigned short port, const std::string& token) {
  const std::string reply = Exchange(port, "POST", "/login", "", "token=" + token);
  const std::size_t at = reply.find("borvan_console=");
  if (at == std::string::npos) throw std::runtime_error("the console refused the login");
  return reply.substr(at, reply.find(';', at) - at);
}

// A console page: reads the live event stream until told to stop, counting what it receives.
class TStreamingPage {
 public:
  TStreamingPage(unsigned short port, const std::string& cookie) : fFd(ConnectTo(port)) {
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nCookie: " + cookie + "\r\n\r\n";
    ::send(fFd, request.data(), request.size(), MSG_NOSIGNAL);
    fReader = std::thread([this] {
      char buffer[16384];
      while (!fStop) {
        pollfd entry{fFd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fFd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        fBytes += static_cast<std::size_t>(n);
        // Events of the window's state, counted across reads.
        fTail.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at = fTail.find("event: state\n"); at != std::string::npos;
             at = fTail.find("event: state\n", at + 1))
          ++fStateEvents;
        if (fTail.size() > 12) fTail.erase(0, fTail.size() - 12);
      }
    });
  }
  ~TStreamingPage() {
    fStop = true;
    fReader.join();
    ::close(fFd);
  }
  std::size_t Bytes() const { return fBytes; }
  std::size_t StateEvents() const { return fStateEvents; }

 private:
  int fFd;
  std::string fTail;
  std::atomic<std::size_t> fStateEvents{0};
  std::atomic<bool> fStop{false};
  std::atomic<std::size_t> fBytes{0};
  std::thread fReader;
};

void WriteParametres(const std::string& home, unsigned short port, int consolePort) {
  if (!(platform::RealFileSystem().WriteFile(
          home + "/Data/Parametres.ini",
          "[general]\r\nGestionServerPort=" + std::to_string(port) +
              "\r\nConsoleAddress=127.0.0.1\r\nConsolePort=" + std::to_string(consolePort) +
              "\r\n[sauvegarde]\r\nBackupTime=aucune\r\n",
          true)))
    throw std::runtime_error("cannot write a file of the bench");
}

struct TRun {
  TSamples fProbe;
  TUdpFigures fLoad;
  std::size_t fStreamedBytes = 0;
};

TRun Measure(const std::string& server, const std::string& home, unsigned short port, int consolePort,
             int pollers, int seconds, int probeRuns, const std::vector<std::string>& storeMessages) {
  WriteParametres(home, port, consolePort);
  TBenchServer process(server, home, port);
  if (!process.StartAndWaitReady(std::chrono::seconds(300)))
    throw std::runtime_error("the server did not answer: " + process.StandardError());
  TRun run;
  std::unique_ptr<TStreamingPage> page;
  if (consolePort > 0) {
    std::ifstream in(home + "/Data/console.token");
    std::string token;
    in >> token;
    page = std::make_unique<TStreamingPage>(static_cast<unsigned short>(consolePort),
                                            Login(static_cast<unsigned short>(consolePort), token));
  }
  run.fProbe = MeasureProbe(port, probeRuns);
  run.fLoad = RunPollingLoad(port, pollers, seconds, storeMessages);
  if (page) run.fStreamedBytes = page->Bytes();
  page.reset();
  process.Stop();
  return run;
}

struct TCheckRun {
  double fMs = 0;
  TSamples fClicks;
  std::size_t fStateEvents = 0;  // received by the first page
};

// "Verif Bases" started from the console, with that many pages open, timed to its end as the status
// shows it; meanwhile an operator clicks ("clear" of the trace) every 100 ms.
TCheckRun MeasureCheck(const std::string& server, const std::string& home, unsigned short port, int pages) {
  const unsigned short consolePort = FreeTcpPort();
  WriteParametres(home, port, consolePort);
  TBenchServer process(server, home, port);
  if (!process.StartAndWaitReady(std::chrono::seconds(300)))
    throw std::runtime_error("the server did not answer: " + process.StandardError());
  std::ifstream in(home + "/Data/console.token");
  std::string token;
  in >> token;
  const std::string cookie = Login(consolePort, token);
  const std::string csrf =
      JsonString(Exchange(consolePort, "GET", "/api/session", "Cookie: " + cookie + "\r\n"), "csrfToken");
  const std::string asOperator = "Cookie: " + cookie + "\r\nX-CSRF-Token: " + csrf + "\r\n";
  std::vector<std::unique_ptr<TStreamingPage>> open;
  for (int i = 0; i < pages; ++i) open.push_back(std::make_unique<TStreamingPage>(consolePort, cookie));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pages have their first picture

  TCheckRun run;
  const std::string bearer = "Authorization: Bearer " + token + "\r\n";
  const auto start = std::chrono::steady_clock::now();
  if (Exchange(consolePort, "POST", "/api/action?name=Verif%20Bases", asOperator).find(" 200 ") ==
      std::string::npos)
    throw std::runtime_error("the console refused to start the check");
  const std::size_t eventsBefore = open.empty() ? 0 : open.front()->StateEvents();
  const auto deadline = start + std::chrono::minutes(10);
  auto nextClick = start;
  while (Exchange(consolePort, "GET", "/api/status", bearer).find("\"lastCheck\":null") !=
         std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the check did not end");
    if (std::chrono::steady_clock::now() >= nextClick) {
      const auto clicked = std::chrono::steady_clock::now();
      Exchange(consolePort, "POST", "/api/trace/clear", asOperator);
      run.fClicks.AddSince(clicked);
      nextClick = clicked + std::chrono::milliseconds(100);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.fMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!open.empty()) run.fStateEvents = open.front()->StateEvents() - eventsBefore;
  open.clear();
  process.Stop();
  return run;
}

// A null `without` marks a baseline row, which gets neither floor nor target. The pointer is only
// used during the call.
TResultRow Figure(const std::string& name, const TSamples& samples, const TSamples* without) {
  TResultRow r;
  r.fSection = "operator console (a page streaming the live log)";
  r.fName = name;
  r.fCount = samples.Count();
  r.fMedian = samples.Median();
  r.fP99 = samples.Percentile(99);
  if (without != nullptr) {
    r.fFloor = without->Median();
    r.fFloorName = "same, console off";
    // Loopback round trips are a few tenths of a millisecond: allow that much noise besides the ratio.
    r.fTarget = "< 1.25x console off + 0.1 ms";
    // With a console-off median of 0.20 ms the limit is 1.25 x 0.20 + 0.1 = 0.35 ms.
    r.fMet = r.fMedian < 1.25 * without->Median() + 0.1;
  }
  return r;
}

}  // namespace

void AddConsoleRows(TResultTable& table, const std::string& server, const std::string& home,
                    unsigned short port, int pollers, int seconds, int probeRuns,
                    const std::vector<std::string>& storeMessages) {
  std::cerr << "[bench] console: probe and polling run without, then with, a console page streaming"
            << std::endl;
  const TRun off = Measure(server, home, port, -1, pollers, seconds, probeRuns, storeMessages);
  const TRun on = Measure(server, home, port, FreeTcpPort(), pollers, seconds, probeRuns, storeMessages);
  WriteParametres(home, port, -1);
  table.Add(Figure("probe \"test\" round trip, console off", off.fProbe, nullptr));
  table.Add(Figure("probe \"test\" round trip, console page open", on.fProbe, &off.fProbe));
  table.Add(Figure("poll UPDATEGRILLEFACTURES, console off", off.fLoad.fPolls, nullptr));
  table.Add(Figure("poll UPDATEGRILLEFACTURES, console page open", on.fLoad.fPolls, &off.fLoad.fPolls));
  TResultRow streamed;
  streamed.fSection = "operator console (a page streaming the live log)";
  streamed.fName = "bytes the page received during the run";
  streamed.fCount = 1;
  streamed.fMedian = static_cast<double>(on.fStreamedBytes);
  streamed.fUnit = "B";
  streamed.fTarget = "> 0";
  streamed.fMet = on.fStreamedBytes > 0;
  table.Add(streamed);

  std::cerr << "[bench] console: \"Verif Bases\" with no page open, then with five" << std::endl;
  const TCheckRun none = MeasureCheck(server, home, port, 0);
  const TCheckRun five = MeasureCheck(server, home, port, 5);
  WriteParametres(home, port, -1);
  const std::string section = "operator console (\"Verif Bases\" while pages are open)";
  TResultRow alone;
  alone.fSection = section;
  alone.fName = "\"Verif Bases\", no page open";
  alone.fCount = 1;
  alone.fMedian = none.fMs;
  table.Add(alone);
  TResultRow watched = alone;
  watched.fName = "\"Verif Bases\", five pages open";
  watched.fMedian = five.fMs;
  watched.fFloor = none.fMs;
  watched.fFloorName = "same, no page open";
  watched.fTarget = "< 1.3x no page open";
  watched.fMet = five.fMs < 1.3 * none.fMs;
  table.Add(watched);
  TResultRow clicks = SampleRow(section, "a click during the check, five pages open", five.fClicks);
  clicks.fTarget = "max < 200 ms";
  clicks.fMet = !five.fClicks.Empty() && five.fClicks.Max() < 200;
  table.Add(clicks);
  // The first change goes out at once, the next ones at most every 100 ms: a short check shows one
  // or two more than ten a second.
  const double allowed = 2 + 10 * five.fMs / 1000;
  TResultRow rate;
  rate.fSection = section;
  rate.fName = "state updates a page received during the check";
  rate.fCount = 1;
  rate.fMedian = static_cast<double>(five.fStateEvents);
  rate.fUnit = "";
  rate.fTarget = "<= 2 + 10 per second of the check (" + std::to_string(static_cast<int>(allowed)) + ")";
  rate.fMet = rate.fMedian <= allowed;
  table.Add(rate);
}
