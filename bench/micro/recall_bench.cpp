// The batch recall ("GRILLECLIENTSAVECFACTURESCONTENANTCIP") over an office of 100,000 invoices, about
// 3,000 of them within the 90-day window, each with a 15-line line file and a delivery note.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "server/document_files.h"
#include "server/documents/document_reads.h"
#include "server/listings/grille.h"
#include "server/listings/statistics_listings.h"

namespace {

constexpr int kInvoices = 100000;
constexpr int kDaysCovered = 3000;  // dates spread evenly over about eight years
constexpr int kProducts = 5000;
constexpr int kLinesPerInvoice = 15;

std::string Cip13(int product) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "34009%08d", product);
  return buf;
}

struct TRecallOffice {
  TRecallOffice() {
    fFolder =
        (std::filesystem::temp_directory_path() / ("recall_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(fFolder + "/Data/Factures");
    std::filesystem::create_directories(fFolder + "/Data/BonsDeLivraison");
    std::filesystem::current_path(fFolder);
    const platform::TDateTime today = platform::Today();
    std::vector<std::string> lines;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % kProducts; };
    for (int i = 0; i < kInvoices; ++i) {
      const int age = (kInvoices - 1 - i) * kDaysCovered / kInvoices;
      const std::string code = "FA" + std::to_string(36001 + i);
      lines.push_back(code + ";" + platform::DateToText(today - age) + ";" + std::to_string(1000 + i % 2000) +
                      ";PHARMACIE;100;120;0;1");
      if (age > 92) continue;
      std::string file = CONST_ENTETE_FICHIER_FACTURE + std::string("\r\n");
      std::string note = "code;designation;lot;peremption\r\n";
      for (int l = 0; l < kLinesPerInvoice; ++l) {
        const std::string cip = Cip13(static_cast<int>(next()));
        file += cip + ";PRODUIT " + cip.substr(5) + ";2;3,5;7\r\n";
        note += cip + ";PRODUIT;LOT" + std::to_string(l) + ";12/2030\r\n";
      }
      if (!(platform::RealFileSystem().WriteFile("Data/Factures/" + code + ".db", file, false)))
        throw std::runtime_error("cannot write a file of the bench");
      if (!(platform::RealFileSystem().WriteFile("Data/BonsDeLivraison/BL" + code.substr(2) + ".db", note,
                                                 false)))
        throw std::runtime_error("cannot write a file of the bench");
      ++fRecent;
    }
    fGrille.LoadLines(std::move(lines));
    // A product held by a few recent invoices, searched by both its codes.
    const std::string cip = Cip13(42);
    fMessage = cip.substr(5, 7) + ";" + cip;
  }
  ~TRecallOffice() {
    std::error_code ec;
    std::filesystem::remove_all(fFolder, ec);
  }

  std::string fFolder;
  TRequestCheckpoint fCheckpoint;
  TGrille fGrille{fCheckpoint};
  std::string fMessage;
  int fRecent = 0;
};

// The files every benchmark of this file reads through.
platform::TFiles& BenchFiles() {
  static platform::TFiles files;
  return files;
}

TRecallOffice& Office() {
  static TRecallOffice office;
  return office;
}

platform::TStatus ReadLignes(const std::string& aFactNum, std::string& aLignes) {
  return ReadDocumentLignes(BenchFiles(), CONST_FACTURES_REP, aFactNum, aLignes);
}

// Every recent line file read and parsed, as on the first request.
void BM_RecallFirstRequest(benchmark::State& state) {
  TRecallOffice& office = Office();
  const platform::TDateTime now = platform::Today() + 0.5;
  std::size_t size = 0;
  for (auto _ : state) {
    size = BuilGrilleClientsAvecFactureContenantCIP(BenchFiles(), office.fMessage, office.fGrille, ReadLignes,
                                                    now)
               .size();
  }
  state.counters["recent_invoices"] = office.fRecent;
  state.counters["reply_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_RecallFirstRequest)->Unit(benchmark::kMillisecond);

// The server's case: the products of unchanged line files are kept between requests; each file is
// only stat'ed again.
void BM_RecallRepeatedRequest(benchmark::State& state) {
  TRecallOffice& office = Office();
  const platform::TDateTime now = platform::Today() + 0.5;
  // Files younger than the stability delay would be read again: the office was just written.
  TRecentInvoiceProducts produits(BenchFiles(), CONST_FACTURES_REP, ReadLignes, 0);
  BuilGrilleClientsAvecFactureContenantCIP(BenchFiles(), office.fMessage, office.fGrille, produits, now);
  const std::uint64_t loads = produits.Loads();
  std::size_t size = 0;
  for (auto _ : state) {
    size =
        BuilGrilleClientsAvecFactureContenantCIP(BenchFiles(), office.fMessage, office.fGrille, produits, now)
            .size();
  }
  if (produits.Loads() != loads) state.SkipWithError("a line file was read again");
  state.counters["kept_invoices"] = static_cast<double>(produits.Count());
  state.counters["reply_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_RecallRepeatedRequest)->Unit(benchmark::kMillisecond);

// The walk over the listing alone (no usable CIP): the age of every invoice.
void BM_RecallListingWalk(benchmark::State& state) {
  TRecallOffice& office = Office();
  const platform::TDateTime now = platform::Today() + 0.5;
  TRecentInvoiceProducts produits(BenchFiles(), CONST_FACTURES_REP, ReadLignes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        BuilGrilleClientsAvecFactureContenantCIP(BenchFiles(), ";", office.fGrille, produits, now));
  }
}
BENCHMARK(BM_RecallListingWalk)->Unit(benchmark::kMillisecond);

}  // namespace
