#include "driver/bench_index_journal.h"

#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/operator_notices.h"
#include "server/borvan_server_unit.h"
#include "server/request_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// A server of the folder, created and initialised in this process; the time that took, in ms.
std::unique_ptr<TBorvanServer_Form> StartServer(asio::io_context& io, double& ms) {
  const auto start = Clock::now();
  auto form = std::make_unique<TBorvanServer_Form>(io);
  if (!form->FormCreate()) throw std::runtime_error("the server cannot start: " + form->StartupError());
  form->Initialisation_TimerTimer();
  if (!form->IsInitialised()) throw std::runtime_error("the initialisation did not complete");
  ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return form;
}

// The n-th store: one of the messages, its estimated weight (the header's eighth field) made n, so that
// each store changes its record.
std::string Store(const std::vector<std::string>& aMessages, std::size_t n) {
  std::string message = aMessages[n % aMessages.size()];
  std::size_t start = 0;
  for (int field = 0; field < 7 && start != std::string::npos; ++field) {
    start = message.find(';', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return message;
  const std::size_t end = message.find(';', start);
  return message.replace(start, end == std::string::npos ? std::string::npos : end - start,
                         std::to_string(n + 1));
}

// Runs fn every period on io until the end.
void Every(asio::io_context& io, asio::steady_timer& timer, std::chrono::milliseconds period,
           Clock::time_point end, std::function<void()> fn) {
  timer.expires_after(period);
  timer.async_wait([&io, &timer, period, end, fn](const asio::error_code& ec) {
    if (ec || Clock::now() >= end) return;
    fn();
    Every(io, timer, period, end, fn);
  });
}

}  // namespace

TIndexJournalFigures MeasureIndexJournal(const std::string& home,
                                         const std::vector<std::string>& storeMessages, int seconds,
                                         int replayed) {
  if (storeMessages.empty()) throw std::runtime_error("no store message for the journal's figures");
  if (::chdir(home.c_str()) != 0) throw std::runtime_error("cannot work in " + home);
  platform::OperatorNotices().SetPrintOnStandardError(false);
  TIndexJournalFigures figures;
  {
    // A store every second and twenty clients polling every 2 s, the checkpoints written as the server
    // writes them.
    asio::io_context io;
    double ms = 0;
    std::unique_ptr<TBorvanServer_Form> form = StartServer(io, ms);
    for (int c = 1; c <= 20; ++c) DispatchRequest(*form, "GRILLEFACTURES", "", "10.9.2." + std::to_string(c));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    asio::steady_timer stores(io), polls(io);
    std::size_t next = 0;
    Every(io, stores, std::chrono::milliseconds(1000), end,
          [&] { DispatchRequest(*form, "UPDATEFACTURE", Store(storeMessages, next++), "10.9.2.100"); });
    int poller = 0;
    Every(io, polls, std::chrono::milliseconds(100), end, [&] {
      DispatchRequest(*form, "UPDATEGRILLEFACTURES", "", "10.9.2." + std::to_string(poller++ % 20 + 1));
    });
    io.run_until(end + std::chrono::seconds(2));
    form->IndexCheckpoints->Settle();
    for (double behind : form->IndexCheckpoints->BehindMs()) figures.fBehind.Add(behind);
    form->Close(0);
  }
  {
    asio::io_context io;
    double ms = 0;
    std::unique_ptr<TBorvanServer_Form> form = StartServer(io, ms);
    figures.fStartWithout.Add(ms);
    // The changes of many requests, never written to the index files: the server is then destroyed
    // without stopping, as by a crash.
    for (int i = 0; i < replayed; ++i)
      DispatchRequest(*form, "UPDATEFACTURE", Store(storeMessages, 1000000 + static_cast<std::size_t>(i)),
                      "10.9.2.100");
    figures.fReplayed = static_cast<int>(form->IndexCheckpoints->LastSequence() -
                                         form->IndexCheckpoints->CheckpointedSequence());
  }
  {
    asio::io_context io;
    double ms = 0;
    std::unique_ptr<TBorvanServer_Form> form = StartServer(io, ms);
    figures.fStartWithJournal.Add(ms);
    form->Close(0);
  }
  platform::OperatorNotices().AcknowledgeAll();
  return figures;
}
