/*
 * Times the bare work of disk, parser and loopback network, so that the server's own times can be
 * judged against it. Each measure returns one sample per run and prepares its content or sockets
 * before the clock starts. Failures of the disk or the parser mostly throw, since a floor from
 * half the work would flatter or condemn the server wrongly. LineFilesOfTheLookAlikeBuild measures
 * nothing: it picks the files that MeasureRead is then given, and its relative paths need the home
 * as current directory.
 */
#include "driver/bench_floors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/lxmldbmanager_unit.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "platform/write_all.h"

namespace {

using Clock = std::chrono::steady_clock;

// Index-like content, so that the disk sees what it sees when the server saves.
std::string Content(std::size_t size) {
  static const std::string record =
      "    <facture code=\"FA36001\">\r\n      <code>FA36001</code>\r\n      <date>01/02/2023</date>\r\n"
      "      <client>0123</client>\r\n      <societe>PHARMACIE DU CENTRE DAKAR</societe>\r\n"
      "      <montant_ht>1234,56</montant_ht>\r\n    </facture>\r\n";
  // The last record appended may run past the size, hence the extra room; the cut then gives the
  // exact length, even in the middle of a tag.
  std::string s;
  s.reserve(size + record.size());
  while (s.size() < size) s += record;
  s.resize(size);
  return s;
}

// Both replace floors run through here, and `durable` adds the two fsync calls. The temporary file
// lies in the same folder as the target because a rename replaces a file atomically only within
// one file system.
TSamples Replace(const std::string& folder, std::size_t size, int runs, bool durable) {
  const std::string content = Content(size);
  const std::string target = folder + "/bench-floor.target";
  const std::string temp = folder + "/bench-floor.tmp";
  TSamples samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The content is synced before the rename, so that after a crash the target's name cannot lead
    // to data that did not reach the disk.
    if (fd < 0 || !platform::WriteAll(fd, content) || (durable && ::fsync(fd) != 0))
      throw std::runtime_error("cannot write " + temp);
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0) throw std::runtime_error("cannot rename " + temp);
    if (durable) {
      // The rename is a change of the folder, so it takes a sync of the folder itself to make it
      // last.
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || ::fsync(dir) != 0) throw std::runtime_error("cannot sync " + folder);
      ::close(dir);
    }
    samples.AddSince(start);
  }
  ::unlink(target.c_str());
  return samples;
}

}  // namespace

TSamples MeasureDurableReplace(const std::string& folder, std::size_t size, int runs) {
  return Replace(folder, size, runs, true);
}

TSamples MeasureQuickReplace(const std::string& folder, std::size_t size, int runs) {
  return Replace(folder, size, runs, false);
}

TSamples MeasureParse(const std::vector<std::string>& xmlFiles, int runs) {
  TSamples samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // Reading, parsing and freeing each document are all inside the sample.
    for (const std::string& file : xmlFiles) {
      std::optional<std::string> content = platform::RealFileSystem().ReadWholeFile(file);
      if (!content) throw std::runtime_error("cannot read " + file);
      pugi::xml_document doc;
      if (!doc.load_buffer(content->data(), content->size(),
                           pugi::parse_default | pugi::parse_ws_pcdata_single))
        throw std::runtime_error("cannot parse " + file);
    }
    samples.AddSince(start);
  }
  return samples;
}

TSamples MeasureIndexOpen(const std::vector<std::string>& xmlFiles, int runs) {
  TSamples samples;
  platform::TFiles files;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    for (const std::string& file : xmlFiles) {
      // The constructor loads the file. The store is destroyed at the end of each pass, so that
      // cost is in the sample too.
      TXMLDBManager store(files, file);
      if (!store.IsLoaded()) throw std::runtime_error("cannot open " + file + ": " + store.LoadError());
      store.SetJournaled(true);  // it is never written back
    }
    samples.AddSince(start);
  }
  return samples;
}

TSamples MeasureRead(const std::vector<std::string>& files, int runs) {
  TSamples samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (const std::string& file : files) {
      std::optional<std::string> content = platform::RealFileSystem().ReadWholeFile(file);
      // A file that cannot be read is passed over, since an invoice in the index may have no line
      // file; the measure fails only when nothing at all was read.
      if (content) bytes += content->size();
    }
    samples.AddSince(start);
    if (bytes == 0 && !files.empty()) throw std::runtime_error("the line files could not be read");
  }
  return samples;
}

std::vector<std::string> LineFilesOfTheLookAlikeBuild(const std::string& facturesXml) {
  pugi::xml_document doc;
  std::optional<std::string> content = platform::RealFileSystem().ReadWholeFile(facturesXml);
  if (!content || !doc.load_buffer(content->data(), content->size()))
    throw std::runtime_error("cannot parse " + facturesXml);
  struct TInvoice {
    std::string fCode;
    int fDay;
  };
  std::map<std::string, std::vector<TInvoice>> byClient;
  // The invoices are children of the first element below the root, not of the root itself.
  for (pugi::xml_node f : doc.document_element().first_child().children("facture")) {
    platform::TDateTime d = 0;
    // An invoice without a readable date cannot be placed in the 45 days and is left out.
    if (!platform::TextToDate(f.child_value("date"), d)) continue;
    byClient[f.child_value("client")].push_back({f.child_value("code"), static_cast<int>(d)});
  }
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // The current time as a day number with a fraction: at 18:00 it is today plus 0.75.
  const double now = platform::Today() + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
  // The set keeps a file once, however many recent invoices lead to it.
  std::set<std::string> files;
  for (const auto& [client, invoices] : byClient)
    for (const TInvoice& a : invoices) {
      // Whole days count: at 18:00 an invoice dated 45 days ago is 45.75 days old and stays, one
      // dated 46 days ago goes.
      if (std::floor(now - a.fDay) > 45) continue;
      // The inner loop also meets the recent invoice itself. An older one can come in through it:
      // one 80 days old is within 45 days of one 40 days old.
      for (const TInvoice& b : invoices)
        if (std::abs(a.fDay - b.fDay) <= 45) files.insert("Data/Factures/" + b.fCode + ".db");
    }
  return std::vector<std::string>(files.begin(), files.end());
}

TSamples MeasureUdpEcho(const std::string& payload, int runs) {
  const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then puts the chosen one in `addr`,
  // where the client sends.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (server < 0 || client < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot open the echo sockets");
  // The timeout lets the echo thread look at `stop` again, and limits a lost datagram to a
  // second's wait without a sample.
  timeval tv{1, 0};
  ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    char buf[65536];
    while (!stop) {
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = ::recvfrom(server, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n >= 0)
        ::sendto(server, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  });
  TSamples samples;
  char buf[65536];
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    ::sendto(client, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (::recv(client, buf, sizeof buf, 0) >= 0) samples.AddSince(start);
  }
  stop = true;
  // The thread must be over before the sockets are closed, as it still reads from one; it notices
  // `stop` within about a second.
  echo.join();
  ::close(server);
  ::close(client);
  return samples;
}
