#include "driver/bench_burst.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "client/gestion_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBurstAddresses = 20;
constexpr int kBurstDatagrams = 20000;
constexpr int kJunkDatagrams = 5000;
constexpr int kForgedListings = 300;
constexpr auto kLate = 2s;
constexpr auto kFillMessageBytes = 4000;
constexpr int kFillRequests = 300;
constexpr auto kRateRun = 3s;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<std::unique_ptr<TGestionClient>> Senders(unsigned short port, int block, int count) {
  std::vector<std::unique_ptr<TGestionClient>> senders;
  for (int i = 0; i < count; ++i)
    senders.push_back(std::make_unique<TGestionClient>(
        "127.0.0.1", port, "127.0." + std::to_string(block + i / 250) + "." + std::to_string(i % 250 + 1)));
  return senders;
}

void MalformedBurst(unsigned short port, const std::string& code, TBurstFigures& f) {
  std::vector<std::unique_ptr<TGestionClient>> senders = Senders(port, 40, kBurstAddresses);
  TGestionClient behaving("127.0.0.1", port, "127.0.39.1");
  const auto start = Clock::now();
  for (int i = 0; i < kBurstDatagrams; ++i) {
    // Part counts far beyond the largest message, and part numbers beyond the count announced.
    const std::string datagram = i % 2 == 0 ? "partiel;1;" + std::to_string(100000 + i) + ";ID;x"
                                            : "partiel;" + std::to_string(2 + i) + ";2;ID;x";
    if (senders[static_cast<std::size_t>(i % kBurstAddresses)]->SendRaw(datagram)) ++f.fMalformedSent;
  }
  const auto end = Clock::now();
  f.fMalformedSendMs = MsBetween(start, end);
  // What arrives while the server's buffer is full is dropped by the kernel: the client asks again, as
  // a client program does.
  for (const auto giveUp = end + 60s; !f.fAnsweredAfterBurst && Clock::now() < giveUp;)
    f.fAnsweredAfterBurst = behaving.Request("INFOFACTURE", code, 250ms).has_value();
  f.fAnswerAfterBurstMs = MsBetween(end, Clock::now());
}

