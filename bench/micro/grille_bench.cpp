/*
 * Measures an invoice listing of 100,000 lines held in memory: loading it, replacing one line,
 * joining it into a full reply and searching it for look-alikes. The benchmarks take their lines
 * from one generator but build their own listing, so none depends on what another left behind.
 * Loading is timed in the first one; the others load before their loop and time only the work on
 * the filled listing.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/locale_format.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"

namespace {

constexpr int kInvoices = 100000;
constexpr int kClients = 500;

// An office's invoice listing after several years: 100,000 invoices of 500 clients over five years,
// in random order as an index may hold them.
std::vector<std::string> InvoiceLines() {
  std::vector<std::string> lines;
  lines.reserve(kInvoices);
  // The fixed seed gives the same clients and the same shuffle on each run, which keeps timings
  // comparable.
  std::mt19937 random(7);
  const platform::TDateTime today = platform::Today();
  for (int i = 0; i < kInvoices; ++i) {
    // Ages fall from 1825 days for i = 0 to 0 for the last invoice, about 55 invoices a day, so
    // higher codes are never older than lower ones.
    const int age = (kInvoices - i) * 5 * 365 / kInvoices;
    lines.push_back("FA" + std::to_string(36001 + i) + ";" + platform::DateToText(today - age) + ";" +
                    std::to_string(1000 + random() % kClients) + ";PHARMACIE DU CENTRE;1234,5;1481,4;0;12,5");
  }
  std::shuffle(lines.begin(), lines.end(), random);
  return lines;
}

void FirstLoadOfTheListing(benchmark::State& state) {
  const std::vector<std::string> lines = InvoiceLines();
  for (auto _ : state) {
    TRequestCheckpoint checkpoint;
    TGrille grille{checkpoint};
    grille.LoadLines(lines);
    benchmark::DoNotOptimize(grille.Count());
  }
}
BENCHMARK(FirstLoadOfTheListing)->Unit(benchmark::kMillisecond);

// A stored invoice: queued for 20 clients, its line replaced in the listing.
void StoreOneInvoice(benchmark::State& state) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  grille.LoadLines(InvoiceLines());
  for (int c = 0; c < 20; ++c) grille.GetUpdateListIdx("10.0.0." + std::to_string(c));
  int i = 0;
  for (auto _ : state) {
    // The step of 7919 scatters successive stores over the listing: FA36001, then FA43920, then
    // FA51839.
    const std::string code = "FA" + std::to_string(36001 + (i++ * 7919) % kInvoices);
    grille.PublishUpdate(code, code + ";01/01/2026;1001;PHARMACIE;1;1;0;1");
    // i has already advanced, so the queues are first emptied after 1,000 stores. This stays
    // inside the timing, its cost spread over those stores.
    if (i % 1000 == 0)
      for (int c = 0; c < 20; ++c) grille.TakeUpdates("10.0.0." + std::to_string(c));
  }
}
BENCHMARK(StoreOneInvoice);

void FullListingReply(benchmark::State& state) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  grille.LoadLines(InvoiceLines());
  for (auto _ : state) benchmark::DoNotOptimize(grille.JoinedLines());
}
BENCHMARK(FullListingReply)->Unit(benchmark::kMillisecond);

// Look-alike search of one recent invoice (no line files here: it measures finding the candidates).
void CheckSimilarityOfARecentInvoice(benchmark::State& state) {
  TRequestCheckpoint checkpoint;
  TGrille grille{checkpoint};
  grille.LoadLines(InvoiceLines());
  platform::TFiles files;
  TSimilarity similarity(files, checkpoint, grille);
  int i = 0;
  for (auto _ : state) {
    // Cycles through the 1,500 newest codes, from FA136000 down to FA134501, which are at most 27
    // days old.
    benchmark::DoNotOptimize(
        similarity.CheckSimilarity("FA" + std::to_string(36001 + kInvoices - 1 - i % 1500)));
    ++i;
  }
}
BENCHMARK(CheckSimilarityOfARecentInvoice);

}  // namespace