void JunkAndForgedListings(unsigned short port, const std::string& code, TBurstFigures& f) {
  std::vector<std::unique_ptr<TGestionClient>> junk = Senders(port, 50, 50);
  std::vector<std::unique_ptr<TGestionClient>> forged = Senders(port, 60, kForgedListings);
  std::atomic<bool> stop{false};
  std::thread behaving([&] {
    TGestionClient client("127.0.0.1", port, "127.0.39.2");
    while (!stop) {
      const auto sent = Clock::now();
      ++f.fBehavingSent;
      if (client.Request("INFOFACTURE", code, kLate))
        f.fBehavingDuring.AddSince(sent);
      else
        ++f.fBehavingLate;
      std::this_thread::sleep_until(sent + 100ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  std::mt19937 random(7);
  const int total = kJunkDatagrams + kForgedListings;
  // Spread over about a second: one forged listing among every 17 junk datagrams.
  const auto start = Clock::now();
  for (int i = 0, forgedSent = 0; i < total; ++i) {
    std::this_thread::sleep_until(start + 1000ms * i / total);
    if (i % (total / kForgedListings) == 0 && forgedSent < kForgedListings) {
      if (forged[static_cast<std::size_t>(forgedSent++)]->SendRaw("GRILLEFACTURES;")) ++f.fForgedSent;
      continue;
    }
    std::string datagram;
    switch (i % 4) {
      case 0:
        datagram = "JUNK" + std::to_string(i) + ";" + std::string(random() % 200, 'j');
        break;
      case 1:
        datagram = "partiel;" + std::to_string(random() % 5 + 2) + ";3;ID;" + std::string(100, 'p');
        break;
      case 2:
        datagram = std::string(1 + random() % 500, 'x');
        break;
      default:
        datagram = "INFOFACTURE;" + std::string(random() % 3000, 'F');
        break;
    }
    if (junk[static_cast<std::size_t>(i % junk.size())]->SendRaw(datagram)) ++f.fJunkSent;
  }
  // The behaving client keeps asking until the server has worked through the burst.
  std::this_thread::sleep_for(3s);
  stop = true;
  behaving.join();
}

// Fills the request log to its byte bound with long requests of an unknown id, then counts the replies
// of one client, and of five at once, asking back to back.
void FullLogRates(unsigned short port, const std::string& code, TBurstFigures& f) {
  TGestionClient filler("127.0.0.1", port, "127.0.38.1");
  for (int i = 0; i < kFillRequests; ++i)
    filler.Request("REMPLISSAGE", std::string(kFillMessageBytes, 'r'), 30s);
  const auto rate = [&](TGestionClient& client) {
    int answered = 0;
    const auto end = Clock::now() + kRateRun;
    while (Clock::now() < end)
      if (client.Request("INFOFACTURE", code, 5s)) ++answered;
    return answered / std::chrono::duration<double>(kRateRun).count();
  };
  TGestionClient one("127.0.0.1", port, "127.0.38.2");
  f.fOneClientPerSecond = rate(one);
  std::vector<std::unique_ptr<TGestionClient>> five = Senders(port, 37, 5);
  f.fFiveClientsPerSecond.assign(five.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < five.size(); ++i)
    threads.emplace_back([&, i] { f.fFiveClientsPerSecond[i] = rate(*five[i]); });
  for (std::thread& t : threads) t.join();
}

TResultRow Row(const std::string& name, double value, const std::string& unit, const std::string& target,
               std::optional<bool> met) {
  TResultRow r;
  r.fSection = "hostile traffic and a full request log (real server over UDP)";
  r.fName = name;
  r.fCount = 1;
  r.fMedian = value;
  r.fUnit = unit;
  r.fTarget = target;
  r.fMet = met;
  return r;
}

}  // namespace

TBurstFigures MeasureBursts(unsigned short port, const std::string& code) {
  TBurstFigures f;
  FullLogRates(port, code, f);
  MalformedBurst(port, code, f);
  JunkAndForgedListings(port, code, f);
  return f;
}

void AddBurstRows(TResultTable& table, const TBurstFigures& f) {
  table.Add(Row("replies/s of one client, request log at its bounds", f.fOneClientPerSecond, "/s", ">= 45",
                f.fOneClientPerSecond >= 45));
  const double slowest = f.fFiveClientsPerSecond.empty() ? 0
                                                         : *std::min_element(f.fFiveClientsPerSecond.begin(),
                                                                             f.fFiveClientsPerSecond.end());
  table.Add(Row("replies/s of the slowest of five clients at once, log at its bounds", slowest, "/s", ">= 45",
                slowest >= 45));
  table.Add(
      Row(std::to_string(f.fMalformedSent) + " malformed multi-part datagrams from 20 addresses, sent in",
          f.fMalformedSendMs, "ms", "< 1000 ms", f.fMalformedSendMs < 1000));
  table.Add(Row("  then a behaving client's INFOFACTURE, answered after the burst's end",
                f.fAnswerAfterBurstMs, "ms", "< 1000 ms",
                f.fAnsweredAfterBurst && f.fAnswerAfterBurstMs < 1000));
  TResultRow during = SampleRow("hostile traffic and a full request log (real server over UDP)",
                                "INFOFACTURE every 100 ms during " + std::to_string(f.fJunkSent) +
                                    " junk + " + std::to_string(f.fForgedSent) + " forged GRILLEFACTURES",
                                f.fBehavingDuring);
  during.fTarget = "max < 2000 ms";
  during.fMet = f.fBehavingLate == 0 && f.fBehavingDuring.Max() < 2000;
  table.Add(during);
  table.Add(Row("  of those, not answered within 2 s (of " + std::to_string(f.fBehavingSent) + ")",
                f.fBehavingLate, "", "0", f.fBehavingLate == 0));
}

std::string BurstReport(const TBurstFigures& f) {
  TResultTable table;
  AddBurstRows(table, f);
  return table.Text();
}
